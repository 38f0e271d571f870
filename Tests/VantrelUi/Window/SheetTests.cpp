// The new-movie sheets: their intents, their buttons by the recorder's state, and the Photos copy.
#include "../../Vantrel/Services/TakeFixtures.h"

#include <VantrelUi/Window/CameraPreview.h>
#include <VantrelUi/Window/CameraSheet.h>
#include <VantrelUi/Window/LocationSheet.h>
#include <VantrelUi/Window/PhotosSheet.h>
#include <VantrelUi/Window/ScreenSheet.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUuid>

using namespace vantrel;
using takes::entries;
using takes::waitUntil;

namespace {

// Function-local statics make one look for the tests that don't change it. The defaults are
// declared first because the look is built from them, and statics are destroyed in reverse order,
// so the defaults outlast the look. A test that changes the style must build its own pair, or the
// change would leak into later tests.
WenloLook& testLook() {
    static desktop::UserDefaults defaults(
        QString::fromStdString((testsupport::scratchDir() / "sheet-defaults.json").string()));
    static WenloLook look(defaults);
    return look;
}

// Builds devices with a generated picture and no microphone, so the camera tests need no hardware.
// The camera callback ignores the id it is asked for and answers with the same single input; a
// test that wants a missing camera replaces that callback.
TakeDevices lavfiCamera(const QString& folder) {
    TakeDevices devices;
    devices.camera = [](const QString&) {
        // The realtime filter paces the generated frames by the wall clock. Without it ffmpeg
        // would produce them as fast as it can, and the length of a take would no longer follow
        // the pauses in the tests.
        return std::vector<media::CaptureInput>{{"lavfi", "testsrc2=size=320x240:rate=30,realtime", {}}};
    };
    devices.microphones = [] { return std::vector<media::CaptureInput>{}; };
    devices.folder = takes::folderAt(folder);
    return devices;
}

// How many pixels of a widget, as painted, are near a colour.
int pixelsNear(QWidget& widget, const QColor& color, int tolerance = 40) {
    // grab() renders the widget into a pixmap, so the count doesn't depend on what the desktop
    // shows or on windows lying over it.
    const QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A pixel counts when red, green and blue are each within the tolerance; alpha is
            // ignored. The comparison is a bool that adds 0 or 1.
            count += std::abs(c.red() - color.red()) <= tolerance &&
                     std::abs(c.green() - color.green()) <= tolerance &&
                     std::abs(c.blue() - color.blue()) <= tolerance;
        }
    // The result is an absolute count, so it grows with the widget's size and the device pixel
    // ratio. The tests therefore compare it with zero and not with an exact number.
    return count;
}

// The trailing buttons that show, in order.
QStringList shown(const NewMovieSheet::TakeButtons& b) {
    // isHidden() reads the button's own flag, so this also works before the sheet is shown, when
    // isVisible() would be false for the whole sheet. Titles come in the order of the loop's list,
    // not of the layout, and Cancel is left out. A disabled Record reads "Record (disabled)", so
    // one comparison checks both presence and state.
    QStringList titles;
    for (auto* button : {b.stop, b.record, b.recordAgain, b.use})
        if (!button->isHidden())
            titles << button->text() + (button->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
    return titles;
}

} // namespace

// GoogleTest builds a new fixture for each test, so every test here starts with its own call for a
// fresh folder, made before SetUp runs. The widgets need the application that SetUp ensures; a
// failed assertion there skips the test body.
class SheetTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guiapp::ensure(true)); }
    QString folder = takes::freshFolder("sheets");
};

