/*
 * Makes small movies with the ffmpeg command, copies chosen time ranges of them without
 * re-encoding, and checks the results by frame hashes, packet hashes, durations and edit lists. A
 * test turns frame numbers into microseconds with at() and gives the pieces to planCopy, which
 * refuses with a sentence or returns a plan; copyMovie then writes that plan as a QuickTime file
 * in the scratch directory. The helper copy() wraps both steps, and tests that look at an error
 * call them separately. Source hashes are cached by path for the whole process, so a source must
 * keep its content once it has been hashed.
 */
#include "WriterChecks.h"

#include <Media/Asset.h>
#include <Media/CopyPlanner.h>
#include <Media/FFmpeg.h>
#include <Media/QuickTimeBoxes.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

using namespace media;
using namespace testsupport;
using namespace writerchecks;

namespace {

// Truncated to 33,333 µs, a little under 1/30 s. Added to at(47) = 1,566,667 it gives exactly
// at(48) = 1,600,000, so it covers that one frame and does not touch the next.
constexpr Micros frame = 1'000'000 / 30;

// Frame n of a 30 fps movie starts at n/30 s: in microseconds, rounded to the nearest.
Micros at(int n) {
    // Adding half the divisor turns the truncating division into rounding, for n of zero or more:
    // at(2) is 66,667, where plain division gives 66,666. Neighbouring frames are therefore 33,333
    // or 33,334 µs apart, and a length has to be taken as the difference of two at() values, not
    // as a multiple of `frame`.
    return (Micros(n) * 1'000'000 + 15) / 30;
}

// 4 s at 30 fps, a keyframe every second, with sound.
std::filesystem::path bFrames() {
    // The keyframes are frames 0, 30, 60 and 90 of 120. With B-frames the packets are stored in
    // decode order, not display order, so a piece starting at frame 45 needs packets from before
    // its start that must not be shown.
    return makeMovie("b-frames.mp4", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-f",
                                      "lavfi", "-i", "sine=frequency=440:duration=4", "-c:v", "libx264",
                                      "-bf", "3", "-g", "30", "-c:a", "aac", "-shortest"});
}
// Without B-frames decode order is display order, which leaves only the pictures between the
// keyframe and the start of a piece to be hidden.
std::filesystem::path pOnly() {
    return makeMovie("p-only.mov", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-c:v",
                                    "libx264", "-bf", "0", "-g", "30"});
}
// HEVC with B-frames: keyframes that start afresh (IDR), or open ones (CRA) that carry on the order.
std::filesystem::path hevc(bool openGop) {
    // Each kind has its own file name because the hash cache is keyed by path. x265 uses open
    // groups unless told otherwise, so only the closed kind sets open-gop.
    return makeMovie(
        openGop ? "hevc-open.mp4" : "hevc-closed.mp4",
        {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-c:v", "libx265", "-x265-params",
         openGop ? "log-level=error:keyint=30" : "log-level=error:keyint=30:open-gop=0", "-tag:v", "hvc1"});
}
// Each ProRes picture is coded on its own, so a piece can start at any frame with nothing before
// it to hide.
std::filesystem::path intraOnly() {
    return makeMovie("intra.mov",
                     {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=4", "-f", "lavfi", "-i",
                      "sine=duration=4", "-c:v", "prores_ks", "-c:a", "pcm_s16le", "-shortest"});
}
// A lossless capture in AVI whose four-letter code names its pixel layout (planar RGB, not RGBA).
std::filesystem::path utVideoRgb() {
    return makeMovie("utvideo-rgb.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1",
                                         "-c:v", "utvideo", "-pix_fmt", "gbrp"});
}

// Uncompressed pictures in AVI, as capture tools write them, with PCM sound.
std::filesystem::path rawAvi(const std::string& layout) {
    // The layout is part of the file name, which keeps the sources apart and appears in the
    // refusal sentences that RefusesWhatItCannotCopyExactly compares.
    return makeMovie("raw-" + layout + ".avi",
                     {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f", "lavfi", "-i",
                      "sine=duration=1", "-c:v", "rawvideo", "-pix_fmt", layout, "-c:a", "pcm_s16le"});
}

