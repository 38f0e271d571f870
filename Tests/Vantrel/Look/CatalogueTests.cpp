/*
 * Pins the edit tool catalogue and the picture fits: their order, titles, symbols and the raw
 * texts that stand for them. The expected table is walked in step with allEditTools, and each tool
 * is taken to its raw text and back, so both directions must agree. Near misses are then fed to
 * the reverse lookups, which must return nothing rather than a close match.
 */
#include <Vantrel/Look/EditTool.h>

#include <gtest/gtest.h>

#include <set>

using namespace vantrel;

TEST(EditTool, CatalogueRowsInOrder) {
    // A row's position is part of the expectation: it must equal catalogueIndex() of the tool.
    struct Row {
        const char* raw;
        const char* title;
        const char* symbol;
    } rows[] = {
        {"cut", "Cut", "scissors"},
        {"copy", "Copy", "doc.on.doc"},
        {"paste", "Paste", "doc.on.clipboard"},
        {"delete", "Delete", "trash"},
        {"trim", "Trim to Selection", "crop"},
        {"split", "Split at Playhead", "square.split.2x1"},
        {"setIn", "Set In", "arrow.right.to.line"},
        {"setOut", "Set Out", "arrow.left.to.line"},
        {"pasteEnd", "Paste at End", "plus.rectangle.on.rectangle"},
        {"fit", "Fit into Selection", "arrow.left.and.right"},
        {"selectAll", "Select All", "rectangle.dashed"},
        {"selectNone", "Select None", "xmark.square"},
        {"frame", "Copy Frame", "photo"},
        {"mark", "Add Marker", "bookmark"},
        {"rotateLeft", "Rotate Left", "rotate.left"},
        {"rotateRight", "Rotate Right", "rotate.right"},
        {"flipH", "Flip Horizontal", "flip.horizontal"},
        {"flipV", "Flip Vertical", "arrow.up.and.down.righttriangle.up.righttriangle.down"},
        {"loop", "Loop", "repeat"},
        {"selection", "Play Selection Only", "play.square"},
        {"size", "Size", "aspectratio"},
        {"snap", "Snap to Silence", "waveform"},
        {"trimSilence", "Trim Silence", "waveform.badge.minus"},
        {"beat", "Cut on the Beat", "metronome"},
        {"short", "Make a Short", "rectangle.portrait"},
        {"properties", "Properties", "info.circle"},
    };
    // Fatal on purpose, because the loop indexes allEditTools by the length of this table.
    ASSERT_EQ(allEditTools.size(), std::size(rows));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const EditTool tool = allEditTools[i];
        EXPECT_EQ(catalogueIndex(tool), static_cast<int>(i));
        EXPECT_EQ(rawValue(tool), rows[i].raw);
        EXPECT_EQ(title(tool), rows[i].title);
        EXPECT_EQ(symbol(tool), rows[i].symbol);
        EXPECT_EQ(editToolFromRawValue(QString::fromLatin1(rows[i].raw)), tool);
        // Indexes 0 to 7, cut to setOut, are basic; pasteEnd at 8 is the first that isn't.
        EXPECT_EQ(isBasic(tool), i < 8) << rows[i].raw;
    }
}

TEST(EditTool, BasicSetIsTheFirstEight) {
    const std::array<EditTool, 8> expected{EditTool::cut,     EditTool::copy,  EditTool::paste,
                                           EditTool::delete_, EditTool::trim,  EditTool::split,
                                           EditTool::setIn,   EditTool::setOut};
    EXPECT_EQ(basicEditTools, expected);
}

TEST(EditTool, RawValuesMatchExactlyOnly) {
    // Covers wrong case, stray blanks, a title in place of a raw text, and enumerator names.
    // delete and short are C++ keywords, so the enumerators carry an underscore that the raw text
    // must not have.
    for (const char* near :
         {"Cut", "cut ", " cut", "trim to selection", "Trim to Selection", "", "delete_", "short_", "zoom"})
        EXPECT_EQ(editToolFromRawValue(QString::fromLatin1(near)), std::nullopt) << near;
    EXPECT_EQ(editToolFromRawValue(u"trimSilence"), EditTool::trimSilence);
    EXPECT_EQ(editToolFromRawValue(u"short"), EditTool::short_);
}

TEST(PictureFit, RawValues) {
    struct Case {
        PictureFit fit;
        const char* raw;
    } cases[] = {
        {PictureFit::half, "half"},
        {PictureFit::actual, "actual"},
        {PictureFit::double_, "double"},
        {PictureFit::fit, "fit"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rawValue(c.fit), c.raw);
        EXPECT_EQ(pictureFitFromRawValue(QString::fromLatin1(c.raw)), c.fit);
    }
    // As with the tools, neither case nor blanks are forgiven.
    for (const char* near : {"Fit", "fit ", "Double", "quarter", ""})
        EXPECT_EQ(pictureFitFromRawValue(QString::fromLatin1(near)), std::nullopt) << near;
}