TEST_F(SheetTest, theLocationSheetHandsOnTheTextAsTyped) {
    LocationSheet sheet(testLook());
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    // The spies are connected before any input, so an unexpected early signal would show up in the
    // counts too.
    QSignalSpy opened(&sheet, &LocationSheet::openRequested);
    QSignalSpy cancelled(&sheet, &LocationSheet::cancelRequested);
    EXPECT_EQ(sheet.width(), 440);
    EXPECT_EQ(sheet.field()->placeholderText(), QStringLiteral("https://"));

    sheet.openButton()->click(); // empty: the document says it is no URL
    ASSERT_EQ(opened.count(), 1);
    // takeFirst() also removes the recorded signal, so the next count starts again from zero.
    EXPECT_EQ(opened.takeFirst().at(0).toString(), QString());

    sheet.field()->setFocus();
    // The spaces around the address are deliberate: the sheet has to pass them on untrimmed,
    // because judging the text is the document's work.
    QTest::keyClicks(sheet.field(), QStringLiteral("  https://example.com/a.m3u8 "));
    QTest::keyClick(sheet.field(), Qt::Key_Return); // Return acts as Open, once
    ASSERT_EQ(opened.count(), 1);
    EXPECT_EQ(opened.takeFirst().at(0).toString(), QStringLiteral("  https://example.com/a.m3u8 "));

    // Escape and the Cancel button have to lead to the same signal, one emission each, hence the
    // count of 2 below. The open count was drained above, so 0 there means that neither way out
    // also opened something.
    QTest::keyClick(&sheet, Qt::Key_Escape);
    sheet.cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 2);
    EXPECT_EQ(opened.count(), 0);
}

TEST_F(SheetTest, theCameraSheetFollowsItsRecorderAndKeepsOnlyAUsedTake) {
    // Declared outside the block so that the path outlives the sheet: the checks at the end run
    // after the sheet is destroyed.
    QString used;
    {
        auto sheet = std::make_unique<CameraSheet>(testLook(), QString(), lavfiCamera(folder));
        EXPECT_EQ(sheet->width(), 672);
        // Before the sheet is shown its recorder isn't ready, so Record is there but can't be
        // pressed.
        EXPECT_EQ(shown(sheet->buttons()), QStringList{QStringLiteral("Record (disabled)")});
        sheet->show();
        ASSERT_TRUE(waitUntil([&] { return sheet->recorder().ready(); }));
        EXPECT_EQ(shown(sheet->buttons()), QStringList{QStringLiteral("Record")});
        EXPECT_TRUE(sheet->noteLine()->isHidden());
        EXPECT_TRUE(sheet->problemLine()->isHidden());
        // The recorder being ready and the first preview picture having arrived are waited for
        // separately; neither check stands in for the other.
        ASSERT_TRUE(waitUntil([&] { return !sheet->preview()->image().isNull(); }));

        sheet->buttons().record->click();
        // The buttons swap within the click itself, so there is no wait here. The screen sheet
        // differs: it goes on showing Record until its recorder has really started.
        EXPECT_EQ(shown(sheet->buttons()), QStringList{QStringLiteral("Stop")});
        // Gives the take some content: at 30 pictures a second, 400 ms is about 12 pictures.
        takes::settle(400);
        sheet->buttons().stop->click();
        // Stopping only starts the finishing of the file. The take can be used once file() has a
        // value, and that is when the last two buttons replace Stop.
        ASSERT_TRUE(waitUntil([&] { return sheet->recorder().file().has_value(); }));
        EXPECT_EQ(shown(sheet->buttons()),
                  (QStringList{QStringLiteral("Record again"), QStringLiteral("Use this take")}));

        QSignalSpy use(sheet.get(), &CameraSheet::useRequested);
        sheet->buttons().use->click();
        ASSERT_EQ(use.count(), 1);
        used = use.at(0).at(0).toString();
        sheet->hide(); // the window takes the sheet away once its flag is down
    }
    EXPECT_EQ(used, folder + QStringLiteral("/Take.mov"));
    // The sheet is gone by now. The pause gives a late clean-up time to run, so a take deleted by
    // mistake after the hand-over would be missed in the folder listing.
    takes::settle(300);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Take.mov")});
}

