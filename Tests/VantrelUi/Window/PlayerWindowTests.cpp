/*
 * Drives whole player windows with real Qt events and model calls, then checks the widgets, the
 * grabbed pixels, the reel and the undo stack. A typical test builds a Window with a desk of its
 * own, shows it, opens a generated movie and acts on it. Loading, decoding and exporting finish
 * later, so the tests wait for a condition before they read such results, while state that must
 * change at once is read directly after the call. One test follows a cut through to the exported
 * file and reads its frame numbers back.
 */
#include "WindowFixtures.h"

#include <DocumentFixture.h>

#include "../../Media/WriterChecks.h"

#include <Vantrel/Look/Theme.h>
#include <VantrelUi/Window/ElidedLabel.h>
#include <VantrelUi/Window/FilmGate.h>
#include <VantrelUi/Window/Filmstrip.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/Stage.h>

#include <TestSupport.h>

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>

#include <gtest/gtest.h>

using namespace vantrel;
using docfixture::waitUntil;

namespace {

// The desk is declared before the window, so the window is destroyed first and never outlives the
// bench, settings and look it was given.
struct Window {
    docfixture::Desk desk;
    std::unique_ptr<PlayerWindow> window;
    Window() {
        window = std::make_unique<PlayerWindow>(desk.bench, desk.environment(), desk.look.get());
        // The unique_ptr owns the window. With this attribute on, an accepted close would delete
        // it as well, and the tests could no longer read the window or its model after closing.
        window->setAttribute(Qt::WA_DeleteOnClose, false);
        window->resize(1040, 900);
    }
    PlayerModel& model() { return window->model(); }
    // Returns null when no child has both this object name and this type, so the object names used
    // in the tests have to match those set in the window.
    template <typename T> T* find(const char* name) {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
};

// Sends the enter event and then the drop, in the order a real drag has them. Both are delivered
// before sendEvent returns, so the mime data can live on the stack. An empty list gives a drop
// that carries no files.
void drop(QWidget& target, const QList<QUrl>& urls) {
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target.width() / 2.0, target.height() / 3.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDropEvent dropEvent(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &dropEvent);
}

} // namespace

TEST(PlayerWindow, AnEmptyWindowShowsTheGateTheHintAndNoProgress) {
    Window w;
    w.window->show();
    EXPECT_EQ(w.window->minimumSize(), QSize(800, 720));
    EXPECT_TRUE(w.window->emptyStageShown());
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("Halvorin"));
    auto* status = w.find<QLabel>("statusText");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Open a movie, or drop one on the window."));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), Theme::dim());
    EXPECT_TRUE(w.find<QProgressBar>("progress")->isHidden());
    EXPECT_TRUE(w.find<QWidget>("stop")->isHidden());
    EXPECT_EQ(w.find<QWidget>("statusLine")->height(), 48);
    EXPECT_EQ(w.window->filmstrip().height(), 112);

    // The gate's play triangle, at its computed point, in the play colour; the floor around the gate.
    auto* gate = w.find<FilmGate>("filmGate");
    const QImage image = windowfixture::shot(*w.window);
    const QPoint triangle = gate->mapTo(w.window.get(), QPoint(127, 70));
    // The point is given in the gate's own coordinates; mapTo turns it into window coordinates,
    // which are the ones the grabbed image is read by.
    EXPECT_COLOR_NEAR(image.pixelColor(triangle), w.desk.look->play(), 8);
    EXPECT_COLOR_NEAR(image.pixelColor(gate->mapTo(w.window.get(), QPoint(20, 70))), Theme::floor(), 3);
    // The controller area on the well colour, just inside its padding.
    auto* controller = w.find<QWidget>("controller");
    EXPECT_COLOR_NEAR(image.pixelColor(controller->mapTo(w.window.get(), QPoint(4, 4))), Theme::well(), 2);
}

