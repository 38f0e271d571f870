// Export, stills, shorts and the hand-offs driven through a document with a scripted prompter, checked on
// the files they write and the sentences they say.
#include "../Document/DocumentFixture.h"

#include "../../Media/WriterChecks.h"
#include "ExportEngineFixture.h"

#include <Media/ExportSession.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

#include <cmath>
#include <fstream>

using namespace vantrel;
using docfixture::Desk;
using exportfixture::entries;
using exportfixture::freshDir;
namespace fs = std::filesystem;

namespace {

// 2 s, 25 frames a second, frames that show their index, with sound.
QString countingMovie() {
    // At 25 frames a second each frame lasts 40,000 microseconds, so 2 seconds hold 50 frames, and
    // the still test picks its playhead time from that. The file name is fixed, and tests call
    // this again to name the movie the fixture has open, for the refusals and for frame hashes.
    return QString::fromStdString(testsupport::makeCountingMovie("document-counting.mp4", {.width = 64,
                                                                                           .height = 48,
                                                                                           .rate = 25,
                                                                                           .seconds = 2,
                                                                                           .bFrames = 2,
                                                                                           .keyInterval = 10,
                                                                                           .sound = true})
                                      .string());
}

QString pathText(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Writes a shell script and makes it runnable for its owner. Calling it again on the same path
// replaces the body, which the mail test uses to turn a working xdg-email into a failing one. The
// result is true whatever happened, so it tells a caller nothing.
bool writeScript(const fs::path& path, const std::string& body) {
    // The stream is a temporary, so the file is closed at the end of this statement. Linux refuses
    // to run a file that is still open for writing, so the script must be closed before anything
    // starts it.
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return true;
}

// A home whose Videos folder is this test's own while it lives; the search path is given back too.
struct OwnVideos {
    fs::path home = freshDir("document-home");
    // Both values are read by member initialisers, which run before the constructor body changes
    // XDG_CONFIG_HOME. Read any later, the destructor would give back the test's own folder.
    QByteArray config = qgetenv("XDG_CONFIG_HOME"), path = qgetenv("PATH");
    OwnVideos() {
        fs::create_directories(home / "config");
        fs::create_directories(home / "Videos");
        // user-dirs.dirs in the configuration folder is where a Linux desktop records its standard
        // user folders. The file is written and closed before XDG_CONFIG_HOME points at it, so a
        // lookup cannot find it half written.
        std::ofstream(home / "config" / "user-dirs.dirs")
            << "XDG_VIDEOS_DIR=\"" << (home / "Videos").string() << "\"\n";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((home / "config").string()));
    }
    // A failed ASSERT returns from the test body, and this still runs then, so a changed PATH or
    // configuration folder does not leak into the tests that follow in the same process.
    ~OwnVideos() {
        qputenv("XDG_CONFIG_HOME", config);
        qputenv("PATH", path);
    }
    // A copy would restore the environment a second time, at the end of its own life, while the
    // first object might still be in use.
    OwnVideos(const OwnVideos&) = delete;
    OwnVideos& operator=(const OwnVideos&) = delete;
    // Only works out the path. The constructor makes Videos but not this folder inside it, so it
    // is left to the post to create it.
    fs::path folder() const { return home / "Videos" / "Halvorin"; }
};

// The names anyone browsing the folder sees.
std::vector<std::string> visibleEntries(const fs::path& folder) {
    // Keeps the order that entries gives and drops names starting with a dot. A file being written
    // under a hidden name therefore does not count here, while the tests that call entries
    // directly do see it.
    std::vector<std::string> names;
    for (const auto& name : entries(folder))
        if (name.front() != '.')
            names.push_back(name);
    return names;
}

// A document with the counting movie open, its title "document-counting".
class ExportDocument : public ::testing::Test {
protected:
    // The spy is made after the movie has opened, so it holds only busy changes from the test's
    // own actions. Copies and revealing are switched off as a common start; tests that need copies
    // turn them on. The settings belong to the desk, so they also govern further documents a test
    // takes from it.
    void SetUp() override {
        model = desk.document();
        ASSERT_TRUE(docfixture::openAndWait(*model, countingMovie()));
        busy = std::make_unique<QSignalSpy>(model.get(), &PlayerModel::busyChanged);
        desk.settings->setHandoffCopies(false);
        desk.settings->setRevealExport(false);
    }
    // Waits until the document has written its movie (or given up), then lets the last steps run. A writer
    // may start later than the call that asked for it (the format is chosen first), so this waits for the
    // busy flag to go off after the last time it was looked at.
    static bool finishedWriting(QSignalSpy& busy) {
        // An empty spy means no writer has started yet, so the wait goes on; a last recorded value
        // of false means the writer has ended. For a list of true, false it returns at once, even
        // if the writing was over before this call.
        const bool done = docfixture::waitUntil(
            [&] { return !busy.isEmpty() && !busy.constLast().at(0).toBool(); }, 120'000);
        // Without clearing, the false left by this movie would satisfy the next wait before the
        // next writer had even started.
        busy.clear();
        docfixture::settle(50);
        return done;
    }
    bool finished() { return finishedWriting(*busy); }
    // Members are destroyed in reverse order: the spy first, then the model, and last the desk the
    // model came from. Keep the desk declared before the model.
    Desk desk;
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<QSignalSpy> busy;
};

} // namespace

TEST_F(ExportDocument, ExportPanelWritesTheChosenFormatUnderTheCorrectedName) {
    const auto folder = freshDir("document-export");
    desk.settings->setDelivery(Delivery::copy);
    // The scripted answer must be queued before the export is asked for. Its name ends in .mp4
    // while ProRes is chosen, so the extension has to be corrected to .mov, and the checks below
    // look for that name only.
    desk.prompter.exportChoices.push_back(ExportChoice{folder / "clip-Halvorin.mp4", Delivery::prores});
    model->exportInteractive();
    // The panel may come up after exportInteractive has returned, so the test waits for its
    // accessory to be recorded before reading it.
    ASSERT_TRUE(docfixture::waitUntil([&] { return !desk.prompter.exportAccessories.empty(); }));
    ASSERT_TRUE(finished());

    const auto& accessory = desk.prompter.exportAccessories.back();
    EXPECT_EQ(accessory.choices,
              (std::vector{Delivery::h264, Delivery::hevc, Delivery::prores, Delivery::copy}));
    EXPECT_EQ(accessory.delivery, Delivery::copy) << "the preferred format, since the frames can be copied";
    EXPECT_TRUE(accessory.copyNote.startsWith("Copies the original frames. About "))
        << accessory.copyNote.toStdString();
    const auto& panel = desk.prompter.savePanels.back();
    EXPECT_EQ(panel.prompt, "Export");
    EXPECT_EQ(panel.suggestedName, "document-counting-Halvorin.mp4");

    EXPECT_FALSE(model->problem()) << model->message().toStdString();
    EXPECT_EQ(model->message(), "Exported clip-Halvorin.mov. The sources are unchanged.");
    // The whole folder is compared, so a movie under the uncorrected name or a leftover working
    // file would fail the test as well.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"clip-Halvorin.mov"});
    EXPECT_EQ(writerchecks::movieFacts(folder / "clip-Halvorin.mov").at("v:codec_name"), "prores");
}

// Each case ends without a writer starting, so finished() cannot be used: the test waits for the
// panel, lets the refusal be said, and then checks the message, the problem flag and the folder.
TEST_F(ExportDocument, ExportRefusals) {
    const auto folder = freshDir("document-refusals");
    // The second case asks for taken.mp4 as ProRes. That name is free, but corrected it becomes
    // taken.mov, which is this file. The clash is found only if the check is made after the
    // extension has been corrected.
    std::ofstream(folder / "taken.mov") << "an old movie";
    struct Case {
        const char* name;
        std::optional<ExportChoice> choice;
        std::string message; // "" : nothing said
    } cases[] = {
        {"cancelled", std::nullopt, ""},
        {"a corrected name that is taken", ExportChoice{folder / "taken.mp4", Delivery::prores},
         "taken.mov is already there. Choose another name."},
        {"the open movie itself", ExportChoice{countingMovie().toStdString(), Delivery::h264},
         "That file is a movie Halvorin has open. Choose another name."},
    };
    for (const auto& c : cases) {
        // A known message is set first, so that a cancelled panel can be told apart from one that
        // cleared the message or said something: "before" must still be there.
        model->say(QStringLiteral("before"));
        desk.prompter.exportChoices.push_back(c.choice);
        // The prompter keeps the panels of earlier cases, so a list that is merely not empty
        // proves nothing from the second case on. It has to grow beyond this count.
        const auto asked = desk.prompter.exportAccessories.size();
        model->exportInteractive();
        ASSERT_TRUE(docfixture::waitUntil([&] { return desk.prompter.exportAccessories.size() > asked; }))
            << c.name;
        docfixture::settle(50);
        EXPECT_FALSE(model->busy()) << c.name;
        EXPECT_EQ(model->message().toStdString(), c.message.empty() ? "before" : c.message) << c.name;
        EXPECT_EQ(model->problem(), !c.message.empty()) << c.name;
        EXPECT_EQ(entries(folder), std::vector<std::string>{"taken.mov"}) << c.name;
    }
}

// Two reasons to refuse a writer: a document with no movie says so and shows no panel, while a
// document already writing stays silent and keeps the message it had.
TEST_F(ExportDocument, NoMovieNoPanelAndOneWriterAtATime) {
    auto empty = desk.document();
    empty->exportInteractive();
    empty->makeShort();
    empty->pushToFolder(std::nullopt);
    empty->postCopy();
    EXPECT_EQ(empty->message(), "Open a movie first.");
    EXPECT_TRUE(empty->problem());
    // These two are called after the message has been checked, so the test asks of them only that
    // no panel appears, not that they say anything.
    empty->copyFrame();
    empty->exportStillInteractive();
    docfixture::settle(50);
    EXPECT_TRUE(desk.prompter.savePanels.empty() && desk.prompter.exportAccessories.empty());

    // While a movie is being written, every other writer is refused without a word and without a panel.
    const auto folder = freshDir("document-busy");
    desk.prompter.savePaths.push_back(pathText(folder / "first.mp4"));
    model->pushToFolder(pathText(folder));
    ASSERT_TRUE(docfixture::waitUntil([&] { return model->busy(); }));
    // The count and the message are taken once the writer is known to be busy, since the first
    // push has shown its own panel and may have changed the message. The calls below must leave
    // both as they are.
    const auto panels = desk.prompter.savePanels.size();
    const auto said = model->message();
    model->exportInteractive();
    model->makeShort();
    model->pushToFolder(std::nullopt);
    model->pushToApp();
    model->postCopy();
    model->postOther();
    model->post(QString::fromLatin1(SocialCatalog::mail));
    model->pullFromVolume(std::nullopt);
    model->beginCamera(QStringLiteral("/dev/video0"));
    model->pullScreen();
    model->pullPhotos();
    docfixture::settle(50);
    EXPECT_EQ(desk.prompter.savePanels.size(), panels);
    EXPECT_TRUE(desk.prompter.openPanels.empty());
    EXPECT_FALSE(model->showCamera());
    EXPECT_FALSE(model->showScreen());
    EXPECT_FALSE(model->showPhotos());
    EXPECT_EQ(model->message(), said);
    // The refused calls must not have disturbed the running writer: it still ends, and its movie
    // is the single file in the folder.
    ASSERT_TRUE(finished());
    EXPECT_EQ(entries(folder), std::vector<std::string>{"first.mp4"});
}

// Ends a write in two ways, by the user's stop and by destroying the document, and expects an
// empty folder after both, hidden files included. A stop is reported as a plain message and not as
// a problem.
TEST_F(ExportDocument, StopAndAWindowClosedForGoodLeaveNoPartialFile) {
    const auto folder = freshDir("document-stop");
    desk.prompter.savePaths.push_back(pathText(folder / "stopped.mp4"));
    model->pushToFolder(pathText(folder));
    ASSERT_TRUE(docfixture::waitUntil([&] { return model->busy(); }));
    model->stopExport();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(), "Export cancelled.");
    EXPECT_FALSE(model->problem());
    EXPECT_TRUE(entries(folder).empty());

