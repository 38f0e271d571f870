#include <DocumentFixture.h>

#include "../../Vantrel/Services/TakeFixtures.h"

#include <VantrelUi/Shell/AppShell.h>
#include <VantrelUi/Shell/QtPrompter.h>
#include <VantrelUi/Shell/VantrelApp.h>
#include <VantrelUi/Window/CameraSheet.h>
#include <VantrelUi/Window/NewMovieSheets.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/ScreenFit.h>
#include <VantrelUi/Window/ScreenSheet.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Document/ProjectFile.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace vantrel;
using docfixture::waitUntil;

namespace {

// The application's own wiring over the test's own desk: its preferences, bench and scripted prompter. The
// shell's own questions go to `asks` when one is given.
struct Shell {
    docfixture::Desk desk;
    std::unique_ptr<VantrelApp> app;
    AppShell* shell = nullptr;
    explicit Shell(Prompter* asks = nullptr) {
        app = std::make_unique<VantrelApp>(desk.bench, *desk.settings, *desk.look,
                                           asks ? asks : &desk.prompter);
        shell = &app->shell();
        shell->environment = desk.environment();
    }
    ~Shell() {
        PlayerReopen::terminating = false;
        for (PlayerWindow* window : shell->playerWindows()) {
            window->setAttribute(Qt::WA_DeleteOnClose, false);
            delete window;
        }
    }
    // A shown window holding a movie with one undoable edit: dirty.
    PlayerWindow* dirtyWindow(const std::string& name) {
        PlayerWindow* window = shell->openPlayer();
        EXPECT_TRUE(docfixture::openAndWait(window->model(), docfixture::movie(name, 1.0)));
        window->model().selectAll();
        EXPECT_TRUE(window->model().dirty());
        return window;
    }
};

} // namespace

TEST(Quit, WithNoWindowNothingIsAsked) {
    Shell s;
    EXPECT_EQ(s.shell->shouldTerminate(), AppShell::TerminateReply::now);
    EXPECT_TRUE(s.desk.prompter.questions.isEmpty());
    EXPECT_TRUE(PlayerReopen::terminating);
}

TEST(Quit, ACancelPutsBackTheCutsGivenUpBeforeIt) {
    Shell s;
    PlayerWindow* first = s.dirtyWindow("quit-first.mov");
    PlayerWindow* second = s.dirtyWindow("quit-second.mov");
    // The first: Don't Save; the second: Cancel.
    s.desk.prompter.answers = {1, 2};
    EXPECT_EQ(s.shell->shouldTerminate(), AppShell::TerminateReply::cancel);
    EXPECT_EQ(s.desk.prompter.questions.size(), 2);
    EXPECT_TRUE(first->model().dirty());
    EXPECT_TRUE(second->model().dirty());
    EXPECT_FALSE(PlayerReopen::terminating);
}

TEST(Quit, WithoutAskingDirtyDocumentsAreGivenUpSilently) {
    Shell s;
    s.desk.settings->setAskBeforeDiscard(false);
    PlayerWindow* window = s.dirtyWindow("quit-silent.mov");
    EXPECT_EQ(s.shell->shouldTerminate(), AppShell::TerminateReply::now);
    EXPECT_TRUE(s.desk.prompter.questions.isEmpty());
    EXPECT_FALSE(window->model().dirty());
}

TEST(Quit, ATerminationSignalAsksNothingAndEndsTheLoop) {
    Shell s;
    s.dirtyWindow("quit-signal.mov");
    bool decided = false;
    QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) { decided = now; });
    // requestQuit ends the event loop: run it inside one.
    QTimer::singleShot(0, s.shell, [&] { s.shell->requestQuit(false); });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
    safety.start(10000);
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(decided);
    EXPECT_TRUE(s.desk.prompter.questions.isEmpty());
}

// While the close question is open, another Quit arrives. A second Ctrl+Q is not a second quit: the answer
// (Cancel) stands. A termination signal takes the question away, and the quit goes on without it.
TEST(Quit, ASecondRequestWhileTheFirstAsksIsNoSecondQuit) {
    const struct {
        const char* what;
        bool interactive;
        bool quits;
    } cases[] = {{"another Ctrl+Q", true, false}, {"a termination signal", false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Shell s;
        PlayerWindow* window = s.dirtyWindow("quit-twice.mov");
        const QPointer<PlayerModel> model(&window->model());
        QList<bool> decisions;
        QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) { decisions.append(now); });
        struct Nested : testsupport::ScriptedPrompter {
            AppShell* shell = nullptr;
            bool interactive = true;
            int ask(const Question& q) override {
                shell->requestQuit(interactive);
                questions.append(q);
                return 2; // Cancel
            }
        } nested;
        nested.shell = s.shell;
        nested.interactive = c.interactive;
        window->model().setPrompter(&nested);
        s.shell->requestQuit();
        EXPECT_EQ(decisions, QList<bool>{c.quits});
        EXPECT_EQ(nested.questions.size(), 1);
        EXPECT_EQ(s.shell->quitting(), c.quits);
        if (!c.quits) {
            EXPECT_TRUE(model && model->dirty());
        }
    }
}

