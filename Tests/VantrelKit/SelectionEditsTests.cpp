/*
 * Checks the edits that touch just the selection, the playhead or the marks of a reel. Selection
 * edits run mostly through tables: each case holds a reel, an edit and the selection and playhead
 * expected afterwards, and runCases applies the edit and also compares the rest of the reel with
 * the one it began with. An expected nothing means that the edit must refuse, which differs from
 * an edit that succeeds without changing anything. The marks tests compare the lists directly.
 */
#include "Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace VantrelKit;
using fixtures::S;

namespace {

// The 10 s reel with a playhead and an optional selection, in seconds.
Reel ten(Micros playhead, std::optional<Selection> selection = std::nullopt) {
    // The fields are set directly and not through an edit, so nothing clamps them: a playhead of
    // 15 s stays 5 s beyond the end, as a stored reel might have it.
    Reel r = fixtures::reelA();
    r.playhead = playhead;
    r.selection = selection;
    return r;
}

Selection sel(Micros start, Micros end) {
    return Selection{start, end};
}

// What an edit left of the selection and playhead, or nothing.
struct Outcome {
    // No selection here means that the edit succeeded and left none; a refused edit is an empty
    // optional around the whole Outcome.
    std::optional<Selection> selection;
    Micros playhead = 0;
    friend bool operator==(const Outcome&, const Outcome&) = default;
};

std::optional<Outcome> outcome(const std::optional<Reel>& r) {
    if (!r)
        return std::nullopt;
    return Outcome{r->selection, r->playhead};
}

struct EditCase {
    const char* name;
    Reel reel;
    std::function<std::optional<Reel>(const Reel&)> edit;
    std::optional<Outcome> expected;
};

// Applies each edit to its reel and checks first what changed, then that nothing else did.
void runCases(const std::vector<EditCase>& cases) {
    for (const EditCase& c : cases) {
        const auto result = c.edit(c.reel);
        EXPECT_EQ(outcome(result), c.expected) << c.name;
        if (result) {
            // Only the selection and the playhead change.
            Reel rest = *result;
            // Putting the two fields back as they were leaves a difference only if the edit
            // touched something else.
            rest.selection = c.reel.selection;
            rest.playhead = c.reel.playhead;
            EXPECT_EQ(rest, c.reel) << c.name;
        }
    }
}

// The amount is captured by value, since the returned function runs long after this call has
// ended.
auto nudge(Micros by) {
    return [by](const Reel& r) { return r.nudgingSelection(by); };
}
auto in(Micros at) {
    return [at](const Reel& r) { return r.settingIn(at); };
}
auto out(Micros at) {
    return [at](const Reel& r) { return r.settingOut(at); };
}
auto select(Micros from, Micros to) {
    return [from, to](const Reel& r) { return r.withSelection(from, to); };
}
auto step(Micros by) {
    // Stepping has no refusal and returns a plain Reel, so even a step of 0 on an empty reel has
    // an outcome. The return type is widened to match the other edits.
    return [by](const Reel& r) -> std::optional<Reel> { return r.stepping(by); };
}

} // namespace

// Selecting all a second time still gives a result, while clearing with no selection gives
// nothing. Both leave the playhead alone. A step clamps its result, so a step of 0 brings a
// playhead at 15 s back to 10 s.
TEST(SelectionEdits, SelectAllClearAndStep) {
    runCases({
        {"select all", ten(3 * S), [](const Reel& r) { return r.selectingAll(); },
         Outcome{sel(0, 10 * S), 3 * S}},
        {"select all again", ten(3 * S, sel(0, 10 * S)), [](const Reel& r) { return r.selectingAll(); },
         Outcome{sel(0, 10 * S), 3 * S}},
        {"select all, no pieces", Reel{}, [](const Reel& r) { return r.selectingAll(); }, std::nullopt},
        {"clear", ten(3 * S, sel(S, 2 * S)), [](const Reel& r) { return r.clearedSelection(); },
         Outcome{std::nullopt, 3 * S}},
        {"clear nothing", ten(3 * S), [](const Reel& r) { return r.clearedSelection(); }, std::nullopt},
        {"step back past 0", ten(S), step(-3 * S), Outcome{std::nullopt, 0}},
        {"step past the end", ten(S), step(20 * S), Outcome{std::nullopt, 10 * S}},
        {"step by 0", ten(S), step(0), Outcome{std::nullopt, S}},
        {"step from beyond", ten(15 * S), step(0), Outcome{std::nullopt, 10 * S}},
        {"step on empty", Reel{}, step(5), Outcome{std::nullopt, 0}},
    });
}

