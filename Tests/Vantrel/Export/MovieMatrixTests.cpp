// Movies as people have them, through every road the program offers: open and play in a document, play the
// file and a built edit, turn and play, the filmstrip's pictures and levels, a still, an export with each
// preset, Copy the picture where it is offered, and a short. Every movie is made at test time by the tools
// the project installs; a row is skipped only when its tool or codec is missing.
//
// `make test` runs a slice; HALVORIN_MOVIE_MATRIX=all runs every movie.
#include "ExportEngineFixture.h"

#include "../../Media/CopyCorpus.h"
#include "../../Media/PlayerTests.h"
#include "../../Media/WriterChecks.h"
#include "../Document/DocumentFixture.h"

#include <Media/Asset.h>
#include <Media/Player.h>
#include <Vantrel/Document/StillFrame.h>
#include <Vantrel/Document/StripReader.h>
#include <Vantrel/Services/Composer.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <QStandardPaths>

#include <cstdlib>
#include <functional>
#include <optional>

// Jobs are written with designated initializers; the fields left out keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

using namespace vantrel;
using namespace exportfixture;
using VantrelKit::Micros;
using VantrelKit::Reel;
namespace fs = std::filesystem;

namespace {

enum class Road { open, playFile, playEdit, turn, strip, still, h264, hevc, prores, copy, vertical };

struct Movie {
    std::string name;
    QSize shown; // the picture as shown, its display matrix applied; empty for sound only
    bool sound = true;
    std::vector<Road> slice; // its roads in the quick run of `make test`
    // Makes the file, or says why it cannot be made here.
    std::function<std::pair<fs::path, std::string>()> make;
};

const char* roadName(Road road) {
    switch (road) {
    case Road::open:
        return "OpenAndPlayInADocument";
    case Road::playFile:
        return "PlayTheFile";
    case Road::playEdit:
        return "PlayABuiltEdit";
    case Road::turn:
        return "TurnAndPlay";
    case Road::strip:
        return "StripPicturesAndLevels";
    case Road::still:
        return "Still";
    case Road::h264:
        return "ExportH264";
    case Road::hevc:
        return "ExportHEVC";
    case Road::prores:
        return "ExportProRes";
    case Road::copy:
        return "CopyThePicture";
    case Road::vertical:
        return "Short";
    }
    return "";
}

bool hasEncoder(const char* name) {
    return avcodec_find_encoder_by_name(name) != nullptr;
}

// A movie from the ffmpeg command: testsrc2 at `size`, 30 fps, with a tone unless `sound` is empty; the tone
// starts `soundLate` seconds after the picture and ends with it.
Movie made(std::string name, QSize coded, double seconds, std::vector<std::string> picture,
           std::vector<std::string> sound = {"-c:a", "aac"}, std::vector<const char*> encoders = {},
           double soundLate = 0, std::string rate = "30") {
    Movie m;
    m.name = name;
    m.shown = coded;
    m.sound = !sound.empty();
    m.make = [=]() -> std::pair<fs::path, std::string> {
        for (const char* encoder : encoders)
            if (!hasEncoder(encoder))
                return {{}, std::string("ffmpeg has no ") + encoder + " encoder"};
        const auto length = std::to_string(seconds);
        std::vector<std::string> args;
        if (!coded.isEmpty())
            args = {"-f", "lavfi", "-i",
                    "testsrc2=size=" + std::to_string(coded.width()) + "x" + std::to_string(coded.height()) +
                        ":rate=" + rate + ":duration=" + length};
        if (soundLate > 0)
            args.insert(args.end(), {"-itsoffset", std::to_string(soundLate)});
        if (!sound.empty())
            args.insert(args.end(), {"-f", "lavfi", "-i",
                                     "sine=frequency=440:duration=" + std::to_string(seconds - soundLate)});
        args.insert(args.end(), picture.begin(), picture.end());
        args.insert(args.end(), sound.begin(), sound.end());
        return {testsupport::makeMovie("matrix-" + name, args), {}};
    };
    return m;
}

const std::vector<std::string> h264{"-c:v", "libx264", "-preset", "ultrafast", "-bf",
                                    "2",    "-g",      "15",      "-pix_fmt",  "yuv420p"};

std::vector<std::string> with(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// An H.264 movie shown turned by its display matrix, as phones record.
Movie turned(std::string name, QSize coded, int degrees, double seconds = 1) {
    auto m = made(name + ".mp4", coded, seconds, h264);
    const int w = coded.width(), h = coded.height();
    m.shown = degrees % 180 ? coded.transposed() : coded;
    m.make = [inner = m.make, w, h, degrees] {
        auto made = inner();
        if (made.first.empty() || !made.second.empty())
            return made;
        if (degrees == 90)
            testsupport::setDisplayMatrix(made.first, 0, 1, -1, 0, h, 0);
        else if (degrees == 180)
            testsupport::setDisplayMatrix(made.first, -1, 0, 0, -1, w, h);
        else
            testsupport::setDisplayMatrix(made.first, 0, -1, 1, 0, 0, w);
        return made;
    };
    return m;
}

// A movie of the other tools' corpus.
Movie corpus(const std::string& name, QSize shown, bool sound = true) {
    Movie m;
    m.name = name;
    m.shown = shown;
    m.sound = sound;
    m.make = [name]() -> std::pair<fs::path, std::string> {
        const auto& sample = copycorpus::sample(name);
        return {sample.path, sample.missing};
    };
    return m;
}

Movie sliced(Movie m, std::vector<Road> roads) {
    m.slice = std::move(roads);
    return m;
}

const std::vector<Movie>& movies() {
    static const std::vector<Movie> all = [] {
        const std::vector<std::string> pcm{"-c:a", "pcm_s16le"};
        std::vector<Movie> list{
            // The quick slice: a width 8 more than a multiple of 16, a phone, a turned 1080p movie, mkvmerge;
            // the roads that read and draw their pictures, and the encoders on the small ones.
            sliced(made("648x360.mp4", {648, 360}, 0.5, h264),
                   {Road::open, Road::playFile, Road::playEdit, Road::turn, Road::strip, Road::still,
                    Road::h264, Road::copy}),
            sliced(made("phone-1080x1920.mp4", {1080, 1920}, 0.34, h264),
                   {Road::open, Road::playFile, Road::playEdit, Road::turn, Road::still, Road::copy}),
            sliced(made("1080p.mov", {1920, 1080}, 0.34, h264), {Road::playEdit, Road::turn}),
            sliced(corpus("mkvmerge", {128, 96}), {Road::open, Road::playFile, Road::playEdit, Road::strip,
                                                   Road::still, Road::hevc, Road::prores, Road::copy}),
            // Sizes.
            made("2x2.mp4", {2, 2}, 1, h264),
            // testsrc2 draws even sizes only: the scaler makes the odd one.
            made("odd-99x75-444.mp4", {99, 75}, 1, with(h264, {"-pix_fmt", "yuv444p", "-vf", "scale=99:75"})),
            made("1000x562.mov", {1000, 562}, 1, h264),
            made("360x640.mp4", {360, 640}, 1, h264),
            made("4k.mp4", {3840, 2160}, 0.2, h264),
            // Pixel formats and codecs.
            made("full-range.mp4", {320, 180}, 1, with(h264, {"-pix_fmt", "yuvj420p"})),
            made("prores-422-10bit.mov", {640, 360}, 1,
                 {"-c:v", "prores_ks", "-profile:v", "standard", "-pix_fmt", "yuv422p10le"}, pcm,
                 {"prores_ks"}),
            made("hevc-10bit.mp4", {640, 360}, 1,
                 {"-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-tag:v", "hvc1",
                  "-x265-params", "log-level=error"},
                 {"-c:a", "aac"}, {"libx265"}),
            made("vp9.webm", {640, 360}, 1,
                 {"-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-b:v", "400k"},
                 {"-c:a", "libopus"}, {"libvpx-vp9", "libopus"}),
            made("mpeg4-part2.avi", {320, 240}, 1, {"-c:v", "mpeg4", "-q:v", "5"}, pcm),
            made("mjpeg.avi", {320, 240}, 1, {"-c:v", "mjpeg", "-q:v", "5", "-pix_fmt", "yuvj420p"}, pcm),
            made("av1.mkv", {320, 180}, 1, {"-c:v", "libsvtav1", "-preset", "12"}, {"-c:a", "libopus"},
                 {"libsvtav1", "libopus"}),
            // Containers.
            made("h264.ts", {640, 360}, 1, h264),
            // A camcorder's transport stream: interlaced 1080 H.264 and AC-3 sound, under a second.
            made("camcorder-1080i.m2ts", {1920, 1080}, 0.34,
                 with(h264, {"-flags", "+ildct+ilme", "-x264-params", "tff=1"}), {"-c:a", "ac3"}),
            made("fragmented.mp4", {640, 360}, 1,
                 with(h264, {"-movflags", "frag_keyframe+empty_moov+default_base_moof"})),
            // The rates people film at, and a phone's uneven frames on a 90 kHz clock.
            sliced(made("r2997.mp4", {640, 360}, 4, h264, {"-c:a", "aac"}, {}, 0, "30000/1001"),
                   {Road::h264}),
            made("r23976.mp4", {640, 360}, 4, h264, {"-c:a", "aac"}, {}, 0, "24000/1001"),
            made("r5994.mp4", {640, 360}, 2, h264, {"-c:a", "aac"}, {}, 0, "60000/1001"),
            sliced(made("phone-vfr.mp4", {640, 360}, 4,
                        with(h264, {"-vf",
                                    "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7)+if(gte(N,60),0.05,0)+"
                                    "if(gte(N,100),0.1,0))/TB'",
                                    "-fps_mode", "vfr", "-enc_time_base", "1/90000"})),
                   {Road::h264}),
            // Sound that starts 2 s after the picture.
            sliced(made("late-sound.mp4", {640, 360}, 5, h264, {"-c:a", "aac"}, {}, 2),
                   {Road::playFile, Road::copy}),
            corpus("gst-mkv-vorbis", {128, 96}),
            corpus("mkvmerge-vorbis", {128, 96}),
            corpus("ffmpeg-ps-mp2", {640, 360}),
            corpus("ffmpeg-vob-ac3", {640, 360}),
            sliced(corpus("ffmpeg-vcd", {352, 240}), {Road::copy}),
            // A TV recording's MPEG-2 with B-frames, a DVD's 720p program stream, Motion JPEG in AVI.
            sliced(corpus("ffmpeg-ts-mpeg2", {640, 360}, false), {Road::copy}),
            sliced(corpus("ffmpeg-vob-720p", {1280, 720}), {Road::copy}),
            corpus("ffmpeg-mjpeg-avi", {128, 96}),
            // Tracks that start 10 s into the movie's clock.
            sliced(corpus("ffmpeg-late-mp4", {128, 96}), {Road::h264, Road::copy}),
            corpus("ffmpeg-late-mkv", {128, 96}),
            // Raw pictures in a YUV4MPEG stream, without sound.
            made("raw.y4m", {320, 240}, 1, {"-pix_fmt", "yuv420p"}, {}),
            corpus("x264-vfr", {128, 96}, false),
            // Display matrices.
            turned("turned-90", {320, 176}, 90),
            turned("turned-180", {320, 176}, 180),
            turned("turned-270", {320, 176}, 270),
            turned("phone-turned-90", {1920, 1080}, 90, 0.34),
            // One kind of track only.
            made("sound-only.m4a", {}, 1, {}),
            made("picture-only.mp4", {640, 360}, 1, h264, {}),
        };
        return list;
    }();
    return all;
}

bool everything() {
    const char* matrix = std::getenv("HALVORIN_MOVIE_MATRIX");
    return matrix && std::string(matrix) == "all";
}

struct Row {
    const Movie* movie;
    Road road;
};

void PrintTo(const Row& row, std::ostream* out) {
    *out << row.movie->name << " " << roadName(row.road);
}

std::vector<Row> rows() {
    std::vector<Row> list;
    const std::vector<Road> all{Road::open,   Road::playFile, Road::playEdit, Road::turn,
                                Road::strip,  Road::still,    Road::h264,     Road::hevc,
                                Road::prores, Road::copy,     Road::vertical};
    for (const auto& movie : movies()) {
        for (auto road : everything() ? all : movie.slice) {
            // Roads of a picture only where there is one.
            const bool picture =
                road == Road::turn || road == Road::still || road == Road::copy || road == Road::vertical;
            if (picture && movie.shown.isEmpty())
                continue;
            list.push_back({&movie, road});
        }
    }
    return list;
}

// An edit's picture: sizes rounded up to even numbers, at least 16 × 16.
QSize rendered(QSize shown) {
    return QSize((shown.width() + 1) / 2 * 2, (shown.height() + 1) / 2 * 2).expandedTo({16, 16});
}

class MovieMatrix : public ::testing::TestWithParam<Row> {
protected:
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure());
        const auto [file, missing] = movie().make();
        if (!missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_FALSE(file.empty());
        path = file;
        auto asset = media::Asset::load(path.string());
        ASSERT_TRUE(asset) << asset.error().text;
        length = (*asset)->duration().value_or(0);
        ASSERT_GT(length, 0);
        EXPECT_EQ(bool((*asset)->firstTrack(media::MediaType::video)), !movie().shown.isEmpty());
        EXPECT_EQ(bool((*asset)->firstTrack(media::MediaType::audio)), movie().sound);
        reel = Reel::opened(path.string(), length);
    }

    const Movie& movie() const { return *GetParam().movie; }

    BuiltMovie build(const Reel& r, std::optional<QSize> shortTarget = std::nullopt) {
        auto built = Composer::buildNow(r, shortTarget);
        EXPECT_TRUE(built) << (built ? "" : built.error().errorDescription());
        return built ? *built : BuiltMovie{};
    }

    // Plays the item from its start to its end on a hand-driven clock: no failure on the way, and every
    // picture at `frame` size.
    void playToEnd(std::shared_ptr<media::PlayerItem> item, std::optional<QSize> frame) {
        auto clock = std::make_shared<media::ManualClock>();
        media::Player player(clock);
        playertest::Recorder recorder(player);
        player.replaceCurrentItem(item);
        const quint64 first = player.seek(0);
        ASSERT_TRUE(
            playertest::waitUntil([&] { return recorder.seekDone(first) || !recorder.failures.empty(); }));
        player.play();
        for (Micros played = 0;
             recorder.ends.empty() && recorder.failures.empty() && played < length + 5'000'000;
             played += 20'000) {
            clock->advance(20'000);
            playertest::settle(4);
            if (frame && !player.currentVideoFrame().isNull()) {
                ASSERT_EQ(player.currentVideoFrame().size(), *frame);
            }
        }
        // A large picture on a busy machine may still be on its way. The clock keeps moving: a player that
        // waited for a late picture resumes from where it waited, so the end may be further on.
        ASSERT_TRUE(playertest::waitUntil(
            [&] {
                clock->advance(20'000);
                playertest::settle(4);
                return !recorder.ends.empty() || !recorder.failures.empty();
            },
            120'000));
        EXPECT_TRUE(recorder.failures.empty()) << recorder.failures.front().second.toStdString();
        EXPECT_EQ(recorder.ends.size(), 1u);
        if (frame) {
            EXPECT_GT(recorder.frames, 0);
            EXPECT_FALSE(player.currentVideoFrame().isNull());
        }
    }

    // The frames of the whole movie: each source frame once.
    double frames() const { return double(writerchecks::frameHashes(path).size()); }

    // Writes the reel with the engine; the written file, or nothing when it failed.
    std::optional<fs::path> write(const Reel& r, Delivery delivery,
                                  ExportJob::Kind kind = ExportJob::Kind::movie) {
        const auto folder = freshDir("matrix-" + std::to_string(::getpid()));
        const auto destination = folder / ("out." + fileExtension(delivery));
        Status status;
        Preferences preferences;
        RecordedEngine engine(status, preferences.get());
        EXPECT_TRUE(
            engine.start({.kind = kind, .destination = destination, .delivery = delivery, .reel = r}));
        EXPECT_TRUE(finish(status));
        EXPECT_FALSE(status.problem) << status.last().toStdString();
        if (status.problem || !fs::exists(destination))
            return std::nullopt;
        return destination;
    }

    // An export of the whole movie in this format: its picture has the edit's frames, give or take one.
    void exportAs(Delivery delivery) {
        const auto built = build(reel);
        const auto out = write(reel, delivery);
        ASSERT_TRUE(out);
        const auto facts = writerchecks::movieFacts(*out);
        if (!movie().shown.isEmpty()) {
            EXPECT_NEAR(std::stod(facts.at("v:nb_read_frames")), frames(), 1.0);
            EXPECT_EQ(QSize(std::stoi(facts.at("v:width")), std::stoi(facts.at("v:height"))), built.picture);
        } else {
            EXPECT_EQ(facts.count("v:codec_name"), 0u);
        }
        if (movie().sound) {
            EXPECT_EQ(facts.count("a:codec_name"), 1u);
        }
        EXPECT_NEAR(writerchecks::duration(*out), double(length) / 1e6, 0.1);
    }

    fs::path path;
    Micros length = 0;
    Reel reel;
};

TEST_P(MovieMatrix, Road) {
    const auto& m = movie();
    const bool picture = !m.shown.isEmpty();
    switch (GetParam().road) {
    case Road::open: {
        // A document opens it, plays it to its end, and says nothing went wrong.
        docfixture::Desk desk;
        desk.settings->setLoopOnOpen(false);
        docfixture::FakeWindow window;
        auto document = desk.document();
        document->setWindow(&window);
        ASSERT_TRUE(docfixture::openAndWait(*document, QString::fromStdString(path.string())));
        EXPECT_FALSE(document->problem()) << document->message().toStdString();
        if (picture) {
            EXPECT_EQ(document->pictureSize().toSize(), rendered(m.shown));
        }
        document->play();
        EXPECT_TRUE(docfixture::waitUntil([&] { return !document->playing(); }, int(length / 1000) + 20'000));
        EXPECT_FALSE(document->problem()) << document->message().toStdString();
        if (picture) {
            EXPECT_FALSE(document->player().currentVideoFrame().isNull());
        }
        break;
    }
    case Road::playFile:
        playToEnd(media::PlayerItem::fromUrl(QUrl::fromLocalFile(QString::fromStdString(path.string()))),
                  picture ? std::optional(m.shown) : std::nullopt);
        break;
    case Road::playEdit: {
        const auto built = build(reel);
        if (picture) {
            EXPECT_EQ(built.picture, rendered(m.shown));
        }
        playToEnd(media::PlayerItem::fromComposition(built.composition, built.video),
                  picture ? std::optional(built.picture) : std::nullopt);
        break;
    }
    case Road::turn: {
        // Each Turn command turns the shown picture a quarter; the edit plays turned.
        for (int turns : {1, 2, -1}) {
            auto turnedReel = reel;
            turnedReel.quarterTurns = turns;
            const auto built = build(turnedReel);
            EXPECT_EQ(built.picture, rendered(turns % 2 ? m.shown.transposed() : m.shown)) << turns;
            playToEnd(media::PlayerItem::fromComposition(built.composition, built.video), built.picture);
        }
        break;
    }
    case Road::strip: {
        const auto frames = StripReader::readFrames(reel);
        if (picture) {
            EXPECT_EQ(std::size_t(frames.size()), StripReader::frameTimes(length).size());
            for (const auto& frame : frames)
                EXPECT_FALSE(frame.image.isNull());
        }
        const auto levels = StripReader::readLevels(reel);
        ASSERT_EQ(levels.size(), std::size_t(StripReader::levelCount));
        const bool heard =
            std::any_of(levels.begin(), levels.end(), [](float level) { return level > 0.1f; });
        EXPECT_EQ(heard, m.sound);
        break;
    }
    case Road::still: {
        const auto built = build(reel);
        for (Micros at : {Micros(0), length / 2, length - 1}) {
            auto image = StillFrame::pictureAt(built, at);
            ASSERT_TRUE(image) << at << ": " << image.error().text;
            EXPECT_EQ(image->size(), built.picture) << at;
        }
        break;
    }
    case Road::h264:
        exportAs(Delivery::h264);
        break;
    case Road::hevc:
        exportAs(Delivery::hevc);
        break;
    case Road::prores:
        exportAs(Delivery::prores);
        break;
    case Road::copy: {
        // Offered only when it succeeds, and then with exactly the edit's frames: the whole movie, and its
        // middle half with edges a few µs inside a frame boundary, as arrow keys leave them.
        const auto frames = writerchecks::frameHashes(path);
        std::vector<std::pair<Reel, std::vector<std::string>>> cases{{reel, frames}};
        auto asset = media::Asset::load(path.string());
        ASSERT_TRUE(asset);
        // A program stream's B-frames carry no time of their own.
        if (const auto times = writerchecks::frameTimes(path, (*asset)->startOffset());
            times.size() == frames.size()) {
            const std::size_t from = frames.size() / 4, to = frames.size() * 3 / 4;
            auto trimmed = reel;
            auto& piece = trimmed.pieces.front();
            piece.sourceStart = times[from] + 3;
            piece.sourceDuration = piece.timelineDuration = times[to] - 3 - piece.sourceStart;
            cases.push_back({trimmed, std::vector(frames.begin() + std::ptrdiff_t(from),
                                                  frames.begin() + std::ptrdiff_t(to))});
        }
        for (const auto& [edit, expected] : cases) {
            if (!ExportEngine::canCopyNow(edit))
                continue;
            const auto out = write(edit, Delivery::copy);
            ASSERT_TRUE(out);
            EXPECT_EQ(writerchecks::frameHashes(*out), expected) << edit.pieces.front().sourceStart;
        }
        break;
    }
    case Road::vertical: {
        build(reel, Composer::shortSize);
        const auto out = write(reel, Delivery::h264, ExportJob::Kind::vertical);
        ASSERT_TRUE(out);
        const auto facts = writerchecks::movieFacts(*out);
        EXPECT_EQ(facts.at("v:width"), "1080");
        EXPECT_EQ(facts.at("v:height"), "1920");
        EXPECT_NEAR(std::stod(facts.at("v:nb_read_frames")), frames(), 1.0);
        break;
    }
    }
}

std::string rowName(const ::testing::TestParamInfo<Row>& info) {
    std::string name = info.param.movie->name + "_" + roadName(info.param.road);
    for (auto& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Movies, MovieMatrix, ::testing::ValuesIn(rows()), rowName);
