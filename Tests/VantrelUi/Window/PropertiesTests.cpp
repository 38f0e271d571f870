// The properties window: its rows and turn line as tables, the switches, and the marker rows' intents.
#include <GuiApplication.h>
#include <TestSupport.h>

#include <VantrelUi/Window/PropertiesWindow.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/WenloLook.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using VantrelKit::Mark;
using VantrelKit::Media;
using VantrelKit::Reel;
using VantrelKit::Uuid;

namespace {

// Both objects are function statics, so each call hands back one shared look, and its stored
// defaults, to the tests here. The defaults come first because the look is built from them;
// statics are destroyed in reverse order, so the look also goes before the defaults it was given.
WenloLook& propertiesLook() {
    static desktop::UserDefaults defaults(
        QString::fromStdString((testsupport::scratchDir() / "properties-defaults.json").string()));
    static WenloLook look(defaults);
    return look;
}

// Passes the quarter turn count on unreduced, so values such as 5 or -2 reach turnLine exactly as
// a case gives them.
Reel turned(std::int64_t quarterTurns, bool horizontal, bool vertical) {
    Reel reel;
    reel.quarterTurns = quarterTurns;
    reel.flipHorizontal = horizontal;
    reel.flipVertical = vertical;
    return reel;
}

Reel withMarks(std::vector<Mark> marks) {
    Reel reel = Reel::opened("/movies/a.mov", 10'000'000);
    reel.marks = std::move(marks);
    return reel;
}

} // namespace

