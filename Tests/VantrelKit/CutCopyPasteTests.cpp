#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace VantrelKit;
using fixtures::id;
using fixtures::S;

namespace {

using Durations = std::vector<Micros>;

// A scrap of one piece of `length` from a movie at `path`.
Scrap scrapOf(std::string path, Micros length, Micros sourceStart = 0) {
    return Scrap{{Media{id(200), std::move(path), Bytes{7}}},
                 {Piece{id(201), id(200), sourceStart, length, length}}};
}

Reel withMarks(Reel r, std::vector<Micros> times) {
    std::uint8_t n = 50;
    for (Micros t : times)
        r.marks.push_back(Mark{id(n++), t, "m"});
    return r;
}

// Every id that is new here differs from the ids of the input and from each other.
void expectFresh(const std::vector<Uuid>& fresh, const std::set<Uuid>& old) {
    std::set<Uuid> seen;
    for (const Uuid& u : fresh) {
        EXPECT_FALSE(old.count(u)) << u;
        EXPECT_TRUE(seen.insert(u).second) << u;
        EXPECT_TRUE(fixtures::isVersion4(u)) << u;
    }
}

} // namespace

TEST(Copying, TakesTheSpanWithNewPieceIdsAndTheReelsOwnMovies) {
    const Reel a = fixtures::reelA();
    for (auto [from, to] : {std::pair{2 * S, 5 * S}, std::pair{5 * S, 2 * S}}) {
        const auto scrap = a.copying(from, to);
        ASSERT_TRUE(scrap);
        ASSERT_EQ(scrap->pieces.size(), 1u);
        EXPECT_EQ(scrap->pieces[0], (Piece{scrap->pieces[0].id, id(100), 2 * S, 3 * S, 3 * S}));
        expectFresh({scrap->pieces[0].id}, fixtures::idsOf(a));
        EXPECT_EQ(scrap->media, a.media);
    }
    EXPECT_EQ(a.copying(12 * S, 15 * S), std::nullopt);
    EXPECT_EQ(a.copying(3 * S, 3 * S), std::nullopt);
    EXPECT_EQ(Reel{}.copying(0, 5), std::nullopt);
    EXPECT_EQ(a.copyingSelection(), std::nullopt);
}

TEST(Copying, ScrapMoviesAreThoseTheTakenPiecesUseInReelOrder) {
    Reel r = fixtures::reelOf({2 * S, 2 * S, 2 * S});
    r.media = {Media{id(101), "/m/b.mov", Bytes{1}}, Media{id(100), "/m/a.mov", {}},
               Media{id(102), "/m/c.mov", {}}};
    r.pieces[0].media = id(100);
    r.pieces[1].media = id(101);
    r.pieces[2].media = id(102);
    const auto scrap = r.copying(S, 3 * S);
    ASSERT_TRUE(scrap);
    EXPECT_EQ(fixtures::timelineDurations(scrap->pieces), (Durations{S, S}));
    EXPECT_EQ(scrap->media, (std::vector<Media>{r.media[0], r.media[1]}));
    // Zero-length pieces are not taken.
    Reel zero = fixtures::reelOf({2 * S, 0, 2 * S});
    EXPECT_EQ(zero.copying(S, 3 * S)->pieces.size(), 2u);
}

TEST(Removing, MarksPlayheadSelectionAndIds) {
    Reel a = withMarks(fixtures::reelA(), {1 * S, 2 * S, 4'900'000, 5 * S, 9 * S});
    a.selection = Selection{S, 9 * S};
    a.playhead = 8 * S;
    a.quarterTurns = 3;
    a.flipVertical = true;
    const auto r = a.removing(2 * S, 5 * S);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration(), 7 * S);
    ASSERT_EQ(r->pieces.size(), 2u);
    EXPECT_EQ(r->pieces[0], (Piece{id(1), id(100), 0, 2 * S, 2 * S}));
    EXPECT_EQ(r->pieces[1], (Piece{r->pieces[1].id, id(100), 5 * S, 5 * S, 5 * S}));
    expectFresh({r->pieces[1].id}, fixtures::idsOf(a));
    EXPECT_EQ(fixtures::markTimes(*r), (Durations{S, 2 * S, 6 * S}));
    EXPECT_EQ(r->marks[1].id, id(53));
    EXPECT_EQ(r->selection, std::nullopt);
    EXPECT_EQ(r->playhead, 2 * S);
    EXPECT_EQ(r->media, a.media);
    EXPECT_EQ(r->quarterTurns, 3);
    EXPECT_TRUE(r->flipVertical);

    const auto all = fixtures::reelA().removing(0, 10 * S);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->pieces.empty());
    EXPECT_EQ(all->duration(), 0);
    EXPECT_EQ(all->playhead, 0);
    EXPECT_EQ(all->media.size(), 1u);

    EXPECT_EQ(fixtures::reelA().removing(12 * S, 15 * S), std::nullopt);
    EXPECT_EQ(Reel{}.removing(0, 5), std::nullopt);
}

