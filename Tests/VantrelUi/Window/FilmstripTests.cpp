#include "WindowFixtures.h"

#include <Vantrel/Look/Theme.h>
#include <VantrelUi/Window/FilmGate.h>
#include <VantrelUi/Window/Filmstrip.h>

#include <QPaintEvent>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using VantrelKit::Micros;
using VantrelKit::Reel;
using VantrelKit::Selection;
using windowfixture::blend;

namespace {

using testsupport::second;

// A strip 400 wide on the floor, with its own look: selection blue, markers red, play green.
struct Strip {
    windowfixture::ScratchLook scratch;
    std::unique_ptr<Filmstrip> strip;
    Strip() {
        scratch.look->setSection(WenloPart::selection, u"#2A78D6");
        scratch.look->setSection(WenloPart::markers, u"#E34948");
        scratch.look->setSection(WenloPart::play, u"#4E9A06");
        strip = std::make_unique<Filmstrip>(nullptr, scratch.look.get());
        strip->resize(400, 112);
    }
    QImage image() { return windowfixture::shot(*strip); }
};

int holesInTopRow(const QImage& image, const QColor& background) {
    int holes = 0;
    bool inside = false;
    // Inside the border, which is no hole.
    for (int x = 2; x < image.width() - 2; ++x) {
        const bool hole = !windowfixture::near(image.pixelColor(x, 7), background, 2);
        holes += hole && !inside;
        inside = hole;
    }
    return holes;
}

// The regions of the paint events a widget gets.
class RepaintWatch : public QObject {
public:
    explicit RepaintWatch(QWidget& widget) { widget.installEventFilter(this); }
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->region();
        return false;
    }
};

} // namespace

TEST(Filmstrip, EmptyReelShowsHolesRestingLineAndPlayheadAtZero) {
    ASSERT_TRUE(guiapp::ensure(true));
    Strip s;
    const QImage image = s.image();
    // The resting line at 0.84 of the height, from 10 to width - 10.
    const int y = int(0.84 * 112);
    EXPECT_FALSE(windowfixture::near(image.pixelColor(200, y), image.pixelColor(200, y - 6), 3));
    EXPECT_COLOR_NEAR(image.pixelColor(5, y), image.pixelColor(5, y - 6), 3);
    // The playhead's needle at x 0, in the play colour.
    EXPECT_COLOR_NEAR(image.pixelColor(1, 5), wenloColor(u"#4E9A06"), 40);
    // No selection band anywhere.
    EXPECT_COLOR_NEAR(image.pixelColor(200, 50), image.pixelColor(300, 50), 2);
}

