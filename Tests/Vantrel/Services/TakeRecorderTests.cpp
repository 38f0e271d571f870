// Camera takes, with real-time lavfi sources standing in for the camera and the microphone.
#include "TakeFixtures.h"

#include <Vantrel/Services/TakeRecorder.h>

#include <QFileInfo>
#include <QRegularExpression>
#include <QSignalSpy>

using namespace vantrel;
using takes::entries;
using takes::waitUntil;

namespace {

// The trailing realtime filter holds frames back to their timestamps, 30 a second. Without it
// lavfi hands them over as fast as they are read, and a take timed with settle() would not last
// about as long as the wait.
media::CaptureInput testCamera() {
    return {"lavfi", "testsrc2=size=320x240:rate=30,realtime", {}};
}

// A set of devices that all work. Tests about a failure take this set and replace the member
// concerned, so the rest stays good. The camera id is ignored here.
TakeDevices lavfiDevices(const QString& folder) {
    TakeDevices devices;
    devices.camera = [](const QString&) { return std::vector<media::CaptureInput>{testCamera()}; };
    devices.microphones = [] {
        return std::vector<media::CaptureInput>{
            {"lavfi", "sine=frequency=440:sample_rate=48000,arealtime", {}}};
    };
    devices.folder = takes::folderAt(folder);
    return devices;
}

// Waiting for ready or a problem ends the wait as soon as prepare() fails, and the second
// assertion then prints the reason. A failed ASSERT leaves this helper but not the calling test,
// which carries on.
void prepareReady(TakeRecorder& recorder) {
    recorder.prepare(QString());
    ASSERT_TRUE(waitUntil([&] { return recorder.ready() || !recorder.problem().isEmpty(); }));
    ASSERT_TRUE(recorder.ready()) << recorder.problem().toStdString();
}

// Records for a while and waits for the take to end.
void takeOf(TakeRecorder& recorder, int milliseconds) {
    // recording() must be true as soon as record() returns. After stop() the take may still be
    // finishing, so callers can read file() only once recording() has turned false.
    recorder.record();
    ASSERT_TRUE(recorder.recording()) << recorder.problem().toStdString();
    takes::settle(milliseconds);
    recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return !recorder.recording(); }));
}

} // namespace

// GoogleTest builds a new fixture object per test, so each test gets its own call to
// freshFolder(). That initialiser runs before SetUp(), and so before guiapp::ensure().
class TakeRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guiapp::ensure()); }
    QString folder = takes::freshFolder("takes");
};

TEST_F(TakeRecorderTest, aTakeIsAMovieOfPictureAndSoundInTheFolder) {
    TakeRecorder recorder(lavfiDevices(folder));
    recorder.record(); // not ready yet: nothing
    EXPECT_FALSE(recorder.recording());
    recorder.stop(); // not recording: nothing
    prepareReady(recorder);
    EXPECT_TRUE(recorder.note().isEmpty());
    EXPECT_TRUE(recorder.problem().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !recorder.preview().isNull(); }));
    // The preview is scaled: the 320x240 source becomes 480x360, 1.5 times as large in the same
    // 4:3 shape. The movie keeps the camera's own width of 320, checked below.
    EXPECT_EQ(recorder.preview().size(), QSize(480, 360));

    // Attached before the first record() so that the count covers the whole take. One signal in
    // total shows that the repeated record() and stop() did not start or finish a second take.
    QSignalSpy files(&recorder, &TakeRecorder::fileChanged);
    recorder.record();
    recorder.record(); // while recording: nothing
    takes::settle(2000);
    recorder.stop();
    recorder.stop(); // Stop pressed twice
    ASSERT_TRUE(waitUntil([&] { return recorder.file().has_value(); }));
    EXPECT_FALSE(recorder.recording());
    EXPECT_TRUE(recorder.problem().isEmpty());
    EXPECT_EQ(*recorder.file(), folder + QStringLiteral("/Take.mov"));
    EXPECT_EQ(files.count(), 1);
    const auto f = takes::facts(*recorder.file());
    EXPECT_EQ(f.at("v:codec_name"), "h264");
    EXPECT_EQ(f.at("v:width"), "320");
    EXPECT_EQ(f.at("a:codec_name"), "aac");
    // Starting and stopping are not exact to the frame, so anything from 1.65 to 2.35 seconds
    // passes.
    EXPECT_NEAR(std::stod(f.at("format:duration")), 2.0, 0.35);
    // entries() lists hidden files too, so a temporary file left beside the take would fail this.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Take.mov")});
}

