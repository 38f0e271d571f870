/*
 * Builds reels into compositions and checks what comes out: errors, picture size, frame rate,
 * codecs, video instructions and the mapping from timeline to source time. Reels come from reelOf,
 * which turns a list of path, source start, source length and timeline length into media entries
 * and pieces. Where success is expected, built() unwraps the result; on an error it records a
 * failure and returns an empty movie, so the tests assert on pointers before following them. The
 * last test feeds extreme stored values and accepts a result or an error.
 */
#include "ComposerFixtures.h"

using namespace composerfixtures;

// Two kinds of error are kept apart: the player's own, for a reel with nothing to show, and the
// media engine's, passed through so that the file name in it survives.
TEST(ComposerBuild, RefusesEmptyReelsAndPassesMediaErrorsOn) {
    auto empty = Composer::buildNow(Reel{});
    ASSERT_FALSE(empty);
    ASSERT_TRUE(empty.error().playerError());
    EXPECT_EQ(empty.error().errorDescription(), "Open a movie first.");

    // Pieces whose timeline length is zero or negative count as absent, so this reel is refused
    // with the same sentence as one without pieces.
    auto nothing = Composer::buildNow(reelOf({{indexMovie(), 0, second, 0}, {indexMovie(), 0, second, -5}}));
    ASSERT_FALSE(nothing);
    EXPECT_EQ(nothing.error().errorDescription(), "Open a movie first.");

    auto missing = testsupport::scratchDir() / "nowhere.mov";
    auto gone = Composer::buildNow(reelOf({{missing.string(), 0, second, second}}));
    ASSERT_FALSE(gone);
    EXPECT_EQ(gone.error().playerError(), nullptr) << "the media engine's error, unchanged";
    ASSERT_TRUE(gone.error().mediaError());
    EXPECT_NE(gone.error().errorDescription().find("nowhere.mov"), std::string::npos);

    // With both tracks hidden no source is read, so a missing file does not matter.
    auto hidden = reelOf({{missing.string(), 0, second, second}});
    hidden.videoEnabled = hidden.audioEnabled = false;
    auto silent = Composer::buildNow(hidden);
    // Success without a video composition, which is why the picture has to fall back to 1280 × 720
    // instead of a size read from a source.
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->video, nullptr);
    EXPECT_EQ(silent->picture, QSize(1280, 720));

    // A hostile file: not a movie at all.
    auto junk = testsupport::scratchDir() / "junk.mp4";
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // build opens the file.
    std::ofstream(junk) << "not a movie";
    auto bad = Composer::buildNow(reelOf({{junk.string(), 0, second, second}}));
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().mediaError());
}

// The index movie is 64 × 48 at 10 frames a second, so a frame lasts 1/10 s and the one
// instruction covers the full second untransformed.
TEST(ComposerBuild, ReportsSizeRateAndCodecs) {
    auto movie = built(reelOf({{indexMovie(), 0, second, second}}));
    ASSERT_TRUE(movie.video);
    EXPECT_EQ(movie.picture, QSize(64, 48));
    EXPECT_EQ(movie.video->renderSize, QSize(64, 48));
    EXPECT_DOUBLE_EQ(movie.frameRate, 10);
    EXPECT_EQ(movie.video->frameDuration.num, 1);
    EXPECT_EQ(movie.video->frameDuration.den, 10);
    EXPECT_EQ(movie.videoCodec, "avc1");
    EXPECT_EQ(movie.audioCodec, "mp4a");
    ASSERT_EQ(movie.video->instructions.size(), 1u);
    ASSERT_TRUE(movie.video->instructions[0].layer);
    EXPECT_TRUE(movie.video->instructions[0].layer->transform.isIdentity());
    EXPECT_EQ(movie.video->instructions[0].timeRange, (media::TimeRange{0, second}));

    // Without the picture: no video composition, the default size and rate, but still the sound.
    auto reel = reelOf({{indexMovie(), 0, second, second}});
    // Hiding the picture must not disturb the sound: the audio track and its codec stay, while the
    // video track, codec and source size go.
    reel.videoEnabled = false;
    auto blind = built(reel);
    EXPECT_EQ(blind.video, nullptr);
    EXPECT_EQ(blind.picture, QSize(1280, 720));
    EXPECT_DOUBLE_EQ(blind.frameRate, 30);
    EXPECT_EQ(blind.videoCodec, "");
    EXPECT_EQ(blind.audioCodec, "mp4a");
    ASSERT_TRUE(blind.composition->track(media::MediaType::audio));
    EXPECT_EQ(blind.composition->track(media::MediaType::video), nullptr);

    // A short of a reel without a picture still has the default picture size.
    EXPECT_EQ(built(reel, Composer::shortSize).picture, QSize(1280, 720));
}

