#include <TestSupport.h>
#include <VantrelUi/Window/StripGesture.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using namespace vantrel::strip;
using VantrelKit::Mark;
using VantrelKit::Selection;

namespace {

// A one-second reel: on a 100-point strip one point is 10 ms.
using testsupport::second;
constexpr double width = 100;

Reel oneSecond() {
    return Reel::opened("/movies/a.mov", second);
}

// The document's side of the gesture as the document behaves: previews clamp and order, commit records one
// undo step unless nothing changed.
struct Document : Target {
    Reel current;
    std::vector<Micros> beatTimes;
    bool isRemote = false;
    bool scrubbing = false;
    // Counted rather than flagged, so that a gesture pausing twice would be noticed.
    int pauses = 0;
    std::vector<std::string> undoNames;
    std::vector<Reel> undoReels;
    std::vector<Micros> jumps;

    const Reel& reel() const override { return current; }
    const std::vector<Micros>& beats() const override { return beatTimes; }
    bool remote() const override { return isRemote; }
    void setScrubbing(bool on) override { scrubbing = on; }
    void pause() override { ++pauses; }
    void previewPlayhead(Micros t) override {
        current.playhead = std::clamp<Micros>(t, 0, current.duration());
    }
    // The ends may come in either order, as when an edge is dragged past the other. After clamping
    // to the reel, an empty range is dropped without touching selection or playhead.
    void previewSelection(Micros from, Micros to) override {
        const Micros d = current.duration();
        const Micros a = std::clamp<Micros>(std::min(from, to), 0, d);
        const Micros b = std::clamp<Micros>(std::max(from, to), 0, d);
        if (a >= b)
            return;
        current.selection = Selection{a, b};
        // The playhead goes to the later end, not to the pointer: dragging a start edge to 150,000
        // with the end at 400,000 puts it at 400,000.
        current.playhead = std::min(d, std::max(from, to));
    }
    void commit(const std::string& name, const Reel& before) override {
        // The whole reel is compared, playhead included, so a step is recorded even when the
        // playhead alone differs. The reel saved for undo is the one the gesture hands in, not the
        // current one.
        if (current == before)
            return;
        undoNames.push_back(name);
        undoReels.push_back(before);
    }
    void jump(Micros to) override {
        current.playhead = std::clamp<Micros>(to, 0, current.duration());
        // Keeps the time as asked, unclamped, so a test can see the request itself.
        jumps.push_back(to);
    }
    // Replaces the reel without an undo step, which is what putting back a cancelled drag needs.
    void assignReel(const Reel& reel) override { current = reel; }
};

// Press, moves and release are in points on the strip, times in microseconds. The moves leave out
// the press, because the loop sends that first itself.
struct GestureCase {
    const char* what;
    std::optional<Selection> selection;
    Micros playhead;
    double press;
    std::vector<double> moves;
    double release;
    bool shift;
    std::optional<Selection> expectedSelection;
    Micros expectedPlayhead;
    std::vector<std::string> expectedUndo;
};

} // namespace

