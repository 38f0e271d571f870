/*
 * Makes menu entries whose symbol is set in one place, setSymbol(), for plain items and for the
 * action behind a submenu.
 */
#include <VantrelUi/Window/MenuItem.h>

#include <Vantrel/Look/Icons.h>

#include <QPalette>

namespace vantrel::MenuItem {

void setSymbol(QAction& action, const QString& symbol) {
    action.setProperty("symbol", symbol);
    action.setIcon(Icons::icon(symbol, QPalette().color(QPalette::Active, QPalette::WindowText), 16));
    // Set per action, so the icon shows even where the application hides icons in menus.
    action.setIconVisibleInMenu(true);
}

QString symbol(const QAction& action) {
    return action.property("symbol").toString();
}

QAction* add(QMenu& menu, const QString& title, const QString& symbol, std::function<void()> run) {
    QAction* action = menu.addAction(title);
    setSymbol(*action, symbol);
    // An empty function is left unconnected, since calling it would throw.
    if (run)
        QObject::connect(action, &QAction::triggered, &menu, [run = std::move(run)] { run(); });
    return action;
}

QMenu* addSubmenu(QMenu& menu, const QString& title, const QString& symbol) {
    QMenu* sub = menu.addMenu(title);
    setSymbol(*sub->menuAction(), symbol);
    return sub;
}

} // namespace vantrel::MenuItem