// The count is read modulo four and brought into 0 to 3, also below zero: 5 gives 1, -2 gives 2,
// -1 gives 3, and 4 reads as no turn. C++'s own remainder would leave -1 at -1. The parts follow
// in a fixed order (turn, horizontal, vertical) joined by commas, and a flip without a turn stands
// alone.
TEST(Properties, turnLines) {
    struct Case {
        Reel reel;
        const char* line;
    } cases[] = {
        {turned(0, false, false), "No turn or flip."},
        {turned(1, false, false), "1 quarter turn clockwise."},
        {turned(5, false, false), "1 quarter turn clockwise."},
        {turned(-2, false, false), "2 quarter turns clockwise."},
        {turned(-1, false, false), "3 quarter turns clockwise."},
        {turned(4, false, false), "No turn or flip."},
        {turned(0, true, false), "flipped horizontally."},
        {turned(3, true, true), "3 quarter turns clockwise, flipped horizontally, flipped vertically."},
        {turned(0, false, true), "flipped vertically."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Properties::turnLine(c.reel).toStdString(), c.line) << c.reel.quarterTurns;
}

TEST(Properties, pictureAndFileTexts) {
    // Each side is rounded to the nearest whole number with halves going up: 1.5 by 2.5 becomes 2
    // × 3, and 1919.5 by 1079.49 becomes 1920 × 1079. A width of 1.4 rounds down to 1 and yields
    // the dash, although the height is usable.
    struct Size {
        QSizeF size;
        const char* text;
    } sizes[] = {{{1280, 720}, "1280 × 720"},
                 {{1.4, 720}, "—"},
                 {{1.5, 2.5}, "2 × 3"},
                 {{0, 0}, "—"},
                 {{1919.5, 1079.49}, "1920 × 1079"}};
    for (const auto& c : sizes)
        EXPECT_EQ(Properties::pictureText(c.size).toStdString(), c.text) << c.size.width();

    Reel reel;
    EXPECT_EQ(Properties::fileLine(reel), QStringLiteral("—"));
    // Two different folders hold a clip.mov. The line shows bare file names in the order of the
    // media and keeps duplicates, so both must appear.
    reel.media = {{Uuid::random(), "/a/clip.mov", {}},
                  {Uuid::random(), "/b/clip.mov", {}},
                  {Uuid::random(), "/c/Other Name.mp4", {}}};
    EXPECT_EQ(Properties::fileLine(reel), QStringLiteral("clip.mov, clip.mov, Other Name.mp4"));
    EXPECT_EQ(Properties::codecText({}), QStringLiteral("—"));
    EXPECT_EQ(Properties::codecText(QStringLiteral("H.264")), QStringLiteral("H.264"));
}

class PropertiesTest : public ::testing::Test {
protected:
    // Qt needs its application object before any widget exists. A fatal failure in SetUp keeps the
    // test body from running, so no window is built without one. The plain tests above call static
    // text functions and do without this fixture.
    void SetUp() override { ASSERT_TRUE(guiapp::ensure(true)); }
};

TEST_F(PropertiesTest, withoutADocumentOnlyThePlaceholderShows) {
    PropertiesWindow window(propertiesLook());
    window.show();
    // The size and visibility checks below hold for a window that is really on screen, so the test
    // waits for that and gives up if it never happens.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Properties"));
    EXPECT_GE(window.minimumWidth(), 380);
    EXPECT_GE(window.minimumHeight(), 420);
    EXPECT_EQ(window.placeholder()->text(), QStringLiteral("Open a movie to see it here."));
    EXPECT_TRUE(window.placeholder()->isVisible());
    EXPECT_EQ(window.placeholder()->size(), window.size());
    // There is no body until a document is shown, so callers of body() must expect null.
    EXPECT_EQ(window.body(), nullptr);
}

TEST_F(PropertiesTest, aFreshEmptyDocumentIsDescribed) {
    PropertiesWindow window(propertiesLook());
    // Just the title is set; each other row shows what default facts produce, including a picture
    // size and frame rate for a reel with no media.
    PropertiesFacts facts;
    facts.title = QStringLiteral("Untitled");
    window.showDocument(Uuid::random(), facts);
    window.show();
    auto* body = window.body();
    ASSERT_NE(body, nullptr);
    const std::pair<const char*, const char*> rows[] = {
        {"Movie", "Untitled"},    {"Duration", "0:00.00"}, {"Picture", "1280 × 720"},
        {"Frame rate", "30.000"}, {"Video", "—"},          {"Audio", "—"},
        {"Files", "—"},
    };
    // Labels and values hold characters outside ASCII, so both sides are compared as UTF-8.
    for (const auto& [label, value] : rows)
        EXPECT_EQ(body->rowValue(QString::fromUtf8(label)).toStdString(), value) << label;
    EXPECT_TRUE(body->videoSwitch()->isChecked());
    EXPECT_TRUE(body->audioSwitch()->isChecked());
    EXPECT_EQ(body->turnText()->text(), QStringLiteral("No turn or flip."));
    EXPECT_EQ(body->markersHeading()->text(), QStringLiteral("Markers"));
    EXPECT_EQ(body->markersHeading()->palette().color(QPalette::WindowText),
              wenloColor(propertiesLook().style().color(WenloPart::markers)));
    // isHidden asks about the hint itself, whereas isVisible would also depend on its parents
    // being shown.
    EXPECT_FALSE(body->noMarkersHint()->isHidden());
    EXPECT_EQ(body->noMarkersHint()->text(),
              QStringLiteral("None yet. Press M, or choose Movie › Add Marker."));
    EXPECT_TRUE(body->markRows().isEmpty());
}

TEST_F(PropertiesTest, theSwitchesAskWithTheirUndoNamesAndShowOnlyTheDocument) {
    PropertiesWindow window(propertiesLook());
    PropertiesFacts facts;
    const auto id = Uuid::random();
    window.showDocument(id, facts);
    window.show();
    QSignalSpy video(&window, &PropertiesWindow::videoToggled);
    QSignalSpy audio(&window, &PropertiesWindow::audioToggled);
    auto* body = window.body();

    // A click sends the wanted state and the undo name, then the box returns to what the document
    // last said. The test plays the document: only new facts passed to showDocument move the
    // switch. The id stays the same, so the body pointer remains good across these refreshes.
    body->videoSwitch()->click();
    ASSERT_EQ(video.count(), 1);
    EXPECT_EQ(video.at(0).at(0).toBool(), false);
    EXPECT_EQ(video.at(0).at(1).toString(), QStringLiteral("Hide Video"));
    EXPECT_TRUE(body->videoSwitch()->isChecked()) << "a refused change leaves the old state";
    facts.reel.videoEnabled = false; // the document took it
    window.showDocument(id, facts);
    EXPECT_FALSE(body->videoSwitch()->isChecked());
    body->videoSwitch()->click();
    EXPECT_EQ(video.at(1).at(1).toString(), QStringLiteral("Show Video"));

    // The facts must change between the two clicks; without the refresh the switch would still
    // stand at on, and the second click would ask for Mute Audio again.
    body->audioSwitch()->click();
    facts.reel.audioEnabled = false;
    window.showDocument(id, facts);
    body->audioSwitch()->click();
    ASSERT_EQ(audio.count(), 2);
    EXPECT_EQ(audio.at(0).at(1).toString(), QStringLiteral("Mute Audio"));
    EXPECT_EQ(audio.at(1).at(1).toString(), QStringLiteral("Play Audio"));
}

TEST_F(PropertiesTest, markerRowsJumpRenameOnEveryKeystrokeAndRemove) {
    PropertiesWindow window(propertiesLook());
    const Mark first{Uuid::random(), 1'500'000, "Open"}, second{Uuid::random(), 62'000'000, ""};
    PropertiesFacts facts;
    facts.reel = withMarks({first, second});
    const auto id = Uuid::random();
    window.showDocument(id, facts);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* body = window.body();
    ASSERT_EQ(body->markRows().size(), 2);
    EXPECT_TRUE(body->noMarkersHint()->isHidden());
    // The last two digits count frames, not hundredths: at the default 30 frames a second,
    // 1'500'000 microseconds is one second and 15 frames, hence 0:01.15.
    EXPECT_EQ(body->markRows()[0].time->text(), QStringLiteral("0:01.15"));
    EXPECT_EQ(body->markRows()[1].time->text(), QStringLiteral("1:02.00"));
    EXPECT_EQ(body->markRows()[1].name->placeholderText(), QStringLiteral("Name"));

    QSignalSpy jumps(&window, &PropertiesWindow::jumpRequested);
    QSignalSpy renames(&window, &PropertiesWindow::renameRequested);
    QSignalSpy removes(&window, &PropertiesWindow::removeRequested);
    body->markRows()[1].time->click();
    ASSERT_EQ(jumps.count(), 1);
    EXPECT_EQ(jumps.at(0).at(0).value<VantrelKit::Micros>(), 62'000'000);

    auto* field = body->markRows()[0].name;
    field->setFocus();
    // Position 4 is the end of "Open", so the typed letters are appended. Each key sends the whole
    // new name: "Openi", "Openin", "Opening", which makes three renames.
    field->setCursorPosition(4);
    QTest::keyClicks(field, QStringLiteral("ing"));
    ASSERT_EQ(renames.count(), 3);
    EXPECT_EQ(renames.at(2).at(0).value<Uuid>(), first.id);
    EXPECT_EQ(renames.at(2).at(1).toString(), QStringLiteral("Opening"));
    // The document renames at once; the field keeps its cursor while it is typed in.
    facts.reel.marks[0].name = "Opening";
    window.showDocument(id, facts);
    // The same pointer shows that the refresh reused the row; a rebuilt one would leave `field`
    // dangling for the next key. The cursor stands at 4 + 3 = 7, so Backspace takes the final g.
    EXPECT_EQ(body->markRows()[0].name, field);
    EXPECT_EQ(field->cursorPosition(), 7);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(renames.last().at(1).toString(), QStringLiteral("Openin"));

    body->markRows()[1].remove->click();
    ASSERT_EQ(removes.count(), 1);
    // The request carries the mark's id rather than its row number, so it still names the right
    // mark if the rows change.
    EXPECT_EQ(removes.at(0).at(0).value<Uuid>(), second.id);
}

TEST_F(PropertiesTest, anotherDocumentGetsAFreshBody) {
    PropertiesWindow window(propertiesLook());
    PropertiesFacts facts;
    facts.title = QStringLiteral("A");
    facts.reel = withMarks({{Uuid::random(), 0, "A mark"}});
    const auto a = Uuid::random();
    window.showDocument(a, facts);
    window.show();
    // A QPointer turns null when its object is destroyed, which lets the test see the old body go
    // without touching freed memory.
    QPointer<PropertiesBody> first = window.body();
    window.showDocument(a, facts);
    EXPECT_EQ(window.body(), first.data()) << "the same document is refreshed in place";

    facts.title = QStringLiteral("B");
    window.showDocument(Uuid::random(), facts);
    EXPECT_NE(window.body(), first.data());
    EXPECT_EQ(window.body()->rowValue(QStringLiteral("Movie")), QStringLiteral("B"));
    // Deletion by deleteLater waits for an event loop, and none runs here. Sending the deferred
    // deletes by hand carries it out now, so the check below can see it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull());
    window.showNothing();
    EXPECT_EQ(window.body(), nullptr);
    EXPECT_TRUE(window.placeholder()->isVisible());
}
