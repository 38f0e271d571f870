// Where a movie's frames lie, read by the engine, for bench/frames.sh to time:
//   first <movie>            the time from nothing to the first picture of the whole movie: build, open the
//                            item's source, draw at 0 (as a window opening the file does)
//   times <movie>            the time to read where every frame of the movie lies: a build whose frame grid
//                            is then settled
//   edit <rounds> <movie>... the median time of a build of a reel of these movies, one piece each, warm,
//                            and of its frame grid alone
//   quit <movie>             the application opens the movie in a window; once its first picture shows, a
//                            termination signal takes the road of Quit: the time until the program ends, and
//                            whether the frames were still being read then
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Composer.h>
#include <VantrelUi/Shell/AppShell.h>
#include <VantrelUi/Shell/TerminationSignals.h>
#include <VantrelUi/Shell/VantrelApp.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/Stage.h>

#include <Media/CompositionSource.h>
#include <Media/FrameGrid.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace vantrel;
using VantrelKit::Reel;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

std::optional<Reel> reelOf(const std::vector<std::string>& movies) {
    Reel reel;
    for (const auto& movie : movies) {
        auto asset = media::Asset::load(movie);
        if (!asset || !(*asset)->duration())
            return std::nullopt;
        auto piece = Reel::opened(movie, *(*asset)->duration());
        reel.media.push_back(piece.media.front());
        reel.pieces.push_back(piece.pieces.front());
    }
    return reel;
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// The application with one window showing `movie`, quit by a termination signal once its first picture
// shows.
int quit(int argc, char** argv, const QString& movie) {
    QApplication app(argc, argv);
    vantrel::VantrelApp application(vantrel::Bench::shared(), vantrel::WenloSettings::shared(),
                                    vantrel::WenloLook::shared(), nullptr);
    vantrel::AppShell& shell = application.shell();
    vantrel::TerminationSignals termination;
    QObject::connect(&termination, &vantrel::TerminationSignals::received, &shell,
                     [&shell] { shell.requestQuit(false); });
    QElapsedTimer quitting;
    bool reading = false;
    bool failed = false;
    QTimer::singleShot(0, [&] {
        vantrel::PlayerWindow* window = shell.openPlayer();
        window->model().open(movie);
        QTimer wake;
        wake.start(5);
        const QDeadlineTimer deadline(60'000);
        while (!(window->model().reel().duration() > 0 && window->stage().picturesShown() > 0)) {
            if (deadline.hasExpired()) {
                failed = true;
                break;
            }
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        reading = media::FrameGrid::memory().files == 0;
        quitting.start();
        std::raise(SIGTERM);
    });
    const int status = application.exec();
    if (failed)
        return fail("the movie did not show");
    std::printf("%.4f %s\n", seconds(quitting), reading ? "reading" : "read");
    return status;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return fail("bench-frames first|times|quit <movie> | edit <rounds> <movie>...");
    const std::string what = argv[1];
    if (what == "quit")
        return quit(argc, argv, QString::fromLocal8Bit(argv[2]));
    QElapsedTimer timer;
    if (what == "first") {
        timer.start();
        auto reel = reelOf({argv[2]});
        if (!reel)
            return fail("cannot open the movie");
        auto built = Composer::buildNow(*reel);
        if (!built)
            return fail(built.error().errorDescription());
        media::CompositionSource source(built->composition, built->video, media::PitchAlgorithm::varispeed,
                                        built->frames);
        if (auto opened = source.open({}); !opened)
            return fail(opened.error().text);
        if (auto landed = source.seek(0, 0, 0); !landed)
            return fail(landed.error().text);
        std::printf("%.4f\n", seconds(timer));
        return 0;
    }
    if (what == "times") {
        // From nothing: the reading starts with the build.
        timer.start();
        auto reel = reelOf({argv[2]});
        if (!reel)
            return fail("cannot open the movie");
        auto built = Composer::buildNow(*reel);
        if (!built || !built->frames)
            return fail("cannot build the movie");
        auto settled = built->frames->settle();
        if (!settled)
            return fail(settled.error().text);
        std::printf("%.4f %zu\n", seconds(timer), (*settled)->size());
        return 0;
    }
    if (what == "edit" && argc >= 4) {
        const int rounds = std::max(1, std::atoi(argv[2]));
        auto reel = reelOf(std::vector<std::string>(argv + 3, argv + argc));
        if (!reel)
            return fail("cannot open the movies");
        // The first build reads the frames; an edit's build finds them.
        auto first = Composer::buildNow(*reel);
        if (!first || !first->frames || !first->frames->settle())
            return fail("cannot build the reel");
        std::vector<double> builds, grids;
        for (int i = 0; i < rounds; ++i) {
            timer.start();
            auto built = Composer::buildNow(*reel);
            if (!built)
                return fail(built.error().errorDescription());
            builds.push_back(seconds(timer));
            timer.start();
            auto grid = media::FrameGrid::of(built->composition, built->video);
            if (!grid || !(*grid)->settled())
                return fail("the frames were not remembered");
            grids.push_back(seconds(timer));
        }
        std::sort(builds.begin(), builds.end());
        std::sort(grids.begin(), grids.end());
        std::printf("%.6f %.6f\n", builds[builds.size() / 2], grids[grids.size() / 2]);
        return 0;
    }
    return fail("unknown benchmark " + what);
}
