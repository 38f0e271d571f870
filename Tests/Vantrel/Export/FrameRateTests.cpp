// Edits at the rates people film, exported by the engine as a document exports them: every frame the stage
// shows is in the file, once, in order, whatever the rate (29.97, 23.976, 59.94), however unevenly a phone
// spaced its frames, and with pieces of another rate pasted in.
#include "ExportEngineFixture.h"

#include "../../Media/WriterChecks.h"

#include <Media/Asset.h>
#include <Vantrel/Services/Composer.h>

#include <algorithm>
#include <numeric>
#include <sstream>

using namespace vantrel;
using namespace exportfixture;
using VantrelKit::Micros;
using VantrelKit::Reel;
namespace fs = std::filesystem;

namespace {

constexpr int width = 64, height = 48;

// A movie whose frames show their number, at a rate given as a fraction, `frames` long.
fs::path counting(const std::string& name, const std::string& rate, int frames,
                  std::vector<std::string> extra = {}) {
    extra.insert(extra.end(), {"-frames:v", std::to_string(frames)});
    return testsupport::makeCountingMovie(
        name, {.exactRate = rate, .seconds = frames / 20.0, .extra = extra, .twoDigits = true});
}

// A phone's 30 fps movie on a 90 kHz clock: frames up to 8 ms off their places, and holes of 50 and 100 ms.
fs::path phone(int frames) {
    return counting("rates-phone-vfr.mp4", "30", frames,
                    {"-vf",
                     "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7)+if(gte(N,60),0.05,0)+"
                     "if(gte(N,100),0.1,0))/TB'",
                     "-fps_mode", "vfr", "-enc_time_base", "1/90000"});
}

// Frames `from` up to (not with) `to` of a movie, as a piece: from the start of the first to the start of
// the one after the last (the movie's end for its last frame).
struct Span {
    fs::path movie;
    int from, to;
};

// The numbers in full, as a failure shows them.
std::string listed(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers)
        text += (text.empty() ? "" : " ") + std::to_string(n);
    return text;
}

std::vector<int> numbers(int from, int to) {
    std::vector<int> n(std::size_t(to - from));
    std::iota(n.begin(), n.end(), from);
    return n;
}

// Where a movie's picture track ends, as its file says, in µs.
double pictureEnd(const fs::path& movie) {
    return 1e6 * std::stod(testsupport::ffprobe(movie, {"-select_streams", "v:0", "-show_entries",
                                                        "stream=duration", "-of", "csv=p=0"}));
}

// Whether the last packet of a movie's picture, in the order they are decoded, is shown before another.
bool lastPacketIsNotLastPicture(const fs::path& movie) {
    std::istringstream lines(testsupport::ffprobe(
        movie, {"-select_streams", "v:0", "-show_entries", "packet=pts", "-of", "csv=p=0"}));
    std::vector<std::int64_t> shown;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line != "N/A")
            shown.push_back(std::stoll(line));
    return !shown.empty() && shown.back() < *std::max_element(shown.begin(), shown.end());
}

Reel reelOf(const std::vector<Span>& spans, std::vector<int>& expected) {
    Reel reel;
    for (const auto& span : spans) {
        auto asset = media::Asset::load(span.movie.string());
        EXPECT_TRUE(asset) << span.movie;
        if (!asset)
            return reel;
        const auto times = writerchecks::frameTimes(span.movie, (*asset)->startOffset());
        const Micros end = (*asset)->duration().value_or(0);
        const Micros start = times.at(std::size_t(span.from));
        const Micros stop = span.to < int(times.size()) ? times.at(std::size_t(span.to)) : end;
        auto piece = Reel::opened(span.movie.string(), end);
        if (reel.media.empty() || reel.media.back().path != span.movie.string())
            reel.media.push_back(piece.media.front());
        piece.pieces.front().media = reel.media.back().id;
        piece.pieces.front().sourceStart = start;
        piece.pieces.front().sourceDuration = piece.pieces.front().timelineDuration = stop - start;
        reel.pieces.push_back(piece.pieces.front());
        const auto shown = numbers(span.from, span.to);
        expected.insert(expected.end(), shown.begin(), shown.end());
    }
    return reel;
}

