/*
 * Wires the shell to its windows and menus. The constructor hands the scenes their window
 * factories, then builds one set of actions whose hooks call back into the shell; exec runs the
 * event loop and the shutdown after it. Factories and hooks hold references to the constructor's
 * arguments or to this object, so all of these must outlive any call to them.
 */
#include <VantrelUi/Shell/VantrelApp.h>

#include <VantrelUi/Feedback/FeedbackView.h>
#include <VantrelUi/Settings/VantrelSettings.h>
#include <VantrelUi/Shell/AboutBox.h>
#include <VantrelUi/Shell/MenuBar.h>
#include <VantrelUi/Window/NewMovieSheets.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/PropertiesWindow.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Feedback/FeedbackSender.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <QApplication>

namespace vantrel {

VantrelApp::VantrelApp(Bench& bench, WenloSettings& settings, WenloLook& look, Prompter* prompter)
    : shell_(bench, settings, prompter) {
    shell_.environment.settings = &settings;
    shell_.environment.prompter = prompter;
    shell_.look = &look;

    // The windows of the other scenes, and the sheets of the player windows.
    Scenes& scenes = shell_.scenes();
    scenes.makeProperties = [&bench, &look] {
        auto* properties = new PropertiesWindow(look);
        // The window deletes itself when closed, so a pointer kept to it does not stay valid past
        // that.
        properties->setAttribute(Qt::WA_DeleteOnClose);
        properties->setWindowTitle(QStringLiteral("Properties"));
        properties->resize(420, 560);
        properties->follow(bench);
        return properties;
    };
    scenes.makeSettings = [this, &settings, &look] {
        auto* window = new VantrelSettings(settings, look);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setWindowTitle(QStringLiteral("Settings"));
        window->setQueuedCount([] { return qint64(FeedbackSender::queuedCount()); });
        // The shell is the context object, so the connection ends with it, even if the window is
        // still there.
        QObject::connect(window, &VantrelSettings::reportBugRequested, &shell_,
                         [this] { shell_.scenes().openFeedback(FeedbackKind::bug); });
        QObject::connect(window, &VantrelSettings::requestFeatureRequested, &shell_,
                         [this] { shell_.scenes().openFeedback(FeedbackKind::feature); });
        return window;
    };
    scenes.makeFeedback = [](FeedbackKind kind) { return FeedbackView::makeWindow(kind); };
    NewMovieSheets sheets;
    sheets.look = &look;
    // The sheet maker is static, so it serves all player windows and has to be cleared by hand in
    // the destructor.
    PlayerWindow::sheetMaker = sheets;

    // One set of menu actions; every player window gets its controls and its own menu bar over them.
    ShellHooks hooks;
    hooks.newPlayer = [this] { shell_.openPlayer(); };
    hooks.settings = [this] { withKeys(shell_.scenes().openSettings()); };
    hooks.properties = [this] { withKeys(shell_.scenes().openProperties()); };
    hooks.about = [this] { withKeys(AboutBox::showShared()); };
    hooks.reportBug = [this] { withKeys(shell_.scenes().openFeedback(FeedbackKind::bug)); };
    hooks.requestFeature = [this] { withKeys(shell_.scenes().openFeedback(FeedbackKind::feature)); };
    hooks.quit = [this] { shell_.requestQuit(); };
    hooks.cut = [this] { shell_.editCut(); };
    hooks.copy = [this] { shell_.editCopy(); };
    hooks.paste = [this] { shell_.editPaste(); };
    hooks.delete_ = [this] { shell_.editDelete(); };
    hooks.selectAll = [this] { shell_.editSelectAll(); };
    // The actions must exist before a player window is furnished or a hook reaches withKeys, as
    // both dereference them.
    actions_ = std::make_unique<Actions>(bench, std::move(hooks), &shell_.undoGroup());
    scenes.furnishPlayer = [this](PlayerWindow& window) { MenuBar::furnish(*actions_, window); };
}

VantrelApp::~VantrelApp() {
    // The static maker would outlive this object while holding its pointer to the look. The
    // furnishing callback uses the actions, which are destroyed before the shell because they are
    // declared after it.
    PlayerWindow::sheetMaker = nullptr;
    shell_.scenes().furnishPlayer = nullptr;
}

int VantrelApp::exec(const std::function<void()>& lastWords) {
    const int status = QApplication::exec();
    // The windows go first, so lastWords runs without them; the loop's status is then handed to
    // the shell for the ending.
    shell_.letWindowsGo();
    if (lastWords)
        lastWords();
    return shell_.endWithin(status);
}

QWidget* VantrelApp::withKeys(QWidget* window) const {
    // A null window gets no shortcuts and is returned as it came.
    if (window)
        actions_->addShortcutsTo(window);
    return window;
}

} // namespace vantrel
