// Parked windows against memory, in the application as it runs: one window stays on screen while another
// opens a movie, plays it a moment and is closed (parked), over and over. Prints resident memory (VmRSS)
// before the first and after every tenth close, then how long a termination signal takes to end it all.
//
//   bench-park <movie> [closes]
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <VantrelUi/Shell/AppShell.h>
#include <VantrelUi/Shell/TerminationSignals.h>
#include <VantrelUi/Shell/VantrelApp.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/Stage.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

long residentKiB() {
    long kib = 0;
    if (FILE* f = std::fopen("/proc/self/status", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "VmRSS: %ld kB", &kib) == 1)
                break;
        std::fclose(f);
    }
    return kib;
}

// Sleeps in the event loop until `done` holds or `limit` ms pass, looking again at least every `every` ms.
bool waitUntil(const std::function<bool()>& done, int limit, int every = 20) {
    QTimer wake;
    wake.start(every);
    const QDeadlineTimer deadline(limit);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

void pause(int ms) {
    QElapsedTimer t;
    t.start();
    waitUntil([&] { return t.elapsed() >= ms; }, ms + 1000);
}

// The movie open, built, on the stage and in the filmstrip, with its sound levels read.
bool showing(vantrel::PlayerWindow& window) {
    vantrel::PlayerModel& model = window.model();
    return model.buildGeneration() != 0 && model.reel().duration() > 0 &&
           window.stage().picturesShown() > 0 && !model.frames().isEmpty() && !model.peaks().empty();
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <movie> [closes]\n", argv[0]);
        return 2;
    }
    const QString movie = QString::fromLocal8Bit(argv[1]);
    const int closes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    QApplication::setQuitOnLastWindowClosed(false);
    vantrel::Theme::applyHouseStyle(app);

    vantrel::VantrelApp application(vantrel::Bench::shared(), vantrel::WenloSettings::shared(),
                                    vantrel::WenloLook::shared(), nullptr);
    vantrel::AppShell& shell = application.shell();
    vantrel::TerminationSignals termination;
    QElapsedTimer quitting;
    QObject::connect(&termination, &vantrel::TerminationSignals::received, &shell,
                     [&shell] { shell.requestQuit(false); });

    bool failed = false;
    long before = 0;
    long after = 0;
    QTimer::singleShot(0, [&] {
        // The window that stays on screen, so that a closed one is parked rather than the last one gone.
        vantrel::PlayerWindow* keeper = shell.openPlayer();
        keeper->model().open(movie);
        if (!waitUntil([&] { return showing(*keeper); }, 60'000)) {
            std::fprintf(stderr, "bench-park: could not open %s\n", argv[1]);
            failed = true;
            QCoreApplication::exit(1);
            return;
        }
        pause(500);
        before = residentKiB();
        std::printf("park: resident memory with one window showing the movie: %ld KiB\n", before);
        QElapsedTimer wall;
        wall.start();
        for (int i = 1; i <= closes; ++i) {
            vantrel::PlayerWindow* window = shell.openPlayer();
            window->model().open(movie);
            if (!waitUntil([&] { return showing(*window); }, 60'000)) {
                std::fprintf(stderr, "bench-park: window %d did not show the movie\n", i);
                failed = true;
                break;
            }
            window->model().play();
            pause(300);
            window->close();
            if (!window->isHidden() || vantrel::Bench::shared().parked().size() != i) {
                std::fprintf(stderr, "bench-park: window %d was not parked\n", i);
                failed = true;
                break;
            }
            pause(50);
            if (i % 10 == 0 || i == closes)
                std::printf("park: after %d closes: %ld KiB (%+ld KiB)\n", i, residentKiB(),
                            residentKiB() - before);
            std::fflush(stdout);
        }
        pause(1000);
        after = residentKiB();
        std::printf("park: %d opens and closes in %.1f s grew resident memory by %.1f MB (%ld -> %ld KiB; "
                    "target < 200 MB)\n",
                    closes, double(wall.elapsed()) / 1e3, double(after - before) / 1024, before, after);
        std::fflush(stdout);
        // The termination signal takes the road of Quit: everything, parked windows too, must end promptly.
        quitting.start();
        std::raise(SIGTERM);
    });
    const int status = application.exec([&] {
        std::printf("park: the windows were gone %.2f s after SIGTERM\n", double(quitting.elapsed()) / 1e3);
        std::fflush(stdout);
    });
    std::printf("park: the program ended %.2f s after SIGTERM (status %d)\n",
                double(quitting.elapsed()) / 1e3, status);
    return failed ? 1 : status;
}
