/*
 * Checks the sound a Renderer mixes from an edited audio track: level, pitch, length, format and
 * continuity between calls. The source is silent for a second and then plays a tone, so loudness
 * tells which part of it was read and the frequency tells how it was retimed. soundOf places
 * pieces of it on a track, a Renderer without a video composition reads spans of that, and the
 * helpers measure the first channel of the returned frame.
 */
#include <Media/Renderer.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace media;

namespace {

// 2 s with a 440 Hz tone at half scale in its second second, silence in its first.
AssetPtr toneMovie() {
    auto asset = Asset::load(testsupport::makeCountingMovie("sound.mp4", {.sound = true}).string());
    EXPECT_TRUE(asset.ok()) << (asset.ok() ? "" : asset.error().text);
    return asset.ok() ? *asset : nullptr;
}

struct SoundPiece {
    Micros at, start, length, timeline;
};

// Each piece names its own place on the timeline, so gaps can be left. It is retimed before the
// next goes in, so a later place has to allow for the new length of the pieces before it.
CompositionPtr soundOf(const AssetPtr& asset, const std::vector<SoundPiece>& pieces) {
    auto composition = std::make_shared<Composition>();
    auto* track = composition->addMutableTrack(MediaType::audio);
    for (const auto& p : pieces) {
        EXPECT_TRUE(
            track->insertTimeRange({p.start, p.length}, *asset->firstTrack(MediaType::audio), p.at).ok());
        if (p.timeline != p.length) {
            EXPECT_TRUE(track->scaleTimeRange({p.at, p.length}, p.timeline).ok());
        }
    }
    return composition;
}

// Needs a planar float frame, where the first plane holds nothing but the first channel. The
// samples are copied out and do not depend on the frame's life.
std::vector<float> firstChannel(const AVFrame* f) {
    const auto* data = reinterpret_cast<const float*>(f->extended_data[0]);
    return {data, data + f->nb_samples};
}

float peak(const std::vector<float>& samples) {
    float level = 0;
    for (float s : samples)
        level = std::max(level, std::abs(s));
    return level;
}

// Cycles per second from the zero crossings.
double frequency(const std::vector<float>& samples, int rate) {
    int crossings = 0;
    for (std::size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 0) != (samples[i] < 0))
            ++crossings;
    return crossings / 2.0 / (static_cast<double>(samples.size()) / rate);
}

struct Span {
    Micros start, end;
    bool loud;
    double hertz; // 0: not checked
};

} // namespace

