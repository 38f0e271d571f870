// The menu bar's commands as a table: keys, places, titles and enabling rules.
#include <VantrelUi/Shell/CommandTable.h>

#include <QMap>
#include <QSet>

#include <set>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Checks the command table from two sides: some tests look up chosen commands by id, others walk
// every entry of Commands::table() and gather keys or menu contents. Enabling and title rules are
// asked with an optional EditState passed in by the test, so no window or open document is needed.
// The tests share no state and can run in any order. Most expectations are literal lists, so a
// changed key, title, position or divider in the table has to be matched here.
TEST(CommandTable, KeysAreTheMacKeysWithCtrlForCommandAndAltForOption) {
    struct Case {
        Command command;
        QKeySequence key;
    };
    // These are picked commands, not the whole table. Several differ by modifiers alone: V with
    // Ctrl+Alt pastes at the end, with Ctrl+Alt+Shift it fits into the selection, and with
    // Ctrl+Shift it flips vertically. The last three rows expect an empty sequence, which is how a
    // command without a shortcut is reported.
    const Case cases[] = {
        {Command::exportMovie, QKeySequence(Qt::CTRL | Qt::Key_E)},
        {Command::exportStill, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E)},
        {Command::makeShort, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_E)},
        {Command::pasteAtEnd, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_V)},
        {Command::fitIntoSelection, QKeySequence(Qt::CTRL | Qt::ALT | Qt::SHIFT | Qt::Key_V)},
        {Command::flipVertical, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_V)},
        {Command::loop, QKeySequence(Qt::CTRL | Qt::Key_L)},
        {Command::rotateLeft, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_L)},
        {Command::selectNone, QKeySequence(Qt::CTRL | Qt::Key_B)},
        {Command::cutOnTheBeat, QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_B)},
        {Command::split, QKeySequence(Qt::CTRL | Qt::Key_Y)},
        {Command::redo, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)},
        {Command::halfSize, QKeySequence(Qt::CTRL | Qt::Key_0)},
        {Command::fitInWindow, QKeySequence(Qt::CTRL | Qt::Key_3)},
        {Command::properties, QKeySequence(Qt::CTRL | Qt::Key_J)},
        {Command::settings, QKeySequence(Qt::CTRL | Qt::Key_Comma)},
        {Command::setIn, QKeySequence(Qt::Key_I)},
        {Command::setOut, QKeySequence(Qt::Key_O)},
        {Command::addMarker, QKeySequence(Qt::Key_M)},
        {Command::selectionOnly, QKeySequence()},
        {Command::snapToSilence, QKeySequence()},
        {Command::reportBug, QKeySequence()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Commands::key(c.command), c.key) << Commands::info(c.command).title;
}

TEST(CommandTable, NoTwoCommandsShareAKeyAndOnlyInOutAndMarkerAreBare) {
    // Keys are compared in their text form, such as "Ctrl+E", so equal combinations collide
    // whichever entries they come from.
    QSet<QString> seen;
    std::set<Command> bare;
    for (const CommandInfo& entry : Commands::table()) {
        const QKeySequence key = Commands::key(entry.command);
        // Entries without a shortcut must be skipped: selectionOnly and snapToSilence both give an
        // empty key and would otherwise count as a clash.
        if (key.isEmpty())
            continue;
        // The lookup has to come before the insert, or each key would find itself.
        EXPECT_FALSE(seen.contains(key.toString())) << key.toString().toStdString();
        seen.insert(key.toString());
        if (Commands::isBareKey(entry.command))
            bare.insert(entry.command);
    }
    // Comparing whole sets fails both for an extra bare key and for a missing one, while the order
    // of the table doesn't matter.
    EXPECT_EQ(bare, std::set<Command>({Command::setIn, Command::setOut, Command::addMarker}));
}

