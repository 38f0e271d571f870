// Reads a movie the ways the application does, for bench/media-read.sh to time against the ffmpeg command:
//   render <movie> <start,length>...   every frame of those pieces joined, turned a quarter clockwise
//   thumbs <movie> <count>             that many 240 × 136 thumbnails spread over the movie
//   sound <movie>                      the whole first sound track as 16-bit samples
#include <Media/AudioReader.h>
#include <Media/ImageGenerator.h>
#include <Media/Renderer.h>

#include <cstdio>
#include <cstdlib>
#include <string>

using namespace media;

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    return 1;
}

// Joins the pieces in a composition and draws every output frame in turn, writing nothing out, so
// the work is reading, decoding and turning. The first failed insert or frame ends the run.
int render(const AssetPtr& asset, int count, char** pieces) {
    const auto track = asset->firstTrack(MediaType::video);
    if (!track)
        return fail("no picture");
    auto composition = std::make_shared<Composition>();
    auto* picture = composition->addMutableTrack(MediaType::video);
    auto video = std::make_shared<VideoComposition>();
    const int width = track->naturalSize.toSize().width(), height = track->naturalSize.toSize().height();
    // Height comes first because the turned picture is as wide as the source is high.
    video->renderSize = {height, width};
    video->frameDuration = {1, static_cast<int>(track->nominalFrameRate + 0.5f)};
    Micros at = 0;
    for (int i = 0; i < count; ++i) {
        double start = 0, length = 0;
        if (std::sscanf(pieces[i], "%lf,%lf", &start, &length) != 2)
            return fail("pieces are start,length in seconds");
        const TimeRange source{static_cast<Micros>(start * 1e6), static_cast<Micros>(length * 1e6)};
        if (auto inserted = picture->insertTimeRange(source, *track, at); !inserted)
            return fail(inserted.error().text);
        // Each instruction covers just its own piece on the joined timeline. The matrix turns the
        // picture, and the shift by the height brings it back onto the canvas from negative x.
        video->instructions.push_back(
            {{at, source.duration}, LayerInstruction{picture->trackID(), {0, 1, -1, 0, double(height), 0}}});
        at += source.duration;
    }
    Renderer renderer(composition, video);
    long frames = 0;
    // The end is exclusive: two seconds at 25 frames a second give k from 0 to 49, and a frame
    // falling right on `at` is not drawn.
    for (std::int64_t k = 0; video->frameTime(k) < at; ++k, ++frames)
        if (auto frame = renderer.picture(video->frameTime(k)); !frame)
            return fail(frame.error().text);
    std::printf("%ld frames\n", frames);
    return 0;
}

// Succeeds only if every thumbnail could be made; a failed one is skipped and shows up in the
// printed count.
int thumbs(const AssetPtr& asset, int count) {
    ImageGenerator generator(asset);
    generator.appliesPreferredTrackTransform = true;
    generator.maximumSize = {240, 136};
    // In microseconds: a frame up to 0.4 s either side of the requested time will do, which spares
    // the generator an exact seek.
    generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = 400'000;
    const Micros duration = asset->duration().value_or(0);
    int made = 0;
    for (int i = 0; i < count; ++i)
        if (generator.copyImage(i * duration / count).ok())
            ++made;
    std::printf("%d thumbnails\n", made);
    return made == count ? 0 : 1;
}

// Pulls buffers until the reader hands out no more, keeping just a running total, so memory does
// not grow with the length of the track.
int sound(const AssetPtr& asset) {
    const auto track = asset->firstTrack(MediaType::audio);
    if (!track)
        return fail("no sound");
    auto reader = AudioReader::make(*track, {0, asset->duration().value_or(0)});
    if (!reader)
        return fail(reader.error().text);
    long samples = 0;
    while (auto buffer = (*reader)->copyNextSampleBuffer())
        samples += buffer->frameCount();
    std::printf("%ld samples\n", samples);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return fail("usage: bench-media-read render|thumbs|sound <movie> …");
    // Keeps libav's warnings and notices out of the output; errors still appear.
    av_log_set_level(AV_LOG_ERROR);
    auto asset = Asset::load(argv[2]);
    if (!asset)
        return fail(asset.error().text);
    const std::string mode = argv[1];
    if (mode == "render")
        return render(*asset, argc - 3, argv + 3);
    // The count is optional here and falls back to 32.
    if (mode == "thumbs")
        return thumbs(*asset, argc > 3 ? std::atoi(argv[3]) : 32);
    if (mode == "sound")
        return sound(*asset);
    return fail("unknown mode " + mode);
}
