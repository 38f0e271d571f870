/*
 * Exercises WenloSettings over a real JSON file: defaults, loading, assignment, the tool, sharing
 * and application lists, and the one-line diagnostics text. The Store helper builds UserDefaults,
 * WenloLook and WenloSettings over one path, and its bytes() and stored() flush before they read,
 * so a test sees what the settings have written. Tests start from a seeded file or from a path
 * with nothing stored, then compare the getters with the expected values or with the JSON on disk.
 * For tools and sharing services a missing entry differs from an empty set: the first means the
 * defaults, the second means none.
 */
#include "PrefsFixture.h"

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <QFile>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

using namespace vantrel;
using namespace prefsfixture;
using VantrelKit::Readout;

namespace {

// Every catalogue service exists, as on the platform the line's example was taken on.
std::optional<QString> everyService(const QString& name) {
    // Searches the catalogue itself, so a service added to the rows is available here at once, but
    // the counts of four services in the tests below would then need changing.
    for (const auto& row : SocialCatalog::rows)
        if (name == QLatin1String(row.name))
            return QString::fromLatin1(row.title);
    return std::nullopt;
}

// Stands for a platform that offers a single service. The diagnostics test uses it to show that
// postTargets counts what the probe finds: 1 here against 4 with everyService.
std::optional<QString> onlyMail(const QString& name) {
    return name == QLatin1String(SocialCatalog::mail) ? std::optional<QString>("Mail") : std::nullopt;
}

// A store, its look and its preferences over one file.
struct Store {
    QString path;
    // The three objects are declared in the order they are built. Members are destroyed in
    // reverse, so the settings go first, then the look, and the defaults that both were built on
    // go last. Keep this order when adding members.
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<WenloLook> look;
    std::unique_ptr<WenloSettings> settings;

    // The probe may be nullptr, which the diagnostics test passes to get no sharing services at
    // all.
    explicit Store(const QString& file, SocialCatalog::ServiceProbe probe = everyService) : path(file) {
        defaults = std::make_unique<desktop::UserDefaults>(path);
        look = std::make_unique<WenloLook>(*defaults);
        settings = std::make_unique<WenloSettings>(*defaults, *look, std::move(probe));
    }
    // The file as written: the store's writes first.
    QByteArray bytes() const {
        // flush() can be called from this const method because a const unique_ptr still points to
        // a non-const object.
        defaults->flush();
        QFile f(path);
        // A file that was never created and an empty one both come back as an empty array. The
        // defaults test relies on this to show that nothing was written.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QJsonObject stored() const {
        defaults->flush();
        return storedObject(path);
    }
};

// Writes a minimal desktop entry whose Name is entryName, for addApp to read the application's
// name from. Only the folder of the fresh store path is used; the settings file itself is not
// created here.
QString writeDesktopFile(const QString& name, const QString& entryName) {
    const QString path = QFileInfo(freshStorePath()).absolutePath() + "/" + name;
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    // The temporary QTextStream flushes into the file when it is destroyed at the end of this
    // statement, and the QFile closes on return, so the entry is complete before a caller uses the
    // path.
    QTextStream(&f) << "[Desktop Entry]\nType=Application\nName=" << entryName << "\nExec=true %f\n";
    return path;
}

} // namespace