TEST(Filmstrip, SprocketCountFollowsTheWidth) {
    ASSERT_TRUE(guiapp::ensure(true));
    const struct {
        int width;
        int holes;
    } cases[] = {{150, 8}, {233, 8}, {260, 10}, {520, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(Filmstrip::sprocketCount(c.width), c.holes);
        // Drawn: over a white thumbnail row the holes show as dark gaps in the top row.
        Strip s;
        s.strip->resize(c.width, 112);
        QImage white(16, 16, QImage::Format_RGB32);
        white.fill(Qt::white);
        Reel reel = Reel::opened("/m.mov", second);
        reel.playhead = second / 2; // the playhead between two holes counts once more
        s.strip->setReel(reel);
        s.strip->setFrames({FilmFrame{VantrelKit::Uuid::random(), white}});
        EXPECT_EQ(holesInTopRow(s.image(), Qt::white), c.holes + 1);
    }
}

TEST(Filmstrip, SelectionMarksAndPlayheadLandAtTheirTimes) {
    ASSERT_TRUE(guiapp::ensure(true));
    Strip s;
    Reel reel = Reel::opened("/m.mov", 4 * second);
    reel.selection = Selection{1 * second, 2 * second};                          // x 100 to 200
    reel.playhead = 3 * second;                                                  // x 300
    reel.marks = {VantrelKit::Mark{VantrelKit::Uuid::random(), 2'500'000, "m"}}; // x 250
    s.strip->setReel(reel);
    const QImage image = s.image();
    const QColor floorish = image.pixelColor(350, 50);
    // Outside the selection is dimmed, inside tinted with the selection colour at 0.22.
    EXPECT_GT(image.pixelColor(150, 50).blue(), floorish.blue() + 20);
    // Edges: a 3-wide bar at each end, in the selection colour.
    EXPECT_COLOR_NEAR(image.pixelColor(100, 80), wenloColor(u"#2A78D6"), 12);
    EXPECT_COLOR_NEAR(image.pixelColor(200, 80), wenloColor(u"#2A78D6"), 12);
    // The marker triangle at the top, the playhead bar through the height.
    EXPECT_COLOR_NEAR(image.pixelColor(250, 8), wenloColor(u"#E34948"), 40);
    EXPECT_COLOR_NEAR(image.pixelColor(300, 60), wenloColor(u"#4E9A06"), 40);
}

TEST(Filmstrip, MouseGestureSendsIntentsAndOneCommit) {
    ASSERT_TRUE(guiapp::ensure(true));
    Strip s;
    s.strip->setReel(Reel::opened("/m.mov", 4 * second));
    QSignalSpy scrubbing(s.strip.get(), &Filmstrip::scrubbingChanged);
    QSignalSpy paused(s.strip.get(), &Filmstrip::pauseRequested);
    QSignalSpy previews(s.strip.get(), &Filmstrip::selectionPreviewed);
    QSignalSpy commits(s.strip.get(), &Filmstrip::committed);
    // The window feeds each preview back as the document's new reel.
    QObject::connect(s.strip.get(), &Filmstrip::selectionPreviewed,
                     [&](Micros a, Micros b) { s.strip->setReel(*s.strip->reel().withSelection(a, b)); });
    QTest::mousePress(s.strip.get(), Qt::LeftButton, {}, QPoint(100, 50));
    QTest::mouseMove(s.strip.get(), QPoint(150, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(200, 50), QPointF(200, 50), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(s.strip.get(), &move);
    QTest::mouseRelease(s.strip.get(), Qt::LeftButton, {}, QPoint(200, 50));
    EXPECT_EQ(paused.count(), 1);
    ASSERT_GE(previews.count(), 1);
    EXPECT_EQ(previews.last().at(0).value<Micros>(), 1 * second);
    EXPECT_EQ(previews.last().at(1).value<Micros>(), 2 * second);
    ASSERT_EQ(commits.count(), 1);
    EXPECT_EQ(commits.first().at(0).toString(), QStringLiteral("Selection"));
    ASSERT_EQ(scrubbing.count(), 2);
    EXPECT_TRUE(scrubbing.at(0).at(0).toBool());
    EXPECT_FALSE(scrubbing.at(1).at(0).toBool());
}

TEST(Filmstrip, HidingMidDragCancelsTheGesture) {
    ASSERT_TRUE(guiapp::ensure(true));
    Strip s;
    const Reel before = Reel::opened("/m.mov", 4 * second);
    s.strip->setReel(before);
    QObject::connect(s.strip.get(), &Filmstrip::playheadPreviewed, [&](Micros t) {
        Reel r = s.strip->reel();
        r.playhead = t;
        s.strip->setReel(r);
    });
    QSignalSpy scrubbing(s.strip.get(), &Filmstrip::scrubbingChanged);
    QSignalSpy commits(s.strip.get(), &Filmstrip::committed);
    s.strip->show();
    QTest::mousePress(s.strip.get(), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_TRUE(s.strip->gesture().active());
    s.strip->hide();
    EXPECT_FALSE(s.strip->gesture().active());
    EXPECT_EQ(s.strip->reel(), before);
    EXPECT_EQ(commits.count(), 0);
    ASSERT_GE(scrubbing.count(), 2);
    EXPECT_FALSE(scrubbing.last().at(0).toBool());
    // A release that arrives afterwards does nothing.
    QTest::mouseRelease(s.strip.get(), Qt::LeftButton, {}, QPoint(300, 50));
    EXPECT_EQ(commits.count(), 0);
}

TEST(FilmGate, DrawsFrameHolesAndTriangleWhereTheRuleSays) {
    ASSERT_TRUE(guiapp::ensure(true));
    const auto g = FilmGate::geometry(QSizeF(248, 140));
    EXPECT_EQ(g.frame, QRectF(1, 1, 246, 138));
    EXPECT_EQ(g.gate, QRectF(27, 19, 194, 102));
    EXPECT_DOUBLE_EQ(g.holeRows[0], 15);
    EXPECT_DOUBLE_EQ(g.holeRows[1], 40.5);
    EXPECT_DOUBLE_EQ(g.holeRows[4], 117);
    EXPECT_DOUBLE_EQ(g.holeLeft, 9);
    EXPECT_DOUBLE_EQ(g.holeRight, 232);

    const auto floor = windowfixture::floorWidget(248, 140);
    auto* gate = new FilmGate(floor.get());
    const QColor ink = wenloColor(u"#E0B15A");
    const QColor play = wenloColor(u"#4E9A06");
    gate->setColors(ink, play);
    const QImage image = windowfixture::shot(*floor);
    // Inside a hole (9..16, 15..23) the ink at 0.85; the triangle's middle in the play colour.
    EXPECT_COLOR_NEAR(image.pixelColor(12, 19), blend(Theme::floor(), ink, 0.85), 6);
    EXPECT_COLOR_NEAR(image.pixelColor(235, 95), blend(Theme::floor(), ink, 0.85), 6);
    EXPECT_COLOR_NEAR(image.pixelColor(127, 70), play, 6);
    // The frame's left edge at 0.75, the gate's left edge at 0.4, and empty floor between.
    EXPECT_COLOR_NEAR(image.pixelColor(1, 70), blend(Theme::floor(), ink, 0.75), 8);
    EXPECT_COLOR_NEAR(image.pixelColor(27, 70), blend(Theme::floor(), ink, 0.4), 8);
    EXPECT_COLOR_NEAR(image.pixelColor(20, 70), Theme::floor(), 2);
}

// While a movie plays the playhead moves thirty times a second: only the strips where it was and where it is
// are painted again, while any other change to the reel paints the whole strip.
TEST(Filmstrip, AMovingPlayheadRepaintsOnlyWhereItWasAndIs) {
    ASSERT_TRUE(guiapp::ensure(true));
    Strip s;
    Reel reel = Reel::opened("/m.mov", 4 * second);
    reel.playhead = 1 * second; // x 100
    s.strip->setReel(reel);
    s.strip->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(s.strip.get()));
    RepaintWatch watch(*s.strip);
    QRegion& painted = watch.painted;
    QCoreApplication::processEvents();
    painted = {};

    reel.playhead = 3 * second; // x 300
    s.strip->setReel(reel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(painted.contains(QPoint(100, 56)));
    EXPECT_TRUE(painted.contains(QPoint(300, 1)));
    EXPECT_TRUE(painted.contains(QPoint(305, 111)));
    EXPECT_FALSE(painted.contains(QPoint(200, 56)));
    EXPECT_LE(painted.boundingRect().width(), 220);
    EXPECT_COLOR_NEAR(s.image().pixelColor(300, 60), wenloColor(u"#4E9A06"), 40);

    painted = {};
    reel.selection = Selection{1 * second, 2 * second};
    s.strip->setReel(reel);
    QCoreApplication::processEvents();
    EXPECT_TRUE(painted.contains(QRect(0, 0, 400, 112)));
}
