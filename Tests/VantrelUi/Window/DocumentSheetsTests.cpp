// The sheets and the properties window on a real document: presented by its flags, handing their results to
// it, and the properties following the bench's active document.
#include "../../Vantrel/Document/DocumentFixture.h"
#include "../../Vantrel/Services/TakeFixtures.h"

#include <VantrelUi/Window/CameraSheet.h>
#include <VantrelUi/Window/LocationSheet.h>
#include <VantrelUi/Window/NewMovieSheets.h>
#include <VantrelUi/Window/PhotosSheet.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/PropertiesWindow.h>
#include <VantrelUi/Window/ScreenSheet.h>

#include <Vantrel/Services/Chapters.h>

#include <QCheckBox>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QUndoStack>

#include <functional>

using namespace vantrel;
using docfixture::Desk;
using takes::entries;
using takes::waitUntil;

namespace {

// Runs the new-movie sheets and the properties window against real documents. FFmpeg's lavfi test
// sources replace the camera and microphone, so a take is really recorded without hardware. Window
// installs the sheet maker under test, and the tests raise a flag on the model, find the sheet
// that appears, press its buttons and follow the result into the model, its status line and the
// folder on disk. Recording, copying and opening finish later, so those results are awaited before
// they are read.
TakeDevices lavfiCameraAndMicrophone(const QString& folder) {
    TakeDevices devices;
    devices.camera = [](const QString&) {
        return std::vector<media::CaptureInput>{{"lavfi", "testsrc2=size=320x240:rate=30,realtime", {}}};
    };
    devices.microphones = [] {
        return std::vector<media::CaptureInput>{
            {"lavfi", "sine=frequency=440:sample_rate=48000,arealtime", {}}};
    };
    devices.folder = takes::folderAt(folder);
    return devices;
}

// A real player window whose sheets are made by the maker under test.
struct Window {
    // The window is declared after the desk and the sheets and so is destroyed before them; it is
    // built on the desk's bench and look.
    Desk desk;
    NewMovieSheets sheets;
    std::unique_ptr<PlayerWindow> window;
    PlayerModel* model = nullptr;

    Window() { sheets.look = desk.look.get(); }
    // The maker is a static of PlayerWindow, so it would outlive this test and serve the windows
    // of the next one. It is cleared before the members go.
    ~Window() { PlayerWindow::sheetMaker = nullptr; }
    void show() {
        // The maker is handed over here, so a test has to fill in the devices and folders of
        // sheets before it calls show().
        PlayerWindow::sheetMaker = sheets;
        window = std::make_unique<PlayerWindow>(desk.bench, desk.environment(), desk.look.get());
        model = &window->model();
        window->show();
    }
    // The sheet of that kind on screen, or null.
    template <class Sheet> Sheet* shown() const {
        // A closed sheet may still be a child of the window, so being found is not enough; it must
        // also be visible.
        for (auto* sheet : window->findChildren<Sheet*>())
            if (sheet->isVisible())
                return sheet;
        return nullptr;
    }
};

} // namespace

TEST(DocumentSheets, aLocationIsJudgedByTheDocumentAfterTheSheetCloses) {
    struct Case {
        const char* typed;
        const char* status;
    } cases[] = {{"", "That location is not a URL."},
                 {"ftp://example.com/a.mov", "Open a file, or an http location."}};
    for (const auto& c : cases) {
        Window w;
        w.show();
        // Raising the flag presents the sheet within this call, which is why it can be looked up
        // on the next line.
        w.model->setShowLocation(true);
        auto* sheet = w.shown<LocationSheet>();
        ASSERT_TRUE(sheet);
        QTest::keyClicks(sheet->field(), QString::fromUtf8(c.typed));
        sheet->openButton()->click();
        // The sheet closes even for a bad address. The document judges it and puts the complaint
        // in its own status line, not in the sheet.
        EXPECT_FALSE(w.model->showLocation()) << c.typed;
        EXPECT_EQ(w.shown<LocationSheet>(), nullptr) << c.typed;
        EXPECT_TRUE(w.model->problem()) << c.typed;
        EXPECT_TRUE(w.model->statusText().contains(QString::fromUtf8(c.status)))
            << w.model->statusText().toStdString();
    }
}

