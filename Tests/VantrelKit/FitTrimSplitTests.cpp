#include "Fixtures.h"

#include <gtest/gtest.h>

using namespace VantrelKit;
using fixtures::id;
using fixtures::levels;
using fixtures::S;

namespace {

using Durations = std::vector<Micros>;

Scrap piecesOf(Durations durations) {
    Scrap s{{Media{id(200), "/m/b.mov", {}}}, {}};
    std::uint8_t n = 201;
    for (Micros d : durations)
        s.pieces.push_back(Piece{id(n++), id(200), 0, d, d});
    return s;
}

} // namespace

TEST(Scaled, SharesTheTargetAmongThePieces) {
    struct Case {
        const char* name;
        Durations pieces;
        Micros target;
        Durations expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"last takes the remainder", {1, 1, 1}, 10, {3, 3, 4}},
             {"fewer microseconds than pieces", {1, 1, 1}, 2, {2}},
             {"no target", {1, 1, 1}, 0, {1, 1, 1}},
             {"negative target", {1, 1, 1}, -5, {1, 1, 1}},
             {"a tiny piece keeps 1", {1, 1000}, 5, {1, 4}},
             {"exactly one each", {5, 5, 5}, 3, {1, 1, 1}},
             {"proportional", {S, 3 * S}, 2 * S, {S / 2, 3 * S / 2}},
             {"stretched", {S, S}, 5 * S, {5 * S / 2, 5 * S / 2}},
             {"share capped for the pieces after it", {1000, 1, 1}, 10, {8, 1, 1}},
             {"one piece", {S}, 3, {3}},
             {"negative length", {-S}, 3, {-S}},
             {"zero-length piece inside", {S, 0, S}, 4, {2, 1, 1}},
             {"huge target", {1, 1}, INT64_MAX, {INT64_MAX / 2 + 1, INT64_MAX / 2}},
         }) {
        const Scrap s = piecesOf(c.pieces);
        const Scrap scaled = s.scaled(c.target);
        EXPECT_EQ(fixtures::timelineDurations(scaled.pieces), c.expected) << c.name;
        EXPECT_EQ(scaled.media, s.media) << c.name;
        for (std::size_t i = 0; i < scaled.pieces.size(); ++i) {
            Piece p = scaled.pieces[i];
            p.timelineDuration = s.pieces[i].timelineDuration;
            EXPECT_EQ(p, s.pieces[i]) << c.name; // only the timeline duration changes
        }
    }
    EXPECT_EQ(Scrap{}.scaled(5), Scrap{});
}

TEST(Fitting, RetimesTheScrapIntoTheSelection) {
    Reel a = fixtures::reelA();
    a.marks = {Mark{id(50), S, "a"}, Mark{id(51), 3 * S, "b"}, Mark{id(52), 6 * S, "c"}};
    const Scrap two{{Media{id(200), "/m/b.mov", {}}}, {Piece{id(201), id(200), 40 * S, 2 * S, 2 * S}}};
    EXPECT_EQ(a.fitting(two), std::nullopt);
    a.selection = Selection{2 * S, 5 * S};
    const auto r = a.fitting(two);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration(), 10 * S);
    ASSERT_EQ(r->pieces.size(), 3u);
    EXPECT_EQ(r->pieces[1], (Piece{r->pieces[1].id, r->media[1].id, 40 * S, 2 * S, 3 * S}));
    EXPECT_NE(r->pieces[1].id, id(201));
    EXPECT_EQ(r->playhead, 5 * S);
    EXPECT_EQ(r->selection, std::nullopt);
    EXPECT_EQ(fixtures::markTimes(*r), (Durations{S, 6 * S}));
    // A fitted piece plays at its new speed.
    EXPECT_EQ(r->location(3'500'000), (Location{r->media[1].id, 41 * S}));

    EXPECT_EQ(a.fitting(Scrap{}), std::nullopt);
    EXPECT_EQ(a.fitting(piecesOf({0})), std::nullopt);
    a.selection = Selection{5 * S, 5 * S};
    EXPECT_EQ(a.fitting(two), std::nullopt);
    a.selection = Selection{5 * S, 2 * S};
    EXPECT_EQ(a.fitting(two), std::nullopt);
    a.selection = Selection{12 * S, 15 * S};
    EXPECT_EQ(a.fitting(two), std::nullopt);
}