TEST(SelectionEdits, JumpsFollowSelectionOnlyPlayback) {
    Reel r = ten(4 * S, sel(2 * S, 5 * S));
    EXPECT_EQ(r.jumpingToStart().playhead, 0);
    EXPECT_EQ(r.jumpingToEnd().playhead, 10 * S);
    // From here the jumps go to the edges of the selection instead of those of the reel.
    r.playSelectionOnly = true;
    EXPECT_EQ(r.jumpingToStart().playhead, 2 * S);
    EXPECT_EQ(r.jumpingToEnd().playhead, 5 * S);
    // A stored selection is used raw.
    r.selection = sel(-S, 20 * S);
    EXPECT_EQ(r.jumpingToStart().playhead, -S);
    EXPECT_EQ(r.jumpingToEnd().playhead, 20 * S);
    // The flag is still set, but without a selection the jump falls back to the end of the reel.
    r.selection.reset();
    EXPECT_EQ(r.jumpingToEnd().playhead, 10 * S);
    EXPECT_EQ(Reel{}.jumpingToEnd(), Reel{});
}

// With no selection the playhead is the anchor: from 5 s a nudge of 1 s selects 5 s to 6 s and
// moves the playhead to the new edge. The anchor is clamped before the amount is added, so a
// playhead at 15 s nudged back by 1 s selects 9 s to 10 s. If nothing would be selected, the edit
// refuses.
TEST(SelectionEdits, Nudge) {
    // With a selection the edge nearer the playhead moves and takes the playhead along. At 7 s in
    // 2 s to 8 s the end is 1 s away and the start 5 s, so the end moves; at 5 s both are 3 s away
    // and the start does. An edge that would meet the other is refused, but one held at the reel's
    // limit still gives a result.
    runCases({
        {"forward from playhead", ten(5 * S), nudge(S), Outcome{sel(5 * S, 6 * S), 6 * S}},
        {"back from playhead", ten(5 * S), nudge(-S), Outcome{sel(4 * S, 5 * S), 4 * S}},
        {"at the end", ten(10 * S), nudge(S), std::nullopt},
        {"by zero", ten(5 * S), nudge(0), std::nullopt},
        {"empty reel", Reel{}, nudge(S), std::nullopt},
        {"clamped to the end", ten(9 * S), nudge(5 * S), Outcome{sel(9 * S, 10 * S), 10 * S}},
        {"tie moves the start", ten(5 * S, sel(2 * S, 8 * S)), nudge(S), Outcome{sel(3 * S, 8 * S), 3 * S}},
        {"end is nearer", ten(7 * S, sel(2 * S, 8 * S)), nudge(S), Outcome{sel(2 * S, 9 * S), 9 * S}},
        {"start would reach the end", ten(2 * S, sel(2 * S, 3 * S)), nudge(S), std::nullopt},
        {"end would reach the start", ten(3 * S, sel(2 * S, 3 * S)), nudge(-S), std::nullopt},
        {"start held at 0", ten(S, sel(0, 4 * S)), nudge(-S), Outcome{sel(0, 4 * S), 0}},
        {"end held at D", ten(10 * S, sel(2 * S, 10 * S)), nudge(S), Outcome{sel(2 * S, 10 * S), 10 * S}},
        // A stored playhead beyond the reel anchors at the reel's end, so the selection stays inside.
        {"playhead beyond, back", ten(15 * S), nudge(-S), Outcome{sel(9 * S, 10 * S), 9 * S}},
        {"playhead beyond, on", ten(15 * S), nudge(S), std::nullopt},
        {"playhead before, on", ten(-5 * S), nudge(S), Outcome{sel(0, S), S}},
        {"huge amount", ten(5 * S), nudge(INT64_MAX), Outcome{sel(5 * S, 10 * S), 10 * S}},
        {"most negative amount", ten(5 * S), nudge(INT64_MIN), Outcome{sel(0, 5 * S), 0}},
    });
}

// A new in point keeps the old end if that lies after it, and otherwise selects to the end of the
// reel: in at 5 s with 2 s to 5 s selected gives 5 s to 10 s. Out mirrors this with the start and
// 0. In at or beyond the end refuses because nothing would follow it, while out beyond the end is
// clamped.
TEST(SelectionEdits, SetInAndOut) {
    runCases({
        {"in at the end", ten(0), in(10 * S), std::nullopt},
        {"in beyond the end", ten(0), in(12 * S), std::nullopt},
        {"in before 0", ten(4 * S), in(-5 * S), Outcome{sel(0, 10 * S), 0}},
        {"in inside selection", ten(0, sel(2 * S, 5 * S)), in(3 * S), Outcome{sel(3 * S, 5 * S), 3 * S}},
        {"in after selection", ten(0, sel(2 * S, 5 * S)), in(7 * S), Outcome{sel(7 * S, 10 * S), 7 * S}},
        {"in at selection end", ten(0, sel(2 * S, 5 * S)), in(5 * S), Outcome{sel(5 * S, 10 * S), 5 * S}},
        {"in on empty", Reel{}, in(0), std::nullopt},
        {"out at 0", ten(0), out(0), std::nullopt},
        {"out before selection", ten(0, sel(4 * S, 8 * S)), out(3 * S), Outcome{sel(0, 3 * S), 3 * S}},
        {"out inside selection", ten(0, sel(S, 8 * S)), out(3 * S), Outcome{sel(S, 3 * S), 3 * S}},
        {"out at selection start", ten(0, sel(3 * S, 8 * S)), out(3 * S), Outcome{sel(0, 3 * S), 3 * S}},
        {"out beyond the end", ten(0), out(15 * S), Outcome{sel(0, 10 * S), 10 * S}},
        {"out on empty", Reel{}, out(S), std::nullopt},
    });
}

