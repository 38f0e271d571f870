// The filmstrip's thumbnails and sound levels.
#include "DocumentFixture.h"

#include <Vantrel/Document/StripReader.h>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;

namespace {

using testsupport::second;

} // namespace

TEST(Strip, ThumbnailTimes) {
    struct Case {
        Micros duration;
        std::vector<Micros> times;
    };
    for (const Case& c :
         {Case{0, {}}, Case{1'500'000, {0}}, Case{2'000'000, {0}}, Case{5'000'000, {0, 2'500'000}},
          Case{10'000'000, {0, 2'000'000, 4'000'000, 6'000'000, 8'000'000}}})
        EXPECT_EQ(StripReader::frameTimes(c.duration), c.times) << c.duration;
    EXPECT_EQ(StripReader::frameTimes(64 * second).size(), 32u);
    EXPECT_EQ(StripReader::frameTimes(3600 * second).size(), 32u);
    EXPECT_EQ(StripReader::frameTimes(3600 * second)[31], 31 * 3600 * second / 32);
    EXPECT_EQ(StripReader::frameTimes(std::numeric_limits<Micros>::max()).size(), 32u) << "no overflow";
}

TEST(Strip, BufferLevels) {
    std::vector<std::int16_t> small(50, 0); // 100 bytes: every sample is read
    small[37] = -16384;
    EXPECT_FLOAT_EQ(StripReader::bufferLevel(small.data(), small.size()), 0.5f);

    std::vector<std::int16_t> large(3200, 0); // 6,400 bytes: samples 0, 100, 200, ...
    large[150] = 32767;
    EXPECT_FLOAT_EQ(StripReader::bufferLevel(large.data(), large.size()), 0.0f);
    large[300] = -32768;
    EXPECT_FLOAT_EQ(StripReader::bufferLevel(large.data(), large.size()), 1.0f);
    EXPECT_FLOAT_EQ(StripReader::bufferLevel(nullptr, 0), 0.0f);
}

TEST(Strip, LevelsLandInTheirBuckets) {
    // Two seconds of silence, then two of a loud tone, then two of silence.
    const QString path = QString::fromStdString(
        testsupport::makeMovie("levels.mov",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=6", "-f", "lavfi",
                                "-i", "aevalsrc='if(between(t,2,4),0.8*sin(2*PI*440*t),0)':d=6", "-c:v",
                                "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", "-shortest"})
            .string());
    const Reel reel = Reel::opened(path.toStdString(), 6 * second);
    const auto levels = StripReader::readLevels(reel);
    ASSERT_EQ(levels.size(), 900u);
    auto loudest = [&](int from, int to) {
        return *std::max_element(levels.begin() + from, levels.begin() + to);
    };
    EXPECT_LT(loudest(0, 295), 0.01f);
    EXPECT_GT(loudest(305, 595), 0.7f);
    EXPECT_LT(loudest(305, 595), 0.81f);
    EXPECT_LT(loudest(605, 900), 0.01f);

    // A read nobody wants any more stops at once.
    const auto abandoned = StripReader::readLevels(reel, [] { return true; });
    EXPECT_TRUE(std::all_of(abandoned.begin(), abandoned.end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(StripReader::readFrames(reel, [] { return true; }).isEmpty());

    // Fitted to twice its length, the loud part moves to 4 s to 8 s of a 12 s timeline.
    Reel fitted = reel;
    fitted.pieces[0].timelineDuration = 12 * second;
    const auto stretched = StripReader::readLevels(fitted);
    EXPECT_LT(*std::max_element(stretched.begin(), stretched.begin() + 295), 0.01f);
    EXPECT_GT(*std::max_element(stretched.begin() + 305, stretched.begin() + 595), 0.7f);

    // A piece whose source length is 0 adds nothing, but the next piece still starts after it.
    Reel gap = reel;
    gap.pieces.insert(gap.pieces.begin(), {VantrelKit::Uuid::random(), reel.media[0].id, 0, 0, 6 * second});
    const auto shifted = StripReader::readLevels(gap);
    EXPECT_LT(*std::max_element(shifted.begin(), shifted.begin() + 595), 0.01f);
    EXPECT_GT(*std::max_element(shifted.begin() + 605, shifted.begin() + 745), 0.7f);
}

TEST(Strip, ASteadyToneLeavesNoBucketSilentAndHasNoBeats) {
    // Sound comes in buffers of 1024 samples (21 ms) while a bucket of a 10 s reel is 11 ms wide: every
    // bucket must still hear the tone, and a steady tone has no beats.
    const QString path = QString::fromStdString(
        testsupport::makeMovie("steady-tone.mov",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=10", "-f", "lavfi",
                                "-i", "aevalsrc='0.8*sgn(sin(2*PI*440*t))':s=48000:d=10", "-c:v", "libx264",
                                "-preset", "ultrafast", "-c:a", "pcm_s16le", "-shortest"})
            .string());
    for (const Micros length : {10 * second, 2 * second}) {
        Reel reel = Reel::opened(path.toStdString(), 10 * second);
        reel.pieces[0].sourceDuration = length;
        reel.pieces[0].timelineDuration = length;
        const auto levels = StripReader::readLevels(reel);
        ASSERT_EQ(levels.size(), 900u);
        const auto silent = std::count_if(levels.begin(), levels.end(), [](float v) { return v < 0.79f; });
        EXPECT_EQ(silent, 0) << length;
        EXPECT_TRUE(VantrelKit::Pulse::beats(levels, reel.duration(), 350'000).empty()) << length;
    }
}

TEST(Strip, AMovieWithoutSoundGivesSilenceAndNoBeats) {
    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("silent.mov", 3, false)));
    ASSERT_TRUE(waitUntil([&] { return model->peaks().size() == 900; }));
    EXPECT_TRUE(std::all_of(model->peaks().begin(), model->peaks().end(), [](float v) { return v == 0; }));
    EXPECT_TRUE(model->beats().empty());
}