TEST(Removing, PieceBordersTiesAndZeroLengthPieces) {
    struct Case {
        const char* name;
        Durations pieces;
        Micros from, to;
        Durations expected;
        Micros playhead;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"exactly one piece", {2 * S, 3 * S, 5 * S}, 2 * S, 5 * S, {2 * S, 5 * S}, 2 * S},
             {"across a border", {2 * S, 3 * S}, S, 3 * S, {S, 2 * S}, S},
             {"zero-length piece at lo is dropped", {2 * S, 0, 3 * S}, 2 * S, 3 * S, {2 * S, 2 * S}, 2 * S},
             {"zero-length piece at hi is dropped", {2 * S, 0, 3 * S}, S, 2 * S, {S, 3 * S}, S},
             {"zero-length piece outside stays", {0, 2 * S, 3 * S}, 2 * S, 5 * S, {0, 2 * S}, 2 * S},
             {"to the end", {2 * S, 3 * S}, 4 * S, 99 * S, {2 * S, 2 * S}, 4 * S},
         }) {
        const auto r = fixtures::reelOf(c.pieces).removing(c.from, c.to);
        ASSERT_TRUE(r) << c.name;
        EXPECT_EQ(fixtures::timelineDurations(r->pieces), c.expected) << c.name;
        EXPECT_EQ(r->playhead, c.playhead) << c.name;
    }
}

TEST(Removing, AHeavilySlowedPieceStaysWholeButMarksStillMove) {
    Reel r = withMarks(fixtures::reelOf({10 * S}), {S / 2, S, 3 * S / 2, 2 * S, 5 * S});
    r.pieces[0].sourceDuration = 2;
    const auto removed = r.removing(S, 2 * S);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->pieces, r.pieces);
    EXPECT_EQ(removed->duration(), 10 * S);
    EXPECT_EQ(fixtures::markTimes(*removed), (Durations{S / 2, S, 4 * S}));
    EXPECT_EQ(removed->playhead, S);
}

TEST(Removing, RetimedPiecesSplitAtTheirSourceOffsets) {
    // 20 s of source played over 10 s (twice as fast), then 2 s played over 4 s (half speed).
    Reel r = fixtures::reelOf({10 * S, 4 * S});
    r.pieces[0].sourceDuration = 20 * S;
    r.pieces[1].sourceStart = 20 * S;
    r.pieces[1].sourceDuration = 2 * S;
    const auto removed = r.removing(5 * S, 12 * S);
    ASSERT_TRUE(removed);
    ASSERT_EQ(removed->pieces.size(), 2u);
    EXPECT_EQ(removed->pieces[0], (Piece{id(1), id(100), 0, 10 * S, 5 * S}));
    EXPECT_EQ(removed->pieces[1], (Piece{removed->pieces[1].id, id(100), 21 * S, S, 2 * S}));
    expectFresh({removed->pieces[1].id}, fixtures::idsOf(r));
}

TEST(Cutting, GivesBothTheReelAndTheScrap) {
    Reel a = fixtures::reelA();
    EXPECT_EQ(a.cuttingSelection(), std::nullopt);
    EXPECT_EQ(a.deletingSelection(), std::nullopt);
    a.selection = Selection{2 * S, 5 * S};
    const auto cut = a.cuttingSelection();
    ASSERT_TRUE(cut);
    EXPECT_EQ(fixtures::timelineDurations(cut->first.pieces), (Durations{2 * S, 5 * S}));
    EXPECT_EQ(fixtures::timelineDurations(cut->second.pieces), (Durations{3 * S}));
    EXPECT_EQ(cut->second.pieces[0].sourceStart, 2 * S);
    EXPECT_NE(cut->second.pieces[0].id, cut->first.pieces[1].id);
    EXPECT_EQ(fixtures::timelineDurations(a.deletingSelection()->pieces), (Durations{2 * S, 5 * S}));
    EXPECT_EQ(fixtures::timelineDurations(a.copyingSelection()->pieces), (Durations{3 * S}));
    a.selection = Selection{12 * S, 15 * S};
    EXPECT_EQ(a.cuttingSelection(), std::nullopt);
}

