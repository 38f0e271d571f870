// The edit bar, the transport row and the hand-off menus as widgets: what they show for the values they are
// given, what a click asks for, and that a new state never rebuilds what it only has to refresh.
#include "MenuText.h"

#include <DocumentFixture.h>

#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/EditBar.h>
#include <VantrelUi/Window/HandoffMenus.h>
#include <VantrelUi/Window/IconControl.h>
#include <VantrelUi/Window/TransportRow.h>

#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <TestSupport.h>

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrel;

namespace {

// Drives the edit bar, the transport row and the hand-off menus directly, without a player window
// or a document. The fixture builds a settings store, the look on top of it and the settings on
// both. Each test then makes its own widget, feeds it values through setters and reads back names,
// symbols, enabled states and positions. Clicks and menu actions are checked through the signals
// they send. Menus are opened by emitting aboutToShow, so no popup is needed.
class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure(true));
        // Each test asks for a new store path, because some tests write preferences that would
        // otherwise change what the next one starts from.
        defaults = std::make_unique<desktop::UserDefaults>(docfixture::freshStorePath());
        look = std::make_unique<WenloLook>(*defaults);
        // Stands in for the lookup of social services: mail is known as "Email" and every other
        // name is unknown, so the outcome does not depend on the machine.
        settings = std::make_unique<WenloSettings>(*defaults, *look,
                                                   [](const QString& name) -> std::optional<QString> {
                                                       if (name == SocialCatalog::mail)
                                                           return QStringLiteral("Email");
                                                       return std::nullopt;
                                                   });
    }

    // Members are destroyed in reverse order, so the settings go before the look and the store
    // they were built on. Keep this order.
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<WenloLook> look;
    std::unique_ptr<WenloSettings> settings;
};

// The call's parentheses also keep the commas of a braced list from splitting the arguments of a
// test macro.
QList<EditTool> tools(std::initializer_list<EditTool> list) {
    return QList<EditTool>(list);
}

// Where each tool sits: row and column in the grid.
QPoint cellOf(const EditBar& bar, EditTool tool) {
    auto* grid = bar.findChild<QGridLayout*>();
    // For a control outside the grid indexOf() gives -1 and getItemPosition() leaves its outputs
    // alone, so the result is (-1, -1), which matches no expected cell.
    const int index = grid->indexOf(bar.control(tool));
    int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
    grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
    // A QPoint is x then y, so the column comes first.
    return {column, row};
}

TEST_F(Controls, TheGridLaysOutChosenToolsInCatalogueOrder) {
    const QList<EditTool> every(allEditTools.begin(), allEditTools.end());
    struct Case {
        QList<EditTool> tools;
        bool captions;
        int columns;
        int rows;
    };
    // The full catalogue must fill both shapes: 4 rows of 8 mean 25 to 32 tools, 2 rows of 13 mean
    // 14 to 26, so both hold only for 25 or 26. Adding tools to the catalogue can require new
    // numbers here. Five tools stay in one row of five either way.
    const Case cases[] = {
        {every, true, 8, 4},
        {every, false, 13, 2},
        {tools({EditTool::cut, EditTool::copy, EditTool::loop, EditTool::size, EditTool::properties}), true,
         5, 1},
        {tools({EditTool::cut, EditTool::copy, EditTool::loop, EditTool::size, EditTool::properties}), false,
         5, 1},
    };
    for (const Case& c : cases) {
        EditBar bar(nullptr, look.get());
        bar.setTools(c.tools, c.captions);
        EXPECT_EQ(bar.columns(), c.columns);
        // isVisibleTo() answers for the hint as if the bar were shown, so the bar need not be on
        // screen.
        EXPECT_FALSE(bar.findChild<QLabel*>("editButtonsOff")->isVisibleTo(&bar));
        int lastRow = 0;
        for (int i = 0; i < c.tools.size(); ++i) {
            const QPoint cell = cellOf(bar, c.tools[i]);
            // Cells fill row by row. With 8 columns, the tool at index 9 sits in column 9 % 8 = 1
            // and row 9 / 8 = 1.
            EXPECT_EQ(cell, QPoint(i % c.columns, i / c.columns)) << rawValue(c.tools[i]).toStdString();
            EXPECT_EQ(bar.control(c.tools[i])->objectName(), rawValue(c.tools[i]));
            EXPECT_EQ(bar.control(c.tools[i])->tall(), c.captions);
            lastRow = cell.y();
        }
        // Rows count from 0, so the last tool's row plus one is the number of rows.
        EXPECT_EQ(lastRow + 1, c.rows);
    }
}

