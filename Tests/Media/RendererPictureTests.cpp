/*
 * Checks the pictures a Renderer makes from an edited video track: which source frame shows at a
 * given time, where the transform puts it, and in which size, format and colours it comes out. The
 * counting fixtures carry their frame number in their brightness, so the tests read single pixels
 * instead of comparing stored images. A movie from the test support goes through Asset::load into
 * build, which pairs a track with instructions that name it by ID, and the Renderer made from both
 * answers picture calls.
 */
#include <Media/Renderer.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

using namespace media;
using testsupport::lumaIndex;

namespace {

// Frame n of a fixture starts at n × 40'000, so tolerance aside an expected index is the source
// time divided by this and rounded down: 1'500'000 gives 37.
constexpr Micros frame = 40'000; // the fixtures run at 25 frames a second
// The latest time before a frame starts that still shows the frame before it.
constexpr Micros justBefore = frameTolerance + 1;
constexpr int black = -2;

// ASSERT macros need a function that returns void, so a failed load is recorded by EXPECT and the
// caller gets null.
AssetPtr counting(const std::string& name, testsupport::CountingMovie movie = {}) {
    auto asset = Asset::load(testsupport::makeCountingMovie(name, movie).string());
    EXPECT_TRUE(asset.ok()) << (asset.ok() ? "" : asset.error().text);
    return asset.ok() ? *asset : nullptr;
}

// Pieces of one source as (source start, source length, timeline length), back to back from 0.
struct Piece {
    Micros start, length, timeline;
};

struct Built {
    CompositionPtr composition;
    VideoCompositionPtr video;
};

Built build(const AssetPtr& asset, const std::vector<Piece>& pieces, Affine transform = {},
            QSize render = {64, 48}) {
    auto composition = std::make_shared<Composition>();
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = render;
    video->frameDuration = {1, 25};
    auto* track = composition->addMutableTrack(MediaType::video);
    const auto source = *asset->firstTrack(MediaType::video);
    Micros at = 0;
    for (const auto& p : pieces) {
        // The piece goes in at its source length and is retimed while it is still the last on the
        // track. The next one starts at the retimed end: after 400'000 slowed to 800'000 it goes
        // in at 800'000.
        EXPECT_TRUE(track->insertTimeRange({p.start, p.length}, source, at).ok());
        if (p.timeline != p.length) {
            EXPECT_TRUE(track->scaleTimeRange({at, p.length}, p.timeline).ok());
        }
        video->instructions.push_back({{at, p.timeline}, LayerInstruction{track->trackID(), transform}});
        at += p.timeline;
    }
    return {composition, video};
}

// The index the picture shows at (x, y) of a yuv420p frame; `black` for black.
int shown(const AVFrame* f, int x, int y) {
    const int luma = f->data[0][y * f->linesize[0] + x];
    // Limited-range black is luma 16; one step of slack allows for rounding.
    if (luma <= 17)
        return black;
    return lumaIndex(luma);
}

int centre(const AVFrame* f) {
    return shown(f, f->width / 2, f->height / 2);
}

bool white(const AVFrame* f, int x, int y) {
    return f->data[0][y * f->linesize[0] + x] > 200;
}

struct Probe {
    Micros t;
    int index;
};

// One renderer answers the list in the order given, so a probe earlier than the one before it also
// tests going back. A failed ASSERT leaves this helper, not the test that called it.
void expectIndices(Renderer& renderer, const std::vector<Probe>& probes) {
    for (const auto& p : probes) {
        auto picture = renderer.picture(p.t);
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        EXPECT_EQ(centre(picture->get()), p.index) << "at " << p.t;
        // The picture is stamped with the time asked for, not with the start of its source frame:
        // at 1'999'999 frame 49 shows, which starts at 1'960'000.
        EXPECT_EQ((*picture)->pts, p.t);
    }
}

} // namespace

