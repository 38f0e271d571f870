// The application's root: opens player windows and the other scenes, takes files handed over, answers a
// reopen, sends the Edit actions to the active document and runs the quit procedure.
#pragma once

#include <VantrelUi/Shell/Scenes.h>
#include <VantrelUi/Shell/SingleInstance.h>

#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QUndoGroup>

#include <functional>

namespace desktop {
class UserDefaults;
}

namespace vantrel {

class Bench;
class PlayerWindow;
class Prompter;
class WenloLook;
class WenloSettings;

class AppShell : public QObject {
    Q_OBJECT
public:
    enum class TerminateReply { cancel, now };

    AppShell(Bench& bench, WenloSettings& settings, Prompter* prompter = nullptr, QObject* parent = nullptr);
    ~AppShell() override;

    Scenes& scenes() { return scenes_; }
    // What new documents read their preferences from and ask through, and the look of new windows; empty
    // fields take the application's own.
    DocumentEnvironment environment;
    WenloLook* look = nullptr;
    QUndoGroup& undoGroup() { return undoGroup_; }
    // Hand-overs wait while a quit asks its questions.
    void setSingleInstance(SingleInstance* instance) { instance_ = instance; }

    PlayerWindow* openPlayer();
    QList<PlayerWindow*> playerWindows() const;
    // Files from the command line or a later launch: queued on the bench for the windows to claim. When no
    // player window is on screen a new one opens, so they never wait unseen; parked windows stay parked.
    void openFiles(const QStringList& absolutePaths);
    // A launch without files: with a window on screen it comes forward; otherwise the most recently parked
    // window comes back, or a new one opens.
    void handleReopen(bool hasVisibleWindows);
    bool anyPlayerVisible() const;
    // Nothing on a Linux desktop shows a program without windows: once no player window is on screen (a
    // minimised one still is) and nothing is being written, the application quits and parked windows go.
    void quitWhenNoneShown();

    void editCut();
    void editCopy();
    void editPaste();
    void editSelectAll();
    void editDelete();

    // The launch: the first window opens and claims the first of the files (more windows open for the rest),
    // and what the settings store has to say is said in it.
    void start(const QStringList& absolutePaths, desktop::UserDefaults& defaults);
    // What the settings store has to say (a file it kept aside, a write that failed) is said once, in the
    // status line of the window in front, after whatever that window is opening; a sentence waiting from
    // before is said now.
    void tellAbout(desktop::UserDefaults& defaults);

    // The questions and clean-up before quitting; `interactive` false (a termination signal) asks nothing.
    TerminateReply shouldTerminate(bool interactive = true);
    // The one road to quitting: on "now" the windows close for good and the event loop ends with 0. A request
    // without questions (a termination signal) that comes while a quit asks takes the questions away, and
    // the quit goes on as if it had asked nothing.
    void requestQuit(bool interactive = true);
    bool quitting() const { return quitting_; }
    // How long the exports may take to stop, all together, before their files are removed anyway; the
    // process ends by then too.
    int exportJoinLimitMs = 5000;

    // Once the event loop has ended: the player windows and their documents go, while the application is
    // still whole; what they still had running is let go.
    void letWindowsGo();
    // Ends with `status` once every worker has ended. The quit cancelled them, and each removes what it had
    // not finished before it ends; only a worker stuck past the quit's deadline (a system call that does not
    // return) is cut off by ending the process then, and it places nothing.
    int endWithin(int status);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

signals:
    void quitDecided(bool now);

private:
    void cancelAndClean(const QList<PlayerModel*>& documents);
    // "A movie is still being written.", over the window that writes; true to quit. It goes, and the quit
    // goes on, once nothing is written any more.
    bool quitWhileWriting();
    void withdrawQuestions();
    void bringForward(PlayerModel& model);
    void sayNotice(desktop::UserDefaults& defaults, bool afterOpening = false);
    Prompter& prompter() const;

    Bench& bench_;
    WenloSettings& settings_;
    Prompter* prompter_;
    Scenes scenes_;
    QUndoGroup undoGroup_;
    QList<QPointer<PlayerWindow>> windows_;
    QPointer<SingleInstance> instance_;
    bool quitting_ = false;
    bool asking_ = false; // the quit's questions are open
    bool forced_ = false; // a termination signal came while they were
    QDeadlineTimer quitDeadline_{QDeadlineTimer::Forever};
};

} // namespace vantrel
