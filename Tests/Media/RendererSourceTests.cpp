// Sources that are not tidy: variable frame rates, damaged and cut-short files.
#include <Media/Renderer.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace media;

namespace {

struct WholeEdit {
    CompositionPtr composition;
    VideoCompositionPtr video;
};

// One untouched piece from 0 under one instruction, so timeline time equals source time and a test
// can compare frame numbers directly.
WholeEdit whole(const AssetPtr& asset, Micros length) {
    auto composition = std::make_shared<Composition>();
    auto* track = composition->addMutableTrack(MediaType::video);
    EXPECT_TRUE(track->insertTimeRange({0, length}, *asset->firstTrack(MediaType::video), 0).ok());
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {64, 48};
    video->instructions = {{{0, length}, LayerInstruction{track->trackID(), {}}}};
    return {composition, video};
}

// Black gets no value of its own here: the luma goes straight to lumaIndex.
int centreIndex(const AVFrame* f) {
    return testsupport::lumaIndex(f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2]);
}

// Binary mode keeps the bytes as they are on every platform. A file that cannot be opened gives an
// empty string.
std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

// Each frame is probed at its own start and at the last time before the next start that still
// shows it. Frame 25, for one, is set to start at 1'000'000 and frame 26 at 1'080'000, so a
// renderer that assumed a steady 40'000 would move on too early.
TEST(RendererSources, AVariableFrameRateShowsEachFrameForItsOwnSpan) {
    // 25 frames a second for a second, then slower and uneven.
    auto path = testsupport::makeMovie(
        "vfr.mp4",
        {"-f", "lavfi", "-i", "color=c=black:s=64x48:r=25:d=2,format=yuv420p,geq=lum='24+4*N':cb=128:cr=128",
         "-vf", "setpts='if(lt(N,25),N*0.04,1+(N-25)*0.08)/TB'", "-fps_mode", "vfr", "-c:v", "libx264", "-qp",
         "1"});
    auto asset = Asset::load(path.string());
    ASSERT_TRUE(asset.ok());
    // ffprobe says when each frame is presented.
    std::istringstream listed(testsupport::ffprobe(
        path, {"-select_streams", "v", "-show_entries", "frame=pts_time", "-of", "csv=p=0"}));
    std::vector<Micros> times;
    for (std::string line; std::getline(listed, line);)
        if (!line.empty())
            times.push_back(static_cast<Micros>(std::llround(std::stod(line) * 1e6)));
    // Guards the loop below, which would pass without checking anything on an empty list.
    ASSERT_GT(times.size(), 30u);
    auto built = whole(*asset, times.back() + 80'000);
    Renderer renderer(built.composition, built.video);
    // The last frame is left out because no following start marks its end.
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
        for (Micros t : {times[i], times[i + 1] - frameTolerance - 1}) {
            auto picture = renderer.picture(t);
            ASSERT_TRUE(picture.ok());
            EXPECT_EQ(centreIndex(picture->get()), static_cast<int>(i)) << "at " << t;
        }
    }
}

// Loading, drawing and sound may each fail, but a failure has to arrive as a proper message.
// Pictures are not compared with a frame number, since damage may change them. The index is moved
// to the front of the file so that a cut takes media data from the end first.
TEST(RendererSources, DamagedMoviesGiveAPictureOrAnErrorNeverACrash) {
    auto good =
        testsupport::makeCountingMovie("damage.mp4", {.sound = true, .extra = {"-movflags", "+faststart"}});
    const std::string bytes = bytesOf(good);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"cut at two thirds", bytes.substr(0, bytes.size() * 2 / 3)},
        {"cut just after the header", bytes.substr(0, bytes.size() / 8)},
        {"noise in the middle",
         [&] {
             auto damaged = bytes;
             for (std::size_t i = damaged.size() / 3; i < damaged.size() / 3 + 3000 && i < damaged.size();
                  ++i)
                 damaged[i] = static_cast<char>(i * 7919 % 251);
             return damaged;
         }()},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = testsupport::scratchDir() / ("damaged" + std::to_string(n++) + ".mp4");
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before the asset is loaded.
        std::ofstream(path, std::ios::binary) << c.bytes;
        auto asset = Asset::load(path.string());
        if (!asset.ok()) {
            EXPECT_EQ(asset.error().text.back(), '.');
            continue;
        }
        auto built = whole(*asset, 2'000'000);
        auto composition = std::make_shared<Composition>(*built.composition);
        if (auto sound = (*asset)->firstTrack(MediaType::audio)) {
            ASSERT_TRUE(composition->addMutableTrack(MediaType::audio)
                            ->insertTimeRange({0, 2'000'000}, *sound, 0)
                            .ok());
        }
        Renderer renderer(composition, built.video);
        for (Micros t : {0, 700'000, 1'900'000, 300'000}) {
            auto picture = renderer.picture(t);
            if (!picture.ok()) {
                // Searching backwards from position 0 can match only at the start, so the message
                // must begin with the file's name.
                EXPECT_EQ(picture.error().text.rfind(path.filename().string() + " ", 0), 0u);
            }
            auto sound = renderer.sound(TimeRange{t, 50'000});
            if (sound.ok()) {
                // 50'000 at 48 samples a millisecond. Sound that succeeds must have its full
                // length even when the source is damaged.
                EXPECT_EQ((*sound)->nb_samples, 2'400);
            }
        }
    }
}

// Every answer must be the right frame or an error that names the file. An earlier frame shown in
// place of a missing one would count as a wrong number and fail.
TEST(RendererSources, AMovieCutShortBehindItsIndexSaysSoInsteadOfRepeatingAFrame) {
    // The index at the front promises two seconds; the frames stop halfway.
    const auto path = testsupport::cutBehindIndex(
        testsupport::makeCountingMovie("short.mp4", {.extra = {"-movflags", "+faststart"}}), "cut-short.mp4");
    auto asset = Asset::load(path.string());
    ASSERT_TRUE(asset.ok()) << asset.error().text;
    auto built = whole(*asset, 2'000'000);

    {
        SCOPED_TRACE("played from the start");
        Renderer renderer(built.composition, built.video);
        int shown = 0;
        bool failed = false;
        for (int n = 0; n < 50; ++n) {
            // The middle of frame n, 20'000 from either edge, so the tolerance at frame starts
            // plays no part.
            auto picture = renderer.picture(n * 40'000 + 20'000);
            if (picture.ok()) {
                EXPECT_EQ(centreIndex(picture->get()), n) << "frame " << n;
                ++shown;
            } else {
                failed = true;
                EXPECT_EQ(picture.error().text.rfind("cut-short.mp4 ", 0), 0u) << picture.error().text;
            }
        }
        EXPECT_GE(shown, 2);
        EXPECT_TRUE(failed);
    }
    // Jumps to what is missing fail (or find the very frame); a jump back still finds what is there.
    Renderer renderer(built.composition, built.video);
    // One renderer takes all the jumps, so an error at 1'900'000 must not stick: 60'000, straight
    // after it, has to give frame 1. Times below 100'000 must succeed; later ones may fail, but a
    // picture there must be the exact frame, such as 1'300'000 / 40'000 = 32.
    for (Micros t : {1'900'000, 60'000, 1'300'000, 1'000, 1'950'000, 1'960'000, 50'000}) {
        SCOPED_TRACE("a jump to " + std::to_string(t));
        auto picture = renderer.picture(t);
        if (t < 100'000) {
            ASSERT_TRUE(picture.ok()) << picture.error().text;
        }
        if (picture.ok()) {
            EXPECT_EQ(centreIndex(picture->get()), static_cast<int>(t / 40'000));
        }
    }
}
