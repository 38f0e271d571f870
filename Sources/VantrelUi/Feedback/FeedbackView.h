// The feedback form: one note of one kind, a bug report or a feature request, written, previewed and sent.
#pragma once

#include <Vantrel/Feedback/FeedbackDraft.h>
#include <Vantrel/Feedback/FeedbackSender.h>

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantrel {

class WenloLook;

class FeedbackView : public QWidget {
    Q_OBJECT
public:
    static constexpr const char* emailKey = "feedbackEmail";
    static constexpr int formWidth = 560;

    explicit FeedbackView(FeedbackKind kind, QWidget* parent = nullptr);
    explicit FeedbackView(FeedbackKind kind, WenloLook& look, QWidget* parent = nullptr);
    // The feedback window of a kind: a top-level form that is deleted when it closes.
    static FeedbackView* makeWindow(FeedbackKind kind);

    FeedbackKind kind() const { return draft_.kind; }
    const FeedbackDraft& draft() const { return draft_; }
    bool sending() const { return sending_; }
    bool done() const { return done_; }
    const std::optional<QString>& result() const { return result_; }
    bool resultIsError() const { return resultIsError_; }

    // Sends the note when the form allows it.
    void send();
    // The done view's second button: a fresh note with the same choices.
    void startAnother();

    // The kind's fixed words.
    static QString heading(FeedbackKind kind);
    static QString subheading(FeedbackKind kind);
    static QString placeholder(FeedbackKind kind);
    static QString systemToggleText();
    static QString crashToggleText(const FeedbackPayload::Crash& crash);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    QWidget* buildForm();
    QWidget* buildDone();
    void finish(const FeedbackSender::Outcome& outcome);
    void refresh();
    void refreshPreview();
    void refreshColors();
    void refreshWaiting();
    void dismiss();

    WenloLook& look_;
    FeedbackDraft draft_;
    bool showWhatsSent_ = false;
    bool sending_ = false;
    std::optional<QString> result_;
    bool resultIsError_ = false;
    bool done_ = false;
    bool crashRead_ = false;

    QLabel* symbol_ = nullptr;
    QStackedWidget* pages_ = nullptr;
    QComboBox* area_ = nullptr;
    QLineEdit* title_ = nullptr;
    QPlainTextEdit* details_ = nullptr;
    QLineEdit* email_ = nullptr;
    QCheckBox* includeSystem_ = nullptr;
    QCheckBox* includeCrash_ = nullptr;
    QToolButton* whatsSent_ = nullptr;
    QPlainTextEdit* preview_ = nullptr;
    QLabel* resultLine_ = nullptr;
    QLabel* waiting_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* send_ = nullptr;
    QLabel* doneSymbol_ = nullptr;
    QLabel* doneText_ = nullptr;
    QPushButton* another_ = nullptr;
    QPushButton* close_ = nullptr;
};

} // namespace vantrel
