/*
 * Remembers one window per feedback kind in a static array of QPointers. open() fills an empty
 * slot and brings the window forward, while find() only reads the slot.
 */
#include <VantrelUi/Feedback/FeedbackView.h>
#include <VantrelUi/Feedback/FeedbackWindows.h>

#include <QPointer>

#include <array>

namespace vantrel::FeedbackWindows {

namespace {

QPointer<FeedbackView>& slot(FeedbackKind kind) {
    static std::array<QPointer<FeedbackView>, 2> windows;
    return windows[kind == FeedbackKind::bug ? 0 : 1];
}

} // namespace

FeedbackView* open(FeedbackKind kind) {
    QPointer<FeedbackView>& window = slot(kind);
    if (!window) {
        window = new FeedbackView(kind);
        // Deletion on close empties the QPointer, so the next open() makes a new form.
        window->setAttribute(Qt::WA_DeleteOnClose);
    }
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

FeedbackView* find(FeedbackKind kind) {
    return slot(kind);
}

} // namespace vantrel::FeedbackWindows
