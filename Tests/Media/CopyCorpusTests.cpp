// The picture copy on movies written by other tools: every copy shows exactly the chosen frames, or is
// refused with a sentence.
#include "CopyCorpus.h"
#include "WriterChecks.h"

#include <Media/CopyPlanner.h>
#include <Media/ExportSession.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <chrono>
#include <future>
#include <sstream>

using namespace media;
using namespace testsupport;
using namespace writerchecks;

namespace {

struct Source {
    AssetPtr asset;
    std::vector<std::string> frames; // hashes, in presentation order
    std::vector<Micros> times;
    Micros frameLength = 1'000'000 / 30;

    // The source range of frames [from, to).
    TimeRange span(int from, int to) const {
        const Micros end =
            std::size_t(to) < times.size() ? times[std::size_t(to)] : times.back() + frameLength;
        return {times[std::size_t(from)], end - times[std::size_t(from)]};
    }
};

const Source& source(const std::string& name) {
    static std::map<std::string, Source> cache;
    if (auto it = cache.find(name); it != cache.end())
        return it->second;
    Source s;
    const auto& made = copycorpus::sample(name);
    if (auto asset = Asset::load(made.path.string()))
        s.asset = *asset;
    else
        ADD_FAILURE() << name << ": " << asset.error().text;
    s.frames = frameHashes(made.path);
    if (s.asset)
        s.times = frameTimes(made.path, s.asset->startOffset());
    if (s.times.size() > 1)
        s.frameLength = s.times[1] - s.times[0];
    return cache.emplace(name, s).first->second;
}

ExportStatus runToEnd(ExportSession& session, const std::string& output) {
    session.outputPath = output;
    session.outputFileType = FileType::quickTimeMovie;
    std::promise<void> finished;
    session.exportAsynchronously([&] { finished.set_value(); });
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::minutes(1)), std::future_status::ready);
    return session.status();
}

CompositionPtr compose(const AssetPtr& asset, const std::vector<TimeRange>& pieces) {
    auto composition = std::make_shared<Composition>();
    auto picture = asset->firstTrack(MediaType::video);
    auto sound = asset->firstTrack(MediaType::audio);
    auto* pictureTrack = composition->addMutableTrack(MediaType::video);
    auto* soundTrack = sound ? composition->addMutableTrack(MediaType::audio) : nullptr;
    Micros at = 0;
    for (const auto& piece : pieces) {
        EXPECT_TRUE(pictureTrack->insertTimeRange(piece, *picture, at));
        if (soundTrack) {
            EXPECT_TRUE(soundTrack->insertTimeRange(piece, *sound, at));
        }
        at += piece.duration;
    }
    return composition;
}

std::vector<std::string> framesOf(const Source& s, const std::vector<std::pair<int, int>>& pieces) {
    std::vector<std::string> expected;
    for (auto [from, to] : pieces)
        expected.insert(expected.end(), s.frames.begin() + from, s.frames.begin() + to);
    return expected;
}

// What a copy does: "" when it copies exactly, else the sentence that refuses it.
struct Expectation {
    std::string name;
    std::string whole, range, join;
};

void PrintTo(const Expectation& e, std::ostream* out) {
    *out << e.name;
}

const std::string exact;

// Ranges from the first frame, from inside a group of pictures across a keyframe, of two frames around one,
// and to the last frame; joins back and forth, each piece starting after a keyframe.
const std::vector<std::pair<int, int>> rangeFrames{{0, 9}, {17, 44}, {29, 31}, {52, 60}};
const std::vector<std::vector<std::pair<int, int>>> joinFrames{{{40, 52}, {5, 15}, {33, 38}},
                                                               {{31, 60}, {0, 1}}};

class CopyCorpus : public ::testing::TestWithParam<Expectation> {};