TEST(Quit, TurningAWindowWithoutAMovieLeavesNothingToSave) {
    Shell s;
    const struct {
        const char* what;
        QString movie; // empty: none opened
    } windows[] = {
        {"an empty window", {}},
        {"a window whose movie could not be opened", testsupport::freshFolder("unopened") + "/gone.mov"}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        PlayerWindow* window = s.shell->openPlayer();
        if (!w.movie.isEmpty()) {
            ASSERT_TRUE(docfixture::waitFor(window->model().open(w.movie)));
            ASSERT_TRUE(window->model().problem());
        }
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        QTest::keyClick(window, Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
        EXPECT_FALSE(window->model().dirty());
        EXPECT_EQ(window->model().undoStack()->count(), 0);
    }
    EXPECT_EQ(s.shell->shouldTerminate(), AppShell::TerminateReply::now);
    EXPECT_TRUE(s.desk.prompter.questions.isEmpty()) << "Quit asks nothing";
}

TEST(Quit, WhileChaptersAreWrittenNoMovieIsPlacedAndNoPartialStays) {
    Shell s;
    s.desk.settings->setWriteChapters(true);
    s.desk.settings->setHandoffCopies(false); // a copy of the picture gets no chapters
    PlayerWindow* window = s.shell->openPlayer();
    PlayerModel& model = window->model();
    // Long enough in packets that rewriting it with its chapter takes a while.
    ASSERT_TRUE(docfixture::openAndWait(model, docfixture::movie("shell-chapters.mov", 120.0)));
    model.addMark();
    const QString folder = docfixture::scratchPath("shell-chapters-out");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    const auto files = [&] { return QDir(folder).entryList(QDir::Files | QDir::Hidden); };
    s.desk.prompter.savePaths.push_back(folder + QStringLiteral("/chaptered.mp4"));
    model.pushToFolder(folder);
    ASSERT_TRUE(waitUntil([&] { return model.busy(); }));
    // Only the chapter step writes a second file: its own partial beside the export's.
    QDeadlineTimer deadline(60'000);
    while (files().size() < 2 && !deadline.hasExpired())
        QCoreApplication::processEvents();
    ASSERT_EQ(files().size(), 2) << files().join(u' ').toStdString();
    EXPECT_EQ(s.shell->shouldTerminate(false), AppShell::TerminateReply::now);
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !model.busy(); }));
    docfixture::settle(200);
    EXPECT_TRUE(files().isEmpty()) << files().join(u' ').toStdString();
}