TEST_F(Controls, TheToolSetComesFromThePreferencesUnknownNamesLeftOut) {
    EditBar bar(nullptr, look.get());
    // Nothing has been stored yet, so the settings fall back to the basic tools.
    bar.setTools(settings->shownTools(), settings->toolWords());
    EXPECT_EQ(bar.tools(), QList<EditTool>(basicEditTools.begin(), basicEditTools.end()));

    // Stored out of catalogue order and with names no tool has. Those names drop out, and "beat",
    // "cut" comes back as cut, beat.
    defaults->set(WenloSettings::key("toolSet"), QStringList{"beat", "noSuchTool", "cut", ""});
    // A second settings object is built on the same store so that it reads the list just written.
    WenloSettings reloaded(*defaults, *look);
    bar.setTools(reloaded.shownTools(), reloaded.toolWords());
    EXPECT_EQ(bar.tools(), tools({EditTool::cut, EditTool::beat}));

    // An empty choice is valid: the hint takes the place of the grid, and control() returns null
    // for a tool that is not shown.
    bar.setTools({}, true);
    EXPECT_TRUE(bar.findChild<QLabel*>("editButtonsOff")->isVisibleTo(&bar));
    EXPECT_EQ(bar.findChild<QLabel*>("editButtonsOff")->text(),
              "The edit buttons are off. Turn them on in Settings.");
    EXPECT_EQ(bar.control(EditTool::cut), nullptr);
}

TEST_F(Controls, ANewStateRefreshesTheButtonsWithoutRebuildingThem) {
    EditBar bar(nullptr, look.get());
    bar.setTools(tools({EditTool::cut, EditTool::paste, EditTool::loop, EditTool::selection, EditTool::size}),
                 true);
    // A QPointer turns null when its object is deleted, which lets the lines below tell a
    // refreshed button from a replaced one.
    const QPointer<ControlFace> cut = bar.control(EditTool::cut);
    const QPointer<ControlFace> loop = bar.control(EditTool::loop);

    // Before any state arrives, cut and paste are off while the size menu can already be used.
    EXPECT_FALSE(cut->isEnabled());
    EXPECT_FALSE(bar.control(EditTool::paste)->isEnabled());
    EXPECT_TRUE(bar.control(EditTool::size)->isEnabled());
    EXPECT_EQ(qobject_cast<IconControl*>(loop.data())->name(), "Loop");
    EXPECT_FALSE(loop->on());

    // Fields not named here keep their defaults. The new state has to alter the existing buttons,
    // so cut must still be the same object.
    bar.setState({.hasMovie = true, .canCut = true, .hasSelection = true, .loop = true});
    EXPECT_EQ(bar.control(EditTool::cut), cut.data());
    EXPECT_TRUE(cut->isEnabled());
    EXPECT_EQ(qobject_cast<IconControl*>(loop.data())->name(), "Loop Is On");
    EXPECT_EQ(loop->toolTip(), "Loop Is On");
    EXPECT_TRUE(loop->on());
    // The state has a selection but does not say that only it is played, so the name still offers
    // to turn that on.
    EXPECT_EQ(qobject_cast<IconControl*>(bar.control(EditTool::selection))->name(), "Play Selection Only");

    bar.setTools(tools({EditTool::cut, EditTool::paste, EditTool::loop, EditTool::selection, EditTool::size}),
                 true);
    EXPECT_EQ(bar.control(EditTool::cut), cut.data()) << "the same tools again rebuild nothing";
    bar.setTools(tools({EditTool::cut, EditTool::paste, EditTool::loop, EditTool::selection, EditTool::size}),
                 false);
    // The old button is gone as soon as setTools() returns, with no event loop run in between.
    // Pointers from control() must not be kept across a change of tools or captions.
    EXPECT_TRUE(cut.isNull()) << "captions switched: a new grid";
    EXPECT_TRUE(bar.control(EditTool::cut)->isEnabled()) << "the new grid keeps the state";
}

