// The filmstrip against the ffmpeg command: 32 thumbnails against 32 fast seeks with scaled frames, the sound
// levels against decoding the whole sound to `-f null`, and the longest gap of a 4 ms timer on the main
// thread while a document loads both.
//
//   bench-strip <movie>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/StripReader.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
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

std::string loadAverage() {
    char line[128] = "?\n";
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (!std::fgets(line, sizeof line, f))
            std::snprintf(line, sizeof line, "?\n");
        std::fclose(f);
    }
    return line;
}

double timed(const std::function<void()>& work) {
    QElapsedTimer timer;
    timer.start();
    work();
    return double(timer.nsecsElapsed()) / 1e9;
}

// Times every event the main thread handles: a long gap of the timer is either work of ours on the main
// thread (an event that took that long) or a machine too busy to run the thread.
class TimedApplication : public QGuiApplication {
public:
    using QGuiApplication::QGuiApplication;
    bool notify(QObject* receiver, QEvent* event) override {
        QElapsedTimer timer;
        timer.start();
        const QEvent::Type type = event->type();
        const char* name = receiver->metaObject()->className();
        const bool handled = QGuiApplication::notify(receiver, event);
        const qint64 took = timer.nsecsElapsed();
        if (took > longestEvent) {
            longestEvent = took;
            longestEventType = type;
            longestEventReceiver = name;
        }
        return handled;
    }
    qint64 longestEvent = 0;
    QEvent::Type longestEventType = QEvent::None;
    std::string longestEventReceiver;
};

} // namespace

int main(int argc, char** argv) {
    TimedApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench-strip <movie>\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);
    const std::string file = path.toStdString();

    QTemporaryDir store;
    desktop::UserDefaults defaults(store.filePath("settings.json"));
    WenloLook look(defaults);
    WenloSettings settings(defaults, look);
    desktop::RecentDocuments recent(defaults);

    // The document's own loading, watched from the main thread.
    PlayerModel model(DocumentEnvironment{&settings, &recent, nullptr, nullptr, {}});
    QElapsedTimer clock;
    // The gaps while the document opens its movie, and from its first build until the strip is full.
    qint64 last = 0, longestOpening = 0, longestFilling = 0;
    bool builtOnce = false;
    QTimer ticker;
    ticker.setTimerType(Qt::PreciseTimer);
    ticker.setInterval(4);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        qint64& longest = builtOnce ? longestFilling : longestOpening;
        longest = std::max(longest, now - last);
        last = now;
    });
    bool frames = false, peaks = false;
    QObject::connect(&model, &PlayerModel::framesChanged, [&] { frames = true; });
    QObject::connect(&model, &PlayerModel::peaksChanged, [&] { peaks = true; });
    QObject::connect(&model, &PlayerModel::built, [&] {
        if (!builtOnce) {
            const qint64 now = clock.nsecsElapsed();
            longestOpening = std::max(longestOpening, now - last);
            last = now;
            builtOnce = true;
        }
    });
    clock.start();
    ticker.start();
    model.open(path);
    // Sleeps between events: processEvents with a time limit would spin this thread.
    QTimer wake;
    wake.start(50);
    while (!(frames && peaks) && clock.elapsed() < 600'000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    wake.stop();
    ticker.stop();
    const qint64 longestEvent = app.longestEvent;
    const double documentSeconds = double(clock.nsecsElapsed()) / 1e9;
    if (!(frames && peaks) || model.reel().duration() <= 0) {
        std::fprintf(stderr, "the document did not load %s: %s\n", argv[1], qPrintable(model.message()));
        return 1;
    }
    const Reel reel = model.reel();

    // Each part alone, against its command.
    std::size_t count = 0;
    const double thumbs =
        timed([&] { count = static_cast<std::size_t>(StripReader::readFrames(reel).size()); });
    double ffmpegThumbs = 0;
    for (const Micros t : StripReader::frameTimes(reel.duration()))
        ffmpegThumbs += runCommand({"ffmpeg", "-nostdin", "-v", "error", "-ss",
                                    std::to_string(double(t) / 1e6), "-i", file, "-frames:v", "1", "-vf",
                                    "scale=240:136:force_original_aspect_ratio=decrease", "-f", "null", "-"});
    const double levels = timed([&] { StripReader::readLevels(reel); });
    const double ffmpegLevels =
        runCommand({"ffmpeg", "-nostdin", "-v", "error", "-i", file, "-vn", "-f", "null", "-"});

    std::printf("strip: %zu thumbnails %.2f s; 32 ffmpeg fast seeks %.2f s: ratio %.2f (target <= 0.5)\n",
                count, thumbs, ffmpegThumbs, thumbs / ffmpegThumbs);
    std::printf("strip: sound levels %.2f s; ffmpeg decoding the sound %.2f s: ratio %.2f (target <= 1.0)\n",
                levels, ffmpegLevels, levels / ffmpegLevels);
    std::printf("strip: document opened and loaded both in %.2f s; longest main-thread gap %.1f ms while it "
                "opened, %.1f ms while the strip filled (target <= 16)\n",
                documentSeconds, double(longestOpening) / 1e6, double(longestFilling) / 1e6);
    std::printf("strip: longest event handled on the main thread meanwhile %.1f ms (type %d to %s); a longer "
                "gap is the machine not running the thread\n",
                double(longestEvent) / 1e6, int(app.longestEventType), app.longestEventReceiver.c_str());
    std::printf("strip: load average %s", loadAverage().c_str());
    return 0;
}