namespace {

// One run of the quit probe: whether it ended, and when, and the lines it said ("quit <ms>", then "whole"
// unless it was cut off). Checks that it ended by itself with 0.
struct ProbeRun {
    bool ended = false;
    qint64 end = 0; // ms on the clock every process reads
    QList<QByteArray> said;
};
ProbeRun runQuitProbe(const QStringList& arguments) {
    QProcess probe;
    probe.start(QStringLiteral(QUIT_PROBE), arguments);
    ProbeRun run;
    run.ended = probe.waitForFinished(60'000);
    QElapsedTimer now;
    now.start();
    run.end = now.msecsSinceReference();
    if (!run.ended) {
        probe.kill();
        probe.waitForFinished(5000);
        return run;
    }
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    run.said = probe.readAllStandardOutput().split('\n');
    return run;
}

} // namespace

// A chapter rewrite that writes a partial and then hangs until it is stopped: the process ends by the quit's
// deadline, with neither the movie, nor the export's partial, nor the rewrite's own left behind.
TEST(Quit, TheProcessEndsByItsDeadlineWhateverAChapterWriterDoes) {
    ASSERT_TRUE(guiapp::ensure());
    const QString movie = docfixture::movie("shell-hanging.mov", 2.0);
    const QString folder = testsupport::freshFolder("quit-hanging");
    const QString settings =
        testsupport::freshFolder("quit-hanging-settings") + QStringLiteral("/settings.json");
    const ProbeRun run = runQuitProbe({movie, folder, settings});
    ASSERT_TRUE(run.ended) << "the process is still there";
    // The rewrite stopped when it was told: the process was not cut off at the deadline.
    EXPECT_EQ(run.said.value(1), "whole");
    const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
}

// Quitting while a project of 100,000 pieces opens ends by the quit's deadline, whatever the opening is doing
// when the quit comes: reading the file, building the movie, or reading its pictures and sound.
TEST(Quit, QuittingWhileALargeProjectOpensEndsByItsDeadline) {
    ASSERT_TRUE(guiapp::ensure());
    const QString movie = docfixture::movie("quit-opening.mov", 4.0);
    const QString folder = testsupport::freshFolder("quit-opening");
    const QString project = folder + QStringLiteral("/large.halvorin");
    {
        VantrelKit::Reel reel = VantrelKit::Reel::opened(movie.toStdString(), 4 * testsupport::second);
        const VantrelKit::Uuid media = reel.pieces.front().media;
        reel.pieces.clear();
        for (int i = 0; i < 100'000; ++i)
            reel.pieces.push_back({VantrelKit::Uuid::random(), media, (i % 100) * 40'000, 40'000, 40'000});
        QFile file(project);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray::fromStdString(ProjectFile::encode(reel)));
    }
    constexpr qint64 deadline = 1000; // the probe's
    for (const int after : {0, 250, 1000, 3000}) {
        SCOPED_TRACE("quit " + std::to_string(after) + " ms into the opening");
        const QString settings =
            testsupport::freshFolder("quit-opening-settings") + QStringLiteral("/settings.json");
        const ProbeRun run =
            runQuitProbe({QStringLiteral("--opening"), project, settings, QString::number(after)});
        ASSERT_TRUE(run.ended) << "the process is still there";
        ASSERT_TRUE(run.said.value(0).startsWith("quit ")) << run.said.join(' ').toStdString();
        const qint64 quitting = run.end - run.said.value(0).mid(5).toLongLong();
        // Every worker ended by itself: the process was not cut off at the deadline.
        EXPECT_EQ(run.said.value(1), "whole") << "cut off at the deadline after " << quitting << " ms";
        // A second more for the process to come apart on a loaded machine.
        EXPECT_LT(quitting, deadline + 1000) << "the quit took " << quitting << " ms";
    }
}

// Each close question is asked over the window it is about, brought in front of the clean window the user
// was in, also while that window writes a movie; the question about the writing then comes over the window
// that writes.
TEST(Quit, EachQuestionIsAskedOverItsOwnWindow) {
    for (const bool writing : {false, true}) {
        SCOPED_TRACE(writing ? "while a movie is written" : "with nothing written");
        struct Watching : testsupport::ScriptedPrompter {
            QList<QWidget*> over; // the active window at each question
            QList<bool> writing;  // whether a movie was being written then
            PlayerModel* front = nullptr;
            int ask(const Question& q) override {
                over.append(QApplication::activeWindow());
                writing.append(front && front->busy());
                return ScriptedPrompter::ask(q);
            }
        } watching;
        Shell s(&watching);
        s.shell->environment.prompter = &watching;
        PlayerWindow* first = s.shell->openPlayer();
        ASSERT_TRUE(docfixture::openAndWait(first->model(), docfixture::movie("quit-over-first.mov", 1.0)));
        first->model().selectAll();
        PlayerWindow* second = s.shell->openPlayer();
        ASSERT_TRUE(docfixture::openAndWait(second->model(), docfixture::movie("quit-over-second.mov", 1.0)));
        second->model().selectAll();
        PlayerWindow* front = s.shell->openPlayer();
        // Long enough to be still written when the questions are asked.
        ASSERT_TRUE(docfixture::openAndWait(front->model(), docfixture::movie("quit-over-front.mov", 60.0)));
        watching.front = &front->model();
        ASSERT_TRUE(first->model().dirty() && second->model().dirty() && !front->model().dirty());
        if (writing) {
            s.desk.settings->setHandoffCopies(false); // encoded, not copied: it takes a while
            const QString folder = testsupport::freshFolder("quit-over-out");
            watching.savePaths.push_back(folder + QStringLiteral("/front.mp4"));
            front->model().pushToFolder(folder);
            ASSERT_TRUE(waitUntil([&] { return front->model().busy(); }));
        }
        front->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(front));
        // Don't Save for both; the shell's own question, then: Keep Writing.
        watching.answers = {1, 1, 0};
        s.shell->shouldTerminate();
        ASSERT_EQ(watching.over.size(), writing ? 3 : 2);
        EXPECT_EQ(watching.over[0], first);
        EXPECT_EQ(watching.over[1], second);
        EXPECT_EQ(watching.writing[0], writing);
        if (writing) {
            EXPECT_EQ(watching.questions[2], Questions::quitWhileWriting());
            EXPECT_EQ(watching.over[2], front) << "asked over the window that writes";
        }
        if (writing) {
            front->model().stopExport();
            ASSERT_TRUE(waitUntil([&] { return !front->model().busy(); }));
        }
    }
}

// "A movie is still being written." stands only while a movie is: it goes when the writing ends, and a
// termination signal quits through it; either way the quit goes on, and nothing is left in the folder.
TEST(Quit, TheWritingQuestionGoesWhenTheWriteEndsOrASignalComes) {
    const struct {
        const char* what;
        std::function<void(AppShell&, PlayerModel&)> meanwhile;
    } cases[] = {
        {"the writing ends", [](AppShell&, PlayerModel& model) { model.stopExport(); }},
        {"a termination signal", [](AppShell& shell, PlayerModel&) { shell.requestQuit(false); }},
    };
    const QString movie = docfixture::movie("quit-question-long.mov", 60.0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QtPrompter asks; // the real question: a message box
        Shell s(&asks);
        s.desk.settings->setHandoffCopies(false); // encoded, not copied: it takes a while
        PlayerWindow* window = s.shell->openPlayer();
        PlayerModel& model = window->model();
        const QPointer<PlayerModel> living(&model); // Quit lets the window and its document go
        ASSERT_TRUE(docfixture::openAndWait(model, movie));
        const QString folder = testsupport::freshFolder("quit-question-out");
        s.desk.prompter.savePaths.push_back(folder + QStringLiteral("/long.mp4"));
        model.pushToFolder(folder);
        ASSERT_TRUE(waitUntil([&] { return model.busy(); }));

        std::optional<bool> decided;
        QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) {
            decided = now;
            if (!now) // the loop below ends by itself only on a quit
                QTimer::singleShot(0, [] { QCoreApplication::exit(1); });
        });
        bool asked = false;
        QElapsedTimer open;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || box->text() != Questions::quitWhileWriting().message)
                return;
            if (!asked) {
                asked = true;
                open.start();
                c.meanwhile(*s.shell, model);
            } else if (open.elapsed() > 8000) {
                // Still standing: the user answers the question it asks.
                for (QAbstractButton* button : box->buttons())
                    if (button->text() == QStringLiteral("Keep Writing"))
                        button->click();
            }
        });
        watch.start(20);
        QTimer::singleShot(0, s.shell, [&] { s.shell->requestQuit(); });
        QTimer safety;
        safety.setSingleShot(true);
        QObject::connect(&safety, &QTimer::timeout, [] { QCoreApplication::exit(3); });
        safety.start(60'000);
        const int status = QCoreApplication::exec();
        watch.stop();
        EXPECT_TRUE(asked);
        EXPECT_EQ(decided, std::optional<bool>(true)) << "the quit goes on";
        EXPECT_EQ(status, 0);
        waitUntil([&] { return !living || !living->busy(); }, 30000);
        docfixture::settle(50);
        const QStringList left = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        EXPECT_TRUE(left.isEmpty()) << left.join(u' ').toStdString();
    }
}

