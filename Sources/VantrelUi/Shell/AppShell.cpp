#include <VantrelUi/Shell/AppShell.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloSettings.h>
#include <VantrelUi/Shell/SingleInstance.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/ScreenFit.h>
#include <VantrelUi/Window/WindowHandle.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QUndoStack>

#include <algorithm>

namespace vantrel {

namespace {

// A document that has a window still: the ones the quit procedure considers.
QList<PlayerModel*> documentsWithWindows() {
    QList<PlayerModel*> documents;
    for (PlayerModel* model : PlayerModel::living())
        if (model && model->window())
            documents.append(model);
    return documents;
}

} // namespace

AppShell::AppShell(Bench& bench, WenloSettings& settings, Prompter* prompter, QObject* parent)
    : QObject(parent), bench_(bench), settings_(settings), prompter_(prompter) {
    PlayerReopen::open = [this] { openPlayer(); };
}

AppShell::~AppShell() {
    PlayerReopen::open = nullptr;
}

Prompter& AppShell::prompter() const {
    if (prompter_)
        return *prompter_;
    if (environment.prompter)
        return *environment.prompter;
    static struct Silent : Prompter {
        int ask(const Question& q) override { return q.dismissed; }
        std::optional<QString> chooseOpen(const OpenPanel&) override { return std::nullopt; }
        std::optional<QString> chooseSave(const SavePanel&) override { return std::nullopt; }
    } silent;
    Prompter* installed = Prompter::installed();
    return installed ? *installed : silent;
}

PlayerWindow* AppShell::openPlayer() {
    auto* window = new PlayerWindow(bench_, environment, look);
    ScreenFit::open(*window, {1040, 900});
    window->openAnotherWindow = [this] { openPlayer(); };
    undoGroup_.addStack(window->model().undoStack());
    connect(window, &PlayerWindow::activated, this,
            [this, window] { undoGroup_.setActiveStack(window->model().undoTarget()); });
    undoGroup_.setActiveStack(window->model().undoTarget());
    // Checked once the close or the writing has ended, outside the event that ended it.
    connect(window, &PlayerWindow::closed, this, &AppShell::quitWhenNoneShown, Qt::QueuedConnection);
    connect(&window->model(), &PlayerModel::busyChanged, this, &AppShell::quitWhenNoneShown,
            Qt::QueuedConnection);
    windows_.removeAll(nullptr);
    windows_.append(window);
    if (scenes_.furnishPlayer)
        scenes_.furnishPlayer(*window);
    window->show();
    return window;
}

QList<PlayerWindow*> AppShell::playerWindows() const {
    QList<PlayerWindow*> list;
    for (const auto& window : windows_)
        if (window)
            list.append(window);
    return list;
}

bool AppShell::anyPlayerVisible() const {
    for (PlayerWindow* window : playerWindows())
        if (window->isVisible() && !window->isMinimized())
            return true;
    return false;
}

void AppShell::quitWhenNoneShown() {
    if (quitting_)
        return;
    const QList<PlayerWindow*> windows = playerWindows();
    const bool shown =
        std::any_of(windows.begin(), windows.end(), [](PlayerWindow* w) { return w->isVisible(); });
    const QList<PlayerModel*> documents = documentsWithWindows();
    const bool writing =
        std::any_of(documents.begin(), documents.end(), [](PlayerModel* m) { return m->busy(); });
    if (!shown && !writing)
        requestQuit();
}

void AppShell::openFiles(const QStringList& absolutePaths) {
    if (absolutePaths.isEmpty())
        return;
    bench_.addPending(absolutePaths);
    // Nobody on screen claims them: a new window does when it shows.
    if (!bench_.pending().isEmpty() && !anyPlayerVisible())
        openPlayer();
}

void AppShell::start(const QStringList& absolutePaths, desktop::UserDefaults& defaults) {
    bench_.addPending(absolutePaths);
    openPlayer();
    tellAbout(defaults);
}

void AppShell::tellAbout(desktop::UserDefaults& defaults) {
    connect(&defaults, &desktop::UserDefaults::noticed, this, [this, &defaults] { sayNotice(defaults); });
    sayNotice(defaults);
}

void AppShell::sayNotice(desktop::UserDefaults& defaults, bool afterOpening) {
    PlayerModel* active = bench_.active();
    if (!active)
        return; // it waits for the next time
    // An opening ends by clearing the status line: the sentence comes once it has.
    if (active->isOpening()) {
        connect(
            active, &PlayerModel::openingEnded, this, [this, &defaults] { sayNotice(defaults, true); },
            Qt::SingleShotConnection);
        return;
    }
    const QString notice = defaults.takeNotice();
    if (notice.isEmpty())
        return;
    // What the opening could not do is not hidden by it.
    const QString before = afterOpening && active->problem() ? active->message() : QString();
    active->fail(before.isEmpty() ? notice : before + u' ' + notice);
}

void AppShell::handleReopen(bool hasVisibleWindows) {
    if (hasVisibleWindows) {
        PlayerModel* active = bench_.active();
        if (active && active->window())
            active->window()->bringForward();
        return;
    }
    if (!bench_.revealMostRecent() && PlayerReopen::open)
        PlayerReopen::open();
}

void AppShell::editCut() {
    if (PlayerModel* a = bench_.active())
        a->cut();
}

void AppShell::editCopy() {
    if (PlayerModel* a = bench_.active())
        a->copy();
}

void AppShell::editPaste() {
    if (PlayerModel* a = bench_.active())
        a->paste();
}

void AppShell::editSelectAll() {
    if (PlayerModel* a = bench_.active())
        a->selectAll();
}

void AppShell::editDelete() {
    if (PlayerModel* a = bench_.active())
        a->deleteSelection();
}

AppShell::TerminateReply AppShell::shouldTerminate(bool interactive) {
    QList<QPointer<PlayerModel>> givenUp;
    auto restore = [&givenUp] {
        for (const auto& model : givenUp)
            if (model)
                model->setDirty(true);
    };
    if (interactive) {
        for (PlayerModel* listed : documentsWithWindows()) {
            QPointer<PlayerModel> model = listed;
            if (!model || !model->dirty())
                continue;
            if (settings_.askBeforeDiscard() && !bench_.reveal(model->id()) && model->window())
                model->window()->bringForward();
            if (!model)
                continue;
            switch (model->confirmClose()) {
            case CloseAnswer::proceed:
                break;
            case CloseAnswer::discarded:
                givenUp.append(model);
                break;
            case CloseAnswer::cancel:
                restore();
                return TerminateReply::cancel;
            }
        }
    } else {
        // Nobody can answer a termination signal: the unsaved cuts are given up, as with Don't Save.
        for (PlayerModel* model : documentsWithWindows())
            model->setDirty(false);
    }
    const QList<PlayerModel*> documents = documentsWithWindows();
    const bool busy =
        std::any_of(documents.begin(), documents.end(), [](PlayerModel* m) { return m->busy(); });
    if (busy && interactive) {
        const Question question = Questions::quitWhileWriting();
        if (prompter().ask(question) != 1) {
            restore();
            return TerminateReply::cancel;
        }
    }
    cancelAndClean(documentsWithWindows());
    // Camera and screen takes that are still open stop, and their takes go.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    PlayerReopen::terminating = true;
    return TerminateReply::now;
}

void AppShell::cancelAndClean(const QList<PlayerModel*>& documents) {
    // One limit for all: each export stops within a frame, a chapter step within its rewrite.
    const QDeadlineTimer deadline(exportJoinLimitMs);
    for (PlayerModel* model : documents)
        model->abandonExport(deadline);
}

void AppShell::requestQuit(bool interactive) {
    // A second request while the questions are open (another Ctrl+Q, a signal) is not a second quit.
    if (quitting_)
        return;
    quitting_ = true;
    if (instance_)
        instance_->hold(true);
    const TerminateReply reply = shouldTerminate(interactive);
    emit quitDecided(reply == TerminateReply::now);
    if (reply == TerminateReply::cancel) {
        quitting_ = false;
        if (instance_)
            instance_->hold(false);
        return;
    }
    for (PlayerWindow* window : playerWindows())
        window->close();
    QCoreApplication::exit(0);
}

} // namespace vantrel
