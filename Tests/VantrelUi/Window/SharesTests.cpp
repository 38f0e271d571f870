// Every finished file, written onto the file systems people keep movies on: FUSE mounts made here that
// refuse what ext4 allows (the no-replace rename, chmod, hard links). Each writer must put its whole file in
// place, or say why in its own words; a mode that cannot be kept is no failure; and two writers placing one
// name at one instant never replace each other's file.
#include "DocumentFixture.h"
#include "ExportEngineFixture.h"
#include "TakeFixtures.h"
#include "WriterChecks.h"

#include <FuseMount.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Document/StillFrame.h>
#include <Vantrel/Feedback/FeedbackSender.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/ScreenRecorder.h>
#include <Vantrel/Services/TakeRecorder.h>
#include <VantrelUi/Window/PhotosSheet.h>

#include <QImage>
#include <QRandomGenerator>
#include <QSignalSpy>

#include <fstream>
#include <functional>
#include <iostream>
#include <latch>
#include <set>
#include <thread>

using namespace vantrel;
namespace fs = std::filesystem;
using fusemount::Kind;

namespace {

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

const std::string olderBytes = R"({"older": "bytes"})";

// Puts a file in the writer's way, making any folders it needs, and returns the path so it can
// serve as the target. The stream is a temporary, so the bytes are flushed and the file closed
// before the writer starts.
fs::path older(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << olderBytes;
    return path;
}

// 2 s at 25 frames a second, each showing its index, with sound.
fs::path countingMovie() {
    // These numbers carry the later checks: 2 seconds at 25 frames make the 50 frames expected of
    // Post, and the frame-exact copy takes frames 10 to 29 out of them.
    return testsupport::makeCountingMovie("shares-counting.mp4", {.width = 64,
                                                                  .height = 48,
                                                                  .rate = 25,
                                                                  .seconds = 2,
                                                                  .bFrames = 2,
                                                                  .keyInterval = 10,
                                                                  .sound = true});
}

// What a writer on a mount was told when it failed, or nothing. Each checks what it left itself.
using Write = std::function<std::optional<std::string>(const fs::path& folder)>;
// The name only labels failures. An empty result from the function means success, so a writer that
// fails has to return some text.
struct Writer {
    const char* name;
    Write write;
};

// Turns the Qt side's convention, where an empty string means no complaint, into the empty
// optional that the tests read as success.
std::optional<std::string> sentence(const QString& said) {
    return said.isEmpty() ? std::nullopt : std::optional(said.toStdString());
}

// The names anyone browsing sees, and the hidden ones: no partial may be left.
void expectOnly(const fs::path& folder, const std::vector<std::string>& names) {
    EXPECT_EQ(testsupport::entries(folder), names) << "nothing else is left in " << folder;
}

// Videos/Halvorin of this test while it lives, in a folder of the caller's choice.
struct OwnVideos {
    // Saved by the member initialiser, which runs before the constructor body overwrites the
    // variable. The destructor puts this value back.
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    explicit OwnVideos(const fs::path& videos) {
        const auto home = testsupport::freshDir("shares-config");
        fs::create_directories(videos);
        // user-dirs.dirs in the configuration folder is where the XDG user folders are looked up.
        // The variable is pointed there only after the file is written and closed, so a lookup
        // never meets a half-made configuration.
        std::ofstream(home / "user-dirs.dirs") << "XDG_VIDEOS_DIR=\"" << videos.string() << "\"\n";
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(home.string()));
    }
    ~OwnVideos() { qputenv("XDG_CONFIG_HOME", config); }
    // A copy would restore the environment a second time, possibly while the original still relies
    // on its own value.
    OwnVideos(const OwnVideos&) = delete;
    OwnVideos& operator=(const OwnVideos&) = delete;
};

