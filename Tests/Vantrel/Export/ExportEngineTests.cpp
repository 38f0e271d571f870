// The export engine on real movies: every format written through a partial file and checked with ffprobe,
// frame-exact copies, chapters, Stop, failures and what is left on disk after each.
#include "ExportEngineFixture.h"

#include "../../Media/WriterChecks.h"

#include <Media/Asset.h>
#include <Media/ExportSession.h>
#include <Vantrel/Document/ResultSentences.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QElapsedTimer>
#include <QThreadPool>

#include <sys/mount.h>

#include <fstream>

// Jobs are written with designated initializers; the fields left out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vantrel;
using namespace exportfixture;
namespace fs = std::filesystem;

namespace {

// 2 s, 25 frames a second, a keyframe every 10 frames, with sound.
fs::path source() {
    // One frame lasts 40,000 microseconds here, so the two seconds hold frames 0 to 49, with
    // keyframes on 0, 10, 20, 30 and 40. The tests count on these numbers: a copy that starts at
    // frame 10 starts on a keyframe.
    return testsupport::makeCountingMovie("engine-source.mp4", {.width = 64,
                                                                .height = 48,
                                                                .rate = 25,
                                                                .seconds = 2,
                                                                .bFrames = 2,
                                                                .keyInterval = 10,
                                                                .sound = true});
}

// Long and large enough that Stop and changes reach it while it is being written.
fs::path longSource() {
    // Twenty seconds at 30 frames a second make 600 frames, and there is no sound. Three seconds
    // of it are 90 frames, the count the last test expects.
    return testsupport::makeMovie("engine-long.mp4",
                                  {"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=30:duration=20", "-c:v",
                                   "libx264", "-preset", "ultrafast", "-g", "30"});
}

// The source with its index at the front and only the first half of its frames: a copy that stopped early.
fs::path cutShortSource() {
    // With faststart the index lies ahead of the frames, so it survives the cut and still lists
    // frames that are gone. An index at the end would be cut off with them, and the movie would
    // fail on opening instead of partway through reading.
    return testsupport::cutBehindIndex(
        testsupport::makeCountingMovie(
            "engine-front-index.mp4",
            {.width = 64, .height = 48, .sound = true, .extra = {"-movflags", "+faststart"}}),
        "engine-cut-short.mp4");
}

// GoogleTest builds a new object for each test, so both members start from their defaults there. A
// test that runs several exports in a loop has to reset what it reads itself.
class ExportEngineTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no engine starts without the
    // application whose events carry its reports.
    void SetUp() override { ASSERT_TRUE(guiapp::ensure()); }
    // RecordedEngine keeps a reference to this object, so it must outlive the engine. Assigning
    // `{}` between cases empties it in place and leaves that reference valid.
    Status status;
    // The callbacks from get() point back at this object and read its fields when called, so a
    // field changed after the engine was built still counts.
    Preferences preferences;
};

} // namespace

