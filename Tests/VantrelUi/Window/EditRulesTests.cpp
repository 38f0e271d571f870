// The edit bar's pure rules: which tools, how many columns, which buttons can be pressed, and the toggles.
#include <VantrelUi/Window/EditBar.h>
#include <VantrelUi/Window/TransportRow.h>

#include <gtest/gtest.h>

#include <set>

using namespace vantrel;

namespace {

// Each tool gets a column of its own up to a cap: 8 columns with captions, 13 without. So 5 tools
// give 5 columns either way, 9 captioned tools give 8 and wrap to a second row, and 26 tools need
// four rows with captions but two without. No tools give 0 columns, so a caller that divides by
// the result has to handle that case first.
TEST(EditGridLayout, ColumnsFollowTheToolCountAndCaptions) {
    struct Case {
        int tools;
        bool captions;
        int columns;
    };
    const Case cases[] = {
        {26, true, 8}, {26, false, 13}, {5, true, 5},    {5, false, 5}, {8, true, 8},
        {9, true, 8},  {13, false, 13}, {14, false, 13}, {0, true, 0},  {1, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EditGrid::columns(c.tools, c.captions), c.columns)
            << c.tools << " tools, captions " << c.captions;
}

// Puts each entry of allEditTools to EditGrid::enabled under one state. The answers go into a set,
// so the comparison ignores the order of the tools.
std::set<EditTool> enabledTools(const EditState& state) {
    std::set<EditTool> on;
    for (EditTool tool : allEditTools)
        if (EditGrid::enabled(tool, state))
            on.insert(tool);
    return on;
}

// The set is taken by value, so the caller's copy stays whole and the next row can start from it
// again. Erasing a tool that is not in the set changes nothing.
std::set<EditTool> without(std::set<EditTool> all, std::initializer_list<EditTool> gone) {
    for (EditTool tool : gone)
        all.erase(tool);
    return all;
}

TEST(EditGridRules, EnabledButtonsPerDocumentState) {
    using T = EditTool;
    // These four stay enabled even in the default state, which stands both for an empty window and
    // for a playing stream.
    const std::set<EditTool> always{T::loop, T::selection, T::size, T::properties};
    // Built from allEditTools, so a tool added there is expected to be enabled in each movie row
    // until a row lists it as gone.
    const std::set<EditTool> every(allEditTools.begin(), allEditTools.end());

    struct Case {
        const char* what;
        EditState state;
        std::set<EditTool> enabled;
    };
    // Flags a row leaves out keep their defaults. Paste and pasteEnd follow canPaste even without
    // a movie, while fit needs a scrap and a selection together: it is missing from the rows that
    // have just one of them.
    const Case cases[] = {
        {"empty window", {}, always},
        {"empty window, scrap on the bench",
         {.canPaste = true},
         {T::loop, T::selection, T::size, T::properties, T::paste, T::pasteEnd}},
        {"movie, no selection",
         {.hasMovie = true},
         without(every,
                 {T::cut, T::copy, T::delete_, T::trim, T::selectNone, T::paste, T::pasteEnd, T::fit})},
        {"movie, selection",
         {.hasMovie = true, .canCut = true, .hasSelection = true},
         without(every, {T::paste, T::pasteEnd, T::fit})},
        {"movie, selection, scrap",
         {.hasMovie = true, .canCut = true, .canPaste = true, .hasSelection = true},
         every},
        {"movie, scrap, no selection",
         {.hasMovie = true, .canPaste = true},
         without(every, {T::cut, T::copy, T::delete_, T::trim, T::selectNone, T::fit})},
        {"writing a movie: only the short is held back",
         {.hasMovie = true, .canCut = true, .canPaste = true, .hasSelection = true, .busy = true},
         without(every, {T::short_})},
        {"a stream plays", {}, always},
    };
    // Comparing whole sets catches a tool that is wrongly enabled as well as one that is wrongly
    // disabled.
    for (const Case& c : cases)
        EXPECT_EQ(enabledTools(c.state), c.enabled) << c.what;
}

// Each toggle answers to its own flag alone: selectionOnly leaves loop off and its name plain. A
// tool that is no toggle, such as cut, stays off and keeps its name even with both flags set.
TEST(EditGridRules, TogglesNameTheirStateAndAreDrawnOn) {
    struct Case {
        EditTool tool;
        EditState state;
        bool on;
        QString name;
    };
    const Case cases[] = {
        {EditTool::loop, {}, false, "Loop"},
        {EditTool::loop, {.loop = true}, true, "Loop Is On"},
        {EditTool::loop, {.selectionOnly = true}, false, "Loop"},
        {EditTool::selection, {}, false, "Play Selection Only"},
        {EditTool::selection, {.selectionOnly = true}, true, "Play Selection Only Is On"},
        {EditTool::cut, {.loop = true, .selectionOnly = true}, false, "Cut"},
        {EditTool::trim, {}, false, "Trim to Selection"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EditGrid::on(c.tool, c.state), c.on) << rawValue(c.tool).toStdString();
        EXPECT_EQ(EditGrid::name(c.tool, c.state), c.name);
    }
}

// The argument says whether the movie is playing, so true gives the pause face: the button shows
// the action, not the state.
TEST(TransportFaces, PlayAndSoundNameWhatAClickDoes) {
    EXPECT_EQ(Transport::playSymbol(false), "play.fill");
    EXPECT_EQ(Transport::playName(false), "Play");
    EXPECT_EQ(Transport::playSymbol(true), "pause.fill");
    EXPECT_EQ(Transport::playName(true), "Pause");

    struct Case {
        bool muted;
        double volume;
        QString symbol, name;
    };
    const Case cases[] = {
        {false, 0.5, "speaker.wave.2", "Mute"},
        {true, 0.5, "speaker.slash", "Sound On"},
        {false, 0.0, "speaker.slash", "Mute"}, // silent by volume, not muted
        {true, 0.0, "speaker.slash", "Sound On"},
    };
    // The symbol depends on muting and volume, the name on muting alone. At volume 0 and not muted
    // the speaker is already crossed out, yet a click would still mute, so the name stays "Mute".
    for (const Case& c : cases) {
        EXPECT_EQ(Transport::muteSymbol(c.muted, c.volume), c.symbol) << c.muted << " " << c.volume;
        EXPECT_EQ(Transport::muteName(c.muted), c.name);
    }
    // Muting gives exactly zero whatever the volume. Otherwise the double is narrowed to a float,
    // which is why the next check allows for rounding.
    EXPECT_EQ(Transport::playerVolume(true, 0.7), 0.0f);
    EXPECT_FLOAT_EQ(Transport::playerVolume(false, 0.7), 0.7f);
    EXPECT_EQ(Transport::timeAccessibleName("0:01.02 / 0:10.00"), "Time, 0:01.02 / 0:10.00");
}

} // namespace
