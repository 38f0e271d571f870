/*
 * Builds and drives a feedback form with two stacked pages, one for writing a note and one for
 * showing what became of it. The edit handlers write their value into draft_ and call refresh(),
 * which sets texts, visibility and enabled states again from the draft and the flags beside it.
 * send() hands the draft's payload to FeedbackSender, and the answer comes back through finish(),
 * which turns to the second page or leaves the form open with an error line. The email address is
 * kept in the user defaults and echoed between open forms by a shared signal object.
 */
#include <VantrelUi/Feedback/FeedbackView.h>

#include <Vantrel/Feedback/Diagnostics.h>
#include <Vantrel/Feedback/FeedbackParts.h>
#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <Desktop/UserDefaults.h>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

// The name carries the alpha as well, as #AARRGGBB. The details border needs it: grey 154 with
// alpha int(0.35 * 255) = 89 becomes #599a9a9a.
QString css(const QColor& color) {
    return color.name(QColor::HexArgb);
}

// Replaces the label's whole style sheet, so a second call overrides the first ink instead of
// adding to it. refresh() depends on this when the result line changes between error and plain.
void setInk(QLabel* label, const QColor& ink) {
    label->setStyleSheet(QStringLiteral("color: %1;").arg(css(ink)));
}

// Boldness is set either way, so a bold base font comes back regular unless bold is asked for.
QFont scaled(const QFont& base, qreal factor, bool bold = false) {
    QFont font = base;
    font.setPointSizeF(base.pointSizeF() * factor);
    font.setBold(bold);
    return font;
}

// Every open form shows the one remembered address.
class EmailEcho : public QObject {
    Q_OBJECT
public:
    // Made on first use with the application object as its parent, so the first call has to come
    // after that object exists.
    static EmailEcho& shared() {
        static EmailEcho* echo = new EmailEcho(QCoreApplication::instance());
        return *echo;
    }
    using QObject::QObject;
signals:
    void edited(const QString& email);
};

QColor buttonsColor(const WenloLook& look) {
    return wenloColor(look.style().color(WenloPart::buttons));
}

} // namespace

FeedbackView::FeedbackView(FeedbackKind kind, QWidget* parent)
    : FeedbackView(kind, WenloLook::shared(), parent) {}

// The order matters. The kind and the stored address go into the draft first, because build()
// picks its words by kind() and fills the email field from the draft. The two refresh calls come
// last, because they touch widgets from both pages.
FeedbackView::FeedbackView(FeedbackKind kind, WenloLook& look, QWidget* parent)
    : QWidget(parent), look_(look) {
    draft_.kind = kind;
    // A stored value that is not text counts as no address.
    if (const auto stored = desktop::UserDefaults::standard().value(QString::fromLatin1(emailKey)))
        draft_.email = desktop::stringValue(*stored).value_or(QString());
    build();
    // The form keeps only a reference to the look, so the look has to outlive it. A style change
    // recolours the form while it is open.
    connect(&look_, &WenloLook::styleChanged, this, &FeedbackView::refreshColors);
    refreshColors();
    refresh();
}

// Makes another window on each call and leaves showing it to the caller.
FeedbackView* FeedbackView::makeWindow(FeedbackKind kind) {
    auto* window = new FeedbackView(kind);
    window->setObjectName(QStringLiteral("feedback"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    return window;
}

QString FeedbackView::heading(FeedbackKind kind) {
    return kind == FeedbackKind::bug ? QStringLiteral("Report a Bug") : QStringLiteral("Request a Feature");
}

QString FeedbackView::subheading(FeedbackKind kind) {
    return kind == FeedbackKind::bug ? QStringLiteral("Tell us what went wrong.")
                                     : QStringLiteral("Ideas welcome, big or small.");
}

QString FeedbackView::placeholder(FeedbackKind kind) {
    return kind == FeedbackKind::bug
               ? QStringLiteral(
                     "What happened?\n\nWhat did you expect instead?\n\nSteps to make it happen again:")
               : QStringLiteral("What would you like Halvorin to do?\n\nWhy would it help?");
}

QString FeedbackView::systemToggleText() {
    return QStringLiteral("Include the app version, Linux, this computer, and the settings");
}

// Only the first ten characters of the time are shown, which in an ISO 8601 text are the date.
QString FeedbackView::crashToggleText(const FeedbackPayload::Crash& crash) {
    return QStringLiteral("Include the most recent Halvorin crash (") + crash.time.left(10) + u')';
}

void FeedbackView::build() {
    setWindowTitle(QStringLiteral("Feedback"));
    auto* dressing = new WindowDressing(this);
    // The dressing is in no layout. Lowering it keeps it beneath the widgets that hold the
    // content.
    dressing->lower();

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(22, 22, 22, 22);
    root->setSpacing(14);
    root->setSizeConstraint(QLayout::SetFixedSize); // the window is as tall as its content

    auto* header = new QHBoxLayout;
    header->setSpacing(10);
    symbol_ = new QLabel(this);
    symbol_->setObjectName(QStringLiteral("symbol"));
    header->addWidget(symbol_, 0, Qt::AlignVCenter);
    auto* words = new QVBoxLayout;
    words->setSpacing(2);
    auto* headingLabel = new QLabel(heading(kind()), this);
    headingLabel->setObjectName(QStringLiteral("heading"));
    headingLabel->setFont(scaled(font(), 1.35, true));
    auto* subheadingLabel = new QLabel(subheading(kind()), this);
    subheadingLabel->setObjectName(QStringLiteral("subheading"));
    setInk(subheadingLabel, Theme::dim());
    words->addWidget(headingLabel);
    words->addWidget(subheadingLabel);
    header->addLayout(words);
    header->addStretch();
    root->addLayout(header);

    pages_ = new QStackedWidget(this);
    // 560 - 44 leaves 516 for the pages. The 22 here has to stay equal to the root layout's side
    // margins.
    pages_->setFixedWidth(formWidth - 2 * 22); // with the margins, the window is exactly formWidth wide
    // The order fixes the page numbers that refresh() uses: 0 is the form, 1 is the done page.
    pages_->addWidget(buildForm());
    pages_->addWidget(buildDone());
    // Set here as well as in refresh(), because refresh() changes the policies only when the page
    // changes, and the first one finds page 0 already current. Without this line a taller done
    // page could stretch the form.
    pages_->widget(1)->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
    root->addWidget(pages_);
}

// Each field gets its first value before its signal is connected. The handlers call refresh(),
// which uses pages_, send_ and doneText_, and those are still null while the fields are being
// made.
QWidget* FeedbackView::buildForm() {
    auto* page = new QWidget(this);
    auto* form = new QVBoxLayout(page);
    form->setContentsMargins(0, 0, 0, 0);
    form->setSpacing(12);

    auto* areaRow = new QHBoxLayout;
    areaRow->addWidget(new QLabel(QStringLiteral("About"), page));
    area_ = new QComboBox(page);
    area_->setObjectName(QStringLiteral("area"));
    // The part's id travels as item data, so the handler below reads the id itself and the
    // separators cannot shift the meaning of an index.
    area_->addItem(QString::fromUtf8(FeedbackParts::whole.name), QString::fromUtf8(FeedbackParts::whole.id));
    area_->insertSeparator(area_->count());
    for (const auto& part : FeedbackParts::all)
        area_->addItem(QString::fromUtf8(part.name), QString::fromUtf8(part.id));
    if (kind() == FeedbackKind::feature) {
        area_->insertSeparator(area_->count());
        area_->addItem(QString::fromUtf8(FeedbackParts::somethingNew.name),
                       QString::fromUtf8(FeedbackParts::somethingNew.id));
    }
    connect(area_, &QComboBox::currentIndexChanged, this, [this] {
        draft_.area = area_->currentData().toString();
        refresh();
    });
    areaRow->addWidget(area_, 1);
    form->addLayout(areaRow);

    title_ = new QLineEdit(page);
    title_->setObjectName(QStringLiteral("title"));
    title_->setPlaceholderText(QStringLiteral("Short summary"));
    connect(title_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.title = text;
        refresh();
    });
    form->addWidget(title_);

    details_ = new QPlainTextEdit(page);
    details_->setObjectName(QStringLiteral("details"));
    details_->setPlaceholderText(placeholder(kind()));
    details_->setMinimumHeight(160);
    // Tab moves on to the next field instead of typing a tab character.
    details_->setTabChangesFocus(true);
    details_->setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; border: 1px solid %2; "
                                           "border-radius: 6px; padding: 4px; color: %3; }")
                                .arg(css(Theme::well()), css(QColor(154, 154, 154, int(0.35 * 255))),
                                     css(Theme::darkPalette().color(QPalette::Text))));
    // This signal carries no text, so the handler reads the whole note back from the editor.
    connect(details_, &QPlainTextEdit::textChanged, this, [this] {
        draft_.details = details_->toPlainText();
        refresh();
    });
    form->addWidget(details_);

    email_ = new QLineEdit(draft_.email, page);
    email_->setObjectName(QStringLiteral("email"));
    email_->setPlaceholderText(QStringLiteral("Email (optional, only if you'd like a reply)"));
    // textChanged fires for typing and for setText() alike, so the draft also follows an address
    // that was typed in another form.
    connect(email_, &QLineEdit::textChanged, this, [this](const QString& text) {
        draft_.email = text;
        refresh();
    });
    // Kept for every feedback window and the next launch.
    connect(email_, &QLineEdit::textEdited, this, [](const QString& text) {
        // textEdited fires only for the user's own typing. The setText() in the echo handler below
        // therefore neither stores the address again nor sends it round again, which would have
        // the forms answering each other.
        desktop::UserDefaults::standard().set(QString::fromLatin1(emailKey), text);
        emit EmailEcho::shared().edited(text);
    });
    connect(&EmailEcho::shared(), &EmailEcho::edited, this, [this](const QString& text) {
        // The form being typed in hears its own echo. Skipping an equal text keeps its cursor from
        // jumping to the end.
        if (email_->text() != text)
            email_->setText(text);
    });
    form->addWidget(email_);

    auto* options = new QVBoxLayout;
    options->setSpacing(4);
    includeSystem_ = new QCheckBox(systemToggleText(), page);
    includeSystem_->setObjectName(QStringLiteral("includeSystem"));
    includeSystem_->setChecked(draft_.includeSystem);
    connect(includeSystem_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.includeSystem = on;
        refresh();
    });
    options->addWidget(includeSystem_);
    includeCrash_ = new QCheckBox(page);
    includeCrash_->setObjectName(QStringLiteral("includeCrash"));
    includeCrash_->setChecked(draft_.includeCrash);
    // Stays hidden until refresh() finds a crash in the draft, which showEvent() looks for on a
    // bug report.
    includeCrash_->hide();
    connect(includeCrash_, &QCheckBox::toggled, this, [this](bool on) {
        draft_.includeCrash = on;
        refresh();
    });
    options->addWidget(includeCrash_);
    whatsSent_ = new QToolButton(page);
    whatsSent_->setObjectName(QStringLiteral("whatsSent"));
    whatsSent_->setText(QStringLiteral("What will be sent"));
    whatsSent_->setCheckable(true);
    whatsSent_->setAutoRaise(true);
    whatsSent_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    whatsSent_->setArrowType(Qt::RightArrow);
    connect(whatsSent_, &QToolButton::toggled, this, [this](bool open) {
        showWhatsSent_ = open;
        whatsSent_->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        refresh();
    });
    options->addWidget(whatsSent_);
    preview_ = new QPlainTextEdit(page);
    preview_->setObjectName(QStringLiteral("preview"));
    preview_->setReadOnly(true);
    // Comes after setReadOnly(), which sets interaction flags of its own. Keyboard selection lets
    // the preview be copied without a mouse.
    preview_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    preview_->setFont(scaled(QFontDatabase::systemFont(QFontDatabase::FixedFont), 0.85));
    preview_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    preview_->setFixedHeight(150);
    preview_->hide();
    options->addWidget(preview_);
    auto* never = new QLabel(QStringLiteral("Never sent: your movies, or the folders they are in."), page);
    never->setFont(scaled(font(), 0.85));
    setInk(never, Theme::dim());
    options->addWidget(never);
    form->addLayout(options);

    resultLine_ = new QLabel(page);
    resultLine_->setObjectName(QStringLiteral("result"));
    resultLine_->setWordWrap(true);
    resultLine_->hide();
    form->addWidget(resultLine_);

    auto* buttons = new QHBoxLayout;
    waiting_ = new QLabel(page);
    waiting_->setObjectName(QStringLiteral("waiting"));
    waiting_->setFont(scaled(font(), 0.85));
    setInk(waiting_, Theme::dim());
    buttons->addWidget(waiting_);
    buttons->addStretch();
    cancel_ = new QPushButton(QStringLiteral("Cancel"), page);
    cancel_->setObjectName(QStringLiteral("cancel"));
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &FeedbackView::dismiss);
    buttons->addWidget(cancel_);
    send_ = new QPushButton(QStringLiteral("Send"), page);
    send_->setObjectName(QStringLiteral("send"));
    // Only a QDialog presses its default button on Return. This form is a plain widget, so
    // keyPressEvent() does that work.
    send_->setDefault(true);
    connect(send_, &QPushButton::clicked, this, &FeedbackView::send);
    buttons->addWidget(send_);
    form->addLayout(buttons);
    return page;
}

