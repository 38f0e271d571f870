// Menu items as every menu of the window and the menu bar shows them: a title with a symbol.
#pragma once

#include <QAction>
#include <QMenu>
#include <QString>

#include <functional>

namespace vantrel::MenuItem {

// The symbol's name stays on the action as the property "symbol", so menus can be checked by name.
void setSymbol(QAction& action, const QString& symbol);
QString symbol(const QAction& action);

// Appends an item that runs `run` when chosen.
QAction* add(QMenu& menu, const QString& title, const QString& symbol, std::function<void()> run);
// Appends a submenu titled with a symbol.
QMenu* addSubmenu(QMenu& menu, const QString& title, const QString& symbol);

} // namespace vantrel::MenuItem
