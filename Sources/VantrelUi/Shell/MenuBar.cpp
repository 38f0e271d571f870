/*
 * Builds a window's menu bar from the command table and ties it to the application's Actions. For
 * a player window, furnish makes the controls, hands their two bars to the window and routes their
 * requests to commands, then calls install. That calls build, puts the bar where the window can
 * hold it, and attaches the window and its model to the actions.
 */
#include <VantrelUi/Shell/MenuBar.h>

#include <VantrelUi/Shell/Actions.h>
#include <VantrelUi/Window/PlayerControls.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/TransportRow.h>

#include <QLayout>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>

namespace vantrel::MenuBar {

QMenuBar* build(Actions& actions, QWidget* parent) {
    auto* bar = new QMenuBar(parent);
    bar->setObjectName(QStringLiteral("menuBar"));
    // Keeps the bar inside its window even on a desktop that would show it in a global menu bar.
    bar->setNativeMenuBar(false);
    const MenuName order[] = {MenuName::file,  MenuName::edit,   MenuName::view,
                              MenuName::movie, MenuName::window, MenuName::help};
    for (MenuName name : order) {
        QMenu* menu = bar->addMenu(Commands::menuText(name));
        menu->setObjectName(Commands::menuTitle(name));
        if (name == MenuName::window) {
            QObject::connect(menu, &QMenu::aboutToShow, &actions,
                             [&actions, menu] { actions.fillWindowMenu(*menu); });
            // Filled now too, so the menu has its entries before it is first opened.
            actions.fillWindowMenu(*menu);
            continue;
        }
        // Entries appear in table order, so the order of the table's rows decides the order within
        // each menu.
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
    // F10 opens the first menu, as on the rest of the desktop.
    QObject::connect(new QShortcut(Qt::Key_F10, bar), &QShortcut::activated, bar, [bar] {
        // constFirst() must not be called on an empty list.
        if (!bar->actions().isEmpty())
            bar->setActiveAction(bar->actions().constFirst());
    });
    return bar;
}

QMenuBar* install(Actions& actions, QWidget* window, PlayerModel& model) {
    QMenuBar* bar = build(actions, window);
    // A main window has its own place for a menu bar, while another widget takes it through its
    // layout; with neither, the bar is merely a child of the window.
    if (auto* main = qobject_cast<QMainWindow*>(window))
        main->setMenuBar(bar);
    else if (window->layout())
        window->layout()->setMenuBar(bar);
    actions.attach(window, model);
    return bar;
}

PlayerControls* furnish(Actions& actions, PlayerWindow& window) {
    auto* controls = new PlayerControls(window.model(), &window);
    window.setTransportRow(controls->transportRow());
    window.setEditBar(controls->editBar());
    // Each slot copies its command but refers to actions; the connections below name actions as
    // their context, so they end before that reference could dangle.
    const auto run = [&actions](Command command) {
        return [&actions, command] { actions.perform(command); };
    };
    QObject::connect(controls, &PlayerControls::settingsRequested, &actions, run(Command::settings));
    QObject::connect(controls, &PlayerControls::bugRequested, &actions, run(Command::reportBug));
    QObject::connect(controls, &PlayerControls::featureRequested, &actions, run(Command::requestFeature));
    QObject::connect(controls, &PlayerControls::propertiesRequested, &actions, run(Command::properties));
    install(actions, &window, window.model());
    return controls;
}

} // namespace vantrel::MenuBar
