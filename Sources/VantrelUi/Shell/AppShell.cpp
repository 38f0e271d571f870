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
#include <QThreadPool>
#include <QUndoStack>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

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

// An export, or a camera or screen take that records: a movie being written.
bool writing(const PlayerModel* model) {
    return model->busy() || model->recordingTake();
}

bool anyWriting() {
    const QList<PlayerModel*> documents = documentsWithWindows();
    return std::any_of(documents.begin(), documents.end(), writing);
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
    window->installEventFilter(this);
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
    if (!shown && !anyWriting())
        requestQuit();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event) {
    auto* window = qobject_cast<PlayerWindow*>(watched);
    if (event->type() != QEvent::Close || !window || quitting_ || !window->isVisible())
        return QObject::eventFilter(watched, event);
    const QList<PlayerWindow*> windows = playerWindows();
    const bool othersShown = std::any_of(windows.begin(), windows.end(),
                                         [window](PlayerWindow* w) { return w != window && w->isVisible(); });
    if (othersShown || !anyWriting())
        return QObject::eventFilter(watched, event);
    // The last window while a movie is written: closing it is Quit, with its questions. The window stays on
    // the screen until the answer is Quit, so the writing is never left unseen and its sentence is read.
    event->ignore();
    QMetaObject::invokeMethod(
        this, [this] { requestQuit(); }, Qt::QueuedConnection);
    return true;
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
    forced_ = false;
    asking_ = interactive;
    if (interactive) {
        for (PlayerModel* listed : documentsWithWindows()) {
            QPointer<PlayerModel> model = listed;
            if (forced_)
                break;
            if (!model || !model->dirty())
                continue;
            if (settings_.askBeforeDiscard())
                bringForward(*model);
            if (!model || forced_)
                continue;
            const CloseAnswer answer = model->confirmClose();
            if (forced_) // the question was taken away: its answer stands for nothing
                break;
            switch (answer) {
            case CloseAnswer::proceed:
                break;
            case CloseAnswer::discarded:
                givenUp.append(model);
                break;
            case CloseAnswer::cancel:
                asking_ = false;
                restore();
                return TerminateReply::cancel;
            }
        }
    }
    if (interactive && !forced_ && anyWriting() && !quitWhileWriting()) {
        asking_ = false;
        restore();
        return TerminateReply::cancel;
    }
    asking_ = false;
    if (!interactive || forced_) {
        // Nobody can answer a termination signal: the unsaved cuts are given up, as with Don't Save.
        for (PlayerModel* model : documentsWithWindows())
            model->setDirty(false);
    }
    cancelAndClean(documentsWithWindows());
    // Camera and screen takes that are still open stop, and their takes go.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(window); dialog && dialog->isVisible())
            dialog->reject();
    PlayerReopen::terminating = true;
    return TerminateReply::now;
}

bool AppShell::quitWhileWriting() {
    const QList<PlayerModel*> documents = documentsWithWindows();
    const auto found = std::find_if(documents.begin(), documents.end(), writing);
    if (found != documents.end())
        bringForward(**found);
    // Bringing it forward let the loop turn: the writing may have ended meanwhile.
    if (forced_ || !anyWriting())
        return true;
    bool ended = false;
    QList<QMetaObject::Connection> watching;
    const auto check = [this, &ended] {
        if (!ended && !anyWriting() && prompter().withdraw())
            ended = true;
    };
    for (PlayerModel* model : documentsWithWindows())
        watching << connect(model, &PlayerModel::busyChanged, this, check)
                 << connect(model, &PlayerModel::recordingTakeChanged, this, check);
    const int answer = prompter().ask(Questions::quitWhileWriting());
    for (const auto& connection : watching)
        disconnect(connection);
    return forced_ || ended || answer == 1;
}

void AppShell::withdrawQuestions() {
    prompter().withdraw();
    for (PlayerModel* model : PlayerModel::living())
        if (Prompter* asker = model ? model->prompter() : nullptr; asker && asker != &prompter())
            asker->withdraw();
}

// A question is asked over the window it is about. Activation reaches the window only through the window
// system's events, and a question asks over the window that is active: it waits for them, briefly, since a
// window manager may refuse.
void AppShell::bringForward(PlayerModel& model) {
    if (!bench_.reveal(model.id()) && model.window())
        model.window()->bringForward();
    const auto windows = playerWindows();
    const auto found = std::find_if(windows.begin(), windows.end(),
                                    [&model](PlayerWindow* w) { return &w->model() == &model; });
    if (found == windows.end())
        return;
    const QPointer<PlayerWindow> window = *found;
    // A window with a sheet open is in front when its sheet is active.
    const auto inFront = [&window] {
        for (QWidget* w = QApplication::activeWindow(); w; w = w->parentWidget())
            if (w == window)
                return true;
        return false;
    };
    const QDeadlineTimer deadline(1000);
    while (window && !inFront() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
}

void AppShell::cancelAndClean(const QList<PlayerModel*>& documents) {
    // One limit for all: each export stops within a frame, a chapter step within its rewrite.
    quitDeadline_ = QDeadlineTimer(exportJoinLimitMs);
    for (PlayerModel* model : documents)
        model->abandonExport(quitDeadline_);
}

void AppShell::letWindowsGo() {
    for (PlayerWindow* window : playerWindows())
        delete window;
}

int AppShell::endWithin(int status) {
    const QDeadlineTimer deadline =
        quitDeadline_.isForever() ? QDeadlineTimer(exportJoinLimitMs) : quitDeadline_;
    // The workers were cancelled: they end, and remove their files, well before the deadline.
    if (QThreadPool::globalInstance()->waitForDone(int(deadline.remainingTime())))
        return status;
    // A worker stuck in the system: the application object would wait for it without end.
    std::fflush(nullptr);
    std::_Exit(status);
}

void AppShell::requestQuit(bool interactive) {
    // A second request while the questions are open is not a second quit. Another Ctrl+Q changes nothing; a
    // termination signal ends the questions, and the quit goes on by its deadline.
    if (quitting_) {
        if (!interactive && asking_ && !forced_) {
            forced_ = true;
            withdrawQuestions();
        }
        return;
    }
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
