// Where a composition's picture changes, read once per file: the memory of source frame lists is asked by
// every build, item and export, keeps what it read until the file changes, and holds no more frame times
// than its bound, letting the least recently used file go first.
#include "Assets.h"

#include <Media/FrameGrid.h>

#include <TestSupport.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

using namespace media;
namespace fs = std::filesystem;

namespace {

// A Matroska file of `frames` uneven frames: its times are in its packets alone.
fs::path uneven(const std::string& name, int frames) {
    return testsupport::makeCountingMovie(
        name, {.seconds = 4,
               .extra = {"-vf", "settb=1/90000,setpts='(N/25+0.006*sin(N*0.9))/TB'", "-fps_mode", "vfr",
                         "-enc_time_base", "1/90000", "-frames:v", std::to_string(frames)}});
}

// The whole picture of a movie, as a build makes it.
Result<FrameGridPtr> gridOf(const fs::path& movie) {
    auto asset = loadAsset(movie);
    auto track = asset ? asset->firstTrack(MediaType::video) : std::nullopt;
    EXPECT_TRUE(track) << movie;
    if (!track)
        return MediaError{"no picture", 0};
    auto composition = std::make_shared<Composition>();
    auto* picture = composition->addMutableTrack(MediaType::video);
    EXPECT_TRUE(picture->insertTimeRange(track->timeRange, *track, 0));
    auto video = std::make_shared<VideoComposition>();
    video->frameDuration = {1, 25};
    video->instructions.push_back({{0, composition->duration()}, LayerInstruction{picture->trackID(), {}}});
    return FrameGrid::of(composition, video);
}

// Reads a movie's grid to the end; the number of its frames.
std::size_t settledFrames(const fs::path& movie) {
    auto grid = gridOf(movie);
    EXPECT_TRUE(grid) << movie;
    if (!grid)
        return 0;
    auto settled = (*grid)->settle();
    EXPECT_TRUE(settled) << movie;
    return settled ? (*settled)->size() : 0;
}

std::size_t reads() {
    return FrameGrid::memory().reads;
}

struct Bound {
    explicit Bound(std::size_t frames) { FrameGrid::boundMemory(frames); }
    ~Bound() { FrameGrid::boundMemory(FrameGrid::memoryBound); }
};

} // namespace

TEST(FrameGrid, AFileIsReadOnceUntilItChanges) {
    const auto made = uneven("grid-once.mkv", 40);
    const auto movie = testsupport::scratchDir() / "grid-once-copy.mkv";
    fs::copy_file(made, movie, fs::copy_options::overwrite_existing);
    const auto before = reads();
    EXPECT_EQ(settledFrames(movie), 40u);
    EXPECT_EQ(reads(), before + 1);

    auto again = gridOf(movie);
    ASSERT_TRUE(again);
    EXPECT_TRUE((*again)->settled()) << "the second build finds the frames remembered";
    EXPECT_EQ((*again)->size(), 40u);
    EXPECT_EQ(reads(), before + 1);

    // The same name, other frames: read again.
    fs::copy_file(uneven("grid-once-30.mkv", 30), movie, fs::copy_options::overwrite_existing);
    fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(2));
    EXPECT_EQ(settledFrames(movie), 30u);
    EXPECT_EQ(reads(), before + 2);
}

TEST(FrameGrid, TheMemoryHoldsItsBoundLettingTheLeastRecentlyUsedGo) {
    const auto a = uneven("grid-lru-a.mkv", 40), b = uneven("grid-lru-b.mkv", 41),
               c = uneven("grid-lru-c.mkv", 42);
    Bound bound(40 + 41 + 10);
    const auto read = [](const fs::path& movie) {
        const auto before = reads();
        settledFrames(movie);
        return reads() - before;
    };
    read(a);
    read(b);
    EXPECT_EQ(read(a), 0u) << "a is remembered";
    EXPECT_LE(FrameGrid::memory().frames, 40u + 41 + 10);
    EXPECT_EQ(read(c), 1u);
    EXPECT_LE(FrameGrid::memory().frames, 40u + 41 + 10);
    EXPECT_EQ(read(a), 0u) << "a was used last before c: b went";
    EXPECT_EQ(read(b), 1u);
}