TEST(DocumentSheets, aUsedCameraTakeOpensInTheWindowAndStays) {
    Window w;
    const QString folder = takes::freshFolder("doc-camera");
    w.sheets.takeDevices = lavfiCameraAndMicrophone(folder);
    auto asked = std::make_shared<QString>();
    // Wraps the camera source to note the requested id. The capture copies the old function before
    // the member is replaced, so the wrapper does not call itself, and the shared string stays the
    // same one in every copy of the lambda.
    w.sheets.takeDevices.camera = [asked, camera = w.sheets.takeDevices.camera](const QString& id) {
        *asked = id;
        return camera(id);
    };
    w.show();
    // The id is set before the sheet is raised, because the sheet asks for its camera as it starts
    // up.
    w.model->setCameraID(QStringLiteral("/dev/v4l/by-id/usb-Some-Camera"));
    w.model->setShowCamera(true);
    CameraSheet* sheet = w.shown<CameraSheet>();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(waitUntil([&] { return sheet->recorder().ready(); }));
    EXPECT_EQ(*asked, QStringLiteral("/dev/v4l/by-id/usb-Some-Camera")) << "the camera chosen in Pull";
    sheet->buttons().record->click();
    // Leaves the recorder running for a moment so that the take has something in it.
    takes::settle(600);
    sheet->buttons().stop->click();
    // Stopping only begins to finish the file; "use" is pressed once the recorder reports one.
    ASSERT_TRUE(waitUntil([&] { return sheet->recorder().file().has_value(); }));
    sheet->buttons().use->click();
    EXPECT_FALSE(w.model->showCamera());
    EXPECT_EQ(w.shown<CameraSheet>(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return !w.model->reel().media.empty(); }));
    EXPECT_EQ(QString::fromStdString(w.model->reel().media.front().path),
              folder + QStringLiteral("/Take.mov"));
    // Waits past the closing of the sheet before listing the folder: a late clean-up must not take
    // away the movie now in use, and no working file may stay beside it.
    takes::settle(300);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Take.mov")});
}

// Ends a running recording in two ways and expects an empty folder after both, so that an
// abandoned take leaves no partial file.
TEST(DocumentSheets, aTakeEndedWhileRecordingLeavesNothing) {
    const struct {
        const char* how;
        std::function<void(Window&, CameraSheet*)> end;
    } cases[] = {
        {"the sheet is cancelled",
         [](Window& w, CameraSheet* sheet) {
             QTest::keyClick(sheet, Qt::Key_Escape);
             EXPECT_FALSE(w.model->showCamera());
             EXPECT_TRUE(w.model->reel().media.empty());
         }},
        {"the window goes away (quitting)", [](Window& w, CameraSheet*) { w.window.reset(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.how);
        Window w;
        const QString folder = takes::freshFolder("doc-camera-ended");
        w.sheets.takeDevices = lavfiCameraAndMicrophone(folder);
        w.show();
        w.model->setShowCamera(true);
        CameraSheet* sheet = w.shown<CameraSheet>();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(waitUntil([&] { return sheet->recorder().ready(); }));
        sheet->buttons().record->click();
        takes::settle(300);
        c.end(w, sheet);
        // The file may be removed a little after the sheet has gone, so the empty folder is
        // awaited.
        EXPECT_TRUE(waitUntil([&] { return entries(folder).isEmpty(); }));
    }
}

TEST(DocumentSheets, aPhotosChoiceIsCopiedAndOpensOrFailsInTheStatusLine) {
    Window w;
    const QString folder = takes::freshFolder("doc-photos");
    w.sheets.photosFolder = takes::folderAt(folder);
    w.show();
    w.model->setShowPhotos(true);
    ASSERT_TRUE(w.shown<PhotosSheet>());

    // The prompter hands out queued paths instead of opening a dialog. This one names no file, so
    // the copy has to fail.
    w.desk.prompter.openPaths.push_back(folder + QStringLiteral("/../no-such-video.mov"));
    w.shown<PhotosSheet>()->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return w.model->problem(); }));
    EXPECT_TRUE(w.model->statusText().contains(QStringLiteral("Could not open that video.")));
    EXPECT_TRUE(w.model->showPhotos()) << "the sheet stays open";
    // The second attempt uses the same sheet, so it must have survived the failure.
    ASSERT_TRUE(w.shown<PhotosSheet>());

    w.desk.prompter.openPaths.push_back(docfixture::movie("photos-doc.mov", 1));
    w.shown<PhotosSheet>()->chooseButton()->click();
    ASSERT_TRUE(waitUntil([&] { return !w.model->reel().media.empty(); }));
    EXPECT_FALSE(w.model->showPhotos());
    const QString opened = QString::fromStdString(w.model->reel().media.front().path);
    // The document opens the copy in the photos folder, not the picked file.
    EXPECT_EQ(QFileInfo(opened).absolutePath(), folder);
    EXPECT_TRUE(QFileInfo(opened).fileName().startsWith(QStringLiteral("Photos-")));
    // Exactly one entry also shows that the failed attempt left nothing behind.
    EXPECT_EQ(entries(folder).size(), 1);
}

