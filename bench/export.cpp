// Exports a movie the ways the application does, for bench/export.sh to time against the ffmpeg command:
//   encode <movie> <out.mp4> <start,length>...   H.264 export of those pieces joined, turned a quarter
//                                                clockwise, with their sound
//   copy <movie> <out.mov> <start,length>        a frame-exact pass-through copy of one range
//   document <movie> <out.mp4> <start,length>... the encode above as a document writes it: a reel of those
//                                                pieces turned a quarter, through the document's export
//                                                engine (build, partial file, progress, place, source check)
#include <Media/ExportSession.h>
#include <Vantrel/Document/ExportEngine.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>

using namespace media;

namespace {

// Returns 1 so that a caller can print the reason and leave with a failing exit status in one
// statement.
int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// Reads "start,length" in seconds into microseconds, dropping any smaller fraction: "1.5,2"
// becomes {1500000, 2000000}. When two numbers cannot be read it returns false and leaves `into`
// as it was.
bool range(const char* text, TimeRange& into) {
    double start = 0, length = 0;
    if (std::sscanf(text, "%lf,%lf", &start, &length) != 2)
        return false;
    into = {static_cast<Micros>(start * 1e6), static_cast<Micros>(length * 1e6)};
    return true;
}

// Makes the asynchronous export blocking: the completion handler fulfils the promise and this
// thread sleeps on its future. The promise lives in this stack frame, so the wait has to come
// before any return, and the status means something only after it.
int run(ExportSession& session, const std::string& out, FileType type) {
    session.outputPath = out;
    session.outputFileType = type;
    std::promise<void> done;
    session.exportAsynchronously([&] { done.set_value(); });
    done.get_future().wait();
    if (session.status() != ExportStatus::completed)
        return fail(session.error() ? session.error()->text : "the export did not finish");
    return 0;
}

// Lays the pieces end to end on new composition tracks, with one layer instruction for each piece
// to turn its picture. A movie without sound is exported with picture alone, while one without a
// picture is refused.
int encode(const AssetPtr& asset, const std::string& out, int count, char** pieces) {
    const auto picture = asset->firstTrack(MediaType::video);
    const auto sound = asset->firstTrack(MediaType::audio);
    if (!picture)
        return fail("no picture");
    auto composition = std::make_shared<Composition>();
    auto* pictureTrack = composition->addMutableTrack(MediaType::video);
    auto* soundTrack = sound ? composition->addMutableTrack(MediaType::audio) : nullptr;
    auto video = std::make_shared<VideoComposition>();
    const auto size = picture->naturalSize.toSize();
    // A quarter turn swaps the sides: a 1920 × 1080 picture needs a 1080 × 1920 canvas.
    video->renderSize = {size.height(), size.width()};
    // Rounds the nominal rate to a whole number of frames a second: 29.97 + 0.5 is cut to 30, so a
    // frame lasts 1/30 s.
    video->frameDuration = {1, static_cast<int>(picture->nominalFrameRate + 0.5f)};
    Micros at = 0;
    for (int i = 0; i < count; ++i) {
        TimeRange source;
        if (!range(pieces[i], source))
            return fail("pieces are start,length in seconds");
        if (auto inserted = pictureTrack->insertTimeRange(source, *picture, at); !inserted)
            return fail(inserted.error().text);
        // Sound takes the same source range at the same position as the picture, which keeps the
        // two in step across the joins.
        if (soundTrack)
            if (auto inserted = soundTrack->insertTimeRange(source, *sound, at); !inserted)
                return fail(inserted.error().text);
        // The matrix sends (x, y) to (height - y, x). With a height of 1080 the top left corner
        // lands at (1080, 0) and the bottom left at (0, 0); without the shift by the height the
        // turned picture would lie left of the canvas.
        video->instructions.push_back(
            {{at, source.duration},
             LayerInstruction{pictureTrack->trackID(), {0, 1, -1, 0, double(size.height()), 0}}});
        // Advanced only after picture, sound and instruction have used it. Pieces "0,2" and "10,3"
        // thus start at 0 s and 2 s, and `at` ends at 5 s.
        at += source.duration;
    }
    auto session = ExportSession::make(CompositionPtr(composition), Preset::highestQuality);
    if (!session)
        return fail("no export session");
    session->videoComposition = video;
    return run(*session, out, FileType::mpeg4);
}

// Needs no composition: the session reads the asset itself, and its time range picks out the part
// to copy.
int copy(const AssetPtr& asset, const std::string& out, const char* piece) {
    TimeRange source;
    if (!range(piece, source))
        return fail("the range is start,length in seconds");
    auto session = ExportSession::make(asset, Preset::passthrough);
    if (!session)
        return fail("this movie cannot be copied");
    session->timeRange = source;
    return run(*session, out, FileType::quickTimeMovie);
}

int document(const std::string& movie, const std::string& out, int count, char** pieces) {
    VantrelKit::Reel reel;
    // One media entry serves the whole reel; each piece below points to it by its id.
    reel.media.push_back({VantrelKit::Uuid::random(), movie, std::nullopt});
    for (int i = 0; i < count; ++i) {
        TimeRange source;
        if (!range(pieces[i], source))
            return fail("pieces are start,length in seconds");
        reel.pieces.push_back(
            {VantrelKit::Uuid::random(), reel.media[0].id, source.start, source.duration, source.duration});
    }
    reel.quarterTurns = 1;
    // QCoreApplication keeps references to argc and argv, so both are locals that outlive it. The
    // event loop below needs the application to exist.
    int argc = 1;
    char name[] = "bench-export";
    char* argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    // A flag of its own, because `last` also collects ordinary messages and so cannot tell success
    // from failure.
    bool failed = false;
    QString last;
    vantrel::ExportEngine engine({[] { return false; }, [] { return false; }, [](const QString&) {}});
    QObject::connect(&engine, &vantrel::ExportEngine::said, [&](const QString& text) { last = text; });
    QObject::connect(&engine, &vantrel::ExportEngine::failed, [&](const QString& text) {
        last = text;
        failed = true;
    });
    QEventLoop loop;
    // Connected before the start, so that the engine's return to idle ends the loop whether the
    // export succeeded or failed.
    QObject::connect(&engine, &vantrel::ExportEngine::busyChanged, &loop, [&](bool busy) {
        if (!busy)
            loop.quit();
    });
    vantrel::ExportJob job;
    job.destination = out;
    job.reel = reel;
    if (!engine.start(std::move(job)))
        return fail("the export did not start");
    loop.exec();
    return failed ? fail(last.toStdString()) : 0;
}

} // namespace

int main(int argc, char** argv) {
    // Five arguments guarantee at least one piece, so argv[4] exists in every mode.
    if (argc < 5)
        return fail("usage: bench-export encode|copy|document <movie> <out> <start,length>...");
    const std::string mode = argv[1];
    // Chosen before the asset is loaded, since this mode hands the engine a path and not an open
    // asset.
    if (mode == "document")
        return document(argv[2], argv[3], argc - 4, argv + 4);
    auto asset = Asset::load(argv[2]);
    if (!asset)
        return fail(asset.error().text);
    if (mode == "encode")
        return encode(*asset, argv[3], argc - 4, argv + 4);
    if (mode == "copy")
        return copy(*asset, argv[3], argv[4]);
    return fail("unknown mode " + mode);
}