TEST(WenloSettings, DefaultsWithNothingStored) {
    Store store(freshStorePath());
    const WenloSettings& s = *store.settings;
    EXPECT_EQ(s.openingSize(), PictureFit::fit);
    EXPECT_EQ(s.readout(), Readout::clock);
    EXPECT_FALSE(s.loopOnOpen());
    EXPECT_FALSE(s.selectionOnlyOnOpen());
    EXPECT_TRUE(s.holdPitch());
    EXPECT_TRUE(s.askBeforeDiscard());
    EXPECT_EQ(s.delivery(), Delivery::h264);
    EXPECT_TRUE(s.handoffCopies());
    EXPECT_TRUE(s.writeChapters());
    EXPECT_FALSE(s.revealExport());
    EXPECT_EQ(s.shortSeconds(), 60);
    EXPECT_TRUE(s.postCopy());
    EXPECT_TRUE(s.postOther());
    EXPECT_TRUE(s.pushApps().isEmpty());
    EXPECT_TRUE(s.postApps().isEmpty());
    // nullopt means that no choice was ever stored, which is not the same as an empty set; with an
    // empty set every service would be off.
    EXPECT_EQ(s.socials(), std::nullopt);
    EXPECT_TRUE(s.toolWords());
    EXPECT_EQ(s.toolIDs(), std::nullopt);
    // With no stored tool set the basic tools are shown, although toolIDs() itself still reports
    // nullopt.
    EXPECT_EQ(s.shownTools(), QList<EditTool>(basicEditTools.begin(), basicEditTools.end()));
    EXPECT_TRUE(store.bytes().isEmpty()) << "building the store writes nothing";
    // postTargets=4 counts the four catalogue services, all present under the default probe, and
    // tools=8 counts the basic tools. The colours are reported by the mode of the look's style,
    // which is why the settings need the look.
    EXPECT_EQ(
        s.diagnosticsLine().toStdString(),
        "size=fit readout=0 loop=false selection=false pitch=true ask=true delivery=H.264 copyHandoff=true "
        "chapters=true reveal=false short=60 pushApps=0 postTargets=4 tools=8 words=true colors=sections");
}

