/*
 * Runs export sessions from start to finish on small generated movies and inspects what lands on
 * disk. The usual path is to load a movie, lay pieces of it into a composition, make a session for
 * a preset, set its output and run it until its completion callback fires; the written file's
 * streams, frame counts or frame hashes are then compared with values worked out from the source.
 * Other tests cover presets that cannot serve, cancelling, and failures to write or read. A
 * session is made first and given its path, type and range afterwards, so some errors appear only
 * when it runs.
 */
#include "Assets.h"
#include "WriterChecks.h"

#include <Media/ExportSession.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

using namespace media;
using namespace testsupport;
using namespace writerchecks;

namespace {

// Three seconds at 30 frames a second give 90 frames, so a time in seconds times 30 is an index
// into the frame hashes. B-frames and key frames up to 30 frames apart mean that a cut can fall on
// a frame that needs others to decode. The 64 × 48 size is also what canvas() divides by.
std::filesystem::path source() {
    return makeMovie("export-source.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=3",
                                           "-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-c:v",
                                           "libx264", "-bf", "3", "-g", "30", "-c:a", "aac", "-shortest"});
}

// Pieces of a movie back to back, picture and sound.
CompositionPtr compose(const AssetPtr& asset, const std::vector<TimeRange>& pieces, bool withSound = true) {
    // The asset must have a picture track, since it is dereferenced unchecked; sound is left out
    // when unwanted or absent. Both tracks receive the same pieces at the same times, which a
    // pass-through export of the result depends on.
    auto composition = std::make_shared<Composition>();
    auto* picture = composition->addMutableTrack(MediaType::video);
    auto* sound = withSound && asset->firstTrack(MediaType::audio)
                      ? composition->addMutableTrack(MediaType::audio)
                      : nullptr;
    // Where the next piece goes in the composition, whatever its place in the source: pieces {0,
    // 500'000} and {2'000'000, 500'000} land at 0 and 500'000 and make one second.
    Micros at = 0;
    for (const auto& piece : pieces) {
        EXPECT_TRUE(picture->insertTimeRange(piece, *asset->firstTrack(MediaType::video), at));
        if (sound) {
            EXPECT_TRUE(sound->insertTimeRange(piece, *asset->firstTrack(MediaType::audio), at));
        }
        at += piece.duration;
    }
    return composition;
}

// The picture track scaled onto a canvas of `size`, at 30 frames a second.
VideoCompositionPtr canvas(const CompositionPtr& composition, QSize size, Affine transform = {}) {
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = size;
    video->frameDuration = {1, 30};
    const auto id = composition->track(MediaType::video)->trackID();
    // An identity transform stands for none given and is replaced by a stretch from the 64 × 48
    // source to the canvas. For 16 × 16 that is 0.25 across and 0.333 down, so the proportions are
    // not kept.
    if (transform.isIdentity())
        transform = Affine::scale(size.width() / 64.0, size.height() / 48.0);
    // One instruction covers the whole composition, so its pieces must be in place before this is
    // called; pieces added later would lie outside the range.
    video->instructions.push_back({{0, composition->duration()}, LayerInstruction{id, transform}});
    return video;
}

ExportStatus runToEnd(ExportSession& session) {
    // The callback only signals the promise, which turns the asynchronous export into a blocking
    // call. Completion, failure and cancelling all reach the callback, so the caller has to look
    // at the returned status.
    std::promise<void> finished;
    session.exportAsynchronously([&] { finished.set_value(); });
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    return session.status();
}

} // namespace