// Sources are hashed once per process: each ffmpeg run costs more than the copy it checks.
const std::vector<std::string>& sourceFrames(const std::filesystem::path& source) {
    // References to a map's values stay valid when more entries are added, so a caller may keep
    // the returned list while other sources are hashed.
    static std::map<std::filesystem::path, std::vector<std::string>> cache;
    auto it = cache.find(source);
    if (it == cache.end())
        it = cache.emplace(source, frameHashes(source)).first;
    return it->second;
}

// Frames [from, to). A list shorter than `to` gives an empty result instead of iterators past its
// end; `from` is expected to lie between 0 and `to`.
std::vector<std::string> slice(const std::vector<std::string>& all, int from, int to) {
    if (to > int(all.size()))
        return {};
    return {all.begin() + from, all.begin() + to};
}

// Returns the output path even when planning or copying fails. The failure is recorded here, and
// the caller goes on to check whatever is at that path.
std::filesystem::path copy(const std::filesystem::path& source, const std::vector<TimeRange>& pieces,
                           const std::string& name) {
    auto plan = planCopy(source.string(), pieces);
    // EXPECT_TRUE does not leave the function, so the plan is tested again before it is
    // dereferenced. The message is evaluated only on failure, when there is an error to read.
    EXPECT_TRUE(plan) << plan.error().text;
    const auto out = scratchDir() / ("copy-" + name);
    if (!plan)
        return out;
    std::atomic<bool> cancel = false;
    auto copied = copyMovie(*plan, out.string(), FileType::quickTimeMovie, cancel);
    EXPECT_TRUE(copied.ok()) << copied.error().text;
    return out;
}

// One MD5 for each packet of the first video stream, one to a line. The set drops order and
// repeats, so it can tell which packets occur but not how often or where.
std::set<std::string> packetHashes(const std::filesystem::path& movie) {
    auto text = ffprobe(movie, {"-select_streams", "v:0", "-show_entries", "packet=data_hash",
                                "-show_data_hash", "md5", "-of", "csv=p=0"});
    std::set<std::string> hashes;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);)
        hashes.insert(line);
    return hashes;
}

} // namespace