TEST(Trimming, KeepsTheSelectionWithFreshMoviesAndMovedMarks) {
    Reel a = fixtures::reelA();
    a.media[0].bookmark = Bytes{1, 2};
    a.media.push_back(Media{id(101), "/m/unused.mov", {}});
    a.marks = {Mark{id(50), S, "a"}, Mark{id(51), 3 * S, "b"}, Mark{id(52), 5 * S, "c"}};
    a.quarterTurns = -1;
    a.flipHorizontal = a.flipVertical = a.loop = a.playSelectionOnly = true;
    a.videoEnabled = false;
    a.playhead = 7 * S;
    EXPECT_EQ(a.trimmingToSelection(), std::nullopt);

    a.selection = Selection{2 * S, 5 * S};
    const auto r = a.trimmingToSelection();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration(), 3 * S);
    ASSERT_EQ(r->media.size(), 1u);
    EXPECT_EQ(r->media[0].path, "/m/a.mov");
    EXPECT_EQ(r->media[0].bookmark, (Bytes{1, 2}));
    EXPECT_NE(r->media[0].id, id(100));
    ASSERT_EQ(r->pieces.size(), 1u);
    EXPECT_EQ(r->pieces[0], (Piece{r->pieces[0].id, r->media[0].id, 2 * S, 3 * S, 3 * S}));
    EXPECT_NE(r->pieces[0].id, id(1));
    EXPECT_EQ(r->marks, (std::vector<Mark>{Mark{id(51), S, "b"}}));
    EXPECT_EQ(r->playhead, 0);
    EXPECT_EQ(r->selection, std::nullopt);
    EXPECT_EQ(r->quarterTurns, -1);
    EXPECT_TRUE(r->flipHorizontal && r->flipVertical && r->loop);
    EXPECT_FALSE(r->playSelectionOnly);
    EXPECT_FALSE(r->videoEnabled);
    EXPECT_TRUE(r->audioEnabled);

    // Two movies with one standardised path become one.
    Reel twin = fixtures::reelOf({2 * S, 2 * S});
    twin.media.push_back(Media{id(101), "/m/./a.mov", {}});
    twin.pieces[1].media = id(101);
    twin.selection = Selection{S, 3 * S};
    const auto merged = twin.trimmingToSelection();
    ASSERT_TRUE(merged);
    ASSERT_EQ(merged->media.size(), 1u);
    EXPECT_EQ(merged->pieces[0].media, merged->media[0].id);
    EXPECT_EQ(merged->pieces[1].media, merged->media[0].id);

    a.selection = Selection{12 * S, 15 * S};
    EXPECT_EQ(a.trimmingToSelection(), std::nullopt);
}

TEST(Splitting, SortsTimesKeepsTheLeftIdAndRenewsTheRight) {
    Reel a = fixtures::reelA();
    a.marks = {Mark{id(50), S, "a"}};
    a.selection = Selection{S, 2 * S};
    a.playhead = 4 * S;
    const auto r = a.splitting({7 * S, 3 * S, 3 * S, 0, 10 * S});
    ASSERT_TRUE(r);
    EXPECT_EQ(fixtures::timelineDurations(r->pieces), (Durations{3 * S, 4 * S, 3 * S}));
    EXPECT_EQ(r->pieces[0].id, id(1));
    EXPECT_NE(r->pieces[1].id, r->pieces[2].id);
    for (std::size_t i : {1u, 2u}) {
        EXPECT_TRUE(fixtures::isVersion4(r->pieces[i].id));
        EXPECT_FALSE(fixtures::idsOf(a).count(r->pieces[i].id));
    }
    EXPECT_EQ(r->pieces[2].sourceStart, 7 * S);
    Reel rest = *r;
    rest.pieces = a.pieces;
    EXPECT_EQ(rest, a);

    EXPECT_EQ(a.splitting({0, 10 * S}), std::nullopt);
    EXPECT_EQ(a.splitting({}), std::nullopt);
    EXPECT_EQ(Reel{}.splitting({S}), std::nullopt);
    // On a border between pieces nothing splits.
    EXPECT_EQ(fixtures::reelOf({4 * S, 6 * S}).splitting({4 * S}), std::nullopt);
}

TEST(Splitting, RetimedPieces) {
    Reel slow = fixtures::reelA();
    slow.pieces[0].sourceDuration = 2;
    EXPECT_EQ(slow.splitting({S}), std::nullopt);
    const auto middle = slow.splitting({5 * S});
    ASSERT_TRUE(middle);
    EXPECT_EQ(middle->pieces[0], (Piece{id(1), id(100), 0, 1, 5 * S}));
    EXPECT_EQ(middle->pieces[1], (Piece{middle->pieces[1].id, id(100), 1, 1, 5 * S}));

    Reel fast = fixtures::reelA();
    fast.pieces[0].sourceDuration = 30 * S;
    const auto r = fast.splitting({S});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->pieces[0], (Piece{id(1), id(100), 0, 3 * S, S}));
    EXPECT_EQ(r->pieces[1], (Piece{r->pieces[1].id, id(100), 3 * S, 27 * S, 9 * S}));
}