TEST(ExportSession, EveryPresetWritesItsCodecsAtTheRenderSize) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    // Two half-second pieces from separate places make one second, hence the 30 frames and the
    // duration of 1.0 expected of every case below.
    const auto composition = compose(asset, {{0, 500'000}, {2'000'000, 500'000}});
    // The width and height are the encoded ones, kept as text to match the probe's output. They
    // differ from the size only for odd sizes: 33 × 17 becomes 34 × 18 in H.264 and HEVC, but 34 ×
    // 17 in ProRes 422, where chroma is halved across and not down, so an odd height can stay.
    struct Case {
        Preset preset;
        FileType type;
        QSize size;
        std::string name, codec, tag, sound;
        std::string width, height;
    } cases[] = {
        {Preset::highestQuality, FileType::mpeg4, {64, 48}, "h264.mp4", "h264", "avc1", "aac", "64", "48"},
        {Preset::hevcHighestQuality,
         FileType::mpeg4,
         {64, 48},
         "hevc.mp4",
         "hevc",
         "hvc1",
         "aac",
         "64",
         "48"},
        {Preset::proRes422LPCM,
         FileType::quickTimeMovie,
         {64, 48},
         "prores.mov",
         "prores",
         "apcn",
         "pcm_s16le",
         "64",
         "48"},
        {Preset::highestQuality,
         FileType::quickTimeMovie,
         {16, 16},
         "h264-16.mov",
         "h264",
         "avc1",
         "aac",
         "16",
         "16"},
        {Preset::hevcHighestQuality,
         FileType::mpeg4,
         {16, 16},
         "hevc-16.mp4",
         "hevc",
         "hvc1",
         "aac",
         "16",
         "16"},
        {Preset::proRes422LPCM,
         FileType::quickTimeMovie,
         {16, 16},
         "prores-16.mov",
         "prores",
         "apcn",
         "pcm_s16le",
         "16",
         "16"},
        // Odd sizes grow to the next even one.
        {Preset::highestQuality,
         FileType::mpeg4,
         {33, 17},
         "h264-odd.mp4",
         "h264",
         "avc1",
         "aac",
         "34",
         "18"},
        {Preset::hevcHighestQuality,
         FileType::mpeg4,
         {33, 17},
         "hevc-odd.mp4",
         "hevc",
         "hvc1",
         "aac",
         "34",
         "18"},
        {Preset::hevcHighestQuality,
         FileType::mpeg4,
         {47, 23},
         "hevc-odd2.mp4",
         "hevc",
         "hvc1",
         "aac",
         "48",
         "24"},
        {Preset::proRes422LPCM,
         FileType::quickTimeMovie,
         {33, 17},
         "prores-odd.mov",
         "prores",
         "apcn",
         "pcm_s16le",
         "34",
         "17"},
    };
    for (const auto& c : cases) {
        auto session = ExportSession::make(composition, c.preset);
        ASSERT_TRUE(session) << c.name;
        session->videoComposition = canvas(composition, c.size);
        session->outputPath = (scratchDir() / c.name).string();
        session->outputFileType = c.type;
        ASSERT_EQ(runToEnd(*session), ExportStatus::completed) << c.name << ": " << session->error()->text;
        EXPECT_EQ(session->progress(), 1.0f);
        auto facts = movieFacts(session->outputPath);
        EXPECT_EQ(facts["v:codec_name"], c.codec) << c.name;
        EXPECT_EQ(facts["v:codec_tag_string"], c.tag) << c.name;
        EXPECT_EQ(facts["v:width"], c.width) << c.name;
        EXPECT_EQ(facts["v:height"], c.height) << c.name;
        EXPECT_EQ(facts["v:r_frame_rate"], "30/1") << c.name;
        EXPECT_EQ(facts["v:nb_read_frames"], "30") << c.name;
        EXPECT_EQ(facts["a:codec_name"], c.sound) << c.name;
        // FFmpeg's sine source runs at 44100 Hz by default, so this rate shows that the export
        // resamples.
        EXPECT_EQ(facts["a:sample_rate"], "48000") << c.name;
        // The tolerance is less than one frame at 30 a second (0.033 s) but leaves room for sound
        // padded to a whole AAC packet, 1024 samples or about 0.021 s.
        EXPECT_NEAR(std::stod(facts["format:duration"]), 1.0, 0.03) << c.name;
        // A brand is four characters long, so the QuickTime one is padded with two spaces.
        EXPECT_EQ(facts["format:major_brand"], c.type == FileType::mpeg4 ? "isom" : "qt  ") << c.name;
    }
}

TEST(ExportSession, ATurnedPictureAndATimeRange) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    const auto composition = compose(asset, {{0, 3'000'000}}, false);
    auto session = ExportSession::make(composition, Preset::highestQuality);
    ASSERT_TRUE(session);
    // A quarter turn clockwise: 64 × 48 becomes 48 × 64.
    session->videoComposition = canvas(composition, {48, 64}, Affine{0, 1, -1, 0, 48, 0});
    // Half a second from the middle of the three-second composition: 0.5 × 30 gives the 15 frames
    // expected below.
    session->timeRange = TimeRange{1'000'000, 500'000};
    session->outputPath = (scratchDir() / "turned.mp4").string();
    ASSERT_EQ(runToEnd(*session), ExportStatus::completed);
    auto picture = streamFacts(session->outputPath, "v:0");
    EXPECT_EQ(picture["width"], "48");
    EXPECT_EQ(picture["height"], "64");
    EXPECT_EQ(picture["nb_read_frames"], "15");
    EXPECT_TRUE(streamFacts(session->outputPath, "a:0").empty()); // no sound track was composed
}

