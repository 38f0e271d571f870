/*
 * Checks how colour texts are read, cleaned, stored and turned into the colours of buttons and
 * parts. Texts go through parse(), which yields one normal form, # and six capital digits;
 * normalize() and color() are held to that form, with fixed defaults where a text is unusable.
 * Rainbow colours come from hue() and hsb() instead. Most tests are tables of inputs and expected
 * texts, including input that must be refused.
 */
#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Look/WenloColorStyle.h>

#include <gtest/gtest.h>

#include <set>

using namespace vantrel;
using Mode = WenloColorStyle::Mode;

namespace {
// The two overloads let plain and optional texts be compared with the same literals; an absent one
// becomes "<nil>", which no colour text can equal.
std::string str(const QString& s) {
    return s.toStdString();
}
std::string str(const std::optional<QString>& s) {
    return s ? s->toStdString() : "<nil>";
}
} // namespace

TEST(ColorStyle, ParseAcceptsSixHexDigitsOnly) {
    // The accepted rows show the steps: outer white space goes, leading # signs go, even two of
    // them, and exactly six hex digits must remain, which come back in capitals. A blank in the
    // middle is not removed, so "#E0 B15A" is refused.
    struct Case {
        const char* text;
        const char* parsed; // nullptr: refused
    } cases[] = {
        {" #e0b15a ", "#E0B15A"},
        {"E0B15A", "#E0B15A"},
        {"##4e9a06", "#4E9A06"},
        {"\n#00ff00\t", "#00FF00"},
        {"#E0B15", nullptr},
        {"#E0B15AA", nullptr},
        {"#E0 B15A", nullptr},
        {"#GGGGGG", nullptr},
        {"", nullptr},
        {"#", nullptr},
        // Signs and prefixes are no colour text, though a number parser would take them.
        {"+ABCDE", nullptr},
        {"-00000", nullptr},
        {"0x1234", nullptr},
    };
    for (const auto& c : cases) {
        const auto got = WenloColorStyle::parse(QString::fromLatin1(c.text));
        EXPECT_EQ(str(got), c.parsed ? c.parsed : "<nil>") << c.text;
    }
}

TEST(ColorStyle, HsbConversion) {
    // For hue 0, saturation 0.62 and brightness 0.86, the highest channel is 0.86 × 255 = 219, DB,
    // and the lowest 0.86 × 0.38 × 255 = 83, 53. Hue 1 wraps round to red. Hue -0.1 gives the same
    // colour as 0.9 would: the blue channel is 0.6 × 255 = 153, 99.
    struct Case {
        double h, s, v;
        const char* text;
    } cases[] = {
        {0, 0, 1, "#FFFFFF"},
        {1, 1, 1, "#FF0000"},
        {0.5, 1, 1, "#00FFFF"},
        {0, 0.62, 0.86, "#DB5353"},
        {0.25, 0.62, 0.86, "#97DB53"},
        {0.5, 0.62, 0.86, "#53DBDB"},
        {0.75, 0.62, 0.86, "#9753DB"},
        {0, 0, 0, "#000000"},
        // A negative remainder takes the last case.
        {-0.1, 1, 1, "#FF0099"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(WenloColorStyle::hsb(c.h, c.s, c.v)), c.text) << c.h << " " << c.s << " " << c.v;
}

TEST(ColorStyle, HuesOfButtons) {
    // Hues are counted in seventeenths of the circle, with half steps such as rotateLeft and size
    // between the whole ones and properties at a quarter. An unknown id gets 0, the same as play,
    // and the lookup is case-sensitive, so "Play" gets its 0 as an unknown id.
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"play"), 0.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"setOut"), 16.0 / 17.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"rotateLeft"), 0.5 / 17.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"size"), 16.5 / 17.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"properties"), 0.25 / 17.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"zoom"), 0.0);
    EXPECT_DOUBLE_EQ(WenloColorStyle::hue(u"Play"), 0.0);
}