// Checks tracks rather than rendered pictures, so sound and picture must follow the same mapping.
// In the stretched case 1 s of source fills 2 s, so timeline 1'900'000 maps to source 950'000,
// which lies in frame 9. In the squeezed case 250'000 maps to 1'500'000, frame 15.
TEST(ComposerBuild, MapsTheTimelineOntoTheSourceFrames) {
    const auto movie = indexMovie();
    const auto cases = timelineCases(movie);
    for (const auto& c : cases) {
        auto result = built(reelOf(c.pieces));
        ASSERT_TRUE(result.composition) << c.label;
        EXPECT_EQ(result.composition->duration(), c.duration) << c.label;
        // A track shorter than the composition would let sound and picture end at different times.
        for (auto* track : result.composition->tracks())
            EXPECT_EQ(track->duration(), c.duration) << c.label << " track " << track->trackID();
        for (auto* track : result.composition->tracks())
            for (auto [t, index] : c.frames) {
                // Asked for at timeline time; the segment then converts that time to its source
                // time.
                const auto* segment = track->segment(t);
                ASSERT_TRUE(segment) << c.label << " at " << t;
                // 10 frames a second: the frame shown is the one whose interval holds the source time.
                EXPECT_EQ(segment->sourceTime(t) / 100'000, index) << c.label << " at " << t;
            }
    }
}

// Track ids follow the order in which tracks are first needed, so a reel that opens with sound
// alone gives the audio track id 1.
TEST(ComposerBuild, SoundFirstThenPictureAndSharedSources) {
    auto reel = reelOf({{soundOnly(), 0, 500'000, 500'000}, {indexMovie(), 0, second, second}});
    auto movie = built(reel);
    ASSERT_TRUE(movie.video);
    ASSERT_EQ(movie.video->instructions.size(), 1u);
    // The half second before the first picture gets no instruction at all, unlike a gap between
    // two pictures, which gets one without a layer.
    EXPECT_EQ(movie.video->instructions[0].timeRange, (media::TimeRange{500'000, second}));
    auto* sound = movie.composition->track(media::MediaType::audio);
    auto* picture = movie.composition->track(media::MediaType::video);
    ASSERT_TRUE(sound && picture);
    EXPECT_EQ(sound->trackID(), 1) << "the sound track was made first";
    EXPECT_EQ(picture->trackID(), 2);
    EXPECT_EQ(movie.audioCodec, "mp4a");

    // A picture, then a span without one, then a picture: the middle span is an instruction without a layer.
    auto gap = built(reelOf({{indexMovie(), 0, 500'000, 500'000},
                             {soundOnly(), 0, 500'000, 500'000},
                             {indexMovie(), second, 500'000, 500'000}}));
    ASSERT_EQ(gap.video->instructions.size(), 3u);
    EXPECT_FALSE(gap.video->instructions[1].layer);
    EXPECT_EQ(gap.video->instructions[1].timeRange, (media::TimeRange{500'000, 500'000}));

    // Two media entries that name one path read one asset; a piece of unknown media leaves no gap.
    auto shared = reelOf({{indexMovie(), 0, 500'000, 500'000}, {indexMovie(), second, 500'000, 500'000}});
    // Its media id matches no entry in the reel. Were its second of timeline kept, the next
    // segment would start at 1'500'000 and not at 500'000.
    shared.pieces.insert(shared.pieces.begin() + 1, Piece{Uuid::random(), Uuid::random(), 0, second, second});
    auto one = built(shared);
    const auto& segments = one.composition->track(media::MediaType::video)->segments();
    ASSERT_EQ(segments.size(), 2u);
    // reelOf gives the two entries different ids, so the shared asset can only come from their
    // equal paths.
    EXPECT_EQ(segments[0].asset, segments[1].asset);
    EXPECT_EQ(segments[1].target.start, 500'000);
}

// Both outcomes must come back through the future unchanged, the error as well as the movie.
TEST(ComposerBuild, BuildsOnAWorker) {
    auto future = Composer::build(reelOf({{indexMovie(), 0, second, second}}));
    auto result = future.result();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->picture, QSize(64, 48));
    auto failed = Composer::build(Reel{}).result();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errorDescription(), "Open a movie first.");
}

// Stored values may be anything a 64-bit field can hold, so the sums and turn counts here lie at
// or beyond its limits.
TEST(ComposerBuild, HostileStoredReelsGiveAResultOrAnErrorNeverACrash) {
    // 2^62 fits in 64 bits, but two of them make 2^63, one more than the largest signed value, so
    // adding up the timelines of three such pieces would overflow.
    constexpr std::int64_t huge = std::int64_t(1) << 62;
    const auto movie = indexMovie();
    struct Case {
        const char* label;
        std::vector<Source> pieces;
        // The smallest value has no positive counterpart in 64 bits, so merely negating it would
        // overflow.
        std::int64_t turns;
    } cases[] = {
        {"the smallest turn count", {{movie, 0, second, second}}, INT64_MIN},
        {"the largest turn count", {{movie, 0, second, second}}, INT64_MAX},
        {"a negative source start", {{movie, -second, second, second}}, 0},
        {"a source far past the movie", {{movie, 100 * second, second, second}}, 0},
        {"a source range running past the end", {{movie, second, 100 * second, 100 * second}}, 0},
        {"timelines beyond any clock",
         {{movie, 0, second, huge}, {movie, 0, second, huge}, {movie, 0, 1, huge}},
         0},
        {"a source start beyond any clock", {{movie, huge, huge, second}, {movie, 0, second, second}}, 0},
        {"a tiny piece squeezed from a long span", {{movie, 0, 2 * second, 1}}, 0},
    };
    for (const auto& c : cases) {
        auto reel = reelOf(c.pieces);
        reel.quarterTurns = c.turns;
        auto result = Composer::buildNow(reel);
        // Either outcome is accepted, but it must be usable: a duration that is not negative and a
        // picture at least 2 wide, or an error that says something.
        if (result) {
            EXPECT_GE(result->composition->duration(), 0) << c.label;
            EXPECT_GE(result->picture.width(), 2) << c.label;
        } else {
            EXPECT_FALSE(result.error().errorDescription().empty()) << c.label;
        }
        reel.quarterTurns = 0;
        Composer::pictureCopyNow(reel); // nothing or a copy; never a crash
    }
}
