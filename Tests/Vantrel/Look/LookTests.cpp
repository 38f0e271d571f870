/*
 * Checks how WenloLook reads a colour style from the vantrel.colors entry of a settings file,
 * changes and saves it, and turns it into inks. A test puts a UserDefaults over a file and builds
 * the look on that, so a style travels from JSON text through the defaults to style(), and back
 * through the setters. Where a test inspects the file after a change, it calls flush() first, so
 * that the change is on disk before the JSON is parsed.
 */
#include "PrefsFixture.h"

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/WenloLook.h>

#include <QJsonArray>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace prefsfixture;
using Mode = WenloColorStyle::Mode;

namespace {
std::string hexOf(const QColor& c) {
    return WenloColorStyle::hex(c).toStdString();
}
} // namespace

TEST(WenloLook, LoadingAStoredStyle) {
    // An empty expected style means the default one, so a rejected entry must load as if nothing
    // had been stored. In the first row e0b15a gains its # and capitals, while foo and the
    // unreadable markers colour are dropped.
    struct Case {
        const char* what;
        const char* json;
        WenloColorStyle expected;
    } cases[] = {
        {"cleaned on load",
         R"({"vantrel.colors": {"mode":"rainbow","single":"e0b15a",
             "sections":{"play":"4e9a06","foo":"#000000","markers":"nope"}}})",
         {Mode::rainbow, "#E0B15A", {{"play", "#4E9A06"}}}},
        {"without sections", R"({"vantrel.colors": {"mode":"rainbow","single":"#123456"}})", {}},
        {"unknown mode", R"({"vantrel.colors": {"mode":"neon","single":"#123456","sections":{}}})", {}},
        {"not an object", R"({"vantrel.colors": "rainbow"})", {}},
        {"missing", R"({})", {}},
        {"junk file", "{{{", {}},
        {"single",
         R"({"vantrel.colors": {"mode":"single","single":"#00FF00","sections":{}}})",
         {Mode::single, "#00FF00", {}}},
    };
    for (const auto& c : cases) {
        const QString path = storeWith(c.json);
        // Read before UserDefaults is built, because building it may move an unreadable file
        // aside.
        const QByteArray before = [&] {
            QFile f(path);
            f.open(QIODevice::ReadOnly);
            return f.readAll();
        }();
        desktop::UserDefaults defaults(path);
        WenloLook look(defaults);
        EXPECT_EQ(look.style(), c.expected) << c.what;
        // Loading never writes; a file that cannot be read is only kept aside, as it was.
        const QDir folder = QFileInfo(path).dir();
        const QStringList aside = folder.entryList({"settings.json.unreadable-*"}, QDir::Files);
        // The std::string makes this compare text; two plain char pointers would compare
        // addresses.
        EXPECT_EQ(aside.size(), std::string(c.what) == "junk file" ? 1 : 0) << c.what;
        QFile f(aside.isEmpty() ? path : folder.filePath(aside.front()));
        f.open(QIODevice::ReadOnly);
        EXPECT_EQ(f.readAll(), before) << c.what;
    }
}

TEST(WenloLook, EveryChangeIsSavedAndAnnounced) {
    const QString path = freshStorePath();
    desktop::UserDefaults defaults(path);
    WenloLook look(defaults);
    QSignalSpy spy(&look, &WenloLook::styleChanged);

    look.setSingle(u"00ff00");
    EXPECT_EQ(look.style().single, "#00FF00");
    defaults.flush();
    EXPECT_EQ(storedObject(path).value("vantrel.colors").toObject().value("single").toString(), "#00FF00");

    look.setSingle(u"oops"); // keeps the old colour
    EXPECT_EQ(look.style().single, "#00FF00");

    look.setSection(WenloPart::markers, u"oops"); // no entry before, none after, still saved
    EXPECT_TRUE(look.style().sections.isEmpty());
    look.setSection(WenloPart::play, u" #4e9a06 ");
    EXPECT_EQ(look.style().sections.value("play"), "#4E9A06");
    look.setSection(WenloPart::play, u"bad");
    EXPECT_EQ(look.style().sections.value("play"), "#4E9A06");

    look.clearSections();
    EXPECT_TRUE(look.style().sections.isEmpty());
    // Two setSingle, three setSection and one clearSections call make six: a refused colour is
    // announced as well.
    EXPECT_EQ(spy.count(), 6);

    WenloColorStyle rainbow = look.style();
    rainbow.mode = Mode::rainbow;
    look.setStyle(rainbow);
    // A new look on the same file restores what was saved.
    desktop::UserDefaults again(path);
    // No flush comes between setStyle and this second UserDefaults, so the saved style must be
    // visible to another instance without one.
    EXPECT_EQ(WenloLook(again).style(), rainbow);
    defaults.flush();
    const QJsonObject stored = storedObject(path).value("vantrel.colors").toObject();
    // QJsonObject returns its keys sorted, so the order here is fixed. The sections key is written
    // even though the map is empty.
    EXPECT_EQ(QStringList(stored.keys()), (QStringList{"mode", "sections", "single"}));
    EXPECT_EQ(stored.value("mode").toString(), "rainbow");
}

TEST(WenloLook, InksAndPlayAccent) {
    const QString path = freshStorePath();
    desktop::UserDefaults defaults(path);
    WenloLook look(defaults);

    // Default style: sections without entries.
    EXPECT_EQ(hexOf(look.play()), "#4E9A06");
    EXPECT_EQ(hexOf(look.buttonInk(u"cut", false)), "#E0B15A");
    // Without section entries, a hot button takes the same green that play() gives.
    EXPECT_EQ(hexOf(look.buttonInk(u"cut", true)), "#4E9A06");

    look.setStyle({Mode::rainbow, "#E0B15A", {}});
    EXPECT_EQ(hexOf(look.buttonInk(u"cut", false)), "#4EB6CC");
    EXPECT_EQ(hexOf(look.buttonInk(u"play", true)), "#F54949");
    // In rainbow mode the play accent follows the play button's own ink.
    EXPECT_EQ(hexOf(look.play()), "#F54949");

    look.setStyle({Mode::single, "#123456", {{"play", "#FF0000"}}});
    // Single mode wins over everything else: the stored red for play and the hot state change none
    // of these eight results.
    for (const char16_t* id : {u"cut", u"play", u"zoom", u"settings"})
        for (bool hot : {false, true})
            EXPECT_EQ(hexOf(look.buttonInk(id, hot)), "#123456");
    EXPECT_EQ(hexOf(look.play()), "#123456");
}
