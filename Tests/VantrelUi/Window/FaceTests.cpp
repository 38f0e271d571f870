/*
 * Builds button faces and checks the ink they choose, the pixels they paint, the room they ask for
 * and how they answer clicks and disabling. Each test first makes sure the application object
 * exists, because widgets and font metrics depend on it. The faces take their colours from a
 * scratch look that is declared before them and so outlives them. Ink is read back from the face
 * itself, while painting is checked on an image of the widget, pixel by pixel and with a
 * tolerance.
 */
#include "WindowFixtures.h"

#include <Vantrel/Look/Theme.h>
#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/IconControl.h>

#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

using namespace vantrel;
using windowfixture::blend;

namespace {

// One row of the ink table. The expected colour is given as a source and not as a value, because
// the colour itself is known only once the look has the row's mode.
struct InkCase {
    const char* what;
    WenloColorStyle::Mode mode;
    bool on;
    const char* ink;
    // Which colour of the look the face must take.
    enum { buttons, play, buttonInk, hotButtonInk } expected;
};

} // namespace

// A button id outranks the on state: "cut" switched on takes its own hot ink, while a face without
// an id takes the play colour when on and the buttons colour when off.
TEST(ControlFace, InkFollowsTheButtonIdThenTheStateThenTheButtonsPart) {
    ASSERT_TRUE(guiapp::ensure(true));
    windowfixture::ScratchLook scratch;
    WenloLook& look = *scratch.look;
    // Two clearly different colours, so a face that reads the wrong part fails.
    look.setSection(WenloPart::buttons, u"#2A78D6");
    look.setSection(WenloPart::play, u"#E34948");
    const InkCase cases[] = {
        {"no id, off", WenloColorStyle::Mode::sections, false, "", InkCase::buttons},
        {"no id, on", WenloColorStyle::Mode::sections, true, "", InkCase::play},
        {"id, off", WenloColorStyle::Mode::sections, false, "cut", InkCase::buttonInk},
        {"id, on: its hot ink, not the accent", WenloColorStyle::Mode::rainbow, true, "cut",
         InkCase::hotButtonInk},
        {"rainbow id, off", WenloColorStyle::Mode::rainbow, false, "mute", InkCase::buttonInk},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one look, so each row sets its mode again; otherwise the rainbow of one
        // row would carry over into the next. The face is built afterwards and sees the right mode
        // from the start.
        WenloColorStyle style = look.style();
        style.mode = c.mode;
        look.setStyle(style);
        ControlFace face(Qt::Horizontal, nullptr, &look);
        face.setOn(c.on);
        face.setInk(QString::fromLatin1(c.ink));
        QColor expected;
        // The expectation is asked from the same look, so this checks which source the face picks
        // and not how the look works out its colours.
        switch (c.expected) {
        case InkCase::buttons:
            expected = wenloColor(look.style().color(WenloPart::buttons));
            break;
        case InkCase::play:
            expected = look.play();
            break;
        case InkCase::buttonInk:
            expected = look.buttonInk(QString::fromLatin1(c.ink), false);
            break;
        case InkCase::hotButtonInk:
            expected = look.buttonInk(QString::fromLatin1(c.ink), true);
            break;
        }
        EXPECT_EQ(face.inkColor(), expected);
        EXPECT_EQ(face.foreground(), expected);
        // If the rainbow ink happened to equal the play colour, the "id, on" row would pass even
        // for a face that took the accent.
        if (c.mode == WenloColorStyle::Mode::rainbow && *c.ink) {
            EXPECT_NE(face.inkColor(), look.play());
        }
        // Being disabled outranks id and state alike. The palette has to follow too, or text drawn
        // with WindowText would keep its enabled colour.
        face.setEnabled(false);
        EXPECT_EQ(face.foreground(), Theme::dim());
        EXPECT_EQ(face.palette().color(QPalette::WindowText), Theme::dim());
    }
}

// The face has no id and is off, so its ink is the buttons colour set here.
TEST(ControlFace, FrameAndGlowShowTheInkStronglyWhenEnabledFaintlyWhenNot) {
    ASSERT_TRUE(guiapp::ensure(true));
    windowfixture::ScratchLook scratch;
    scratch.look->setSection(WenloPart::buttons, u"#2A78D6");
    const QColor ink = wenloColor(u"#2A78D6");
    for (bool enabled : {true, false}) {
        SCOPED_TRACE(enabled ? "enabled" : "disabled");
        const auto floor = windowfixture::floorWidget(120, 60);
        auto* face = new ControlFace(Qt::Horizontal, floor.get(), scratch.look.get());
        // The face covers x 10 to 109 and y 10 to 49 of the floor, so x 60 is its middle column
        // and y 30 its middle row.
        face->setGeometry(10, 10, 100, 40);
        face->setEnabled(enabled);
        const QImage image = windowfixture::shot(*floor);
        const QColor base = blend(Theme::floor(), Theme::floor(), 0.92);
        // The frame, one pixel inside the left edge at mid height (no glow reaches the middle).
        EXPECT_COLOR_NEAR(image.pixelColor(10, 30), blend(base, ink, enabled ? 0.85 : 0.28), 6);
        // The glow: strongest at the top, gone at the middle.
        EXPECT_COLOR_NEAR(image.pixelColor(60, 11), blend(base, ink, enabled ? 0.18 : 0.05), 6);
        // A tighter tolerance than for the glow: even the faint 0.05 of the disabled glow should
        // be gone by here.
        EXPECT_COLOR_NEAR(image.pixelColor(60, 31), base, 3);
        // Outside the rounded corner the floor shows through.
        EXPECT_COLOR_NEAR(image.pixelColor(10, 10), Theme::floor(), 12);
    }
}