TEST_F(Controls, AClickOnAnEnabledToolAsksForItOnce) {
    EditBar bar(nullptr, look.get());
    bar.setTools(tools({EditTool::cut, EditTool::split}), false);
    bar.resize(300, 40);
    // The bar gets a size and is shown so that the simulated clicks land on laid-out buttons.
    bar.show();
    QSignalSpy asked(&bar, &EditBar::toolTriggered);
    QTest::mouseClick(bar.control(EditTool::cut), Qt::LeftButton); // disabled: no selection
    // A movie alone is enough for split, while cut stays disabled.
    bar.setState({.hasMovie = true});
    QTest::mouseClick(bar.control(EditTool::split), Qt::LeftButton);
    // One signal in total proves two things: the click on the disabled cut sent nothing, and the
    // click on split sent exactly one.
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].value<EditTool>(), EditTool::split);
}

TEST_F(Controls, TheSizeMenuIsAFaceWithTheFourSizes) {
    EditBar bar(nullptr, look.get());
    bar.setTools(tools({EditTool::size}), true);
    ControlFace* size = bar.control(EditTool::size);
    EXPECT_EQ(size->toolTip(), "Picture Size");
    EXPECT_EQ(size->accessibleName(), "Picture Size");
    EXPECT_EQ(size->ink(), "size");
    EXPECT_TRUE(size->fills());
    EXPECT_TRUE(size->tall());
    ASSERT_NE(size->menu(), nullptr);
    EXPECT_EQ(menutext::items(*size->menu()),
              QStringList({"Half Size", "Actual Size", "Double Size", "Fit in Window"}));
    QSignalSpy chosen(&bar, &EditBar::pictureChosen);
    // Position 2 is "Double Size" in the list above. Triggering the action works without opening
    // the menu.
    size->menu()->actions().at(2)->trigger();
    ASSERT_EQ(chosen.count(), 1);
    EXPECT_EQ(chosen[0][0].value<PictureFit>(), PictureFit::double_);
}

TEST_F(Controls, TheTransportRowShowsWhatItIsGiven) {
    TransportRow row(nullptr, look.get());
    QStringList names;
    // Only direct children are listed, in the order they were added to the row, so a control
    // nested in another would not appear. Reordering their creation changes this list.
    for (auto* control : row.findChildren<ControlFace*>(QString(), Qt::FindDirectChildrenOnly))
        names << control->objectName();
    EXPECT_EQ(names, QStringList({"play", "mute", "settings", "bug", "feature", "time"}));

    EXPECT_EQ(row.playButton()->symbol(), "play.fill");
    // The play button is drawn as on even while nothing plays.
    EXPECT_TRUE(row.playButton()->on());
    row.setPlaying(true);
    EXPECT_EQ(row.playButton()->symbol(), "pause.fill");
    EXPECT_EQ(row.playButton()->toolTip(), "Pause");
    EXPECT_EQ(row.playButton()->accessibleName(), "Pause");

    // The slider works in thousandths, so 0.4 becomes 400. The button's name is the action it
    // offers: while muted, that is "Sound On".
    row.setSound(true, 0.4);
    EXPECT_EQ(row.muteButton()->symbol(), "speaker.slash");
    EXPECT_EQ(row.muteButton()->name(), "Sound On");
    EXPECT_EQ(row.volumeSlider()->value(), 400);
    // A volume of zero shows the crossed speaker as well, but the sound is not muted, so the name
    // still offers "Mute".
    row.setSound(false, 0.0);
    EXPECT_EQ(row.muteButton()->symbol(), "speaker.slash");
    EXPECT_EQ(row.muteButton()->name(), "Mute");
    EXPECT_EQ(row.volumeSlider()->width(), 90);

    row.setTimeText("0:01.02 / 0:03.00");
    EXPECT_EQ(row.timeLabel()->text(), "0:01.02 / 0:03.00");
    // The spoken name carries the time itself, while the tooltip says what a click does.
    EXPECT_EQ(row.timeButton()->accessibleName(), "Time, 0:01.02 / 0:03.00");
    EXPECT_EQ(row.timeButton()->toolTip(), "Change the time readout");
    EXPECT_GE(row.timeLabel()->minimumWidth(), 78);
}

TEST_F(Controls, TheSliderReportsTheUsersMovesOnly) {
    TransportRow row(nullptr, look.get());
    QSignalSpy edited(&row, &TransportRow::volumeEdited);
    row.setSound(false, 0.25); // the document's value coming in
    EXPECT_EQ(edited.count(), 0);
    row.volumeSlider()->setFocus();
    // End moves the slider to its maximum as a user would, and the signal carries the volume from
    // 0 to 1, not the slider's own number.
    QTest::keyClick(row.volumeSlider(), Qt::Key_End);
    ASSERT_EQ(edited.count(), 1);
    EXPECT_DOUBLE_EQ(edited[0][0].toDouble(), 1.0);
}