// Both ends are clamped before they are compared, so 12 s and 11 s both become 10 s and the empty
// result is refused. Unlike setting in or out, this leaves the playhead where it was.
TEST(SelectionEdits, WithSelectionClampsAndOrders) {
    runCases({
        {"reversed", ten(S), select(7 * S, 2 * S), Outcome{sel(2 * S, 7 * S), S}},
        {"both beyond", ten(S), select(12 * S, 11 * S), std::nullopt},
        {"both before", ten(S), select(-2, -1), std::nullopt},
        {"equal", ten(S), select(3 * S, 3 * S), std::nullopt},
        {"clamped", ten(S), select(-S, 20 * S), Outcome{sel(0, 10 * S), S}},
        {"extremes", ten(S), select(INT64_MAX, INT64_MIN), Outcome{sel(0, 10 * S), S}},
        {"no pieces", Reel{}, select(0, 5), std::nullopt},
    });
}

TEST(Marks, AddingNamesPlacesAndOrders) {
    Reel r = ten(3 * S);
    r.marks = {Mark{fixtures::id(1), S, "a"}, Mark{fixtures::id(2), 3 * S, "b"}};

    const auto unnamed = r.addingMark();
    ASSERT_TRUE(unnamed);
    ASSERT_EQ(unnamed->marks.size(), 3u);
    const Mark& added = unnamed->marks[2];
    // Two marks exist already, so the default name takes the number 3.
    EXPECT_EQ(added.name, "Mark 3");
    EXPECT_EQ(added.at, 3 * S);
    EXPECT_TRUE(fixtures::isVersion4(added.id));
    // A new marker at the time of an existing one comes after it.
    EXPECT_EQ(unnamed->marks[1].id, fixtures::id(2));
    // With the old marks put back the reels must be equal, so adding changes nothing but the list.
    Reel rest = *unnamed;
    rest.marks = r.marks;
    EXPECT_EQ(rest, r);

    // An empty name is a name: it is kept and not replaced by the default, and spaces are not
    // trimmed.
    EXPECT_EQ(r.addingMark("")->marks[2].name, "");
    EXPECT_EQ(r.addingMark("  Intro ")->marks[2].name, "  Intro ");

    r.playhead = 0;
    EXPECT_EQ(r.addingMark("first")->marks.front().name, "first");
    // The mark takes the clamped time, not the stored playhead, and so sorts to the back here and
    // to the front below.
    r.playhead = 15 * S;
    EXPECT_EQ(r.addingMark()->marks.back().at, 10 * S);
    r.playhead = -S;
    EXPECT_EQ(r.addingMark()->marks.front().at, 0);
    EXPECT_EQ(Reel{}.addingMark(), std::nullopt);

    // Names count markers, not names.
    Reel three = ten(0);
    // Each result is the start of the next edit, as adding does not change the reel it is called
    // on.
    for (int i = 0; i < 3; ++i)
        three = *three.addingMark("x");
    EXPECT_EQ(three.addingMark()->marks.back().name, "Mark 4");
}

// The first and last mark share an id. Removing takes both, while renaming changes just the first,
// so the two edits treat duplicates differently.
TEST(Marks, RemovingAndRenaming) {
    Reel r = ten(0);
    r.marks = {Mark{fixtures::id(1), S, "a"}, Mark{fixtures::id(2), 2 * S, "b"},
               Mark{fixtures::id(1), 3 * S, "c"}};

    const auto removed = r.removingMark(fixtures::id(1));
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->marks, (std::vector<Mark>{r.marks[1]}));
    EXPECT_EQ(r.removingMark(fixtures::id(9)), std::nullopt);

    const auto renamed = r.renamingMark(fixtures::id(1), "new");
    ASSERT_TRUE(renamed);
    EXPECT_EQ(renamed->marks[0].name, "new");
    EXPECT_EQ(renamed->marks[2].name, "c");
    // Renaming to the same name gives an equal reel; only an unknown id gives nothing.
    EXPECT_EQ(r.renamingMark(fixtures::id(2), "b"), r);
    EXPECT_EQ(r.renamingMark(fixtures::id(9), "x"), std::nullopt);
}
