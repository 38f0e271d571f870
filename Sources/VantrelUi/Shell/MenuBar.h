// A player window's own menu bar, made of the application's shared actions.
#pragma once

class QMenuBar;
class QWidget;

namespace vantrel {

class Actions;
class PlayerModel;

namespace MenuBar {

// File, Edit, View, Movie, Window and Help; the Window menu is filled each time it opens.
QMenuBar* build(Actions& actions, QWidget* parent);

// Gives a player window its menu bar and ties it to its document (the window's layout or main window takes
// the bar).
QMenuBar* install(Actions& actions, QWidget* window, PlayerModel& model);

} // namespace MenuBar

} // namespace vantrel