TEST(PlayerWindow, DroppedFilesOpenThenInsertOneAfterTheOther) {
    Window w;
    w.window->show();
    const QString a = docfixture::movie("window-drop-a.mov", 1.0);
    const QString b = docfixture::movie("window-drop-b.mov", 0.6);
    // Not a drop of files: refused, nothing happens.
    drop(*w.window, {});
    drop(*w.window, {QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(b)});
    // Opening goes on after the drop has returned, so wait until all three pieces are in and
    // nothing is being opened.
    ASSERT_TRUE(waitUntil([&] { return !w.model().isOpening() && w.model().reel().pieces.size() == 3; }));
    // The second drop of b adds a piece but no medium: the pieces are a, b, b and the media are a
    // and b.
    EXPECT_EQ(w.model().reel().media.size(), 2u);
    EXPECT_FALSE(w.window->emptyStageShown());
    EXPECT_EQ(w.window->windowTitle(), QStringLiteral("window-drop-a"));
    // The stage shows the movie's picture.
    ASSERT_TRUE(waitUntil([&] { return w.window->stage().picturesShown() > 0; }));
}

TEST(PlayerWindow, HandedOverFilesGoToEmptyWindowsOnePerWindow) {
    Window w;
    const QString a = docfixture::movie("window-claim-a.mov", 0.5);
    const QString b = docfixture::movie("window-claim-b.mov", 0.5);
    std::vector<std::unique_ptr<PlayerWindow>> more;
    // Stands in for the application's way of opening windows. Each new window shares the bench and
    // is shown at once, which lets it take a waiting path. The vector is declared after w, so
    // these windows are destroyed before the desk.
    w.window->openAnotherWindow = [&] {
        more.push_back(std::make_unique<PlayerWindow>(w.desk.bench, w.desk.environment(), w.desk.look.get()));
        more.back()->setAttribute(Qt::WA_DeleteOnClose, false);
        more.back()->show();
    };
    w.desk.bench.addPending({a, b});
    // Showing sets off the whole chain before it returns: w takes a, b is left over, another
    // window is opened for it, and that one takes b. So one extra window and an empty pending list
    // can be checked right away.
    w.window->show();
    ASSERT_EQ(more.size(), 1u);
    EXPECT_TRUE(w.desk.bench.pending().isEmpty());
    ASSERT_TRUE(
        waitUntil([&] { return w.model().reel().duration() > 0 && more[0]->model().reel().duration() > 0; }));
    EXPECT_EQ(w.model().reel().media[0].path, a.toStdString());
    EXPECT_EQ(more[0]->model().reel().media[0].path, b.toStdString());

    // A window that shows a movie never takes a path itself: as the active one it opens another window.
    w.desk.bench.note(w.model());
    // This is the file w already shows, and it still goes to a new window: two in the list, three
    // with w.
    w.desk.bench.addPending({a});
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(w.model().reel().media[0].path, a.toStdString());
}

TEST(PlayerWindow, AStripDragIsOneUndoStepOnTheDocument) {
    Window w;
    w.window->show();
    const QString a = docfixture::movie("window-strip.mov", 2.0);
    ASSERT_TRUE(docfixture::openAndWait(w.model(), a));
    Filmstrip& strip = w.window->filmstrip();
    const int width = strip.width();
    const VantrelKit::Micros d = w.model().reel().duration();
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(width / 4, 50));
    EXPECT_TRUE(w.model().scrubbing());
    // A move has no button of its own, hence NoButton, but it reports the left one as held. That
    // is how a widget tells a drag from a plain hover.
    QMouseEvent move(QEvent::MouseMove, QPointF(width / 2, 50), QPointF(width / 2, 50), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &move);
    QTest::mouseRelease(&strip, Qt::LeftButton, {}, QPoint(width / 2, 50));
    EXPECT_FALSE(w.model().scrubbing());
    ASSERT_TRUE(w.model().reel().selection.has_value());
    // The tolerance is the time one pixel covers, plus a microsecond for rounding. On a strip 1000
    // pixels wide, a two-second movie has 2000 microseconds to the pixel.
    EXPECT_NEAR(double(w.model().reel().selection->start), double(d) / 4, double(d) / width + 1);
    EXPECT_NEAR(double(w.model().reel().selection->end), double(d) / 2, double(d) / width + 1);
    // Press, move and release together leave a single step, so one undo takes the whole selection
    // away.
    ASSERT_EQ(w.model().undoStack()->count(), 1);
    EXPECT_EQ(w.model().undoStack()->undoText(), QStringLiteral("Selection"));
    w.model().undoStack()->undo();
    EXPECT_FALSE(w.model().reel().selection.has_value());
    // The strip follows the document.
    EXPECT_EQ(strip.reel(), w.model().reel());
}

