#include <VantrelUi/Window/KeyFilter.h>

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace vantrel {

KeyFilter::KeyFilter(QWidget* window, Handler handle, Claims claims)
    : QObject(window), window_(window), handle_(std::move(handle)), claims_(std::move(claims)) {
    if (qApp)
        qApp->installEventFilter(this);
}

KeyFilter::~KeyFilter() {
    if (qApp)
        qApp->removeEventFilter(this);
}

bool KeyFilter::editsText(const QWidget* widget) {
    if (!widget)
        return false;
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QTextEdit*>(widget) ||
        qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

bool KeyFilter::meantForWindow(QObject* receiver) const {
    auto* widget = qobject_cast<QWidget*>(receiver);
    if (!widget || !window_)
        return false;
    return widget->window() == window_.data();
}

bool KeyFilter::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (type == QEvent::FocusIn && meantForWindow(watched)) {
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        const bool tabbed = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason;
        tabbedTo_ = tabbed ? qobject_cast<QAbstractButton*>(watched) : nullptr;
        return false;
    }
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress)
        return false;
    if (!meantForWindow(watched))
        return false;
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.modifiers() & Qt::ControlModifier)
        return false;
    QWidget* focus = QApplication::focusWidget();
    if (editsText(focus) || editsText(qobject_cast<QWidget*>(watched)))
        return false;
    // An open menu, or the menu bar walked with the keyboard (after F10 or Alt), takes the arrows; on X the
    // keys still come to the window while its menu is open. A button reached with Tab is pressed with Space,
    // as everywhere on the desktop.
    if (QApplication::activePopupWidget() || qobject_cast<QMenuBar*>(focus) ||
        (key.key() == Qt::Key_Space && focus && focus == tabbedTo_))
        return false;
    if (type == QEvent::ShortcutOverride) {
        // Claimed here so that no bare-key menu shortcut fires; the key press follows.
        if (!claims_ || !claims_(key))
            return false;
        event->accept();
        return true;
    }
    if (handle_ && handle_(key)) {
        event->accept();
        return true;
    }
    return false;
}

void closeOnEscape(QWidget& window) {
    QObject::connect(new QShortcut(Qt::Key_Escape, &window), &QShortcut::activated, &window, &QWidget::close);
}

} // namespace vantrel