// Every button's rainbow ink, at rest and hot, in hue order.
TEST(ColorStyle, RainbowInksOfAllButtons) {
    struct Case {
        const char* id;
        const char* rest;
        const char* hot;
    } cases[] = {
        {"play", "#CC4E4E", "#F54949"},        {"properties", "#CC594E", "#F55949"},
        {"rotateLeft", "#CC644E", "#F56849"},  {"mute", "#CC7A4E", "#F58649"},
        {"flipH", "#CC904E", "#F5A449"},       {"pull", "#CCA74E", "#F5C249"},
        {"pasteEnd", "#CCBD4E", "#F5E149"},    {"push", "#C5CC4E", "#EBF549"},
        {"loop", "#AECC4E", "#CCF549"},        {"post", "#98CC4E", "#AEF549"},
        {"selectAll", "#82CC4E", "#90F549"},   {"settings", "#6BCC4E", "#72F549"},
        {"frame", "#55CC4E", "#54F549"},       {"bug", "#4ECC5C", "#49F55E"},
        {"snap", "#4ECC73", "#49F57C"},        {"feature", "#4ECC89", "#49F59A"},
        {"short", "#4ECC9F", "#49F5B8"},       {"time", "#4ECCB6", "#49F5D7"},
        {"rotateRight", "#4ECCCC", "#49F5F5"}, {"cut", "#4EB6CC", "#49D7F5"},
        {"flipV", "#4E9FCC", "#49B8F5"},       {"copy", "#4E89CC", "#499AF5"},
        {"fit", "#4E73CC", "#497CF5"},         {"paste", "#4E5CCC", "#495EF5"},
        {"selection", "#554ECC", "#5449F5"},   {"delete", "#6B4ECC", "#7249F5"},
        {"selectNone", "#824ECC", "#9049F5"},  {"trim", "#984ECC", "#AE49F5"},
        {"mark", "#AE4ECC", "#CC49F5"},        {"split", "#C54ECC", "#EB49F5"},
        {"trimSilence", "#CC4EBD", "#F549E1"}, {"setIn", "#CC4EA7", "#F549C2"},
        {"beat", "#CC4E90", "#F549A4"},        {"setOut", "#CC4E7A", "#F54986"},
        {"size", "#CC4E64", "#F54968"},        {"zoom", "#CC4E4E", "#F54949"},
    };
    for (const auto& c : cases) {
        // At rest the saturation is 0.62 and the brightness 0.80, so each ink has a channel at
        // 0.80 × 255 = 204, CC, and one at 0.80 × 0.38 × 255 = 78, 4E. Hot uses 0.70 and 0.96,
        // which gives F5 and 49. The last row, zoom, is no known button and repeats the inks of
        // play.
        const double h = WenloColorStyle::hue(QString::fromLatin1(c.id));
        EXPECT_EQ(str(WenloColorStyle::hsb(h, 0.62, 0.80)), c.rest) << c.id;
        EXPECT_EQ(str(WenloColorStyle::hsb(h, 0.70, 0.96)), c.hot) << c.id;
    }
}

TEST(ColorStyle, ButtonTablesCoverEveryEditCommand) {
    // A set, so an id listed twice, within a table or across both, would leave fewer than 35. That
    // number is the 26 edit tools plus the nine other buttons checked below; a new button changes
    // both counts in this test.
    std::set<QString> ids;
    for (const char* id : WenloColorStyle::primaryButtons)
        ids.insert(QString::fromLatin1(id));
    for (const char* id : WenloColorStyle::extraButtons)
        ids.insert(QString::fromLatin1(id));
    EXPECT_EQ(ids.size(), 35u);
    for (EditTool tool : allEditTools) {
        EXPECT_TRUE(ids.count(rawValue(tool))) << str(rawValue(tool));
        EXPECT_EQ(WenloColorStyle::buttonNames().value(rawValue(tool)), title(tool));
    }
    EXPECT_EQ(WenloColorStyle::buttonNames().size(), 35);
    struct Case {
        const char* id;
        const char* name;
    } others[] = {
        {"play", "Play"}, {"mute", "Sound"},        {"pull", "Pull"},        {"push", "Push"},
        {"post", "Post"}, {"settings", "Settings"}, {"bug", "Report a Bug"}, {"feature", "Request a Feature"},
        {"time", "Time"}};
    for (const auto& c : others)
        EXPECT_EQ(str(WenloColorStyle::buttonNames().value(c.id)), c.name);
}

