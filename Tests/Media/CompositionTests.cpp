/*
 * Checks how edits change a composition's tracks and how a video composition finds instructions
 * and frame times. The track tests insert or scale ranges of one shared movie, then compare the
 * whole segment list, so a wrong split, gap, shift or source time shows up at once. Times are
 * whole microseconds, and a range includes its start but not its end. The edits within a test
 * build on each other, so each expected list depends on the calls before it.
 */
#include <Media/Composition.h>
#include <Media/VideoComposition.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

using namespace media;

namespace {

// The movie is made and loaded once for the suite and shared through the static asset. Tests only
// read from it; each one makes its own Composition, so no edit reaches another test.
struct Fixture : ::testing::Test {
    static void SetUpTestSuite() {
        auto loadedAsset =
            Asset::load(testsupport::makeCountingMovie("composition.mp4", {.sound = true}).string());
        ASSERT_TRUE(loadedAsset.ok()) << loadedAsset.error().text;
        asset = *loadedAsset;
    }
    // Lets go of the asset when the suite ends, instead of leaving it to static destruction at
    // exit.
    static void TearDownTestSuite() { asset.reset(); }
    static AssetPtr asset;
    // This and sound() dereference without a check: they need the asset from SetUpTestSuite and a
    // track of their kind in it.
    AssetTrack picture() const { return *asset->firstTrack(MediaType::video); }
    AssetTrack sound() const { return *asset->firstTrack(MediaType::audio); }

    // Each segment as (target start, target length, source start, source length); an empty one has source -1.
    static std::vector<std::array<Micros, 4>> layout(const CompositionTrack& track) {
        std::vector<std::array<Micros, 4>> list;
        for (const auto& s : track.segments())
            list.push_back({s.target.start, s.target.duration, s.empty() ? -1 : s.source.start,
                            s.empty() ? -1 : s.source.duration});
        return list;
    }
};
AssetPtr Fixture::asset;

using CompositionTest = Fixture;

} // namespace

TEST_F(CompositionTest, TracksAreMadeOncePerKindAndNumbered) {
    Composition composition;
    EXPECT_EQ(composition.track(MediaType::video), nullptr);
    auto* sound = composition.addMutableTrack(MediaType::audio);
    auto* picture = composition.addMutableTrack(MediaType::video);
    // IDs count from 1 in the order of adding, whatever the kind: the sound was added first, so it
    // gets 1.
    EXPECT_EQ(sound->trackID(), 1);
    EXPECT_EQ(picture->trackID(), 2);
    // Adding a kind that is already there hands back the existing track, so the count below stays
    // at 2.
    EXPECT_EQ(composition.addMutableTrack(MediaType::video), picture);
    EXPECT_EQ(composition.track(2), picture);
    ASSERT_EQ(composition.tracks().size(), 2u);
    EXPECT_EQ(composition.tracks()[0], sound);
}