// A take that records is a movie being written. Quit, from the take's sheet, asks what it asks while an
// export runs: Keep Writing goes on recording, Quit removes the unfinished take, and a take that ends
// meanwhile takes the question away and the quit goes on; a termination signal quits at once without asking.
// Close Window on the sheet is the sheet's Cancel: the take goes, the window stays; closing the last window
// itself asks what Quit asks. The camera's take and the screen's alike.
TEST(Shell, QuitAsksWhileATakeRecordsAndCloseWindowCancelsIt) {
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    enum class Then { closeWindow, keepWriting, quit, takeEnds, closeLastWindow, signal };
    const struct {
        const char* what;
        Then then;
        bool asks;
        bool quits;
    } ends[] = {
        {"Ctrl+W", Then::closeWindow, false, false},
        {"Ctrl+Q, Keep Writing", Then::keepWriting, true, false},
        {"Ctrl+Q, Quit", Then::quit, true, true},
        {"Ctrl+Q, the take ends while asked", Then::takeEnds, true, true},
        {"closing the last window, Quit", Then::closeLastWindow, true, true},
        {"a termination signal", Then::signal, false, true},
    };
    // Answers from the script, or, with `meanwhile`, does it and waits until the question is taken away.
    struct Asks : testsupport::ScriptedPrompter {
        std::function<void()> meanwhile;
        bool withdrawn = false;
        int ask(const Question& q) override {
            if (!meanwhile)
                return ScriptedPrompter::ask(q);
            questions.append(q);
            withdrawn = false;
            meanwhile();
            waitUntil([this] { return withdrawn; }, 10000);
            return q.dismissed;
        }
        bool withdraw() override {
            withdrawn = true;
            return true;
        }
    };
    for (const SheetKind kind : {SheetKind::screen, SheetKind::camera}) {
        for (const auto& e : ends) {
            SCOPED_TRACE(std::string(kind == SheetKind::screen ? "screen, " : "camera, ") + e.what);
            Asks asks;
            Shell s(&asks);
            const QString folder = testsupport::freshFolder("shell-take");
            NewMovieSheets sheets;
            sheets.screenDevices.screen = [name = display.name()] {
                return std::optional<ScreenArea>{ScreenArea{name, {}}};
            };
            sheets.screenDevices.windows = [] { return QList<QRect>{}; };
            sheets.screenDevices.folder = takes::folderAt(folder);
            sheets.takeDevices.camera = [](const QString&) {
                return std::vector<media::CaptureInput>{
                    {"lavfi", "testsrc2=size=320x240:rate=30,realtime", {}}};
            };
            sheets.takeDevices.microphones = [] { return std::vector<media::CaptureInput>{}; };
            sheets.takeDevices.folder = takes::folderAt(folder);
            PlayerWindow::sheetMaker = sheets;
            int quits = 0;
            QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) { quits += now ? 1 : 0; });
            PlayerWindow* window = s.shell->openPlayer();
            const QPointer<PlayerModel> model(&window->model());
            if (kind == SheetKind::screen)
                model->setShowScreen(true);
            else
                model->setShowCamera(true);
            QPointer<SheetDialog> sheet;
            QPointer<TakeLifecycle> recorder;
            const NewMovieSheet::TakeButtons* buttons = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                if (auto* screen = window->findChild<ScreenSheet*>()) {
                    sheet = screen;
                    recorder = &screen->recorder();
                    buttons = &screen->buttons();
                } else if (auto* camera = window->findChild<CameraSheet*>()) {
                    sheet = camera;
                    recorder = &camera->recorder();
                    buttons = &camera->buttons();
                }
                return sheet && sheet->isVisible();
            }));
            ASSERT_TRUE(
                waitUntil([&] { return buttons->record->isVisible() && buttons->record->isEnabled(); }));
            buttons->record->click();
            ASSERT_TRUE(waitUntil([&] { return recorder->recording(); }));
            ASSERT_FALSE(takes::entries(folder).isEmpty());
            sheet->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(sheet));

            asks.answers = {e.then == Then::keepWriting ? 0 : 1};
            if (e.then == Then::takeEnds)
                asks.meanwhile = [stop = buttons->stop] { stop->click(); };
            if (e.then == Then::signal)
                s.shell->requestQuit(false);
            else if (e.then == Then::closeLastWindow)
                window->close();
            else
                QTest::keyClick(sheet, e.then == Then::closeWindow ? Qt::Key_W : Qt::Key_Q,
                                Qt::ControlModifier);
            waitUntil([&] { return !asks.questions.isEmpty() || quits > 0 || !sheet; }, 5000);
            EXPECT_EQ(asks.questions,
                      e.asks ? QList<Question>{Questions::quitWhileWriting()} : QList<Question>{});
            EXPECT_EQ(quits, e.quits ? 1 : 0);
            if (e.then == Then::keepWriting) {
                docfixture::settle(300);
                EXPECT_TRUE(sheet && sheet->isVisible()) << "the sheet goes on";
                EXPECT_TRUE(recorder && recorder->recording()) << "the take goes on";
                EXPECT_FALSE(takes::entries(folder).isEmpty());
                if (sheet)
                    sheet->reject();
            }
            EXPECT_TRUE(waitUntil([&] { return !sheet; }, 5000)) << "the sheet stays";
            if (!e.quits) {
                EXPECT_TRUE(window->isVisible());
            }
            EXPECT_TRUE(waitUntil([&] { return takes::entries(folder).isEmpty(); }, 10000))
                << takes::entries(folder).join(u' ').toStdString();
        }
    }
}