// Runs one edit through each delivery and checks both sides of the result: what the engine
// reported, and what ffprobe finds in the file.
TEST_F(ExportEngineTest, EveryFormatWritesItsMovie) {
    struct Case {
        Delivery delivery;
        const char* file;
        const char* codec;
        // A brand is four characters long, hence the two spaces that pad "qt  ".
        const char* brand;
    } cases[] = {
        {Delivery::h264, "out.mp4", "h264", "isom"},
        {Delivery::hevc, "out-hevc.mp4", "hevc", "isom"},
        {Delivery::prores, "out.mov", "prores", "qt  "},
        {Delivery::copy, "copy.mov", "h264", "qt  "},
    };
    for (const auto& c : cases) {
        const auto folder = freshDir(std::string("formats-") + rawValue(c.delivery));
        // Without this reset, finish() would see the false left in `busy` by the case before and
        // could return before the new export ends.
        status = {};
        RecordedEngine engine(status, preferences.get());
        // The piece starts at 10 * 1,000,000 / 25 = 400,000 and lasts 1,200,000 microseconds,
        // which is frames 10 to 39. Multiplying before dividing keeps the integer arithmetic
        // exact.
        ASSERT_TRUE(engine.start({.destination = folder / c.file,
                                  .delivery = c.delivery,
                                  .reel = pieceOf(source(), 10 * second / 25, 30 * second / 25)}));
        // No events have been processed since start(), so the engine has to be busy by the time
        // that call returns.
        EXPECT_TRUE(engine.busy());
        ASSERT_TRUE(finish(status)) << rawValue(c.delivery);
        ASSERT_FALSE(status.problem) << status.last().toStdString();
        EXPECT_EQ(status.lines.front(), ResultSentences::exporting(c.delivery));
        EXPECT_EQ(status.last().toStdString(),
                  std::string("Exported ") + c.file + ". The sources are unchanged.");
        // Exactly one true and one false: a repeated report would fail here just as a missing one
        // would.
        EXPECT_EQ(status.busy, (std::vector{true, false}));
        EXPECT_EQ(status.progress, 1.0);
        EXPECT_FALSE(engine.busy());
        EXPECT_FALSE(engine.unfinished());
        EXPECT_EQ(entries(folder), std::vector<std::string>{c.file}) << "no partial file is left";
        const auto facts = writerchecks::movieFacts(folder / c.file);
        EXPECT_EQ(facts.at("v:codec_name"), c.codec) << rawValue(c.delivery);
        EXPECT_EQ(facts.at("v:width"), "64");
        EXPECT_EQ(facts.at("v:height"), "48");
        EXPECT_EQ(facts.at("v:nb_read_frames"), "30") << rawValue(c.delivery);
        EXPECT_EQ(writerchecks::brand(folder / c.file), c.brand);
        // Thirty frames of 40 ms make 1.2 s, and the tolerance is a little more than one frame.
        EXPECT_NEAR(writerchecks::duration(folder / c.file), 1.2, 0.05) << rawValue(c.delivery);
        if (c.delivery == Delivery::copy) {
            // The end of the range is exclusive, so begin() + 10 to begin() + 40 picks frames 10
            // to 39. Equal hashes mean the same pictures in the same order, which a frame count
            // alone would not show.
            const auto all = writerchecks::frameHashes(source());
            EXPECT_EQ(writerchecks::frameHashes(folder / c.file),
                      std::vector(all.begin() + 10, all.begin() + 40))
                << "a copy shows exactly the edit's frames";
        }
    }
}

// Opened as a document opens it, a movie exports with as many frames as it has, give or take one. MP3 beside
// the picture in FLV or Matroska ends with the encoder's padding, past the movie's stated end.
TEST_F(ExportEngineTest, AWholeMovieExportsWithItsOwnFrames) {
    struct Case {
        const char* file;
        std::vector<std::string> codecs;
    } cases[] = {
        {"engine-flv1-mp3.flv", {"-c:v", "flv1", "-c:a", "libmp3lame"}},
        {"engine-mpeg4-mp3.mkv", {"-c:v", "mpeg4", "-c:a", "libmp3lame"}},
    };
    // The sources themselves need this encoder, so without it there is nothing to export.
    if (!avcodec_find_encoder_by_name("libmp3lame"))
        GTEST_SKIP() << "ffmpeg has no libmp3lame encoder";
    for (const auto& c : cases) {
        std::vector<std::string> arguments{"-f", "lavfi", "-i", "testsrc2=size=400x300:rate=25:duration=4",
                                           "-f", "lavfi", "-i", "sine=duration=4"};
        // ffmpeg applies options to the next file named on its command line, so the codecs must
        // follow both inputs to count for the output.
        arguments.insert(arguments.end(), c.codecs.begin(), c.codecs.end());
        const auto movie = testsupport::makeMovie(c.file, arguments);
        // The movie is loaded only to learn its stated duration, which becomes the length of the
        // reel below.
        const auto asset = media::Asset::load(movie.string());
        ASSERT_TRUE(asset) << asset.error().text;
        const auto folder = freshDir(std::string("own-frames-") + c.file);
        status = {};
        RecordedEngine engine(status, preferences.get());
        ASSERT_TRUE(engine.start(
            {.destination = folder / "out.mp4",
             .delivery = Delivery::h264,
             .reel = VantrelKit::Reel::opened(movie.string(), (*asset)->duration().value_or(0))}));
        ASSERT_TRUE(finish(status)) << c.file;
        ASSERT_FALSE(status.problem) << status.last().toStdString();
        const auto frames = [](const fs::path& file) {
            return std::stoi(writerchecks::streamFacts(file, "v:0").at("nb_read_frames"));
        };
        // Four seconds at 25 frames a second give 100. Checking the source first keeps a badly
        // made movie from passing as a match for an equally short export.
        EXPECT_EQ(frames(movie), 100) << c.file;
        EXPECT_NEAR(frames(folder / "out.mp4"), frames(movie), 1) << c.file;
    }
}