TEST_F(SheetTest, aCameraSheetTakenAwayDeletesItsTake) {
    // The two moments at which a take can be abandoned: while the file is still being written, and
    // after it is finished but not yet used. Both must end with an empty folder.
    struct Case {
        const char* name;
        bool stopFirst;
    } cases[] = {{"while recording", false}, {"a finished take not used", true}};
    for (const auto& c : cases) {
        // A folder per case keeps the emptiness check about this case's take alone.
        const QString dir = takes::freshFolder("camera-cancel");
        CameraSheet sheet(testLook(), QString(), lavfiCamera(dir));
        sheet.show();
        ASSERT_TRUE(waitUntil([&] { return sheet.recorder().ready(); })) << c.name;
        sheet.buttons().record->click();
        takes::settle(300);
        if (c.stopFirst) {
            sheet.buttons().stop->click();
            ASSERT_TRUE(waitUntil([&] { return sheet.recorder().file().has_value(); })) << c.name;
        }
        QSignalSpy cancelled(&sheet, &CameraSheet::cancelRequested);
        sheet.buttons().cancel->click();
        EXPECT_EQ(cancelled.count(), 1) << c.name;
        // Cancel only asks, through its signal; the test plays the window's part and hides the
        // sheet itself.
        sheet.hide();
        // Polled rather than checked once, because the recording may still have to wind down
        // before its file can go.
        EXPECT_TRUE(waitUntil([&] { return entries(dir).isEmpty(); })) << c.name;
    }
}

TEST_F(SheetTest, aCameraThatCannotBeHadLeavesOnlyCancel) {
    auto devices = lavfiCamera(folder);
    // An empty list of inputs stands for a camera that can't be found; the folder and the empty
    // microphone list stay as the helper set them.
    devices.camera = [](const QString&) { return std::vector<media::CaptureInput>{}; };
    CameraSheet sheet(testLook(), QStringLiteral("gone"), devices);
    sheet.show();
    // The failure arrives through the event loop, so the test waits for the problem line to appear
    // before it reads the text.
    ASSERT_TRUE(waitUntil([&] { return !sheet.problemLine()->isHidden(); }));
    EXPECT_EQ(sheet.problemLine()->text(), QStringLiteral("No camera is connected."));
    EXPECT_EQ(sheet.problemLine()->palette().color(QPalette::WindowText), Theme::fail());
    EXPECT_EQ(shown(sheet.buttons()), QStringList{QStringLiteral("Record (disabled)")});
    EXPECT_TRUE(sheet.buttons().cancel->isEnabled());
    // Disabled, Record is dim: nothing of it is drawn in the play colour that says it can be pressed.
    EXPECT_EQ(pixelsNear(*sheet.buttons().record, testLook().play()), 0);
    // The counterpart of the zero above: dim pixels prove that the button was painted at all,
    // since a blank grab would also contain no play colour. The tighter tolerance of 24 keeps
    // other greys from counting as dim.
    EXPECT_GT(pixelsNear(*sheet.buttons().record, Theme::dim(), 24), 0);
}