TEST(Inserting, SamePathMergesAndEverythingMovesRight) {
    Reel a = withMarks(fixtures::reelA(), {S, 4 * S, 6 * S});
    a.selection = Selection{S, 2 * S};
    const Scrap scrap = scrapOf("/m/a.mov", 3 * S, 7 * S);
    const auto r = a.inserting(scrap, 4 * S);
    ASSERT_TRUE(r);
    EXPECT_EQ(fixtures::timelineDurations(r->pieces), (Durations{4 * S, 3 * S, 6 * S}));
    EXPECT_EQ(r->media, a.media);
    EXPECT_EQ(r->pieces[0].id, id(1));
    EXPECT_EQ(r->pieces[1], (Piece{r->pieces[1].id, id(100), 7 * S, 3 * S, 3 * S}));
    EXPECT_EQ(r->pieces[2].sourceStart, 4 * S);
    expectFresh({r->pieces[1].id, r->pieces[2].id}, fixtures::idsOf(a) + std::set<Uuid>{id(200), id(201)});
    EXPECT_EQ(fixtures::markTimes(*r), (Durations{S, 7 * S, 9 * S}));
    EXPECT_EQ(r->playhead, 7 * S);
    EXPECT_EQ(r->selection, std::nullopt);
}

TEST(Inserting, InsertionPointClampsAndRefusals) {
    const Reel a = fixtures::reelOf({4 * S, 6 * S});
    struct Case {
        Micros at;
        Durations expected;
        Micros playhead;
    };
    for (const Case& c : std::initializer_list<Case>{
             {-3 * S, {S, 4 * S, 6 * S}, S},
             {0, {S, 4 * S, 6 * S}, S},
             {4 * S, {4 * S, S, 6 * S}, 5 * S},
             {5 * S, {4 * S, S, S, 5 * S}, 6 * S},
             {10 * S, {4 * S, 6 * S, S}, 11 * S},
             {25 * S, {4 * S, 6 * S, S}, 11 * S},
         }) {
        const auto r = a.inserting(scrapOf("/m/b.mov", S), c.at);
        ASSERT_TRUE(r) << c.at;
        EXPECT_EQ(fixtures::timelineDurations(r->pieces), c.expected) << c.at;
        EXPECT_EQ(r->playhead, c.playhead) << c.at;
    }
    EXPECT_EQ(a.inserting(Scrap{}, 0), std::nullopt);
    EXPECT_EQ(a.inserting(scrapOf("/m/b.mov", 0), 0), std::nullopt);
    EXPECT_EQ(a.inserting(scrapOf("/m/b.mov", -S), 0), std::nullopt);
    Scrap mixed = scrapOf("/m/b.mov", 2 * S);
    mixed.pieces.push_back(Piece{id(202), id(200), 0, -S, -S});
    EXPECT_EQ(a.inserting(mixed, 0)->duration(), 12 * S);
    // Into an empty reel.
    const auto first = Reel{}.inserting(scrapOf("/m/b.mov", S), 5 * S);
    ASSERT_TRUE(first);
    EXPECT_EQ(fixtures::timelineDurations(first->pieces), (Durations{S}));
    EXPECT_EQ(first->playhead, S);
}

