/*
 * Pins how a list of loudness levels, spread evenly over a duration, turns into beat times, quiet
 * spans, the run of sound around a time and the nearest edge between sound and quiet. The first
 * four tests walk tables whose case names appear in the failure message; the last two check levels
 * that are not numbers and bucket counts other than ten. The thresholds are tested at their exact
 * values, since a change from "at least" to "above" would show up nowhere else.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace VantrelKit;
using fixtures::levels;
using fixtures::S;

namespace {

// Ten levels over this duration make buckets of one second, so bucket 3 covers 3 s to 4 s and
// expected times can be read off the list.
constexpr Micros D = 10 * S;
constexpr float loud = 0.9f;
constexpr float quiet = 0.0f;

using Times = std::vector<Micros>;
using Spans = std::vector<Span>;

} // namespace

// As the cases have it, a beat is a level of at least 0.55 that is not below the one before and is
// above the one after. In 0, .6, .6, 0 bucket 1 fails because the next level is equal, and bucket
// 2 passes. Its time is bucket * duration / count, cut off: 1 * 10 / 3 gives 3. Beats at 1 s and 3
// s are 2 s apart, so a gap of 2 s keeps both and 2.5 s drops the second.
TEST(Pulse, Beats) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        Micros duration, gap;
        Times expected;
    };
    // The list type is spelled out because a bare braced list of cases has no type the loop could
    // deduce.
    for (const Case& c : std::initializer_list<Case>{
             {"two peaks", {0, .9f, 0, .9f, 0, 0, 0, 0, 0, 0}, D, 350'000, {S, 3 * S}},
             {"gap drops the second", {0, .9f, 0, .9f, 0, 0, 0, 0, 0, 0}, D, 2'500'000, {S}},
             {"gap exactly met", {0, .9f, 0, .9f, 0, 0, 0, 0, 0, 0}, D, 2 * S, {S, 3 * S}},
             {"flat top counts once, at its last bucket", {0, .6f, .6f, 0, 0, 0, 0, 0, 0, 0}, D, 0, {2 * S}},
             {"below the beat level", {0, .54f, 0, 0, 0, 0, 0, 0, 0, 0}, D, 0, {}},
             {"exactly the beat level", {0, .55f, 0, 0, 0, 0, 0, 0, 0, 0}, D, 0, {S}},
             {"first and last buckets never", {.9f, 0, 0, 0, 0, 0, 0, 0, 0, .9f}, D, 0, {}},
             {"rising to the end", {0, .6f, .7f, .8f}, 4 * S, 0, {}},
             {"fewer than three levels", {0, .9f}, D, 0, {}},
             {"no duration", {0, .9f, 0}, 0, 0, {}},
             {"negative duration", {0, .9f, 0}, -D, 0, {}},
             {"truncating bucket times", {0, .9f, 0}, 10, 0, {3}},
             {"most negative gap", {0, .9f, 0, .9f, 0}, D, INT64_MIN, {2 * S, 6 * S}},
             {"longest duration", {0, .9f, 0}, INT64_MAX, 0, {INT64_MAX / 3}},
         })
        EXPECT_EQ(Pulse::beats(c.peaks, c.duration, c.gap), c.expected) << c.name;
}

TEST(Pulse, QuietSpans) {
    struct Case {
        const char* name;
        std::vector<float> peaks;
        Micros duration, minimum;
        Spans expected;
    };
    // The argument of levels() lists the loud buckets, so here buckets 1 to 3 are quiet: a span
    // from 1 s to 4 s, exactly 3 s long.
    const std::vector<float> oneToThree = levels({0, 4, 5, 6, 7, 8, 9});
    for (const Case& c : std::initializer_list<Case>{
             {"a run inside", oneToThree, D, 300'000, {{S, 4 * S}}},
             {"too short", oneToThree, D, 3'000'001, {}},
             {"exactly the minimum", oneToThree, D, 3 * S, {{S, 4 * S}}},
             {"a run to the end", levels({0, 1, 2, 3, 4, 5, 6, 7}), D, 300'000, {{8 * S, D}}},
             {"two runs", levels({1, 2, 4, 5, 6, 7, 8, 9}), D, 300'000, {{0, S}, {3 * S, 4 * S}}},
             {"all silent", levels({}), D, 300'000, {}},
             {"all but the last bucket", levels({9}), D, 300'000, {{0, 9 * S}}},
             {"exactly 0.05 is sound", {0.05f, 0, 0.05f}, 3 * S, 0, {{S, 2 * S}}},
             {"no duration", {0, 1}, 0, 0, {}},
         })
        EXPECT_EQ(Pulse::quietSpans(c.peaks, c.duration, c.minimum), c.expected) << c.name;
    // 9.95 s of 10 s silent is too much; 9.9 s is not.
    std::vector<float> fine(200, quiet);
    // 200 levels over 10 s are 50 ms each, so one loud level leaves 199 quiet ones, or 9.95 s.
    fine.back() = loud;
    EXPECT_EQ(Pulse::quietSpans(fine, D, 0), Spans{});
    fine[198] = loud;
    EXPECT_EQ(Pulse::quietSpans(fine, D, 0), (Spans{{0, 9'900'000}}));
}

// The time picks a bucket, held to the first and last one. If that bucket is quiet, the search
// takes the nearest loud one and returns its whole run. From bucket 5, loud buckets 3 and 7 are
// equally far and the left one wins; with 2 and 7 the right one is nearer.
TEST(Pulse, SoundAround) {
    struct Case {
        const char* name;
        Micros around;
        std::vector<float> peaks;
        std::optional<Span> expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"inside a run", 5'500'000, levels({3, 4, 5, 6, 7}), Span{3 * S, 8 * S}},
             {"left wins a tie", 5 * S, levels({3, 7}), Span{3 * S, 4 * S}},
             {"nearer right", 5 * S, levels({2, 7}), Span{7 * S, 8 * S}},
             {"only right", 5 * S, levels({9}), Span{9 * S, D}},
             {"all silent", 5 * S, levels({}), std::nullopt},
             {"before 0 is bucket 0", -S, levels({0, 1, 9}), Span{0, 2 * S}},
             {"at the end is bucket 9", D, levels({0, 8, 9}), Span{8 * S, D}},
             {"far beyond", INT64_MAX, levels({0, 8, 9}), Span{8 * S, D}},
             {"far before", INT64_MIN, levels({0, 8, 9}), Span{0, S}},
             {"exactly 0.05 is sound", 0, {0.05f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, Span{0, S}},
             {"one level", 0, {loud}, std::nullopt},
         })
        EXPECT_EQ(Pulse::sound(c.around, c.peaks, D), c.expected) << c.name;
    // Bucket 0 is loud in both calls. With a duration of 5 it would run from 0 to 1 * 5 / 10,
    // which is cut off to 0.
    EXPECT_EQ(Pulse::sound(0, levels({0}), 0), std::nullopt);
    // More buckets than microseconds: a run can have no length.
    EXPECT_EQ(Pulse::sound(0, levels({0}), 5), std::nullopt);
}

// A boundary lies where sound and quiet meet; the ends of the list are none, so an all-loud list
// returns the time it was given. Loud buckets 4 and 5 give boundaries at 4 s and 6 s.
TEST(Pulse, NearestBoundary) {
    struct Case {
        const char* name;
        Micros to;
        std::vector<float> peaks;
        Micros duration;
        Micros expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"earlier of two equally near", 5 * S, levels({4, 5}), D, 4 * S},
             {"nearer later one", 5'600'000, levels({4, 5}), D, 6 * S},
             {"all loud", 5 * S, levels({0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), D, 5 * S},
             {"all silent", 5 * S, levels({}), D, 5 * S},
             {"far beyond", INT64_MAX, levels({4, 5}), D, 6 * S},
             {"far before", INT64_MIN, levels({4, 5}), D, 4 * S},
             {"exactly 0.05 is sound", 0, {0.05f, 0}, 2 * S, S},
             {"one level", 7, {loud}, D, 7},
             {"no duration", 7, levels({4}), 0, 7},
         })
        EXPECT_EQ(Pulse::nearestBoundary(c.to, c.peaks, c.duration), c.expected) << c.name;
}

TEST(Pulse, NotANumberCountsAsSound) {
    // Comparisons with NaN are false, so such a level is neither below the quiet threshold nor at
    // the beat level: it counts as sound but makes no beat.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(Pulse::sound(5 * S, {0, 0, 0, 0, 0, nan, 0, 0, 0, 0}, D), (Span{5 * S, 6 * S}));
    EXPECT_EQ(Pulse::quietSpans({nan, nan, 0, 0, 0, 0, 0, 0, 0, 0}, D, 0), (Spans{{2 * S, D}}));
    EXPECT_TRUE(Pulse::beats({0, nan, 0}, D, 0).empty());
}

TEST(Pulse, AnyNumberOfBuckets) {
    // 900 buckets as the document reads them, and an odd count that does not divide the duration.
    std::vector<float> many(900, quiet);
    // 900 levels over 9 s are 10 ms each, so the loud ones cover 3 s to 6 s.
    for (std::size_t i = 300; i < 600; ++i)
        many[i] = loud;
    EXPECT_EQ(Pulse::sound(0, many, 9 * S), (Span{3 * S, 6 * S}));
    EXPECT_EQ(Pulse::nearestBoundary(0, many, 9 * S), 3 * S);
    EXPECT_EQ(Pulse::quietSpans(many, 9 * S, 0), (Spans{{0, 3 * S}, {6 * S, 9 * S}}));
    // Seven levels over 10 s: the edges are 2 * 10'000'000 / 7 and 6 * 10'000'000 / 7, both cut
    // off, while the last span ends exactly at the duration.
    EXPECT_EQ(Pulse::quietSpans({0, 0, 1, 1, 1, 1, 0}, D, 0), (Spans{{0, 2'857'142}, {8'571'428, D}}));
}