TEST(Shell, FilesHandedOverWithNoWindowOnScreenOpenOne) {
    Shell s;
    const QString movie = docfixture::movie("shell-handed.mov", 0.5);
    ASSERT_TRUE(s.shell->playerWindows().isEmpty());
    s.shell->openFiles({movie});
    ASSERT_EQ(s.shell->playerWindows().size(), 1);
    PlayerWindow* window = s.shell->playerWindows().first();
    ASSERT_TRUE(waitUntil([&] { return window->model().reel().duration() > 0; }));
    EXPECT_TRUE(s.desk.bench.pending().isEmpty());
}

TEST(Shell, AHandedFileOpensInANewWindowAndParkedOnesStayParked) {
    Shell s;
    // A window closed while it writes a movie, with another on the screen: it is parked. The other one is
    // then minimised, so none is on the screen; it holds a movie, so it claims no file.
    PlayerWindow* parked = s.shell->openPlayer();
    PlayerWindow* other = s.shell->openPlayer();
    ASSERT_TRUE(docfixture::openAndWait(parked->model(), docfixture::movie("shell-parked-writing.mov", 2.0)));
    ASSERT_TRUE(docfixture::openAndWait(other->model(), docfixture::movie("shell-parked-other.mov", 0.5)));
    const QString handed = docfixture::movie("shell-handed-new.mov", 0.5);
    const QString folder = docfixture::scratchPath("shell-parked-out");
    QDir().mkpath(folder);
    s.desk.prompter.savePaths.push_back(folder + QStringLiteral("/parked.mp4"));
    parked->model().pushToFolder(folder);
    ASSERT_TRUE(waitUntil([&] { return parked->model().busy(); }));
    EXPECT_FALSE(parked->close());
    other->showMinimized();
    ASSERT_FALSE(s.shell->anyPlayerVisible());
    ASSERT_EQ(s.desk.bench.parked().size(), 1);

    // A file handed over now opens in a new window; the parked one stays where it is.
    s.shell->openFiles({handed});
    ASSERT_EQ(s.shell->playerWindows().size(), 3);
    PlayerWindow* fresh = s.shell->playerWindows().last();
    EXPECT_NE(fresh, parked);
    EXPECT_TRUE(fresh->isVisible());
    EXPECT_FALSE(parked->isVisible());
    ASSERT_TRUE(waitUntil([&] { return fresh->model().reel().duration() > 0; }));
    ASSERT_TRUE(waitUntil([&] { return !parked->model().busy(); }, 30000));
    docfixture::settle(50);
    EXPECT_FALSE(parked->isVisible());
    EXPECT_EQ(s.desk.bench.parked().size(), 1);
    EXPECT_FALSE(s.shell->quitting()) << "a window is shown";
}

