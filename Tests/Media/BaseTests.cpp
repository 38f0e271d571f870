/*
 * Checks the small value types the media code rests on: stream ticks turned into microseconds and
 * back, error codes turned into sentences, and affine transforms chained and applied. Each test
 * works on plain values, so no movie is opened; the paths given to the errors serve just for the
 * names in their sentences.
 */
#include <Media/Affine.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/avutil.h>
#include <libavutil/error.h>
}

using namespace media;

// A tick of 1/30 s is 33,333.3 µs and goes down, two are 66,666.7 and go up. A tick of 1/2,000,000
// s is exactly half a microsecond and must become 1, or −1 when negative.
TEST(MediaTime, TicksAndMicrosRoundHalfAwayFromZero) {
    struct Case {
        std::int64_t ticks;
        AVRational base;
        Micros micros;
    } cases[] = {
        {1, {1, 30}, 33'333},   {2, {1, 30}, 66'667},     {-1, {1, 30}, -33'333},
        {1, {1, 2'000'000}, 1}, {-1, {1, 2'000'000}, -1}, {90'000, {1, 90'000}, 1'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(toMicros(c.ticks, c.base), c.micros) << c.ticks << "/" << c.base.den;
    // 33,333 µs are 0.99999 of a tick; cutting off instead of rounding would give 0 and lose a
    // picture on the way back.
    EXPECT_EQ(fromMicros(33'333, {1, 30}), 1);
    // FFmpeg's marker for a missing time has to come through unscaled, or it would turn into an
    // ordinary looking time.
    EXPECT_EQ(toMicros(AV_NOPTS_VALUE, {1, 30}), AV_NOPTS_VALUE);
}

// The same code can read differently by direction: ENOMEM means a damaged file when reading, but
// too little memory when writing.
TEST(MediaError, SentencesNameTheFileAndSayWhatIsWrongInWords) {
    struct Case {
        MediaError error;
        std::string text;
    } cases[] = {
        {MediaError::reading("/tmp/x/clip.mov", AVERROR(ENOENT)),
         "clip.mov could not be read: No such file or directory."},
        {MediaError::reading("/tmp/x/clip.mov", AVERROR(EACCES)),
         "clip.mov could not be read: Permission denied."},
        // What demuxers and decoders say about a damaged file.
        {MediaError::reading("clip.mov", AVERROR_INVALIDDATA), "clip.mov is damaged or is not a movie."},
        {MediaError::reading("clip.mov", AVERROR(EPERM)), "clip.mov is damaged or is not a movie."},
        {MediaError::reading("clip.mov", AVERROR(ENOMEM)), "clip.mov is damaged or is not a movie."},
        {MediaError::reading("clip.mov", AVERROR_PATCHWELCOME), "clip.mov is damaged or is not a movie."},
        {MediaError::reading("clip.mov", AVERROR_EXIT),
         "clip.mov could not be read: the reading was stopped."},
        {MediaError::writing("out.mp4", AVERROR(ENOSPC)), "out.mp4 could not be written: the disk is full."},
        {MediaError::writing("out.mp4", AVERROR(ENOMEM)),
         "out.mp4 could not be written: there was not enough memory."},
        {MediaError::writing("out.mov", AVERROR_PATCHWELCOME),
         "out.mov could not be written: this kind of file cannot hold its tracks as they are."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.error.text, c.text);
    // A reason given in words gets a full stop where it lacks one, as "no picture" does below, and
    // no second one where it has it.
    EXPECT_EQ(MediaError::writing("out.mp4", "the disk is full.").text,
              "out.mp4 could not be written: the disk is full.");
    Result<int> bad = MediaError::reading("a.mov", "no picture");
    EXPECT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text, "a.mov could not be read: no picture.");
    Result<int> good = 4;
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
}

TEST(Affine, ComposesInOrderAndMapsRectangles) {
    const Affine quarterTurn{0, 1, -1, 0, 0, 0}; // clockwise on screen: (x, y) → (−y, x)
    // The turn comes first, then the shift: (64, 48) goes to (−48, 64) and then to (0, 64).
    const auto turned = quarterTurn.then(Affine::translation(48, 0));
    EXPECT_EQ(turned.map({0, 0}), QPointF(48, 0));
    EXPECT_EQ(turned.map({64, 48}), QPointF(0, 64));
    EXPECT_EQ(turned.mapRect(QRectF(0, 0, 64, 48)), QRectF(0, 0, 48, 64));
    EXPECT_TRUE(Affine{}.isIdentity());
    // 2 and 0.5 are exact in binary, so the product can be compared with the identity without a
    // tolerance.
    EXPECT_EQ(Affine::scale(2, 2).then(Affine::scale(0.5, 0.5)), Affine{});
}