// What each stored value loads as; every other property keeps its default.
TEST(WenloSettings, LoadRules) {
    // The rows show how strict each kind of value is. Words must match in exact case, so "Fit" and
    // "hevc" fall back to the default. Numbers must be JSON numbers from the accepted set: readout
    // takes 0 to 2 and refuses 1.5 and "2", while a short length of 45 becomes 60. Switches are
    // looser and accept 0, 1, "yes", "NO" and "false". One bad element in socials empties the
    // whole set rather than leaving it unset.
    struct Case {
        const char* json; // the stored object's content
        // The generic lambdas receive a const WenloSettings&, so a check can read properties but
        // cannot change the settings under test.
        std::function<bool(const WenloSettings&)> check;
    } cases[] = {
        {R"("vantrel.openingSize": "double")",
         [](auto& s) { return s.openingSize() == PictureFit::double_; }},
        {R"("vantrel.openingSize": "half")", [](auto& s) { return s.openingSize() == PictureFit::half; }},
        {R"("vantrel.openingSize": "Fit")", [](auto& s) { return s.openingSize() == PictureFit::fit; }},
        {R"("vantrel.openingSize": 2)", [](auto& s) { return s.openingSize() == PictureFit::fit; }},
        {R"("vantrel.readout": 2)", [](auto& s) { return s.readout() == Readout::seconds; }},
        {R"("vantrel.readout": 1)", [](auto& s) { return s.readout() == Readout::frames; }},
        {R"("vantrel.readout": 3)", [](auto& s) { return s.readout() == Readout::clock; }},
        {R"("vantrel.readout": -1)", [](auto& s) { return s.readout() == Readout::clock; }},
        {R"("vantrel.readout": "2")", [](auto& s) { return s.readout() == Readout::clock; }},
        {R"("vantrel.readout": 1.5)", [](auto& s) { return s.readout() == Readout::clock; }},
        {R"("vantrel.delivery": "HEVC")", [](auto& s) { return s.delivery() == Delivery::hevc; }},
        {R"("vantrel.delivery": "Copy the picture")", [](auto& s) { return s.delivery() == Delivery::copy; }},
        {R"("vantrel.delivery": "hevc")", [](auto& s) { return s.delivery() == Delivery::h264; }},
        {R"("vantrel.delivery": ["HEVC"])", [](auto& s) { return s.delivery() == Delivery::h264; }},
        {R"("vantrel.shortSeconds": 45)", [](auto& s) { return s.shortSeconds() == 60; }},
        {R"("vantrel.shortSeconds": 30)", [](auto& s) { return s.shortSeconds() == 30; }},
        {R"("vantrel.shortSeconds": 15)", [](auto& s) { return s.shortSeconds() == 15; }},
        {R"("vantrel.shortSeconds": "30")", [](auto& s) { return s.shortSeconds() == 60; }},
        {R"("vantrel.shortSeconds": true)", [](auto& s) { return s.shortSeconds() == 60; }},
        {R"("vantrel.loopOnOpen": true)", [](auto& s) { return s.loopOnOpen(); }},
        {R"("vantrel.selectionOnlyOnOpen": 1)", [](auto& s) { return s.selectionOnlyOnOpen(); }},
        {R"("vantrel.holdPitch": false)", [](auto& s) { return !s.holdPitch(); }},
        {R"("vantrel.holdPitch": "NO")", [](auto& s) { return !s.holdPitch(); }},
        {R"("vantrel.handoffCopies": 0)", [](auto& s) { return !s.handoffCopies(); }},
        {R"("vantrel.writeChapters": "false")", [](auto& s) { return !s.writeChapters(); }},
        {R"("vantrel.revealExport": "yes")", [](auto& s) { return s.revealExport(); }},
        {R"("vantrel.postCopy": false)", [](auto& s) { return !s.postCopy(); }},
        {R"("vantrel.postOther": false)", [](auto& s) { return !s.postOther(); }},
        {R"("vantrel.toolWords": false)", [](auto& s) { return !s.toolWords(); }},
        // Junk never turns a question or a switch off: the default holds.
        {R"("vantrel.askBeforeDiscard": [false])", [](auto& s) { return s.askBeforeDiscard(); }},
        {R"("vantrel.askBeforeDiscard": {"a": 0})", [](auto& s) { return s.askBeforeDiscard(); }},
        {R"("vantrel.askBeforeDiscard": "maybe")", [](auto& s) { return s.askBeforeDiscard(); }},
        {R"("vantrel.askBeforeDiscard": null)", [](auto& s) { return s.askBeforeDiscard(); }},
        {R"("vantrel.askBeforeDiscard": false)", [](auto& s) { return !s.askBeforeDiscard(); }},
        {R"("vantrel.loopOnOpen": "junk")", [](auto& s) { return !s.loopOnOpen(); }},
        {R"("vantrel.socials": ["composeEmail", "composeEmail"])",
         [](auto& s) { return s.socials() == QSet<QString>{"composeEmail"}; }},
        {R"("vantrel.socials": "composeEmail")", [](auto& s) { return s.socials() == QSet<QString>{}; }},
        {R"("vantrel.socials": ["composeEmail", 3])", [](auto& s) { return s.socials() == QSet<QString>{}; }},
        {R"("vantrel.socials": [])", [](auto& s) { return s.socials() == QSet<QString>{}; }},
        {R"("vantrel.toolSet": ["trim", "cut", "trim", "zoom"])",
         [](auto& s) {
             // The id zoom stays in toolIDs() but gives no entry in shownTools(), so the two sizes
             // differ: three ids, two tools. The tools also come out as cut, trim although trim
             // was stored first.
             return s.toolIDs() == QSet<QString>{"cut", "trim", "zoom"} &&
                    s.shownTools() == QList<EditTool>{EditTool::cut, EditTool::trim};
         }},
        {R"("vantrel.toolSet": 5)", [](auto& s) { return s.toolIDs() == QSet<QString>{}; }},
    };
    for (const auto& c : cases) {
        // A row holds only the inside of the object; the braces are added here to make a whole
        // file. A new store for each row keeps one value from affecting the next.
        Store store(storeWith(QByteArray("{") + c.json + "}"));
        EXPECT_TRUE(c.check(*store.settings)) << c.json;
    }
}

// Building the settings is enough to rewrite a stored tool set: four entries with trim twice
// become three, in sorted order. This is the exception to loading without writing, and it applies
// only when a set is stored, since the defaults test finds no bytes after a build.
TEST(WenloSettings, AToolSetIsWrittenBackSortedOnceAtBuild) {
    Store store(
        storeWith(R"({"vantrel.toolSet": ["trim", "cut", "trim", "zoom"], "vantrel.shortSeconds": 45})"));
    const QJsonObject stored = store.stored();
    EXPECT_EQ(stored.value("vantrel.toolSet").toArray(), (QJsonArray{"cut", "trim", "zoom"}));
    // Other values are left as they were until assigned.
    EXPECT_EQ(stored.value("vantrel.shortSeconds").toInt(), 45);
    // Three ids are stored but only two are shown, and the diagnostics line reports the shown
    // count.
    EXPECT_EQ(store.settings->shownTools().size(), 2);
    EXPECT_TRUE(store.settings->diagnosticsLine().contains(" tools=2 "));
}