TEST(Strip, ThumbnailsOfShortAndLongReels) {
    const QString path = movie("strip-thumbs.mov", 10);
    Reel reel = Reel::opened(path.toStdString(), 10 * second);
    const auto frames = StripReader::readFrames(reel);
    ASSERT_EQ(frames.size(), 5);
    for (const auto& frame : frames) {
        EXPECT_FALSE(frame.image.isNull());
        EXPECT_LE(frame.image.width(), 240);
        EXPECT_LE(frame.image.height(), 136);
    }
    // Two pieces of the same file, and one of a file that is gone: that thumbnail is left out.
    Reel two = reel;
    two.media.push_back({VantrelKit::Uuid::random(), "/nonexistent/gone.mov", std::nullopt});
    two.pieces.push_back({VantrelKit::Uuid::random(), two.media[1].id, 0, 10 * second, 10 * second});
    EXPECT_EQ(StripReader::readFrames(two).size(), 5)
        << "ten thumbnails asked, the five of the lost file left out";
}

TEST(Strip, AnOlderRebuildsThumbnailsAndLevelsAreDropped) {
    Desk desk;
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, movie("strip-stale.mov", 10)));
    ASSERT_TRUE(waitUntil([&] { return model->frames().size() == 5 && model->peaks().size() == 900; }));
    int framesPublished = 0;
    int peaksPublished = 0;
    QObject::connect(model.get(), &PlayerModel::framesChanged, [&] { ++framesPublished; });
    QObject::connect(model.get(), &PlayerModel::peaksChanged, [&] { ++peaksPublished; });
    Reel reel = model->reel();
    reel.selection = VantrelKit::Selection{0, 6 * second};
    model->setReel(reel);
    model->deleteSelection(); // 4 s left: two thumbnails
    model->rotate(true);      // the newest: still 4 s
    ASSERT_TRUE(waitUntil([&] { return framesPublished >= 1 && peaksPublished >= 1; }));
    settle(500);
    EXPECT_EQ(framesPublished, 1) << "only the newest rebuild publishes";
    EXPECT_EQ(peaksPublished, 1);
    EXPECT_EQ(model->frames().size(), 2);
}
