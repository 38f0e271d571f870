// Where a composition's picture changes, read once per file: the memory of source frame lists is asked by
// every build, item and export, keeps what it read until the file changes, and holds no more frame times
// than its bound, letting the least recently used file go first.
#include "Assets.h"

#include <Media/FrameGrid.h>

#include <TestSupport.h>

#include <chrono>
#include <filesystem>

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
