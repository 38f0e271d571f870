#include <VantrelUi/Shell/MenuBar.h>

#include <VantrelUi/Shell/Actions.h>

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

namespace vantrel::MenuBar {

QMenuBar* build(Actions& actions, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    bar->setNativeMenuBar(false);
    const MenuName order[] = {MenuName::file,  MenuName::edit,   MenuName::view,
                              MenuName::movie, MenuName::window, MenuName::help};
    for (MenuName name : order) {
        QMenu* menu = bar->addMenu(Commands::menuTitle(name));
        menu->setObjectName(Commands::menuTitle(name));
        if (name == MenuName::window) {
            QObject::connect(menu, &QMenu::aboutToShow, &actions,
                             [&actions, menu] { actions.fillWindowMenu(*menu); });
            actions.fillWindowMenu(*menu);
            continue;
        }
        for (const CommandInfo& entry : Commands::table()) {
            if (entry.menu != name)
                continue;
            menu->addAction(actions.action(entry.command));
            if (entry.dividerAfter)
                menu->addSeparator();
        }
        // Refreshed when shown as well, so a menu never shows an old enabled state.
        QObject::connect(menu, &QMenu::aboutToShow, &actions, &Actions::refresh);
    }
    return bar;
}

QMenuBar* install(Actions& actions, QWidget* window, PlayerModel& model) {
    QMenuBar* bar = build(actions, window);
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    actions.attach(window, model);
    return bar;
}

} // namespace vantrel::MenuBar
