#include "ComposerFixtures.h"

using namespace composerfixtures;

TEST(ComposerRender, ShowsTheRightFrameAtTheRightTime) {
    const auto movie = indexMovie();
    const auto cases = timelineCases(movie);
    for (const auto& c : cases) {
        auto result = built(reelOf(c.pieces));
        ASSERT_TRUE(result.composition) << c.label;
        EXPECT_EQ(result.composition->duration(), c.duration) << c.label;
        for (auto* track : result.composition->tracks())
            EXPECT_EQ(track->duration(), c.duration) << c.label << " track " << track->trackID();
        media::Renderer renderer(result.composition, result.video);
        for (auto [t, index] : c.frames)
            EXPECT_EQ(frameIndex(luma(renderer, t, 32, 24)), index) << c.label << " at " << t;
    }
}

TEST(ComposerRender, TurnsAndMirrorsThePicture) {
    const auto halves = halvesMovie();
    // Where the white half of the source lands: probe two points, one that must
    // be white, one black.
    struct Case {
        const char* label;
        std::int64_t turns;
        bool flipH, flipV;
        QSize size;
        QPoint white, black;
    } cases[] = {
        {"as recorded", 0, false, false, {64, 48}, {8, 24}, {56, 24}},
        {"quarter turn: the left edge on top", 1, false, false, {48, 64}, {24, 8}, {24, 56}},
        {"half turn", 2, false, false, {64, 48}, {56, 24}, {8, 24}},
        {"minus one: the left edge below", -1, false, false, {48, 64}, {24, 56}, {24, 8}},
        {"mirrored", 0, true, false, {64, 48}, {56, 24}, {8, 24}},
        {"upside down keeps left and right", 0, false, true, {64, 48}, {8, 24}, {56, 24}},
        {"mirrored, then turned", 1, true, false, {48, 64}, {24, 56}, {24, 8}},
    };
    for (const auto& c : cases) {
        auto reel = reelOf({{halves, 0, second, second}});
        reel.quarterTurns = c.turns;
        reel.flipHorizontal = c.flipH;
        reel.flipVertical = c.flipV;
        auto movie = built(reel);
        EXPECT_EQ(movie.picture, c.size) << c.label;
        media::Renderer renderer(movie.composition, movie.video);
        EXPECT_GT(luma(renderer, 0, c.white.x(), c.white.y()), 200) << c.label;
        EXPECT_LT(luma(renderer, 0, c.black.x(), c.black.y()), 40) << c.label;
    }

    // A phone's portrait recording stands upright at its turned size.
    auto portrait = built(reelOf({{portraitMovie(), 0, second, second}}));
    EXPECT_EQ(portrait.picture, QSize(48, 64));
    media::Renderer upright(portrait.composition, portrait.video);
    EXPECT_GT(luma(upright, 0, 24, 8), 200) << "turned clockwise: the left half on top";
    EXPECT_LT(luma(upright, 0, 24, 56), 40);
}

TEST(ComposerRender, MixedSizesSitTopLeftAndShortsFillTheFrame) {
    auto mixed = built(reelOf({{smallMovie(), 0, 500'000, 500'000}, {indexMovie(), 0, second, second}}));
    EXPECT_EQ(mixed.picture, QSize(64, 48));
    EXPECT_DOUBLE_EQ(mixed.frameRate, 10) << "the last picture span's rate";
    {
        media::Renderer renderer(mixed.composition, mixed.video);
        EXPECT_NEAR(luma(renderer, 100'000, 8, 8), 126, 12) << "the small picture, unscaled at the top-left";
        EXPECT_LT(luma(renderer, 100'000, 50, 40), 24) << "the empty background beside it";
    }

    auto portraitShort = built(reelOf({{indexMovie(), 0, second, second}}), Composer::shortSize);
    EXPECT_EQ(portraitShort.picture, QSize(1080, 1920));
    media::Renderer renderer(portraitShort.composition, portraitShort.video);
    renderer.setPictureFormat(AV_PIX_FMT_YUV420P, QSize(108, 192)); // the whole canvas, smaller
    // Covered edge to edge: the grey of frame 5 everywhere, no black bars.
    for (auto [x, y] : {std::pair{1, 1}, {54, 96}, {106, 190}})
        EXPECT_EQ(frameIndex(luma(renderer, 500'000, x, y)), 5) << x << "," << y;
}

TEST(ComposerRender, BlackBeforeTheFirstPicture) {
    auto movie = built(reelOf({{soundOnly(), 0, 500'000, 500'000}, {indexMovie(), 0, second, second}}));
    media::Renderer renderer(movie.composition, movie.video);
    EXPECT_LT(luma(renderer, 100'000, 32, 24), 24) << "black before the first picture";
    EXPECT_EQ(frameIndex(luma(renderer, 600'000, 32, 24)), 1);
}

TEST(ComposerRender, ATinyPictureScaledUpFillsItsWholeFrame) {
    // Grey pictures too small to show, odd and even, upright and turned: scaled up whole, each fills its
    // frame to the last row and column, with no black edge beside it. (The colour source alone evens odd
    // sizes: the scaler makes them.)
    const struct {
        const char* size;
        const char* pixels;
        std::int64_t turns;
        QSize frame;
    } cases[] = {
        {"3x5", "yuv420p", 0, {18, 30}}, {"3x5", "yuv444p", 1, {30, 18}}, {"17x9", "yuv420p", 0, {34, 18}},
        {"7x9", "yuv444p", 0, {28, 36}}, {"2x2", "yuv420p", 0, {16, 16}}, {"15x15", "yuv444p", 0, {30, 30}},
        {"5x3", "yuv420p", 2, {30, 18}},
    };
    for (const auto& c : cases) {
        const std::string scale = std::string(c.size).replace(std::string(c.size).find('x'), 1, ":");
        const auto movie = testsupport::makeMovie(
            std::string("tiny-grey-") + c.size + "-" + c.pixels + ".mkv",
            {"-f", "lavfi", "-i",
             std::string("color=c=gray:r=10:d=1:s=32x32,scale=") + scale + ",setsar=1,format=" + c.pixels,
             "-c:v", "ffv1"});
        auto reel = reelOf({{movie, 0, 500'000, 500'000}});
        reel.quarterTurns = c.turns;
        const auto result = built(reel);
        const QSize frame = result.picture;
        const std::string label = std::string(c.size) + " " + c.pixels + " turned " + std::to_string(c.turns);
        EXPECT_EQ(frame, c.frame) << label << ": " << frame.width() << "x" << frame.height();
        media::Renderer renderer(result.composition, result.video);
        for (auto [x, y] : {std::pair{0, 0},
                            {frame.width() - 1, 0},
                            {0, frame.height() - 1},
                            {frame.width() - 1, frame.height() - 1},
                            {frame.width() / 2, frame.height() / 2}})
            EXPECT_GT(luma(renderer, 100'000, x, y), 90) << label << " at " << x << "," << y;
    }
}
