/*
 * Acts on the widget through a guarded pointer: once the widget is gone, showing, hiding and
 * resizing do nothing, isShown gives false and backingScale 1.0. Bringing forward and parking also
 * keep the listed flag in step.
 */
#include <VantrelUi/Window/WindowHandle.h>

#include <QApplication>

namespace vantrel {

WindowHandle::WindowHandle(QWidget& window) : DocumentWindow(&window), window_(&window) {}

bool WindowHandle::isShown() const {
    return window_ && window_->isVisible() && !window_->isMinimized();
}

void WindowHandle::bringForward() {
    if (!window_)
        return;
    setListed(true);
    if (window_->isMinimized())
        window_->showNormal();
    else
        window_->show();
    window_->raise();
    window_->activateWindow();
}

void WindowHandle::park() {
    if (!window_)
        return;
    setListed(false);
    window_->hide();
}

void WindowHandle::setListed(bool listed) {
    // Just a real change gets through, so bringing an already listed window forward emits nothing.
    if (listed_ == listed)
        return;
    listed_ = listed;
    emit listedChanged(listed_);
}

double WindowHandle::backingScale() const {
    return window_ ? window_->devicePixelRatioF() : 1.0;
}

void WindowHandle::resizeContent(QSize content) {
    if (window_)
        window_->resize(content);
}

} // namespace vantrel