namespace {

// The number of the frame on the stage, read from its pixels (a two-digit counting movie); -1 without one.
int stageFrame(Stage& stage) {
    const QRectF picture = stage.pictureRect();
    if (picture.isEmpty())
        return -1;
    // The whole widget is grabbed, so the picture's rectangle, which is in stage coordinates, can
    // be used directly to find points in the image.
    const QImage image = windowfixture::shot(stage);
    // Limited-range grey reads back as (luma - 16) * 255 / 219; the two halves below the white corner.
    const auto luma = [&](double x, double y) {
        const QPoint at(int(picture.x() + picture.width() * x), int(picture.y() + picture.height() * y));
        // Turns the screen value back into video luma: 0 gives 16, 255 gives 235, and 128 gives
        // 110 + 16 = 126. One channel is enough, because grey has the same value in all three.
        return int(std::lround(image.pixelColor(at).green() * 219.0 / 255.0)) + 16;
    };
    // Both samples are taken three quarters of the way down, one in the middle of the left half
    // and one in the middle of the right, each half standing for one digit.
    return testsupport::twoDigitIndex(luma(0.25, 0.75), luma(0.75, 0.75));
}

// The frame on the stage once the player is where the document's playhead is and the picture holds still.
int stageFrameLanded(PlayerWindow& window) {
    PlayerModel& model = window.model();
    waitUntil([&] { return model.player().currentTime() == model.reel().playhead; }, 5000);
    int shown = stageFrame(window.stage()), same = 0;
    // Stops after three looks in a row that match the one before, or after 60 looks. Readings of
    // 7, 7, 8, 8, 8, 8 take the count through 1, 0, 1, 2, 3 and give 8; a single late frame starts
    // the count again.
    for (int look = 0; look < 60 && same < 3; ++look) {
        docfixture::settle(50);
        const int now = stageFrame(window.stage());
        same = now == shown ? same + 1 : 0;
        shown = now;
    }
    return shown;
}

// Sends only the move. The caller has to press before it and release after it, or the strip is
// told of a held button it never saw go down.
void movePressed(QWidget& strip, QPoint to) {
    QMouseEvent move(QEvent::MouseMove, to, strip.mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&strip, &move);
}

} // namespace