// `reel` carries no marks, and the marked one is handed out only by the chaptersReel callback.
// Chapters found in the file must therefore have come from that callback.
TEST_F(ExportEngineTest, ChaptersComeFromTheReelAsItIsWhenWritingEnds) {
    const auto reel = pieceOf(source(), 0, 2 * second);
    struct Case {
        const char* name;
        Delivery delivery;
        bool chapters;
        std::vector<VantrelKit::Micros> marksAtEnd;
        // The extra sentence expected in the final status, or nothing when no chapters are
        // written.
        std::optional<QString> sentence;
        // How many chapters ffprobe should find in the finished file.
        size_t read;
    } cases[] = {
        {"marks become chapters",
         Delivery::h264,
         true,
         {500'000, 1'200'000},
         ResultSentences::chaptersWritten,
         2},
        {"the preference is off", Delivery::h264, false, {500'000}, std::nullopt, 0},
        {"a copy keeps its marks in the project", Delivery::copy, true, {500'000}, std::nullopt, 0},
        {"no marks", Delivery::h264, true, {}, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        const auto folder = freshDir("chapters");
        const auto out = folder / (c.delivery == Delivery::copy ? "m.mov" : "m.mp4");
        status = {};
        // Set for each case, since `preferences` lives through the whole loop and would otherwise
        // keep the value of the case before.
        preferences.chapters = c.chapters;
        RecordedEngine engine(status, preferences.get());
        // The reel written has no marks; the one read at the end has.
        ASSERT_TRUE(
            engine.start({.destination = out, .delivery = c.delivery, .reel = reel, .chaptersReel = [&] {
                              // The lambda refers to `c` and `reel` instead of copying them, so
                              // the export has to end within this pass of the loop, which finish()
                              // below waits for.
                              return marked(reel, c.marksAtEnd);
                          }}));
        ASSERT_TRUE(finish(status)) << c.name;
        const auto expected =
            ResultSentences::finished(QString::fromStdString(out.filename().string()), true, c.sentence);
        EXPECT_EQ(status.last(), expected) << c.name;
        const auto chapters = writerchecks::chapters(out);
        // Fatal on purpose: the index into `chapters` below relies on this count.
        ASSERT_EQ(chapters.size(), c.read) << c.name;
        if (c.read) {
            // A mark at 500,000 microseconds must start its chapter at 0.5 s.
            EXPECT_NEAR(chapters[0].start, 0.5, 0.001) << c.name;
        }
        EXPECT_EQ(entries(folder).size(), 1u) << c.name;
    }
}

// Covers the texts around a custom verb: the status gets the whole sentence, while `done` receives
// the path and only the part about the sources.
TEST_F(ExportEngineTest, AVerbGivesTheHandOffSentenceAndDoneGetsTheSourcesSentence) {
    const auto folder = freshDir("verb");
    // With revealing on, the finished path must turn up in `revealed` exactly once.
    preferences.reveal = true;
    fs::path given;
    QString kept;
    RecordedEngine engine(status, preferences.get());
    // No chaptersReel is given here, so the mark at 100,000 in the reel itself is what leads to
    // the sentence about markers.
    ASSERT_TRUE(engine.start({.destination = folder / "clip-Halvorin.mp4",
                              .verb = QStringLiteral("Pushed"),
                              .reel = marked(pieceOf(source(), 0, second), {100'000}),
                              .done = [&](const fs::path& path, const QString& sources) {
                                  given = path;
                                  kept = sources;
                                  // The status text is already set, so the finishing step may replace it.
                                  EXPECT_TRUE(status.last().startsWith("Pushed clip-Halvorin.mp4. "));
                              }}));
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(status.last().toStdString(),
              "Pushed clip-Halvorin.mp4. The sources are unchanged. The open movie was "
              "not changed. Markers were written as chapters.");
    EXPECT_EQ(given, folder / "clip-Halvorin.mp4");
    EXPECT_EQ(kept, ResultSentences::unchanged);
    EXPECT_EQ(preferences.revealed,
              std::vector{QString::fromStdString((folder / "clip-Halvorin.mp4").string())});
}

TEST_F(ExportEngineTest, FailuresSayWhyAndLeaveNothingBehind) {
    auto turned = pieceOf(source(), 0, second);
    // A turned picture cannot come from copying the stream as it is, so the delivery must be
    // refused.
    turned.quarterTurns = 1;
    auto missing = pieceOf(testsupport::scratchDir() / "no-such-movie.mp4", 0, second);
    // One untouched piece, named for a copy without opening it; the planner refuses it (no VP9 in QuickTime).
    auto vp9 = pieceOf(testsupport::makeMovie("engine-vp9.webm",
                                              {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=1",
                                               "-c:v", "libvpx-vp9", "-deadline", "realtime"}),
                       0, second / 2);
    struct Case {
        const char* name;
        Delivery delivery;
        VantrelKit::Reel reel;
        std::string sentence;
    } cases[] = {
        {"a turned reel cannot be copied", Delivery::copy, turned,
         "Copy the picture is not available for this movie."},
        {"an empty reel", Delivery::h264, VantrelKit::Reel{}, "Open a movie first."},
        {"a source that is gone", Delivery::copy, missing,
         "Copy the picture is not available for this movie."},
        {"a single piece the planner refuses", Delivery::copy, vp9,
         "Copy the picture is not available for this movie."},
        {"a source cut short behind its index", Delivery::h264, pieceOf(cutShortSource(), 0, 2 * second),
         "engine-cut-short.mp4 could not be read: it is cut short and its later frames are missing."},
    };
    for (const auto& c : cases) {
        const auto folder = freshDir("failures");
        status = {};
        // Declared inside the loop, so each case has to set `dropped` afresh and cannot pass on
        // the strength of an earlier one.
        bool dropped = false, done = false;
        // Revealing is switched on so that an empty `revealed` at the end shows that the failure
        // held it back, not the preference.
        preferences.reveal = true;
        preferences.revealed.clear();
        RecordedEngine engine(status, preferences.get());
        // start() returns true even for these jobs. The refusal comes through the status and
        // `dropped`, not through the return value.
        ASSERT_TRUE(engine.start({.destination = folder / "out.mov",
                                  .delivery = c.delivery,
                                  .reel = c.reel,
                                  .done = [&](auto&&...) { done = true; },
                                  .dropped = [&] { dropped = true; }}));
        ASSERT_TRUE(finish(status)) << c.name;
        EXPECT_TRUE(status.problem) << c.name;
        EXPECT_EQ(status.last().toStdString(), c.sentence) << c.name;
        EXPECT_EQ(status.busy, (std::vector{true, false})) << c.name;
        EXPECT_TRUE(entries(folder).empty()) << c.name;
        // A failed job ends through `dropped` alone: `done` stays uncalled and no path is
        // revealed.
        EXPECT_TRUE(dropped && !done && preferences.revealed.empty()) << c.name;
    }
}

TEST_F(ExportEngineTest, APlaceThatFailsLeavesTheDestinationAsItWas) {
    const auto folder = freshDir("place");
    // A file cannot be renamed over a directory, and the folder inside keeps this one from being
    // empty, so the movie has no way to take the name.
    fs::create_directories(folder / "taken.mp4" / "inside");
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(engine.start({.destination = folder / "taken.mp4", .reel = pieceOf(source(), 0, second)}));
    ASSERT_TRUE(finish(status));
    EXPECT_TRUE(status.problem);
    // The reason is left open; what matters is that the text does not claim success.
    EXPECT_FALSE(status.last().startsWith("Exported")) << status.last().toStdString();
    // The directory is the sole entry, so the partial file is gone as well.
    EXPECT_EQ(entries(folder), std::vector<std::string>{"taken.mp4"});
    EXPECT_TRUE(fs::is_directory(folder / "taken.mp4" / "inside"));
}

TEST_F(ExportEngineTest, AFolderThatCannotBeWrittenFails) {
    // Permission bits do not hold root back, so the export would succeed and the test would prove
    // nothing.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders";
    const auto folder = freshDir("read-only");
    // Read and execute without write: the folder can still be listed and entered, but no file can
    // be created in it.
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(engine.start({.destination = folder / "out.mp4", .reel = pieceOf(source(), 0, second)}));
    ASSERT_TRUE(finish(status));
    // Write access comes back before the checks, so that the folder can be cleared away later.
    fs::permissions(folder, fs::perms::owner_all);
    EXPECT_TRUE(status.problem);
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(ExportEngineTest, AWriteFailureNamesTheChosenFile) {
    // The movie is written under a hidden name, but the user only knows the one they chose.
    const auto folder = freshDir("not-a-folder");
    // A plain file stands where the path needs a folder, so creating anything below it fails with
    // "Not a directory".
    std::ofstream(folder / "plain") << "a file, not a folder";
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(
        engine.start({.destination = folder / "plain" / "out.mp4", .reel = pieceOf(source(), 0, second)}));
    ASSERT_TRUE(finish(status));
    EXPECT_TRUE(status.problem);
    EXPECT_EQ(status.last().toStdString(), "out.mp4 could not be written: Not a directory.");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"plain"});
}

TEST_F(ExportEngineTest, AFullDiskFailsWithoutAPartialFile) {
    const auto folder = freshDir("full");
    // Mounting a 64 KiB file system over the folder gives a disk that really fills up, without
    // touching the space of the real one.
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "a small tmpfs needs the right to mount: " << std::strerror(errno);
    RecordedEngine engine(status, preferences.get());
    // Ten seconds of ProRes at 640x480 need far more than 64 KiB, so the disk fills during
    // writing.
    ASSERT_TRUE(engine.start({.destination = folder / "out.mov",
                              .delivery = Delivery::prores,
                              .reel = pieceOf(longSource(), 0, 10 * second)}));
    ASSERT_TRUE(finish(status));
    // Listed before unmounting, because afterwards the path shows the folder underneath, which is
    // empty whatever the export left on the small disk.
    const auto left = entries(folder);
    ::umount(folder.c_str());
    EXPECT_TRUE(status.problem);
    EXPECT_EQ(status.last().toStdString(), "out.mov could not be written: the disk is full.");
    // GoogleTest evaluates the message only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(left.empty()) << left.front();
}

TEST_F(ExportEngineTest, StopCancelsAtAnyMomentAndKeepsAnOldDestination) {
    // The first pass stops directly after start(), before any events are processed. The second
    // waits until a session exists and has made progress.
    for (const bool whilePreparing : {true, false}) {
        const auto folder = freshDir("stop");
        std::ofstream(folder / "out.mp4") << "the old movie";
        status = {};
        RecordedEngine engine(status, preferences.get());
        ASSERT_TRUE(
            engine.start({.destination = folder / "out.mp4", .reel = pieceOf(longSource(), 0, 20 * second)}));
        if (!whilePreparing) {
            ASSERT_TRUE(waitUntil([&] { return engine.session() && engine.session()->progress() > 0; }));
        }
        engine.stopExport();
        ASSERT_TRUE(finish(status));
        EXPECT_EQ(status.last(), ResultSentences::cancelled) << whilePreparing;
        // Cancelling is reported through `said`, not `failed`, so the document does not show it as
        // a problem.
        EXPECT_FALSE(status.problem);
        EXPECT_EQ(status.busy, (std::vector{true, false}));
        EXPECT_EQ(entries(folder), std::vector<std::string>{"out.mp4"}) << whilePreparing;
        std::ifstream old(folder / "out.mp4");
        // The name alone would also match a replaced file, so the old contents are compared too.
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(old), {}), "the old movie");
    }
}

TEST_F(ExportEngineTest, OneWriterAtATime) {
    const auto folder = freshDir("busy");
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(engine.start({.destination = folder / "first.mp4", .reel = pieceOf(source(), 0, second)}));
    // A copy taken before the second start(), so that any line added by the refusal shows up as a
    // difference.
    const auto said = status.lines;
    bool dropped = false;
    EXPECT_FALSE(engine.start({.destination = folder / "second.mp4",
                               .reel = pieceOf(source(), 0, second),
                               .dropped = [&] { dropped = true; }}));
    EXPECT_EQ(status.lines, said) << "refused silently";
    // No events run between the refused start() and this check, so `dropped` must have been called
    // before start() returned.
    EXPECT_TRUE(dropped);
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(entries(folder), std::vector<std::string>{"first.mp4"});
}

TEST_F(ExportEngineTest, ADocumentThatGoesAwayMidWriteLeavesNoPartialFile) {
    for (const bool whilePreparing : {true, false}) {
        const auto folder = freshDir("gone");
        // Held by pointer so the engine can be destroyed in the middle of its export, while
        // `status` lives on to catch late reports.
        auto engine = std::make_unique<RecordedEngine>(status, preferences.get());
        ASSERT_TRUE(engine->start(
            {.destination = folder / "out.mp4", .reel = pieceOf(longSource(), 0, 20 * second)}));
        if (!whilePreparing) {
            ASSERT_TRUE(waitUntil([&] { return engine->session() && engine->session()->progress() > 0; }));
        }
        engine.reset();
        // Counted after the destructor, so only lines that arrive once the engine is gone can
        // change the number.
        const auto said = status.lines.size();
        // Whatever was still on its way finds no one to report to.
        settle(1'500);
        EXPECT_EQ(status.lines.size(), said);
        EXPECT_TRUE(entries(folder).empty()) << entries(folder).front();
    }
}

// An engine that goes away just as its movie's preparation ends is never reached by it, on whichever side of
// its end the news arrives: each job ends once, refused while its engine lives or dropped with it. The two
// meet only now and then, hence the many engines, each going a moment later.
TEST_F(ExportEngineTest, AnEngineGoneAsItsPreparationEndsIsNeverReached) {
    const auto folder = freshDir("gone-racing");
    const auto missing = pieceOf(folder / "missing.mp4", 0, second); // refused at once, on a worker
    // The delays below repeat after 200 engines, so 4,000 of them try each delay 20 times.
    const int engines = 4000;
    int ended = 0;
    for (int i = 0; i < engines; ++i) {
        auto* engine = new ExportEngine(preferences.get());
        engine->start({.destination = folder / "out.mp4", .reel = missing, .dropped = [&ended] { ++ended; }});
        QElapsedTimer moment;
        moment.start();
        // Spins for 0 to 199 microseconds: engine 0 goes at once, engine 199 after 199, and engine
        // 200 at once again. Spinning processes no events, so news already queued for the engine
        // is still undelivered when it is deleted.
        while (moment.nsecsElapsed() < (i % 200) * 1'000)
            ;
        delete engine;
    }
    // Workers may outlast their engines. Waiting for them first, then letting queued events run,
    // makes sure that late calls are in before the count is read.
    QThreadPool::globalInstance()->waitForDone();
    settle(100);
    // Equality catches both mistakes: a job that never ended lowers the count, and one that ended
    // twice raises it.
    EXPECT_EQ(ended, engines);
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(ExportEngineTest, QuitDeletesThePartialAtOnce) {
    const auto folder = freshDir("quit");
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(
        engine.start({.destination = folder / "out.mp4", .reel = pieceOf(longSource(), 0, 20 * second)}));
    ASSERT_TRUE(waitUntil([&] { return engine.session() && engine.session()->progress() > 0; }));
    engine.abandonExport();
    // Checked before any events are processed: the file must be gone when abandonExport() returns,
    // as a quitting program may not run its event loop again.
    EXPECT_TRUE(entries(folder).empty());
    // The engine still reports its end in the usual way when events do run, as a cancelled export.
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(status.last(), ResultSentences::cancelled);
    EXPECT_TRUE(entries(folder).empty());
}

TEST_F(ExportEngineTest, ASourceChangedWhileWritingIsReported) {
    const auto folder = freshDir("changed");
    // The test changes this file's time, so it works on its own copy and leaves the movie from
    // longSource() alone.
    const auto copy = folder / "source.mp4";
    fs::copy_file(longSource(), copy);
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(engine.start({.destination = folder / "out.mp4", .reel = pieceOf(copy, 0, 3 * second)}));
    // Waiting for the session places the change after the preparation, while the export is under
    // way.
    ASSERT_TRUE(waitUntil([&] { return engine.session() != nullptr; }));
    // Only the modification time moves, five seconds ahead. The contents stay the same, so the
    // time alone must be enough for the report.
    fs::last_write_time(copy, fs::last_write_time(copy) + std::chrono::seconds(5));
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(status.last().toStdString(), "Exported out.mp4. A source file was modified.");
    EXPECT_TRUE(fs::exists(folder / "out.mp4")) << "the export is kept";
}

TEST_F(ExportEngineTest, TheShortIsVerticalAndNeverRevealed) {
    const auto folder = freshDir("short");
    preferences.reveal = true;
    auto reel = pieceOf(source(), 0, 2 * second);
    reel.selection = VantrelKit::Selection{0, second};
    RecordedEngine engine(status, preferences.get());
    // The job asks for ProRes, yet the checks below expect H.264: a vertical job does not follow
    // `delivery`.
    ASSERT_TRUE(engine.start({.kind = ExportJob::Kind::vertical,
                              .destination = folder / "clip-Short.mp4",
                              .delivery = Delivery::prores,
                              .reel = reel}));
    EXPECT_EQ(status.lines.front(), ResultSentences::makingShort);
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(status.last().toStdString(), "Made clip-Short.mp4. The sources are unchanged.");
    const auto facts = writerchecks::movieFacts(folder / "clip-Short.mp4");
    EXPECT_EQ(facts.at("v:codec_name"), "h264");
    // The source is 64x48, so this size comes from the kind of job and not from the movie.
    EXPECT_EQ(facts.at("v:width"), "1080");
    EXPECT_EQ(facts.at("v:height"), "1920");
    EXPECT_TRUE(preferences.revealed.empty());
}

TEST_F(ExportEngineTest, ADestinationThatAppearsWhileWritingIsReplacedByTheWholeMovie) {
    const auto folder = freshDir("appears");
    RecordedEngine engine(status, preferences.get());
    ASSERT_TRUE(
        engine.start({.destination = folder / "out.mp4", .reel = pieceOf(longSource(), 0, 3 * second)}));
    ASSERT_TRUE(waitUntil([&] { return engine.session() != nullptr; }));
    // The temporary stream closes at the end of this statement, so the other file is complete on
    // disk before the export goes on.
    std::ofstream(folder / "out.mp4") << "written by someone else meanwhile";
    ASSERT_TRUE(finish(status));
    EXPECT_EQ(status.last().toStdString(), "Exported out.mp4. The sources are unchanged.");
    EXPECT_EQ(entries(folder), std::vector<std::string>{"out.mp4"});
    // Three seconds at 30 frames a second are 90 frames, so the text written meanwhile was
    // replaced by a complete movie.
    EXPECT_EQ(writerchecks::movieFacts(folder / "out.mp4").at("v:nb_read_frames"), "90");
}
