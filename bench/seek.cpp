// A far picture of a long movie, for bench/seek.sh to time. The movie's frames carry their number (within
// its 20 s clip) in nine bits, white squares on a black band at the bottom; each road prints its time in
// seconds and the numbers it showed:
//   still <movie> <seconds>          a still, from nothing: open, build, the exact picture
//   play <movie> <seconds>           a click on the strip, then one second of play: the stage's source lands
//                                    on the time and draws its next 25 pictures, with their sound
//   export <movie> <seconds> <out>   an export of the 10 s from that time, through the document's engine
#include <Media/CompositionSource.h>
#include <Vantrel/Document/ExportEngine.h>
#include <Vantrel/Document/StillFrame.h>
#include <Vantrel/Services/Composer.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace vantrel;
using VantrelKit::Reel;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

double seconds(const QElapsedTimer& timer) {
    return double(timer.nsecsElapsed()) / 1e9;
}

// The number a picture shows: bit b is the square at x = 128·b + 64, y = 656 of the 1280 × 720 frame.
int numberOf(const QImage& image) {
    if (image.isNull())
        return -1;
    int number = 0;
    for (int b = 0; b < 9; ++b) {
        const int x = (128 * b + 64) * image.width() / 1280, y = 656 * image.height() / 720;
        if (qGray(image.pixel(x, y)) > 128)
            number |= 1 << b;
    }
    return number;
}

std::optional<BuiltMovie> built(const std::string& movie) {
    auto asset = media::Asset::load(movie);
    if (!asset || !(*asset)->duration())
        return std::nullopt;
    auto made = Composer::buildNow(Reel::opened(movie, *(*asset)->duration()));
    if (!made)
        return std::nullopt;
    return *made;
}

int exportRange(const std::string& movie, VantrelKit::Micros start, const std::string& out) {
    int argc = 1;
    char name[] = "bench-seek";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    QElapsedTimer timer;
    timer.start();
    Reel reel;
    reel.media.push_back({VantrelKit::Uuid::random(), movie, std::nullopt});
    const VantrelKit::Micros length = 10'000'000;
    reel.pieces.push_back({VantrelKit::Uuid::random(), reel.media[0].id, start, length, length});
    bool failed = false;
    QString last;
    ExportEngine engine({[] { return false; }, [] { return false; }, [](const QString&) {}});
    QObject::connect(&engine, &ExportEngine::failed, [&](const QString& text) {
        last = text;
        failed = true;
    });
    QEventLoop loop;
    QObject::connect(&engine, &ExportEngine::busyChanged, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    ExportJob job;
    job.destination = out;
    job.reel = reel;
    if (!engine.start(std::move(job)))
        return fail("the export did not start");
    loop.exec();
    if (failed)
        return fail(last.toStdString());
    std::printf("%.4f\n", seconds(timer));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 4)
        return fail("bench-seek still|play <movie> <seconds> | export <movie> <seconds> <out>");
    const std::string what = argv[1], movie = argv[2];
    const auto at = VantrelKit::Micros(std::atof(argv[3]) * 1e6);
    if (what == "export" && argc >= 5)
        return exportRange(movie, at, argv[4]);
    QElapsedTimer timer;
    timer.start();
    auto made = built(movie);
    if (!made)
        return fail("cannot open the movie");
    if (what == "still") {
        auto picture = StillFrame::pictureAt(*made, at);
        if (!picture)
            return fail(picture.error().text);
        std::printf("%.4f %d\n", seconds(timer), numberOf(*picture));
        return 0;
    }
    if (what == "play") {
        media::CompositionSource source(made->composition, made->video, media::PitchAlgorithm::varispeed,
                                        made->frames);
        if (auto opened = source.open({}); !opened)
            return fail(opened.error().text);
        // Opened with the window: the click is timed from here.
        timer.start();
        if (auto landed = source.seek(at, 0, 0); !landed)
            return fail(landed.error().text);
        std::string numbers;
        for (int i = 0; i < 26; ++i) {
            auto picture = source.nextPicture(0);
            if (!picture || !*picture)
                return fail("no picture");
            numbers += " " + std::to_string(numberOf((*picture)->image));
            for (int s = 0; s < 2; ++s)
                if (auto sound = source.nextSound(); !sound)
                    return fail(sound.error().text);
        }
        std::printf("%.4f%s\n", seconds(timer), numbers.c_str());
        return 0;
    }
    return fail("unknown benchmark " + what);
}
