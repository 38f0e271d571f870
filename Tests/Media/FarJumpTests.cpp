// A far picture of a long recording is reached by a seek whether or not the container's index has been read
// (a one-pass Matroska's Cues lie at its end and load at the first seek; a transport stream has none), and it
// is exactly the frame asked for.
#include "Assets.h"

#include <Media/VideoCursor.h>

#include <gtest/gtest.h>

using namespace media;
using namespace testsupport;

namespace farjumps {

constexpr int width = 64, height = 48, rate = 10, keyInterval = 50;

// The number a decoded picture of a two-digit counting movie shows.
int numberOf(const AVFrame* frame) {
    const auto luma = [&](int x) {
        return int(frame->data[0][std::ptrdiff_t(3 * height / 4) * frame->linesize[0] + x]);
    };
    return twoDigitIndex(luma(width / 4), luma(3 * width / 4));
}

// The middle of frame n.
Micros middleOf(int n) {
    return (Micros(n) * 2 + 1) * 1'000'000 / (2 * rate);
}

TEST(FarJumps, LandOnTheExactFrameFromTheKeyframeBeforeItIndexOrNot) {
    // Four minutes, a keyframe every 5 s: Matroska's Cues at the end (as one-pass writers leave them) and in
    // front, a transport stream, and an MP4 whose index is read with its header.
    const std::pair<std::string, std::vector<std::string>> movies[] = {
        {"far-cues-at-end.mkv", {}},
        {"far-cues-in-front.mkv", {"-reserve_index_space", "100000"}},
        {"far-transport.ts", {}},
        {"far-indexed.mp4", {}},
    };
    // From the keyframe before (a search by time may land one early), never from where the reading was; a
    // step on decodes what comes next.
    constexpr int far = 2 * keyInterval + 10, step = 3;
    const std::pair<int, int> jumps[] = {{2000, far}, {2001, step}, {2002, step}, {2390, far},
                                         {725, far},  {726, step},  {727, step},  {1500, far}};
    for (const auto& [name, extra] : movies) {
        SCOPED_TRACE(name);
        const auto asset = loadAsset(makeCountingMovie(name, {.width = width,
                                                              .height = height,
                                                              .rate = rate,
                                                              .seconds = 240,
                                                              .keyInterval = keyInterval,
                                                              .extra = extra,
                                                              .twoDigits = true}));
        ASSERT_TRUE(asset);
        auto cursor = VideoCursor::open(asset, asset->firstTrack(MediaType::video)->streamIndex, 1);
        ASSERT_TRUE(cursor.ok()) << cursor.error().text;
        for (const auto& [frame, most] : jumps) {
            const auto before = (*cursor)->decoded();
            auto picture = (*cursor)->frameAt(middleOf(frame));
            ASSERT_TRUE(picture.ok()) << picture.error().text;
            EXPECT_EQ(numberOf(*picture), frame);
            EXPECT_LE((*cursor)->decoded() - before, most) << "pictures decoded to reach " << frame;
        }
    }
}

} // namespace farjumps
