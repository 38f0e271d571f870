// The application as it runs: the shell with its scenes, the sheets of player windows, and one set of menu
// actions whose keys and menu bar every player window and scene gets. The program and its tests build the
// same wiring here; the program gives it the shared preferences, tests give it their own.
#pragma once

#include <VantrelUi/Shell/Actions.h>
#include <VantrelUi/Shell/AppShell.h>

#include <functional>
#include <memory>

namespace vantrel {

class Bench;
class Prompter;
class WenloLook;
class WenloSettings;

class VantrelApp {
public:
    VantrelApp(Bench& bench, WenloSettings& settings, WenloLook& look, Prompter* prompter);
    ~VantrelApp();
    VantrelApp(const VantrelApp&) = delete;
    VantrelApp& operator=(const VantrelApp&) = delete;

    AppShell& shell() { return shell_; }
    Actions& actions() { return *actions_; }

    // Runs the event loop. Once it has ended the windows go, `lastWords` runs, and the process ends within
    // the quit's deadline whatever a worker still does.
    int exec(const std::function<void()>& lastWords = {});

private:
    // A window opened by a menu command takes the menus' keys too.
    QWidget* withKeys(QWidget* window) const;

    AppShell shell_;
    std::unique_ptr<Actions> actions_;
};

} // namespace vantrel
