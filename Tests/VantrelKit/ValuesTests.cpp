/*
 * Pins down the value types that edits are built from: identifiers, scaled times, and reels made
 * of pieces that point into media. A reel's timeline is the run of its pieces, so durations are
 * summed from them, and a time is turned into a source position by walking them in order. The
 * tests feed odd input as well as good (negative lengths, times outside the reel, products beyond
 * 64 bits) and fix the answer for each. Expected values come from small builders in the fixtures,
 * whose ids are predictable.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <sstream>
#include <unordered_set>

using namespace VantrelKit;
using fixtures::S;

TEST(Uuid, TextFormRoundTripsAndIsUpperCase) {
    const auto u = Uuid::fromString("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->toString(), "E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
    EXPECT_EQ(Uuid::fromString(u->toString()), u);
    EXPECT_EQ(Uuid().toString(), "00000000-0000-0000-0000-000000000000");
    std::ostringstream out;
    out << *u;
    EXPECT_EQ(out.str(), u->toString());
}

TEST(Uuid, MalformedTextGivesNothing) {
    // Most entries break a single rule: missing dashes, a digit too few or too many, a wrong
    // separator, a letter that is not hexadecimal, braces. The shifted dash and the leading space
    // keep the text at 36 characters, so a check of the length alone would let them through.
    for (const char* text :
         {"", "E621E1F8C36C495A93FC0C247A3E6E5F", "E621E1F8-C36C-495A-93FC-0C247A3E6E5",
          "E621E1F8-C36C-495A-93FC-0C247A3E6E5F0", "E621E1F8-C36C-495A-93FC_0C247A3E6E5F",
          "G621E1F8-C36C-495A-93FC-0C247A3E6E5F", "E621E1F-8C36C-495A-93FC-0C247A3E6E5F",
          "{E621E1F8-C36C-495A-93FC-0C247A3E6E5F}", " E621E1F8-C36C-495A-93FC-0C247A3E6E5"})
        EXPECT_EQ(Uuid::fromString(text), std::nullopt) << text;
}

TEST(Uuid, RandomIdsAreVersion4AndDistinct) {
    std::unordered_set<Uuid> seen;
    for (int i = 0; i < 1000; ++i) {
        const Uuid u = Uuid::random();
        EXPECT_TRUE(fixtures::isVersion4(u)) << u;
        // insert() reports false in `second` when the value is already in the set, so a repeated
        // id fails here.
        EXPECT_TRUE(seen.insert(u).second);
    }
}

TEST(Proportional, RoundsHalvesAwayFromZeroAndRefusesNonPositive) {
    struct Case {
        Micros x, y, z, expected;
    };
    // The answer is x * y / z. 3 * 1 / 2 is 1.5 and gives 2, which rounding to even would give
    // too; 5 * 1 / 2 is 2.5 and gives 3, which it would not. A zero or negative argument gives 0,
    // and a result beyond 64 bits stops at INT64_MAX.
    for (const Case& c : std::initializer_list<Case>{
             {3, 1, 2, 2},
             {1, 1, 3, 0},
             {0, 5, 5, 0},
             {5, 0, 5, 0},
             {5, 5, 0, 0},
             {5, 5, -1, 0},
             {-5, 5, 1, 0},
             {5, 1, 2, 3},
             {2, 10 * S, 10 * S, 2},
             {10 * S, 3 * S, 10 * S, 3 * S},
             {INT64_MAX, INT64_MAX, 1, INT64_MAX},
             {INT64_MAX, 1, INT64_MAX, 1},
             {1, 1, INT64_MAX, 0},
         })
        EXPECT_EQ(proportional(c.x, c.y, c.z), c.expected) << c.x << " " << c.y << " " << c.z;
}

TEST(Values, EqualityIsMemberWise) {
    const Reel a = fixtures::reelA();
    EXPECT_EQ(a, fixtures::reelA());
    // Applies one change to a copy and tells whether the copy now differs. Each change has to set
    // something other than what the fixture holds, so new defaults in reelA() can make a line
    // below fail without equality being at fault.
    auto changed = [&](auto change) {
        Reel b = a;
        change(b);
        return b != a;
    };
    EXPECT_TRUE(changed([](Reel& r) { r.selection = Selection{0, 0}; }));
    EXPECT_TRUE(changed([](Reel& r) { r.playhead = 1; }));
    EXPECT_TRUE(changed([](Reel& r) { r.quarterTurns = -1; }));
    EXPECT_TRUE(changed([](Reel& r) { r.flipHorizontal = true; }));
    EXPECT_TRUE(changed([](Reel& r) { r.flipVertical = true; }));
    EXPECT_TRUE(changed([](Reel& r) { r.loop = true; }));
    EXPECT_TRUE(changed([](Reel& r) { r.playSelectionOnly = true; }));
    EXPECT_TRUE(changed([](Reel& r) { r.videoEnabled = false; }));
    EXPECT_TRUE(changed([](Reel& r) { r.audioEnabled = false; }));
    EXPECT_TRUE(changed([](Reel& r) { r.media[0].bookmark = Bytes{}; }));
    EXPECT_TRUE(changed([](Reel& r) { r.pieces[0].sourceStart = 1; }));
    EXPECT_TRUE(changed([](Reel& r) { r.marks.push_back(Mark{}); }));
}

TEST(Values, EmptyReelHasTracksOnAndAllElseZero) {
    const Reel r;
    EXPECT_TRUE(r.media.empty() && r.pieces.empty() && r.marks.empty());
    EXPECT_FALSE(r.selection);
    EXPECT_EQ(r.playhead, 0);
    EXPECT_EQ(r.quarterTurns, 0);
    EXPECT_FALSE(r.flipHorizontal || r.flipVertical || r.loop || r.playSelectionOnly);
    EXPECT_TRUE(r.videoEnabled && r.audioEnabled);
    EXPECT_EQ(r.duration(), 0);
}

TEST(Values, DurationsOfReelAndScrap) {
    Reel r = fixtures::reelOf({5, -3, 2});
    // The reel leaves the negative piece out, 5 + 2 = 7, while a scrap adds up everything, 5 - 3 +
    // 2 = 4. The two sums must not be swapped for one another.
    EXPECT_EQ(r.duration(), 7);
    EXPECT_EQ((Scrap{r.media, r.pieces}.duration()), 4);
    EXPECT_EQ(Scrap{}.duration(), 0);
    EXPECT_EQ((Selection{2, 5}.length()), 3);
    // The length is plain end minus start, so a reversed selection gives 2 - 5 = -3 rather than 0.
    EXPECT_EQ((Selection{5, 2}.length()), -3);
}

TEST(Values, OpenedMakesOneWholeMovieOrTheEmptyReel) {
    for (Micros d : {Micros{0}, Micros{-5}})
        EXPECT_EQ(Reel::opened("/m/a.mov", d), Reel{}) << d;

    const Reel a = Reel::opened("/m/a.mov", 10 * S);
    const Reel b = Reel::opened("/m/a.mov", 10 * S);
    ASSERT_EQ(a.media.size(), 1u);
    ASSERT_EQ(a.pieces.size(), 1u);
    EXPECT_EQ(a.media[0].path, "/m/a.mov");
    EXPECT_FALSE(a.media[0].bookmark);
    // The ids are new on each call, so they are read back from the result. The numbers are the
    // source start, the source length and the length on the timeline; the last two being equal
    // means normal speed.
    EXPECT_EQ(a.pieces[0], (Piece{a.pieces[0].id, a.media[0].id, 0, 10 * S, 10 * S}));
    EXPECT_NE(a.media[0].id, a.pieces[0].id);
    EXPECT_NE(a.media[0].id, b.media[0].id);
    EXPECT_NE(a.pieces[0].id, b.pieces[0].id);
    // With media and pieces taken out, nothing else may differ from a default reel.
    Reel rest = a;
    rest.media.clear();
    rest.pieces.clear();
    EXPECT_EQ(rest, Reel{});
}

TEST(Values, WholeFileDoesNotCheckTheDuration) {
    // Unlike Reel::opened, which answers an empty reel for a duration of zero or less, this passes
    // -4 straight into both lengths of the piece.
    const Scrap s = Scrap::wholeFile("/m/b.mov", -4);
    ASSERT_EQ(s.media.size(), 1u);
    ASSERT_EQ(s.pieces.size(), 1u);
    EXPECT_EQ(s.media[0].path, "/m/b.mov");
    EXPECT_EQ(s.pieces[0], (Piece{s.pieces[0].id, s.media[0].id, 0, -4, -4}));
}

TEST(Location, BordersEndsAndClamps) {
    // Pieces of 4 s and 6 s; the second starts at 50 s in its source.
    Reel r = fixtures::reelOf({4 * S, 6 * S});
    r.pieces[1].sourceStart = 50 * S;
    r.pieces[1].media = fixtures::id(101);
    const Uuid first = fixtures::id(100);
    const Uuid second = fixtures::id(101);
    struct Case {
        Micros at;
        Location expected;
    };
    // A border belongs to the piece that starts there: 4 s is already 50 s in the second source.
    // The end of the reel has no next piece, so 10 s maps to the end of the last one, 50 + 6 = 56
    // s. Times outside are clamped first, down to INT64_MIN.
    for (const Case& c : std::initializer_list<Case>{
             {-1, {first, 0}},
             {0, {first, 0}},
             {4 * S - 1, {first, 4 * S - 1}},
             {4 * S, {second, 50 * S}},
             {10 * S, {second, 56 * S}},
             {99 * S, {second, 56 * S}},
             {INT64_MAX, {second, 56 * S}},
             {INT64_MIN, {first, 0}},
         })
        EXPECT_EQ(r.location(c.at), c.expected) << c.at;
}

TEST(Location, RetimedAndZeroLengthPieces) {
    struct Case {
        std::vector<Piece> pieces;
        Micros at;
        std::optional<Location> expected;
    };
    const Uuid m = fixtures::id(100);
    const Uuid p = fixtures::id(1);
    // The source position is the source start plus the offset into the piece, scaled by source
    // length over length: 3 s into the sped-up piece is 3 * 20 / 10 = 6 s. In the last two rows
    // the -3 piece moves the walk back from 5 to 2, so the third piece covers 2 to 7. Time 9 is
    // within the duration of 10 but in no piece; time 6 is 4 into the third, hence 10 + 4 = 14.
    for (const Case& c : std::initializer_list<Case>{
             // 1.5 rounds away from zero.
             {{{p, m, 100, 3, 2}}, 1, Location{m, 102}},
             // Slowed down: 2 µs of source over 10 s.
             {{{p, m, 0, 2, 10 * S}}, 5 * S, Location{m, 1}},
             {{{p, m, 0, 2, 10 * S}}, 10 * S, Location{m, 2}},
             // Sped up: 20 s of source over 10 s.
             {{{p, m, 0, 20 * S, 10 * S}}, 3 * S, Location{m, 6 * S}},
             // A zero-length piece never holds a time; the end belongs to the last piece of positive length.
             {{{p, m, 0, 5, 5}, {p, fixtures::id(101), 0, 0, 0}}, 5, Location{m, 5}},
             {{{p, fixtures::id(101), 7, 0, 0}, {p, m, 0, 5, 5}}, 0, Location{m, 0}},
             {{}, 0, std::nullopt},
             {{{p, m, 0, 5, -5}}, 0, std::nullopt},
             // A negative piece makes the rest of the walk start early.
             {{{p, m, 0, 5, 5}, {p, fixtures::id(101), 0, -3, -3}, {p, m, 10, 5, 5}}, 9, std::nullopt},
             {{{p, m, 0, 5, 5}, {p, fixtures::id(101), 0, -3, -3}, {p, m, 10, 5, 5}}, 6, Location{m, 14}},
         }) {
        // The media list stays empty: finding a location needs the pieces alone.
        Reel r;
        r.pieces = c.pieces;
        EXPECT_EQ(r.location(c.at), c.expected) << c.at;
    }
}