TEST_F(SheetTest, sheetsFollowTheLookWhileTheyShow) {
    // This test changes the style, so it uses a look and a defaults file of its own and leaves the
    // shared one alone.
    desktop::UserDefaults defaults(
        QString::fromStdString((testsupport::scratchDir() / "sheet-look-change.json").string()));
    WenloLook look(defaults);
    ScreenDevices devices;
    devices.screen = [] { return std::optional<ScreenArea>{}; };
    devices.windows = [] { return QList<QRect>{}; };
    devices.folder = takes::folderAt(folder);
    ScreenSheet screen(look, devices);
    LocationSheet location(look);
    screen.show();
    location.show();
    auto title = [](QDialog& sheet, const QString& text) {
        for (QLabel* label : sheet.findChildren<QLabel*>())
            if (label->text() == text)
                return label;
        // The cast gives both returns of the lambda the type QLabel*; a bare nullptr would make
        // the deduced return types disagree.
        return static_cast<QLabel*>(nullptr);
    };
    QLabel* screenTitle = title(screen, QStringLiteral("Screen"));
    QLabel* locationTitle = title(location, QStringLiteral("Open a location"));
    ASSERT_TRUE(screenTitle && locationTitle);

    // The style is copied, changed and set back as a whole while both sheets are showing. Neither
    // sheet is rebuilt, so the colours found below must have come through the change itself.
    WenloColorStyle one = look.style();
    one.mode = WenloColorStyle::Mode::single;
    one.single = QStringLiteral("#3D7EFF");
    look.setStyle(one);
    const QColor blue = look.play();
    ASSERT_EQ(blue, QColor(0x3D, 0x7E, 0xFF));
    // The casts give the braced list one element type, as labels and a button don't share a
    // pointer type by themselves.
    for (QWidget* widget : {static_cast<QWidget*>(screenTitle), static_cast<QWidget*>(locationTitle),
                            static_cast<QWidget*>(screen.buttons().record)}) {
        SCOPED_TRACE(widget->metaObject()->className());
        EXPECT_GT(pixelsNear(*widget, blue, 30), 0) << "drawn in the new colour";
    }
    // The Active group is named so that the answer doesn't depend on whether the test window has
    // the focus. Record takes the play colour, while Stop takes the colour of the buttons part.
    EXPECT_EQ(screen.buttons().record->palette().color(QPalette::Active, QPalette::ButtonText), blue);
    EXPECT_EQ(screen.buttons().stop->palette().color(QPalette::Active, QPalette::ButtonText),
              wenloColor(look.style().color(WenloPart::buttons)));
}

TEST_F(SheetTest, theScreenSheetSaysWhenThereIsNoScreenAndKeepsRecordPressable) {
    ScreenDevices devices;
    // The screen is asked for through a callback, and an empty optional means there is none.
    devices.screen = [] { return std::optional<ScreenArea>{}; };
    devices.windows = [] { return QList<QRect>{}; };
    devices.folder = takes::folderAt(folder);
    ScreenSheet sheet(testLook(), devices);
    sheet.show();
    EXPECT_EQ(shown(sheet.buttons()), QStringList{QStringLiteral("Record")});
    sheet.buttons().record->click();
    // The refusal is reported inside the click, so no wait is needed. Record stays enabled
    // afterwards, unlike on the camera sheet, so that the user can try again once a screen is
    // there.
    EXPECT_EQ(sheet.problemLine()->text(), QStringLiteral("No screen is available."));
    EXPECT_FALSE(sheet.problemLine()->isHidden());
    EXPECT_EQ(shown(sheet.buttons()), QStringList{QStringLiteral("Record")});
}

TEST_F(SheetTest, theScreenSheetRecordsAndHandsOverItsTake) {
    // A private X display gives the recorder something to capture without touching the desktop the
    // tests run on. It is declared before the sheet and so is destroyed after it, which keeps it
    // alive for the whole recording.
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    ScreenDevices devices;
    // The name is captured by value, so the callback doesn't depend on the display object.
    devices.screen = [name = display.name()] { return std::optional<ScreenArea>{ScreenArea{name, {}}}; };
    devices.windows = [] { return QList<QRect>{}; };
    devices.folder = takes::folderAt(folder);
    ScreenSheet sheet(testLook(), devices);
    sheet.show();
    sheet.buttons().record->click();
    EXPECT_EQ(shown(sheet.buttons()), QStringList{QStringLiteral("Record")}); // starting
    // Starting a screen recording takes a while, so Stop is expected only after the recorder says
    // it is recording.
    ASSERT_TRUE(waitUntil([&] { return sheet.recorder().recording(); }));
    EXPECT_EQ(shown(sheet.buttons()), QStringList{QStringLiteral("Stop")});
    takes::settle(300);
    sheet.buttons().stop->click();
    ASSERT_TRUE(waitUntil([&] { return sheet.recorder().file().has_value(); }));
    EXPECT_EQ(shown(sheet.buttons()),
              (QStringList{QStringLiteral("Record again"), QStringLiteral("Use this take")}));
    QSignalSpy use(&sheet, &ScreenSheet::useRequested);
    sheet.buttons().use->click();
    ASSERT_EQ(use.count(), 1);
    EXPECT_EQ(use.at(0).at(0).toString(), folder + QStringLiteral("/Screen.mov"));
    sheet.hide();
    takes::settle(300);
    // The exact listing checks two things: the used take is still there after the sheet was
    // hidden, and no partial file was left beside it.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Screen.mov")});
}

