// A far picture of a long recording is reached by a seek whether or not the container's index has been read
// (a one-pass Matroska's Cues lie at its end and load at the first seek; a transport stream has none), and it
// is exactly the frame asked for.
#include "Assets.h"

#include <Media/AudioReader.h>
#include <Media/Renderer.h>
#include <Media/VideoCursor.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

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

// Bytes this process has read from files so far.
std::int64_t bytesRead() {
    std::ifstream io("/proc/self/io");
    for (std::string key; io >> key;) {
        std::int64_t value = 0;
        io >> value;
        if (key == "rchar:")
            return value;
    }
    return -1;
}

// The sound of a far place, for the strip's levels and for playing and export, is read from near it: the
// Matroska file's Cues list only its picture's keyframes, and a seek by its sound track read the file from
// the start.
TEST(FarJumps, SoundFarInIsReadFromNearIt) {
    const auto movie = makeCountingMovie("far-sound-cues-at-end.mkv", {.width = width,
                                                                       .height = height,
                                                                       .rate = rate,
                                                                       .seconds = 240,
                                                                       .keyInterval = keyInterval,
                                                                       .sound = true,
                                                                       .twoDigits = true});
    const auto asset = loadAsset(movie);
    ASSERT_TRUE(asset);
    const auto sound = asset->firstTrack(MediaType::audio);
    ASSERT_TRUE(sound);
    const TimeRange far{200'000'000, 500'000}; // in the loud half
    const std::pair<std::string, std::function<float()>> roads[] = {
        {"levels",
         [&] {
             auto reader = AudioReader::make(*sound, far);
             EXPECT_TRUE(reader.ok());
             auto buffer = reader.ok() ? (*reader)->copyNextSampleBuffer() : std::nullopt;
             EXPECT_TRUE(buffer && buffer->time == far.start);
             int loudest = 0;
             for (auto s : buffer ? buffer->samples : std::vector<std::int16_t>{})
                 loudest = std::max(loudest, std::abs(int(s)));
             return loudest / 32768.f;
         }},
        {"mixed",
         [&] {
             auto composition = std::make_shared<Composition>();
             EXPECT_TRUE(composition->addMutableTrack(MediaType::audio)
                             ->insertTimeRange({0, asset->duration().value_or(0)}, *sound, 0)
                             .ok());
             Renderer renderer(composition, nullptr);
             renderer.setSoundFormat({48'000, 2, AV_SAMPLE_FMT_FLT}, PitchAlgorithm::varispeed);
             auto block = renderer.sound(far);
             EXPECT_TRUE(block.ok());
             float loudest = 0;
             if (block.ok())
                 for (int i = 0; i < 2 * (*block)->nb_samples; ++i)
                     loudest =
                         std::max(loudest, std::abs(reinterpret_cast<const float*>((*block)->data[0])[i]));
             return loudest;
         }},
    };
    const auto size = std::int64_t(std::filesystem::file_size(movie));
    for (const auto& [name, read] : roads) {
        SCOPED_TRACE(name);
        const auto before = bytesRead();
        EXPECT_GT(read(), 0.4f);
        EXPECT_LT(bytesRead() - before, size / 4) << "of " << size << " bytes";
    }
}

} // namespace farjumps