TEST_P(CopyCorpus, EveryCopyShowsExactlyItsFramesOrIsRefusedWithASentence) {
    const auto& e = GetParam();
    const auto& made = copycorpus::sample(e.name);
    if (made.path.empty())
        GTEST_SKIP() << e.name << ": " << made.missing;
    const auto& s = source(e.name);
    ASSERT_TRUE(s.asset) << e.name;
    const auto output = [&](const std::string& kind) {
        return (scratchDir() / ("corpus-" + e.name + "-" + kind + ".mov")).string();
    };
    const auto refused = [&](const std::string& kind, const std::vector<TimeRange>& pieces,
                             const std::unique_ptr<ExportSession>& session, const std::string& sentence) {
        auto plan = planCopy(s.asset, pieces);
        ASSERT_FALSE(plan) << e.name << " " << kind << " was planned";
        EXPECT_EQ(plan.error().text, sentence) << e.name << " " << kind;
        // A join's session is planned when it is made; a movie's plans its range when it starts.
        if (session && pieces.size() == 1) {
            session->timeRange = pieces.front();
            EXPECT_EQ(runToEnd(*session, output("refused")), ExportStatus::failed) << e.name << " " << kind;
            EXPECT_EQ(session->error() ? session->error()->text : "", sentence) << e.name << " " << kind;
        } else {
            EXPECT_FALSE(session) << e.name << " " << kind << " was offered";
        }
    };

    // The whole movie.
    {
        auto session = ExportSession::make(s.asset, Preset::passthrough);
        if (e.whole.empty()) {
            ASSERT_TRUE(session) << e.name << " whole: "
                                 << planCopy(s.asset, {{0, s.asset->duration().value_or(0)}}).error().text;
            ASSERT_EQ(runToEnd(*session, output("whole")), ExportStatus::completed)
                << e.name << " whole: " << session->error()->text;
            EXPECT_EQ(frameHashes(output("whole")), s.frames) << e.name << " whole";
            // The sound comes along, in the same codec.
            const auto sound = s.asset->firstTrack(MediaType::audio);
            EXPECT_EQ(streamFacts(output("whole"), "a:0")["codec_name"],
                      sound ? avcodec_get_name(AVCodecID(sound->codecID)) : "")
                << e.name << " whole";
        } else {
            refused("whole", {{0, s.asset->duration().value_or(1)}}, session, e.whole);
        }
    }
    if (s.times.size() < 60u) {
        EXPECT_NE(e.range, exact) << e.name << ": its frames have no times";
        return;
    }
    for (const auto& frames : rangeFrames) {
        const auto kind = "range " + std::to_string(frames.first) + "-" + std::to_string(frames.second);
        const auto range = s.span(frames.first, frames.second);
        auto session = ExportSession::make(s.asset, Preset::passthrough);
        if (!e.range.empty()) {
            refused(kind, {range}, session, e.range);
            continue;
        }
        ASSERT_TRUE(session) << e.name << " " << kind;
        session->timeRange = range;
        ASSERT_EQ(runToEnd(*session, output("range")), ExportStatus::completed)
            << e.name << " " << kind << ": " << session->error()->text;
        EXPECT_EQ(frameHashes(output("range")), framesOf(s, {frames})) << e.name << " " << kind;
        EXPECT_NEAR(duration(output("range")), double(range.duration) / 1e6, 0.002) << e.name << " " << kind;
    }
    for (const auto& join : joinFrames) {
        const auto kind = "join of " + std::to_string(join.size());
        std::vector<TimeRange> pieces;
        for (auto [from, to] : join)
            pieces.push_back(s.span(from, to));
        auto session = ExportSession::make(compose(s.asset, pieces), Preset::passthrough);
        if (!e.join.empty()) {
            refused(kind, pieces, session, e.join);
            continue;
        }
        ASSERT_TRUE(session) << e.name << " " << kind << ": " << planCopy(s.asset, pieces).error().text;
        ASSERT_EQ(runToEnd(*session, output("join")), ExportStatus::completed)
            << e.name << " " << kind << ": " << session->error()->text;
        EXPECT_EQ(frameHashes(output("join")), framesOf(s, join)) << e.name << " " << kind;
    }
}

