/*
 * Checks how a stage shows a player's pictures and which keys a filter hands to the document. The
 * picture tests generate a small movie, play it through a player on a hand-driven clock and read
 * colours back from a shot of the stage. Pictures arrive through the event loop, so the tests wait
 * on the stage's running count of shown pictures before measuring; the count must be read before
 * the change whose effect is awaited. The key test needs no player: it sends key clicks to widgets
 * in two windows and records what the filter passes on.
 */
#include "WindowFixtures.h"

#include <Media/PlaybackClock.h>
#include <Media/Player.h>
#include <Media/PlayerItem.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/Theme.h>
#include <VantrelUi/Window/KeyFilter.h>
#include <VantrelUi/Window/Stage.h>

#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QUrl>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// Scaled pictures are whole device pixels: within one of the exact fit.
void expectRectNear(const QRectF& actual, const QRectF& expected) {
    EXPECT_NEAR(actual.x(), expected.x(), 1);
    EXPECT_NEAR(actual.y(), expected.y(), 1);
    EXPECT_NEAR(actual.width(), expected.width(), 1);
    EXPECT_NEAR(actual.height(), expected.height(), 1);
}

using guiapp::waitUntil;

} // namespace

TEST(Stage, AspectFitCentresTheLargestPictureThatFits) {
    // The smaller of the two ratios sets the scale. 1920x1080 in 1280x800 scales by 2/3 to
    // 1280x720, leaving 80 points, 40 above and 40 below. 1080x1920 scales by 800/1920 to 450x800,
    // with (1280 - 450) / 2 = 415 at the left. A zero side in picture or box gives an empty
    // rectangle.
    const struct {
        QSizeF picture, box;
        QRectF expected;
    } cases[] = {
        {{1920, 1080}, {1280, 800}, {0, 40, 1280, 720}},
        {{1080, 1920}, {1280, 800}, {415, 0, 450, 800}},
        {{100, 100}, {300, 100}, {100, 0, 100, 100}},
        {{0, 100}, {300, 100}, {}},
        {{100, 100}, {0, 0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Stage::aspectFit(c.picture, c.box), c.expected);
}

TEST(Stage, ShowsThePlayersPictureFittedOnTheFloor) {
    ASSERT_TRUE(guiapp::ensure(true));
    // A red movie, wider than the stage is.
    const auto movie = testsupport::makeMovie(
        "stage-red.mp4", {"-f", "lavfi", "-i", "color=c=red:s=64x36:r=10:d=1", "-pix_fmt", "yuv420p"});
    // Time on this clock moves when the test advances it, and this test doesn't, so no playback
    // disturbs the counts.
    auto clock = std::make_shared<media::ManualClock>();
    media::Player player(clock);
    Stage stage;
    stage.resize(200, 200);
    stage.show(); // a hidden widget gets its resize events only once shown
    stage.setPlayer(&player);
    player.replaceCurrentItem(
        media::PlayerItem::fromUrl(QUrl::fromLocalFile(QString::fromStdString(movie.string()))));
    player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return stage.picturesShown() > 0; }));
    // 64x36 in a stage 200 wide scales by 3.125 to 200x112.5, and (200 - 112.5) / 2 = 43.75 is
    // left above it.
    expectRectNear(stage.pictureRect(), QRectF(0, 43.75, 200, 112.5));
    const QImage image = windowfixture::shot(stage);
    // The red has been through video compression and YUV, hence the wide tolerance. The floor is
    // painted directly, so 2 is enough. Rows 20 and 180 lie outside the picture, which spans about
    // 44 to 156.
    EXPECT_COLOR_NEAR(image.pixelColor(100, 100), QColor(Qt::red), 40);
    EXPECT_COLOR_NEAR(image.pixelColor(100, 20), Theme::floor(), 2);
    EXPECT_COLOR_NEAR(image.pixelColor(100, 180), Theme::floor(), 2);

    // A new size gets a picture scaled for it.
    const quint64 before = stage.picturesShown();
    stage.resize(100, 300);
    ASSERT_TRUE(waitUntil([&] { return stage.picturesShown() > before; }));
    // The width limits again: 100 / 64 = 1.5625 gives a height of 56.25, with (300 - 56.25) / 2 =
    // 121.875 above.
    expectRectNear(stage.pictureRect(), QRectF(0, 121.875, 100, 56.25));

    // Without a player the floor shows again.
    stage.setPlayer(nullptr);
    EXPECT_TRUE(stage.pictureRect().isEmpty());
    // The probe is the middle of the former picture, where a leftover would still be red.
    EXPECT_COLOR_NEAR(windowfixture::shot(stage).pixelColor(50, 150), Theme::floor(), 2);
}

