// A player window's own menu bar, made of the application's shared actions.
#pragma once

class QMenuBar;
class QWidget;

namespace vantrel {

class Actions;
class PlayerControls;
class PlayerModel;
class PlayerWindow;

namespace MenuBar {

// File, Edit, View, Movie, Window and Help; the Window menu is filled each time it opens.
QMenuBar* build(Actions& actions, QWidget* parent);

// Gives a player window its menu bar and ties it to its document (the window's layout or main window takes
// the bar).
QMenuBar* install(Actions& actions, QWidget* window, PlayerModel& model);

// Puts the transport row and the edit bar into a new player window's controller area and gives the window
// its menu bar; the controls' settings, feedback and properties buttons run the menus' commands.
PlayerControls* furnish(Actions& actions, PlayerWindow& window);

} // namespace MenuBar

} // namespace vantrel
