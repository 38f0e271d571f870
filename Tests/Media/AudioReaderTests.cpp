/*
 * Reads sound tracks through AudioReader and checks the buffers that come out: their times, rate,
 * channels, number of frames and loudness. readAll makes a reader for a range, drains it and adds
 * up what it saw, and the tests compare those totals with what the range should hold. A last test
 * checks that a picture track is refused with a sentence about the file.
 */
#include <Media/AudioReader.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>

using namespace media;

namespace {

struct Read {
    std::vector<AudioBuffer> buffers;
    std::int64_t frames = 0;
    int loudest = 0;
};

// Pulls buffers until none comes. That can mean the end or an error, so the status is checked
// after the loop. When no reader can be made the result is empty, which the callers catch by
// asserting that there are buffers.
Read readAll(const AssetTrack& track, TimeRange range) {
    Read read;
    auto reader = AudioReader::make(track, range);
    EXPECT_TRUE(reader.ok()) << (reader.ok() ? "" : reader.error().text);
    if (!reader.ok())
        return read;
    while (auto buffer = (*reader)->copyNextSampleBuffer()) {
        read.frames += buffer->frameCount();
        for (auto s : buffer->samples)
            read.loudest = std::max(read.loudest, std::abs(static_cast<int>(s)));
        // Comes last, because moving the buffer away leaves nothing dependable to count or scan.
        read.buffers.push_back(std::move(*buffer));
    }
    EXPECT_TRUE((*reader)->status().ok()) << (*reader)->status().error().text;
    return read;
}

} // namespace

TEST(AudioReader, ReadsARangeAsInterleavedBuffersWithTheirTimes) {
    auto asset = Asset::load(testsupport::makeCountingMovie("levels.mp4", {.sound = true}).string());
    ASSERT_TRUE(asset.ok());
    const auto track = *(*asset)->firstTrack(MediaType::audio);
    // The frames are the range's length at 48 kHz: 300,000 µs give 14,400. The quiet range lies
    // wholly within the first second; the loud ones all reach into the second.
    struct Case {
        TimeRange range;
        std::int64_t frames;
        bool loud;
    } cases[] = {
        {{0, 2'000'000}, 96'000, true},
        {{1'200'000, 300'000}, 14'400, true},
        {{100'000, 700'000}, 33'600, false},
        {{1'990'000, 10'000}, 480, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.range.start);
        const auto read = readAll(track, c.range);
        ASSERT_FALSE(read.buffers.empty());
        EXPECT_NEAR(static_cast<double>(read.frames), static_cast<double>(c.frames), 2);
        EXPECT_EQ(read.buffers.front().time, c.range.start);
        Micros expected = c.range.start;
        for (const auto& b : read.buffers) {
            EXPECT_EQ(b.sampleRate, 48'000);
            EXPECT_EQ(b.channels, 2);
            EXPECT_EQ(b.samples.size(), static_cast<std::size_t>(b.frameCount()) * 2);
            EXPECT_NEAR(static_cast<double>(b.time), static_cast<double>(expected), 2);
            // Starts again from the buffer's own time, so rounding does not pile up over the
            // track. A buffer of 1024 frames puts the next one 21,333 µs later.
            expected = b.time + b.frameCount() * 1'000'000LL / 48'000;
        }
        if (c.loud) {
            // 16,384 is half of the 16-bit full scale of 32,768.
            EXPECT_NEAR(read.loudest, 16'384, 1'000);
        } else {
            EXPECT_LT(read.loudest, 100);
        }
    }
    // Past the end the reading simply stops (the encoder's padding of the last frame may still come).
    const auto tail = readAll(track, {1'990'000, 5'000'000});
    // From 1.99 s, 10 ms remain of the two seconds, which is 480 frames. The padding must stay
    // below one AAC frame of 1024.
    EXPECT_GE(tail.frames, 480);
    EXPECT_LT(tail.frames, 480 + 1'024);
}

TEST(AudioReader, KeepsTheTracksOwnRateAndChannels) {
    auto asset = Asset::load(
        testsupport::makeMovie("levels-mono.mov", {"-f", "lavfi", "-i", "sine=duration=1:sample_rate=22050",
                                                   "-c:a", "pcm_s16le"})
            .string());
    ASSERT_TRUE(asset.ok());
    const auto read = readAll(*(*asset)->firstTrack(MediaType::audio), {0, 1'000'000});
    ASSERT_FALSE(read.buffers.empty());
    EXPECT_EQ(read.buffers.front().sampleRate, 22'050);
    EXPECT_EQ(read.buffers.front().channels, 1);
    // Exact, with no tolerance: PCM has no encoder padding, and one second at 22,050 Hz is that
    // many frames.
    EXPECT_EQ(read.frames, 22'050);
}

TEST(AudioReader, RefusesAPictureTrack) {
    auto asset = Asset::load(testsupport::makeCountingMovie("levels.mp4", {.sound = true}).string());
    ASSERT_TRUE(asset.ok());
    auto reader = AudioReader::make(*(*asset)->firstTrack(MediaType::video), {0, 1'000'000});
    ASSERT_FALSE(reader.ok());
    EXPECT_EQ(reader.error().text, "levels.mp4 could not be read: its sound track is missing.");
}