// MPEG-1 and MPEG-2 pictures: FFmpeg's reader cannot hide any of them, so a copy shows them only where it
// needs no picture outside its piece, in one piece: the whole movie always, a range where its groups of
// pictures allow it; anything else is refused with that reason, by the plan and by the session alike.
TEST(CopyMpeg, TheWholeMovieAndEveryRangeTheGroupsAllowAreCopiedExactlyTheRestRefused) {
    const auto because = [](const std::string& file, const std::string& why) {
        return file + " cannot be copied frame for frame: " + why + ".";
    };
    const std::string cut =
        "an MPEG-1 or MPEG-2 picture can be cut only where no picture outside the piece is "
        "needed";
    const std::string join = "pieces of an MPEG-1 or MPEG-2 picture cannot be joined";
    struct Case {
        std::vector<std::pair<int, int>> frames;
        std::string refusal; // "" when the copy is exact
    };
    const struct {
        std::string name, file;
        std::size_t frames;
        std::vector<Case> cases;
    } movies[] = {
        // Keyframes every 12 pictures, no B-frames.
        {"ffmpeg-vcd",
         "vcd.mpg",
         120,
         {{{{0, 120}}, exact},
          {{{24, 84}}, exact},
          {{{17, 84}}, cut},
          {{{8, 32}, {72, 96}}, join},
          {{{0, 12}, {72, 96}}, join}}},
        // Open groups from keyframes at 0, 12, 24, …: each keyframe is followed by the two pictures before
        // it,
        // which need the group before. Longer than the plan's trial of a piece's start.
        {"ffmpeg-ts-mpeg2",
         "tv-mpeg2.ts",
         75,
         {{{{0, 75}}, exact},
          {{{0, 58}}, exact},
          {{{0, 10}}, exact},
          {{{0, 60}}, cut},
          {{{12, 36}}, cut},
          {{{0, 10}, {24, 30}}, join}}},
        // Closed groups from keyframes at 0, 13, 26, 39, 52 and 65.
        {"ffmpeg-vob-720p",
         "dvd-720p.vob",
         75,
         {{{{0, 75}}, exact}, {{{13, 39}}, exact}, {{{0, 65}}, exact}, {{{0, 60}}, cut}, {{{20, 39}}, cut}}},
    };
    for (const auto& m : movies) {
        const auto& made = copycorpus::sample(m.name);
        if (made.path.empty()) {
            ADD_FAILURE() << m.name << ": " << made.missing;
            continue;
        }
        const auto& s = source(m.name);
        ASSERT_TRUE(s.asset) << m.name;
        ASSERT_EQ(s.frames.size(), m.frames) << m.name;
        ASSERT_EQ(s.times.size(), m.frames) << m.name;
        for (const auto& c : m.cases) {
            std::vector<TimeRange> pieces;
            for (auto [from, to] : c.frames)
                pieces.push_back(s.span(from, to));
            const auto kind = m.name + " from frame " + std::to_string(c.frames.front().first) + " to " +
                              std::to_string(c.frames.front().second) + ", " +
                              std::to_string(c.frames.size()) + " piece(s)";
            const auto refusal = c.refusal.empty() ? exact : because(m.file, c.refusal);
            auto plan = planCopy(s.asset, pieces);
            EXPECT_EQ(plan ? exact : plan.error().text, refusal) << kind;
            if (pieces.size() > 1)
                continue;
            // One piece goes through the session of a movie file, as the export does.
            auto session = ExportSession::make(s.asset, Preset::passthrough);
            ASSERT_TRUE(session) << kind;
            session->timeRange = pieces.front();
            const auto output = (scratchDir() / "mpeg-copy.mov").string();
            const auto status = runToEnd(*session, output);
            if (!refusal.empty()) {
                EXPECT_EQ(status, ExportStatus::failed) << kind;
                EXPECT_EQ(session->error() ? session->error()->text : exact, refusal) << kind;
                continue;
            }
            ASSERT_EQ(status, ExportStatus::completed) << kind << ": " << session->error()->text;
            EXPECT_EQ(frameHashes(output), framesOf(s, c.frames)) << kind;
        }
    }
}

// Motion JPEG in AVI, joined across a cut as a person cuts it: each frame of the pieces once.
TEST(CopyJoin, MotionJpegShowsTheFirstFrameAfterACutOnce) {
    for (const std::string name : {"ffmpeg-mjpeg-avi", "gst-mjpeg-avi"}) {
        const auto& made = copycorpus::sample(name);
        if (made.path.empty()) {
            ADD_FAILURE() << name << ": " << made.missing;
            continue;
        }
        const auto& s = source(name);
        ASSERT_TRUE(s.asset) << name;
        ASSERT_EQ(s.frames.size(), 100u) << name;
        const std::vector<std::pair<int, int>> join{{8, 35}, {55, 85}};
        std::vector<TimeRange> pieces;
        for (auto [from, to] : join)
            pieces.push_back(s.span(from, to));
        auto session = ExportSession::make(compose(s.asset, pieces), Preset::passthrough);
        ASSERT_TRUE(session) << name << ": " << planCopy(s.asset, pieces).error().text;
        const auto output = (scratchDir() / ("join-" + name + ".mov")).string();
        ASSERT_EQ(runToEnd(*session, output), ExportStatus::completed)
            << name << ": " << session->error()->text;
        EXPECT_EQ(frameHashes(output), framesOf(s, join)) << name;
    }
}

