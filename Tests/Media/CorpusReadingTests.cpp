// Movies written by other tools read to their end: every picture up to the movie's length, its sound, and a
// re-encoded export of the whole movie. A whole file is never called cut short.
#include "CopyCorpus.h"
#include "WriterChecks.h"

#include <Media/ExportSession.h>
#include <Media/Renderer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

using namespace media;
using namespace testsupport;
using namespace writerchecks;

namespace {

// The whole movie, picture and sound, as a document opens it.
CompositionPtr wholeMovie(const AssetPtr& asset) {
    auto composition = std::make_shared<Composition>();
    const Micros length = asset->duration().value_or(0);
    for (auto type : {MediaType::video, MediaType::audio})
        if (auto track = asset->firstTrack(type)) {
            EXPECT_TRUE(composition->addMutableTrack(type)->insertTimeRange({0, length}, *track, 0));
        }
    return composition;
}

class CorpusReading : public ::testing::TestWithParam<std::string> {};

TEST_P(CorpusReading, EveryPictureAndItsSoundReadToTheEndAndTheWholeMovieExports) {
    const auto& name = GetParam();
    const auto& made = copycorpus::sample(name);
    if (made.path.empty())
        GTEST_SKIP() << name << ": " << made.missing;
    auto loaded = Asset::load(made.path.string());
    ASSERT_TRUE(loaded) << loaded.error().text;
    const auto asset = *loaded;
    const Micros length = asset->duration().value_or(0);
    ASSERT_GT(length, 0) << name;
    const auto composition = wholeMovie(asset);

    // Forward, frame by frame as playback and export read, then the last instant again from afresh.
    if (asset->firstTrack(MediaType::video)) {
        Renderer forward(composition, nullptr);
        for (Micros t = 0; t < length; t += 1'000'000 / 30) {
            auto picture = forward.picture(t);
            ASSERT_TRUE(picture) << name << " at " << t << ": " << picture.error().text;
        }
        auto last = forward.picture(length - 1);
        EXPECT_TRUE(last) << name << " at its end: " << last.error().text;
        Renderer afresh(composition, nullptr);
        last = afresh.picture(length - 1);
        EXPECT_TRUE(last) << name << " at its end, afresh: " << last.error().text;
    }
    if (asset->firstTrack(MediaType::audio)) {
        Renderer sound(composition, nullptr);
        auto samples = sound.sound({0, length});
        EXPECT_TRUE(samples) << name << " sound: " << samples.error().text;
    }

    // An export of the whole movie re-encodes all of it: none of its frames left out, and no more pictures
    // than its length holds at its stated rate.
    auto session = ExportSession::make(composition, Preset::highestQuality);
    ASSERT_TRUE(session) << name;
    const auto output = scratchDir() / ("reading-" + name + ".mp4");
    session->outputPath = output.string();
    std::promise<void> finished;
    session->exportAsynchronously([&] { finished.set_value(); });
    ASSERT_EQ(finished.get_future().wait_for(std::chrono::minutes(2)), std::future_status::ready);
    ASSERT_EQ(session->status(), ExportStatus::completed) << name << ": " << session->error()->text;
    if (asset->firstTrack(MediaType::video)) {
        const auto frames = std::stoll(streamFacts(output, "v:0")["nb_read_frames"]);
        const auto own = std::stoll(streamFacts(made.path, "v:0")["nb_read_frames"]);
        EXPECT_GE(frames, own - 1) << name;
        const double rate = asset->firstTrack(MediaType::video)->nominalFrameRate;
        EXPECT_LE(double(frames), std::ceil(double(length) * rate / 1e6) + 1) << name;
    }
}

// Raw picture streams (x264's .264, x265's .hevc) state no length to read to.
std::vector<std::string> movies() {
    auto list = copycorpus::names();
    std::erase_if(list, [](const std::string& name) { return name.ends_with("-raw"); });
    return list;
}

} // namespace

INSTANTIATE_TEST_SUITE_P(Files, CorpusReading, ::testing::ValuesIn(movies()), [](const auto& info) {
    auto name = info.param;
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
});
