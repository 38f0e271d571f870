// The player against the ffmpeg command: frames presented and dropped while playing at rate 1, CPU time
// against `ffmpeg -i movie -f null -`, and exact seeks against `ffmpeg -ss T -i movie -frames:v 1 -f null -`.
//
//   bench-play play <movie> [direct]      play the whole movie once (through a composition unless `direct`)
//   bench-play seek <movie> [count] [direct]
#include <Media/Asset.h>
#include <Media/Composition.h>
#include <Media/Player.h>
#include <Media/VideoComposition.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QUrl>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace media;

namespace {

// Adds user and system time of the process itself or of its children, as `who` asks. The
// microsecond fields need no carry: 1 s + 2 s with 700000 + 600000 µs gives 3 + 1.3 = 4.3. The
// figure is a running total, so callers take the difference of two readings.
double cpuSeconds(int who) {
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs a command to its end; returns its wall time in seconds, or a negative number when it failed.
double runCommand(const std::vector<std::string>& arguments) {
    // These pointers lead into the strings of `arguments`, which must stay unchanged until the
    // child has been started.
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        // Reached only when execvp fails. `_exit` skips the exit handlers and stdio buffers copied
        // from the parent, and the nonzero status makes the parent return -1.
        _exit(127);
    }
    int status = 0;
    // Reaping the child also adds its CPU time to RUSAGE_CHILDREN, which play() reads right after
    // this call.
    waitpid(child, &status, 0);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

// Sleeps in the event loop between events, so waiting costs no CPU of its own.
void waitUntil(const std::function<bool()>& done) {
    // The condition is tested before each sleep, so one that already holds returns at once. There
    // is no time limit: an event has to arrive after the condition changes.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Builds the item and sets `duration` in microseconds. In direct mode a movie that fails to load
// leaves the duration at 0 without returning null here: seek() then stops on the duration, while
// play() goes on and relies on itemFailed.
std::shared_ptr<PlayerItem> makeItem(const std::string& path, bool direct, Micros& duration) {
    if (direct) {
        auto asset = Asset::load(path);
        duration = asset.ok() && (*asset)->duration() ? *(*asset)->duration() : 0;
        return PlayerItem::fromUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
    }
    auto asset = Asset::load(path);
    if (!asset.ok()) {
        std::fprintf(stderr, "%s\n", asset.error().text.c_str());
        return nullptr;
    }
    auto picture = (*asset)->firstTrack(MediaType::video);
    if (!picture)
        return nullptr;
    auto composition = std::make_shared<Composition>();
    auto* track = composition->addMutableTrack(MediaType::video);
    // Only the first video track is inserted, at time 0, so the composition carries no sound.
    if (!track->insertTimeRange(picture->timeRange, *picture, 0).ok())
        return nullptr;
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = QSize(int(picture->naturalSize.width()), int(picture->naturalSize.height()));
    // The lower bound of 1 keeps a rate of 0 from dividing by zero: 25 fps gives 1/25 s, and an
    // unknown rate gives 1 s.
    video->frameDuration = av_d2q(1.0 / std::max(1.0f, picture->nominalFrameRate), 100'000);
    video->instructions.push_back({{0, track->duration()}, LayerInstruction{track->trackID(), {}}});
    duration = composition->duration();
    return PlayerItem::fromComposition(composition, video);
}

int play(const std::string& path, bool direct) {
    Micros duration = 0;
    auto item = makeItem(path, direct, duration);
    if (!item)
        return 1;
    Player player;
    bool ended = false;
    QString failure;
    // Both signals are connected before the item is set, so a failure during loading is not
    // missed.
    QObject::connect(&player, &Player::reachedEnd, [&](quint64) { ended = true; });
    QObject::connect(&player, &Player::itemFailed, [&](quint64, QString why) { failure = why; });
    player.replaceCurrentItem(item);
    bool ready = false;
    QObject::connect(&player, &Player::seekFinished, [&](quint64, bool) { ready = true; });
    // Landing on the start first keeps opening the movie out of the times measured below.
    player.seek(0);
    waitUntil([&] { return ready || !failure.isEmpty(); });

    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    QElapsedTimer wall;
    wall.start();
    player.play();
    waitUntil([&] { return ended || !failure.isEmpty(); });
    const double cpu = cpuSeconds(RUSAGE_SELF) - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    // A failure in the first wait also ends up here, since the second wait then returns at once.
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
        return 1;
    }
    const auto stats = player.statistics();

    const double childBefore = cpuSeconds(RUSAGE_CHILDREN);
    const double ffmpegWall =
        runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", path, "-f", "null", "-"});
    const double ffmpegCpu = cpuSeconds(RUSAGE_CHILDREN) - childBefore;
    std::printf("play (%s): %.1f s of movie in %.2f s; frames presented %llu, dropped %llu\n",
                direct ? "file" : "composition", double(duration) / 1e6, seconds,
                (unsigned long long)stats.presented, (unsigned long long)stats.dropped);
    std::printf(
        "play (%s): CPU %.2f s, ffmpeg -f null CPU %.2f s (wall %.2f s): ratio %.2f (target <= 1.3)\n",
        direct ? "file" : "composition", cpu, ffmpegCpu, ffmpegWall, ffmpegCpu > 0 ? cpu / ffmpegCpu : 0.0);
    return 0;
}

// Takes a copy because sorting reorders it. {4, 1, 3} gives 3, {4, 1, 3, 2} gives 2.5, and an
// empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int seek(const std::string& path, int count, bool direct) {
    Micros duration = 0;
    auto item = makeItem(path, direct, duration);
    // The distribution below needs a range of at least one value, so a duration of 0 must stop
    // here.
    if (!item || duration <= 0)
        return 1;
    // The fixed seed repeats the same targets from run to run, and both sides are timed on the
    // same list.
    std::mt19937 random(9);
    std::uniform_int_distribution<Micros> pick(0, duration - 1);
    std::vector<Micros> targets;
    for (int i = 0; i < count; ++i)
        targets.push_back(pick(random));

    Player player;
    quint64 finished = 0;
    QString failure;
    QObject::connect(&player, &Player::seekFinished, [&](quint64 id, bool) { finished = id; });
    QObject::connect(&player, &Player::itemFailed, [&](quint64, QString why) { failure = why; });
    player.replaceCurrentItem(item);
    // This untimed seek absorbs the cost of opening the item.
    const quint64 first = player.seek(0);
    waitUntil([&] { return finished == first || !failure.isEmpty(); });

    std::vector<double> ours;
    for (Micros t : targets) {
        QElapsedTimer timer;
        timer.start();
        const quint64 id = player.seek(t);
        // Waiting for this seek's own id keeps the report of another from stopping the clock.
        // After a failure the remaining waits end at once, and the times are discarded below.
        waitUntil([&] { return finished == id || !failure.isEmpty(); });
        ours.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    if (!failure.isEmpty()) {
        std::fprintf(stderr, "%s\n", failure.toUtf8().constData());
        return 1;
    }
    std::vector<double> theirs;
    for (Micros t : targets) {
        char at[32];
        // Six decimals keep the target to the microsecond: 12345678 becomes "12.345678".
        std::snprintf(at, sizeof at, "%.6f", double(t) / 1e6);
        // Each time includes starting ffmpeg and opening the movie, while the player above stays
        // open between seeks.
        const double seconds = runCommand({"ffmpeg", "-nostdin", "-v", "error", "-ss", at, "-i", path,
                                           "-frames:v", "1", "-f", "null", "-"});
        theirs.push_back(seconds * 1e3);
    }
    const double a = median(ours), b = median(theirs);
    std::printf(
        "seek (%s): %d exact seeks, median %.1f ms; ffmpeg -ss median %.1f ms: ratio %.2f (target <= 0.8)\n",
        direct ? "file" : "composition", count, a, b, b > 0 ? a / b : 0.0);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s play <movie> [direct] | seek <movie> [count] [direct]\n", argv[0]);
        return 2;
    }
    const std::string mode = argv[1], path = argv[2];
    // Only the last argument is looked at, so the word works with or without a count before it.
    const bool direct = std::string(argv[argc - 1]) == "direct";
    if (mode == "play")
        return play(path, direct);
    // `seek movie direct` keeps the default of 50 seeks, and `seek movie 20 direct` makes 20.
    if (mode == "seek")
        return seek(path, argc > 3 && std::strcmp(argv[3], "direct") != 0 ? std::atoi(argv[3]) : 50, direct);
    return 2;
}