// Sets each property to something other than its default, so a value that was not saved would show
// up as the default after reloading.
TEST(WenloSettings, EveryPropertySurvivesARoundTrip) {
    const QString path = freshStorePath();
    const ConnectedApp push{QUuid::createUuid(), "Player", "/usr/share/applications/player.desktop"};
    const ConnectedApp post{QUuid::createUuid(), "Mailer", "/opt/mailer.desktop"};
    {
        // The inner scope destroys the first store before the second opens the same file. No flush
        // is called, so everything assigned must have reached the file by the time the store is
        // gone.
        Store store(path);
        WenloSettings& s = *store.settings;
        QSignalSpy spy(&s, &WenloSettings::changed);
        s.setOpeningSize(PictureFit::half);
        s.setReadout(Readout::seconds);
        s.setLoopOnOpen(true);
        s.setSelectionOnlyOnOpen(true);
        s.setHoldPitch(false);
        s.setAskBeforeDiscard(false);
        s.setDelivery(Delivery::prores);
        s.setHandoffCopies(false);
        s.setWriteChapters(false);
        s.setRevealExport(true);
        s.setShortSeconds(15);
        s.setPostCopy(false);
        s.setPostOther(false);
        s.setPushApps({push});
        // The push application is listed here too: the lists are independent, and the order given
        // must survive the reload.
        s.setPostApps({post, push});
        s.setToolWords(false);
        s.setTool(EditTool::fit, true);
        s.setSocial(SocialCatalog::mail, false);
        // Eighteen setters were called above, and each must announce exactly one change. The last
        // two edit sets rather than assign a value, and still count once each. A setter added to
        // this block raises the number.
        EXPECT_EQ(spy.count(), 18);
    }
    Store again(path);
    const WenloSettings& s = *again.settings;
    EXPECT_EQ(s.openingSize(), PictureFit::half);
    EXPECT_EQ(s.readout(), Readout::seconds);
    EXPECT_TRUE(s.loopOnOpen());
    EXPECT_TRUE(s.selectionOnlyOnOpen());
    EXPECT_FALSE(s.holdPitch());
    EXPECT_FALSE(s.askBeforeDiscard());
    EXPECT_EQ(s.delivery(), Delivery::prores);
    EXPECT_FALSE(s.handoffCopies());
    EXPECT_FALSE(s.writeChapters());
    EXPECT_TRUE(s.revealExport());
    EXPECT_EQ(s.shortSeconds(), 15);
    EXPECT_FALSE(s.postCopy());
    EXPECT_FALSE(s.postOther());
    EXPECT_EQ(s.pushApps(), QList<ConnectedApp>{push});
    EXPECT_EQ(s.postApps(), (QList<ConnectedApp>{post, push}));
    EXPECT_FALSE(s.toolWords());
    // Switching fit on with nothing stored starts from the eight basic tools, which makes nine.
    EXPECT_EQ(s.shownTools().size(), 9);
    EXPECT_FALSE(s.showsSocial(SocialCatalog::mail));
    // Switching mail off must leave the other services on, because the first change starts from
    // the full catalogue and not from an empty set.
    EXPECT_TRUE(s.showsSocial(SocialCatalog::photos));

    // The exact keys and stored types.
    const QJsonObject stored = again.stored();
    EXPECT_EQ(stored.value("vantrel.openingSize").toString(), "half");
    EXPECT_EQ(stored.value("vantrel.readout").toInt(), 2);
    EXPECT_EQ(stored.value("vantrel.delivery").toString(), "ProRes");
    // Compared as a QJsonValue because toBool() would also give false for a missing key or a value
    // of another type.
    EXPECT_EQ(stored.value("vantrel.askBeforeDiscard"), QJsonValue(false));
    EXPECT_TRUE(stored.value("vantrel.pushApps").isArray());
    const QJsonObject app = stored.value("vantrel.pushApps").toArray().at(0).toObject();
    // Identities are written in capitals and without braces. The reader refuses the braced form,
    // so writing it would lose the whole list on the next load.
    EXPECT_EQ(app.value("id").toString(), push.id.toString(QUuid::WithoutBraces).toUpper());
    EXPECT_EQ(QStringList(app.keys()), (QStringList{"id", "name", "path"}));
    EXPECT_TRUE(stored.contains("vantrel.toolSet"));
    EXPECT_FALSE(stored.contains("vantrel.toolIDs"));
}

