// Editing a long reel against the ffmpeg command: the time from an edit to the new item showing its frame
// (rebuild and exact seek), against `ffmpeg -ss T -i movie -frames:v 1 -f null -` at the same times.
//
//   bench-edit <movie> [pieces, default 500] [edits, default 50]
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>
#include <Media/Player.h>

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace vantrel;
using VantrelKit::Micros;
using VantrelKit::Reel;

namespace {

double runCommand(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Sleeps between events: processEvents with a time limit would spin this thread and skew the figures.
bool waitUntil(const std::function<bool()>& done, int milliseconds = 120'000) {
    QElapsedTimer timer;
    timer.start();
    QTimer wake;
    wake.start(50);
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-edit <movie> [pieces] [edits]\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const int pieces = argc > 2 ? std::atoi(argv[2]) : 500;
    const int edits = argc > 3 ? std::atoi(argv[3]) : 50;

    QTemporaryDir store;
    desktop::UserDefaults defaults(store.filePath("settings.json"));
    WenloLook look(defaults);
    WenloSettings settings(defaults, look);
    desktop::RecentDocuments recent(defaults);
    PlayerModel model(DocumentEnvironment{&settings, &recent, nullptr, nullptr, {}});

    auto opening = model.open(path);
    if (!waitUntil([&] { return opening.isFinished(); }) || model.reel().duration() <= 0) {
        std::fprintf(stderr, "could not open %s: %s\n", argv[1], qPrintable(model.message()));
        return 1;
    }
    const Micros duration = model.reel().duration();
    std::vector<Micros> cuts;
    for (int i = 1; i < pieces; ++i)
        cuts.push_back(duration / pieces * i);
    model.edit("Split", [&](const Reel& r) { return r.splitting(cuts); });

    // Every edit deletes one second somewhere; the time runs until the new item shows its first frame, which
    // is the frame at the playhead (the rebuild seeks there exactly before anything is shown).
    std::mt19937 random(7);
    std::vector<double> ours, theirs;
    for (int i = 0; i <= edits; ++i) {
        const Micros length = model.reel().duration();
        const Micros start = std::uniform_int_distribution<Micros>(0, length - 2'000'000)(random);
        Reel reel = model.reel();
        reel.selection = VantrelKit::Selection{start, start + 1'000'000};
        reel.playhead = start;
        model.setReel(reel);
        bool shown = false;
        int generation = -1;
        auto built = QObject::connect(&model, &PlayerModel::built, [&](int g) { generation = g; });
        auto frame = QObject::connect(&model.player(), &media::Player::frameAvailable, [&] {
            if (generation == model.buildGeneration())
                shown = true;
        });
        QElapsedTimer timer;
        timer.start();
        model.deleteSelection();
        const bool ok = waitUntil([&] { return shown; });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        QObject::disconnect(built);
        QObject::disconnect(frame);
        if (!ok) {
            std::fprintf(stderr, "edit %d showed no frame: %s\n", i, qPrintable(model.message()));
            return 1;
        }
        if (i == 0)
            continue; // the first build warms the caches of both sides alike
        ours.push_back(seconds);
        const Micros source =
            model.reel().location(model.reel().playhead).value_or(VantrelKit::Location{}).sourceTime;
        theirs.push_back(
            runCommand({"ffmpeg", "-nostdin", "-v", "error", "-ss", std::to_string(double(source) / 1e6),
                        "-i", path.toStdString(), "-frames:v", "1", "-f", "null", "-"}));
    }
    const double a = median(ours), b = median(theirs);
    std::printf(
        "edit: %d pieces, %d edits, edit to frame median %.1f ms; ffmpeg -ss median %.1f ms: ratio %.2f "
        "(target <= 1.5)\n",
        pieces, edits, a * 1e3, b * 1e3, b > 0 ? a / b : 0);
    return 0;
}
