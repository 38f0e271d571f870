// Every road out of an edit (the stage, a still, each export preset and the copy) starts and ends on the same
// frames, for edges on, just before and just after a frame's start, as arrow keys make them.
#include "Assets.h"
#include "WriterChecks.h"

#include <Media/CompositionSource.h>
#include <Media/Demux.h>
#include <Media/ExportSession.h>
#include <Media/ImageGenerator.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <future>
#include <limits>
#include <numeric>
#include <string_view>

using namespace media;
using namespace testsupport;

// Named, not anonymous: the unity build puts this file beside others with helpers of the same names.
namespace frameedges {

constexpr int width = 64, height = 48;

// Frame n of a 30 fps movie starts at n/30 s: in microseconds, rounded to the nearest.
Micros at(int n) {
    return (Micros(n) * 1'000'000 + 15) / 30;
}

TimeRange span(Micros from, Micros to) {
    return {from, to - from};
}

// 6 s at 30 fps whose every frame shows its number; B-frames, a keyframe every second.
AssetPtr numberedMovie() {
    return loadAsset(
        makeCountingMovie("edges.mp4", {.rate = 30, .seconds = 6, .keyInterval = 30, .twoDigits = true}));
}

// The number a picture shows, from the lumas of its two halves below the white corner.
int numberIn(const QImage& image) {
    const auto luma = [&](int x) {
        return int(std::lround(16 + qRed(image.pixel(x, 3 * image.height() / 4)) * 219.0 / 255));
    };
    return twoDigitIndex(luma(image.width() / 4), luma(3 * image.width() / 4));
}

struct Edit {
    CompositionPtr composition;
    VideoCompositionPtr video;
    std::vector<Micros> starts; // of each piece on the timeline
};

Edit compose(const AssetPtr& asset, const std::vector<TimeRange>& pieces) {
    auto composition = std::make_shared<Composition>();
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {width, height};
    video->frameDuration = {1, 30};
    auto* track = composition->addMutableTrack(MediaType::video);
    Edit edit{composition, video, {}};
    Micros cursor = 0;
    for (const auto& piece : pieces) {
        EXPECT_TRUE(track->insertTimeRange(piece, *asset->firstTrack(MediaType::video), cursor).ok());
        video->instructions.push_back({{cursor, piece.duration}, LayerInstruction{track->trackID(), {}}});
        edit.starts.push_back(cursor);
        cursor += piece.duration;
    }
    return edit;
}

int stageAt(const Edit& edit, Micros t) {
    CompositionSource stage(edit.composition, edit.video, PitchAlgorithm::varispeed);
    EXPECT_TRUE(stage.open({}).ok());
    auto sought = stage.seek(t, 0, 0);
    EXPECT_TRUE(sought.ok() && *sought);
    auto picture = stage.nextPicture(std::numeric_limits<Micros>::min());
    if (!picture.ok() || !*picture)
        return -1;
    return numberIn((*picture)->image);
}

int stillAt(const Edit& edit, Micros t) {
    ImageGenerator generator(edit.composition, edit.video);
    generator.requestedTimeToleranceBefore = generator.requestedTimeToleranceAfter = 0;
    auto image = generator.copyImage(t);
    EXPECT_TRUE(image.ok()) << (image.ok() ? "" : image.error().text);
    return image.ok() ? numberIn(*image) : -1;
}

std::vector<int> written(std::unique_ptr<ExportSession> session, const std::string& name, FileType type) {
    EXPECT_TRUE(session);
    if (!session)
        return {};
    session->outputPath = (scratchDir() / name).string();
    session->outputFileType = type;
    std::promise<void> finished;
    session->exportAsynchronously([&] { finished.set_value(); });
    EXPECT_EQ(finished.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    EXPECT_EQ(session->status(), ExportStatus::completed)
        << (session->error() ? session->error()->text : std::string());
    return writerchecks::frameNumbers(session->outputPath, width, height);
}

std::vector<int> exported(const Edit& edit, Preset preset, const std::string& name) {
    auto session = ExportSession::make(edit.composition, preset);
    if (session)
        session->videoComposition = edit.video;
    return written(std::move(session), name,
                   preset == Preset::proRes422LPCM ? FileType::quickTimeMovie : FileType::mpeg4);
}

// A single piece is copied as a range of its file; several are copied as a join.
std::vector<int> copied(const AssetPtr& asset, const Edit& edit, const std::vector<TimeRange>& pieces,
                        const std::string& name) {
    if (pieces.size() > 1)
        return written(ExportSession::make(edit.composition, Preset::passthrough), name,
                       FileType::quickTimeMovie);
    auto session = ExportSession::make(asset, Preset::passthrough);
    if (session)
        session->timeRange = pieces.front();
    return written(std::move(session), name, FileType::quickTimeMovie);
}

TEST(FrameEdges, StageStillsExportsAndCopiesStartAndEndOnTheSameFrames) {
    const auto asset = numberedMovie();
    ASSERT_TRUE(asset);
    const Micros movieEnd = asset->firstTrack(MediaType::video)->timeRange.end();
    struct Case {
        std::string name;
        std::vector<TimeRange> pieces;
        std::vector<std::pair<int, int>> frames; // of each piece, first and last
        bool everyPreset = false;
    } cases[] = {
        {"on-frame-starts", {span(at(61), at(149))}, {{61, 148}}},
        // 61 and then 90 more steps of 33,333 µs from the start: 20 and 50 µs before frames 61 and 149.
        {"keyed-by-arrows", {span(2'033'313, 4'966'617)}, {{61, 148}}, true},
        {"just-after-frame-starts", {span(at(61) + 20, at(149) + 20)}, {{61, 148}}},
        {"starts-before-ends-after", {span(at(61) - 20, at(149) + 30)}, {{61, 148}}},
        {"between-frames", {span(at(61) + 16'000, at(148) + 16'000)}, {{61, 148}}},
        {"from-the-movies-start", {span(0, at(30) - 20)}, {{0, 29}}},
        {"to-the-movies-end", {span(at(150) + 20, movieEnd)}, {{150, 179}}},
        {"a-join",
         {span(at(10) - 20, at(40) + 20), span(at(100) + 20, at(130) - 20)},
         {{10, 39}, {100, 129}}},
        {"a-join-keyed-by-arrows",
         {span(2'033'313, 2'533'308), span(3'999'960, 4'999'950)},
         {{61, 75}, {120, 149}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto edit = compose(asset, c.pieces);
        std::vector<int> expected;
        for (auto [first, last] : c.frames)
            for (int n = first; n <= last; ++n)
                expected.push_back(n);
        const Micros end = edit.composition->duration();

        // The stage and a still at the reel's first and last instant, and where each later piece starts.
        EXPECT_EQ(stageAt(edit, 0), expected.front()) << "stage at the start";
        EXPECT_EQ(stageAt(edit, end - 1), expected.back()) << "stage at the end";
        EXPECT_EQ(stillAt(edit, 0), expected.front()) << "still at the start";
        EXPECT_EQ(stillAt(edit, end - 1), expected.back()) << "still at the end";
        for (std::size_t i = 1; i < c.pieces.size(); ++i) {
            EXPECT_EQ(stageAt(edit, edit.starts[i]), c.frames[i].first) << "stage at piece " << i;
            EXPECT_EQ(stillAt(edit, edit.starts[i]), c.frames[i].first) << "still at piece " << i;
        }

        EXPECT_EQ(exported(edit, Preset::highestQuality, "edges-" + c.name + ".mp4"), expected) << "H.264";
        if (c.everyPreset) {
            EXPECT_EQ(exported(edit, Preset::hevcHighestQuality, "edges-" + c.name + "-hevc.mp4"), expected)
                << "HEVC";
            EXPECT_EQ(exported(edit, Preset::proRes422LPCM, "edges-" + c.name + "-prores.mov"), expected)
                << "ProRes";
        }
        EXPECT_EQ(copied(asset, edit, c.pieces, "edges-" + c.name + "-copy.mov"), expected) << "copy";
    }
}

// The coding type of the MPEG-4 part 2 picture in a packet (0 I, 1 P, 2 B, 3 S), or -1 when it holds none.
int pictureType(const AVPacket& packet) {
    const std::string_view data(reinterpret_cast<const char*>(packet.data), std::size_t(packet.size));
    const auto at = data.find(std::string_view("\0\0\1\xB6", 4));
    return at == std::string_view::npos || at + 4 >= data.size() ? -1 : std::uint8_t(data[at + 4]) >> 6;
}

// The same MPEG-4 part 2 AVI with its B-frames packed as DivX and Xvid write them: a reference picture shares
// its packet with the first B-frame after it, and a not-coded picture ("N-VOP") fills the place it leaves.
// The first packet says so in DivX's words, as theirs do.
std::filesystem::path packBFrames(const std::filesystem::path& movie, const std::string& name) {
    auto input = openInput(movie.string());
    EXPECT_TRUE(input.ok());
    if (!input.ok())
        return {};
    const AVStream* in = (*input)->streams[0];
    std::vector<std::pair<std::string, bool>> packets; // bytes, keyframe
    std::vector<int> types;
    for (auto packet = makePacket(); av_read_frame(input->get(), packet.get()) >= 0;
         av_packet_unref(packet.get())) {
        packets.emplace_back(
            std::string(reinterpret_cast<const char*>(packet->data), std::size_t(packet->size)),
            (packet->flags & AV_PKT_FLAG_KEY) != 0);
        types.push_back(pictureType(*packet));
    }
    std::vector<std::pair<std::string, bool>> packed;
    for (std::size_t i = 0; i < packets.size();) {
        if (types[i] != 2 && i + 1 < packets.size() && types[i + 1] == 2) {
            packed.emplace_back(packets[i].first + packets[i + 1].first, packets[i].second);
            std::size_t j = i + 2;
            for (; j < packets.size() && types[j] == 2; ++j)
                packed.push_back(packets[j]);
            packed.emplace_back(std::string("\0\0\1\xB6\x50\x4F", 6), false);
            i = j;
        } else {
            packed.push_back(packets[i++]);
        }
    }
    const std::string divx("\0\0\1\xB2"
                           "DivX503b1920p");
    auto& first = packed.front().first;
    first.insert(first.find(std::string_view("\0\0\1\xB6", 4)), divx);

    const auto path = scratchDir() / name;
    AVFormatContext* raw = nullptr;
    EXPECT_GE(avformat_alloc_output_context2(&raw, nullptr, "avi", path.c_str()), 0);
    OutputPtr output(raw);
    AVStream* out = avformat_new_stream(raw, nullptr);
    avcodec_parameters_copy(out->codecpar, in->codecpar);
    out->codecpar->codec_tag = MKTAG('D', 'X', '5', '0');
    out->time_base = in->time_base;
    EXPECT_GE(avio_open(&raw->pb, path.c_str(), AVIO_FLAG_WRITE), 0);
    EXPECT_GE(avformat_write_header(raw, nullptr), 0);
    std::int64_t n = 0;
    for (const auto& [bytes, key] : packed) {
        auto packet = makePacket();
        EXPECT_GE(av_new_packet(packet.get(), int(bytes.size())), 0);
        std::memcpy(packet->data, bytes.data(), bytes.size());
        packet->flags = key ? AV_PKT_FLAG_KEY : 0;
        packet->pts = packet->dts = n++;
        packet->duration = 1;
        packet->time_base = out->time_base;
        av_packet_rescale_ts(packet.get(), in->time_base, out->time_base);
        EXPECT_GE(av_write_frame(raw, packet.get()), 0);
    }
    EXPECT_GE(av_write_trailer(raw), 0);
    return path;
}

// An AVI times its packets in decode order. With reordered pictures (x264's B-pyramid; MPEG-4 part 2's
// B-frames in open groups, plain or packed) every road still shows each frame once, at its own time.
TEST(FrameEdges, ReorderedAviPicturesShowAtTheirOwnTimes) {
    const std::vector<std::string> asp{"-c:v", "mpeg4", "-q:v", "2", "-vtag", "XVID"};
    struct Case {
        std::string name;
        int bFrames;
        std::vector<std::string> extra;
        bool packed = false;
    } cases[] = {
        {"x264-b-pyramid", 3, {"-x264-params", "b-pyramid=normal"}},
        {"asp-b-frames", 2, asp},
        {"asp-packed-b-frames", 1, asp, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = makeCountingMovie(c.name + ".avi", {.rate = 30,
                                                        .seconds = 5,
                                                        .bFrames = c.bFrames,
                                                        .keyInterval = 30,
                                                        .extra = c.extra,
                                                        .twoDigits = true});
        if (c.packed)
            path = packBFrames(path, "packed-" + c.name + ".avi");
        const auto asset = loadAsset(path);
        ASSERT_TRUE(asset);
        const auto whole = compose(asset, {span(0, asset->firstTrack(MediaType::video)->timeRange.end())});
        std::vector<int> every(150), trim(53);
        std::iota(every.begin(), every.end(), 0);
        std::iota(trim.begin(), trim.end(), 37);
        EXPECT_EQ(exported(whole, Preset::highestQuality, "reordered-" + c.name + ".mp4"), every) << "export";
        EXPECT_EQ(exported(compose(asset, {span(at(37), at(90))}), Preset::highestQuality,
                           "reordered-" + c.name + "-trim.mp4"),
                  trim)
            << "trim";
        for (const int n : {0, 31, 60, 89, 149}) {
            EXPECT_EQ(stillAt(whole, at(n) + 1000), n) << "still";
            EXPECT_EQ(stageAt(whole, at(n) + 1000), n) << "stage";
        }
    }
}

} // namespace frameedges
