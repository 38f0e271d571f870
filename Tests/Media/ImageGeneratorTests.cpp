/*
 * Asks a generator for single pictures of small generated movies and checks what comes back: which
 * frame it is, at what size, which way up, and with which error text. The movies carry their own
 * evidence, a grey that encodes the frame's number and a white corner that betrays the
 * orientation, so the two helpers below can judge a picture from a few pixels. The pictures come
 * first from a bare asset, then from a composition with its video composition, and last from
 * sources that cannot give one.
 */
#include "Assets.h"
#include <Media/ImageGenerator.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;

namespace {

// The frame index of a counting movie's grey, read back from full-range RGB.
int indexAt(const QImage& image, int x, int y) {
    const int red = qRed(image.pixel(x, y));
    // Full-range 0 to 255 goes back to video luma 16 to 235, so red 255 gives 235. Red alone will
    // do because a grey has equal channels.
    return testsupport::lumaIndex(static_cast<int>(std::lround(16 + red * 219.0 / 255)));
}

bool white(const QImage& image, int x, int y) {
    return qRed(image.pixel(x, y)) > 230;
}

} // namespace

TEST(ImageGenerator, ExactAndTolerantImagesOfAnAsset) {
    const auto asset = loadAsset(testsupport::makeCountingMovie("stills.mp4"));
    ASSERT_TRUE(asset);
    // One generator serves all the cases, so their order matters: the fourth asks for a time
    // before the one just reached.
    ImageGenerator generator(asset);
    struct Case {
        Micros time, before, after;
        // Frames last 40 ms: 1'234'000 / 40'000 is 30.85, hence frame 30, and 1'999'999 still
        // falls in frame 49.
        int index;
        Micros actual;
    } cases[] = {
        {0, 0, 0, 0, 0},
        {1'234'000, 0, 0, 30, 1'234'000},
        {500'000, 400'000, 400'000, 10, 400'000}, // the keyframe before will do
        {80'000, 0, 0, 2, 80'000},                // back again, exactly
        {1'999'999, 0, 0, 49, 1'999'999},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time);
        generator.requestedTimeToleranceBefore = c.before;
        generator.requestedTimeToleranceAfter = c.after;
        // No valid time is negative, so a call that left this unset would fail the comparison
        // below.
        Micros actual = -1;
        auto image = generator.copyImage(c.time, &actual);
        ASSERT_TRUE(image.ok()) << image.error().text;
        EXPECT_EQ(image->size(), QSize(64, 48));
        EXPECT_EQ(image->format(), QImage::Format_RGBX8888);
        EXPECT_EQ(indexAt(*image, 32, 24), c.index);
        EXPECT_EQ(actual, c.actual);
    }
}

TEST(ImageGenerator, SizeAndOrientation) {
    auto path = testsupport::makeCountingMovie("stills-portrait.mp4");
    // A stored point (x, y) shows at (48 - y, x), which takes the pixel at (2, 2) to (45, 2).
    testsupport::setDisplayMatrix(path, 0, 1, -1, 0, 48, 0); // shown a quarter turn clockwise
    const auto asset = loadAsset(path);
    ASSERT_TRUE(asset);
    struct Case {
        const char* name;
        bool turn;
        QSize maximum;
        QSize size;
        // Fitting 48 x 64 into 24 x 24 scales by 24/64, giving 18 x 24 and moving the corner in
        // step.
        QPoint corner; // where the white corner shows
    } cases[] = {
        {"as stored", false, {}, {64, 48}, {2, 2}},
        {"turned", true, {}, {48, 64}, {45, 2}},
        {"turned, fitted", true, {24, 24}, {18, 24}, {16, 1}},
        {"never enlarged", false, {240, 136}, {64, 48}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageGenerator generator(asset);
        generator.appliesPreferredTrackTransform = c.turn;
        generator.maximumSize = c.maximum;
        auto image = generator.copyImage(200'000);
        ASSERT_TRUE(image.ok()) << image.error().text;
        EXPECT_EQ(image->size(), c.size);
        EXPECT_TRUE(white(*image, c.corner.x(), c.corner.y()));
        // A picture white all over would pass the corner check alone.
        EXPECT_FALSE(white(*image, c.size.width() / 2, c.size.height() / 2));
    }
}

TEST(ImageGenerator, ACompositionShowsWhatItsVideoCompositionSays) {
    const auto asset = loadAsset(testsupport::makeCountingMovie("stills.mp4"));
    ASSERT_TRUE(asset);
    auto composition = std::make_shared<Composition>();
    auto* track = composition->addMutableTrack(MediaType::video);
    ASSERT_TRUE(track->insertTimeRange({1'000'000, 400'000}, *asset->firstTrack(MediaType::video), 0).ok());
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {48, 64};
    video->instructions = {{{0, 400'000}, LayerInstruction{track->trackID(), {0, 1, -1, 0, 48, 0}}}};
    ImageGenerator generator(composition, video);
    generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = 0;
    auto image = generator.copyImage(120'000);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->size(), QSize(48, 64));
    // 120 ms into the piece is 1.12 s into the movie, and 1'120'000 / 40'000 is frame 28.
    EXPECT_EQ(indexAt(*image, 24, 32), 28);
    EXPECT_TRUE(white(*image, 45, 2));
}

TEST(ImageGenerator, FailuresComeBackAsSentences) {
    auto soundOnly =
        loadAsset(testsupport::makeMovie("stills-sound.m4a", {"-f", "lavfi", "-i", "sine=duration=1"}));
    ASSERT_TRUE(soundOnly);
    ImageGenerator noPicture(soundOnly);
    auto image = noPicture.copyImage(0);
    ASSERT_FALSE(image.ok());
    EXPECT_EQ(image.error().text, "stills-sound.m4a could not be read: it has no picture.");

    // A copy is deleted, since other tests here use stills.mp4 itself.
    auto path = testsupport::scratchDir() / "stills-gone.mp4";
    std::filesystem::copy_file(testsupport::makeCountingMovie("stills.mp4"), path,
                               std::filesystem::copy_options::overwrite_existing);
    // Loaded while the file still exists, so that the failure arises in copyImage and not in the
    // loading.
    auto gone = loadAsset(path);
    ASSERT_TRUE(gone);
    std::filesystem::remove(path);
    ImageGenerator missing(gone);
    auto none = missing.copyImage(0);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().text, "stills-gone.mp4 could not be read: No such file or directory.");
}
