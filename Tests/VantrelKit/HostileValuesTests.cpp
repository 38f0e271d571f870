// Stored reels are read unchecked: every edit must survive extreme values without crashing or overflowing
// (the sanitizer build turns any overflow into a failure), and the clamps the edits promise must hold.
#include "Fixtures.h"

#include <VantrelKit/StoredJson.h>

#include <gtest/gtest.h>

#include <functional>

using namespace VantrelKit;
using fixtures::id;
using fixtures::S;

namespace {

// Both ends of the range come with their neighbour because they behave differently: INT64_MIN has
// no positive counterpart, so negating it overflows, while INT64_MIN + 1 negates to INT64_MAX.
constexpr Micros extremes[] = {INT64_MIN, INT64_MIN + 1, -S, -1, 0, 1, INT64_MAX - 1, INT64_MAX};

// The reel that each hostile reel starts from: pieces of 2, 3 and 5 s with a selection from 1 to 6
// s that crosses both cuts. The selection has to be set here, since the changes below write
// through it without a check.
Reel base() {
    Reel r = fixtures::reelOf({2 * S, 3 * S, 5 * S});
    r.media.push_back(Media{id(101), "/m/b.mov", {}});
    r.pieces[1].media = id(101);
    r.pieces[2].media = id(99); // names no movie
    // Two marks share id 51, so removing and renaming by id also meet a duplicate.
    r.marks = {Mark{id(50), S, "a"}, Mark{id(51), 4 * S, "b"}, Mark{id(51), 9 * S, "c"}};
    r.selection = Selection{S, 6 * S};
    r.playhead = 3 * S;
    return r;
}

// One reel per field and extreme value.
std::vector<std::pair<std::string, Reel>> hostileReels() {
    using Change = std::function<void(Reel&, Micros)>;
    const std::vector<std::pair<std::string, Change>> fields{
        {"sourceStart", [](Reel& r, Micros v) { r.pieces[1].sourceStart = v; }},
        {"sourceDuration", [](Reel& r, Micros v) { r.pieces[1].sourceDuration = v; }},
        {"timelineDuration", [](Reel& r, Micros v) { r.pieces[1].timelineDuration = v; }},
        {"every timelineDuration",
         [](Reel& r, Micros v) {
             // With INT64_MAX in all three pieces a plain sum of the durations would overflow, and
             // with INT64_MIN it would do so downwards.
             for (Piece& p : r.pieces)
                 p.timelineDuration = p.sourceDuration = v;
         }},
        {"first and last durations",
         [](Reel& r, Micros v) {
             r.pieces.front().timelineDuration = v;
             // Halving comes before negating, so INT64_MIN gives 2^62 here and the test itself
             // does not overflow. The two ends then pull the total in opposite directions.
             r.pieces.back().timelineDuration = -(v / 2);
         }},
        {"mark", [](Reel& r, Micros v) { r.marks[1].at = v; }},
        {"selection start", [](Reel& r, Micros v) { r.selection->start = v; }},
        {"selection end", [](Reel& r, Micros v) { r.selection->end = v; }},
        {"selection both",
         [](Reel& r, Micros v) {
             // INT64_MIN gives a selection that runs forwards across 0, INT64_MAX one whose start
             // lies far after its end. Dividing first keeps the negation in range.
             r.selection = Selection{v, -(v / 3)};
         }},
        {"playhead", [](Reel& r, Micros v) { r.playhead = v; }},
        {"playhead without selection",
         [](Reel& r, Micros v) {
             r.playhead = v;
             // Without a selection, nudging has to start one from the playhead, which is the
             // hostile value here.
             r.selection.reset();
         }},
        {"quarterTurns", [](Reel& r, Micros v) { r.quarterTurns = v; }},
    };
    // Twelve fields, eight values and two playback settings make 192 reels.
    std::vector<std::pair<std::string, Reel>> out;
    for (const auto& [name, change] : fields) {
        for (Micros v : extremes) {
            Reel r = base();
            change(r, v);
            out.emplace_back(name + " = " + std::to_string(v), std::move(r));
            // The reel was moved into the list, so the second variant is copied from there. It has
            // to be a copy, not a reference, because the next emplace_back may move the list's
            // storage.
            Reel selectionOnly = out.back().second;
            selectionOnly.playSelectionOnly = true;
            out.emplace_back(name + " = " + std::to_string(v) + ", selection only", std::move(selectionOnly));
        }
    }
    return out;
}

// Two scraps for each extreme and an empty one, 17 in all.
std::vector<Scrap> hostileScraps() {
    std::vector<Scrap> out;
    for (Micros v : extremes) {
        out.push_back(Scrap{{Media{id(200), "/m/c.mov", {}}}, {Piece{id(201), id(200), v, v, v}}});
        // An ordinary piece comes before the hostile one, whose media id 77 is not among the
        // scrap's media. The path is one the reel already holds under another id.
        out.push_back(Scrap{{Media{id(200), "/m/a.mov", {}}},
                            {Piece{id(201), id(200), 0, S, S}, Piece{id(202), id(77), v, -(v / 2), v}}});
    }
    out.push_back(Scrap{});
    return out;
}

// Both limits count as inside: a playhead may rest exactly at the end of the reel.
bool within(Micros v, Micros lo, Micros hi) {
    return lo <= v && v <= hi;
}

// The selection an edit sets lies inside the reel it returns, and is not empty.
void expectSelectionInside(const std::optional<Reel>& r, const std::string& what) {
    // An edit that refuses gives nothing, and that passes. The ASSERT below leaves just this
    // helper when the selection is missing, which keeps the dereferences after it from running;
    // the calling test goes on.
    if (!r)
        return;
    ASSERT_TRUE(r->selection) << what;
    EXPECT_TRUE(within(r->selection->start, 0, r->duration())) << what;
    EXPECT_TRUE(within(r->selection->end, 0, r->duration())) << what;
    EXPECT_LT(r->selection->start, r->selection->end) << what;
}

void expectPlayheadInside(const std::optional<Reel>& r, const std::string& what) {
    if (r) {
        EXPECT_TRUE(within(r->playhead, 0, r->duration())) << what << ": " << r->playhead;
    }
}

} // namespace