TEST(FrameGrid, ASteadyRateOnARoundedClockIsOneEntryAndAVaryingRateIsListed) {
    // A Matroska's millisecond clock puts a 30 fps frame 33 or 34 ms after the one before; the MP4 made from
    // it by a copy keeps those times on its own finer clock.
    const auto mkv30 = testsupport::makeCountingMovie("grid-clock-30.mkv", {.rate = 30, .seconds = 2});
    const auto mkv2997 =
        testsupport::makeCountingMovie("grid-clock-2997.mkv", {.exactRate = "30000/1001", .seconds = 2});
    struct Case {
        const char* name;
        fs::path movie;
        std::size_t frames;
        bool steady;
    };
    const Case cases[] = {
        {"30 fps, copied from Matroska to MP4",
         testsupport::makeMovie("grid-clock-30.mp4", {"-i", mkv30.string(), "-c", "copy"}), 60, true},
        {"29.97 fps, copied from Matroska to MP4",
         testsupport::makeMovie("grid-clock-2997.mp4", {"-i", mkv2997.string(), "-c", "copy"}), 60, true},
        {"30 fps Matroska", mkv30, 60, true},
        {"a phone's varying rate, frames up to 8 ms off their places",
         testsupport::makeCountingMovie("grid-clock-phone.mp4",
                                        {.rate = 30,
                                         .seconds = 2,
                                         .extra = {"-vf", "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7))/TB'",
                                                   "-fps_mode", "vfr", "-enc_time_base", "1/90000"}}),
         60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto before = FrameGrid::memory();
        EXPECT_EQ(settledFrames(c.movie), c.frames);
        const auto after = FrameGrid::memory();
        EXPECT_EQ(after.files, before.files + 1);
        EXPECT_EQ(after.frames - before.frames, c.steady ? 1u : c.frames)
            << "frame times remembered: one for a steady rate, one per frame for a varying one";
    }
}

TEST(FrameGrid, ALiveRecordingWithoutALengthIsReadOnce) {
    // A browser's recording: no length, no index; its frames up to 6 ms off their places.
    const auto movie = testsupport::makeMovie(
        "grid-live.webm", {"-f",        "lavfi",
                           "-i",        "testsrc2=size=320x240:rate=30:duration=3",
                           "-vf",       "settb=1/90000,setpts='(N/30+0.006*sin(N*0.9))/TB'",
                           "-fps_mode", "vfr",
                           "-c:v",      "libvpx",
                           "-deadline", "realtime",
                           "-cpu-used", "8",
                           "-b:v",      "8M",
                           "-f",        "webm",
                           "-live",     "1"});
    ASSERT_EQ(testsupport::ffprobe(movie, {"-show_entries", "format=duration", "-of", "csv=p=0"}), "N/A\n");
    const auto size = fs::file_size(movie);
    const auto readsBefore = reads();
    testsupport::waitForQuietReads();
    const auto before = testsupport::bytesRead();
    EXPECT_EQ(settledFrames(movie), 90u) << "each frame once";
    // As the build and the filmstrip load it again after the opening.
    const auto again = loadAsset(movie);
    ASSERT_TRUE(again && again->duration());
    EXPECT_GT(*again->duration(), 2'900'000);
    const auto read = testsupport::bytesRead() - before;
    EXPECT_LT(double(read), 1.5 * double(size)) << read << " bytes read of a file of " << size;
    EXPECT_EQ(reads(), readsBefore) << "the opening's pass over the packets said where the frames are";
}

TEST(FrameGrid, AReadGoesOnWhileAGridWaitsForItAndStopsOnceNoneDoes) {
    const auto movie = testsupport::millionFrames("grid-long.mkv");
    const auto size = fs::file_size(movie);
    const auto readsBefore = reads();
    {
        auto first = gridOf(movie);
        auto second = gridOf(movie);
        ASSERT_TRUE(first && second);
        EXPECT_FALSE((*first)->settled()) << "its frames are read on a worker";
        first->reset();
        auto settled = (*second)->settle();
        ASSERT_TRUE(settled) << settled.error().text;
        EXPECT_TRUE((*settled)->settled());
        EXPECT_EQ(reads(), readsBefore + 1) << "the read the first grid let go went on for the second";
    }

    // Written again: read anew, and let go at once.
    fs::last_write_time(movie, fs::last_write_time(movie) + std::chrono::seconds(2));
    const auto files = FrameGrid::memory().files;
    testsupport::waitForQuietReads();
    const auto before = testsupport::bytesRead();
    {
        auto grid = gridOf(movie);
        ASSERT_TRUE(grid);
        EXPECT_FALSE((*grid)->settled());
    }
    testsupport::waitForQuietReads();
    const auto read = testsupport::bytesRead() - before;
    EXPECT_LT(read, size / 2) << read << " bytes read of a file of " << size;
    EXPECT_EQ(FrameGrid::memory().files, files) << "a read stopped halfway is not remembered";
}
