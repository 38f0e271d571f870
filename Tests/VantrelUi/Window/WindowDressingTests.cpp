/*
 * Checks that a dressing gives its window the theme's floor colour, does so once more from the
 * event loop, and stays out of the way of mouse clicks. The tests read the result from outside,
 * through the window's palette, a grabbed picture and a real click. Each makes sure of an
 * application first, because widgets cannot exist without one.
 */
#include <GuiApplication.h>

#include <Vantrel/Look/Theme.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(WindowDressing, DressesItsWindowOnceMoreLater) {
    ASSERT_TRUE(guiapp::ensure(true));
    QWidget window;
    QPalette light;
    light.setColor(QPalette::Window, Qt::white);
    window.setPalette(light);
    // Without a parent there is no window to dress, so it stays unsettled until setParent, which
    // also hands its ownership to that window.
    auto* dressing = new WindowDressing;
    EXPECT_FALSE(dressing->settled());
    dressing->setParent(&window);
    EXPECT_TRUE(dressing->settled());
    EXPECT_EQ(window.palette().color(QPalette::Window), Theme::floor());
    EXPECT_TRUE(window.autoFillBackground());

    // The window's own set-up overwrites the dressing; the delayed dressing puts it back.
    window.setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(window.palette().color(QPalette::Window), Theme::floor());

    // Later moves dress at once but schedule nothing more.
    QWidget other;
    dressing->setParent(&other);
    EXPECT_EQ(other.palette().color(QPalette::Window), Theme::floor());
    other.setPalette(light);
    QCoreApplication::processEvents();
    EXPECT_EQ(other.palette().color(QPalette::Window), QColor(Qt::white));

    // Without a window nothing happens.
    dressWindow(nullptr);
    WindowDressing alone;
    alone.apply();
    EXPECT_FALSE(alone.settled());
}

TEST(WindowDressing, ADressedWindowShowsTheFloor) {
    ASSERT_TRUE(guiapp::ensure(true));
    QWidget window;
    window.resize(64, 48);
    new WindowDressing(&window);
    // RGB32 fixes the pixel layout as 0xFFRRGGBB, so masking with 0xFFFFFF below drops the top
    // byte and leaves just the colour to compare.
    const QImage shot = window.grab().toImage().convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(shot.isNull());
    int other = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            other += (shot.pixel(x, y) & 0xFFFFFF) != 0x0C0C0C;
    EXPECT_EQ(other, 0);
}

TEST(WindowDressing, ClicksPassThroughToTheContent) {
    ASSERT_TRUE(guiapp::ensure(true));
    QWidget window;
    window.resize(200, 100);
    auto* button = new QPushButton("Play", &window);
    button->setGeometry(0, 0, 200, 100);
    auto* dressing = new WindowDressing(&window);
    dressing->setGeometry(0, 0, 200, 100);
    dressing->raise(); // even on top, it never takes the click
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The button starts at the window's origin, so (100, 50) is the same point in both and can be
    // reused for the click.
    EXPECT_EQ(window.childAt(100, 50), button);
    QTest::mouseClick(window.childAt(100, 50), Qt::LeftButton, {}, QPoint(100, 50));
    EXPECT_EQ(clicks, 1);
}