// Tracks that start 10 s into the movie's clock: the movie is as long as its pictures, from its first
// instant, and its whole copy holds each of them once.
TEST(CopyWhole, TracksThatStartLateMakeAMovieAsLongAsTheirPictures) {
    for (const std::string name : {"ffmpeg-late-mp4", "ffmpeg-late-mkv"}) {
        const auto& s = source(name);
        ASSERT_TRUE(s.asset) << name;
        ASSERT_EQ(s.frames.size(), 100u) << name;
        // 100 pictures of 40 ms, and the sound's first packet a little before them.
        const auto length = s.asset->duration().value_or(0);
        EXPECT_GE(length, s.times.back() + s.frameLength - 1000) << name;
        EXPECT_LE(length, s.times.back() + 2 * s.frameLength) << name;
        auto session = ExportSession::make(s.asset, Preset::passthrough);
        ASSERT_TRUE(session) << name;
        const auto output = (scratchDir() / ("whole-" + name + ".mov")).string();
        ASSERT_EQ(runToEnd(*session, output), ExportStatus::completed)
            << name << ": " << session->error()->text;
        EXPECT_EQ(frameHashes(output), s.frames) << name;
    }
}

const std::string openGop = "gst-hevc.mp4 cannot be copied frame for frame: a piece starts where its "
                            "picture cannot follow another.";
const std::string opus = "gst-opus.mkv cannot be copied frame for frame: a QuickTime movie cannot hold "
                         "its tracks as they are.";
const std::string rawH264 = "x264.264 cannot be copied frame for frame: it has no timestamps to copy by.";
// A program stream's pictures shown at their decode time carry no time of their own.
std::string programStream(const std::string& file) {
    return file + " cannot be copied frame for frame: it has packets without times.";
}
const std::string rawHevc = "x265.hevc cannot be copied frame for frame: it has no timestamps to copy by.";

} // namespace

INSTANTIATE_TEST_SUITE_P(
    Files, CopyCorpus,
    ::testing::Values(
        Expectation{"gst-mp4", exact, exact, exact}, Expectation{"gst-qt", exact, exact, exact},
        Expectation{"gst-3gp", exact, exact, exact}, Expectation{"gst-mkv", exact, exact, exact},
        Expectation{"gst-ts", exact, exact, exact}, Expectation{"gst-hevc", exact, exact, openGop},
        Expectation{"gst-fmp4-late", exact, exact, exact}, Expectation{"gst-mkv-opus", opus, opus, opus},
        Expectation{"mkvmerge", exact, exact, exact}, Expectation{"x264-mkv", exact, exact, exact},
        Expectation{"x264-flv", exact, exact, exact}, Expectation{"x264-raw", rawH264, rawH264, rawH264},
        Expectation{"x265-raw", rawHevc, rawHevc, rawHevc},
        Expectation{"mkvmerge-25fps", exact, exact, exact},
        Expectation{"mkvmerge-vorbis", exact, exact, exact},
        Expectation{"gst-mkv-vorbis", exact, exact, exact}, Expectation{"x264-vfr", exact, exact, exact},
        Expectation{"ffmpeg-ps-mp2", programStream("ps-mp2.mpg"), programStream("ps-mp2.mpg"),
                    programStream("ps-mp2.mpg")},
        Expectation{"ffmpeg-vob-ac3", programStream("ps-ac3.vob"), programStream("ps-ac3.vob"),
                    programStream("ps-ac3.vob")},
        Expectation{"ffmpeg-late-mp4", exact, exact, exact},
        Expectation{"ffmpeg-late-mkv", exact, exact, exact},
        Expectation{"ffmpeg-mjpeg-avi", exact, exact, exact},
        Expectation{"gst-mjpeg-avi", exact, exact, exact}),
    [](const auto& info) {
        auto name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