TEST_F(CompositionTest, InsertingAppendsFillsGapsAndShiftsWhatFollows) {
    Composition composition;
    auto* track = composition.addMutableTrack(MediaType::video);
    ASSERT_TRUE(track->insertTimeRange({400'000, 500'000}, picture(), 0).ok());
    ASSERT_TRUE(track->insertTimeRange({0, 200'000}, picture(), 800'000).ok()); // a gap of 300 ms before
    EXPECT_EQ(layout(*track), (std::vector<std::array<Micros, 4>>{
                                  {0, 500'000, 400'000, 500'000},
                                  {500'000, 300'000, -1, -1},
                                  {800'000, 200'000, 0, 200'000},
                              }));
    // Inside the first segment: it splits and the rest moves later.
    ASSERT_TRUE(track->insertTimeRange({1'000'000, 100'000}, picture(), 100'000).ok());
    // The cut at 100'000 leaves 400'000 of the first segment, whose source now starts at 400'000 +
    // 100'000 = 500'000. That rest, the gap and the last segment all move 100'000 later.
    EXPECT_EQ(layout(*track), (std::vector<std::array<Micros, 4>>{
                                  {0, 100'000, 400'000, 100'000},
                                  {100'000, 100'000, 1'000'000, 100'000},
                                  {200'000, 400'000, 500'000, 400'000},
                                  {600'000, 300'000, -1, -1},
                                  {900'000, 200'000, 0, 200'000},
                              }));
    // The last segment ends at 900'000 + 200'000. With a single track, the composition is as long
    // as that track.
    EXPECT_EQ(track->duration(), 1'100'000);
    EXPECT_EQ(composition.duration(), 1'100'000);
}

TEST_F(CompositionTest, InsertRefusesWhatCannotBePlaced) {
    Composition composition;
    auto* track = composition.addMutableTrack(MediaType::video);
    // Refused in turn: an empty range, a negative target time, sound in a picture track, and a
    // track that belongs to no asset.
    EXPECT_FALSE(track->insertTimeRange({0, 0}, picture(), 0).ok());
    EXPECT_FALSE(track->insertTimeRange({0, 100}, picture(), -1).ok());
    EXPECT_FALSE(track->insertTimeRange({0, 100}, sound(), 0).ok());
    EXPECT_FALSE(track->insertTimeRange({0, 100}, AssetTrack{}, 0).ok());
    EXPECT_EQ(track->insertTimeRange({0, 0}, picture(), 0).error().text,
              "composition.mp4 could not be read: the time range to insert is empty.");
    // A refused insert must leave the track as it was, without even a gap.
    EXPECT_TRUE(track->segments().empty());
}

TEST_F(CompositionTest, ScalingRetimesTheRangeAndMovesWhatFollows) {
    Composition composition;
    auto* track = composition.addMutableTrack(MediaType::audio);
    ASSERT_TRUE(track->insertTimeRange({0, 1'000'000}, sound(), 0).ok());
    ASSERT_TRUE(track->insertTimeRange({1'000'000, 500'000}, sound(), 1'000'000).ok());
    // Twice as long: the first piece becomes 2 s and the second starts at 2 s.
    ASSERT_TRUE(track->scaleTimeRange({0, 1'000'000}, 2'000'000).ok());
    EXPECT_EQ(layout(*track), (std::vector<std::array<Micros, 4>>{
                                  {0, 2'000'000, 0, 1'000'000},
                                  {2'000'000, 500'000, 1'000'000, 500'000},
                              }));
    const auto* first = track->segment(1'000'000);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->retimed());
    // Halfway through the 2 s target is halfway through the 1 s source. At 3 the exact answer is
    // 1.5, which is cut to 1.
    EXPECT_EQ(first->sourceTime(1'000'000), 500'000);
    EXPECT_EQ(first->sourceTime(3), 1); // floored
    // The second piece keeps its speed: 400'000 into it, added to its source start of 1'000'000.
    EXPECT_EQ(track->segment(2'400'000)->sourceTime(2'400'000), 1'400'000);
    // The track ends at 2'500'000, and the end is not part of the last segment.
    EXPECT_EQ(track->segment(2'500'000), nullptr);

    // A range across a join is split at its edges; each part keeps its own source.
    ASSERT_TRUE(track->scaleTimeRange({1'000'000, 2'000'000}, 1'000'000).ok());
    // The range asks for 2'000'000 to become 1'000'000, so whatever it covers is halved. It
    // reaches past the end at 2'500'000, so only 1'500'000 is there to shrink, and that becomes
    // 750'000. The first segment is cut at target 1'000'000, which is source 500'000.
    EXPECT_EQ(layout(*track), (std::vector<std::array<Micros, 4>>{
                                  {0, 1'000'000, 0, 500'000},
                                  {1'000'000, 500'000, 500'000, 500'000},
                                  {1'500'000, 250'000, 1'000'000, 500'000},
                              }));
    EXPECT_FALSE(track->scaleTimeRange({0, 1'000'000}, 0).ok());
}

TEST(VideoComposition, FindsTheInstructionAndTimesFrames) {
    VideoComposition video;
    video.frameDuration = {1, 30};
    video.instructions = {{{0, 1'000'000}, LayerInstruction{1, {}}}, {{1'000'000, 500'000}, std::nullopt}};
    // The result points into the instructions vector itself, so it holds only until that vector
    // changes. The first instruction ends at 1'000'000, a time that already belongs to the second.
    EXPECT_EQ(video.instruction(999'999), &video.instructions[0]);
    EXPECT_EQ(video.instruction(1'000'000), &video.instructions[1]);
    EXPECT_EQ(video.instruction(1'500'000), nullptr);
    EXPECT_EQ(video.frameTime(1), 33'333);
    // Each time is worked out from the frame number and rounded to the nearest: 2 / 30 s is
    // 66'666.67. Adding the rounded 33'333 twice would give 66'666 and drift further with every
    // frame.
    EXPECT_EQ(video.frameTime(2), 66'667);
}