TEST(Inserting, MoviesMergeByStandardisedPath) {
    const Reel a = fixtures::reelA(); // its movie is /m/a.mov
    struct Case {
        const char* path;
        bool merges;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"/m/a.mov", true},
             {"/m/./a.mov", true},
             {"/m/x/../a.mov", true},
             {"/m//a.mov", true},
             {"/m/a.mov/", true},
             {"/m/A.mov", false},
             {"/n/a.mov", false},
             {"/m/a.mov ", false},
         }) {
        const Scrap scrap = scrapOf(c.path, S);
        const auto r = a.inserting(scrap, 0);
        ASSERT_TRUE(r) << c.path;
        if (c.merges) {
            EXPECT_EQ(r->media, a.media) << c.path;
            EXPECT_EQ(r->pieces[0].media, id(100)) << c.path;
        } else {
            ASSERT_EQ(r->media.size(), 2u) << c.path;
            const Media& added = r->media[1];
            EXPECT_EQ(added.path, c.path);
            EXPECT_EQ(added.bookmark, Bytes{7});
            expectFresh({added.id}, fixtures::idsOf(a) + std::set<Uuid>{id(200), id(201)});
            EXPECT_EQ(r->pieces[0].media, added.id) << c.path;
        }
    }

    // Two movies of one scrap with one standardised path become one; an unknown media id is kept.
    Scrap two{{Media{id(200), "/n/b.mov", {}}, Media{id(210), "/n/./b.mov", {}}},
              {Piece{id(201), id(200), 0, S, S}, Piece{id(211), id(210), 0, S, S},
               Piece{id(212), id(99), 0, S, S}}};
    const auto r = a.inserting(two, 10 * S);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->media.size(), 2u);
    EXPECT_EQ(r->pieces[1].media, r->media[1].id);
    EXPECT_EQ(r->pieces[2].media, r->media[1].id);
    EXPECT_EQ(r->pieces[3].media, id(99));
    expectFresh({r->media[1].id, r->pieces[1].id, r->pieces[2].id, r->pieces[3].id},
                fixtures::idsOf(a) + std::set<Uuid>{id(200), id(201), id(210), id(211), id(212)});
}

TEST(Pasting, AtThePlayheadOrOverTheSelection) {
    Reel a = withMarks(fixtures::reelA(), {S, 3 * S, 6 * S});
    a.playhead = 4 * S;
    const Scrap one = scrapOf("/m/b.mov", S);

    const auto plain = a.pasting(one);
    ASSERT_TRUE(plain);
    EXPECT_EQ(fixtures::timelineDurations(plain->pieces), (Durations{4 * S, S, 6 * S}));
    EXPECT_EQ(plain->playhead, 5 * S);

    a.selection = Selection{2 * S, 5 * S};
    const auto over = a.pasting(one);
    ASSERT_TRUE(over);
    EXPECT_EQ(over->duration(), 8 * S);
    EXPECT_EQ(fixtures::timelineDurations(over->pieces), (Durations{2 * S, S, 5 * S}));
    EXPECT_EQ(over->pieces[1].media, over->media[1].id);
    EXPECT_EQ(over->playhead, 3 * S);
    EXPECT_EQ(fixtures::markTimes(*over), (Durations{S, 4 * S}));
    EXPECT_EQ(over->selection, std::nullopt);
    EXPECT_EQ(a.pasting(Scrap{}), std::nullopt);

    // A selection outside the reel removes nothing, so nothing is pasted.
    a.selection = Selection{12 * S, 15 * S};
    EXPECT_EQ(a.pasting(one), std::nullopt);

    const auto atEnd = fixtures::reelA().pastingAtEnd(one);
    ASSERT_TRUE(atEnd);
    EXPECT_EQ(fixtures::timelineDurations(atEnd->pieces), (Durations{10 * S, S}));
    EXPECT_EQ(atEnd->playhead, 11 * S);
}

TEST(Replacing, RemovesThenInsertsAtTheEarlierTime) {
    const Reel a = fixtures::reelA();
    const auto r = a.replacing(6 * S, 2 * S, scrapOf("/m/b.mov", S));
    ASSERT_TRUE(r);
    EXPECT_EQ(fixtures::timelineDurations(r->pieces), (Durations{2 * S, S, 4 * S}));
    EXPECT_EQ(r->playhead, 3 * S);
    EXPECT_EQ(a.replacing(2 * S, 6 * S, Scrap{}), std::nullopt);
    EXPECT_EQ(a.replacing(6 * S, 6 * S, scrapOf("/m/b.mov", S)), std::nullopt);
    // The whole reel replaced.
    const auto whole = a.replacing(-S, 20 * S, scrapOf("/m/b.mov", S));
    ASSERT_TRUE(whole);
    EXPECT_EQ(fixtures::timelineDurations(whole->pieces), (Durations{S}));
}