    desk.prompter.savePaths.push_back(pathText(folder / "gone.mp4"));
    model->pushToFolder(pathText(folder));
    ASSERT_TRUE(docfixture::waitUntil([&] { return model->busy(); }));
    // Destroying the document in the middle of writing leaves no one to report that the writer has
    // ended, so the test gives it a fixed time instead of calling finished().
    model.reset();
    docfixture::settle(500);
    EXPECT_TRUE(entries(folder).empty());
}

// The source has 20 seconds at 30 frames a second, 600 pictures of 640 by 480, because the 50 tiny
// frames of the counting movie could be done before the test gets to interrupt them.
TEST_F(ExportDocument, QuitWaitsForTheWriterAndLeavesNoHiddenFile) {
    // Long enough to be caught while it is being written.
    ASSERT_TRUE(docfixture::openAndWait(
        *model, pathText(testsupport::makeMovie(
                    "document-long.mp4", {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=20",
                                          "-c:v", "libx264", "-preset", "ultrafast", "-g", "30"}))));
    const auto folder = freshDir("document-quit");
    desk.prompter.savePaths.push_back(pathText(folder / "quit.mp4"));
    model->pushToFolder(pathText(folder));
    // Being busy is not enough here: progress above 0 shows that the session is really writing, so
    // the check that follows can expect a file on disk.
    ASSERT_TRUE(docfixture::waitUntil([&] { return model->session() && model->session()->progress() > 0; }));
    EXPECT_FALSE(entries(folder).empty()) << "being written";
    model->abandonExport();
    // No events are processed between abandonExport and this check, so the file must be gone by
    // the time that call returns. A program that is quitting may get no later chance to remove it.
    // The text after << is evaluated only on failure, when the list has a first entry.
    EXPECT_TRUE(entries(folder).empty()) << entries(folder).front();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(ExportDocument, StillIsThePlayheadsFrameAndIsCopied) {
    const auto folder = freshDir("document-still");
    // This is 540,000 microseconds, the middle of frame 13, which runs from 520,000 to 560,000.
    // Half a frame of distance on both sides keeps rounding from picking frame 12 or 14.
    model->jump(13 * 40'000 + 20'000);
    // A name of another kind is given the PNG extension: a still never lands on a movie file.
    desk.prompter.savePaths.push_back(pathText(folder / "frame.mov"));
    model->exportStillInteractive();
    ASSERT_TRUE(docfixture::waitUntil([&] { return !model->message().isEmpty(); }));
    EXPECT_EQ(model->message(), "Saved this frame, and copied it.") << model->message().toStdString();
    EXPECT_EQ(desk.prompter.savePanels.back().suggestedName, "document-counting-frame.png");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"frame.png"});
    QImage still(pathText(folder / "frame.png"));
    ASSERT_FALSE(still.isNull());
    // The still holds full range colour from 0 to 255, while lumaIndex takes video luma, where
    // black is 16 and white 235. A green of 128 gives 16 + 128 * 219 / 255 = 125.9, rounded to
    // 126. The picture is grey, so one channel is enough.
    const int luma = int(std::lround(16 + still.pixelColor(50, 40).green() * 219.0 / 255));
    EXPECT_EQ(testsupport::lumaIndex(luma), 13);
    // Image comparison also depends on the pixel format, and the clipboard may return another one
    // than the PNG loads as. Bringing both to the same format leaves only the pixels to compare.
    EXPECT_EQ(QGuiApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32),
              still.convertToFormat(QImage::Format_RGB32));

    // The first half left a picture on the clipboard and a message in the document. Both are
    // cleared, or the wait and the checks below would pass without copyFrame having done anything.
    QGuiApplication::clipboard()->clear();
    model->say(QString());
    model->copyFrame();
    ASSERT_TRUE(docfixture::waitUntil([&] { return !model->message().isEmpty(); }));
    EXPECT_EQ(model->message(), "Copied this frame.");
    EXPECT_FALSE(QGuiApplication::clipboard()->image().isNull());
}

