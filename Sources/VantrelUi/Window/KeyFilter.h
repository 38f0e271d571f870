// A player window's bare keys (I, O, J, K, L, M, Space, Return, arrows, Delete, Backspace) go to its document
// before menus and focused controls see them, but never while a text field has the focus or Ctrl is held.
// Space presses a button that Tab moved the focus to, and the menu bar keeps the keys while it is walked.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace vantrel {

class KeyFilter : public QObject {
    Q_OBJECT
public:
    // Answers whether the document used the key.
    using Handler = std::function<bool(const QKeyEvent&)>;
    // Answers whether the document would use the key: such keys are claimed before a shortcut sees them.
    using Claims = std::function<bool(const QKeyEvent&)>;

    // Watches the whole application for keys meant for `window`; removes itself when destroyed.
    KeyFilter(QWidget* window, Handler handle, Claims claims);
    ~KeyFilter() override;

    // Whether the widget edits text (where typing must stay typing).
    static bool editsText(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool meantForWindow(QObject* receiver) const;

    QPointer<QWidget> window_;
    Handler handle_;
    Claims claims_;
    QPointer<QWidget> tabbedTo_; // the button that took the focus from Tab, while it has it
};

// Escape closes the window, as a settings or properties window closes on the desktop.
void closeOnEscape(QWidget& window);

} // namespace vantrel