TEST(Splitting, AtThePlayhead) {
    Reel a = fixtures::reelA();
    a.playhead = 4 * S;
    EXPECT_EQ(fixtures::timelineDurations(a.splittingAtPlayhead()->pieces), (Durations{4 * S, 6 * S}));
    for (Micros at : {Micros{0}, 10 * S, 12 * S, -S}) {
        a.playhead = at;
        EXPECT_EQ(a.splittingAtPlayhead(), std::nullopt) << at;
    }
}

TEST(SnappingToSound, SelectsTheRunOrMovesEdgesToBoundaries) {
    Reel a = fixtures::reelA();
    a.playhead = 5 * S;
    struct Case {
        const char* name;
        std::optional<Selection> selection;
        std::vector<float> peaks;
        std::optional<Selection> expected;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"the run around the playhead", std::nullopt, levels({3, 4, 5, 6, 7}), Selection{3 * S, 8 * S}},
             {"the nearest run from silence", std::nullopt, levels({3, 7}), Selection{3 * S, 4 * S}},
             {"silence everywhere", std::nullopt, levels({}), std::nullopt},
             {"no peaks", std::nullopt, {}, std::nullopt},
             {"edges to boundaries", Selection{2'600'000, 8'400'000}, levels({3, 4, 5, 6, 7}),
              Selection{3 * S, 8 * S}},
             {"already on boundaries", Selection{3 * S, 8 * S}, levels({3, 4, 5, 6, 7}), std::nullopt},
             {"both edges to one boundary", Selection{S, 2 * S}, levels({3, 4}), std::nullopt},
             {"no boundaries", Selection{S, 2 * S}, levels({}), std::nullopt},
         }) {
        Reel r = a;
        r.selection = c.selection;
        const auto snapped = r.snappingToSound(c.peaks);
        EXPECT_EQ(snapped ? snapped->selection : std::nullopt, c.expected) << c.name;
        if (snapped) {
            EXPECT_EQ(snapped->playhead, 5 * S) << c.name;
        }
    }
    EXPECT_EQ(Reel{}.snappingToSound(levels({3})), std::nullopt);
}

TEST(TrimmingSilence, RemovesLongQuietRunsLatestFirst) {
    // 100 buckets of 0.1 s over the 10 s reel.
    const auto peaks = [](std::initializer_list<std::pair<int, int>> quietRuns) {
        std::vector<float> out(100, 0.9f);
        for (auto [from, to] : quietRuns)
            for (int i = from; i < to; ++i)
                out[static_cast<std::size_t>(i)] = 0.0f;
        return out;
    };
    Reel a = fixtures::reelA();
    a.marks = {Mark{id(50), S, "a"}, Mark{id(51), 2'100'000, "b"}, Mark{id(52), 8 * S, "c"}};
    a.selection = Selection{S, 2 * S};
    a.playhead = 9 * S;

    // Runs of 0.2 s (at 1 s) and 0.5 s (at 2 s) and 0.3 s (at 6 s): only runs of at least 0.3 s go.
    const auto r = a.trimmingSilence(peaks({{10, 12}, {20, 25}, {60, 63}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->duration(), 9'200'000);
    EXPECT_EQ(fixtures::timelineDurations(r->pieces), (Durations{2 * S, 3'500'000, 3'700'000}));
    EXPECT_EQ(r->pieces[0].id, id(1));
    EXPECT_EQ(fixtures::markTimes(*r), (Durations{S, 7'200'000}));
    EXPECT_EQ(r->playhead, 2 * S);
    EXPECT_EQ(r->selection, std::nullopt);
    EXPECT_EQ(r->media, a.media);

    EXPECT_EQ(a.trimmingSilence(peaks({{10, 12}})), std::nullopt);
    EXPECT_EQ(a.trimmingSilence(peaks({{0, 100}})), std::nullopt);
    EXPECT_EQ(a.trimmingSilence(peaks({})), std::nullopt);
    EXPECT_EQ(a.trimmingSilence({}), std::nullopt);
    // A heavily slowed piece that cannot be cut keeps its length: nothing.
    Reel slow = a;
    slow.pieces[0].sourceDuration = 2;
    EXPECT_EQ(slow.trimmingSilence(peaks({{20, 25}})), std::nullopt);
}