TEST(PictureCopy, ARangeShowsExactlyItsFrames) {
    struct Case {
        std::string name;
        std::filesystem::path source;
        // Need not lie on frame boundaries. In "b-mid-frame" it runs from 1,510,000 to 2,486,667
        // µs, inside frames 45 and 74. Both are expected whole in the hashes, and because the copy
        // begins where frame 45 does, at 1,500,000, its expected length is 986,667 µs.
        TimeRange range;
        int first, last; // source frames expected, inclusive
    } cases[] = {
        {"b-inside-gop", bFrames(), {at(45), at(75) - at(45)}, 45, 74},
        {"b-from-keyframe", bFrames(), {at(30), at(60) - at(30)}, 30, 59},
        {"b-to-the-end", bFrames(), {at(100), at(120) - at(100)}, 100, 119},
        {"b-one-frame", bFrames(), {at(47), frame}, 47, 47},
        {"b-mid-frame", bFrames(), {at(45) + 10'000, at(74) + 20'000 - at(45) - 10'000}, 45, 74},
        {"p-inside-gop", pOnly(), {at(13), at(44) - at(13)}, 13, 43},
        {"intra", intraOnly(), {at(7), at(20) - at(7)}, 7, 19},
        {"hevc-open", hevc(true), {at(45), at(75) - at(45)}, 45, 74},
        {"utvideo-rgb", utVideoRgb(), {at(7), at(20) - at(7)}, 7, 19},
        {"raw-uyvy", rawAvi("uyvy422"), {at(7), at(20) - at(7)}, 7, 19},
    };
    for (const auto& c : cases) {
        const auto out = copy(c.source, {c.range}, c.name + ".mov");
        EXPECT_EQ(frameHashes(out), slice(sourceFrames(c.source), c.first, c.last + 1)) << c.name;
        // From the first picture's start to the range's end.
        EXPECT_NEAR(duration(out), double(c.range.end() - at(c.first)) / 1e6, 0.002) << c.name;
        // Packets are the source's own: nothing was decoded or encoded.
        static std::map<std::filesystem::path, std::set<std::string>> packets;
        // The static map is shared by all cases, so the five that use bFrames() read the source's
        // packets once.
        if (!packets.count(c.source))
            packets[c.source] = packetHashes(c.source);
        const auto& original = packets[c.source];
        // Only one direction is checked: the copy may leave out source packets, but may hold none
        // that the source lacks.
        for (const auto& hash : packetHashes(out))
            EXPECT_TRUE(original.count(hash)) << c.name << ": packet " << hash << " is not the source's";
        // A brand is four characters long, hence the two spaces.
        EXPECT_EQ(brand(out), "qt  ");
    }
}

TEST(PictureCopy, AJoinShowsEachPieceInTurn) {
    struct Case {
        std::string name;
        std::filesystem::path source;
        // The pieces are chosen to start inside groups and on keyframes, to last a single frame,
        // to cross a keyframe (33 to 64 crosses 60), to go back in time and to repeat. HEVC is
        // joined from the closed kind, since the plan refuses such a join of the open one.
        std::vector<std::pair<int, int>> pieces; // source frames, end exclusive
    } cases[] = {
        {"b-join", bFrames(), {{10, 20}, {70, 95}, {40, 41}, {33, 64}}},
        {"b-backwards", bFrames(), {{90, 120}, {0, 30}}},
        {"b-same-twice", bFrames(), {{50, 55}, {50, 55}}},
        {"p-join", pOnly(), {{5, 6}, {100, 110}, {29, 31}}},
        {"intra-join", intraOnly(), {{60, 62}, {1, 3}}},
        {"hevc-join", hevc(false), {{10, 20}, {70, 95}, {40, 41}, {33, 64}}},
    };
    for (const auto& c : cases) {
        std::vector<TimeRange> pieces;
        std::vector<std::string> expected;
        const auto& source = sourceFrames(c.source);
        int frames = 0;
        for (auto [from, to] : c.pieces) {
            // For the piece {40, 41} this is 1,366,667 - 1,333,333 = 33,334 µs, one more than
            // `frame`.
            pieces.push_back({at(from), at(to) - at(from)});
            auto part = slice(source, from, to);
            expected.insert(expected.end(), part.begin(), part.end());
            frames += to - from;
        }
        const auto out = copy(c.source, pieces, c.name + ".mov");
        EXPECT_EQ(frameHashes(out), expected) << c.name;
        // "b-join" has 10 + 25 + 1 + 31 = 67 frames, or 2.233 s. The tolerance is below the 0.0333
        // s of one frame, so a frame too many or too few in the total length would show.
        EXPECT_NEAR(duration(out), double(frames) / 30, 0.03) << c.name;
    }
}

TEST(PictureCopy, SoundIsCopiedAndEditedWithThePicture) {
    // Two pieces of 30 frames, one second each, the later one first.
    const auto out = copy(bFrames(), {{at(45), at(75) - at(45)}, {at(0), at(30)}}, "sound.mov");
    auto sound = streamFacts(out, "a:0");
    EXPECT_EQ(sound["codec_name"], "aac");
    // The sound of both pieces plays, to within a packet at each end.
    auto samples =
        ffprobe(out, {"-select_streams", "a:0", "-show_entries", "stream=duration", "-of", "csv=p=0"});
    // An AAC packet of 1024 samples at 44.1 kHz lasts about 0.023 s, so the tolerance is roughly
    // two packets.
    EXPECT_NEAR(std::stod(samples), 2.0, 0.05);
    auto intra = copy(intraOnly(), {{at(7), at(20) - at(7)}}, "pcm.mov");
    EXPECT_EQ(streamFacts(intra, "a:0")["codec_name"], "pcm_s16le");
}

TEST(PictureCopy, ATrackThatStartsLateGetsAnEmptyEdit) {
    // The sound begins half a second after the picture.
    const auto late = makeMovie(
        "late-sound.mov", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=3", "-itsoffset", "0.5",
                           "-f", "lavfi", "-i", "sine=duration=2", "-c:v", "libx264", "-c:a", "pcm_s16le"});
    // The copy starts at frame 6, 0.2 s into the source, while the sound starts at 0.5 s. The
    // sound therefore has to wait 0.3 s in the copy to stay in step with the picture.
    const auto out = copy(late, {{at(6), at(60) - at(6)}}, "late-copy.mov");
    auto movie = quicktime::readMovie(out.string());
    ASSERT_TRUE(movie) << movie.error().text;
    ASSERT_EQ(movie->tracks.size(), 2u);
    const auto& sound = movie->tracks[1];
    // First the wait, then the sound itself. An edit's `first` is its length in the movie's
    // timescale and its `second` the media time it starts from, where -1 means that nothing plays.
    ASSERT_EQ(sound.edits.size(), 2u);
    EXPECT_EQ(sound.edits[0].second, -1); // empty
    EXPECT_NEAR(double(sound.edits[0].first) / movie->timescale, 0.3, 0.001);
    EXPECT_EQ(frameHashes(out), slice(frameHashes(late), 6, 60));
}

TEST(PictureCopy, EachTrackIsCopiedToItsOwnEnd) {
    // Camera and phone files: the sound outlasts the picture; or the picture outlasts the sound.
    struct Case {
        std::string name;
        std::filesystem::path source;
        double picture, sound; // seconds each track shows in the copy
    } cases[] = {
        {"sound-outlasts",
         makeMovie("sound-outlasts.mov",
                   {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-f", "lavfi", "-i",
                    "sine=duration=2.5", "-c:v", "libx264", "-c:a", "pcm_s16le"}),
         2.0, 2.5},
        {"picture-outlasts",
         makeMovie("picture-outlasts.mov",
                   {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-f", "lavfi", "-i",
                    "sine=duration=1.5", "-c:v", "libx264", "-c:a", "pcm_s16le"}),
         2.0, 1.5},
    };
    for (const auto& c : cases) {
        // The piece is as long as the longer track, so it runs past the end of the other:
        // 2,500,000 µs over a picture of 2 s in the first case. The shorter track must end at its
        // own length and not be padded or cause a refusal.
        const Micros whole = Micros(std::max(c.picture, c.sound) * 1e6);
        const auto out = copy(c.source, {{0, whole}}, c.name + "-copy.mov");
        EXPECT_EQ(frameHashes(out), sourceFrames(c.source)) << c.name;
        EXPECT_NEAR(duration(out), std::max(c.picture, c.sound), 0.03) << c.name;
        const auto length = [&](const char* stream) {
            return std::stod(ffprobe(
                out, {"-select_streams", stream, "-show_entries", "stream=duration", "-of", "csv=p=0"}));
        };
        // Measured per stream, because the movie's duration above shows only the longer track. The
        // picture is allowed slightly more than one frame.
        EXPECT_NEAR(length("v:0"), c.picture, 0.04) << c.name;
        EXPECT_NEAR(length("a:0"), c.sound, 0.03) << c.name;
    }
}

TEST(PictureCopy, ASoundFileIsCopiedOverTheWholeLengthItsAssetGives) {
    const auto cover =
        makeMovie("song-cover.png", {"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1"});
    const std::vector<std::string> tone{"-f", "lavfi", "-i", "sine=frequency=440:duration=5"};
    // Puts the tone before the caller's arguments, so it is input 0 and further options follow it.
    // In "mp3-cover" the picture thus becomes input 1, as its two -map options need.
    const auto song = [&](const std::string& name, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), tone.begin(), tone.end());
        return makeMovie(name, arguments);
    };
    struct Case {
        std::string name;
        std::filesystem::path source;
        bool offered; // else refused by the plan, with its reason
    } cases[] = {
        // An MP3 counts its length from before the samples its decoder skips.
        {"mp3", song("song.mp3", {"-c:a", "libmp3lame"}), true},
        {"mp3-cover",
         song("song-cover.mp3", {"-i", cover.string(), "-map", "0", "-map", "1", "-c:a", "libmp3lame", "-c:v",
                                 "png", "-disposition:v", "attached_pic"}),
         true},
        {"m4a", song("song.m4a", {"-c:a", "aac"}), true},
        {"wav", song("song.wav", {}), true},
        // A raw stream: no timestamps to copy by.
        {"adts", song("song.aac", {"-c:a", "aac"}), false},
        // FLAC frames carry their times, but a QuickTime movie cannot hold them.
        {"flac", song("song.flac", {}), false},
    };
    for (const auto& c : cases) {
        auto asset = Asset::load(c.source.string());
        ASSERT_TRUE(asset) << c.name << ": " << asset.error().text;
        const auto length = (*asset)->duration().value_or(0);
        // The piece ends exactly where the asset says the file ends. The plan refuses pieces that
        // reach outside the movie, so this passes only if both agree on the length, even for an
        // MP3 whose decoder skips samples.
        auto plan = planCopy(*asset, {{0, length}});
        ASSERT_EQ(bool(plan), c.offered) << c.name << ": " << (plan ? "" : plan.error().text);
        if (!plan)
            continue;
        const auto out = scratchDir() / ("copy-" + c.name + ".mov");
        std::atomic<bool> cancel = false;
        auto copied = copyMovie(*plan, out.string(), FileType::quickTimeMovie, cancel);
        ASSERT_TRUE(copied.ok()) << c.name << ": " << copied.error().text;
        EXPECT_NEAR(duration(out), double(length) / 1e6, 0.03) << c.name;
    }
}