// Resampling to half speed also halves the pitch, 440 to 220 Hz, while the time-domain choice must
// hold 440 at either speed. The spans keep clear of the edges of the pieces, so that blurring at a
// cut does not count as a wrong level.
TEST(RendererSound, SpansPlayTheirSourceGapsAreSilentAndRetimingFollowsThePitchChoice) {
    const auto asset = toneMovie();
    ASSERT_TRUE(asset);
    struct Case {
        const char* name;
        std::vector<SoundPiece> pieces;
        PitchAlgorithm pitch;
        std::vector<Span> spans;
    } cases[] = {
        {"the whole source",
         {{0, 0, 2'000'000, 2'000'000}},
         PitchAlgorithm::varispeed,
         {{200'000, 800'000, false, 0}, {1'200'000, 1'800'000, true, 440}, {2'100'000, 2'400'000, false, 0}}},
        {"a loud piece, a gap, a quiet piece",
         {{0, 1'000'000, 500'000, 500'000}, {1'000'000, 0, 500'000, 500'000}},
         PitchAlgorithm::varispeed,
         {{100'000, 400'000, true, 440}, {600'000, 900'000, false, 0}, {1'100'000, 1'400'000, false, 0}}},
        {"slowed to half speed, resampled",
         {{0, 1'000'000, 1'000'000, 2'000'000}},
         PitchAlgorithm::varispeed,
         {{200'000, 1'800'000, true, 220}}},
        {"slowed to half speed, pitch held",
         {{0, 1'000'000, 1'000'000, 2'000'000}},
         PitchAlgorithm::timeDomain,
         {{200'000, 1'800'000, true, 440}}},
        {"sped up twice, pitch held",
         {{0, 1'000'000, 1'000'000, 500'000}},
         PitchAlgorithm::timeDomain,
         {{50'000, 450'000, true, 440}, {550'000, 900'000, false, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer renderer(soundOf(asset, c.pieces), nullptr);
        renderer.setSoundFormat({48'000, 2, AV_SAMPLE_FMT_FLTP}, c.pitch);
        for (const auto& span : c.spans) {
            SCOPED_TRACE(span.start);
            auto sound = renderer.sound(TimeRange{span.start, span.end - span.start});
            ASSERT_TRUE(sound.ok()) << sound.error().text;
            const auto samples = firstChannel(sound->get());
            // 48 samples a millisecond: a span of 600'000 must give 28'800.
            EXPECT_EQ(samples.size(), static_cast<std::size_t>((span.end - span.start) * 48 / 1000));
            EXPECT_EQ(peak(samples) > 0.3f, span.loud) << peak(samples);
            // The tone peaks near 0.5, so loud means between 0.3 and 0.58, and silence must stay
            // below 0.01.
            EXPECT_LT(peak(samples), span.loud ? 0.58f : 0.01f);
            if (span.hertz > 0) {
                EXPECT_NEAR(frequency(samples, 48'000), span.hertz, span.hertz * 0.03);
            }
        }
    }
}

// Reads 91'200 samples once in a single call and once in 89 blocks of 1024 and a last one of 64.
// The join at sample 48'000 falls inside a block, and the second piece is slowed by half again, so
// retiming has to carry on across block edges. Two renderers keep one way of reading from
// disturbing the other.
TEST(RendererSound, ConsecutiveBlocksJoinWithoutASeam) {
    const auto asset = toneMovie();
    ASSERT_TRUE(asset);
    for (auto pitch : {PitchAlgorithm::varispeed, PitchAlgorithm::timeDomain}) {
        const auto composition =
            soundOf(asset, {{0, 1'000'000, 1'000'000, 1'000'000}, {1'000'000, 1'200'000, 600'000, 900'000}});
        Renderer whole(composition, nullptr), blocks(composition, nullptr);
        whole.setSoundFormat({}, pitch);
        blocks.setSoundFormat({}, pitch);
        auto all = whole.sound(0, 48'000 * 19 / 10);
        ASSERT_TRUE(all.ok());
        const auto expected = firstChannel(all->get());
        std::vector<float> joined;
        for (std::int64_t first = 0; first < 48'000 * 19 / 10; first += 1024) {
            auto block =
                blocks.sound(first, static_cast<int>(std::min<std::int64_t>(1024, 48'000 * 19 / 10 - first)));
            ASSERT_TRUE(block.ok());
            // Sound frames are stamped in samples, not in microseconds.
            EXPECT_EQ((*block)->pts, first);
            const auto samples = firstChannel(block->get());
            joined.insert(joined.end(), samples.begin(), samples.end());
        }
        ASSERT_EQ(joined.size(), expected.size());
        double worst = 0;
        for (std::size_t i = 0; i < joined.size(); ++i)
            worst = std::max(worst, static_cast<double>(std::abs(joined[i] - expected[i])));
        EXPECT_LT(worst, 1e-4);
    }
}

TEST(RendererSound, OutputFormatsAndSourcesWithoutSound) {
    const auto asset = toneMovie();
    ASSERT_TRUE(asset);
    Renderer renderer(soundOf(asset, {{0, 0, 2'000'000, 2'000'000}}), nullptr);
    renderer.setSoundFormat({44'100, 1, AV_SAMPLE_FMT_S16});
    auto sound = renderer.sound(TimeRange{1'500'000, 100'000});
    ASSERT_TRUE(sound.ok());
    const AVFrame* f = sound->get();
    EXPECT_EQ(f->format, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(f->sample_rate, 44'100);
    EXPECT_EQ(f->ch_layout.nb_channels, 1);
    EXPECT_EQ(f->nb_samples, 4'410);
    const auto* samples = reinterpret_cast<const std::int16_t*>(f->data[0]);
    int loudest = 0;
    for (int i = 0; i < f->nb_samples; ++i)
        loudest = std::max(loudest, std::abs(static_cast<int>(samples[i])));
    // Each channel adds 0.5 × 0.707, so the mix peaks at 0.707 of full scale: 0.707 × 32'768 ≈
    // 23'170.
    EXPECT_NEAR(loudest, 23'170, 1'500); // both channels at half scale, mixed down at −3 dB each

    // A composition without a sound track is silence of the asked length.
    Renderer silent(std::make_shared<Composition>(), nullptr);
    auto quiet = silent.sound(TimeRange{0, 500'000});
    ASSERT_TRUE(quiet.ok());
    EXPECT_EQ((*quiet)->nb_samples, 24'000);
    EXPECT_EQ(peak(firstChannel(quiet->get())), 0.f);
}

// The third read goes back to a span already passed and must match the first. The limit is narrow
// enough to notice a landing one sample off, which at this tone and level would differ by up to
// 0.5 × 2π × 440 / 48'000 ≈ 0.029.
TEST(RendererSound, ReadingBackwardsSeeksAndStillMatches) {
    const auto asset = toneMovie();
    ASSERT_TRUE(asset);
    Renderer renderer(soundOf(asset, {{0, 0, 2'000'000, 2'000'000}}), nullptr);
    auto first = renderer.sound(TimeRange{1'500'000, 100'000});
    auto later = renderer.sound(TimeRange{1'900'000, 50'000});
    auto again = renderer.sound(TimeRange{1'500'000, 100'000});
    ASSERT_TRUE(first.ok() && later.ok() && again.ok());
    const auto a = firstChannel(first->get()), b = firstChannel(again->get());
    ASSERT_EQ(a.size(), b.size());
    double worst = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        worst = std::max(worst, static_cast<double>(std::abs(a[i] - b[i])));
    EXPECT_LT(worst, 0.02);
}
