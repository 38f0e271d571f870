/*
 * Checks how a reel's picture can be copied: as a range of one file, as a composition joining
 * several pieces of one movie, or not at all. The helpers build movies and reels; each test hands
 * a reel to Composer and looks at which alternative comes back. The join is also exported with the
 * passthrough preset and decoded again, so the frames themselves are compared and not just the
 * segments. A span of 500'000 holds five frames of the indexed movie.
 */
#include "ComposerFixtures.h"

#include <Media/ExportSession.h>

#include <future>

using namespace composerfixtures;

namespace {

// A VP9 movie: the QuickTime container refuses its codec, so no copy can be made.
std::string vp9Movie() {
    return testsupport::makeMovie("vp9.webm", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=10:d=2", "-c:v",
                                               "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"})
        .string();
}

// The picture of the halves movie without sound, turned as a phone records.
std::string silentPortrait() {
    return portraitMovie();
}

// The source frame index of every frame of a movie, read from the luma of its middle.
std::vector<int> frameIndexes(const std::filesystem::path& movie) {
    // The filter cuts each 64 by 48 frame to the four pixels in its middle, keeps their luma and
    // averages them to one pixel, so the output is one byte a frame. Passthrough keeps ffmpeg from
    // repeating or dropping frames to even out the rate.
    auto result = testsupport::run(
        "ffmpeg", {"-v", "error", "-i", movie.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-vf",
                   "crop=2:2:31:23,extractplanes=y,scale=1:1", "-f", "rawvideo", "-"});
    EXPECT_EQ(result.status, 0) << result.err;
    std::vector<int> indexes;
    for (unsigned char y : result.out)
        indexes.push_back(frameIndex(y));
    return indexes;
}

// Pieces of one movie: one media entry, untouched spans.
Reel piecesOf(const std::string& path, const std::vector<media::TimeRange>& spans) {
    Reel reel;
    // The pieces all refer to this one id, which makes them pieces of one movie.
    Uuid id = Uuid::random();
    reel.media.push_back(Media{id, path, {}});
    for (const auto& s : spans)
        reel.pieces.push_back(Piece{Uuid::random(), id, s.start, s.duration, s.duration});
    return reel;
}

} // namespace

TEST(PictureCopy, NothingWhereTheReelIsRefusedOrItsMovieUnknown) {
    EXPECT_FALSE(Composer::pictureCopyNow(Reel{}));
    auto turned = reelOf({{indexMovie(), 0, second, second}});
    turned.quarterTurns = 1;
    EXPECT_FALSE(Composer::pictureCopyNow(turned));
    auto unknown = piecesOf(indexMovie(), {{0, second}, {0, second}});
    unknown.media.clear();
    EXPECT_FALSE(Composer::pictureCopyNow(unknown));
}

// Start and duration pass from the piece to the range unchanged. A file without a picture and one
// that is not there give the same answer, so whoever uses the range has to expect that reading it
// fails.
TEST(PictureCopy, OnePieceIsARangeOfItsFileWithoutOpeningIt) {
    struct Case {
        std::string path;
    } cases[] = {
        {indexMovie()},
        {soundOnly()},
        {(testsupport::scratchDir() / "not-there.mov").string()},
    };
    for (const auto& c : cases) {
        auto copy = Composer::pictureCopyNow(reelOf({{c.path, 300'000, 700'000, 700'000}}));
        ASSERT_TRUE(copy) << c.path;
        auto* range = std::get_if<PictureCopyRange>(&*copy);
        ASSERT_TRUE(range) << c.path;
        EXPECT_EQ(range->path, c.path);
        EXPECT_EQ(range->range, (media::TimeRange{300'000, 700'000}));
    }
}

TEST(PictureCopy, SeveralPiecesOfOneMovieAreJoinedBackToBack) {
    auto copy = Composer::pictureCopyNow(piecesOf(indexMovie(), {{500'000, 500'000}, {1'200'000, 300'000}}));
    ASSERT_TRUE(copy);
    auto* joined = std::get_if<PictureCopyJoined>(&*copy);
    ASSERT_TRUE(joined);
    const auto* picture = joined->composition->track(media::MediaType::video);
    const auto* sound = joined->composition->track(media::MediaType::audio);
    ASSERT_TRUE(picture && sound);
    // Each target starts where the one before ends: the first piece fills 0 to 500'000, so the
    // second starts at 500'000 although its source starts at 1'200'000.
    for (const auto* track : {picture, sound}) {
        ASSERT_EQ(track->segments().size(), 2u);
        EXPECT_EQ(track->segments()[0].source, (media::TimeRange{500'000, 500'000}));
        EXPECT_EQ(track->segments()[0].target, (media::TimeRange{0, 500'000}));
        EXPECT_EQ(track->segments()[1].source, (media::TimeRange{1'200'000, 300'000}));
        EXPECT_EQ(track->segments()[1].target, (media::TimeRange{500'000, 300'000}));
    }

    // Exported, the join shows exactly the frames of each piece.
    auto session = media::ExportSession::make(joined->composition, media::Preset::passthrough);
    ASSERT_TRUE(session);
    auto out = testsupport::scratchDir() / "joined.mov";
    session->outputPath = out.string();
    session->outputFileType = media::FileType::quickTimeMovie;
    std::promise<void> finished;
    session->exportAsynchronously([&] { finished.set_value(); });
    finished.get_future().wait();
    ASSERT_EQ(session->status(), media::ExportStatus::completed)
        << (session->error() ? session->error()->text : "");
    // The end of a span is exclusive: 500'000 to 1'000'000 gives frames 5 to 9, and 1'200'000 to
    // 1'500'000 gives 12 to 14.
    EXPECT_EQ(frameIndexes(out), (std::vector<int>{5, 6, 7, 8, 9, 12, 13, 14}));
}

TEST(PictureCopy, JoinsKeepTheTurnAndNeedAPictureTheContainerTakes) {
    auto portrait = Composer::pictureCopyNow(piecesOf(silentPortrait(), {{0, 300'000}, {500'000, 300'000}}));
    ASSERT_TRUE(portrait);
    auto* joined = std::get_if<PictureCopyJoined>(&*portrait);
    ASSERT_TRUE(joined);
    EXPECT_EQ(joined->composition->track(media::MediaType::audio), nullptr) << "a movie without sound";
    auto source = media::Asset::load(silentPortrait());
    ASSERT_TRUE(source);
    EXPECT_EQ(joined->composition->track(media::MediaType::video)->preferredTransform,
              (*source)->firstTrack(media::MediaType::video)->preferredTransform);
    // Without this the comparison above could pass with two identity transforms.
    EXPECT_FALSE(joined->composition->track(media::MediaType::video)->preferredTransform.isIdentity());

    struct Case {
        const char* label;
        std::string path;
    } refused[] = {
        {"sound only", soundOnly()},
        {"a codec QuickTime refuses", vp9Movie()},
        {"a missing file", (testsupport::scratchDir() / "gone.mov").string()},
    };
    // Two pieces are needed here: a single one would be answered with a range without looking into
    // the file.
    for (const auto& c : refused) {
        auto copy = Composer::pictureCopyNow(piecesOf(c.path, {{0, 200'000}, {400'000, 200'000}}));
        EXPECT_FALSE(copy) << c.label;
    }
    // Asked for on a worker.
    EXPECT_TRUE(Composer::pictureCopy(piecesOf(indexMovie(), {{0, 500'000}, {second, 500'000}})).result());
}