TEST(Shell, ALaunchWithoutFilesBringsBackAWindowParkedWhileWriting) {
    Shell s;
    PlayerWindow* window = s.shell->openPlayer();
    PlayerWindow* other = s.shell->openPlayer();
    ASSERT_TRUE(docfixture::openAndWait(window->model(), docfixture::movie("shell-reopen-writing.mov", 2.0)));
    const QString folder = docfixture::scratchPath("shell-reopen-out");
    QDir().mkpath(folder);
    s.desk.prompter.savePaths.push_back(folder + QStringLiteral("/reopen.mp4"));
    window->model().pushToFolder(folder);
    ASSERT_TRUE(waitUntil([&] { return window->model().busy(); }));
    // Closed while it writes, with another window on the screen: parked, and the application goes on. The
    // other one is minimised then.
    EXPECT_FALSE(window->close());
    other->showMinimized();
    EXPECT_FALSE(s.shell->anyPlayerVisible());
    s.shell->handleReopen(false);
    EXPECT_EQ(s.shell->playerWindows().size(), 2);
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(s.desk.bench.parked().isEmpty());
}

TEST(Shell, ClosingTheLastShownWindowQuitsAndLetsParkedWindowsGo) {
    Shell s;
    int quits = 0;
    QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) { quits += now ? 1 : 0; });
    PlayerWindow* first = s.shell->openPlayer();
    PlayerWindow* second = s.shell->openPlayer();
    QPointer<PlayerWindow> parked = first;
    // With another window shown, closing a clean one parks it.
    EXPECT_FALSE(first->close());
    docfixture::settle(50);
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(s.desk.bench.parked().size(), 1);
    // The last shown one: the application quits, and the parked window goes with it.
    EXPECT_FALSE(second->close());
    ASSERT_TRUE(waitUntil([&] { return quits == 1; }, 5000));
    EXPECT_TRUE(s.desk.bench.parked().isEmpty());
    EXPECT_TRUE(waitUntil([&] { return parked.isNull(); }, 5000)) << "the parked window is let go";
}

