// The player window against the ffmpeg command: a movie plays once in a real window (on whatever display
// QT_QPA_PLATFORM names; bench/play.sh starts Xvfb for it) while the stage paints every picture. Prints
// frames presented and dropped by the player, pictures the stage showed, CPU time and peak memory.
//
//   bench-window <movie> [width height]
#include <Media/Player.h>
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/Stage.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

long residentKiB() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4;
}

struct Usage {
    bool ran = false;
    double cpu = 0;
    long peakKiB = 0;
};

// Runs a command to its end on the same cores; its CPU time and peak memory. A child of ours starts with our
// own peak as its own (the kernel carries it over fork and exec), so GNU time, where installed, starts it and
// reports its figures.
Usage measure(std::vector<std::string> arguments) {
    char report[] = "/tmp/bench-window-time.XXXXXX";
    const int reportFile = access("/usr/bin/time", X_OK) == 0 ? mkstemp(report) : -1;
    if (reportFile >= 0) {
        close(reportFile);
        arguments.insert(arguments.begin(), {"/usr/bin/time", "-f", "%U %S %M", "-o", report});
    }
    std::vector<char*> argv;
    for (const auto& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    const bool ran =
        wait4(child, &status, 0, &usage) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    Usage result{ran,
                 double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6,
                 usage.ru_maxrss};
    if (reportFile >= 0) {
        if (FILE* f = std::fopen(report, "r")) {
            double user = 0, system = 0;
            long peak = 0;
            if (std::fscanf(f, "%lf %lf %ld", &user, &system, &peak) == 3)
                result.cpu = user + system, result.peakKiB = peak;
            std::fclose(f);
        }
        std::remove(report);
    }
    return ran ? result : Usage{};
}

// Sleeps in the event loop until `done` holds or `limit` ms pass, looking again at least every `every` ms.
// (processEvents with a time limit never sleeps: it would spin a core and skew every figure.)
bool waitUntil(const std::function<bool()>& done, int limit, int every = 50) {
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <movie> [width height]\n", argv[0]);
        return 2;
    }
    const int width = argc > 3 ? std::atoi(argv[2]) : 1280;
    const int height = argc > 3 ? std::atoi(argv[3]) : 800;
    vantrel::Theme::applyHouseStyle(app);
    vantrel::Bench bench;
    auto* window = new vantrel::PlayerWindow(bench);
    window->setMinimumSize(0, 0);
    window->resize(width, height);
    window->show();
    vantrel::PlayerModel& model = window->model();
    auto opened = model.open(QString::fromLocal8Bit(argv[1]));
    waitUntil([&] { return opened.isFinished() && model.buildGeneration() != 0; }, 600'000);
    if (model.reel().duration() <= 0) {
        std::fprintf(stderr, "bench-window: could not open %s\n", argv[1]);
        return 1;
    }
    // The filmstrip's thumbnails and sound levels are read first (they share the cores), then it plays.
    QElapsedTimer settle;
    settle.start();
    waitUntil([&] { return !model.frames().isEmpty() && !model.peaks().empty(); }, 60'000);
    const double readingSeconds = double(settle.elapsed()) / 1e3;

    const auto before = model.player().statistics();
    const quint64 shownBefore = window->stage().picturesShown();
    const double cpuBefore = cpuSeconds();
    long rssStart = 0, rssPeak = 0, rssEnd = 0;
    QElapsedTimer wall;
    wall.start();
    bool ended = false;
    QObject::connect(&model.player(), &media::Player::reachedEnd, [&] { ended = true; });
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const long now = residentKiB();
        if (rssStart == 0 && wall.elapsed() > 2000)
            rssStart = now;
        rssPeak = std::max(rssPeak, now);
        rssEnd = now;
    });
    sampler.start(250);
    model.play();
    waitUntil([&] { return ended; }, 600'000, 100);
    const double cpu = cpuSeconds() - cpuBefore;
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    const auto after = model.player().statistics();
    const quint64 shown = window->stage().picturesShown() - shownBefore;
    std::printf(
        "window %dx%d: %.1f s of movie in %.2f s; frames presented %llu, dropped %llu; stage showed %llu\n",
        width, height, double(model.reel().duration()) / 1e6, seconds,
        (unsigned long long)(after.presented - before.presented),
        (unsigned long long)(after.dropped - before.dropped), (unsigned long long)shown);
    std::printf("window: thumbnails and sound levels read in %.1f s before playing\n", readingSeconds);
    std::printf("window: CPU %.2f s; resident memory after 2 s %ld KiB, peak %ld KiB, at the end %ld KiB\n",
                cpu, rssStart, rssPeak, rssEnd);
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    const Usage ffmpeg = measure({"ffmpeg", "-nostdin", "-v", "error", "-i", argv[1], "-f", "null", "-"});
    // mpv plays it as we do: in a window of the same size, in real time, without sound.
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height);
    const Usage mpv = measure(
        {"mpv", "--no-config", "--really-quiet", "--vo=x11", "--ao=null", "--geometry=" + geometry, argv[1]});
    if (ffmpeg.ran)
        std::printf("window: ffmpeg -f null CPU %.2f s, peak %ld KiB: CPU ratio %.2f (target <= 1.3)\n",
                    ffmpeg.cpu, ffmpeg.peakKiB, cpu / ffmpeg.cpu);
    if (mpv.ran)
        std::printf("window: mpv --vo=x11 CPU %.2f s, peak %ld KiB: CPU ratio %.2f\n", mpv.cpu, mpv.peakKiB,
                    cpu / mpv.cpu);
    std::printf("window: our peak resident memory %ld KiB", self.ru_maxrss);
    if (ffmpeg.ran)
        std::printf(", %.2f x ffmpeg's", double(self.ru_maxrss) / double(ffmpeg.peakKiB));
    if (mpv.ran)
        std::printf(", %.2f x mpv's (target <= 1.5)", double(self.ru_maxrss) / double(mpv.peakKiB));
    std::printf("\n");
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char line[128];
        if (std::fgets(line, sizeof line, f))
            std::printf("window: load average %s", line);
        std::fclose(f);
    }
    std::fflush(stdout);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    delete window;
    return 0;
}
