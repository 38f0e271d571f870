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
        EXPECT_FALSE(session) << e.name << " " << kind << " was offered";
        auto plan = planCopy(s.asset, pieces);
        ASSERT_FALSE(plan) << e.name << " " << kind << " was planned";
        EXPECT_EQ(plan.error().text, sentence) << e.name << " " << kind;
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

// A Video CD's MPEG-1 program stream (keyframes every 12 pictures): FFmpeg's reader cannot hide any of its
// pictures, so a copy starts on a keyframe and keeps to one piece, or is refused.
TEST(CopyVideoCD, ACopyStartsOnAKeyframeOrIsRefused) {
    const auto& made = copycorpus::sample("ffmpeg-vcd");
    if (made.path.empty())
        GTEST_SKIP() << made.missing;
    const auto& s = source("ffmpeg-vcd");
    ASSERT_TRUE(s.asset);
    ASSERT_EQ(s.frames.size(), 120u);
    const std::string refused = "vcd.mpg cannot be copied frame for frame: ";
    const std::string cut =
        refused + "an MPEG-1 or MPEG-2 picture can be cut only where no picture outside the piece is needed.";
    const std::string join = refused + "pieces of an MPEG-1 or MPEG-2 picture cannot be joined.";
    const struct {
        std::vector<std::pair<int, int>> frames;
        std::string refusal;
    } cases[] = {
        {{{0, 120}}, exact},         {{{24, 84}}, exact},         {{{17, 84}}, cut},
        {{{8, 32}, {72, 96}}, join}, {{{0, 12}, {72, 96}}, join},
    };
    for (const auto& c : cases) {
        std::vector<TimeRange> pieces;
        for (auto [from, to] : c.frames)
            pieces.push_back(s.span(from, to));
        const auto kind = "from frame " + std::to_string(c.frames.front().first) + ", " +
                          std::to_string(c.frames.size()) + " piece(s)";
        auto plan = planCopy(s.asset, pieces);
        if (!c.refusal.empty()) {
            ASSERT_FALSE(plan) << kind << " was planned";
            EXPECT_EQ(plan.error().text, c.refusal) << kind;
            continue;
        }
        ASSERT_TRUE(plan) << kind << ": " << plan.error().text;
        const auto output = (scratchDir() / "vcd-copy.mov").string();
        const std::atomic<bool> never{false};
        const auto copied = copyMovie(*plan, output, FileType::quickTimeMovie, never);
        ASSERT_TRUE(copied) << kind << ": " << copied.error().text;
        EXPECT_EQ(frameHashes(output), framesOf(s, c.frames)) << kind;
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
                    programStream("ps-ac3.vob")}),
    [](const auto& info) {
        auto name = info.param.name;
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });
