/*
 * Supplies the behaviour and the parts that sheets are built from: a dialog that asks to be
 * cancelled instead of closing itself, a dark frame with a column, and labels and buttons in the
 * look's colours. Coloured parts are painted once when made and again on each styleChanged.
 * TakeButtons combines these buttons into a row that show() switches between states.
 */
#include <VantrelUi/Window/NewMovieSheet.h>

#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

// Does not call QDialog::reject(), so Escape leaves the sheet open until a receiver of the signal
// takes it away.
void SheetDialog::reject() {
    emit cancelRequested();
}

void SheetDialog::closeEvent(QCloseEvent* event) {
    // Spontaneous means the close came from the window system, as with the close box; a close()
    // from code is not. QDialog's own handler is not called, because it would run reject() and so
    // report a cancel for both.
    if (event->spontaneous())
        emit cancelRequested();
    event->accept();
}

} // namespace vantrel

namespace vantrel::NewMovieSheet {

QVBoxLayout* frame(QDialog* sheet, int padding, int width) {
    sheet->setWindowModality(sheet->parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    // Keeps a modality that is already set, so a sheet with a parent stays modal to that window
    // only.
    sheet->setModal(true);
    sheet->setPalette(Theme::darkPalette());
    sheet->setAutoFillBackground(true);
    QPalette floor = sheet->palette();
    floor.setColor(QPalette::Window, Theme::floor());
    sheet->setPalette(floor);
    auto* column = new QVBoxLayout(sheet);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(12);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // The fixed width includes the padding: 440 with padding 20 leaves 400 for the content.
    // Without a width, the layout holds the dialog at its size hint, so it follows its content and
    // cannot be resized by hand.
    if (width > 0)
        sheet->setFixedWidth(width);
    else
        column->setSizeConstraint(QLayout::SetFixedSize);
    return column;
}

QLabel* text(const QString& words, const QColor& ink, QWidget* parent) {
    auto* label = new QLabel(words, parent);
    label->setWordWrap(true);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, ink);
    label->setPalette(p);
    return label;
}

QLabel* text(const QString& words, const WenloLook& look, Ink ink, QWidget* parent) {
    auto* label = text(words, colorOf(look, ink), parent);
    // The label is the context object, so the connection ends with it and the lambda never touches
    // a deleted label.
    QObject::connect(&look, &WenloLook::styleChanged, label, [label, &look, ink] {
        QPalette p = label->palette();
        p.setColor(QPalette::WindowText, colorOf(look, ink));
        label->setPalette(p);
    });
    return label;
}

void paint(QPushButton* button, const QString& symbol, const QColor& ink) {
    QPalette p = button->palette();
    const QPalette dark = Theme::darkPalette();
    const QColor shown = ink.isValid() ? ink : dark.color(QPalette::ButtonText);
    // Only the usable states take the ink: a disabled button looks disabled, whatever its colour.
    p.setColor(QPalette::Active, QPalette::ButtonText, shown);
    p.setColor(QPalette::Inactive, QPalette::ButtonText, shown);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, Theme::dim());
    button->setPalette(p);
    // The symbol's colour is fixed in its pixmaps, so a new ink needs a new icon, not just a new
    // palette. The dim pixmaps keep a disabled symbol in step with the dim title.
    QIcon icon = Icons::icon(symbol, shown);
    for (qreal ratio : {1.0, 2.0})
        icon.addPixmap(Icons::pixmap(symbol, Theme::dim(), 18, ratio), QIcon::Disabled);
    button->setIcon(icon);
}

QPushButton* button(const QString& title, const QString& symbol, const QColor& ink, QWidget* parent) {
    auto* b = new QPushButton(title, parent);
    // Push buttons in a dialog are auto-default otherwise, and Return could then press whichever
    // one Qt picks.
    b->setAutoDefault(false);
    paint(b, symbol, ink);
    return b;
}

QPushButton* button(const QString& title, const QString& symbol, const WenloLook& look, Ink ink,
                    QWidget* parent) {
    auto* b = button(title, symbol, colorOf(look, ink), parent);
    QObject::connect(&look, &WenloLook::styleChanged, b,
                     [b, symbol, &look, ink] { paint(b, symbol, colorOf(look, ink)); });
    return b;
}

QColor buttonsColor(const WenloLook& look) {
    return wenloColor(look.style().color(WenloPart::buttons));
}

QColor colorOf(const WenloLook& look, Ink ink) {
    return ink == Ink::play ? look.play() : buttonsColor(look);
}

// The sheet owns the buttons as their parent; this struct only points to them. Call show() before
// the sheet appears, since nothing is hidden until then.
TakeButtons::TakeButtons(QDialog* sheet, QBoxLayout* column, const WenloLook& look) {
    auto* row = new QHBoxLayout;
    cancel = button(QDialog::tr("Cancel"), QStringLiteral("xmark"), {}, sheet);
    stop = button(QDialog::tr("Stop"), QStringLiteral("stop.fill"), look, Ink::buttons, sheet);
    record = button(QDialog::tr("Record"), QStringLiteral("record.circle"), look, Ink::play, sheet);
    recordAgain = button(QDialog::tr("Record again"), QStringLiteral("arrow.clockwise"), {}, sheet);
    use = button(QDialog::tr("Use this take"), QStringLiteral("checkmark"), look, Ink::play, sheet);
    row->addWidget(cancel);
    row->addStretch(1);
    for (auto* b : {stop, record, recordAgain, use})
        row->addWidget(b);
    column->addLayout(row);
}

// Recording wins over an existing take: with both true, only Stop shows beside Cancel, which stays
// visible in every state.
void TakeButtons::show(bool recording, bool hasTake, bool recordEnabled) {
    stop->setVisible(recording);
    record->setVisible(!recording && !hasTake);
    record->setEnabled(recordEnabled);
    recordAgain->setVisible(!recording && hasTake);
    use->setVisible(!recording && hasTake);
}

} // namespace vantrel::NewMovieSheet