TEST_F(ExportDocument, ShortIsVerticalMp4AndNoLongerThanItsLimit) {
    const auto folder = freshDir("document-short");
    // The source lasts 2 seconds, so a limit of 1 second has to cut it. The duration check below
    // allows 0.05 seconds on top, as a movie ends on a whole frame or block of sound.
    desk.settings->setShortSeconds(1);
    desk.prompter.savePaths.push_back(pathText(folder / "clip-Short.mov"));
    model->makeShort();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(), "Made clip-Short.mp4. The sources are unchanged.")
        << model->message().toStdString();
    EXPECT_EQ(desk.prompter.savePanels.back().message,
              "A vertical picture, at most one minute, from the selection. The open movie stays as it is.");
    const auto facts = writerchecks::movieFacts(folder / "clip-Short.mp4");
    EXPECT_EQ(facts.at("v:width"), "1080");
    EXPECT_EQ(facts.at("v:height"), "1920");
    EXPECT_LE(writerchecks::duration(folder / "clip-Short.mp4"), 1.05);
    EXPECT_EQ(entries(folder), std::vector<std::string>{"clip-Short.mp4"});
}

TEST_F(ExportDocument, PushToAFolderAndToApplications) {
    const auto folder = freshDir("document-push");
    // The format preference, with the extension corrected to it.
    desk.settings->setDelivery(Delivery::h264);
    desk.prompter.savePaths.push_back(pathText(folder / "pushed.mov"));
    model->pushToFolder(pathText(folder));
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(),
              "Pushed pushed.mp4. The sources are unchanged. The open movie was not changed.");
    const auto& panel = desk.prompter.savePanels.back();
    EXPECT_EQ(panel.suggestedName, "document-counting-Halvorin.mp4");
    EXPECT_EQ(panel.startFolder, pathText(folder));
    EXPECT_EQ(panel.message, "Writes a new movie. The open movie stays as it is.");

    // Copies on and an edit that can be copied: a QuickTime copy of the original frames.
    desk.settings->setHandoffCopies(true);
    desk.prompter.savePaths.push_back(pathText(folder / "copied.mov"));
    model->pushToFolder(pathText(folder));
    ASSERT_TRUE(finished());
    EXPECT_EQ(desk.prompter.savePanels.back().suggestedName, "document-counting-Halvorin.mov");
    // Equal hashes for the frames show that they were copied and not encoded again, because a
    // lossy encode would change them.
    EXPECT_EQ(writerchecks::frameHashes(folder / "copied.mov"),
              writerchecks::frameHashes(countingMovie().toStdString()));
    // Switched off again so that the pushes to applications below write H.264 movies, whose names
    // end in .mp4 as the expected messages say.
    desk.settings->setHandoffCopies(false);

    // Applications: one that starts and gets the movie, one that cannot start, one that is gone.
    const auto apps = freshDir("document-apps");
    // The script appends its first argument with >>, because two of the cases start this same
    // program: directly, and through the desktop entry. With a plain > the second start would wipe
    // out the line of the first.
    writeScript(apps / "viewer", "echo \"$1\" >> " + (apps / "got").string());
    // This file exists but has no execute permission, so it passes as present and fails when it is
    // started. The movie has been written by then and must stay.
    std::ofstream(apps / "broken") << "not a program";
    std::ofstream(apps / "org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << (apps / "viewer").string() << " %f\n";
    // Each is named as the Push menu shows it.
    struct Case {
        fs::path app;
        const char* shownName;
        std::string message;
        bool problem;
    } cases[] = {
        {apps / "viewer", "viewer",
         "Pushed app-0.mp4 to viewer. The sources are unchanged. The open movie was not changed.", false},
        {apps / "org.example.Viewer.desktop", "Viewer",
         "Pushed app-1.mp4 to Viewer. The sources are unchanged. The open movie was not changed.", false},
        {apps / "broken", "broken", "broken did not open. It could not be started.", true},
        {apps / "gone", "Gone Viewer", "Gone Viewer is not on this computer. Remove it in Settings.", true},
    };
    int n = 0;
    for (const auto& c : cases) {
        const auto movie = folder / ("app-" + std::to_string(n++) + ".mp4");
        // The missing application is refused before a movie is written. A save path queued for it
        // would stay unused and be handed to the next panel, and waiting for a writer that never
        // starts would fail the test.
        const bool present = c.app != apps / "gone";
        if (present) // a missing application is refused before the panel
            desk.prompter.savePaths.push_back(pathText(movie));
        model->pushToSavedApp(pathText(c.app), QString::fromUtf8(c.shownName));
        if (present) {
            ASSERT_TRUE(finished());
        }
        EXPECT_EQ(model->message().toStdString(), c.message);
        EXPECT_EQ(model->problem(), c.problem);
        EXPECT_EQ(fs::exists(movie), present) << "the written movie stays where it was written";
    }
    // Each started application got the written movie as its argument.
    auto received = [&] {
        // Until a viewer has run, the file does not exist; the stream then fails to open and the
        // result is an empty list, so this can be polled safely. The lines are sorted because the
        // two programs run on their own and may append in either order.
        std::ifstream got(apps / "got");
        std::vector<std::string> lines;
        for (std::string line; std::getline(got, line);)
            lines.push_back(line);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    const std::vector<std::string> expected{(folder / "app-0.mp4").string(), (folder / "app-1.mp4").string()};
    EXPECT_TRUE(docfixture::waitUntil([&] { return received() == expected; })) << received().size();

    // The application chooser hands its choice on.
    desk.prompter.openPaths.push_back(pathText(apps / "viewer"));
    desk.prompter.savePaths.push_back(pathText(folder / "chosen.mp4"));
    model->pushToApp();
    ASSERT_TRUE(finished());
    EXPECT_EQ(desk.prompter.openPanels.back().prompt, "Choose App");
    EXPECT_TRUE(model->message().startsWith("Pushed chosen.mp4 to viewer. "))
        << model->message().toStdString();
    // A chosen application entry goes by its own name, not its file's.
    desk.prompter.openPaths.push_back(pathText(apps / "org.example.Viewer.desktop"));
    desk.prompter.savePaths.push_back(pathText(folder / "entry.mp4"));
    model->pushToApp();
    ASSERT_TRUE(finished());
    EXPECT_TRUE(model->message().startsWith("Pushed entry.mp4 to Viewer. "))
        << model->message().toStdString();

    // A source of the edit is never written over.
    desk.prompter.savePaths.push_back(countingMovie());
    // The scripted answer is the open movie's own path. No writer starts, so there is no busy
    // change to wait for, and the test just lets the refusal arrive.
    model->pushToFolder(std::nullopt);
    docfixture::settle(100);
    EXPECT_EQ(model->message(), "That file is a movie Halvorin has open. Choose another name.");
}

// The posts run one after another into the same folder and depend on each other: every movie
// written so far stays, so the numbers in the names, 2, 3 and 5, count the posts before them.
// Adding or moving a post changes the names expected further down.
TEST_F(ExportDocument, PostsGoToUniqueNamesInTheVideosFolder) {
    const OwnVideos videos;
    const auto bin = freshDir("document-bin");
    // Stands in for the system's mail helper and records the arguments it gets. The folder is not
    // on PATH yet, so the two posts before the mail one are not affected.
    writeScript(bin / "xdg-email", "echo \"$@\" > " + (bin / "mailed").string());
    const QByteArray oldPath = qgetenv("PATH");
    const auto folder = videos.folder();

    model->postCopy();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(), "Copied document-counting-Halvorin.mp4. The sources are unchanged. It is in "
                                "Videos/Halvorin. The open movie was not changed.");
    EXPECT_EQ(QGuiApplication::clipboard()->mimeData()->urls(),
              QList<QUrl>{QUrl::fromLocalFile(pathText(folder / "document-counting-Halvorin.mp4"))});

    model->postOther();
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(),
              "Choose a service. document-counting-Halvorin 2.mp4 is in Videos/Halvorin. The "
              "sources are unchanged. The open movie was not changed.");
    EXPECT_EQ(model->shareURL(), QUrl::fromLocalFile(pathText(folder / "document-counting-Halvorin 2.mp4")));

    // Mail through xdg-email; without it, Mail is a missing service like the others.
    qputenv("PATH", QByteArray::fromStdString(bin.string()) + ":" + oldPath);
    model->post(QString::fromLatin1(SocialCatalog::mail));
    ASSERT_TRUE(finished());
    EXPECT_EQ(model->message(),
              "Posted document-counting-Halvorin 3.mp4 with Mail. The sources are unchanged. The "
              "open movie was not changed.");
    ASSERT_TRUE(docfixture::waitUntil([&] { return fs::exists(bin / "mailed"); }));
    // Where no mail program answers, xdg-email gives up after a while: the status line says so.
    writeScript(bin / "xdg-email", "exit 3");
    model->post(QString::fromLatin1(SocialCatalog::mail));
    ASSERT_TRUE(finished());
    // The movie is written and the writer ends before the mail program's failure is known, so
    // finished() alone comes too early and the test waits for the problem flag as well. The movie
    // is kept as number 4, which is why the next post is number 5.
    ASSERT_TRUE(docfixture::waitUntil([&] { return model->problem(); }));
    EXPECT_EQ(model->message(), "Mail cannot take this movie. It is saved in Videos/Halvorin.");

    // An application of the Post list is named as the menu shows it.
    writeScript(bin / "viewer", "true");
    std::ofstream(bin / "org.example.Viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Viewer\nExec=" << (bin / "viewer").string() << " %f\n";
    model->postToSavedApp(pathText(bin / "org.example.Viewer.desktop"), QStringLiteral("Viewer"));
    ASSERT_TRUE(finished());
    EXPECT_EQ(
        model->message(),
        "Posted document-counting-Halvorin 5.mp4 to Viewer. The sources are unchanged. The open movie was "
        "not changed.");
    // With a PATH that leads nowhere no helper program can be found. The message is checked
    // directly after each call, so the refusal has to come at once, and the list at the end of the
    // test shows that these calls wrote no movie.
    qputenv("PATH", "/nonexistent");
    for (const char* service :
         {SocialCatalog::mail, SocialCatalog::airDrop, SocialCatalog::messages, SocialCatalog::photos}) {
        model->post(QString::fromLatin1(service));
        EXPECT_EQ(model->message(), "That service is not available.") << service;
        EXPECT_TRUE(model->problem());
    }
    qputenv("PATH", oldPath);

    // A post that fails leaves no file in the folder: not the movie, not the claimed name.
    auto other = desk.document();
    // The document opens its own copy of the movie, which is then removed from disk, so the post
    // is accepted and fails later, when it needs the source. Its busy changes need a spy of their
    // own, as the fixture's spy watches the other model.
    const auto doomed = freshDir("document-doomed") / "doomed.mp4";
    fs::copy_file(countingMovie().toStdString(), doomed);
    ASSERT_TRUE(docfixture::openAndWait(*other, pathText(doomed)));
    fs::remove(doomed);
    QSignalSpy otherBusy(other.get(), &PlayerModel::busyChanged);
    other->postCopy();
    ASSERT_TRUE(finishedWriting(otherBusy));
    EXPECT_TRUE(other->problem()) << other->message().toStdString();
    // The names are in byte order: a space (32) sorts before a dot (46), so the numbered names
    // come before the plain one. The failed post would have shown up here as a sixth name.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{
                                   "document-counting-Halvorin 2.mp4", "document-counting-Halvorin 3.mp4",
                                   "document-counting-Halvorin 4.mp4", "document-counting-Halvorin 5.mp4",
                                   "document-counting-Halvorin.mp4"}));
}