TEST(ColorStyle, SwatchesAndSectionDefaults) {
    const std::pair<const char*, const char*> expected[] = {
        {"Brass", "#E0B15A"},  {"Wenlo green", "#4E9A06"}, {"Red", "#E34948"},  {"Orange", "#EB6834"},
        {"Yellow", "#E0A200"}, {"Green", "#2E9E5B"},       {"Teal", "#1BA39C"}, {"Blue", "#2A78D6"},
        {"Indigo", "#5856D6"}, {"Purple", "#9B59B6"},      {"Pink", "#E0628F"}, {"Graphite", "#6E6E73"},
    };
    ASSERT_EQ(WenloColorStyle::swatches.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_STREQ(WenloColorStyle::swatches[i].name, expected[i].first);
        EXPECT_STREQ(WenloColorStyle::swatches[i].hex, expected[i].second);
        // Each swatch must come through parse() unchanged, so the table has to be written in the
        // normal form.
        EXPECT_EQ(str(WenloColorStyle::parse(QString::fromLatin1(expected[i].second))), expected[i].second);
    }
    EXPECT_EQ(str(WenloColorStyle::sectionDefault(u"play")), "#4E9A06");
    for (const char16_t* part : {u"buttons", u"selection", u"markers"})
        EXPECT_EQ(str(WenloColorStyle::sectionDefault(part)), "#E0B15A");
    // Section names are case-sensitive, and an unknown one has no default at all.
    EXPECT_EQ(WenloColorStyle::sectionDefault(u"Play"), std::nullopt);
}