// While the button is down on the strip, the stage shows the frame the selection's edge takes there: a click
// held and let go shows one frame throughout, and a cut of a dragged selection takes exactly the frames from
// the one shown at the press up to the one shown at the release.
TEST(PlayerWindow, APressedStripShowsTheFramesThePointersCutTakes) {
    const auto counting = [](const std::string& name, const std::string& rate,
                             std::vector<std::string> extra) {
        // Exactly 100 frames, numbered 0 to 99, so that each number fits in two digits. Five
        // seconds at 25 frames a second would give 125, so the source is long enough.
        extra.insert(extra.end(), {"-frames:v", "100"});
        return testsupport::makeCountingMovie(
            name, {.exactRate = rate, .seconds = 5, .extra = extra, .twoDigits = true});
    };
    // The phone movie has uneven frame times: a small wobble, a gap of 0.05 s from frame 40 and
    // another 0.1 s from frame 70. Without the wobble, frame 70 falls at 70/30 + 0.15, about 2.48
    // s, so a frame number cannot be worked out from the time and a fixed rate.
    const struct {
        const char* name;
        std::filesystem::path movie;
    } cases[] = {
        {"29.97", counting("strip-press-2997.mp4", "30000/1001", {})},
        {"25", counting("strip-press-25.mp4", "25", {})},
        {"phone", counting("strip-press-phone.mp4", "30",
                           {"-vf",
                            "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7)+if(gte(N,40),0.05,0)+"
                            "if(gte(N,70),0.1,0))/TB'",
                            "-fps_mode", "vfr", "-enc_time_base", "1/90000"})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.desk.settings->setRevealExport(false);
        w.window->show();
        ASSERT_TRUE(docfixture::openAndWait(w.model(), QString::fromStdString(c.movie.string())));
        Filmstrip& strip = w.window->filmstrip();
        const auto at = [&](double share) { return QPoint(int(strip.width() * share), 50); };
        // stageFrame gives -1 while there is no picture, so this waits for the first frame to be
        // drawn before the pointer goes down.
        ASSERT_TRUE(waitUntil([&] { return stageFrame(w.window->stage()) == 0; }));

        // Pressed, held, and let go at one place (between keyframes).
        QTest::mousePress(&strip, Qt::LeftButton, {}, at(0.24));
        const int held = stageFrameLanded(*w.window);
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, at(0.24));
        EXPECT_EQ(stageFrameLanded(*w.window), held) << "held, then let go at the same place";

        // Pressed at 30 %, dragged to 55 %, let go there; then Ctrl+X.
        QTest::mousePress(&strip, Qt::LeftButton, {}, at(0.3));
        // Read while the button is still down. This is the first frame the cut should take; the
        // one read after the drag is the first it should leave.
        const int pressed = stageFrameLanded(*w.window);
        movePressed(strip, at(0.55));
        const int dragged = stageFrameLanded(*w.window);
        QTest::mouseRelease(&strip, Qt::LeftButton, {}, at(0.55));
        EXPECT_EQ(stageFrameLanded(*w.window), dragged) << "let go where it was dragged";
        ASSERT_TRUE(w.model().reel().selection.has_value());
        w.model().cut();

        const auto folder = testsupport::freshDir("strip-press-out");
        // The answer is queued before the export starts, because the prompter is asked for it
        // along the way.
        w.desk.prompter.exportChoices.push_back(ExportChoice{folder / "cut.mp4", Delivery::h264});
        // The spy has to exist before the export begins, or it could miss the change to busy.
        QSignalSpy busy(&w.model(), &PlayerModel::busyChanged);
        w.model().exportInteractive();
        // The test for an empty list comes first, since constLast needs an element. The export is
        // over when the latest signal says not busy.
        ASSERT_TRUE(waitUntil([&] { return !busy.isEmpty() && !busy.constLast().at(0).toBool(); }, 60'000));
        docfixture::settle(50);
        // The expected frames are those before the pressed one and from the dragged one on. With
        // 30 pressed and 55 dragged these are 0 to 29 and 55 to 99, 75 frames in all.
        std::vector<int> kept;
        for (int n = 0; n < 100; ++n)
            if (n < pressed || n >= dragged)
                kept.push_back(n);
        EXPECT_EQ(writerchecks::frameNumbers(folder / "cut.mp4", 64, 48), kept)
            << "the stage showed " << pressed << " pressed and " << dragged << " dragged";
    }
}

TEST(PlayerWindow, SpaceReachesTheDocumentNotTheFocusedButton) {
    Window w;
    auto* button = new QPushButton(QStringLiteral("x"), w.window.get());
    int clicks = 0;
    QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
    w.window->show();
    ASSERT_TRUE(docfixture::openAndWait(w.model(), docfixture::movie("window-keys.mov", 2.0)));
    button->setFocus();
    // The key goes to the button itself. A QPushButton with the focus takes Space as a click, so
    // the window has to catch the key before the button handles it.
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_TRUE(w.model().playing());
    QTest::keyClick(button, Qt::Key_Space);
    EXPECT_FALSE(w.model().playing());
    QTest::keyClick(button, Qt::Key_I);
    EXPECT_EQ(w.model().undoStack()->undoText(), QStringLiteral("Set In"));
    EXPECT_EQ(clicks, 0);
}

TEST(PlayerWindow, ClosingAsksParksOrStays) {
    {
        // A clean document: the window is parked, not closed.
        Window w;
        w.window->show();
        // close() returns false because the close is refused, yet the window is hidden: parking
        // keeps the document on the bench under its id.
        EXPECT_FALSE(w.window->close());
        EXPECT_FALSE(w.window->isVisible());
        ASSERT_EQ(w.desk.bench.parked().size(), 1);
        EXPECT_EQ(w.desk.bench.parked().first().id, w.model().id());
    }
    {
        // Cuts, and Cancel: the window stays as it was.
        Window w;
        w.window->show();
        ASSERT_TRUE(docfixture::openAndWait(w.model(), docfixture::movie("window-close.mov", 1.0)));
        // A selection alone already makes the document dirty, so close() has to ask.
        w.model().selectAll();
        ASSERT_TRUE(w.model().dirty());
        // The answer must be in place before close(), which asks its question before it returns. 2
        // is Cancel here, and 1 below is Don't Save.
        w.desk.prompter.answers = {2};
        EXPECT_FALSE(w.window->close());
        EXPECT_TRUE(w.window->isVisible());
        EXPECT_TRUE(w.model().dirty());
        EXPECT_EQ(w.desk.prompter.questions.size(), 1);
        // Don't Save: closed for good.
        w.desk.prompter.answers = {1};
        // This time the close is accepted and nothing is parked. The window object itself lives
        // on, since the fixture turned deletion on close off.
        EXPECT_TRUE(w.window->close());
        EXPECT_TRUE(w.desk.bench.parked().isEmpty());
    }
}

// Parked, a window keeps no picture: not the stage's, the strip's thumbnails, nor its native window with the
// backing store behind it. Shown again, it has them back.
TEST(PlayerWindow, AParkedWindowLetsItsPicturesGoAndShowsThemAgain) {
    Window w;
    w.window->show();
    ASSERT_TRUE(docfixture::openAndWait(w.model(), docfixture::movie("window-park.mov", 1.0)));
    Stage& stage = w.window->stage();
    // Both kinds of picture must be there before the window is parked, or finding them gone
    // afterwards would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return stage.picturesShown() > 0 && !w.model().frames().isEmpty(); }));
    ASSERT_NE(w.window->windowHandle(), nullptr);

    EXPECT_FALSE(w.window->close());
    ASSERT_EQ(w.desk.bench.parked().size(), 1);
    // Gives the release of the pictures and of the native window time to finish before they are
    // looked for.
    docfixture::settle(100);
    EXPECT_TRUE(stage.pictureRect().isEmpty()) << "the stage still holds its picture";
    EXPECT_TRUE(w.model().frames().isEmpty()) << "the strip still holds its thumbnails";
    EXPECT_EQ(w.window->windowHandle(), nullptr) << "the hidden window still has its backing store";

    // picturesShown is a running count that is not expected to fall back, so a new picture is told
    // by a count above this one.
    const quint64 before = stage.picturesShown();
    ASSERT_TRUE(w.desk.bench.reveal(w.model().id()));
    EXPECT_TRUE(w.window->isVisible());
    EXPECT_NE(w.window->windowHandle(), nullptr);
    EXPECT_TRUE(waitUntil([&] {
        return stage.picturesShown() > before && !stage.pictureRect().isEmpty() &&
               !w.model().frames().isEmpty();
    }));
}

TEST(PlayerWindow, ClosingMidDragEndsTheGestureCleanly) {
    Window w;
    w.window->show();
    ASSERT_TRUE(docfixture::openAndWait(w.model(), docfixture::movie("window-drag-close.mov", 1.0)));
    // A copy taken before the press, so that whatever the press changes in the reel shows up in
    // the comparison.
    const VantrelKit::Reel before = w.model().reel();
    Filmstrip& strip = w.window->filmstrip();
    QTest::mousePress(&strip, Qt::LeftButton, {}, QPoint(strip.width() / 2, 50));
    ASSERT_TRUE(w.model().scrubbing());
    // No release is ever sent: hiding the window has to end the scrub by itself, without leaving a
    // selection or an undo step.
    EXPECT_FALSE(w.window->close()); // parked: hidden mid-drag
    EXPECT_FALSE(w.model().scrubbing());
    EXPECT_EQ(w.model().reel(), before);
    EXPECT_EQ(w.model().undoStack()->count(), 0);
}

TEST(PlayerWindow, ASheetRaisedAgainBeforeTheClosedOneIsDeletedShows) {
    Window w;
    // The maker is static and so shared by every window; it is set back to null at the end to keep
    // plain dialogs out of other tests.
    PlayerWindow::sheetMaker = [](SheetKind, PlayerModel&, QWidget* parent) { return new QDialog(parent); };
    w.window->show();
    auto shownSheets = [&] {
        int shown = 0;
        // A closed sheet stays a child of the window until its deferred deletion, so only the
        // visible ones are counted.
        for (QDialog* sheet : w.window->findChildren<QDialog*>())
            shown += sheet->isVisible() ? 1 : 0;
        return shown;
    };
    w.model().setShowLocation(true);
    EXPECT_EQ(shownSheets(), 1);
    // Lowered and raised again at once: the closed sheet is not deleted yet.
    w.model().setShowLocation(false);
    w.model().setShowLocation(true);
    EXPECT_EQ(shownSheets(), 1);
    EXPECT_TRUE(w.model().showLocation());
    // Carries out the waiting deletions now. The end of the old sheet must neither take the new
    // one with it nor lower the flag that the new one stands for.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(shownSheets(), 1);
    EXPECT_TRUE(w.model().showLocation());
    // And it still goes when the flag goes down.
    w.model().setShowLocation(false);
    EXPECT_EQ(shownSheets(), 0);
    PlayerWindow::sheetMaker = nullptr;
}

TEST(PlayerWindow, TheStopFaceSitsCentredInTheStatusLine) {
    // The window's minimum width, and the width the other tests use.
    for (int width : {800, 1040}) {
        SCOPED_TRACE(width);
        Window w;
        w.window->resize(width, 900);
        w.window->show();
        auto* line = w.find<QWidget>("statusLine");
        auto* stop = w.find<QWidget>("stop");
        // As while an export runs.
        stop->show();
        w.find<QWidget>("progress")->show();
        // Showing a child only asks for a new layout later. Activating it here sets the geometry
        // at once, so it can be read on the next line.
        line->layout()->activate();
        const QRect face = stop->geometry();
        EXPECT_EQ(face.height(), stop->sizeHint().height());
        EXPECT_EQ(face.top(), (line->height() - face.height()) / 2);
        // Above the face the status line's floor shows, not the face's frame.
        const QImage image = windowfixture::shot(*line);
        // Row 3 is above the face as long as the face is at most 40 high, since (48 - 40) / 2 puts
        // its top at 4.
        EXPECT_COLOR_NEAR(image.pixelColor(face.center().x(), 3), Theme::floor(), 3);
    }
}

TEST(PlayerWindow, ALongFileNameIsShortenedInTheStatusLineAndTheReasonStaysWhole) {
    const QString name = QString(240, u'n') + QStringLiteral(".webm"); // 245 characters, and a dot
    const QString reason = QStringLiteral(" is damaged or is not a movie.");
    Window w;
    w.window->show();
    w.model().fail(name + reason);
    auto* status = w.find<ElidedLabel>("statusText");
    ASSERT_NE(status, nullptr);
    const QString shown = status->shownText();
    // The end of the name and the whole reason survive, so the ellipsis has to fall inside the
    // name, where the least is lost.
    EXPECT_TRUE(shown.endsWith(QStringLiteral("nn.webm") + reason)) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_LE(status->fontMetrics().horizontalAdvance(shown), status->contentsRect().width());
    EXPECT_EQ(status->toolTip(), name + reason);

    // The same rule for other sentences, at other widths: the sentence's own words stay whole.
    const QFontMetrics metrics(status->font());
    // kept is the part that may not be shortened. It stands before the name in the first case and
    // after it in the others, so cutting always at one end would fail.
    const struct {
        QString sentence, kept;
    } cases[] = {
        {QStringLiteral("Could not open ") + name + QStringLiteral("."), QStringLiteral("Could not open ")},
        {name + QStringLiteral(" could not be read: it ended before the copy was finished."),
         QStringLiteral(" could not be read: it ended before the copy was finished.")},
        {QStringLiteral("Saved ") + name + QStringLiteral(" in Videos/Halvorin."),
         QStringLiteral(" in Videos/Halvorin.")},
    };
    for (const auto& c : cases)
        for (int width : {520, 900}) {
            // fitted takes the metrics and the width as arguments, so other widths can be tried
            // without resizing the label.
            const QString fitted = ElidedLabel::fitted(c.sentence, metrics, width);
            EXPECT_TRUE(fitted.contains(c.kept)) << width << ": " << fitted.toStdString();
            EXPECT_LE(metrics.horizontalAdvance(fitted), width) << fitted.toStdString();
        }
    // A sentence that fits is left as it is.
    EXPECT_EQ(ElidedLabel::fitted(QStringLiteral("Saved."), metrics, 300), QStringLiteral("Saved."));
}

TEST(PlayerWindow, TinyOddPicturesFillTheirPlaceOnTheStageAlsoTurned) {
    const struct {
        const char* name;
        const char* size;
        std::vector<std::string> codec;
    } movies[] = {
        {"tiny-odd-3x5-vp9.webm", "3:5", {"-c:v", "libvpx-vp9", "-pix_fmt", "yuv420p"}},
        {"tiny-odd-17x9-ffv1.mkv", "17:9", {"-c:v", "ffv1"}},
    };
    for (const auto& m : movies) {
        // The colour source evens an odd size: the scaler makes it, with square pixels.
        std::vector<std::string> args{
            "-f", "lavfi", "-i", std::string("color=c=red:r=10:d=1:s=32x32,scale=") + m.size + ",setsar=1"};
        // The codec options go after the input, because ffmpeg applies options to the file that
        // follows them, here the output.
        args.insert(args.end(), m.codec.begin(), m.codec.end());
        const auto movie = testsupport::makeMovie(m.name, args);
        Window w;
        w.window->show();
        ASSERT_TRUE(docfixture::openAndWait(w.model(), QString::fromStdString(movie.string()))) << m.name;
        Stage& stage = w.window->stage();
        // The upright round comes first; the second turns the same document and checks it again.
        for (bool turned : {false, true}) {
            if (turned) {
                // Until the turned picture arrives the old one still fills the rectangle, so a
                // rectangle that is not empty says nothing. The count has to rise first.
                const quint64 before = stage.picturesShown();
                w.model().rotate(true);
                ASSERT_TRUE(waitUntil([&] { return stage.picturesShown() > before; }));
            }
            ASSERT_TRUE(waitUntil([&] { return !stage.pictureRect().isEmpty(); })) << m.name;
            // Read anew in each round, since a quarter turn swaps the picture's width and height.
            const QRectF fit = stage.pictureRect();
            const QImage image = windowfixture::shot(stage);
            // Red everywhere in the picture, its corners as much as its middle.
            for (double x : {0.1, 0.5, 0.9})
                for (double y : {0.1, 0.5, 0.9}) {
                    // The samples keep a tenth of the size away from each edge: a picture 300 wide
                    // that starts at 10 is read at 40, 160 and 280.
                    const QPoint at(int(fit.x() + x * fit.width()), int(fit.y() + y * fit.height()));
                    // The wide tolerance leaves room for the colour shift of lossy video; black
                    // where the picture should be would still fall far outside it.
                    EXPECT_COLOR_NEAR(image.pixelColor(at), QColor(Qt::red), 60)
                        << m.name << (turned ? " turned" : "") << " at " << x << "," << y;
                }
        }
    }
}

TEST(PlayerWindow, TheProgressBarIsPaintedAtEveryStep) {
    Window w;
    w.window->show();
    // A window that is not yet exposed gets no paint events, so the filter would have nothing to
    // record.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.window.get()));
    auto* bar = w.find<QProgressBar>("progress");
    // The bar is hidden while nothing is being exported, so it is shown by hand here.
    bar->show();
    // The value the bar last showed on screen.
    struct Painted : QObject {
        int value = -1;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The filter runs just before the bar handles the paint, so the value read is the one
            // about to be drawn. It stays at -1 until the first paint.
            if (event->type() == QEvent::Paint)
                value = static_cast<QProgressBar*>(watched)->value();
            return false;
        }
    } painted;
    bar->installEventFilter(&painted);
    // Steps of a slow export, each far below the style's chunk of the 120-pixel bar.
    for (int step = 1; step <= 40; ++step) {
        // The signal is emitted without an export. The steps run from 0.005 to 0.2, and each is
        // worth 0.6 of a pixel on the 120-pixel bar.
        emit w.model().progressChanged(step / 200.0);
        // Lets the repaint asked for by the new value happen before the next step.
        QCoreApplication::processEvents();
        // If the bar skipped a repaint because the step was too small to see, the recorded value
        // would lag behind bar->value() and the test would stop at that step.
        ASSERT_EQ(painted.value, bar->value()) << "at " << step / 200.0;
    }
}