class Shares : public ::testing::Test {
protected:
    // The application must exist before the document is made, and the movie must be fully open
    // before a test begins, because the Post writer sends this very model.
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure());
        model = desk.document();
        ASSERT_TRUE(docfixture::openAndWait(*model, text(countingMovie())));
        desk.settings->setHandoffCopies(false);
        desk.settings->setRevealExport(false);
    }
    // The outbox override is static and outlives the fixture. Left in place, it would send later
    // notes to a folder on a mount that is gone.
    void TearDown() override { FeedbackSender::setOutboxForTesting({}); }

    // Builds the list anew on each call. Some of the lambdas capture the fixture, so the list must
    // not outlive it. Each one runs its writer, returns the complaint if there is one, and
    // otherwise checks the file itself. The empty results are spelled out as
    // std::optional<std::string>() because all returns of a lambda without a declared type must
    // agree.
    std::vector<Writer> writers() {
        return {
            {"project saved over an older one",
             [this](const fs::path& folder) {
                 const auto target = older(folder / "cut.halvorin");
                 auto project = desk.document();
                 // The reel's file name occurs nowhere in the older bytes, so finding it in the
                 // saved file shows that they were replaced. The project is marked dirty first so
                 // that a successful save has something to clear.
                 project->setReel(VantrelKit::Reel::opened("/movies/cut.mov", 4 * testsupport::second));
                 project->setDirty(true);
                 desk.prompter.savePaths = {text(target)};
                 project->saveProjectModal();
                 if (project->problem())
                     return sentence(project->message());
                 EXPECT_FALSE(project->dirty());
                 EXPECT_NE(testsupport::fileBytes(target).find("cut.mov"), std::string::npos);
                 expectOnly(folder, {"cut.halvorin"});
                 return std::optional<std::string>();
             }},
            {"still over an older one",
             [](const fs::path& folder) {
                 const auto target = older(folder / "cut-frame.png");
                 QImage picture(32, 24, QImage::Format_RGB32);
                 picture.fill(Qt::darkCyan);
                 if (auto said = StillFrame::writePng(picture, target))
                     return sentence(*said);
                 // The older bytes are no image and would load with an empty size; 32 by 24 can
                 // only come from the new picture.
                 EXPECT_EQ(QImage(text(target)).size(), QSize(32, 24));
                 expectOnly(folder, {"cut-frame.png"});
                 return std::optional<std::string>();
             }},
            {"settings",
             [](const fs::path& folder) {
                 const auto target = folder / "settings.json";
                 // The older address is on disk before the defaults are opened, so the flush has
                 // to replace an existing settings file, not just create one.
                 std::ofstream(target) << R"({"feedbackEmail": "older@example.org"})";
                 desktop::UserDefaults defaults(text(target));
                 defaults.set(QStringLiteral("feedbackEmail"), QStringLiteral("ann@example.org"));
                 if (!defaults.flush())
                     return sentence(defaults.takeNotice());
                 EXPECT_NE(testsupport::fileBytes(target).find("ann@example.org"), std::string::npos);
                 return std::optional<std::string>();
             }},
            {"note",
             [](const fs::path& folder) {
                 // The note is queued under the name n, which becomes n.json, so this older file
                 // sits exactly where the note must go.
                 older(folder / "n.json");
                 FeedbackSender::setOutboxForTesting(text(folder));
                 if (auto said = FeedbackSender::queue(QByteArray("{\"note\": 1}"), QStringLiteral("n")))
                     return sentence(*said);
                 EXPECT_EQ(testsupport::fileBytes(folder / "n.json"), "{\"note\": 1}");
                 expectOnly(folder, {"n.json"});
                 return std::optional<std::string>();
             }},
            {"Post",
             [this](const fs::path& folder) {
                 // Has to live until the end of this lambda: while it exists, the posted copy
                 // lands under this mount, and afterwards the environment is as before.
                 const OwnVideos videos(folder / "Videos");
                 // The spy is attached before postCopy so that no change of the busy state is
                 // missed.
                 QSignalSpy busy(model.get(), &PlayerModel::busyChanged);
                 model->postCopy();
                 // An empty spy means the work has not begun, and a last value of true means it is
                 // still running. Only a last value of false ends the wait early.
                 EXPECT_TRUE(docfixture::waitUntil(
                     [&] { return !busy.isEmpty() && !busy.constLast().at(0).toBool(); }, 120'000));
                 docfixture::settle(50);
                 if (model->problem())
                     return sentence(model->message());
                 const auto posted = folder / "Videos" / "Halvorin" / "shares-counting-Halvorin.mp4";
                 // All 50 frames must be there: 2 seconds at 25 a second. The file name is the
                 // opened movie's stem with -Halvorin added.
                 EXPECT_EQ(writerchecks::movieFacts(posted).at("v:nb_read_frames"), "50");
                 expectOnly(posted.parent_path(), {posted.filename().string()});
                 return std::optional<std::string>();
             }},
            {"Pull from Photos",
             [](const fs::path& folder) {
                 const auto copy = PulledMovie::import(text(countingMovie()), text(folder));
                 if (!copy)
                     return std::optional(copy.error().text);
                 // The import picks the name itself, so the path is taken from its answer. The
                 // bytes must equal the source, as nothing is encoded again.
                 const fs::path placed(copy->toStdString());
                 EXPECT_EQ(testsupport::fileBytes(placed), testsupport::fileBytes(countingMovie()));
                 expectOnly(folder, {placed.filename().string()});
                 return std::optional<std::string>();
             }},
            {"frame-exact copy over an older one",
             [](const fs::path& folder) {
                 const auto target = older(folder / "copy.mov");
                 exportfixture::Status status;
                 exportfixture::Preferences preferences;
                 exportfixture::RecordedEngine engine(status, preferences.get());
                 ExportJob job;
                 job.destination = target;
                 job.delivery = Delivery::copy;
                 // The last argument is a length, not an end: the piece starts at frame 10 (0.4 s)
                 // and runs for 20 frames (0.8 s). That is why the hashes from 10 up to, but not
                 // including, 30 are expected below.
                 job.reel = exportfixture::pieceOf(countingMovie(), 10 * testsupport::second / 25,
                                                   20 * testsupport::second / 25);
                 EXPECT_TRUE(engine.start(std::move(job)));
                 EXPECT_TRUE(exportfixture::finish(status));
                 if (status.problem)
                     return sentence(status.last());
                 const auto all = writerchecks::frameHashes(countingMovie());
                 EXPECT_EQ(writerchecks::frameHashes(target),
                           std::vector(all.begin() + 10, all.begin() + 30));
                 expectOnly(folder, {"copy.mov"});
                 return std::optional<std::string>();
             }},
            {"marked export over an older one",
             [](const fs::path& folder) {
                 const auto target = older(folder / "marked.mp4");
                 exportfixture::Status status;
                 exportfixture::Preferences preferences;
                 exportfixture::RecordedEngine engine(status, preferences.get());
                 ExportJob job;
                 job.destination = target;
                 job.delivery = Delivery::h264;
                 job.reel = exportfixture::pieceOf(countingMovie(), 0, 20 * testsupport::second / 25);
                 // The reel is copied into the callback because the job is moved into the engine;
                 // a reference to job.reel would point at a moved-from local. Both marks, at 0.2 s
                 // and 0.5 s, lie inside the 0.8 s piece, which gives the two chapters counted
                 // below.
                 job.chaptersReel = [reel = job.reel] {
                     return exportfixture::marked(reel, {200'000, 500'000});
                 };
                 EXPECT_TRUE(engine.start(std::move(job)));
                 EXPECT_TRUE(exportfixture::finish(status));
                 // An export can finish without a problem and still not have written its chapters.
                 // Its last sentence must therefore end with the chapters text, or it is returned
                 // as a complaint.
                 if (status.problem || !status.last().endsWith(ResultSentences::chaptersWritten))
                     return sentence(status.last());
                 EXPECT_EQ(writerchecks::chapters(target).size(), 2u);
                 expectOnly(folder, {"marked.mp4"});
                 return std::optional<std::string>();
             }},
            {"camera take",
             [](const fs::path& folder) {
                 TakeDevices devices;
                 // FFmpeg's generated test sources stand in for the devices, so no camera or
                 // microphone is needed. The realtime filters hold them to clock speed; without
                 // them a short take could take in far more than its time.
                 devices.camera = [](const QString&) {
                     return std::vector<media::CaptureInput>{
                         {"lavfi", "testsrc2=size=160x120:rate=30,realtime", {}}};
                 };
                 devices.microphones = [] {
                     return std::vector<media::CaptureInput>{
                         {"lavfi", "sine=frequency=440:sample_rate=48000,arealtime", {}}};
                 };
                 devices.folder = takes::folderAt(text(folder));
                 TakeRecorder recorder(devices);
                 recorder.prepare(QString());
                 // Waits for readiness or a problem, whichever comes first, so a failing device
                 // ends the wait early and its sentence is reported below.
                 EXPECT_TRUE(
                     takes::waitUntil([&] { return recorder.ready() || !recorder.problem().isEmpty(); }));
                 recorder.record();
                 takes::settle(700);
                 recorder.stop();
                 // stop only begins the ending: the file is finished later. The take is over once
                 // recording is off and there is either a file or a problem.
                 EXPECT_TRUE(takes::waitUntil(
                     [&] {
                         return !recorder.recording() && (recorder.file() || !recorder.problem().isEmpty());
                     },
                     20'000))
                     << "a take that ends says how: " << testsupport::entries(folder).size() << " entries";
                 // The problem is looked at first. If there is neither problem nor file, a fixed
                 // sentence makes the test fail, and the file is not dereferenced while empty.
                 if (!recorder.problem().isEmpty())
                     return sentence(recorder.problem());
                 if (!recorder.file())
                     return std::optional<std::string>("the take vanished without a word");
                 EXPECT_EQ(takes::facts(*recorder.file()).at("v:codec_name"), "h264");
                 expectOnly(folder, {"Take.mov"});
                 recorder.close(true);
                 return std::optional<std::string>();
             }},
            {"screen take",
             [this](const fs::path& folder) {
                 // The X display is made on first use and kept in the fixture, so the screen takes
                 // on later mounts share it.
                 if (!display)
                     display = std::make_unique<takes::XDisplay>(1280, 720);
                 // Without a display there is nothing to record; the empty result counts as no
                 // complaint, and the rest of this writer is passed over.
                 if (display->name().isEmpty())
                     return std::optional<std::string>();
                 ScreenDevices devices;
                 // The display name is copied into the callback, so the recorder does not reach
                 // back into the fixture for it.
                 devices.screen = [name = display->name()]() -> std::optional<ScreenArea> {
                     return ScreenArea{name, {}};
                 };
                 devices.windows = [] { return QList<QRect>{}; };
                 devices.folder = takes::folderAt(text(folder));
                 ScreenRecorder recorder(devices);
                 recorder.record();
                 EXPECT_TRUE(
                     takes::waitUntil([&] { return recorder.recording() || !recorder.problem().isEmpty(); }));
                 takes::settle(700);
                 recorder.stop();
                 // Stop offers Record again at once, while the take is still being finished.
                 recorder.record();
                 EXPECT_TRUE(takes::waitUntil(
                     [&] {
                         return !recorder.recording() && (recorder.file() || !recorder.problem().isEmpty());
                     },
                     20'000));
                 // Gives a second take, had the extra record call begun one, time to show itself.
                 // The folder check below then allows just Screen.mov.
                 takes::settle(500);
                 if (!recorder.problem().isEmpty())
                     return sentence(recorder.problem());
                 if (!recorder.file())
                     return std::optional<std::string>("the take vanished without a word");
                 EXPECT_EQ(takes::facts(*recorder.file()).at("v:codec_name"), "h264");
                 expectOnly(folder, {"Screen.mov"});
                 recorder.close(true);
                 return std::optional<std::string>();
             }},
        };
    }

    // Members are destroyed in reverse order: the model first, then the desk that made it, and the
    // display last.
    std::unique_ptr<takes::XDisplay> display;
    docfixture::Desk desk;
    std::unique_ptr<PlayerModel> model;
};

const Kind everyMount[] = {Kind::bindfs, Kind::bindfsNoChmod, Kind::fat, Kind::exfat};

} // namespace

// Each writer, on each mount, in a folder of its own: the whole file is in place and nothing is said.
TEST_F(Shares, EveryWriterPutsItsFileInPlaceOnEveryMount) {
    int mounted = 0;
    for (const Kind kind : everyMount) {
        const fusemount::Mount mount(kind);
        // An empty folder means that this kind of mount could not be made. The notice is printed
        // by hand because GTEST_SKIP returns from the test and would drop the remaining kinds; it
        // is used at the end, when none could be mounted.
        if (mount.folder().empty()) {
            std::cout << "[ skipped  ] " << fusemount::nameOf(kind) << ": " << mount.why() << "\n";
            continue;
        }
        ++mounted;
        int n = 0;
        for (const Writer& writer : writers()) {
            SCOPED_TRACE(std::string(writer.name) + " on " + fusemount::nameOf(kind));
            // The ten writers get folders 1 to 10, so the listing one writer checks never holds
            // another's files.
            const auto folder = mount.folder() / std::to_string(++n);
            fs::create_directories(folder);
            const auto said = writer.write(folder);
            // The message after << is evaluated only when the check fails, so the optional is
            // never dereferenced while empty.
            EXPECT_FALSE(said) << *said;
        }
    }
    if (mounted == 0)
        GTEST_SKIP() << "no FUSE mount could be made here";
}

// Two or three writers place a finished file under one name of a series at one instant, on mounts that
// refuse the no-replace rename: every file keeps its own bytes under its own name.
TEST(SharesRace, PlacingsOfOneNameAtOneInstantNeverReplaceEachOther) {
    int mounted = 0;
    for (const Kind kind : {Kind::bindfs, Kind::fat}) {
        const fusemount::Mount mount(kind);
        if (mount.folder().empty()) {
            std::cout << "[ skipped  ] " << fusemount::nameOf(kind) << ": " << mount.why() << "\n";
            continue;
        }
        ++mounted;
        SCOPED_TRACE(fusemount::nameOf(kind));
        for (int round = 0; round < 30; ++round) {
            // Alternates between two writers on even rounds and three on odd ones, so the 30
            // rounds give 15 of each.
            const int writers = 2 + round % 2;
            const auto folder = mount.folder() / ("round-" + std::to_string(round));
            fs::create_directories(folder);
            std::vector<fs::path> partials;
            for (int w = 0; w < writers; ++w) {
                // The partials lie in the destination folder itself, so placing one never crosses
                // file systems. Each holds its writer's number, which later tells whose bytes
                // ended up under which name.
                partials.push_back(folder / (".halvorin-partial-" + std::to_string(w) + ".mov"));
                std::ofstream(partials.back(), std::ios::binary) << "movie " << w;
            }
            // Sized before any thread starts and filled with an error, so a slot nobody wrote
            // reads as a failure. Each thread writes its own element and the vector never grows,
            // so no lock is needed.
            std::vector<media::Result<QString>> placed(writers, media::MediaError{"not placed"});
            // The latch lets go only when the last writer arrives, so the placings start as close
            // together as threads allow.
            std::latch start(writers);
            std::vector<std::thread> threads;
            for (int w = 0; w < writers; ++w)
                threads.emplace_back([&, w] {
                    start.arrive_and_wait();
                    placed[w] =
                        Handoff::placeUnderFreeName(partials[w], text(folder), "clip-Halvorin", "mov");
                });
            // Joining comes before any result is read, and before the ASSERT below, which may
            // leave the test; a thread still joinable at that point would end the program.
            for (auto& thread : threads)
                thread.join();
            std::set<QString> told;
            for (int w = 0; w < writers; ++w) {
                ASSERT_TRUE(placed[w]) << placed[w].error().text;
                told.insert(*placed[w]);
                EXPECT_EQ(testsupport::fileBytes(placed[w]->toStdString()), "movie " + std::to_string(w))
                    << "round " << round << ": " << placed[w]->toStdString() << " holds another movie";
            }
            // A set keeps equal names once, so two writers told the same name make it smaller than
            // the number of writers.
            EXPECT_EQ(told.size(), std::size_t(writers)) << "round " << round << ": one name told twice";
            // The count also shows that the partials are gone: with three writers, one left behind
            // would make four entries.
            EXPECT_EQ(testsupport::entries(folder).size(), std::size_t(writers)) << "round " << round;
            // The expectations above do not stop the test themselves, so the first bad round ends
            // it here and its messages are not buried under later ones.
            if (HasFailure())
                return;
        }
    }
    if (mounted == 0)
        GTEST_SKIP() << "no FUSE mount could be made here";
}