// The limit on short lengths applies when loading, not when assigning. 45 is kept in memory and
// written as 45, but a new store over the same file reads it as 60.
TEST(WenloSettings, AssignedShortLengthIsHeldAsGiven) {
    Store store(freshStorePath());
    store.settings->setShortSeconds(45);
    EXPECT_EQ(store.settings->shortSeconds(), 45);
    EXPECT_EQ(store.stored().value("vantrel.shortSeconds").toInt(), 45);
    // stored() on the line before has already flushed, so this second store reads a file that
    // holds the 45.
    EXPECT_EQ(Store(store.path).settings->shortSeconds(), 60);
}

TEST(WenloSettings, ToolSetOperations) {
    // Covers the starting point of a change: with no stored set it is the basic tools, with an
    // empty one it is nothing. So fit on gives nine ids from the first, while cut on gives just
    // cut from the second. The expected ids are in the sorted order in which they are written.
    struct Case {
        const char* what;
        const char* json;
        std::function<void(WenloSettings&)> act;
        QStringList stored;
    } cases[] = {
        {"fit on from nil",
         "{}",
         [](auto& s) { s.setTool(EditTool::fit, true); },
         {"copy", "cut", "delete", "fit", "paste", "setIn", "setOut", "split", "trim"}},
        {"cut off from nil",
         "{}",
         [](auto& s) { s.setTool(EditTool::cut, false); },
         {"copy", "delete", "paste", "setIn", "setOut", "split", "trim"}},
        {"cut on from empty",
         R"({"vantrel.toolSet": []})",
         [](auto& s) { s.setTool(EditTool::cut, true); },
         {"cut"}},
        {"basic",
         R"({"vantrel.toolSet": []})",
         [](auto& s) { s.showBasicTools(); },
         {"copy", "cut", "delete", "paste", "setIn", "setOut", "split", "trim"}},
    };
    for (const auto& c : cases) {
        Store store(storeWith(c.json));
        c.act(*store.settings);
        QStringList got;
        // The order of the stored array is kept, so the comparison checks sorting as well as
        // content. toArray() returns by value, and the loop keeps that array alive while it runs.
        for (const auto& v : store.stored().value("vantrel.toolSet").toArray())
            got << v.toString();
        EXPECT_EQ(got, c.stored) << c.what;
    }

    // An empty set is a valid choice to show no tools and must not be replaced by the basic ones.
    Store empty(storeWith(R"({"vantrel.toolSet": []})"));
    EXPECT_TRUE(empty.settings->shownTools().isEmpty());
    EXPECT_TRUE(empty.settings->diagnosticsLine().contains(" tools=0 "));
    empty.settings->showEveryTool();
    // The count is fixed, so adding or removing a tool means changing it here and in the stored
    // check below.
    EXPECT_EQ(empty.settings->shownTools().size(), 26);
    EXPECT_EQ(empty.stored().value("vantrel.toolSet").toArray().size(), 26);
}

// Follows one service off and on again, starting with nothing stored.
TEST(WenloSettings, SharingServiceSwitches) {
    Store store(freshStorePath());
    WenloSettings& s = *store.settings;
    for (const auto& row : SocialCatalog::rows)
        EXPECT_TRUE(s.showsSocial(row.name));
    s.setSocial(SocialCatalog::mail, false);
    // The first change turns the unset state into a real set: the full catalogue less the service
    // switched off, here three of four.
    EXPECT_EQ(s.socials(), (QSet<QString>{"sendViaAirDrop", "composeMessage", "addToIPhoto"}));
    EXPECT_FALSE(s.showsSocial(SocialCatalog::mail));
    EXPECT_TRUE(s.showsSocial(SocialCatalog::airDrop));
    EXPECT_EQ(store.stored().value("vantrel.socials").toArray(),
              (QJsonArray{"addToIPhoto", "composeMessage", "sendViaAirDrop"}));
    // The target count follows the switches: four services less mail, with no post applications.
    EXPECT_TRUE(s.diagnosticsLine().contains(" postTargets=3 "));
    s.setSocial(SocialCatalog::mail, true);
    EXPECT_TRUE(s.showsSocial(SocialCatalog::mail));

    // An empty stored set switches every service off; only post applications count then.
    Store none(storeWith(R"({"vantrel.socials": [], "vantrel.postApps": [
        {"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A", "path": "/a.desktop"}]})"));
    EXPECT_FALSE(none.settings->showsSocial(SocialCatalog::mail));
    // No service is left, so the single post application is the only target.
    EXPECT_TRUE(none.settings->diagnosticsLine().contains(" postTargets=1 "));
}

