#include <VantrelUi/Window/WindowDressing.h>

#include <Vantrel/Look/Theme.h>

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QStyleFactory>
#include <QTimer>

namespace vantrel {

void Theme::applyHouseStyle(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(fusion);
    app.setPalette(darkPalette());
}

void dressWindow(QWidget* window) {
    if (!window)
        return;
    window->setPalette(Theme::darkPalette());
    window->setBackgroundRole(QPalette::Window);
    window->setAutoFillBackground(true);
}

WindowDressing::WindowDressing(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    if (parent)
        movedToWindow();
}

void WindowDressing::apply() {
    if (parentWidget())
        dressWindow(window());
}

bool WindowDressing::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::ParentChange)
        movedToWindow();
    return handled;
}

void WindowDressing::movedToWindow() {
    apply();
    if (!parentWidget() || settled_)
        return;
    settled_ = true;
    // The window's own set-up may overwrite the dressing after this view arrives: dress once more later.
    QTimer::singleShot(0, this, [self = QPointer<WindowDressing>(this)] {
        if (self)
            self->apply();
    });
}

} // namespace vantrel