TEST_F(Controls, TransportButtonsSendTheirIntents) {
    TransportRow row(nullptr, look.get());
    row.show();
    QStringList sent;
    QObject::connect(&row, &TransportRow::playPauseClicked, [&] { sent << "play"; });
    QObject::connect(&row, &TransportRow::muteClicked, [&] { sent << "mute"; });
    QObject::connect(&row, &TransportRow::settingsClicked, [&] { sent << "settings"; });
    QObject::connect(&row, &TransportRow::bugClicked, [&] { sent << "bug"; });
    QObject::connect(&row, &TransportRow::featureClicked, [&] { sent << "feature"; });
    QObject::connect(&row, &TransportRow::timeClicked, [&] { sent << "time"; });
    // The buttons are found by object name and clicked in turn. Comparing the whole list catches a
    // missing, doubled or crossed signal.
    for (const char* name : {"play", "mute", "settings", "bug", "feature", "time"})
        QTest::mouseClick(row.findChild<ControlFace*>(name), Qt::LeftButton);
    EXPECT_EQ(sent, QStringList({"play", "mute", "settings", "bug", "feature", "time"}));
}

TEST_F(Controls, HandoffMenusAreBuiltWhenTheyOpenAndNeverBefore) {
    // All four sources share this counter, so any early question shows up in it.
    int asked = 0;
    HandoffSources sources;
    sources.cameras = [&] {
        ++asked;
        return QList<desktop::CameraDevice>{};
    };
    sources.volumes = [&] {
        ++asked;
        return QList<Handoff::Volume>{};
    };
    sources.recents = [&] {
        ++asked;
        return QStringList{"/m/Last.mov"};
    };
    sources.services = [&] {
        ++asked;
        return Handoff::postServices([](const QString& name) -> std::optional<QString> {
            return name == SocialCatalog::mail ? std::optional<QString>("Email") : std::nullopt;
        });
    };
    vantrel::HandoffMenus menus(*settings, sources, nullptr, look.get());
    menus.setDocument(true, false);
    // Building the menus and setting the document must not query devices, drives or services.
    EXPECT_EQ(asked, 0);

    QMenu* pull = menus.pullFace()->menu();
    emit pull->aboutToShow();
    // Three questions are cameras, volumes and recents, once each; the services belong to the Post
    // menu and are not asked yet.
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(menutext::items(*pull).last(), "Recent[Last]");
    emit menus.postFace()->menu()->aboutToShow();
    EXPECT_EQ(menutext::items(*menus.postFace()->menu()).first(), "Email");

    // The menu is filled anew each time it opens, so switching both entries off shows at the next
    // aboutToShow and leaves only the fixed ones.
    settings->setPostCopy(false);
    settings->setSocial(SocialCatalog::mail, false);
    emit menus.postFace()->menu()->aboutToShow();
    EXPECT_EQ(menutext::items(*menus.postFace()->menu()),
              QStringList({QStringLiteral("Other Service\u2026"), "-", QStringLiteral("Settings\u2026")}));

    QSignalSpy recent(&menus, &vantrel::HandoffMenus::pullRecent);
    // The entry reads "Last", but its signal must carry the full path.
    menutext::find(*pull, "Last")->trigger();
    ASSERT_EQ(recent.count(), 1);
    EXPECT_EQ(recent[0][0].toString(), "/m/Last.mov");
}

TEST_F(Controls, HandoffMenusOpenOnlyWhenTheirRuleAllows) {
    vantrel::HandoffMenus menus(*settings, {}, nullptr, look.get());
    struct Case {
        bool hasMovie, busy, pull, push, post;
    };
    // Pull needs only that nothing is busy, so it works without a movie. Push and Post need a
    // movie as well. Being busy closes all three.
    const Case cases[] = {
        {false, false, true, false, false},
        {true, false, true, true, true},
        {true, true, false, false, false},
    };
    for (const Case& c : cases) {
        menus.setDocument(c.hasMovie, c.busy);
        EXPECT_EQ(menus.pullFace()->isEnabled(), c.pull);
        EXPECT_EQ(menus.pushFace()->isEnabled(), c.push);
        EXPECT_EQ(menus.postFace()->isEnabled(), c.post);
    }
    EXPECT_EQ(menus.pullFace()->toolTip(), "Pull");
    EXPECT_EQ(menus.pushFace()->objectName(), "push");
    EXPECT_EQ(menus.postFace()->property("symbol").toString(), "square.and.arrow.up");
}

} // namespace