class FrameRates : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guiapp::ensure()); }

    fs::path exportedFile(const Reel& reel, Delivery delivery, const std::string& name) {
        const auto folder = freshDir("rates-" + name);
        const auto destination = folder / ("out." + fileExtension(delivery));
        Status status;
        Preferences preferences;
        RecordedEngine engine(status, preferences.get());
        EXPECT_TRUE(engine.start({.destination = destination, .delivery = delivery, .reel = reel}));
        EXPECT_TRUE(finish(status));
        EXPECT_FALSE(status.problem) << status.last().toStdString();
        return destination;
    }

    std::vector<int> exported(const Reel& reel, Delivery delivery, const std::string& name) {
        return writerchecks::frameNumbers(exportedFile(reel, delivery, name), width, height);
    }
};

TEST_F(FrameRates, EveryExportHoldsEachFrameOfTheEditOnce) {
    const auto r2997 = counting("rates-2997.mp4", "30000/1001", 120);
    const auto r23976 = counting("rates-23976.mp4", "24000/1001", 96);
    const auto r5994 = counting("rates-5994.mp4", "60000/1001", 240);
    const auto r25 = counting("rates-25.mp4", "25", 70);
    const auto vfr = phone(120);
    struct Case {
        std::string name;
        std::vector<Span> spans;
    } cases[] = {
        {"29.97", {{r2997, 0, 120}}},
        {"29.97-cut-30-to-59", {{r2997, 0, 30}, {r2997, 60, 120}}},
        {"23.976", {{r23976, 0, 96}}},
        {"59.94", {{r5994, 0, 240}}},
        {"25-pasted-into-23.976", {{r23976, 0, 48}, {r25, 10, 60}, {r23976, 48, 96}}},
        {"phone-variable-rate", {{vfr, 0, 120}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> expected;
        const Reel reel = reelOf(c.spans, expected);
        EXPECT_EQ(exported(reel, Delivery::h264, c.name), expected) << "H.264";
        EXPECT_EQ(exported(reel, Delivery::hevc, c.name + "-hevc"), expected) << "HEVC";
        EXPECT_EQ(exported(reel, Delivery::prores, c.name + "-prores"), expected) << "ProRes";
    }
}

// The same movie in every container it comes in. A phone's uneven 30 fps with a 2 s hole after frame 30, as
// its MP4, remuxed without re-encoding to QuickTime, Matroska and MPEG-TS, and encoded to WebM; a WebM
// recorded live (no length, no cues); the ffmpeg command's Matroska, whose picture starts 23 ms after its
// sound; a picture that ends 0.7 s before its sound.
TEST_F(FrameRates, EachContainerHoldsEachSourceFrameOnce) {
    const std::vector<std::string> uneven{
        "-vf",
        "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7)+if(gte(N,30),2,0))/TB'",
        "-fps_mode",
        "vfr",
        "-enc_time_base",
        "1/90000"};
    const std::vector<std::string> vp8{"-c:v", "libvpx", "-b:v", "2M", "-qmin", "0", "-qmax", "4"};
    const auto phone = counting("containers-phone.mp4", "30", 60, uneven);
    const auto remuxed = [&](const std::string& extension) {
        return testsupport::makeMovie("containers-phone." + extension, {"-i", phone.string(), "-c", "copy"});
    };
    std::vector<std::string> unevenVp8 = uneven;
    unevenVp8.insert(unevenVp8.end(), vp8.begin(), vp8.end());
    std::vector<std::string> liveVp8 = vp8;
    liveVp8.insert(liveVp8.end(), {"-live", "1"});
    const auto withSound = [](const std::string& name, int rate, int frames, double seconds,
                              std::vector<std::string> more = {}) {
        std::vector<std::string> extra{"-vf", "trim=end_frame=" + std::to_string(frames)};
        extra.insert(extra.end(), more.begin(), more.end());
        return testsupport::makeCountingMovie(
            name, {.rate = rate, .seconds = seconds, .sound = true, .extra = extra, .twoDigits = true});
    };
    std::vector<std::string> liveVp8Opus = liveVp8;
    liveVp8Opus.insert(liveVp8Opus.end(), {"-c:a", "libopus"});
    struct Case {
        std::string name;
        fs::path movie;
        int frames;
    } cases[] = {
        {"mp4", phone, 60},
        {"mov", remuxed("mov"), 60},
        {"mkv", remuxed("mkv"), 60},
        {"ts", remuxed("ts"), 60},
        {"webm", counting("containers-phone.webm", "30", 60, unevenVp8), 60},
        {"live-webm", counting("containers-live.webm", "30", 45, liveVp8), 45},
        {"mkv-sound-first", withSound("containers-r25.mkv", 25, 50, 2), 50},
        // The sound's lead (AAC's priming: 21 ms at 48 kHz, 23 ms at 44.1 kHz) is longer than a frame.
        {"mkv-sound-first-48", withSound("containers-r48.mkv", 48, 48, 1, {"-ar", "44100"}), 48},
        {"mkv-sound-first-50", withSound("containers-r50.mkv", 50, 50, 1), 50},
        {"mkv-sound-first-60", withSound("containers-r60.mkv", 60, 60, 1), 60},
        {"mkv-sound-first-100", withSound("containers-r100.mkv", 100, 100, 1), 100},
        // Recorded live, its sound 14 ms longer than its picture.
        {"live-webm-longer-sound", withSound("containers-live-sound.webm", 30, 45, 1.514, liveVp8Opus), 45},
        {"picture-shorter-than-sound", withSound("containers-short-picture.mp4", 30, 40, 2), 40},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = media::Asset::load(c.movie.string());
        if (!asset || !(*asset)->duration()) {
            ADD_FAILURE() << (asset ? "the movie has no length" : asset.error().text);
            continue;
        }
        const Reel reel = Reel::opened(c.movie.string(), *(*asset)->duration());
        const auto file = exportedFile(reel, Delivery::h264, "containers-" + c.name);
        const auto shown = writerchecks::frameNumbers(file, width, height);
        EXPECT_EQ(shown, numbers(0, c.frames)) << listed(shown);
        EXPECT_NEAR(pictureEnd(file), double(reel.duration()), 2'000) << "the picture ends with the edit";
    }
}

// A picture shorter than its sound lasts, as the stage shows it, to the end: its last frame is held, in the
// file's own sample table. Where the encoder reorders the last pictures (x264 at its own quality), the last
// packet written is not the last picture.
TEST_F(FrameRates, APictureShorterThanItsSoundIsHeldToTheEnd) {
    struct Case {
        std::string name;
        int frames;
        double seconds;
        std::vector<std::string> quality;
        bool reordered; // the export's last packet is not its last picture
    } cases[] = {
        {"near-lossless", 40, 2, {}, false},
        {"reordered", 120, 6, {"-crf", "23"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> extra{"-vf", "trim=end_frame=" + std::to_string(c.frames)};
        extra.insert(extra.end(), c.quality.begin(), c.quality.end());
        const auto movie = testsupport::makeCountingMovie(
            "containers-short-picture-" + c.name + ".mp4",
            {.rate = 30, .seconds = c.seconds, .sound = true, .extra = extra, .twoDigits = true});
        auto asset = media::Asset::load(movie.string());
        ASSERT_TRUE(asset);
        const auto file = exportedFile(Reel::opened(movie.string(), (*asset)->duration().value_or(0)),
                                       Delivery::h264, "held-" + c.name);
        // Each frame once, and the last held until the sound ends, as a player holds it: the picture's track
        // lasts as long.
        const auto shown = writerchecks::frameNumbers(file, width, height);
        EXPECT_EQ(shown, numbers(0, c.frames)) << listed(shown);
        EXPECT_NEAR(pictureEnd(file), c.seconds * 1e6, 20'000) << "the picture ends with the sound";
        if (c.reordered) {
            EXPECT_TRUE(lastPacketIsNotLastPicture(file))
                << "the encoder no longer reorders this movie's end";
        }
    }
}

// An edit that ends inside a frame of an uneven movie keeps that frame, for the part of it the edit holds.
TEST_F(FrameRates, AnEditEndingInsideAFrameKeepsThatFrame) {
    const auto movie = phone(120);
    auto asset = media::Asset::load(movie.string());
    ASSERT_TRUE(asset);
    const auto times = writerchecks::frameTimes(movie, (*asset)->startOffset());
    ASSERT_GE(times.size(), 101u);
    // Frame 99 lasts 133 ms (the 100 ms hole follows it); the edit holds its first 31.6 ms.
    Reel reel = Reel::opened(movie.string(), (*asset)->duration().value_or(0));
    reel.pieces.front().sourceStart = 0;
    reel.pieces.front().sourceDuration = reel.pieces.front().timelineDuration = times[99] + 31'600;
    EXPECT_EQ(exported(reel, Delivery::h264, "inside-a-frame"), numbers(0, 100)) << "H.264";
    EXPECT_EQ(exported(reel, Delivery::prores, "inside-a-frame-prores"), numbers(0, 100)) << "ProRes";

    // Steady 30 fps but for frame 20, 20 ms early; the edit ends 10 ms into it, where frame 20 of a steady
    // movie would not have begun. Its last frame lies in the edit for the edit's last 10 ms.
    const auto early = testsupport::makeCountingMovie(
        "rates-early-frame.mp4",
        {.exactRate = "30",
         .seconds = 1.2,
         .sound = true,
         .extra = {"-vf", "settb=1/90000,setpts='(N/30-if(eq(N,20),0.02,0))/TB'", "-fps_mode", "vfr",
                   "-enc_time_base", "1/90000", "-frames:v", "24"},
         .twoDigits = true});
    auto earlyAsset = media::Asset::load(early.string());
    ASSERT_TRUE(earlyAsset);
    const auto earlyTimes = writerchecks::frameTimes(early, (*earlyAsset)->startOffset());
    ASSERT_GE(earlyTimes.size(), 21u);
    Reel early20 = Reel::opened(early.string(), (*earlyAsset)->duration().value_or(0));
    early20.pieces.front().sourceDuration = early20.pieces.front().timelineDuration = earlyTimes[20] + 10'000;
    const auto file = exportedFile(early20, Delivery::h264, "early-frame");
    const auto shown = writerchecks::frameNumbers(file, width, height);
    EXPECT_EQ(shown, numbers(0, 21)) << listed(shown);
    // Frame 20 starts before the file ends, where the edit ends.
    const Micros length = early20.duration();
    const auto written = writerchecks::frameTimes(file, 0);
    ASSERT_FALSE(written.empty());
    EXPECT_LT(written.back(), length) << "the last frame starts inside the edit";
    EXPECT_NEAR(pictureEnd(file), double(length), 2'000) << "the picture ends where the edit ends";
}

// The edit's frame length is its picture's own, exactly: the readout still counts whole frames at the
// rounded rate.
TEST_F(FrameRates, AnEditKeepsItsPicturesExactRate) {
    struct Case {
        const char* rate;
        media::Rational frameDuration;
    } cases[] = {{"30000/1001", {1001, 30000}}, {"24000/1001", {1001, 24000}}, {"25", {1, 25}}};
    for (const auto& c : cases) {
        const auto movie =
            counting(std::string("rates-exact-") + std::to_string(c.frameDuration.den) + ".mp4", c.rate, 12);
        auto asset = media::Asset::load(movie.string());
        ASSERT_TRUE(asset);
        const auto built = Composer::buildNow(Reel::opened(movie.string(), (*asset)->duration().value_or(0)));
        ASSERT_TRUE(built) << built.error().errorDescription();
        ASSERT_TRUE(built->video);
        EXPECT_EQ(built->video->frameDuration, c.frameDuration) << c.rate;
    }
}

} // namespace