TEST(StripGeometry, TimeNearAndSnap) {
    // Time is the position over the width, times the duration, held between 0 and the duration: 50
    // of 100 points in one second is 500,000. Positions off the strip land on its ends, and NaN
    // becomes 0.
    EXPECT_EQ(time(50, width, second), 500'000);
    EXPECT_EQ(time(-3, width, second), 0);
    EXPECT_EQ(time(250, width, second), second);
    EXPECT_EQ(time(std::nan(""), width, second), 0);
    EXPECT_EQ(time(0.5, 0, 3), 2); // a strip narrower than 1 point counts as 1; 1.5 rounds away from zero
    // The reach is 8 points, here 80,000 microseconds, and the limit itself still counts as near.
    EXPECT_TRUE(near(0, 80'000, width, second));
    EXPECT_FALSE(near(0, 80'001, width, second));

    Reel reel = oneSecond();
    reel.marks = {Mark{VantrelKit::Uuid::random(), 400'000, "a"}};
    const std::vector<Micros> beats{360'000};
    // Tolerance is 80 ms. A mark and a beat equally near: the mark comes first and wins.
    EXPECT_EQ(snap(380'000, width, reel, {360'000}), 400'000);
    // The beat is 15,000 away and the mark 25,000.
    EXPECT_EQ(snap(375'000, width, reel, {360'000}), 360'000); // the beat is strictly nearer
    EXPECT_EQ(snap(370'000, width, reel, {}), 400'000);
    EXPECT_EQ(snap(320'000, width, reel, {}), 400'000); // exactly at the tolerance: taken
    EXPECT_EQ(snap(319'999, width, reel, {}), 319'999); // one microsecond farther: not
    // The start and the end of the reel are targets too: 60,000 is nearer to 0 than to any mark or
    // beat, and 950,000 is 50,000 short of the end.
    EXPECT_EQ(snap(60'000, width, reel, beats), 0);
    EXPECT_EQ(snap(950'000, width, reel, beats), second);
    EXPECT_EQ(snap(77, width, Reel{}, beats), 77); // an empty reel snaps nowhere
}

TEST(StripGesture, PressMoveReleaseTable) {
    // Two rows traced. For the sweep, a press at 30 and a move to 32 stay within 4 points and
    // scrub; 60 is 30 points away, so the range runs from 300,000 to 600,000. For the start edge,
    // 200,000 lies at point 20, so a press at 21 is in reach; at 15 the edge lands on 150,000,
    // without keeping the one-point offset of the grab. In the last row the playhead already sits
    // on the end edge, otherwise the drag would move it and leave a step.
    const std::vector<GestureCase> cases = {
        {"a click without a selection moves the playhead, snapped, and leaves no undo step",
         std::nullopt,
         100'000,
         30,
         {},
         30,
         false,
         std::nullopt,
         300'000,
         {}},
        {"a click snaps to the start", std::nullopt, 500'000, 5, {}, 5, false, std::nullopt, 0, {}},
        {"a scrub of 4 points or less stays a scrub",
         std::nullopt,
         0,
         30,
         {32, 34},
         34,
         false,
         std::nullopt,
         340'000,
         {}},
        {"more than 4 points sideways sweeps a selection from the unsnapped grab",
         std::nullopt,
         0,
         30,
         {32, 60},
         60,
         false,
         Selection{300'000, 600'000},
         600'000,
         {"Selection"}},
        {"coming back within 4 points keeps it a range",
         std::nullopt,
         0,
         30,
         {60, 33},
         33,
         false,
         Selection{300'000, 330'000},
         330'000,
         {"Selection"}},
        {"a click away from the edges clears the selection",
         Selection{200'000, 400'000},
         300'000,
         70,
         {},
         70,
         false,
         std::nullopt,
         700'000,
         {"Select None"}},
        {"grabbing the start edge moves it",
         Selection{200'000, 400'000},
         300'000,
         21,
         {15},
         15,
         false,
         Selection{150'000, 400'000},
         400'000,
         {"Selection"}},
        {"grabbing the end edge moves it",
         Selection{200'000, 400'000},
         300'000,
         39,
         {55},
         55,
         false,
         Selection{200'000, 550'000},
         550'000,
         {"Selection"}},
        {"dragging an edge past the other swaps them",
         Selection{200'000, 400'000},
         300'000,
         21,
         {60},
         60,
         false,
         Selection{400'000, 600'000},
         600'000,
         {"Selection"}},
        {"both edges in reach: the start edge is taken",
         Selection{500'000, 550'000},
         0,
         52,
         {45},
         45,
         false,
         Selection{450'000, 550'000},
         550'000,
         {"Selection"}},
        {"shift-click selects from the old playhead",
         std::nullopt,
         200'000,
         60,
         {},
         60,
         true,
         Selection{200'000, 600'000},
         600'000,
         {"Selection"}},
        {"shift-click on the playhead changes nothing",
         std::nullopt,
         600'000,
         60,
         {},
         60,
         true,
         std::nullopt,
         600'000,
         {}},
        {"an edge dragged back where it was leaves no undo step",
         Selection{200'000, 400'000},
         400'000,
         20,
         {30, 20},
         20,
         false,
         Selection{200'000, 400'000},
         400'000,
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Document doc;
        doc.current = oneSecond();
        doc.current.selection = c.selection;
        doc.current.playhead = c.playhead;
        Gesture gesture(doc);
        // The first change, with both positions equal, is the press: it turns scrubbing on and
        // pauses the player, before any movement.
        gesture.change(c.press, c.press, width);
        EXPECT_TRUE(doc.scrubbing);
        EXPECT_EQ(doc.pauses, 1);
        for (double x : c.moves)
            gesture.change(c.press, x, width);
        // Shift becomes known only here, after the press was handled, so the gesture has to
        // remember the playhead from before the press to select from it.
        gesture.end(c.press, c.release, width, c.shift);
        EXPECT_EQ(doc.current.selection, c.expectedSelection);
        EXPECT_EQ(doc.current.playhead, c.expectedPlayhead);
        EXPECT_EQ(doc.undoNames, c.expectedUndo);
        EXPECT_FALSE(doc.scrubbing);
        // After the end no drag state may remain, or the next press would be taken for a
        // continuation.
        EXPECT_FALSE(gesture.active());
        EXPECT_FALSE(gesture.drag().has_value());
    }
}

TEST(StripGesture, SelectNoneUndoBringsBackSelectionAndPlayhead) {
    Document doc;
    doc.current = oneSecond();
    doc.current.selection = Selection{200'000, 400'000};
    doc.current.playhead = 250'000;
    const Reel before = doc.current;
    Gesture gesture(doc);
    // Point 80 is far from the edges at 20 and 40, so this isn't an edge grab, and the release 2
    // points on is still a click.
    gesture.change(80, 80, width);
    gesture.end(80, 82, width, false);
    ASSERT_EQ(doc.undoReels.size(), 1u);
    // The saved reel must hold the playhead at 250,000, from before the press, and not where the
    // scrub had moved it.
    EXPECT_EQ(doc.undoReels[0], before);
}

TEST(StripGesture, EmptyReelsAndStreamsIgnoreEverything) {
    // The first case has the default empty reel, the second a full reel marked as remote; either
    // reason alone has to be enough.
    for (bool stream : {false, true}) {
        Document doc;
        doc.isRemote = stream;
        if (stream)
            doc.current = oneSecond(); // a stream ignores the gesture whatever its reel says
        const Reel before = doc.current;
        Gesture gesture(doc);
        gesture.change(30, 30, width);
        gesture.change(30, 70, width);
        EXPECT_FALSE(gesture.active());
        // Shift is down on purpose: even the path that selects from the playhead must do nothing.
        gesture.end(30, 70, width, true);
        EXPECT_EQ(doc.current, before);
        EXPECT_EQ(doc.pauses, 0);
        EXPECT_FALSE(doc.scrubbing);
        EXPECT_TRUE(doc.undoNames.empty());
    }
}

TEST(StripGesture, AReelThatEmptiesMidGestureIsNotRestored) {
    Document doc;
    doc.current = oneSecond();
    Gesture gesture(doc);
    gesture.change(30, 30, width);
    // The reel is emptied behind the gesture's back. The later move and end must neither write the
    // old reel back nor jump within the new one.
    doc.current = Reel{};
    gesture.change(30, 60, width);
    gesture.end(30, 60, width, false);
    EXPECT_EQ(doc.current, Reel{});
    EXPECT_TRUE(doc.jumps.empty());
    EXPECT_FALSE(doc.scrubbing);
}

TEST(StripGesture, ACancelledDragPutsTheReelBackWithoutUndo) {
    Document doc;
    doc.current = oneSecond();
    doc.current.playhead = 100'000;
    const Reel before = doc.current;
    Gesture gesture(doc);
    gesture.change(30, 30, width);
    gesture.change(30, 70, width);
    // Makes sure that the drag of 40 points really changed the reel, so that the cancel below has
    // something to undo.
    ASSERT_TRUE(doc.current.selection.has_value());
    gesture.cancel();
    EXPECT_EQ(doc.current, before);
    EXPECT_TRUE(doc.undoNames.empty());
    EXPECT_FALSE(doc.scrubbing);
    EXPECT_FALSE(gesture.active());
    // The next gesture starts fresh.
    gesture.change(50, 50, width);
    // Press and release at 50 work as a plain click again, with nothing carried over from the
    // cancelled drag.
    gesture.end(50, 50, width, false);
    EXPECT_EQ(doc.current.playhead, 500'000);
}

TEST(StripGesture, AnEditThatReplacedTheReelMidDragIsNeitherUndoneNorCommittedOver) {
    // Both ways out carry a risk here: a cancel could write the first movie's reel over the new
    // one, and an end could commit with the first reel as the state to undo to.
    for (bool cancel : {false, true}) {
        SCOPED_TRACE(cancel ? "cancelled" : "ended");
        Document doc;
        doc.current = oneSecond();
        Gesture gesture(doc);
        gesture.change(30, 30, width);
        gesture.change(30, 70, width);
        // Another movie finished opening while the pointer was down.
        const Reel other = Reel::opened("/movies/b.mov", 3 * second);
        doc.current = other;
        if (cancel)
            gesture.cancel();
        else
            gesture.end(30, 70, width, false);
        // The gesture has to notice that the reel is no longer the one it was working on and leave
        // it alone, while still turning scrubbing off.
        EXPECT_EQ(doc.current, other);
        EXPECT_TRUE(doc.undoNames.empty());
        EXPECT_FALSE(doc.scrubbing);
    }
}