TEST(ColorStyle, ColorOfEachPartUnderEachMode) {
    WenloColorStyle sections; // the default style
    // In single mode all parts share the one colour, and an unreadable one falls back to #E0B15A,
    // even for parts with another section default.
    WenloColorStyle single{Mode::single, "#123456", {}};
    WenloColorStyle badSingle{Mode::single, "nope", {}};
    // Rainbow must ignore both the single colour and the section entry, so play is not black. The
    // parts take hues 0, 0.25, 0.5 and 0.75 at the saturation and brightness of the HsbConversion
    // rows.
    WenloColorStyle rainbow{Mode::rainbow, "#123456", {{"play", "#000000"}}};
    // Section by section, a valid entry is used in its normal form, while an unreadable one
    // (selection) or a missing one (play) gives that section's default. The single colour plays no
    // part.
    WenloColorStyle custom{Mode::sections, "#123456", {{"markers", "#00ff00"}, {"selection", "junk"}}};
    struct Case {
        // Only a reference is held, so the styles must be named variables that outlive the table.
        const WenloColorStyle& style;
        WenloPart part;
        const char* text;
    } cases[] = {
        {sections, WenloPart::play, "#4E9A06"},     {sections, WenloPart::markers, "#E0B15A"},
        {sections, WenloPart::buttons, "#E0B15A"},  {single, WenloPart::play, "#123456"},
        {single, WenloPart::markers, "#123456"},    {badSingle, WenloPart::buttons, "#E0B15A"},
        {rainbow, WenloPart::buttons, "#DB5353"},   {rainbow, WenloPart::play, "#97DB53"},
        {rainbow, WenloPart::selection, "#53DBDB"}, {rainbow, WenloPart::markers, "#9753DB"},
        {custom, WenloPart::markers, "#00FF00"},    {custom, WenloPart::selection, "#E0B15A"},
        {custom, WenloPart::play, "#4E9A06"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(str(c.style.color(c.part)), c.text)
            << str(rawValue(c.style.mode)) << " " << str(rawValue(c.part));
}

TEST(ColorStyle, NormalizeKeepsOnlyValidEntries) {
    // Of the four entries only play survives, rewritten in the normal form. foo and Play are no
    // section names, although their colours are valid, and markers has an unreadable colour. The
    // mode stays as it is.
    WenloColorStyle style{Mode::rainbow,
                          "e0b15a",
                          {{"play", "4e9a06"}, {"foo", "#000000"}, {"markers", "nope"}, {"Play", "#111111"}}};
    style.normalize();
    EXPECT_EQ(style, (WenloColorStyle{Mode::rainbow, "#E0B15A", {{"play", "#4E9A06"}}}));
    // The single colour can't be dropped like an entry, so a bad one is replaced by the default.
    WenloColorStyle bad{Mode::single, "bad", {}};
    bad.normalize();
    EXPECT_EQ(str(bad.single), "#E0B15A");
}

TEST(ColorStyle, StoredFormNeedsAllThreeKeys) {
    const WenloColorStyle style{Mode::sections, "#E0B15A", {{"play", "#4E9A06"}}};
    EXPECT_EQ(WenloColorStyle::fromStored(style.toStored()), style);

    auto map = [](QVariantMap m) { return QVariant(m); };
    // The sections map may be empty but must be there. The bad values below mostly differ from a
    // good one in a single point, so each refusal has one cause.
    const QVariantMap good{{"mode", "rainbow"}, {"single", "#E0B15A"}, {"sections", QVariantMap{}}};
    EXPECT_TRUE(WenloColorStyle::fromStored(map(good)));
    struct Case {
        const char* what;
        QVariant value;
    } bad[] = {
        {"no sections", map({{"mode", "rainbow"}, {"single", "#E0B15A"}})},
        {"no single", map({{"mode", "rainbow"}, {"sections", QVariantMap{}}})},
        {"no mode", map({{"single", "#E0B15A"}, {"sections", QVariantMap{}}})},
        {"unknown mode", map({{"mode", "Rainbow"}, {"single", "#E0B15A"}, {"sections", QVariantMap{}}})},
        {"single not text", map({{"mode", "single"}, {"single", 5}, {"sections", QVariantMap{}}})},
        {"sections a list", map({{"mode", "single"}, {"single", "#E0B15A"}, {"sections", QVariantList{}}})},
        {"section not text",
         map({{"mode", "single"}, {"single", "#E0B15A"}, {"sections", QVariantMap{{"play", true}}}})},
        {"not an object", QVariant(QStringLiteral("sections"))},
        {"nothing", QVariant()},
    };
    for (const auto& c : bad)
        EXPECT_EQ(WenloColorStyle::fromStored(c.value), std::nullopt) << c.what;
}

TEST(ColorStyle, WenloColorFromText) {
    // This reader is looser than parse(): it takes the digits as one number. "ABC" becomes 000ABC,
    // not a doubled short form, and of eight digits the lower six count, so 12345678 gives 345678.
    // Nine digits, an empty text, a leading blank or letters that aren't hex give the default
    // E0B15A.
    struct Case {
        const char* text;
        QRgb rgb;
    } cases[] = {
        {"", 0xE0B15A},         {"xyz", 0xE0B15A},      {"#000000", 0x000000},   {"#4E9A06", 0x4E9A06},
        {"4e9a06", 0x4E9A06},   {"ABC", 0x000ABC},      {"#12345678", 0x345678}, {"#123456789", 0xE0B15A},
        {" #123456", 0xE0B15A}, {"##FF0000", 0xFF0000},
    };
    for (const auto& c : cases) {
        const QColor color = wenloColor(QString::fromLatin1(c.text));
        // QRgb carries alpha in its top byte, so it is masked off here and checked separately.
        EXPECT_EQ(color.rgb() & 0xFFFFFF, c.rgb) << c.text;
        EXPECT_EQ(color.alpha(), 255);
    }
}

TEST(ColorStyle, HexFromColor) {
    // Channels are rounded: 0.5 × 255 = 127.5 gives 80 (128), and 0.25 × 255 = 63.75 gives 40
    // (64).
    EXPECT_EQ(str(WenloColorStyle::hex(QColor::fromRgbF(0.5f, 0.25f, 1.0f))), "#8040FF");
    EXPECT_EQ(str(WenloColorStyle::hex(QColor(0x4E, 0x9A, 0x06))), "#4E9A06");
    EXPECT_EQ(str(WenloColorStyle::hex(QColor::fromHsv(0, 255, 255))), "#FF0000");
    // Out-of-range components are not clamped, so parse() refuses the text.
    const QString wide = WenloColorStyle::hex(QColor::fromRgbF(1.5f, 0.0f, 0.0f));
    // Red at 1.5 is beyond what two hex digits can hold, so the text no longer has the six digits
    // parse() insists on.
    EXPECT_EQ(WenloColorStyle::parse(wide), std::nullopt) << str(wide);
}