// The name serves as both tool tip and accessible name, the id becomes the object name, and the
// symbol can be read back as a property.
TEST(IconControl, SizesNamesAndClicks) {
    ASSERT_TRUE(guiapp::ensure(true));
    windowfixture::ScratchLook scratch;
    IconControl plain(QStringLiteral("scissors"), QStringLiteral("Cut"), QStringLiteral("cut"), false, false,
                      nullptr, scratch.look.get());
    EXPECT_GE(plain.sizeHint().width(), 26);
    EXPECT_GE(plain.sizeHint().height(), 24);
    EXPECT_EQ(plain.sizeHint(), QSize(26, 24)); // 14 of symbol and 6 on each side
    EXPECT_EQ(plain.toolTip(), QStringLiteral("Cut"));
    EXPECT_EQ(plain.accessibleName(), QStringLiteral("Cut"));
    EXPECT_EQ(plain.objectName(), QStringLiteral("cut"));
    EXPECT_EQ(plain.property("symbol").toString(), QStringLiteral("scissors"));
    EXPECT_EQ(plain.focusPolicy(), Qt::TabFocus); // reached with Tab, never taken by a click

    IconControl labeled(QStringLiteral("crop"), QStringLiteral("Trim to Selection"), QStringLiteral("trim"),
                        true, true, nullptr, scratch.look.get());
    labeled.resize(labeled.sizeHint());
    EXPECT_GE(labeled.sizeHint().height(), 46);
    EXPECT_EQ(labeled.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    // The caption can be switched off after construction, and the minimum height then falls to
    // that of a plain control.
    labeled.setLabeled(false);
    EXPECT_EQ(labeled.minimumSizeHint().height(), 24);

    int clicks = 0;
    QObject::connect(&plain, &QAbstractButton::clicked, [&] { ++clicks; });
    plain.resize(40, 30);
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks, 1);
    // A disabled control swallows the click, so the count stays at 1.
    plain.setEnabled(false);
    QTest::mouseClick(&plain, Qt::LeftButton, {}, QPoint(20, 15));
    EXPECT_EQ(clicks, 1);
}

TEST(IconControl, SymbolIsDrawnInTheInkOrDimWhenDisabled) {
    ASSERT_TRUE(guiapp::ensure(true));
    windowfixture::ScratchLook scratch;
    IconControl control(QStringLiteral("stop.fill"), QStringLiteral("Stop"), QStringLiteral("play"), false,
                        false, nullptr, scratch.look.get());
    control.resize(40, 30);
    // Takes a new image on each call, so the second reading sees the disabled state.
    auto centre = [&] { return windowfixture::shot(control).pixelColor(20, 15); };
    // The stop glyph is a filled square: its middle is the foreground itself.
    EXPECT_COLOR_NEAR(centre(), control.inkColor(), 10);
    control.setEnabled(false);
    EXPECT_COLOR_NEAR(centre(), Theme::dim(), 10);
}

TEST(FaceCaption, ShrinksBeforeItCutsAndNeverBelowSevenTenths) {
    ASSERT_TRUE(guiapp::ensure(true));
    FaceCaption caption(QStringLiteral("Split at Playhead"));
    // Twice the width of the text in the default font leaves ample room, so the caption keeps its
    // full 10 px.
    const int wide = QFontMetrics(QFont()).horizontalAdvance(QStringLiteral("Split at Playhead")) * 2;
    EXPECT_EQ(caption.fittedPixelSize(wide), 10);
    // Narrow enough that 10 px needs three lines: it shrinks, but never below 7.
    const int sizeAt40 = caption.fittedPixelSize(40);
    EXPECT_LE(sizeAt40, 10);
    EXPECT_GE(sizeAt40, 7);
    // Nothing fits into 3 px, so the size stops at the lower limit: 7 of 10 px. The height stays
    // bounded as well, at two lines and a little slack, however many lines the text would need.
    EXPECT_EQ(caption.fittedPixelSize(3), 7);
    EXPECT_LE(caption.heightForWidth(3), 2 * QFontMetrics(QFont()).lineSpacing() + 4);
}