TEST(CommandTable, MenusHoldTheirItemsInOrderWithDividers) {
    // The first use of a menu name creates its empty list, and later entries append to it. Each
    // list therefore keeps table order, even if entries of different menus were interleaved.
    QMap<MenuName, QStringList> menus;
    for (const CommandInfo& entry : Commands::table()) {
        menus[entry.menu] << QString::fromUtf8(entry.title);
        // A divider belongs to the item above it and becomes a "-" element of its own, so it takes
        // up a position in the lists below.
        if (entry.dividerAfter)
            menus[entry.menu] << "-";
    }
    const QString e = QStringLiteral("\u2026");
    EXPECT_EQ(menus[MenuName::file],
              QStringList({"New Player", "Open" + e, "Open Location" + e, "-", "Save Project" + e,
                           "Export Movie" + e, "Export Still" + e, "-", "Close Window", "Quit Halvorin"}));
    EXPECT_EQ(menus[MenuName::view], QStringList({"Half Size", "Actual Size", "Double Size", "Fit in Window",
                                                  "-", "Loop", "Play Selection Only", "-", "Rotate Left",
                                                  "Rotate Right", "Flip Horizontal", "Flip Vertical"}));
    EXPECT_EQ(menus[MenuName::movie],
              QStringList({"Properties", "Add Marker", "-", "Set In", "Set Out", "-", "Snap to Silence",
                           "Trim Silence", "Cut on the Beat", "Make a Short" + e}));
    EXPECT_EQ(menus[MenuName::help],
              QStringList({"Report a Bug" + e, "Request a Feature" + e, "-", "About Halvorin"}));
    const QStringList edit = menus[MenuName::edit];
    // The Edit menu is checked only from "Paste at End" on. The length 9 counts six titles and
    // three dividers, so adding an item or divider inside the group means raising it.
    const QStringList group = edit.mid(edit.indexOf("Paste at End"), 9);
    EXPECT_EQ(group, QStringList({"Paste at End", "Fit into Selection", "-", "Select None",
                                  "Trim to Selection", "Split at Playhead", "-", "Copy Frame", "-"}));
}

TEST(CommandTable, EnablingFollowsTheActiveDocument) {
    // No document at all is a different state from a document without a movie, which is the next
    // one.
    const std::optional<EditState> none;
    const EditState empty{};
    const EditState movie{.hasMovie = true};
    const EditState selected{.hasMovie = true, .canCut = true, .hasSelection = true};
    // Differs from the selection state only in canPaste, which is what turns pasteAtEnd and
    // fitIntoSelection on.
    const EditState scrapAndSelection{
        .hasMovie = true, .canCut = true, .canPaste = true, .hasSelection = true};
    // Differs from the movie state only in busy. exportMovie and makeShort go off here, while
    // exportStill, addMarker, cutOnTheBeat and split stay on. trim and selectNone are off in both
    // states, as neither has a selection.
    const EditState writing{.hasMovie = true, .busy = true};
    struct Case {
        Command command;
        // no document, empty, movie, selection, scrap and selection, writing
        bool expected[6];
    };
    const Case cases[] = {
        {Command::exportMovie, {false, false, true, true, true, false}},
        {Command::makeShort, {false, false, true, true, true, false}},
        {Command::exportStill, {false, false, true, true, true, true}},
        {Command::addMarker, {false, false, true, true, true, true}},
        {Command::cutOnTheBeat, {false, false, true, true, true, true}},
        {Command::split, {false, false, true, true, true, true}},
        {Command::trim, {false, false, false, true, true, false}},
        {Command::selectNone, {false, false, false, true, true, false}},
        {Command::pasteAtEnd, {false, false, false, false, true, false}},
        {Command::fitIntoSelection, {false, false, false, false, true, false}},
        // Always enabled, also without a document: they then do nothing.
        {Command::setIn, {true, true, true, true, true, true}},
        {Command::rotateLeft, {true, true, true, true, true, true}},
        {Command::halfSize, {true, true, true, true, true, true}},
        {Command::loop, {true, true, true, true, true, true}},
        {Command::open, {true, true, true, true, true, true}},
        {Command::properties, {true, true, true, true, true, true}},
    };
    // The order must match the columns of expected, because one index reads both arrays. A failure
    // message counts from zero, so "in state 5" means writing.
    const std::optional<EditState> states[] = {none, empty, movie, selected, scrapAndSelection, writing};
    for (const Case& c : cases)
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Commands::enabled(c.command, states[i]), c.expected[i])
                << Commands::info(c.command).title << " in state " << i;
}

TEST(CommandTable, ToggleTitlesFollowTheActiveDocument) {
    // Without a document a toggle shows its plain title, the same as when it is off.
    EXPECT_EQ(Commands::title(Command::loop, std::nullopt), "Loop");
    EXPECT_EQ(Commands::title(Command::selectionOnly, std::nullopt), "Play Selection Only");
    EXPECT_EQ(Commands::title(Command::loop, EditState{.loop = true}), "Loop Is On");
    // Each toggle reads its own flag: turning loop on leaves the other title unchanged.
    EXPECT_EQ(Commands::title(Command::selectionOnly, EditState{.loop = true}), "Play Selection Only");
    EXPECT_EQ(Commands::title(Command::selectionOnly, EditState{.selectionOnly = true}),
              "Play Selection Only Is On");
}

} // namespace