// Builds the second page with an empty text and symbol: refresh() fills in the outcome, and
// refreshColors() the symbol and ink.
QWidget* FeedbackView::buildDone() {
    auto* page = new QWidget(this);
    auto* done = new QVBoxLayout(page);
    done->setContentsMargins(0, 0, 0, 0);
    done->setSpacing(12);
    auto* label = new QHBoxLayout;
    doneSymbol_ = new QLabel(page);
    label->addWidget(doneSymbol_);
    doneText_ = new QLabel(page);
    doneText_->setObjectName(QStringLiteral("doneText"));
    doneText_->setWordWrap(true);
    doneText_->setFont(scaled(font(), 1.0, true));
    label->addWidget(doneText_, 1);
    done->addLayout(label);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    another_ = new QPushButton(kind() == FeedbackKind::bug ? QStringLiteral("Report Another")
                                                           : QStringLiteral("Suggest Another"),
                               page);
    another_->setObjectName(QStringLiteral("another"));
    another_->setAutoDefault(false);
    connect(another_, &QPushButton::clicked, this, &FeedbackView::startAnother);
    buttons->addWidget(another_);
    close_ = new QPushButton(QStringLiteral("Close"), page);
    close_->setObjectName(QStringLiteral("close"));
    close_->setDefault(true);
    connect(close_, &QPushButton::clicked, this, &FeedbackView::dismiss);
    buttons->addWidget(close_);
    done->addLayout(buttons);
    return page;
}

