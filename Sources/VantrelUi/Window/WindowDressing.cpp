#include <VantrelUi/Window/WindowDressing.h>

#include <Vantrel/Look/Theme.h>

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QTimer>

namespace vantrel {

namespace {

// Fusion as the desktop's other programs behave: Alt alone walks the menu bar, a menu bar that holds the keys
// shows where they go, and a check box keeps a frame that shows on the dark floor (Fusion frames it a shade
// darker than the window).
class HouseStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    // Fusion marks a title only while its menu is open. A bar that has the keys without an open menu (after
    // Alt alone, or once Escape closed the menu) takes Right, Space and Down all the same, so its title is
    // marked the same way.
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        if (element == CE_MenuBarItem && item && (item->state & State_Selected) && widget &&
            widget->hasFocus()) {
            QStyleOptionMenuItem held = *item;
            held.state |= State_Sunken;
            QProxyStyle::drawControl(element, &held, painter, widget);
            return;
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }

    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returned) const override {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, returned);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        if (element != PE_IndicatorCheckBox ||
            ((option->state & State_HasFocus) && (option->state & State_KeyboardFocusChange)))
            return;
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(Theme::dim(), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5));
        painter->restore();
    }
};

} // namespace

void Theme::applyHouseStyle(QApplication& app) {
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        app.setStyle(new HouseStyle(fusion));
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
