// A menu as text, to compare with a table: one entry per item, "-" for a divider, a submenu as its title
// followed by its items in brackets: "Shared Drive[Choose a Folder…]".
#pragma once

#include <VantrelUi/Window/MenuItem.h>

#include <QAction>
#include <QMenu>
#include <QString>
#include <QStringList>

namespace menutext {

inline QStringList items(const QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions()) {
        if (action->isSeparator())
            out << QStringLiteral("-");
        else if (action->menu())
            out << action->text() + QLatin1Char('[') + items(*action->menu()).join(QLatin1Char('|')) +
                       QLatin1Char(']');
        else
            out << action->text();
    }
    return out;
}

inline QStringList symbols(const QMenu& menu) {
    QStringList out;
    for (QAction* action : menu.actions())
        if (!action->isSeparator())
            out << vantrel::MenuItem::symbol(*action);
    return out;
}

inline QAction* find(const QMenu& menu, const QString& title) {
    for (QAction* action : menu.actions()) {
        if (action->text() == title)
            return action;
        if (action->menu())
            if (QAction* inner = find(*action->menu(), title))
                return inner;
    }
    return nullptr;
}

} // namespace menutext