// Pins the exact text, including the order of the fields. In the last row postTargets=3 is two
// services plus one post application; the two push applications are counted only in pushApps.
// postCopy and postOther are off in that row but have no field and do not lower the count.
TEST(WenloSettings, DiagnosticsLine) {
    struct Case {
        const char* json;
        // The first two rows load the same empty object and differ only in the probe, so
        // postTargets is the one field that changes between them, from 1 to 0.
        SocialCatalog::ServiceProbe probe;
        const char* line;
    } cases[] = {
        {"{}", onlyMail,
         "size=fit readout=0 loop=false selection=false pitch=true ask=true delivery=H.264 copyHandoff=true "
         "chapters=true reveal=false short=60 pushApps=0 postTargets=1 tools=8 words=true colors=sections"},
        {"{}", nullptr,
         "size=fit readout=0 loop=false selection=false pitch=true ask=true delivery=H.264 copyHandoff=true "
         "chapters=true reveal=false short=60 pushApps=0 postTargets=0 tools=8 words=true colors=sections"},
        {R"({"vantrel.openingSize": "double", "vantrel.readout": 1, "vantrel.loopOnOpen": true,
             "vantrel.selectionOnlyOnOpen": true, "vantrel.holdPitch": false, "vantrel.askBeforeDiscard": false,
             "vantrel.delivery": "Copy the picture", "vantrel.handoffCopies": false, "vantrel.writeChapters": false,
             "vantrel.revealExport": true, "vantrel.shortSeconds": 30, "vantrel.toolWords": false,
             "vantrel.postCopy": false, "vantrel.postOther": false,
             "vantrel.pushApps": [{"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A", "path": "/a"},
                                  {"id": "7F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "B", "path": "/b"}],
             "vantrel.postApps": [{"id": "8F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "C", "path": "/c"}],
             "vantrel.socials": ["composeEmail", "sendViaAirDrop"],
             "vantrel.toolSet": ["cut", "beat"],
             "vantrel.colors": {"mode": "rainbow", "single": "#E0B15A", "sections": {}}})",
         everyService,
         "size=double readout=1 loop=true selection=true pitch=false ask=false delivery=Copy the picture "
         "copyHandoff=false chapters=false reveal=true short=30 pushApps=2 postTargets=3 tools=2 words=false "
         "colors=rainbow"},
    };
    for (const auto& c : cases) {
        Store store(storeWith(c.json), c.probe);
        EXPECT_EQ(store.settings->diagnosticsLine().toStdString(), c.line);
    }
}

TEST(WenloSettings, ConnectedApplications) {
    Store store(freshStorePath());
    WenloSettings& s = *store.settings;
    const QString player = writeDesktopFile("org.example.Player.desktop", "Example Player");
    const QString bare = QFileInfo(player).absolutePath() + "/cutter.desktop"; // no such file

    EXPECT_TRUE(s.addApp(WenloSettings::AppList::push, player));
    ASSERT_EQ(s.pushApps().size(), 1);
    EXPECT_EQ(s.pushApps()[0].name, "Example Player");
    EXPECT_EQ(s.pushApps()[0].path, player);
    EXPECT_FALSE(s.pushApps()[0].id.isNull());

    // The same path again changes and writes nothing.
    const QByteArray before = store.bytes();
    // A refused duplicate is reported by the return value. Duplicates are judged within one list,
    // as the post list accepts the same path below.
    EXPECT_FALSE(s.addApp(WenloSettings::AppList::push, player));
    EXPECT_EQ(store.bytes(), before);
    EXPECT_EQ(s.pushApps().size(), 1);

    // The same application may be in both lists; a file without a readable entry is named by its file name.
    EXPECT_TRUE(s.addApp(WenloSettings::AppList::post, player));
    EXPECT_TRUE(s.addApp(WenloSettings::AppList::push, bare));
    // The file does not exist, yet it is added all the same, with the name taken from the path
    // less its folder and .desktop ending.
    EXPECT_EQ(s.pushApps()[1].name, "cutter");

    // Copied now, because the identity is still needed after the list has been changed.
    const QUuid first = s.pushApps()[0].id;
    // An unknown identity still rewrites the unchanged list.
    QFile::remove(store.path);
    s.removePush(QUuid::createUuid());
    // The file has just been removed, so the two entries found here were written after that.
    EXPECT_EQ(store.stored().value("vantrel.pushApps").toArray().size(), 2);
    // Removing the first entry moves cutter to index 0. The post list still holds the same
    // application, since each list has its own removal.
    s.removePush(first);
    ASSERT_EQ(s.pushApps().size(), 1);
    EXPECT_EQ(s.pushApps()[0].name, "cutter");
    s.removePost(s.postApps()[0].id);
    EXPECT_TRUE(s.postApps().isEmpty());
}

// A list loads only if each entry is sound: one bad identity among two gives 0 applications, not
// 1. An unknown key such as x is ignored and a lower-case identity is accepted, but a missing
// path, a braced identity or a name that is not text rejects everything.
TEST(WenloSettings, StoredApplicationListsReadWholeOrNotAtAll) {
    struct Case {
        const char* what;
        // Holds the value of vantrel.pushApps alone, so rows can also give something that is not a
        // list.
        const char* json;
        qsizetype count;
    } cases[] = {
        {"good", R"([{"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A", "path": "/a", "x": 1}])", 1},
        {"lower-case id", R"([{"id": "6f1b1c9e-6f4a-4c8b-9d65-0a7e5e1d2b3c", "name": "A", "path": "/a"}])",
         1},
        {"no path", R"([{"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A"}])", 0},
        {"one bad of two",
         R"([{"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A", "path": "/a"},
             {"id": "not a uuid", "name": "B", "path": "/b"}])",
         0},
        {"braced id", R"([{"id": "{6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C}", "name": "A", "path": "/a"}])", 0},
        {"name a number", R"([{"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": 1, "path": "/a"}])", 0},
        {"not a list", R"({"id": "6F1B1C9E-6F4A-4C8B-9D65-0A7E5E1D2B3C", "name": "A", "path": "/a"})", 0},
        {"text", R"("[]")", 0},
    };
    for (const auto& c : cases) {
        Store store(storeWith(QByteArray(R"({"vantrel.pushApps": )") + c.json + "}"));
        EXPECT_EQ(store.settings->pushApps().size(), c.count) << c.what;
    }
    // The next change to an unreadable list overwrites the stored data.
    Store store(storeWith(R"({"vantrel.pushApps": [{"name": "A"}]})"));
    // The list loaded as empty, so there is nothing to remove, but the call still writes it, and
    // the entry without an identity or path is replaced by an empty array.
    store.settings->removePush(QUuid::createUuid());
    EXPECT_EQ(store.stored().value("vantrel.pushApps").toArray(), QJsonArray{});
}

// A failed write must not undo or lose a change: the settings keep working from memory.
TEST(WenloSettings, AnUnwritableStoreKeepsEveryValueInMemory) {
    // This path becomes an ordinary file and is then used as if it were a folder. Nothing can be
    // created below it, so the write fails without depending on file permissions.
    const QString blocker = freshStorePath();
    // QFile does not create missing folders, so the parent has to exist before the file is opened.
    QDir().mkpath(QFileInfo(blocker).absolutePath());
    QFile f(blocker);
    f.open(QIODevice::WriteOnly);
    f.write("x");
    f.close();
    Store store(blocker + "/halvorin/settings.json");
    store.settings->setAskBeforeDiscard(false);
    store.settings->setTool(EditTool::beat, true);
    // The failure shows up both in the result of flush() and afterwards in lastWriteSucceeded().
    EXPECT_FALSE(store.defaults->flush());
    EXPECT_FALSE(store.defaults->lastWriteSucceeded());
    EXPECT_FALSE(store.settings->askBeforeDiscard());
    // beat is not one of the basic tools, so it can be shown only because the change was kept in
    // memory.
    EXPECT_TRUE(store.settings->showsTool(EditTool::beat));
}