// While a post is written nothing stands under a visible name; the whole movie then takes the first name
// still free, and a file someone put under its name meanwhile is left as it is.
TEST_F(ExportDocument, APostShowsNoNameUntilItIsWholeAndReplacesNothing) {
    const OwnVideos videos;
    const auto folder = videos.folder();
    const auto first = folder / "document-counting-Halvorin.mp4";
    // Empty until the first busy signal has been seen. That separates a folder that was looked at
    // and had no visible names from a handler that never ran.
    std::optional<std::vector<std::string>> seenWhileWriting;
    // The lambda runs directly inside the signal, so it acts at the moment writing is announced.
    // Later signals are ignored once a listing has been taken.
    const auto watch = QObject::connect(model.get(), &PlayerModel::busyChanged, [&](bool writing) {
        if (!writing || seenWhileWriting)
            return;
        // The listing must come before the stranger's file is written, or that file would itself
        // be counted as a visible name.
        seenWhileWriting = visibleEntries(folder);
        // Someone saves a file of their own under the name the post would have taken.
        std::ofstream(first, std::ios::binary | std::ios::trunc) << "someone else's";
    });
    model->postCopy();
    ASSERT_TRUE(finished());
    // The lambda refers to local variables of this test, while the model belongs to the fixture
    // and outlives them. A later busy signal would otherwise reach variables that no longer exist.
    QObject::disconnect(watch);
    ASSERT_TRUE(seenWhileWriting);
    EXPECT_EQ(*seenWhileWriting, std::vector<std::string>{}) << "no name is shown before the movie is whole";
    EXPECT_FALSE(model->problem()) << model->message().toStdString();
    EXPECT_EQ(
        model->message().toStdString(),
        "Copied document-counting-Halvorin 2.mp4. The sources are unchanged. It is in Videos/Halvorin. The "
        "open movie was not changed.");
    EXPECT_TRUE(testsupport::fileBytes(first) == "someone else's")
        << "a file put under the name was replaced";
    EXPECT_EQ(writerchecks::movieFacts(folder / "document-counting-Halvorin 2.mp4").at("v:codec_name"),
              "h264");
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"document-counting-Halvorin 2.mp4",
                                                         "document-counting-Halvorin.mp4"}));
}