TEST(ExportSession, PassThroughCopiesExactFrames) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    // Hashes of the source frames in order; a copied export has to reproduce a slice of this list
    // exactly, which a re-encode would not.
    const auto all = frameHashes(source());

    // A range of the movie.
    auto ranged = ExportSession::make(asset, Preset::passthrough);
    ASSERT_TRUE(ranged);
    ranged->timeRange = TimeRange{1'500'000, 1'000'000};
    ranged->outputPath = (scratchDir() / "range.mov").string();
    ranged->outputFileType = FileType::quickTimeMovie;
    ASSERT_EQ(runToEnd(*ranged), ExportStatus::completed) << ranged->error()->text;
    // From 1.5 s to 2.5 s is frames 45 up to but not including 75. Neither a frame kept from
    // before the cut for decoding nor one past its end may show up.
    EXPECT_EQ(frameHashes(ranged->outputPath), std::vector<std::string>(all.begin() + 45, all.begin() + 75));

    // Pieces of it joined, in a composition.
    const auto joined = compose(asset, {{2'000'000, 500'000}, {500'000, 1'000'000}});
    auto presets = ExportSession::exportPresets(joined);
    EXPECT_NE(std::find(presets.begin(), presets.end(), Preset::passthrough), presets.end());
    auto session = ExportSession::make(joined, Preset::passthrough);
    ASSERT_TRUE(session);
    session->outputPath = (scratchDir() / "joined.mov").string();
    session->outputFileType = FileType::quickTimeMovie;
    ASSERT_EQ(runToEnd(*session), ExportStatus::completed) << session->error()->text;
    // The piece from 2.0 s to 2.5 s gives frames 60 to 74, then the one from 0.5 s to 1.5 s gives
    // 15 to 44, 45 frames in all.
    std::vector<std::string> expected(all.begin() + 60, all.begin() + 75);
    expected.insert(expected.end(), all.begin() + 15, all.begin() + 45);
    EXPECT_EQ(frameHashes(session->outputPath), expected);
    EXPECT_EQ(streamFacts(session->outputPath, "a:0")["codec_name"], "aac");
}

TEST(ExportSession, GivesNothingWhenThePresetCannotServe) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    // Neither an empty composition nor a null one yields a session, so callers have to test the
    // result before using it.
    EXPECT_FALSE(ExportSession::make(std::make_shared<Composition>(), Preset::highestQuality));
    EXPECT_FALSE(ExportSession::make(CompositionPtr{}, Preset::highestQuality));

    // A retimed piece, a gap, or sound that differs from the picture cannot be copied.
    auto retimed = std::make_shared<Composition>();
    auto* picture = retimed->addMutableTrack(MediaType::video);
    ASSERT_TRUE(picture->insertTimeRange({0, 1'000'000}, *asset->firstTrack(MediaType::video), 0));
    // One second of source now fills two, so the frame times no longer match those in the file.
    // Re-encoding still serves it, which shows that the retiming and not the composition as such
    // rules out the copy.
    ASSERT_TRUE(picture->scaleTimeRange({0, 1'000'000}, 2'000'000));
    EXPECT_TRUE(ExportSession::make(CompositionPtr(retimed), Preset::highestQuality));
    EXPECT_FALSE(ExportSession::make(CompositionPtr(retimed), Preset::passthrough));
    auto presets = ExportSession::exportPresets(retimed);
    EXPECT_EQ(std::find(presets.begin(), presets.end(), Preset::passthrough), presets.end());

    auto gap = std::make_shared<Composition>();
    // Inserted at 500'000, the picture leaves the first half second of the composition empty.
    ASSERT_TRUE(gap->addMutableTrack(MediaType::video)
                    ->insertTimeRange({0, 1'000'000}, *asset->firstTrack(MediaType::video), 500'000));
    EXPECT_FALSE(ExportSession::make(CompositionPtr(gap), Preset::passthrough));

    auto soundOnly = std::make_shared<Composition>();
    ASSERT_TRUE(soundOnly->addMutableTrack(MediaType::audio)
                    ->insertTimeRange({0, 1'000'000}, *asset->firstTrack(MediaType::audio), 0));
    EXPECT_FALSE(ExportSession::make(CompositionPtr(soundOnly), Preset::passthrough));
    EXPECT_TRUE(ExportSession::make(CompositionPtr(soundOnly), Preset::highestQuality));

    // A codec the QuickTime container refuses.
    const auto vp9 =
        makeMovie("export-vp9.webm", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-c:v",
                                      "libvpx-vp9", "-deadline", "realtime"});
    auto vp9Asset = loadAsset(vp9);
    ASSERT_TRUE(vp9Asset);
    // The refusal already comes from make, before an output file type is set on a session. The
    // re-encoding preset accepts the same asset.
    EXPECT_FALSE(ExportSession::make(vp9Asset, Preset::passthrough));
    EXPECT_TRUE(ExportSession::make(vp9Asset, Preset::highestQuality));
}