TEST_F(TakeRecorderTest, recordingAgainReplacesTheUnusedTakeUnderTheSameName) {
    TakeRecorder recorder(lavfiDevices(folder));
    prepareReady(recorder);
    takeOf(recorder, 300);
    ASSERT_TRUE(recorder.file());
    // Read now, because the next take lands on the same path and the first one's size is then
    // gone. 900 ms against 300 ms makes the second file larger, which tells a real replacement
    // from the old file left in place.
    const auto firstSize = QFileInfo(*recorder.file()).size();
    takeOf(recorder, 900);
    ASSERT_TRUE(recorder.file());
    EXPECT_EQ(QFileInfo(*recorder.file()).fileName(), QStringLiteral("Take.mov"));
    EXPECT_GT(QFileInfo(*recorder.file()).size(), firstSize);
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Take.mov")});
}

TEST_F(TakeRecorderTest, closingKeepsOrDeletesTheTake) {
    for (const bool keeping : {true, false}) {
        const QString dir = takes::freshFolder("close");
        TakeRecorder recorder(lavfiDevices(dir));
        prepareReady(recorder);
        takeOf(recorder, 300);
        ASSERT_TRUE(recorder.file());
        QSignalSpy closed(&recorder, &TakeRecorder::closed);
        recorder.close(keeping);
        // file() must already show the choice when close() returns, while the folder is looked at
        // only after closed has arrived.
        EXPECT_EQ(recorder.file().has_value(), keeping);
        // QSignalSpy::wait() counts only signals that arrive while it waits, so closed has to come
        // through the event loop, not from inside close().
        ASSERT_TRUE(closed.wait(10'000));
        EXPECT_EQ(entries(dir), keeping ? QStringList{QStringLiteral("Take.mov")} : QStringList{}) << keeping;
    }
}

TEST_F(TakeRecorderTest, closingWithoutKeepingDuringATakeDeletesItQuietly) {
    TakeRecorder recorder(lavfiDevices(folder));
    prepareReady(recorder);
    recorder.record();
    takes::settle(500);
    QSignalSpy closed(&recorder, &TakeRecorder::closed);
    recorder.close(false);
    ASSERT_TRUE(closed.wait(10'000));
    EXPECT_FALSE(recorder.recording());
    EXPECT_FALSE(recorder.file());
    EXPECT_TRUE(recorder.problem().isEmpty());
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(TakeRecorderTest, aRecorderThatGoesAwayMidTakeLeavesNothing) {
    {
        TakeRecorder recorder(lavfiDevices(folder));
        prepareReady(recorder);
        recorder.record();
        takes::settle(400);
        // The recorder is destroyed at the brace below, straight after stop() and with no wait, so
        // its destructor meets a take that has not been seen to finish.
        recorder.stop(); // finishing when the application quits
    }
    // Lets the event loop run, so that work arriving after the destructor would still show up as a
    // file in the folder.
    takes::settle(100);
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(TakeRecorderTest, camerasThatCannotBeHad) {
    struct Case {
        const char* name;
        std::vector<media::CaptureInput> ways;
        QString problem;
    };
    // An empty list of ways and a list whose one way cannot be opened must give different
    // sentences.
    const std::vector<Case> cases{
        {"none connected", {}, QStringLiteral("No camera is connected.")},
        {"gone before it opened",
         {{"v4l2", "/nonexistent/video0", {}}},
         QStringLiteral("The camera could not be opened.")},
    };
    for (const auto& c : cases) {
        auto devices = lavfiDevices(folder);
        devices.camera = [ways = c.ways](const QString&) { return ways; };
        TakeRecorder recorder(devices);
        recorder.prepare(QStringLiteral("some-id"));
        ASSERT_TRUE(waitUntil([&] { return !recorder.problem().isEmpty(); })) << c.name;
        EXPECT_EQ(recorder.problem(), c.problem) << c.name;
        EXPECT_FALSE(recorder.ready()) << c.name;
        recorder.record();
        EXPECT_FALSE(recorder.recording()) << c.name;
    }
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(TakeRecorderTest, theChosenCameraIsAskedForByItsId) {
    // The camera function writes here through a reference, so this is declared before the recorder
    // and outlives it.
    QString asked;
    auto devices = lavfiDevices(folder);
    devices.camera = [&asked](const QString& id) {
        asked = id;
        return std::vector<media::CaptureInput>{testCamera()};
    };
    TakeRecorder recorder(devices);
    recorder.prepare(QStringLiteral("/dev/v4l/by-id/usb-Cam-video-index0"));
    ASSERT_TRUE(waitUntil([&] { return recorder.ready(); }));
    EXPECT_EQ(asked, QStringLiteral("/dev/v4l/by-id/usb-Cam-video-index0"));
}

TEST_F(TakeRecorderTest, aMissingMicrophoneGivesATakeOfPictureOnly) {
    auto devices = lavfiDevices(folder);
    devices.microphones = [] { return std::vector<media::CaptureInput>{{"alsa", "no-such-card-here", {}}}; };
    TakeRecorder recorder(devices);
    prepareReady(recorder);
    EXPECT_TRUE(recorder.note().isEmpty()); // not refused, just missing
    takeOf(recorder, 400);
    ASSERT_TRUE(recorder.file());
    const auto f = takes::facts(*recorder.file());
    // count() instead of at(), since facts() has no entry for a stream the movie lacks and at()
    // would throw.
    EXPECT_EQ(f.count("v:codec_name"), 1u);
    EXPECT_EQ(f.count("a:codec_name"), 0u);
}

TEST_F(TakeRecorderTest, aFolderThatCannotBeHadIsTheProblem) {
    auto devices = lavfiDevices(folder);
    devices.folder = []() -> media::Result<QString> {
        return media::MediaError{"There is no Videos folder."};
    };
    TakeRecorder recorder(devices);
    // The recorder gets ready even though the folder cannot be had; the failure shows when
    // record() is called.
    prepareReady(recorder);
    recorder.record();
    EXPECT_FALSE(recorder.recording());
    EXPECT_EQ(recorder.problem(), QStringLiteral("There is no Videos folder."));
}

TEST_F(TakeRecorderTest, aCameraThatVanishesEndsTheTakeAndKeepsWhatWasRecorded) {
    auto devices = lavfiDevices(folder);
    // The source runs dry after one second, and nothing here calls stop(), so the take must end on
    // its own. Part of that second may pass before record(), hence the low bound of 0.3 seconds
    // below.
    devices.camera = [](const QString&) {
        return std::vector<media::CaptureInput>{
            {"lavfi", "testsrc2=size=320x240:rate=30:duration=1,realtime", {}}};
    };
    TakeRecorder recorder(devices);
    prepareReady(recorder);
    recorder.record();
    ASSERT_TRUE(waitUntil([&] { return !recorder.recording(); }));
    ASSERT_TRUE(recorder.file());
    EXPECT_FALSE(recorder.problem().isEmpty());
    EXPECT_GT(std::stod(takes::facts(*recorder.file()).at("format:duration")), 0.3);
    recorder.record(); // the camera is gone: a clear sentence, no file
    EXPECT_EQ(recorder.problem(), QStringLiteral("The camera could not record."));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Take.mov")});
}

// A camera far faster than the encoder stands in for a machine that cannot keep up: the take is kept and says
// how many frames it left out, and its numbers are the movie's own.
TEST_F(TakeRecorderTest, aTakeTheMachineCannotKeepUpWithSaysHowManyFramesItLeftOut) {
    auto devices = lavfiDevices(folder);
    // No realtime filter here, so frames come as fast as they can be made, and noise that changes
    // with every frame is costly to encode.
    devices.camera = [](const QString&) {
        return std::vector<media::CaptureInput>{
            {"lavfi", "color=c=gray:size=320x180:rate=30,noise=alls=100:allf=t+u", {}}};
    };
    devices.microphones = {};
    TakeRecorder recorder(devices);
    prepareReady(recorder);
    takeOf(recorder, 700);
    ASSERT_TRUE(recorder.file()) << recorder.problem().toStdString();
    const auto said =
        QRegularExpression(
            QStringLiteral(
                R"(^The machine could not keep up: (\d+) of (\d+) frames were left out of the take\.$)"))
            .match(recorder.problem());
    ASSERT_TRUE(said.hasMatch()) << recorder.problem().toStdString();
    const int leftOut = said.captured(1).toInt(), of = said.captured(2).toInt();
    EXPECT_GT(leftOut, 0);
    // With -count_frames ffprobe decodes the stream and counts what is really there. If the
    // sentence said 12 of 90, the movie would have to hold 78 frames.
    const auto frames = testsupport::ffprobe(recorder.file()->toStdString(),
                                             {"-count_frames", "-select_streams", "v:0", "-show_entries",
                                              "stream=nb_read_frames", "-of", "csv=p=0"});
    EXPECT_EQ(std::stoi(frames), of - leftOut);
}

TEST_F(TakeRecorderTest, aFullDiskEndsTheTakeWithItsSentenceAndNoFile) {
    TakeRecorder recorder(lavfiDevices(folder));
    prepareReady(recorder);
    bool ended = false;
    {
        // Set after the recorder is ready, so the limit of 20,000 bytes meets the take itself, and
        // lifted at the closing brace before the results are checked.
        const takes::FileSizeLimit full(20'000);
        recorder.record();
        ended = waitUntil([&] { return !recorder.recording(); }, 10'000);
    }
    ASSERT_TRUE(ended) << "the take ends by itself when the disk is full";
    EXPECT_FALSE(recorder.file());
    EXPECT_TRUE(recorder.problem().startsWith(QStringLiteral("Take.mov could not be written")))
        << recorder.problem().toStdString();
    EXPECT_TRUE(entries(folder).isEmpty());
}

// Camera and screen takes end through one lifecycle: closing through it ends the recorder once, however often
// it is asked, and keeps or deletes the take; a closed recorder records nothing.
TEST_F(TakeRecorderTest, closingThroughTheSharedLifecycleHappensOnce) {
    for (const bool keeping : {true, false}) {
        const QString dir = takes::freshFolder("lifecycle");
        TakeRecorder recorder(lavfiDevices(dir));
        prepareReady(recorder);
        takeOf(recorder, 300);
        TakeLifecycle& take = recorder;
        QSignalSpy closed(&take, &TakeLifecycle::closed);
        take.close(keeping);
        // Asks for the opposite on purpose: after close(true), a close(false) that took effect
        // would delete the take.
        take.close(!keeping); // changes nothing
        ASSERT_TRUE(closed.wait(10'000));
        // Gives a second closed signal time to arrive; counting right after the first would miss
        // it.
        takes::settle(100);
        EXPECT_EQ(closed.count(), 1);
        EXPECT_EQ(take.file().has_value(), keeping);
        EXPECT_EQ(entries(dir), keeping ? QStringList{QStringLiteral("Take.mov")} : QStringList{}) << keeping;
        recorder.record();
        EXPECT_FALSE(take.recording());
    }
}