TEST_F(ExportDocument, PullOpensTheChosenMovieAndTheCameraFlagIsSet) {
    const auto drive = freshDir("document-drive");
    const auto movie = drive / "pulled.mp4";
    // The movie is copied to the pretended drive, so the path the document reports can come only
    // from the chosen file and not from the movie the fixture has open.
    fs::copy_file(countingMovie().toStdString(), movie);
    auto empty = desk.document();
    desk.prompter.openPaths.push_back(pathText(movie));
    empty->pullFromVolume(pathText(drive));
    ASSERT_TRUE(docfixture::waitUntil([&] { return !empty->reel().media.empty(); }));
    EXPECT_EQ(empty->reel().media.front().path, movie.string());
    const auto& panel = desk.prompter.openPanels.back();
    EXPECT_EQ(panel.prompt, "Pull");
    EXPECT_EQ(panel.message, "Opens a movie from that drive.");
    EXPECT_EQ(panel.startFolder, pathText(drive));

    // With no device named, the camera view is still shown and the camera ID stays empty.
    empty->beginCamera(std::nullopt);
    EXPECT_EQ(empty->cameraID(), "");
    EXPECT_TRUE(empty->showCamera());
}

TEST_F(ExportDocument, ACopyThePlannerRefusesIsNeitherOfferedNorChosen) {
    // A single untouched piece, but a QuickTime movie cannot hold VP9: the planner refuses its copy.
    const auto vp9 = QString::fromStdString(
        testsupport::makeMovie("document-vp9.webm",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1", "-c:v",
                                "libvpx-vp9", "-deadline", "realtime"})
            .string());
    auto other = desk.document();
    ASSERT_TRUE(docfixture::openAndWait(*other, vp9));
    QSignalSpy otherBusy(other.get(), &PlayerModel::busyChanged);
    const auto folder = freshDir("document-refused-copy");

    // The panel: no copy item, and a caption that names no join.
    desk.settings->setDelivery(Delivery::copy);
    // An empty choice cancels the panel. The test only needs what the panel offered, and no movie
    // is written in this half.
    desk.prompter.exportChoices.push_back(std::nullopt);
    const auto asked = desk.prompter.exportAccessories.size();
    other->exportInteractive();
    ASSERT_TRUE(docfixture::waitUntil([&] { return desk.prompter.exportAccessories.size() > asked; }));
    const auto& accessory = desk.prompter.exportAccessories.back();
    EXPECT_EQ(accessory.choices, (std::vector{Delivery::h264, Delivery::hevc, Delivery::prores}));
    EXPECT_EQ(accessory.delivery, Delivery::h264);
    EXPECT_TRUE(accessory.line().startsWith("document-vp9.webm cannot be copied frame for frame: a QuickTime "
                                            "movie cannot hold its tracks as they are. "))
        << accessory.line().toStdString();

    // A hand-off that prefers copies writes the preferred format instead.
    desk.settings->setHandoffCopies(true);
    desk.settings->setDelivery(Delivery::h264);
    desk.prompter.savePaths.push_back(pathText(folder / "pushed.mov"));
    other->pushToFolder(pathText(folder));
    ASSERT_TRUE(finishedWriting(otherBusy));
    EXPECT_FALSE(other->problem()) << other->message().toStdString();
    // The given name ended in .mov, as a copy would. That it became .mp4 shows that the fallback
    // was decided before the name was corrected, and that H.264 was written.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"pushed.mp4"});
}