TEST(ExportSession, CancelMidWayLeavesNoFileAndNoThread) {
    const auto longer =
        makeMovie("export-long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=20",
                                      "-c:v", "libx264", "-preset", "ultrafast"});
    auto asset = loadAsset(longer);
    ASSERT_TRUE(asset);
    const auto composition = compose(asset, {{0, 20'000'000}});
    auto session = ExportSession::make(composition, Preset::hevcHighestQuality);
    ASSERT_TRUE(session);
    session->videoComposition = canvas(composition, {320, 240}, Affine::scale(1, 1));
    session->outputPath = (scratchDir() / "cancelled.mp4").string();
    std::promise<void> finished;
    session->exportAsynchronously([&] { finished.set_value(); });
    // Waiting for 5% of 600 frames, about 30, makes sure that the cancel lands in a running export
    // and not before it has begun. The deadline turns an export that stands still into a failure
    // instead of an endless loop.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (session->progress() < 0.05f && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(session->status(), ExportStatus::exporting);
    session->cancelExport();
    // Well before the rest of a 20 s HEVC export could be written, even on a loaded machine.
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(session->status(), ExportStatus::cancelled);
    EXPECT_LT(session->progress(), 1.0f);
    session.reset();
    // The scan looks for the name of a partly written file anywhere in the folder, since the final
    // path alone would not reveal one left behind under another name.
    for (const auto& entry : std::filesystem::directory_iterator(scratchDir()))
        EXPECT_EQ(entry.path().filename().string().find(".halvorin-writing-"), std::string::npos)
            << entry.path();
    EXPECT_FALSE(std::filesystem::exists(scratchDir() / "cancelled.mp4"));

    // Destroying a running session stops it too.
    auto abandoned = ExportSession::make(composition, Preset::highestQuality);
    ASSERT_TRUE(abandoned);
    abandoned->outputPath = (scratchDir() / "abandoned.mp4").string();
    // An empty callback is allowed. The session is destroyed straight after the start, so the
    // destructor has to cope with an export that may hardly have begun.
    abandoned->exportAsynchronously({});
    abandoned.reset();
    EXPECT_FALSE(std::filesystem::exists(scratchDir() / "abandoned.mp4"));
}

TEST(ExportSession, WriteFailuresAreSentences) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    const auto composition = compose(asset, {{0, 1'000'000}});
    // An ordinary file used as a folder in the path makes the system refuse the output with "Not a
    // directory", without depending on permissions, which would not stop a run as root.
    const auto blocker = scratchDir() / "not-a-folder";
    std::ofstream(blocker) << "x";
    struct Case {
        Preset preset;
        FileType type;
        std::string path;
        std::string text;
    } cases[] = {
        {Preset::highestQuality, FileType::mpeg4, (blocker / "a.mp4").string(),
         "a.mp4 could not be written: Not a directory."},
        {Preset::proRes422LPCM, FileType::mpeg4, (scratchDir() / "p.mp4").string(),
         "p.mp4 could not be written: this file type cannot hold prores."},
        {Preset::highestQuality, FileType::mpeg4, "", "The export has no file to write."},
    };
    for (const auto& c : cases) {
        // Making the session succeeds in all three cases; path and file type are set afterwards,
        // so a bad one can only show when the export runs.
        auto session = ExportSession::make(composition, c.preset);
        ASSERT_TRUE(session);
        session->outputPath = c.path;
        session->outputFileType = c.type;
        ASSERT_EQ(runToEnd(*session), ExportStatus::failed) << c.path;
        ASSERT_TRUE(session->error());
        EXPECT_EQ(session->error()->text, c.text);
        // Pins the number behind the failed status, so that reordering the enumerators is noticed.
        EXPECT_EQ(static_cast<int>(session->status()), 4);
    }
}