TEST(HostileValues, SelectionPlayheadAndMarkEditsKeepTheirClamps) {
    for (const auto& [name, reel] : hostileReels()) {
        const Micros d = reel.duration();
        // The ranges checked below run from 0 to d and could not be met with a negative total, so
        // the test stops here.
        ASSERT_GE(d, 0) << name;
        EXPECT_TRUE(within(reel.stepping(0).playhead, 0, d)) << name;
        for (Micros by : extremes) {
            EXPECT_TRUE(within(reel.stepping(by).playhead, 0, d)) << name;
            const auto nudged = reel.nudgingSelection(by);
            expectPlayheadInside(nudged, name + " nudge");
            // Without a selection the nudge makes both edges itself, so both must fit. With one it
            // moves a single edge and keeps the other as stored, which may lie outside the reel.
            if (!reel.selection)
                expectSelectionInside(nudged, name + " nudge");
            const auto in = reel.settingIn(by);
            expectPlayheadInside(in, name + " in");
            if (in) {
                // Just the edge being set is checked, as the other may come from the stored
                // selection.
                EXPECT_LT(in->selection->start, d) << name;
            }
            const auto out = reel.settingOut(by);
            expectPlayheadInside(out, name + " out");
            if (out) {
                EXPECT_GT(out->selection->end, 0) << name;
            }
            for (Micros to : {Micros{0}, INT64_MAX, INT64_MIN, 5 * S})
                expectSelectionInside(reel.withSelection(by, to), name + " with selection");
        }
        expectSelectionInside(reel.selectingAll(), name + " select all");
        // Results that nobody looks at still test something: the call has to come back.
        reel.clearedSelection();
        reel.jumpingToStart();
        // In selection-only playback the jump goes to the stored end of the selection, which may
        // lie anywhere, so that case has no expected value here.
        if (!(reel.playSelectionOnly && reel.selection)) {
            EXPECT_EQ(reel.jumpingToEnd().playhead, d) << name;
        }
        if (const auto marked = reel.addingMark()) {
            for (const Mark& m : marked->marks) {
                // Ids 50 and 51 belong to the marks from base(), whose stored times may be
                // hostile. What remains is the mark just added.
                if (m.id != id(50) && m.id != id(51)) {
                    EXPECT_TRUE(within(m.at, 0, d)) << name;
                }
            }
        }
        reel.removingMark(id(51));
        reel.renamingMark(id(51), "x");
        for (Micros at : extremes)
            reel.location(at);
    }
}