// The test is repeated here although the button is disabled by the same rule, because
// keyPressEvent() calls send() directly.
void FeedbackView::send() {
    if (done_ || !draft_.canSend(sending_))
        return;
    // The state is changed and shown before the note is handed over, so an earlier error line
    // disappears, and an answer that came at once would still have the last word.
    sending_ = true;
    result_.reset();
    refresh();
    // The form may be closed before the answer comes; the sender still keeps the note when it must.
    FeedbackSender::send(draft_.payload(FeedbackDraft::Facts::current()),
                         [self = QPointer<FeedbackView>(this)](const FeedbackSender::Outcome& outcome) {
                             // The pointer turns null when the form is destroyed, and a late
                             // answer is then dropped here.
                             if (self)
                                 self->finish(outcome);
                         });
}

// Sent and queued both end on the done page, since the user has nothing left to do for either.
void FeedbackView::finish(const FeedbackSender::Outcome& outcome) {
    using Kind = FeedbackSender::Outcome::Kind;
    sending_ = false;
    switch (outcome.kind) {
    case Kind::sent:
        result_ = QStringLiteral("Sent. Thank you.");
        // The reference is added only when the answer carries one; otherwise the thanks stand
        // alone.
        if (outcome.ticket)
            *result_ += QStringLiteral(" Reference: ") + *outcome.ticket;
        resultIsError_ = false;
        done_ = true;
        break;
    case Kind::queued:
        result_ = outcome.text;
        resultIsError_ = false;
        done_ = true;
        break;
    case Kind::rejected:
        result_ = outcome.text;
        // done_ stays false, so the form page remains with everything typed, and the reason
        // appears in the error ink above the buttons.
        resultIsError_ = true;
        break;
    }
    refresh();
}

// The area, the email and the checkboxes are left as they stand; only the title and details
// widgets are emptied.
void FeedbackView::startAnother() {
    draft_.startAnother();
    result_.reset();
    done_ = false;
    // With both fields silenced, clearing them does not run their handlers, so the draft is
    // changed by draft_.startAnother() alone and the form is refreshed once, below.
    const QSignalBlocker titleBlock(title_), detailsBlock(details_);
    title_->clear();
    details_->clear();
    refresh();
    // Focus comes after refresh(), when the form page is on screen again.
    title_->setFocus();
}

// Closes the enclosing top-level window, which is the form itself when it has no parent.
void FeedbackView::dismiss() {
    window()->close();
}

void FeedbackView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The crash is looked up on the first show only. A form that is never shown reads nothing, and
    // hiding and showing it again does not swap the crash being reported.
    if (kind() == FeedbackKind::bug && !crashRead_) {
        crashRead_ = true;
        draft_.crash = Diagnostics::latestCrash();
    }
    refresh();
}

