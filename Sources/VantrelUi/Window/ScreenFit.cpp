/*
 * Fits a new window into the free area of its screen, in two stages. open sizes it before it is
 * shown, using the frame of another visible window as a guess. A Keeper then watches its events
 * and corrects size and position with the real frame, until two seconds after the first show.
 * fittedSize and placedFrame do the arithmetic and touch no window.
 */
#include <VantrelUi/Window/ScreenFit.h>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QScreen>
#include <QTimer>
#include <QWidget>

namespace vantrel::ScreenFit {

namespace {

// How long after it is shown a window is still being placed by the window manager.
constexpr int placingMs = 2000;

// The widths of the four borders. A frame starting at 96, 100 around content starting at 100, 130
// gives 4 on the left and 30 on top. The margins are null while the window has no frame.
QMargins frameOf(const QWidget& window) {
    const QRect inner = window.geometry();
    const QRect outer = window.frameGeometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

// The frame another window of ours wears: the one a new window will get from the same window manager.
QMargins likelyFrame(const QWidget& window) {
    // Windows without a frame are passed over, as they tell nothing about the borders to expect.
    // With no match the margins are zero, and the Keeper makes up the difference later.
    for (const QWidget* other : QApplication::topLevelWidgets())
        if (other != &window && other->isVisible() && !other->isMinimized() && other->isWindow())
            if (const QMargins frame = frameOf(*other); !frame.isNull())
                return frame;
    return {};
}

QRect availableFor(const QWidget& window) {
    // A window not yet visible is judged by the screen under the pointer. The primary screen
    // stands in when the pointer is on none, and an empty result means there is no screen at all,
    // which the callers check for.
    const QScreen* screen = window.isVisible() ? window.screen() : QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// Watches a window while it is being placed and brings it back inside the free area when it lies outside.
class Keeper : public QObject {
public:
    // A child of the window, so the reference it holds cannot outlive it.
    explicit Keeper(QWidget& window) : QObject(&window), window_(window) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
        case QEvent::Show:
            // Counted from the first show; showing the window again does not prolong it. Deleting
            // the Keeper also removes the event filter, and the user can then move the window
            // partly off the screen.
            if (!shown_) {
                shown_ = true;
                QTimer::singleShot(placingMs, this, &QObject::deleteLater);
            }
            keepInside();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (shown_)
                keepInside();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Its own resize and move raise events that lead back here. That ends once the frame lies
    // inside, or, when the minimum size is too large to fit, once neither size nor corner would
    // change.
    void keepInside() {
        const QRect available = availableFor(window_);
        if (available.isEmpty() || available.contains(window_.frameGeometry()))
            return;
        const QMargins frame = frameOf(window_);
        const QSize size = fittedSize(window_.size(), window_.minimumSize(), available.size(), frame);
        if (size != window_.size())
            window_.resize(size);
        const QRect placed = placedFrame(window_.frameGeometry(), available);
        if (placed.topLeft() != window_.frameGeometry().topLeft())
            window_.move(placed.topLeft());
    }

    QWidget& window_;
    bool shown_ = false;
};

} // namespace

QSize fittedSize(QSize wanted, QSize minimum, QSize available, QMargins frame) {
    // With 800 by 600 available and borders of 4, 30, 4 and 4, the room is 792 by 566, so a wanted
    // 1000 by 500 becomes 792 by 500. The minimum is applied last and therefore wins over the
    // room.
    const QSize room = available.shrunkBy(frame);
    return wanted.boundedTo(room).expandedTo(minimum);
}

QRect placedFrame(QRect frame, QRect available) {
    QRect placed = frame;
    if (placed.right() > available.right())
        placed.moveRight(available.right());
    if (placed.bottom() > available.bottom())
        placed.moveBottom(available.bottom());
    // Left and top come after right and bottom, so they win for a frame that is too large. One
    // 1000 wide at 50, in an area from 0 to 799, first moves to -200 and then to 0.
    if (placed.left() < available.left())
        placed.moveLeft(available.left());
    if (placed.top() < available.top())
        placed.moveTop(available.top());
    return placed;
}

void open(QWidget& window, QSize wanted) {
    const QRect available = availableFor(window);
    window.resize(available.isEmpty()
                      ? wanted
                      : fittedSize(wanted, window.minimumSize(), available.size(), likelyFrame(window)));
    new Keeper(window);
}

} // namespace vantrel::ScreenFit