TEST(DocumentProperties, followsTheActiveDocumentAndChangesIt) {
    Desk desk;
    PropertiesWindow window(*desk.look);
    window.follow(desk.bench);
    // With no active document there is no body, so callers must check for null.
    EXPECT_EQ(window.body(), nullptr);
    auto first = desk.document();
    ASSERT_TRUE(docfixture::openAndWait(*first, docfixture::movie("props-a.mov", 2)));
    // Noting a document on the bench makes it the active one, and the window follows.
    desk.bench.note(*first);
    ASSERT_TRUE(window.body());
    EXPECT_EQ(window.body()->rowValue(QStringLiteral("Files")), QStringLiteral("props-a.mov"));
    EXPECT_EQ(window.body()->rowValue(QStringLiteral("Picture")), QStringLiteral("64 × 48"));

    // The switch goes through the document: the reel changes, the switch follows, and each click
    // adds an undo step named after what it did, which makes two steps after hiding and showing.
    window.body()->videoSwitch()->click();
    EXPECT_FALSE(first->reel().videoEnabled);
    EXPECT_FALSE(window.body()->videoSwitch()->isChecked());
    EXPECT_EQ(first->undoStack()->undoText(), QStringLiteral("Hide Video"));
    window.body()->videoSwitch()->click();
    EXPECT_EQ(first->undoStack()->undoText(), QStringLiteral("Show Video"));
    EXPECT_EQ(first->undoStack()->count(), 2);

    auto second = desk.document();
    desk.bench.note(*second);
    EXPECT_EQ(window.documentID(), second->id());
    EXPECT_EQ(window.body()->rowValue(QStringLiteral("Files")), QStringLiteral("—"));
    // The active document goes away while the window shows it. Events are run before the first one
    // is noted again, and the window must return to it.
    second.reset();
    docfixture::settle();
    desk.bench.note(*first);
    EXPECT_EQ(window.documentID(), first->id());
}

TEST(DocumentProperties, renamesReachTheChaptersWrittenOnExportWithoutUndo) {
    Desk desk;
    PropertiesWindow window(*desk.look);
    window.follow(desk.bench);
    auto model = desk.document();
    const QString source = docfixture::movie("props-chapters.mov", 2);
    ASSERT_TRUE(docfixture::openAndWait(*model, source));
    model->jump(500'000);
    model->addMark();
    desk.bench.note(*model);
    window.show();
    ASSERT_TRUE(window.body());
    ASSERT_EQ(window.body()->markRows().size(), 1);
    // Counted after the marker was added, so any further step could only come from the rename.
    const int steps = model->undoStack()->count();

    auto* field = window.body()->markRows()[0].name;
    field->setFocus();
    // Selecting everything makes the typed text replace the marker's present name instead of
    // adding to it.
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("Intro"));
    EXPECT_EQ(model->reel().marks.front().name, "Intro") << "renamed on every keystroke";
    EXPECT_EQ(model->undoStack()->count(), steps) << "a rename is no undo step";
    EXPECT_TRUE(model->dirty());

    const auto copy = testsupport::scratchDir() / "props-chapters-out.mov";
    // Chapters are written into the file that is passed in, so a copy is used and the source movie
    // stays as it was.
    std::filesystem::copy_file(source.toStdString(), copy, std::filesystem::copy_options::overwrite_existing);
    ASSERT_TRUE(Chapters::writeNow(model->reel().marks, model->reel().duration(), copy));
    // Reads the titles back with ffprobe, so the check does not rest on the code that wrote them.
    const auto titles = testsupport::ffprobe(copy, {"-show_entries", "chapter_tags=title", "-of", "csv=p=0"});
    EXPECT_NE(titles.find("Intro"), std::string::npos) << titles;

    // Unlike a rename, removing a marker is an undo step. With the last one gone the hint takes
    // the list's place.
    window.body()->markRows()[0].remove->click();
    EXPECT_TRUE(model->reel().marks.empty());
    EXPECT_EQ(model->undoStack()->undoText(), QStringLiteral("Remove Marker"));
    EXPECT_FALSE(window.body()->noMarkersHint()->isHidden());
}