// Runs one document for each source with copy as the preferred format. A refused copy must fall
// back to H.264 and give its reason first in the caption; an offered one is carried out and
// compared frame by frame with its source.
TEST_F(ExportDocument, ACopyIsOfferedAndExactOrTheCaptionStartsWithWhyNot) {
    // A second of picture and sound in these codecs.
    const auto second = [](std::vector<std::string> codecs) {
        std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=176x144:rate=25:duration=1",
                                           "-f", "lavfi", "-i", "sine=duration=1"};
        // ffmpeg applies options to the file named after them. The codecs therefore have to follow
        // both inputs, or they would be taken as settings for reading.
        arguments.insert(arguments.end(), codecs.begin(), codecs.end());
        return arguments;
    };
    const auto tracks = [](const std::string& file) {
        return file +
               " cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they are. ";
    };
    struct Case {
        std::string file;
        std::vector<std::string> arguments;
        std::string refusal; // how the caption starts; "" when the copy is offered
    } cases[] = {
        {"offer-opus.mp4", second({"-c:v", "libx264", "-c:a", "libopus"}), tracks("offer-opus.mp4")},
        {"offer-flac.mp4", second({"-c:v", "libx264", "-c:a", "flac", "-strict", "-2"}),
         tracks("offer-flac.mp4")},
        {"offer-vp8.webm", second({"-c:v", "libvpx", "-c:a", "libopus"}), tracks("offer-vp8.webm")},
        {"offer-alpha.webm",
         second({"-c:v", "libvpx-vp9", "-pix_fmt", "yuva420p", "-deadline", "realtime", "-c:a", "libopus"}),
         tracks("offer-alpha.webm")},
        {"offer-ffv1.mkv", second({"-c:v", "ffv1", "-c:a", "flac"}), tracks("offer-ffv1.mkv")},
        {"offer-unindexed.flv", second({"-c:v", "libx264", "-c:a", "aac"}),
         "offer-unindexed.flv cannot be copied frame for frame: it cannot be searched. "},
        {"offer-h263.3gp", second({"-c:v", "h263", "-c:a", "aac", "-ar", "8000", "-ac", "1"}),
         tracks("offer-h263.3gp")},
        // Six pictures a second apart, shown up to two seconds after they are decoded: offered, and exact.
        {"offer-one-a-second.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1:duration=6", "-c:v", "libx264"},
         ""},
        {"offer-one-a-second-p.mp4",
         {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=1:duration=6", "-c:v", "libx264", "-bf", "0"},
         ""},
    };
    const auto folder = freshDir("document-offered-copies");
    desk.settings->setDelivery(Delivery::copy);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto source = testsupport::makeMovie(c.file, c.arguments);
        auto document = desk.document();
        ASSERT_TRUE(docfixture::openAndWait(*document, pathText(source)));
        QSignalSpy writing(document.get(), &PlayerModel::busyChanged);
        const auto out = folder / (source.stem().string() + "-copy.mov");
        // Where a refusal is expected the panel is cancelled, so no writer starts and the case
        // ends with the caption. Where the copy is expected, the answer asks for it under a name
        // made from the source, such as offer-one-a-second-copy.mov.
        desk.prompter.exportChoices.push_back(
            c.refusal.empty() ? std::optional(ExportChoice{out, Delivery::copy}) : std::nullopt);
        const auto asked = desk.prompter.exportAccessories.size();
        document->exportInteractive();
        ASSERT_TRUE(docfixture::waitUntil([&] { return desk.prompter.exportAccessories.size() > asked; }));
        const auto accessory = desk.prompter.exportAccessories.back();
        // Copy stands last in the list when it is offered, as the first export test shows, so
        // looking at the last choice is enough.
        const bool offered = accessory.choices.back() == Delivery::copy;
        EXPECT_EQ(offered, c.refusal.empty());
        if (!c.refusal.empty()) {
            EXPECT_EQ(accessory.delivery, Delivery::h264);
            EXPECT_TRUE(accessory.line().startsWith(QString::fromStdString(c.refusal)))
                << accessory.line().toStdString();
            continue;
        }
        if (!offered)
            continue;
        ASSERT_TRUE(finishedWriting(writing));
        EXPECT_FALSE(document->problem()) << document->message().toStdString();
        // The comparison covers a source encoded with the default reordering of frames and one
        // with -bf 0, which has none, so both orders of storing pictures have to survive the copy.
        EXPECT_EQ(writerchecks::frameHashes(out), writerchecks::frameHashes(source));
    }
}
