// The sheet that opens a location typed by the user: a file, or a stream over http or https.
#pragma once

#include <VantrelUi/Window/NewMovieSheet.h>

#include <QDialog>

class QLineEdit;
class QPushButton;

namespace vantrel {

class WenloLook;

class LocationSheet : public SheetDialog {
    Q_OBJECT
public:
    explicit LocationSheet(WenloLook& look, QWidget* parent = nullptr);

    QLineEdit* field() const { return field_; }
    QPushButton* openButton() const { return open_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    // The text exactly as typed, empty too: the document judges it.
    void openRequested(const QString& text);

private:
    QLineEdit* field_;
    QPushButton* open_;
    QPushButton* cancel_;
};

} // namespace vantrel
