// What the four new-movie sheets share: their frame, their titles and their buttons.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>

class QBoxLayout;
class QCloseEvent;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

class WenloLook;

// A new-movie sheet: Cancel, Escape and the close box ask the window to take it away (by its document's
// flag); the window closing it is no choice of the user's and gives nothing up.
class SheetDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

signals:
    void cancelRequested();

public slots:
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;
};

namespace NewMovieSheet {

// A window-modal dialog of the window (when there is one) on the floor colour, dark, with the content column
// (leading, 12 apart) inside `padding`; a fixed width when `width` is above 0. Returns the column.
QVBoxLayout* frame(QDialog* sheet, int padding, int width);
// The colours of the look a sheet's titles and buttons take; they follow every change of its style.
enum class Ink { play, buttons };

// A title or a line of text in an ink; lines wrap.
QLabel* text(const QString& words, const QColor& ink, QWidget* parent = nullptr);
// A title in a colour of the look, kept as the look changes.
QLabel* text(const QString& words, const WenloLook& look, Ink ink, QWidget* parent = nullptr);
// A button with its symbol; an invalid ink keeps the default button colour. Disabled, it is dim.
QPushButton* button(const QString& title, const QString& symbol, const QColor& ink = {},
                    QWidget* parent = nullptr);
// A button in a colour of the look, kept as the look changes.
QPushButton* button(const QString& title, const QString& symbol, const WenloLook& look, Ink ink,
                    QWidget* parent = nullptr);
// Paints a button's title and symbol in the ink again.
void paint(QPushButton* button, const QString& symbol, const QColor& ink);
// The look's colour for the buttons part.
QColor buttonsColor(const WenloLook& look);
QColor colorOf(const WenloLook& look, Ink ink);

// The button row of the take sheets: Cancel, then the buttons of the recorder's state.
struct TakeButtons {
    QPushButton* cancel;
    QPushButton* stop;
    QPushButton* record;
    QPushButton* recordAgain;
    QPushButton* use;

    TakeButtons(QDialog* sheet, QBoxLayout* column, const WenloLook& look);
    // Recording: Stop. No take yet: Record, enabled as asked. A take: Record again and Use this take.
    void show(bool recording, bool hasTake, bool recordEnabled);
};

} // namespace NewMovieSheet

} // namespace vantrel
