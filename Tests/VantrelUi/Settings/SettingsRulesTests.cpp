/*
 * Checks the settings rules as plain functions from a stored value to what a control shows, mostly
 * with tables of cases whose label is printed on failure. No window or store is needed, and just
 * the colour picker test starts the application, because it builds a widget. In the toggle rules
 * an unset optional means the user has never chosen, which is kept apart from an empty set, where
 * nothing is chosen.
 */
#include <GuiApplication.h>

#include <VantrelUi/Settings/SettingsPage.h>
#include <VantrelUi/Settings/SettingsRules.h>
#include <VantrelUi/Settings/SwatchRow.h>

#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {
using Mode = WenloColorStyle::Mode;
using Set = std::optional<QSet<QString>>;
} // namespace

// Without a stored set the answer is whether the tool is a basic one. With a set, membership by
// exact raw value decides and the basic tools get no special treatment. So {"delete"} turns
// delete_ on, while "delete_" and "Cut" match no tool.
TEST(SettingsRules, ToolToggles) {
    struct Case {
        const char* what;
        Set stored;
        EditTool tool;
        bool on;
    };
    const Case cases[] = {
        {"never chosen: a basic tool", std::nullopt, EditTool::cut, true},
        {"never chosen: the last basic tool", std::nullopt, EditTool::setOut, true},
        {"never chosen: the first tool past the basic set", std::nullopt, EditTool::pasteEnd, false},
        {"never chosen: loop", std::nullopt, EditTool::loop, false},
        {"chosen set holds it", QSet<QString>{"loop"}, EditTool::loop, true},
        {"chosen set without a basic tool", QSet<QString>{"loop"}, EditTool::cut, false},
        {"empty set shows nothing", QSet<QString>{}, EditTool::cut, false},
        {"unknown names count for nothing", QSet<QString>{"zoom", "Cut", "delete_"}, EditTool::cut, false},
        {"raw value, not the enumerator's spelling", QSet<QString>{"delete"}, EditTool::delete_, true},
        {"short by its raw value", QSet<QString>{"short"}, EditTool::short_, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolToggleOn(c.stored, c.tool), c.on) << c.what;
}

// Availability comes first: a missing service is off even when the stored set names it. For an
// available one the set decides, and with no set it is on.
TEST(SettingsRules, ServiceToggles) {
    // The last field says whether the service is available on this computer.
    const SocialCatalog::Choice mail{"composeEmail", "Mail", "envelope", true};
    const SocialCatalog::Choice airDrop{"sendViaAirDrop", "AirDrop", "antenna.radiowaves.left.and.right",
                                        false};
    struct Case {
        const char* what;
        Set stored;
        SocialCatalog::Choice choice;
        bool on;
    };
    const Case cases[] = {
        {"never chosen, available", std::nullopt, mail, true},
        {"never chosen, missing", std::nullopt, airDrop, false},
        {"chosen, missing stays off", QSet<QString>{"sendViaAirDrop"}, airDrop, false},
        {"chosen set holds it", QSet<QString>{"composeEmail"}, mail, true},
        {"chosen set without it", QSet<QString>{"addToIPhoto"}, mail, false},
        {"empty set", QSet<QString>{}, mail, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(socialToggleOn(c.stored, c.choice), c.on) << c.what;

    EXPECT_EQ(socialToggleTitle(mail), "Mail");
    EXPECT_EQ(socialToggleTitle(airDrop), "AirDrop is not on this computer");
}

// The whole order is pinned because the grid on the Colours page lays out its cells by it, from
// play to size. A new id or a changed hue moves the cells after it.
TEST(SettingsRules, RainbowOrderIsByHue) {
    const QStringList expected = {
        "play", "properties", "rotateLeft",  "mute",      "flipH",       "pull",       "pasteEnd",
        "push", "loop",       "post",        "selectAll", "settings",    "frame",      "bug",
        "snap", "feature",    "short",       "time",      "rotateRight", "cut",        "flipV",
        "copy", "fit",        "paste",       "selection", "delete",      "selectNone", "trim",
        "mark", "split",      "trimSilence", "setIn",     "beat",        "setOut",     "size"};
    EXPECT_EQ(rainbowOrder(), expected);
}

// The matched set button needs both the by-section mode and at least one part colour. The house
// reset shows for any difference from the house style, in mode, single colour or parts. That
// comparison is by exact string, so #e0b15a counts as different although it is the same colour.
TEST(SettingsRules, ResetButtons) {
    auto style = [](Mode mode, const char* single, QMap<QString, QString> sections = {}) {
        return WenloColorStyle{mode, QString::fromLatin1(single), std::move(sections)};
    };
    struct Case {
        const char* what;
        WenloColorStyle style;
        bool matchedSet;
        bool houseReset;
    };
    const Case cases[] = {
        {"the house style", style(Mode::sections, "#E0B15A"), false, false},
        {"by section with a part colour", style(Mode::sections, "#E0B15A", {{"play", "#2A78D6"}}), true,
         true},
        {"one colour, house single", style(Mode::single, "#E0B15A"), false, true},
        {"rainbow", style(Mode::rainbow, "#E0B15A"), false, true},
        {"part colours kept in one-colour mode", style(Mode::single, "#E0B15A", {{"play", "#2A78D6"}}), false,
         true},
        {"by section, other single colour", style(Mode::sections, "#2A78D6"), false, true},
        {"lower-case single is not the house style", style(Mode::sections, "#e0b15a"), false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(showsMatchedSet(c.style), c.matchedSet) << c.what;
        EXPECT_EQ(showsHouseReset(c.style), c.houseReset) << c.what;
    }
}

// Letter case is ignored on either side, but the text must otherwise be equal: a missing # or one
// different digit gives no ring, and neither does an empty value.
TEST(SettingsRules, SwatchRings) {
    struct Case {
        const char* bound;
        const char* swatch;
        bool on;
    };
    const Case cases[] = {
        {"#E0B15A", "#E0B15A", true}, {"#e0b15a", "#E0B15A", true}, {"#E0B15B", "#E0B15A", false},
        {"E0B15A", "#E0B15A", false}, {"", "#E0B15A", false},       {"#4E9A06", "#4e9a06", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(swatchRingOn(c.bound, c.swatch), c.on) << c.bound << " vs " << c.swatch;
}

// A readable colour is shown in upper case so that it can match a swatch. Text that is not a
// colour, or is empty, shows #E0B15A.
TEST(SettingsRules, SingleRowFallsBackToBrass) {
    struct Case {
        const char* single;
        const char* shown;
    };
    const Case cases[] = {{"#2a78d6", "#2A78D6"}, {"not a colour", "#E0B15A"}, {"", "#E0B15A"}};
    for (const Case& c : cases)
        EXPECT_EQ(singleRowHex(WenloColorStyle{Mode::single, c.single, {}}), c.shown) << c.single;
}

TEST(SettingsRules, PagesByRawValue) {
    QStringList titles;
    for (SettingsPage page : allSettingsPages) {
        // Each raw value has to lead back to its page.
        EXPECT_EQ(settingsPageFromRawValue(rawValue(page)), page);
        titles << title(page);
    }
    EXPECT_EQ(titles, QStringList({"Playback", "Buttons", "Colours", "Export", "Apps", "Socials", "Notes"}));
    // The lookup is exact: a title, an enumerator's spelling, a leading space, a near spelling and
    // an empty string all give no page.
    for (const char* other : {"", "Playback", "export_", " notes", "colors"})
        EXPECT_FALSE(settingsPageFromRawValue(QString::fromLatin1(other))) << other;
}

TEST(SettingsRules, PickedColourIsUpperCaseHex) {
    // Qt aborts when a widget is built without an application, so the test cannot go on if this
    // fails.
    ASSERT_TRUE(guiapp::ensure(true));
    ColorPickerButton picker(20);
    QSignalSpy chosen(&picker, &ColorPickerButton::hexChosen);
    struct Case {
        QColor colour;
        const char* hex;
    };
    // Fractions are scaled to 255 and rounded: 0.5 gives 127.5 and so 80 in hex, 0.25 gives 63.75
    // and so 40, which makes #8040FF.
    const Case cases[] = {
        {QColor(0x2a, 0x78, 0xd6), "#2A78D6"},
        {QColor::fromRgbF(0.5f, 0.25f, 1.0f), "#8040FF"},
        {QColor::fromRgbF(0.0f, 0.0f, 0.0f), "#000000"},
        // Converted to sRGB first.
        {QColor::fromHsvF(0.0f, 1.0f, 1.0f), "#FF0000"},
    };
    for (const Case& c : cases) {
        picker.pick(c.colour);
        // takeLast empties the spy after each case, so an empty spy here means this pick sent no
        // signal. The last check after the loop relies on the same clearing.
        ASSERT_FALSE(chosen.isEmpty());
        EXPECT_EQ(chosen.takeLast().at(0).toString(), c.hex);
    }
    picker.pick(QColor()); // a cancelled panel gives an invalid colour: nothing is written
    EXPECT_TRUE(chosen.isEmpty());
}