// Closing the last window while a movie is written asks what Quit asks. Keep Writing: the window stays on
// the screen and the movie is written to its end, with its sentence. Quit: the movie and its partial go.
TEST(Shell, ClosingTheLastWindowWhileAMovieIsWrittenAsksWhatQuitAsks) {
    const struct {
        const char* answer;
        int button;
        bool quits;
    } cases[] = {{"Keep Writing", 0, false}, {"Quit", 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        Shell s;
        PlayerWindow* window = s.shell->openPlayer();
        PlayerModel& model = window->model();
        const QPointer<PlayerModel> living(&model); // Quit lets the window and its document go
        ASSERT_TRUE(docfixture::openAndWait(model, docfixture::movie("shell-writing.mov", 2.0)));
        const QString folder = testsupport::freshFolder("shell-writing-out");
        s.desk.prompter.savePaths.push_back(folder + QStringLiteral("/written.mp4"));
        int quits = 0;
        QObject::connect(s.shell, &AppShell::quitDecided, [&](bool now) { quits += now ? 1 : 0; });
        model.pushToFolder(folder);
        ASSERT_TRUE(waitUntil([&] { return model.busy(); }));
        s.desk.prompter.answers = {c.button};
        EXPECT_FALSE(window->close());
        EXPECT_TRUE(window->isVisible()) << "the window stays while the question is open";
        ASSERT_TRUE(waitUntil([&] { return !s.desk.prompter.questions.isEmpty(); }));
        EXPECT_EQ(s.desk.prompter.questions.last(), Questions::quitWhileWriting());
        const QStringList written = [&] {
            waitUntil([&] { return !living || !living->busy(); }, 30000);
            docfixture::settle(50);
            return QDir(folder).entryList(QDir::Files | QDir::Hidden);
        }();
        EXPECT_EQ(quits, c.quits ? 1 : 0);
        if (c.quits) {
            EXPECT_TRUE(written.isEmpty()) << written.join(u' ').toStdString();
        } else {
            EXPECT_TRUE(window->isVisible());
            ASSERT_EQ(written.size(), 1);
            EXPECT_TRUE(written[0].startsWith(QStringLiteral("written."))) << written[0].toStdString();
            EXPECT_TRUE(model.message().startsWith(QStringLiteral("Pushed ") + written[0]))
                << model.message().toStdString();
            EXPECT_EQ(s.desk.bench.parked().size(), 0);
        }
    }
}

TEST(Shell, ReopenWithNothingParkedOpensExactlyOneWindow) {
    Shell s;
    s.shell->handleReopen(false);
    EXPECT_EQ(s.shell->playerWindows().size(), 1);
    s.shell->handleReopen(true);
    EXPECT_EQ(s.shell->playerWindows().size(), 1);
}

TEST(Shell, EditActionsGoToTheActiveDocumentAndPasteNeedsAClipboard) {
    Shell s;
    s.shell->editCut(); // no active document: nothing, no crash
    PlayerWindow* window = s.dirtyWindow("shell-edit.mov");
    s.desk.bench.note(window->model());
    const int steps = window->model().undoStack()->count();
    s.shell->editPaste();
    EXPECT_EQ(window->model().undoStack()->count(), steps);
    s.shell->editCopy();
    ASSERT_TRUE(s.desk.bench.scrap().has_value());
    s.shell->editDelete();
    EXPECT_EQ(window->model().undoStack()->undoText(), QStringLiteral("Delete"));
    s.shell->editPaste();
    EXPECT_EQ(window->model().undoStack()->undoText(), QStringLiteral("Paste"));
}

// What the settings store has to say reaches the user once, in the status line of the window in front: a file
// it could not read and kept aside, and later a write that failed.
TEST(Notices, TheSettingsStoreSpeaksInTheWindowInFront) {
    Shell s;
    const QString folder = docfixture::scratchPath("notices");
    QDir(folder).removeRecursively();
    QFile::remove(folder);
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/settings.json");
    {
        QFile junk(path);
        ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
        junk.write(R"({"vantrel.readout": 1, "recentDocu)");
    }
    desktop::UserDefaults defaults(path);
    PlayerWindow* window = s.shell->openPlayer();
    s.shell->tellAbout(defaults);
    EXPECT_TRUE(window->model().message().startsWith(
        QStringLiteral("The settings file could not be read. It is kept as settings.json.unreadable-")))
        << window->model().message().toStdString();
    EXPECT_TRUE(window->model().problem());

    // Said once: asking again finds nothing to repeat.
    window->model().say(QString());
    s.shell->tellAbout(defaults);
    EXPECT_EQ(window->model().message(), QString());

    // A write that fails: the folder is taken away and a file stands in its place.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    defaults.set(QStringLiteral("vantrel.readout"), 2);
    EXPECT_TRUE(waitUntil([&] { return !window->model().message().isEmpty(); }));
    EXPECT_TRUE(window->model().message().startsWith(QStringLiteral("The settings could not be saved: ")))
        << window->model().message().toStdString();
}

// A settings file that cannot be read is said in the first window however the program starts: opening the
// movie or project it was started with clears the status line, so the sentence comes after that.
TEST(Notices, AnUnreadableSettingsFileIsSaidInTheFirstWindowHoweverTheProgramStarts) {
    const QString movie = docfixture::movie("notice-start.mov", 1.0);
    const QString project = testsupport::freshFolder("notice-project") + "/start.halvorin";
    {
        docfixture::Desk desk;
        auto maker = desk.document();
        maker->setReel(VantrelKit::Reel::opened(movie.toStdString(), testsupport::second));
        ASSERT_TRUE(maker->writeProject(project));
    }
    const QString keptAside = "The settings file could not be read. It is kept as settings.json.unreadable-";
    const struct {
        const char* start;
        QStringList files;
        QString title;
        bool opens;
        QString said; // how the status line starts
    } starts[] = {
        {"with a movie", {movie}, "notice-start", true, keptAside},
        {"with a project", {project}, "start", true, keptAside},
        {"empty", {}, "Halvorin", false, keptAside},
        {"with a movie that cannot be opened",
         {testsupport::freshFolder("notice-gone") + "/gone.mov"},
         "Halvorin",
         false,
         "Could not open gone.mov. " + keptAside},
    };
    for (const auto& start : starts) {
        SCOPED_TRACE(start.start);
        const QString folder = testsupport::freshFolder("notice-settings");
        const QString path = folder + QStringLiteral("/settings.json");
        {
            QFile junk(path);
            ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
            junk.write(R"({"vantrel.readout": 1, "recentDocu)");
        }
        desktop::UserDefaults defaults(path);
        Shell s;
        s.shell->start(start.files, defaults);
        ASSERT_EQ(s.shell->playerWindows().size(), 1);
        PlayerModel& model = s.shell->playerWindows().first()->model();
        ASSERT_TRUE(waitUntil([&] { return !model.isOpening() && model.title() == start.title; }));
        docfixture::settle(200);
        EXPECT_EQ(model.reel().duration() > 0, start.opens);
        EXPECT_TRUE(model.message().startsWith(start.said)) << model.message().toStdString();
        EXPECT_TRUE(model.problem());
    }
}

TEST(ScreenFit, AWindowKeepsItsOwnSizeWhereItFitsAndShrinksWhereTheScreenIsSmaller) {
    const QMargins frame(4, 29, 4, 4);
    const struct {
        QSize wanted, minimum, available, fitted;
    } cases[] = {
        {{1040, 900}, {800, 720}, {1600, 1000}, {1040, 900}}, // room enough: its own size, never larger
        {{1040, 900}, {800, 720}, {1600, 900}, {1040, 867}},  // a 900-pixel screen: the frame too must fit
        {{1040, 900}, {800, 720}, {1024, 768}, {1016, 735}},  // narrower and lower
        {{1040, 900}, {800, 720}, {800, 600}, {800, 720}},    // never under its minimum
        {{560, 640}, {0, 0}, {1280, 600}, {560, 567}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenFit::fittedSize(c.wanted, c.minimum, c.available, frame), c.fitted)
            << c.available.width() << "x" << c.available.height();

    const QRect available(0, 24, 1600, 976);
    const struct {
        QRect frame, placed;
    } places[] = {
        {{100, 100, 1048, 933}, {100, 67, 1048, 933}}, // placed low: moved up to the bottom edge
        {{900, 300, 800, 600}, {800, 300, 800, 600}},  // past the right edge: moved left
        {{-20, 0, 400, 300}, {0, 24, 400, 300}},       // over the top panel: moved down
        {{0, 0, 2000, 1200}, {0, 24, 2000, 1200}},     // larger than the screen: its top left corner shows
    };
    for (const auto& p : places)
        EXPECT_EQ(ScreenFit::placedFrame(p.frame, available), p.placed) << p.frame.x() << "," << p.frame.y();
}

TEST(ScreenFit, NewWindowsOpenInsideTheScreensFreeArea) {
    Shell s;
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    PlayerWindow* player = s.shell->openPlayer();
    // As narrow as the screen asks, but not under the window's minimum.
    const int frame = player->frameGeometry().width() - player->width();
    EXPECT_EQ(player->width(), std::clamp(available.width() - frame, player->minimumWidth(), 1040));
    EXPECT_TRUE(available.contains(player->frameGeometry().topLeft()));
    // The other scenes' windows, larger than a small screen where it must be.
    for (QWidget* window : {s.shell->scenes().openProperties(), s.shell->scenes().openSettings(),
                            s.shell->scenes().openFeedback(FeedbackKind::bug)}) {
        ASSERT_NE(window, nullptr);
        EXPECT_TRUE(available.contains(window->frameGeometry())) << window->windowTitle().toStdString();
        window->close();
    }
}