TEST(ExportSession, AFullDiskIsASentence) {
    auto asset = loadAsset(source());
    ASSERT_TRUE(asset);
    const auto composition = compose(asset, {{0, 3'000'000}});
    auto session = ExportSession::make(composition, Preset::proRes422LPCM);
    ASSERT_TRUE(session);
    session->outputPath = (scratchDir() / "full.mov").string();
    session->outputFileType = FileType::quickTimeMovie;
    // Files of this process may not grow past 64 kB: writes fail as they do on a full disk.
    const auto status = [&] {
        // The limit lives only as long as this lambda, so it is lifted again before the checks
        // below run. The sound alone exceeds it: 3 s × 48000 samples × 2 bytes is 288'000 bytes
        // for a single channel, against 65'536 allowed.
        const testsupport::FileSizeLimit full(64 * 1024);
        return runToEnd(*session);
    }();
    ASSERT_EQ(status, ExportStatus::failed);
    // The system reports the size limit with its own error, so the reason reads "File too large"
    // here and not the text for a full disk.
    EXPECT_EQ(session->error()->text, "full.mov could not be written: File too large.");
    EXPECT_FALSE(std::filesystem::exists(scratchDir() / "full.mov"));
}

TEST(ExportSession, ASourceThatVanishesIsAnError) {
    // A copy is used because the file gets deleted, and other tests read the shared source.
    const auto doomed = scratchDir() / "doomed.mp4";
    std::filesystem::copy_file(source(), doomed);
    auto asset = loadAsset(doomed);
    ASSERT_TRUE(asset);
    const auto composition = compose(asset, {{0, 2'000'000}});
    auto encoded = ExportSession::make(composition, Preset::highestQuality);
    auto copied = ExportSession::make(composition, Preset::passthrough);
    ASSERT_TRUE(encoded && copied);
    // Both sessions are made while the file still exists, so make has no reason to refuse and the
    // loss is met during the export, once when decoding and once when copying.
    std::filesystem::remove(doomed);
    for (auto* session : {encoded.get(), copied.get()}) {
        session->outputPath = (scratchDir() / "from-doomed.mov").string();
        session->outputFileType = FileType::quickTimeMovie;
        ASSERT_EQ(runToEnd(*session), ExportStatus::failed);
        // Position 0 means the text starts with this sentence; the reason after it is left open,
        // as the two routes may word it differently.
        EXPECT_EQ(session->error()->text.find("doomed.mp4 could not be read"), 0u) << session->error()->text;
        EXPECT_FALSE(std::filesystem::exists(scratchDir() / "from-doomed.mov"));
    }
}

TEST(ExportSession, AnEncodedMovieHoldsExactlyTheFramesOfItsSource) {
    // A length of whole frames that is no whole number of microseconds is rounded to one; the export must
    // not round it up again to one more frame.
    struct Case {
        const char* rate;
        int frames;
        Rational frameDuration;
    } cases[] = {{"30", 152, {1, 30}}, {"25", 100, {1, 25}}, {"30000/1001", 61, {1001, 30000}}};
    // 152 frames at 30 a second last 5'066'666.67 µs, stored as 5'066'667. Times 30 that is
    // 152.00001 frames, which plain rounding up would turn into 153. 61 frames at 30000/1001
    // behave alike (2'035'366.67 µs), while 100 frames at 25 are exactly 4'000'000 µs and serve as
    // the even case.
    for (const auto& c : cases) {
        const auto movie = makeMovie("frames-" + std::to_string(c.frames) + ".mp4",
                                     {"-f", "lavfi", "-i", std::string("testsrc2=size=64x48:rate=") + c.rate,
                                      "-frames:v", std::to_string(c.frames), "-c:v", "libx264"});
        auto asset = loadAsset(movie);
        ASSERT_TRUE(asset);
        // The track's own time range is used, so the rounded length goes into the composition just
        // as the asset reports it.
        const auto composition = compose(asset, {asset->firstTrack(MediaType::video)->timeRange}, false);
        auto session = ExportSession::make(composition, Preset::highestQuality);
        ASSERT_TRUE(session);
        auto video = std::make_shared<VideoComposition>();
        video->renderSize = {64, 48};
        // Built here instead of with canvas(), which fixes the rate at 30; the output has to run
        // at the source's rate for the frame counts to be comparable.
        video->frameDuration = c.frameDuration;
        video->instructions.push_back(
            {{0, composition->duration()},
             LayerInstruction{composition->track(MediaType::video)->trackID(), Affine{}}});
        session->videoComposition = video;
        session->outputPath = (scratchDir() / ("frames-" + std::to_string(c.frames) + "-out.mp4")).string();
        ASSERT_EQ(runToEnd(*session), ExportStatus::completed) << c.rate;
        EXPECT_EQ(streamFacts(session->outputPath, "v:0")["nb_read_frames"], std::to_string(c.frames))
            << c.rate;
    }
}