TEST(CameraPreview, thePictureIsFittedWhole) {
    // Each picture is fitted into a box of 640 by 360. 320x240 grows by 1.5 to 480x360, leaving 80
    // on the left. 1920x800 shrinks to a third, 640 by 266.67; the height becomes 266 and the top
    // (360 - 266) / 2 = 47. A picture without a size gives an empty rectangle instead of a
    // division by zero.
    struct Case {
        QSize picture;
        QRect expected;
    } cases[] = {
        {{320, 240}, {80, 0, 480, 360}},
        {{1280, 720}, {0, 0, 640, 360}},
        {{1920, 800}, {0, 47, 640, 266}},
        {{0, 0}, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CameraPreview::pictureRect(c.picture, {0, 0, 640, 360}), c.expected) << c.picture.width();
}

TEST(PulledMovie, copiesKeepTheirExtensionUnderANewName) {
    // The extension is carried over as written, capitals included; a name without one gets "mov".
    struct Case {
        const char* source;
        const char* ext;
    } cases[] = {{"clip.MOV", "MOV"}, {"clip", "mov"}, {"holiday.mp4", "mp4"}};
    const QString dir = takes::freshFolder("photos");
    // The sources live in a folder of their own, so the count at the end sees the copies alone.
    const QString from = takes::freshFolder("photos-source");
    for (const auto& c : cases) {
        const QString source = from + u'/' + QString::fromLatin1(c.source);
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("movie bytes");
        // Closing flushes the bytes to disk; the import reads the file by its path and would
        // otherwise find it empty.
        f.close();
        const auto copy = PulledMovie::import(source, dir);
        ASSERT_TRUE(copy) << copy.error().text;
        const QString name = QFileInfo(*copy).fileName();
        EXPECT_TRUE(name.startsWith(QStringLiteral("Photos-"))) << name.toStdString();
        EXPECT_EQ(QFileInfo(*copy).suffix(), QString::fromLatin1(c.ext));
        // "Photos-" is 7 characters long and a UUID without braces 36: 32 digits and 4 hyphens.
        const auto uuid = name.mid(7, 36);
        EXPECT_EQ(uuid, uuid.toUpper());
        EXPECT_FALSE(QUuid::fromString(uuid).isNull()) << name.toStdString();
        QFile back(*copy);
        ASSERT_TRUE(back.open(QIODevice::ReadOnly));
        EXPECT_EQ(back.readAll(), QByteArray("movie bytes"));
        EXPECT_TRUE(QFile::exists(source)) << "copied, not moved";
    }
    // Three imports give three files, so no copy replaced another and no temporary file stayed
    // behind.
    EXPECT_EQ(entries(dir).size(), 3);
}

TEST(PulledMovie, aCopyThatFailsHalfWayLeavesNothing) {
    const QString dir = takes::freshFolder("photos-full");
    const QString source = QString::fromStdString(
        testsupport::makeMovie("photos-big.mov",
                               {"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30:duration=2"})
            .string());
    // The source has to be clearly larger than the 20,000 byte limit set below, or the copy would
    // succeed and the test would prove nothing.
    ASSERT_GT(QFileInfo(source).size(), 40'000);
    // The lambda runs at once and confines the limit to the import, so that files written later in
    // the process aren't held to it.
    const auto copy = [&] {
        const takes::FileSizeLimit full(20'000);
        return PulledMovie::import(source, dir);
    }();
    EXPECT_FALSE(copy);
    EXPECT_TRUE(entries(dir).isEmpty());
    // A missing source fails before there is anything to copy and must not leave an empty target
    // either.
    EXPECT_FALSE(PulledMovie::import(dir + QStringLiteral("/missing.mov"), dir));
    EXPECT_TRUE(entries(dir).isEmpty());
}

// A video that was read but could not be written into the folder says why in the writer's own words; only
// a video that cannot be read is "Could not open that video.".
TEST_F(SheetTest, thePhotosSheetSaysWhyACopyCouldNotBeWritten) {
    QWidget window;
    QStringList failed;
    // The handler for success stays empty, as this copy must fail: the target folder "gone"
    // doesn't exist, while the movie itself can be read.
    PhotosSheet::Handlers handlers{
        {}, [&](const QString& sentence) { failed << sentence; }, takes::folderAt(folder + "/gone")};
    auto* sheet = new PhotosSheet(testLook(), handlers, &window);
    sheet->choose(QString::fromStdString(
        testsupport::makeMovie("photos-ok.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1"})
            .string()));
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    ASSERT_EQ(failed.size(), 1);
    // The UUID in the middle of the name changes from run to run, so the start and the end of the
    // sentence are checked separately.
    EXPECT_TRUE(failed.front().startsWith(QStringLiteral("Photos-"))) << failed.front().toStdString();
    EXPECT_TRUE(
        failed.front().endsWith(QStringLiteral(".mp4 could not be written: No such file or directory.")))
        << failed.front().toStdString();
}

TEST_F(SheetTest, thePhotosSheetLoadsEachNewChoiceAndOutlivesCancel) {
    QWidget window;
    // The handlers write into these lists by reference, possibly after the sheet is gone, so the
    // lists have to outlive the last load.
    QStringList opened, failed;
    PhotosSheet::Handlers handlers{[&](const QString& copy) { opened << copy; },
                                   [&](const QString& sentence) { failed << sentence; },
                                   takes::folderAt(folder)};
    auto* sheet = new PhotosSheet(testLook(), handlers, &window);
    EXPECT_EQ(sheet->width(), 360);
    QSignalSpy choose(sheet, &PhotosSheet::chooseRequested);
    // The button only asks for a choice. Picking happens elsewhere, and the test supplies the
    // result by calling choose() itself.
    sheet->chooseButton()->click();
    EXPECT_EQ(choose.count(), 1);

    sheet->choose(folder + QStringLiteral("/../nothing-here.mov"));
    ASSERT_TRUE(waitUntil([&] { return !failed.isEmpty(); }));
    EXPECT_EQ(failed, QStringList{QStringLiteral("Could not open that video.")});
    sheet->choose(folder + QStringLiteral("/../nothing-here.mov")); // the same choice: no new load
    // Time for a second load to fail, if one had been started wrongly; the count of failures must
    // stay at 1.
    takes::settle(200);
    EXPECT_EQ(failed.size(), 1);

    const QString source = QString::fromStdString(
        testsupport::makeMovie("photos-ok.mp4",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1"})
            .string());
    // A path other than the last one starts a new load, even though the last one failed.
    sheet->choose(source);
    QSignalSpy cancelled(sheet, &PhotosSheet::cancelRequested);
    sheet->cancelButton()->click();
    EXPECT_EQ(cancelled.count(), 1);
    delete sheet; // the window took it away; the copy still opens
    // The wait also protects the test: it keeps the lists alive until the copy has reported back.
    ASSERT_TRUE(waitUntil([&] { return !opened.isEmpty(); }));
    EXPECT_TRUE(QFileInfo(opened.front()).fileName().startsWith(QStringLiteral("Photos-")));
    EXPECT_EQ(QFileInfo(opened.front()).suffix(), QStringLiteral("mp4"));
}