void FeedbackView::keyPressEvent(QKeyEvent* event) {
    // Keys the fields leave alone come here: Return sends (or closes when done), Escape cancels.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Return is used up in either case; when the note cannot be sent yet, send() simply
        // returns.
        if (done_)
            dismiss();
        else
            send();
        return;
    }
    if (event->key() == Qt::Key_Escape && !done_) {
        dismiss();
        return;
    }
    QWidget::keyPressEvent(event);
}

// Brings the widgets in line with the state and may be called at any moment after build(). No
// setter here fires a signal the form listens to, so it cannot call itself again.
void FeedbackView::refresh() {
    // A stacked widget is sized for its largest page, but a page whose vertical policy is Ignored
    // counts as having no height. That is why the policies are swapped along with the page.
    if (pages_->currentIndex() != (done_ ? 1 : 0)) {
        pages_->setCurrentIndex(done_ ? 1 : 0);
        // Only the page on screen has a say in the window's height.
        for (int i = 0; i < pages_->count(); ++i)
            pages_->widget(i)->setSizePolicy(QSizePolicy::Preferred, i == pages_->currentIndex()
                                                                         ? QSizePolicy::Preferred
                                                                         : QSizePolicy::Ignored);
        // Tells the root layout that the stack's size has changed, so the fixed-size window takes
        // the height of the new page.
        pages_->updateGeometry();
    }
    const bool crashShown = kind() == FeedbackKind::bug && draft_.crash.has_value();
    includeCrash_->setVisible(crashShown);
    if (crashShown)
        includeCrash_->setText(crashToggleText(*draft_.crash));
    send_->setText(sending_ ? QStringLiteral("Sending\u2026") : QStringLiteral("Send"));
    send_->setEnabled(draft_.canSend(sending_));
    // Once the note is done the same text is shown by doneText_ on the other page.
    resultLine_->setVisible(result_.has_value() && !done_);
    resultLine_->setText(result_.value_or(QString()));
    setInk(resultLine_, resultIsError_ ? Theme::fail() : Theme::dim());
    doneText_->setText(result_.value_or(QStringLiteral("Sent. Thank you.")));
    preview_->setVisible(showWhatsSent_);
    refreshPreview();
    refreshWaiting();
}

// Builds the payload the same way send() does, so the preview follows the draft as it stands.
// Nothing is gathered while the preview is closed, which matters because this runs on every
// keystroke.
void FeedbackView::refreshPreview() {
    if (!showWhatsSent_)
        return;
    const QString text = draft_.payload(FeedbackDraft::Facts::current()).previewJson();
    // Setting the text again would lose the reader's selection and scroll position, so an
    // unchanged text is left alone.
    if (preview_->toPlainText() != text)
        preview_->setPlainText(text);
}

// The count is asked for at each refresh, with no signal behind it, and the label is hidden at
// zero.
void FeedbackView::refreshWaiting() {
    const int count = FeedbackSender::queuedCount();
    waiting_->setVisible(count >= 1);
    waiting_->setText(count >= 1 ? WenloWords::waitingNotes(count) : QString());
}

// Needs both pages built. The bug symbol keeps the fail colour whatever the style, while the
// button icons take the style's buttons colour.
void FeedbackView::refreshColors() {
    const QColor buttons = buttonsColor(look_);
    const QColor symbolInk = kind() == FeedbackKind::bug ? Theme::fail() : buttons;
    // The symbol is as tall as a line of text 1.6 times the form's font, so it grows with the
    // user's font size.
    const int size = QFontMetrics(scaled(font(), 1.6)).height();
    symbol_->setPixmap(Icons::pixmap(kind() == FeedbackKind::bug ? u"ladybug" : u"lightbulb", symbolInk, size,
                                     devicePixelRatioF()));
    cancel_->setIcon(Icons::icon(u"xmark", buttons));
    send_->setIcon(Icons::icon(u"paperplane", buttons));
    another_->setIcon(Icons::icon(kind() == FeedbackKind::bug ? u"ladybug" : u"lightbulb", buttons));
    close_->setIcon(Icons::icon(u"checkmark", buttons));
    doneSymbol_->setPixmap(Icons::pixmap(u"checkmark.circle.fill", look_.play(), 20, devicePixelRatioF()));
    setInk(doneText_, look_.play());
    // The tint: what the form marks as chosen is drawn in the buttons colour.
    QPalette tinted = pages_->palette();
    // Starting from the stack's present palette changes these two roles only. The fields on both
    // pages inherit them.
    tinted.setColor(QPalette::Highlight, buttons);
    tinted.setColor(QPalette::Link, buttons);
    pages_->setPalette(tinted);
}

} // namespace vantrel

#include "FeedbackView.moc"