TEST(HostileValues, CutCopyPasteFitTrimAndSplitSurvive) {
    const auto scraps = hostileScraps();
    for (const auto& [name, reel] : hostileReels()) {
        const Micros d = reel.duration();
        for (Micros a : extremes) {
            for (Micros b : {Micros{0}, 3 * S, INT64_MAX, INT64_MIN}) {
                if (const auto copy = reel.copying(a, b)) {
                    // A copy holds at least one piece and no piece without length; a range that
                    // covers nothing has to give no copy at all.
                    EXPECT_FALSE(copy->pieces.empty()) << name;
                    for (const Piece& p : copy->pieces)
                        EXPECT_GT(p.timelineDuration, 0) << name;
                }
                expectPlayheadInside(reel.removing(a, b), name + " removing");
                for (const Scrap& s : scraps)
                    expectPlayheadInside(reel.replacing(a, b, s), name + " replacing");
            }
            for (const Scrap& s : scraps)
                expectPlayheadInside(reel.inserting(s, a), name + " inserting");
        }
        reel.copyingSelection();
        reel.deletingSelection();
        reel.cuttingSelection();
        for (const Scrap& s : scraps) {
            expectPlayheadInside(reel.pasting(s), name + " pasting");
            expectPlayheadInside(reel.pastingAtEnd(s), name + " pasting at end");
            expectPlayheadInside(reel.fitting(s), name + " fitting");
            // The targets include zero and negative lengths, for which no sensible scale exists.
            for (Micros to : extremes)
                s.scaled(to);
        }
        if (const auto trimmed = reel.trimmingToSelection()) {
            EXPECT_EQ(trimmed->playhead, 0) << name;
            EXPECT_FALSE(trimmed->selection) << name;
        }
        const std::vector<Micros> all(std::begin(extremes), std::end(extremes));
        if (const auto split = reel.splitting(all)) {
            // Cuts outside the reel are dropped. If none is left the edit gives nothing, so a
            // result means that at least one piece was divided.
            EXPECT_GT(split->pieces.size(), reel.pieces.size()) << name;
        }
        reel.splittingAtPlayhead();
        // Ten levels with sound at the very start, in a pair and alone, and quiet runs of
        // different lengths between them.
        const std::vector<float> peaks{0.9f, 0, 0, 0.9f, 0.9f, 0, 0, 0, 0.9f, 0};
        expectSelectionInside(reel.snappingToSound(peaks), name + " snapping");
        expectPlayheadInside(reel.trimmingSilence(peaks), name + " trimming silence");
        EXPECT_GE(d, 0);
    }
}

TEST(HostileValues, ReadoutsPulseAndStoredFormSurvive) {
    const std::vector<float> peaks{0.9f, 0, 0, 0.9f, 0.9f, 0, 0, 0, 0.9f, 0};
    for (Micros d : extremes) {
        for (Micros t : extremes) {
            for (Readout style : allReadouts)
                Clock::pair(t, d, 29.97, style);
            Pulse::beats(peaks, d, t);
            Pulse::quietSpans(peaks, d, t);
            if (const auto run = Pulse::sound(t, peaks, d)) {
                // The durations include zero and negative ones; for those the range is empty or
                // reversed, so a run of any kind would fail here.
                EXPECT_TRUE(within(run->start, 0, d) && within(run->end, 0, d) && run->start < run->end);
            }
            const Micros b = Pulse::nearestBoundary(t, peaks, d);
            // With no boundary to offer, the time comes back unchanged, even when it lies outside
            // the duration.
            EXPECT_TRUE(b == t || within(b, 0, d));
        }
    }
    for (const auto& [name, reel] : hostileReels()) {
        try {
            const auto back = decodeReel(encodeReel(reel));
            // A reel that can be written must also read back: a failed read gives nothing, which
            // does not equal the reel.
            EXPECT_EQ(back, reel) << name;
        } catch (const StoredFormError&) {
            // Values beyond what a file can hold are refused when writing.
        }
    }
}
