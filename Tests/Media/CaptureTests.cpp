// Recording from libavdevice inputs, with lavfi sources paced in real time standing in for the devices.
#include "../Vantrel/Services/TakeFixtures.h"
#include "WriterChecks.h"

#include <Media/Capture.h>
#include <Media/FFmpeg.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <numeric>
#include <thread>

using namespace media;
namespace fs = std::filesystem;

namespace {

// The extra text is put straight after testsrc2's options, so it has to bring its own colon, as
// ":duration=0.5" does. The realtime filter holds the pictures back to their own pace; without it
// they would come as fast as they can be made.
CaptureInput camera(const std::string& extra = "") {
    return {"lavfi", "testsrc2=size=320x240:rate=30" + extra + ",realtime", {}};
}
CaptureInput microphone() {
    return {"lavfi", "sine=frequency=440:sample_rate=48000,arealtime", {}};
}

// What the finish handler was told, kept for the test. finished and status are separate: a
// discarded take is unfinished without an error, and a vanished device gives a finished file with
// one.
struct Ending {
    std::string path;
    bool finished = false;
    Status status = success();
    CaptureCounts counts;
};

// Carries the end of one recording from the handler to the waiting test. The future is made from
// the promise, so the promise has to be declared first. The handler holds this object's address,
// so it must stay in place until the handler has run.
struct Take {
    std::promise<Ending> promise;
    std::future<Ending> future = promise.get_future();
    // Good for one call: setting the promise a second time would throw, so an ending reported
    // twice does not go unnoticed.
    Capture::FinishHandler handler() {
        return [this](const std::string& path, bool finished, const Status& status,
                      const CaptureCounts& counts) {
            promise.set_value({path, finished, status, counts});
        };
    }
    // Call it once for each take, since get() uses up the future.
    Ending wait() {
        EXPECT_EQ(future.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        return future.get();
    }
};

fs::path folder(const std::string& name) {
    auto dir = testsupport::scratchDir() / ("capture-" + name);
    fs::create_directories(dir);
    return dir;
}

// Everything in a folder, hidden files too.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // A directory is listed in no particular order; sorting lets the result be compared with a
    // fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

// Records the reason and gives null when the capture cannot be opened, so the tests assert the
// pointer first.
std::unique_ptr<Capture> openCapture(const CaptureSettings& settings) {
    auto opened = Capture::open(settings);
    EXPECT_TRUE(opened.ok()) << (opened.ok() ? "" : opened.error().text);
    return opened.ok() ? std::move(*opened) : nullptr;
}

// Returns once the stop has been asked for, which is before the file is known to be complete. The
// caller has to wait on the take before it looks at the movie.
void record(Capture& capture, Take& take, const fs::path& path, std::chrono::milliseconds length) {
    ASSERT_TRUE(capture.startRecording(path.string(), take.handler()));
    std::this_thread::sleep_for(length);
    capture.stopRecording(false);
}

// Mean luma of a rectangle of the first picture, decoded by the ffmpeg command.
double meanLuma(const fs::path& movie, int width, CaptureRect r) {
    // Raw gray output is one byte a pixel with no padding between rows, so pixel (x, y) is byte y
    // × width + x. The width must therefore be the movie's own.
    auto out = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.string(), "-frames:v", "1",
                                           "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.status, 0) << out.err;
    double sum = 0;
    // The bytes are read as unsigned, since a signed char would turn bright pixels negative.
    // Output shorter than expected makes at() throw rather than read beyond it.
    for (int y = r.y; y < r.y + r.height; ++y)
        for (int x = r.x; x < r.x + r.width; ++x)
            sum += static_cast<unsigned char>(out.out.at(std::size_t(y) * width + x));
    return sum / (r.width * r.height);
}

} // namespace

TEST(Capture, aTakeOfPictureAndSoundLastsAsLongAsItWasRecorded) {
    CaptureSettings settings;
    settings.picture = camera();
    settings.sounds = {microphone()};
    std::vector<QImage> previews;
    std::mutex previewLock;
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    EXPECT_TRUE(capture->hasSound());
    EXPECT_EQ(capture->pictureSize(), QSize(320, 240));
    capture->start(
        [&](const QImage& image) {
            // The lock guards the list between this callback and the test, which reads it further
            // down while the capture is still open.
            std::lock_guard guard(previewLock);
            previews.push_back(image);
        },
        {});
    // Lets the capture run before the take begins, so a length counted from the start of the
    // capture instead of the recording would come out too long.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Take take;
    const auto path = folder("plain") / "Take.mov";
    record(*capture, take, path, std::chrono::milliseconds(2000));
    const auto end = take.wait();

    EXPECT_TRUE(end.finished);
    EXPECT_TRUE(end.status.ok()) << end.status.error().text;
    EXPECT_EQ(end.path, path.string());
    EXPECT_EQ(end.counts.dropped, 0);
    const auto facts = writerchecks::movieFacts(path);
    EXPECT_EQ(facts.at("v:codec_name"), "h264");
    EXPECT_EQ(facts.at("v:width"), "320");
    EXPECT_EQ(facts.at("v:height"), "240");
    EXPECT_EQ(facts.at("a:codec_name"), "aac");
    EXPECT_EQ(facts.at("a:sample_rate"), "48000");
    EXPECT_EQ(writerchecks::brand(path), "qt  ");
    const double recorded = double(end.counts.duration) / 1e6;
    EXPECT_NEAR(recorded, 2.0, 0.25);
    // Two and a half pictures at 30 a second plus 30 ms, about 0.11 s, may separate the file's
    // length from the counted one.
    EXPECT_NEAR(writerchecks::duration(path), recorded, 2.5 / 30 + 0.03);
    EXPECT_NEAR(std::stod(facts.at("v:nb_read_frames")), recorded * 30, 2.5);
    EXPECT_EQ(entries(path.parent_path()), std::vector<std::string>{"Take.mov"});

    std::lock_guard guard(previewLock);
    ASSERT_FALSE(previews.empty());
    EXPECT_EQ(previews.back().size(), QSize(480, 360)); // 4:3 fitted into 640 × 360
}

// A device at 30 pictures a second ahead of an encoder that writes fewer, simulated over six seconds. The
// space between the pictures kept widens gradually, never more than doubling from one to the next (keeping
// the queue's first second whole, then one picture in ten, is the fault), and the take keeps at least what
// the encoder writes.
TEST(Capture, aTakeTheEncoderCannotKeepUpWithIsThinnedEvenly) {
    constexpr int queue = 30, rate = 30, seconds = 6;
    for (const int encoderRate : {1, 2, 3, 5, 10, 20}) {
        Thinning thinning;
        // The queue is simulated as a plain count of pictures kept but not yet written.
        int waiting = 0;
        double written = 0;
        std::vector<int> kept;
        for (int picture = 0; picture < seconds * rate; ++picture) {
            // The share of a picture the encoder finishes in one device interval: at 10 pictures a
            // second it is a third, so every third interval takes one off the queue.
            written += double(encoderRate) / rate;
            for (; written >= 1 && waiting > 0; written -= 1)
                --waiting;
            // An idle encoder cannot work ahead. Without this cap, time spent on an empty queue
            // would later be paid out as a burst of written pictures.
            if (waiting == 0)
                written = std::min(written, 1.0);
            // The decision sees how full the queue is, from 0 for empty to 1 for all 30 places
            // taken.
            if (thinning.keep(double(waiting) / queue)) {
                ++waiting;
                kept.push_back(picture);
            }
        }
        EXPECT_GE(int(kept.size()), encoderRate * seconds) << encoderRate << " pictures a second";
        // Starts at the third kept picture, the first with two gaps to compare. After a gap of 3
        // pictures the next may be at most 6.
        for (std::size_t i = 2; i < kept.size(); ++i)
            EXPECT_LE(kept[i] - kept[i - 1], 2 * (kept[i - 1] - kept[i - 2]))
                << "picture " << kept[i] << " at " << encoderRate << " pictures a second";
    }
}

TEST(Capture, masksArePaintedBlackInEveryRecordedPicture) {
    CaptureSettings settings;
    settings.picture = camera();
    settings.previewSize = {};
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    const CaptureRect masked{40, 30, 100, 80};
    // Set before the start so that the first picture is covered too; that is the one meanLuma
    // decodes.
    capture->setMasks({masked});
    capture->start({}, {});
    Take take;
    const auto path = folder("masks") / "Screen.mov";
    record(*capture, take, path, std::chrono::milliseconds(400));
    ASSERT_TRUE(take.wait().finished);
    // Inside the rectangle (away from its edges, where the encoder blurs) black; testsrc2 is bright beside.
    EXPECT_LT(meanLuma(path, 320, {masked.x + 4, masked.y + 4, masked.width - 8, masked.height - 8}), 20);
    // The same size and the same rows as the mask, but to the right of it, which shows that the
    // rest of the picture was left alone.
    EXPECT_GT(meanLuma(path, 320, {200, 30, 100, 80}), 40);
}

// A masker's marks bound each grab; each picture is masked with what the masker says of its own marks, in the
// order the pictures were grabbed, however late they are written.
TEST(Capture, aMaskerMasksEachPictureWithTheMarksAroundItsGrab) {
    struct Marks final : CaptureMasker {
        std::atomic<std::uint64_t> next{1};
        std::vector<std::pair<std::uint64_t, std::uint64_t>> asked; // on the writing thread only
        // Each call gives a higher number than the last, so the order of the numbers is the order
        // of the calls. It is atomic because marks may be asked for on another thread than the one
        // that fills the list.
        std::uint64_t mark() override { return next++; }
        std::vector<CaptureRect> masks(std::uint64_t from, std::uint64_t to, std::int64_t) override {
            asked.emplace_back(from, to);
            return {{40, 30, 100, 80}};
        }
    };
    CaptureSettings settings;
    settings.picture = camera();
    settings.previewSize = {};
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    auto marks = std::make_shared<Marks>();
    capture->setMasker(marks);
    capture->start({}, {});
    Take take;
    const auto path = folder("masker") / "Screen.mov";
    record(*capture, take, path, std::chrono::milliseconds(400));
    const auto end = take.wait();
    ASSERT_TRUE(end.finished);
    // The list belongs to the writing thread, so the capture is destroyed before the test reads
    // it. The test's own shared pointer keeps the masker alive.
    capture.reset();
    // The masker may be asked about more pictures than the take counts, but not fewer.
    ASSERT_GE(marks->asked.size(), std::size_t(end.counts.pictures));
    ASSERT_FALSE(marks->asked.empty());
    for (std::size_t i = 0; i < marks->asked.size(); ++i) {
        // A picture's two marks must differ, and its first may not come before the second of the
        // picture ahead of it. Marks 1 and 2 followed by 3 and 4 pass; 1 and 3 followed by 2 and 4
        // would mean that the grabs overlap or are out of order.
        EXPECT_LT(marks->asked[i].first, marks->asked[i].second) << i;
        if (i > 0) {
            EXPECT_LE(marks->asked[i - 1].second, marks->asked[i].first) << i;
        }
    }
    // The mask drawn in by 4 pixels on each side, away from the blurred edge.
    EXPECT_LT(meanLuma(path, 320, {44, 34, 92, 72}), 20);
    EXPECT_GT(meanLuma(path, 320, {200, 30, 100, 80}), 40);
}

TEST(Capture, aDiscardedTakeLeavesNothingBehind) {
    CaptureSettings settings;
    settings.picture = camera();
    settings.sounds = {microphone()};
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    capture->start({}, {});
    Take take;
    const auto dir = folder("discard");
    ASSERT_TRUE(capture->startRecording((dir / "Take.mov").string(), take.handler()));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    capture->stopRecording(true);
    capture->stopRecording(false); // a second Stop changes nothing
    const auto end = take.wait();
    EXPECT_FALSE(end.finished);
    // Discarding is a choice and not an error, so the status stays good although no file was
    // finished.
    EXPECT_TRUE(end.status.ok());
    EXPECT_TRUE(entries(dir).empty());
}

TEST(Capture, aSecondRecordingStartsOnlyAfterTheFirstIsWritten) {
    CaptureSettings settings;
    settings.picture = camera();
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    capture->start({}, {});
    const auto dir = folder("twice");
    Take first, second;
    ASSERT_TRUE(capture->startRecording((dir / "1.mov").string(), first.handler()));
    // Refused while the first take runs. Its handler must not be called either: the same Take is
    // used again below, and its promise can be set just once.
    EXPECT_FALSE(capture->startRecording((dir / "2.mov").string(), second.handler()));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    capture->stopRecording(false);
    EXPECT_TRUE(first.wait().finished);
    // Waiting for the first take has shown that its file is written, so the same capture has to
    // accept a new recording now.
    record(*capture, second, dir / "2.mov", std::chrono::milliseconds(300));
    EXPECT_TRUE(second.wait().finished);
    EXPECT_EQ(entries(dir), (std::vector<std::string>{"1.mov", "2.mov"}));
}

TEST(Capture, devicesThatCannotBeOpened) {
    CaptureSettings settings;
    settings.picture = {"v4l2", "/nonexistent/video9", {}};
    auto opened = Capture::open(settings);
    ASSERT_FALSE(opened.ok());
    // The system's own error has to come through, so that a missing device can be told from other
    // failures.
    EXPECT_EQ(opened.error().code, AVERROR(ENOENT));

    settings.picture = {"no-such-device-kind", "x", {}};
    EXPECT_FALSE(Capture::open(settings).ok());

    // A microphone that fails leaves a capture with picture only; the take then has no sound track.
    settings.picture = camera();
    // A filter that does not exist makes the sound input fail while the camera still opens.
    settings.sounds = {CaptureInput{"lavfi", "no_such_filter", {}}};
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    EXPECT_FALSE(capture->hasSound());
    ASSERT_TRUE(capture->soundError());
    EXPECT_FALSE(capture->soundError()->text.empty());
    capture->start({}, {});
    Take take;
    const auto path = folder("silent") / "Take.mov";
    record(*capture, take, path, std::chrono::milliseconds(300));
    ASSERT_TRUE(take.wait().finished);
    const auto facts = writerchecks::movieFacts(path);
    EXPECT_EQ(facts.count("v:codec_name"), 1u);
    EXPECT_EQ(facts.count("a:codec_name"), 0u);
}

TEST(Capture, aDeviceThatStopsDuringATakeEndsItWithAFinishedFile) {
    CaptureSettings settings;
    // The source runs dry after half a second, which plays a device being unplugged.
    settings.picture = camera(":duration=0.5");
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    std::promise<MediaError> failed;
    capture->start({}, [&](const MediaError& error) { failed.set_value(error); });
    Take take;
    const auto path = folder("vanish") / "Take.mov";
    // Recording starts at once, because the half second is already running.
    ASSERT_TRUE(capture->startRecording(path.string(), take.handler()));
    const auto end = take.wait(); // no Stop: the device ends it
    EXPECT_TRUE(end.finished);
    ASSERT_FALSE(end.status.ok());
    // The file is kept and the status still says why the take ended early.
    EXPECT_NE(end.status.error().text.find("stopped"), std::string::npos) << end.status.error().text;
    EXPECT_GT(writerchecks::duration(path), 0.2);
    // With its device gone the capture has to refuse another recording, even though the earlier
    // take is complete.
    EXPECT_FALSE(capture->startRecording((path.parent_path() / "again.mov").string(), {}));
}

TEST(Capture, aFullDiskFailsTheTakeAndLeavesNoFile) {
    CaptureSettings settings;
    settings.picture = camera();
    auto capture = openCapture(settings);
    ASSERT_TRUE(capture);
    capture->start({}, {});
    const auto dir = folder("full");
    Take take;
    Ending end;
    {
        // The limit has to last until the take has ended, since writing can go on after the stop.
        // The ending is declared outside the block so that it can be examined once the limit is
        // lifted.
        const takes::FileSizeLimit full(20'000);
        record(*capture, take, dir / "Take.mov", std::chrono::milliseconds(1500));
        end = take.wait();
    }
    EXPECT_FALSE(end.finished);
    ASSERT_FALSE(end.status.ok());
    EXPECT_NE(end.status.error().text.find("Take.mov could not be written"), std::string::npos)
        << end.status.error().text;
    // The listing includes hidden files, so a partly written file under a temporary name would be
    // found as well.
    EXPECT_TRUE(entries(dir).empty());
}