// Each probe maps timeline time to source time and then to a frame. In the joined cut, 700'000 is
// 300'000 into the second piece, so source 1'500'000 and frame 37. At double speed, 20'000 is
// 40'000 past source 800'000, so frame 21. In the slowed case the last microsecond, 1'199'999,
// expects 19: frame 20 starts where the piece's source ends and must not leak in.
TEST(RendererPicture, ShowsTheFramePresentedAtEachTimeThroughCutsJoinsAndRetiming) {
    const auto withB = counting("render-b.mp4");
    const auto withoutB = counting("render-nob.mp4", {.bFrames = 0});
    struct Case {
        const char* name;
        std::vector<Piece> pieces;
        std::vector<Probe> probes;
    } cases[] = {
        {"whole, in order, back and ahead",
         {{0, 2'000'000, 2'000'000}},
         {{0, 0},
          {frame - justBefore, 0},
          {frame - frameTolerance, 1}, // a frame that starts a tolerance later is the one shown
          {frame, 1},
          {1'000'000, 25},
          {1'999'999, 49},
          {3 * frame, 3},
          {1'600'000, 40},
          {1'640'000, 41},
          {5 * frame + 20'000, 5}}},
        {"a cut joined to a later cut",
         {{400'000, 400'000, 400'000}, {1'200'000, 400'000, 400'000}},
         {{0, 10},
          {400'000 - justBefore, 19},
          {400'000 - frameTolerance, 30},
          {400'000, 30},
          {700'000, 37},
          {100'000, 12}}},
        {"a piece slowed to twice its length",
         {{0, 400'000, 800'000}, {400'000, 400'000, 400'000}},
         {{0, 0},
          {2 * frame - justBefore, 0},
          {2 * frame, 1},
          {800'000 - justBefore, 9},
          {800'000, 10},
          {1'199'999, 19}}},
        {"a piece sped up to half its length",
         {{800'000, 800'000, 400'000}},
         {{0, 20}, {frame / 2, 21}, {399'999, 39}}},
        {"a start between frames rounds to the frame shown then",
         {{frame + frame / 2, 400'000, 400'000}},
         {{0, 1}, {frame / 2 - justBefore, 1}, {frame / 2, 2}}},
    };
    // B-frames are stored in another order than they are shown in. The same probes on both movies
    // make sure that this order does not change the answer.
    for (const auto* asset : {&withB, &withoutB}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asset == &withB ? " (B-frames)" : " (no B-frames)"));
            auto built = build(*asset, c.pieces);
            Renderer renderer(built.composition, built.video);
            expectIndices(renderer, c.probes);
        }
    }
}

// The pieces hold 400'000 / 40'000 = 10 frames from 5 on and 5 frames from 25 on. Comparing the
// whole list catches a frame repeated or skipped at the join, between k = 9 and k = 10.
TEST(RendererPicture, PlaysEveryFrameInOrderAcrossAJoin) {
    const auto asset = counting("render-b.mp4");
    auto built = build(asset, {{200'000, 400'000, 400'000}, {1'000'000, 200'000, 200'000}});
    Renderer renderer(built.composition, built.video);
    std::vector<int> seen;
    for (int k = 0; k < 15; ++k) {
        auto picture = renderer.picture(built.video->frameTime(k));
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        seen.push_back(centre(picture->get()));
    }
    EXPECT_EQ(seen, (std::vector<int>{5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 25, 26, 27, 28, 29}));
}

// Black is expected under an instruction without a layer (500'000), under a layer whose track is
// empty then (900'000), past the last instruction (1'700'000) and before 0. The probe at 1'300'000
// is 100'000 into the later piece, so frame 2 proves that drawing resumes after the gap.
TEST(RendererPicture, BlackWhereNothingIsShown) {
    const auto asset = counting("render-b.mp4");
    auto built = build(asset, {{0, 400'000, 400'000}});
    auto video = std::make_shared<VideoComposition>(*built.video);
    video->instructions.push_back({{400'000, 400'000}, std::nullopt}); // a span without a layer
    auto composition = std::make_shared<Composition>(*built.composition);
    auto* track = composition->track(MediaType::video);
    // A later piece after a gap in the track, under an instruction that does have a layer.
    ASSERT_TRUE(track->insertTimeRange({0, 400'000}, *asset->firstTrack(MediaType::video), 1'200'000).ok());
    video->instructions.push_back({{800'000, 800'000}, LayerInstruction{track->trackID(), {}}});
    Renderer renderer(composition, video);
    expectIndices(
        renderer,
        {{0, 0}, {500'000, black}, {900'000, black}, {1'300'000, 2}, {1'700'000, black}, {-1, black}});
}

// A transform {a, b, c, d, tx, ty} takes (x, y) to (a·x + c·y + tx, b·x + d·y + ty). The clockwise
// quarter turn {0, 1, -1, 0, 48, 0} thus puts the corner's point (4, 4) at (48 - 4, 4) = (44, 4),
// its probe. In the last case the move by -20 comes after the turn, so the same point lands on
// (24, 4).
TEST(RendererPicture, TurnsMirrorsAndScalesLikeTheTransformSays) {
    const auto asset = counting("render-b.mp4");
    // The white corner of the 64 × 48 source starts at the top left (16 × 12).
    struct Case {
        const char* name;
        Affine transform;
        QSize render;
        QPoint cornerProbe; // a canvas point that must be white
        QPoint darkProbe;   // one that must not
    } cases[] = {
        {"as it is", {}, {64, 48}, {4, 4}, {60, 4}},
        {"quarter turn clockwise", {0, 1, -1, 0, 48, 0}, {48, 64}, {44, 4}, {4, 4}},
        {"quarter turn counter-clockwise", {0, -1, 1, 0, 0, 64}, {48, 64}, {4, 60}, {4, 4}},
        {"half turn", {-1, 0, 0, -1, 64, 48}, {64, 48}, {60, 44}, {4, 4}},
        {"mirrored left and right", {-1, 0, 0, 1, 64, 0}, {64, 48}, {60, 4}, {4, 4}},
        {"mirrored top and bottom", {1, 0, 0, -1, 0, 48}, {64, 48}, {4, 44}, {4, 4}},
        {"scaled up by 2", Affine::scale(2, 2), {128, 96}, {28, 20}, {36, 28}},
        {"scaled down and moved",
         Affine::scale(0.5, 0.5).then(Affine::translation(16, 12)),
         {64, 48},
         {19, 14},
         {26, 20}},
        {"turned and cut off at the left",
         Affine{0, 1, -1, 0, 48, 0}.then(Affine::translation(-20, 0)),
         {48, 64},
         {24, 4},
         {10, 40}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto built = build(asset, {{0, 400'000, 400'000}}, c.transform, c.render);
        Renderer renderer(built.composition, built.video);
        auto picture = renderer.picture(3 * frame);
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        const AVFrame* f = picture->get();
        EXPECT_EQ(f->width, c.render.width());
        EXPECT_EQ(f->height, c.render.height());
        EXPECT_TRUE(white(f, c.cornerProbe.x(), c.cornerProbe.y()));
        EXPECT_FALSE(white(f, c.darkProbe.x(), c.darkProbe.y()));
        // Uncovered canvas is not white either, so the dark probe must also show frame 3: it lies
        // inside the drawn picture but outside the corner.
        EXPECT_EQ(shown(f, c.darkProbe.x(), c.darkProbe.y()), 3);
    }
}

// The centre (32, 24) stays put under the turn. Turned back, the canvas point (1, 1) lies (-31 -
// 23) × 0.707 ≈ -38 from the centre along the source's width, beyond the half width of 32, so no
// source pixel covers it. The point (62, 46) comes out near 37 on the other side.
TEST(RendererPicture, ANonRightAngleTurnTakesTheSlowPathCorrectly) {
    const auto asset = counting("render-b.mp4");
    const double r = std::sqrt(0.5);
    // An eighth turn about the picture's centre, on a canvas of the same size.
    const Affine eighth =
        Affine::translation(-32, -24).then({r, r, -r, r, 0, 0}).then(Affine::translation(32, 24));
    auto built = build(asset, {{0, 400'000, 400'000}}, eighth);
    Renderer renderer(built.composition, built.video);
    auto picture = renderer.picture(4 * frame);
    ASSERT_TRUE(picture.ok()) << picture.error().text;
    EXPECT_EQ(centre(picture->get()), 4);
    EXPECT_EQ(shown(picture->get(), 1, 1), black); // the corners are uncovered
    EXPECT_EQ(shown(picture->get(), 62, 46), black);
}

// An empty size stands for the render size, here 64 × 48. YUV is expected in limited range and RGB
// in full range.
TEST(RendererPicture, OutputFormatsSizesAndColourTags) {
    const auto asset = counting("render-b.mp4");
    auto built = build(asset, {{0, 400'000, 400'000}});
    struct Case {
        AVPixelFormat format;
        QSize size;
        AVColorRange range;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, {}, AVCOL_RANGE_MPEG},
        {AV_PIX_FMT_YUV422P10LE, {}, AVCOL_RANGE_MPEG},
        {AV_PIX_FMT_RGB0, {32, 24}, AVCOL_RANGE_JPEG},
        {AV_PIX_FMT_RGBA, {31, 23}, AVCOL_RANGE_JPEG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(av_get_pix_fmt_name(c.format));
        Renderer renderer(built.composition, built.video);
        renderer.setPictureFormat(c.format, c.size);
        auto picture = renderer.picture(0);
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        const AVFrame* f = picture->get();
        const QSize expected = c.size.isEmpty() ? QSize(64, 48) : c.size;
        EXPECT_EQ(f->format, c.format);
        EXPECT_EQ(QSize(f->width, f->height), expected);
        EXPECT_EQ(f->color_range, c.range);
        EXPECT_EQ(f->color_primaries, AVCOL_PRI_BT709);
        if (c.format == AV_PIX_FMT_RGBA) {
            EXPECT_EQ(f->data[0][3], 255); // opaque
        }
    }
}

// The tolerance of 6 is tight enough to catch a wrong matrix: BT.601 red read as BT.709 gives a
// green of about 25, and BT.709 red read as BT.601 gives a red of about 233.
TEST(RendererPicture, ColourFollowsTheSourceTagsAndComesOutAsBT709) {
    // Pure red made at the source's own matrix must stay red after the move to BT.709.
    struct Case {
        const char* name;
        std::vector<std::string> tags;
    } cases[] = {
        {"untagged small (BT.601)", {}},
        {"tagged BT.709", {"-colorspace", "bt709", "-color_primaries", "bt709", "-color_trc", "bt709"}},
        {"full range", {"-color_range", "pc"}},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> arguments{"-f",       "lavfi",   "-i",  "color=red:s=64x48:d=0.2",
                                           "-c:v",     "libx264", "-qp", "0",
                                           "-pix_fmt", "yuv444p"};
        // The tag options label the stream, while the scale filter puts the samples into the
        // matching range or matrix. The untagged case gets neither.
        if (!c.tags.empty() && c.tags[0] == "-color_range")
            arguments.insert(arguments.end(), {"-vf", "scale=out_range=pc:out_color_matrix=bt601"});
        arguments.insert(arguments.end(), c.tags.begin(), c.tags.end());
        if (!c.tags.empty() && c.tags[0] == "-colorspace")
            arguments.insert(arguments.end(), {"-vf", "scale=out_color_matrix=bt709"});
        auto path = testsupport::makeMovie("red" + std::to_string(n++) + ".mp4", arguments);
        auto asset = Asset::load(path.string());
        ASSERT_TRUE(asset.ok());
        auto built = build(*asset, {{0, 200'000, 200'000}});
        Renderer renderer(built.composition, built.video);
        renderer.setPictureFormat(AV_PIX_FMT_RGB24);
        auto picture = renderer.picture(0);
        ASSERT_TRUE(picture.ok());
        // Pixel (32, 24), the middle of the picture: 32 pixels of 3 bytes make byte 96 of row 24.
        const std::uint8_t* p = (*picture)->data[0] + 24 * (*picture)->linesize[0] + 32 * 3;
        EXPECT_NEAR(p[0], 255, 6);
        EXPECT_NEAR(p[1], 0, 6);
        EXPECT_NEAR(p[2], 0, 6);
    }
}

TEST(RendererPicture, WithoutAVideoCompositionTheTrackShowsTurnedAtItsOwnSize) {
    // The movie has its own name because the next call changes the file on disk, which other tests
    // of render-b.mp4 must not see. The matrix has to be in place before the asset is loaded.
    auto path = testsupport::makeCountingMovie("render-portrait.mp4");
    testsupport::setDisplayMatrix(path, 0, 1, -1, 0, 48, 0);
    auto asset = Asset::load(path.string());
    ASSERT_TRUE(asset.ok());
    auto composition = std::make_shared<Composition>();
    auto* track = composition->addMutableTrack(MediaType::video);
    const auto source = *(*asset)->firstTrack(MediaType::video);
    ASSERT_TRUE(track->insertTimeRange(source.timeRange, source, 0).ok());
    track->preferredTransform = source.preferredTransform;
    Renderer renderer(composition, nullptr);
    EXPECT_EQ(renderer.renderSize(), QSize(48, 64));
    auto picture = renderer.picture(2 * frame);
    ASSERT_TRUE(picture.ok());
    EXPECT_EQ(centre(picture->get()), 2);
    EXPECT_TRUE(white(picture->get(), 44, 4)); // the corner turned to the top right
}

// The window runs from t - before to t + after. For 1'560'000 it is 1'460'000 to 1'660'000 and
// holds the keyframe at 1'600'000. For 300'000 it is 280'000 to 320'000 without a keyframe, so
// frame 7 at 280'000 shows. With both tolerances zero the reported time is the one asked for,
// 1'100'000, though frame 27 starts at 1'080'000.
TEST(RendererPicture, TolerantTimesTakeANearbyKeyframe) {
    const auto asset = counting("render-b.mp4"); // keyframes every 10 frames
    auto built = build(asset, {{0, 2'000'000, 2'000'000}});
    Renderer renderer(built.composition, built.video);
    struct Case {
        Micros t, before, after;
        int index;
        Micros shownTime;
    } cases[] = {
        {500'000, 400'000, 400'000, 10, 400'000},     // the keyframe before
        {1'560'000, 100'000, 100'000, 40, 1'600'000}, // the keyframe just after
        {1'100'000, 0, 0, 27, 1'100'000},             // exact
        {300'000, 20'000, 20'000, 7, 280'000},        // no keyframe near: the frame at or before
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.t);
        Micros actual = -1;
        auto picture = renderer.picture(c.t, c.before, c.after, &actual);
        ASSERT_TRUE(picture.ok());
        EXPECT_EQ(centre(picture->get()), c.index);
        EXPECT_EQ(actual, c.shownTime);
    }
}

TEST(RendererPicture, OddAndTinyPicturesRender) {
    struct Case {
        const char* name;
        std::string filter;
    } cases[] = {{"one pixel", "scale=1:1"}, {"odd sizes", "scale=33:17,setsar=1"}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = testsupport::makeMovie(
            "tiny" + std::to_string(n++) + ".mov",
            {"-f", "lavfi", "-i", "color=white:s=64x48:d=0.2", "-vf", c.filter, "-c:v", "png"});
        auto asset = Asset::load(path.string());
        ASSERT_TRUE(asset.ok());
        const auto track = *(*asset)->firstTrack(MediaType::video);
        const auto natural = track.naturalSize.toSize();
        // A clockwise quarter turn, moved right by the height to stay on the canvas. The canvas is
        // at least 2 on a side, so a one-pixel picture covers just (0, 0), the point probed.
        auto built =
            build(*asset, {{0, 200'000, 200'000}}, {0, 1, -1, 0, static_cast<double>(natural.height()), 0},
                  {std::max(2, natural.height()), std::max(2, natural.width())});
        Renderer renderer(built.composition, built.video);
        auto picture = renderer.picture(0);
        ASSERT_TRUE(picture.ok()) << picture.error().text;
        EXPECT_TRUE(white(picture->get(), 0, 0));
    }
}

// The file exists while the asset loads and is gone before the renderer is made, so the error has
// to come out of picture as a result.
TEST(RendererPicture, AMissingSourceIsAnErrorNotACrash) {
    auto path = testsupport::scratchDir() / "gone.mp4";
    // A copy is removed, not the fixture other tests use. Overwriting lets the test run over a
    // copy left by a stopped run.
    std::filesystem::copy_file(testsupport::makeCountingMovie("render-b.mp4"), path,
                               std::filesystem::copy_options::overwrite_existing);
    auto asset = Asset::load(path.string());
    ASSERT_TRUE(asset.ok());
    auto built = build(*asset, {{0, 400'000, 400'000}});
    std::filesystem::remove(path);
    Renderer renderer(built.composition, built.video);
    auto picture = renderer.picture(0);
    ASSERT_FALSE(picture.ok());
    EXPECT_EQ(picture.error().text, "gone.mp4 could not be read: No such file or directory.");
}