TEST(PictureCopy, KeepsThePortraitDisplayMatrix) {
    const auto portrait =
        makeMovie("portrait.mov", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=2", "-c:v",
                                   "libx264", "-metadata:s:v", "rotate=270"});
    // A range is a start and a length: this one begins at frame 10 and lasts 20 frames, to frame
    // 29.
    const auto out = copy(portrait, {{at(10), at(20)}}, "portrait-copy.mov");
    auto matrix = [](const std::filesystem::path& p) {
        return ffprobe(p, {"-select_streams", "v:0", "-show_entries", "stream_side_data=displaymatrix", "-of",
                           "csv=p=0"});
    };
    // Without this, a source that had no matrix would let the comparison below pass on two empty
    // texts.
    EXPECT_FALSE(matrix(portrait).empty());
    EXPECT_EQ(matrix(out), matrix(portrait));
}

TEST(PictureCopy, RefusesWhatItCannotCopyExactly) {
    const auto vp9 = makeMovie("vp9.webm", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1",
                                            "-c:v", "libvpx-vp9", "-deadline", "realtime"});
    struct Case {
        std::filesystem::path source;
        // Apart from the cases about the pieces themselves, these ranges are valid, so the refusal
        // comes from the file. The piece at 3.9 s would end at 4.4 s in a 4 s movie. In the open
        // HEVC join, the second piece starts at frame 70 and must be decoded from an open
        // keyframe, which cannot follow another piece.
        std::vector<TimeRange> pieces;
        std::string text;
    } cases[] = {
        {vp9,
         {{0, 500'000}},
         "vp9.webm cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they are."},
        {bFrames(),
         {{3'900'000, 500'000}},
         "b-frames.mp4 cannot be copied frame for frame: a piece lies outside the movie."},
        {bFrames(),
         {{0, 0}},
         "b-frames.mp4 cannot be copied frame for frame: a piece lies outside the movie."},
        {bFrames(), {}, "b-frames.mp4 cannot be copied frame for frame: there is nothing to copy."},
        {hevc(true),
         {{at(10), at(5)}, {at(70), at(5)}},
         "hevc-open.mp4 cannot be copied frame for frame: a piece starts where its picture cannot follow "
         "another."},
        {scratchDir() / "gone.mov", {{0, 1}}, "gone.mov could not be read: No such file or directory."},
        {makeMovie("tune.flac", {"-f", "lavfi", "-i", "sine=duration=1"}),
         {{0, 500'000}},
         "tune.flac cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they are."},
        // Raw layouts a QuickTime movie cannot name: written, they would read back as none, or as another.
        {rawAvi("nv12"),
         {{0, 500'000}},
         "raw-nv12.avi cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they "
         "are."},
        {rawAvi("yuv420p"),
         {{0, 500'000}},
         "raw-yuv420p.avi cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they "
         "are."},
        {rawAvi("gray"),
         {{0, 500'000}},
         "raw-gray.avi cannot be copied frame for frame: a QuickTime movie cannot hold its tracks as they "
         "are."},
    };
    for (const auto& c : cases) {
        auto plan = planCopy(c.source.string(), c.pieces);
        ASSERT_FALSE(plan) << c.source;
        EXPECT_EQ(plan.error().text, c.text);
    }
}

// An old camera's AVI: the QuickTime muxer takes IMA ADPCM sound in its header, then cannot store a packet.
TEST(PictureCopy, SoundTheMuxerCannotStoreFailsWithASentenceAndLeavesNoFile) {
    const auto camera =
        makeMovie("camera-adpcm.avi", {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=30:duration=1", "-f",
                                       "lavfi", "-i", "sine=duration=1", "-c:v", "mjpeg", "-pix_fmt",
                                       "yuvj422p", "-c:a", "adpcm_ima_wav", "-shortest"});
    auto plan = planCopy(camera.string(), {{0, 500'000}});
    const auto out = scratchDir() / "camera-copy.mov";
    // Refused by the plan, or failing at the first packet: either way in words.
    std::string text = plan ? "" : plan.error().text;
    if (plan) {
        std::atomic<bool> cancel = false;
        auto copied = copyMovie(*plan, out.string(), FileType::quickTimeMovie, cancel);
        ASSERT_FALSE(copied.ok());
        text = copied.error().text;
    }
    // Compares only the end of the sentence, which has to be the same whichever step failed.
    EXPECT_TRUE(text.ends_with("cannot hold its tracks as they are.")) << text;
    // A refused plan has written nothing; a copy that fails after its header must remove what it
    // began.
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PictureCopy, CancelAndAVanishingSourceLeaveNoFile) {
    auto plan = planCopy(bFrames().string(), {{0, 3'000'000}});
    ASSERT_TRUE(plan);
    const auto out = scratchDir() / "cancelled.mov";
    // Set before the copy starts, so the outcome does not depend on timing.
    std::atomic<bool> cancel = true;
    auto copied = copyMovie(*plan, out.string(), FileType::quickTimeMovie, cancel);
    ASSERT_FALSE(copied.ok());
    // FFmpeg's code for a requested exit tells a cancelled copy from a failed one.
    EXPECT_EQ(copied.error().code, AVERROR_EXIT);
    EXPECT_FALSE(std::filesystem::exists(out));

    // Cut short after it was planned: the copy fails instead of ending early.
    const auto shrinking = scratchDir() / "shrinking.mp4";
    // Copies the packets unchanged but moves the index to the front of the file. When the file is
    // halved the index survives and still points to packets that are gone, so the loss is met
    // while reading packets.
    ASSERT_EQ(run("ffmpeg", {"-nostdin", "-v", "error", "-y", "-i", bFrames().string(), "-c", "copy",
                             "-movflags", "+faststart", shrinking.string()})
                  .status,
              0);
    // Planned while the file is whole. The piece covers frames 10 to 109, far enough to need
    // packets from the half that is removed next.
    auto shrinkingPlan = planCopy(shrinking.string(), {{at(10), at(100)}});
    ASSERT_TRUE(shrinkingPlan);
    std::filesystem::resize_file(shrinking, std::filesystem::file_size(shrinking) / 2);
    // The flag is still set from the cancelled copy and would stop this one too, with the wrong
    // error.
    cancel = false;
    const auto shortOut = scratchDir() / "short.mov";
    auto failed = copyMovie(*shrinkingPlan, shortOut.string(), FileType::quickTimeMovie, cancel);
    ASSERT_FALSE(failed.ok());
    // Position 0 means that the sentence starts with these words; what follows them is left open.
    EXPECT_EQ(failed.error().text.find("shrinking.mp4 could not be read"), 0u) << failed.error().text;
    EXPECT_FALSE(std::filesystem::exists(shortOut));

    // Progress rises to the end.
    std::vector<double> seen;
    // Uses the plan of the cancelled copy again: copyMovie must leave a plan fit for another run.
    ASSERT_TRUE(copyMovie(*plan, (scratchDir() / "progress.mov").string(), FileType::quickTimeMovie, cancel,
                          [&](double p) { seen.push_back(p); })
                    .ok());
    ASSERT_FALSE(seen.empty());
    // Equal neighbours count as sorted, so progress may repeat a value but not fall.
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.back(), 0.9);
}
