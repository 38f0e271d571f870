// The dark appearance of the application and its windows.
#pragma once

#include <QWidget>

class QApplication;

namespace vantrel {

namespace Theme {
// Fusion with the dark palette for the whole application.
void applyHouseStyle(QApplication& app);
} // namespace Theme

// Gives a window the dark appearance and the floor background; nothing without a window.
// Title bars belong to the window manager here, so they are left as it draws them.
void dressWindow(QWidget* window);

// An invisible child placed behind a window's content: it dresses the window it is moved into,
// once more on a later turn of the event loop (after the window's own set-up), and never takes a click.
class WindowDressing : public QWidget {
    Q_OBJECT
public:
    explicit WindowDressing(QWidget* parent = nullptr);
    void apply();
    bool settled() const { return settled_; }

protected:
    bool event(QEvent* event) override;

private:
    void movedToWindow();
    bool settled_ = false;
};

} // namespace vantrel
