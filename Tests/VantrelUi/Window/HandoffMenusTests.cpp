// The Pull, Push and Post menus and the share menu, built by the functions their menus run when they open.
#include "MenuText.h"

#include <VantrelUi/Window/HandoffMenus.h>
#include <VantrelUi/Window/ShareMenu.h>
#include <VantrelUi/Window/SizeMenu.h>

#include <GuiApplication.h>
#include <TestSupport.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace vantrel::HandoffMenu;

namespace {

const QString ell = QStringLiteral("\u2026");

// GoogleTest builds a new fixture for each test, so the list of calls starts empty every time. The
// sinks hold a pointer to the fixture, so a menu filled with them must not be triggered once the
// test is over.
class HandoffMenus : public ::testing::Test {
protected:
    // A fatal failure here skips the test body, so no menu is built without an application.
    void SetUp() override { ASSERT_TRUE(guiapp::ensure(true)); }

    // Every choice is written down as a line: "camera:<id>", "drive:<folder or none>", …
    QStringList calls;

    // Each call returns a new set of sinks, but they all write to the same list. That makes the
    // order of choices checkable, even across several menus.
    PullSinks pullSinks() {
        PullSinks s;
        s.file = [this] { calls << "file"; };
        s.location = [this] { calls << "location"; };
        s.screen = [this] { calls << "screen"; };
        s.photos = [this] { calls << "photos"; };
        s.camera = [this](const QString& id) { calls << "camera:" + id; };
        // A missing folder is written as "none". The folder chooser reports that, and so does a
        // drive whose folder has gone.
        s.drive = [this](const std::optional<QString>& f) { calls << "drive:" + f.value_or("none"); };
        s.recent = [this](const QString& p) { calls << "recent:" + p; };
        return s;
    }
    PushSinks pushSinks() {
        PushSinks s;
        s.drive = [this](const std::optional<QString>& f) { calls << "drive:" + f.value_or("none"); };
        // Path and name are both written down, which shows that the menu hands over the saved app
        // itself and not just its title.
        s.app = [this](const ConnectedApp& a) { calls << "app:" + a.path + ":" + a.name; };
        s.anotherApp = [this] { calls << "anotherApp"; };
        s.settings = [this] { calls << "settings"; };
        return s;
    }
    PostSinks postSinks() {
        PostSinks s;
        // The sink gets the catalogue's id for the service, not the title shown in the menu.
        s.service = [this](const QString& n) { calls << "service:" + n; };
        s.app = [this](const ConnectedApp& a) { calls << "app:" + a.path + ":" + a.name; };
        s.copy = [this] { calls << "copy"; };
        s.other = [this] { calls << "other"; };
        s.settings = [this] { calls << "settings"; };
        return s;
    }
};

// The two cameras differ in id, title and device node, so a menu that mixes them up or reports the
// wrong field is noticed.
const desktop::CameraDevice camA{"/dev/v4l/by-id/usb-A", "Front Camera", "/dev/video0"};
const desktop::CameraDevice camB{"/dev/v4l/by-id/usb-B", "Desk Camera", "/dev/video2"};

// The items are compared as text: a submenu is written as its title with its entries in brackets,
// parted by bars, and a divider as a dash. Six entries are there in every row. Camera turns into a
// submenu from two cameras on, and Recent is added only when there are recent movies.
TEST_F(HandoffMenus, PullListsItsItemsAndOnlyWhatExists) {
    struct Case {
        const char* what;
        PullChoices choices;
        QStringList items;
    };
    // Without drives the submenu holds just the chooser. The divider comes with the first drive,
    // so it never stands at the top.
    const QString drives = "Shared Drive[Choose a Folder" + ell + "]";
    // Only the last extension is dropped from a recent movie: "cut.v2.halvorin" is listed as
    // "cut.v2".
    const Case cases[] = {
        {"nothing attached, nothing recent",
         {},
         {"File" + ell, "Web Address" + ell, "Camera", "Screen", "Photos", drives}},
        {"one camera stays a plain item",
         {.cameras = {camA}},
         {"File" + ell, "Web Address" + ell, "Camera", "Screen", "Photos", drives}},
        {"two cameras become a submenu, in the order found",
         {.cameras = {camB, camA}},
         {"File" + ell, "Web Address" + ell, "Camera[Desk Camera|Front Camera]", "Screen", "Photos", drives}},
        {"drives, then a divider, then the folder chooser",
         {.volumes = {{"USB", "/media/me/USB"}, {"Card", "/media/me/Card"}}},
         {"File" + ell, "Web Address" + ell, "Camera", "Screen", "Photos",
          "Shared Drive[USB|Card|-|Choose a Folder" + ell + "]"}},
        {"recent movies by name without extension",
         {.recents = {"/m/Holiday.mov", "/m/cut.v2.halvorin"}},
         {"File" + ell, "Web Address" + ell, "Camera", "Screen", "Photos", drives, "Recent[Holiday|cut.v2]"}},
    };
    for (const Case& c : cases) {
        QMenu menu;
        fillPull(menu, c.choices, pullSinks());
        EXPECT_EQ(menutext::items(menu), c.items) << c.what;
        for (QAction* action : menu.actions())
            EXPECT_TRUE(action->isEnabled()) << c.what; // only whole menus are ever disabled
    }

    QMenu menu;
    // Seven entries give seven symbols. The camera entry keeps its symbol as a submenu, and the
    // cameras inside it add none to this list.
    fillPull(menu, {.cameras = {camB, camA}, .recents = {"/m/Holiday.mov"}}, pullSinks());
    EXPECT_EQ(menutext::symbols(menu),
              QStringList({"folder", "globe", "video", "display", "photo.on.rectangle", "externaldrive",
                           "clock.arrow.circlepath"}));
}

// Chooses every entry once and compares what reached the sinks, in the order of the choices.
TEST_F(HandoffMenus, PullChoicesReachTheirSinks) {
    // This folder has to exist on disk, because the sink is given a drive's folder only while it
    // is there.
    const QString mounted = QString::fromStdString(testsupport::scratchDir().string());
    QMenu menu;
    // The second drive points to a folder that is not there. It is still listed, but choosing it
    // arrives as no folder, just like the chooser.
    fillPull(menu,
             {.volumes = {{"Here", mounted}, {"Gone", "/media/nobody/unplugged"}}, .recents = {"/m/A.mp4"}},
             pullSinks());
    // The titles include entries inside the Shared Drive and Recent submenus, so the search has to
    // go below the top level.
    for (const QString& title :
         {"File" + ell, "Web Address" + ell, QString("Camera"), QString("Screen"), QString("Photos"),
          QString("Here"), QString("Gone"), "Choose a Folder" + ell, QString("A")})
        menutext::find(menu, title)->trigger();
    // With no camera attached the plain Camera item still works and reports an empty id.
    EXPECT_EQ(calls, QStringList({"file", "location", "camera:", "screen", "photos", "drive:" + mounted,
                                  "drive:none", // unplugged while the menu was open
                                  "drive:none", "recent:/m/A.mp4"}));

    // Without this the lines of the first menu would still be in the list and the next comparison
    // would fail.
    calls.clear();
    QMenu one;
    // With one camera the item is titled just "Camera", yet it passes on that camera's id. In the
    // submenu below, each entry stands for its own camera.
    fillPull(one, {.cameras = {camA}}, pullSinks());
    menutext::find(one, "Camera")->trigger();
    QMenu two;
    fillPull(two, {.cameras = {camA, camB}}, pullSinks());
    menutext::find(two, "Desk Camera")->trigger();
    EXPECT_EQ(calls, QStringList({"camera:" + camA.uniqueID, "camera:" + camB.uniqueID}));
}

// Saved apps come between the drives and Another App; everything else is there even when no
// choices are given.
TEST_F(HandoffMenus, PushOffersDrivesSavedAppsAndSettings) {
    const ConnectedApp player{QUuid::createUuid(), "Player", "/usr/share/applications/player.desktop"};
    QMenu empty;
    fillPush(empty, {}, pushSinks());
    EXPECT_EQ(menutext::items(empty), QStringList({"Shared Drive[Choose a Folder" + ell + "]",
                                                   "Another App" + ell, "-", "Settings" + ell}));

    QMenu menu;
    fillPush(menu, {.volumes = {{"USB", "/media/me/USB"}}, .apps = {player}}, pushSinks());
    EXPECT_EQ(menutext::items(menu), QStringList({"Shared Drive[USB|-|Choose a Folder" + ell + "]", "Player",
                                                  "Another App" + ell, "-", "Settings" + ell}));
    // Four symbols for five entries, as the divider has none. A saved app and Another App share
    // the same symbol.
    EXPECT_EQ(menutext::symbols(menu),
              QStringList({"externaldrive", "arrow.up.forward.app", "arrow.up.forward.app", "gearshape"}));
    menutext::find(menu, "Player")->trigger();
    menutext::find(menu, "Another App" + ell)->trigger();
    menutext::find(menu, "Settings" + ell)->trigger();
    EXPECT_EQ(calls, QStringList({"app:" + player.path + ":Player", "anotherApp", "settings"}));
}

// The order is services, saved apps, copy, other, settings. Other gets a divider above it only
// when something comes before it, while settings has one in every case, even when it is the sole
// entry.
TEST_F(HandoffMenus, PostListsOfferedServicesAppsCopyAndOther) {
    const Handoff::PostService mail{SocialCatalog::mail, "Email"};
    const Handoff::PostService airDrop{SocialCatalog::airDrop, "AirDrop"};
    const ConnectedApp site{QUuid::createUuid(), "Site", "/apps/site.desktop"};
    const QString other = "Other Service" + ell, settings = "Settings" + ell;
    struct Case {
        const char* what;
        PostChoices choices;
        QStringList items;
    };
    // Leaving socials unset offers every service given, while a set that is present but empty
    // offers none. Ids in the set that match no offered service are ignored, and the order comes
    // from the list of services, not from the set. Copy and other are on unless a row switches
    // them off.
    const Case cases[] = {
        {"defaults: every service, copy and other",
         {.services = {airDrop, mail}},
         {"AirDrop", "Email", "Copy the File", "-", other, "-", settings}},
        {"an empty set of services offers none",
         {.services = {airDrop, mail}, .socials = QSet<QString>{}},
         {"Copy the File", "-", other, "-", settings}},
        {"the user's set filters, catalogue order kept",
         {.services = {airDrop, mail}, .socials = QSet<QString>{SocialCatalog::mail, "unknownService"}},
         {"Email", "Copy the File", "-", other, "-", settings}},
        {"other alone comes first, without a divider above it",
         {.services = {}, .copy = false},
         {other, "-", settings}},
        {"an app alone still gets the divider before other",
         {.apps = {site}, .copy = false},
         {"Site", "-", other, "-", settings}},
        {"without other, neither it nor its divider",
         {.services = {mail}, .other = false},
         {"Email", "Copy the File", "-", settings}},
        {"nothing at all", {.copy = false, .other = false}, {"-", settings}},
    };
    for (const Case& c : cases) {
        QMenu menu;
        fillPost(menu, c.choices, postSinks());
        EXPECT_EQ(menutext::items(menu), c.items) << c.what;
    }

    QMenu menu;
    // A menu with every kind of entry, so each symbol and each sink is covered once. The two
    // dividers add no symbol.
    fillPost(menu, {.services = {mail}, .apps = {site}}, postSinks());
    EXPECT_EQ(menutext::symbols(menu), QStringList({"envelope", "arrow.up.forward.app", "doc.on.doc",
                                                    "ellipsis.circle", "gearshape"}));
    for (const QString& title :
         {QString("Email"), QString("Site"), QString("Copy the File"), other, settings})
        menutext::find(menu, title)->trigger();
    // The service arrives as its catalogue id although it was found by the title "Email".
    EXPECT_EQ(calls, QStringList({QString("service:") + SocialCatalog::mail, "app:/apps/site.desktop:Site",
                                  "copy", "other", "settings"}));
}

// Pull depends on busy alone, since it brings a movie in and needs none to start with. Push and
// Post also need a movie to hand on. Being busy closes all three.
TEST_F(HandoffMenus, WhichMenusOpen) {
    struct Case {
        bool hasMovie, busy, pull, push, post;
    };
    // The four combinations of the two flags, so no case is left open.
    const Case cases[] = {
        {false, false, true, false, false}, // no movie, or a stream
        {true, false, true, true, true},
        {true, true, false, false, false},
        {false, true, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pullEnabled(c.busy), c.pull);
        EXPECT_EQ(pushEnabled(c.hasMovie, c.busy), c.push);
        EXPECT_EQ(postEnabled(c.hasMovie, c.busy), c.post);
    }
}

TEST_F(HandoffMenus, SizeMenuOffersTheFourSizes) {
    // Collects the choices in the order they are made.
    QList<PictureFit> chosen;
    QMenu menu;
    SizeMenu::fill(menu, [&](PictureFit fit) { chosen << fit; });
    EXPECT_EQ(menutext::items(menu),
              QStringList({"Half Size", "Actual Size", "Double Size", "Fit in Window"}));
    EXPECT_EQ(menutext::symbols(menu),
              QStringList({"minus.magnifyingglass", "1.circle", "plus.magnifyingglass",
                           "arrow.up.left.and.arrow.down.right"}));
    // Triggering the entries from top to bottom shows that each title is tied to its own size;
    // comparing the titles alone would miss two that were swapped.
    for (QAction* action : menu.actions())
        action->trigger();
    EXPECT_EQ(chosen, QList<PictureFit>(
                          {PictureFit::half, PictureFit::actual, PictureFit::double_, PictureFit::fit}));
}

// Where mail does not work the Email entry is left out altogether, not shown disabled.
TEST_F(HandoffMenus, ShareMenuOffersEmailOnlyWhereMailWorks) {
    QStringList shared;
    // All four sinks are set, because every entry is triggered below. Each puts its own word
    // before the path, so an entry tied to the wrong sink is noticed.
    ShareMenu::Sinks sinks;
    sinks.openWith = [&](const QString& p) { shared << "openWith:" + p; };
    sinks.showInFolder = [&](const QString& p) { shared << "show:" + p; };
    sinks.copyFile = [&](const QString& p) { shared << "copy:" + p; };
    sinks.email = [&](const QString& p) { shared << "email:" + p; };

    QMenu without;
    ShareMenu::fill(without, "/v/a.mov", false, sinks);
    EXPECT_EQ(menutext::items(without), QStringList({"Open With" + ell, "Show in Folder", "Copy File"}));
    QMenu with;
    ShareMenu::fill(with, "/v/a.mov", true, sinks);
    EXPECT_EQ(menutext::items(with),
              QStringList({"Open With" + ell, "Show in Folder", "Copy File", "Email" + ell}));
    // Every entry has to pass on the path the menu was filled with.
    for (QAction* action : with.actions())
        action->trigger();
    EXPECT_EQ(shared, QStringList({"openWith:/v/a.mov", "show:/v/a.mov", "copy:/v/a.mov", "email:/v/a.mov"}));
}

// Setting a file shows the menu at once, but the request to clear the file comes later, from the
// event loop. Updates that repeat the same file in between must not open the menu again.
TEST_F(HandoffMenus, ShareAnchorShowsOncePerFileThenAsksForClearing) {
    QWidget window;
    // Owned by the window, which deletes it at the end of the test.
    auto* anchor = new ShareAnchor(&window);
    // A fixed answer keeps the result independent of the mail setup of the machine; it is also why
    // Email is missing from the items below.
    anchor->setMailProbe([] { return false; });
    window.show();
    // The spies have to be in place before the first file is set, or they would miss the signal
    // sent during that call.
    QSignalSpy shown(anchor, &ShareAnchor::menuShown);
    QSignalSpy cleared(anchor, &ShareAnchor::shareCleared);

    // No file shows no menu: of the three calls here only the second counts.
    anchor->setShareFile(std::nullopt);
    anchor->setShareFile(QString("/v/a.mov"));
    anchor->setShareFile(QString("/v/a.mov")); // an update before the clearing ran
    EXPECT_EQ(shown.count(), 1);
    // Nothing has been cleared yet, so the receiver is not called back from inside setShareFile.
    EXPECT_EQ(cleared.count(), 0);
    // Runs the event loop until the signal arrives, for at most a second.
    ASSERT_TRUE(cleared.wait(1000));
    // Two calls with the same file still lead to a single request.
    EXPECT_EQ(cleared.count(), 1);
    EXPECT_EQ(menutext::items(*anchor->menu()),
              QStringList({"Open With" + ell, "Show in Folder", "Copy File"}));

    // Once the clearing has been asked for, the anchor no longer holds the path against a new
    // call, even though nobody set it to no file in between.
    anchor->setShareFile(QString("/v/a.mov")); // the same file again, later, shows anew
    EXPECT_EQ(shown.count(), 2);
    // Closes the menu before the window goes, so no popup is left open for the tests that follow.
    anchor->menu()->hide();
}

} // namespace