TEST(Stage, PlayingPicturesKeepTheirPartsInPlace) {
    ASSERT_TRUE(guiapp::ensure(true));
    // Red on the left, blue on the right, a green bottom-left quarter: a scaling that mixes up rows or
    // columns shows the wrong colour at one of the probes.
    const auto movie = testsupport::makeMovie(
        "stage-quarters.mp4", {"-f", "lavfi", "-i",
                               "color=c=red:s=96x54:r=10:d=20,drawbox=x=48:y=0:w=48:h=54:color=blue:t=fill,"
                               "drawbox=x=0:y=27:w=48:h=27:color=lime:t=fill",
                               "-pix_fmt", "yuv420p"});
    auto clock = std::make_shared<media::ManualClock>();
    media::Player player(clock);
    Stage stage;
    stage.resize(150, 100);
    stage.show();
    stage.setPlayer(&player);
    player.replaceCurrentItem(
        media::PlayerItem::fromUrl(QUrl::fromLocalFile(QString::fromStdString(movie.string()))));
    player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return stage.picturesShown() > 0; }));
    // Pictures shown while playing take the quick scaling.
    player.play();
    const quint64 before = stage.picturesShown();
    // The clock has to be pushed from inside the wait, since nothing else moves it. Asking for
    // more than two further pictures makes sure that the one on show came from playback and not
    // from the seek.
    ASSERT_TRUE(waitUntil([&] {
        clock->advance(50'000);
        return stage.picturesShown() > before + 2;
    }));
    // Had playback stopped by now, the stage might show a picture scaled for standing still, and
    // the probes would test the wrong path.
    ASSERT_NE(player.rate(), 0);
    const QRectF fit = stage.pictureRect();
    expectRectNear(fit, Stage::aspectFit({96, 54}, {150, 100}));
    const QImage image = windowfixture::shot(stage);
    // Positions are fractions of the fitted picture, so they hold for whatever rectangle the stage
    // chose. Four probes sit in the middle of the quarters; the two near the corners catch a
    // picture that is shifted or cropped.
    const struct {
        double x, y; // in the picture, 0...1
        QColor colour;
    } probes[] = {
        {0.25, 0.25, Qt::red},           {0.75, 0.25, Qt::blue}, {0.75, 0.75, Qt::blue},
        {0.25, 0.75, QColor(0, 255, 0)}, {0.05, 0.05, Qt::red},  {0.95, 0.95, Qt::blue},
    };
    for (const auto& probe : probes) {
        const QPoint at(int(fit.x() + probe.x * fit.width()), int(fit.y() + probe.y * fit.height()));
        EXPECT_COLOR_NEAR(image.pixelColor(at), probe.colour, 60) << probe.x << "," << probe.y;
    }
    // The fitted picture is about 84 high in a stage of 100, which leaves bands of nearly 8
    // pixels; 3 pixels past the edge is still inside them.
    EXPECT_COLOR_NEAR(image.pixelColor(75, int(fit.top()) - 3), Theme::floor(), 2);
    EXPECT_COLOR_NEAR(image.pixelColor(75, int(fit.bottom()) + 3), Theme::floor(), 2);
    player.pause();
}

TEST(KeyFilter, BareKeysReachTheDocumentUnlessTypingOrCtrl) {
    ASSERT_TRUE(guiapp::ensure(true));
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton(QStringLiteral("b"));
    auto* field = new QLineEdit;
    layout->addWidget(button);
    layout->addWidget(field);
    QWidget other;
    auto* otherButton = new QPushButton(&other);

    std::vector<int> handled;
    // The document's own rule for which keys it takes.
    KeyFilter filter(
        &window,
        [&](const QKeyEvent& e) {
            // Returning false leaves the key to its normal route: the focused widget, then
            // shortcuts.
            if (!PlayerModel::isDocumentKey(e))
                return false;
            handled.push_back(e.key());
            return true;
        },
        &PlayerModel::isDocumentKey);
    // A bare-key menu shortcut must not steal the key from the document.
    int shortcutFired = 0;
    auto* shortcut = new QShortcut(QKeySequence(Qt::Key_I), &window);
    QObject::connect(shortcut, &QShortcut::activated, [&] { ++shortcutFired; });
    int clicked = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicked; });

    window.show();
    other.show();
    window.activateWindow();
    // Shortcuts and keyboard focus depend on the active window. Without this the shortcut might
    // stay silent for want of activation, and the test would pass for the wrong reason.
    QApplication::setActiveWindow(&window);
    button->setFocus();
    const struct {
        QWidget* target;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        bool reachesDocument;
    } cases[] = {
        {button, Qt::Key_Space, {}, true}, // not a click on the focused button
        {button, Qt::Key_I, {}, true},     // not the shortcut
        {button, Qt::Key_L, Qt::ShiftModifier, true},
        {button, Qt::Key_Left, Qt::AltModifier, true},
        {button, Qt::Key_I, Qt::ControlModifier, false}, // the menus' key
        {button, Qt::Key_X, {}, false},
        {field, Qt::Key_Space, {}, false}, // typing stays typing
        {field, Qt::Key_I, {}, false},
        {otherButton, Qt::Key_K, {}, false}, // another window's key
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key | c.modifiers).toString().toStdString());
        c.target->setFocus();
        handled.clear();
        QTest::keyClick(c.target, c.key, c.modifiers);
        // Exactly one: a key click is a press and a release, and the document must not get the key
        // twice.
        EXPECT_EQ(handled.size(), c.reachesDocument ? 1u : 0u);
    }
    EXPECT_EQ(clicked, 0);
    EXPECT_EQ(shortcutFired, 0);
}
