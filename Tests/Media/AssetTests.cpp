/*
 * Checks what loading a movie reports about its tracks, and what it says when a file cannot be
 * loaded. The movies are made on the spot, from ffmpeg arguments where a particular codec, pixel
 * shape or container is needed, and then read back through Asset. Tests that expect success go
 * through loadAsset, which records a failure and gives null, so they assert the pointer before
 * using it. The tests of bad files call Asset::load directly and examine the error it carries.
 */
#include "Assets.h"
#include <Media/Asset.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>

using namespace media;
using testsupport::CountingMovie;
using testsupport::makeCountingMovie;
using testsupport::makeMovie;
using testsupport::scratchDir;

namespace {

// Replaces a file of the same name. The temporary stream is closed before the path is returned, so
// whoever opens the file finds all its bytes.
std::filesystem::path writeFile(const std::string& name, const std::string& bytes) {
    auto path = scratchDir() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

} // namespace

TEST(Asset, ReadsTheFactsOfPictureAndSoundTracks) {
    auto asset = loadAsset(makeCountingMovie("facts.mp4", {.sound = true}));
    ASSERT_TRUE(asset);
    ASSERT_TRUE(asset->duration());
    // The 30 ms of slack leaves room for the sound: an AAC frame of 1024 samples at 48 kHz lasts
    // about 21.3 ms, and the last one may run past the two seconds.
    EXPECT_NEAR(static_cast<double>(*asset->duration()), 2e6, 30e3);

    auto tracks = asset->tracks();
    ASSERT_EQ(tracks.size(), 2u);
    const auto& video = tracks[0];
    EXPECT_EQ(video.type, MediaType::video);
    EXPECT_EQ(video.asset, asset);
    EXPECT_EQ(video.naturalSize, QSizeF(64, 48));
    EXPECT_FLOAT_EQ(video.nominalFrameRate, 25.f);
    EXPECT_EQ(video.codecName(), "avc1");
    // The four characters packed into one number, the first in the highest byte: 0x61 is a, 0x76
    // is v, 0x63 is c and 0x31 is 1.
    EXPECT_EQ(video.mediaSubType, 0x61766331u);
    EXPECT_TRUE(video.preferredTransform.isIdentity());
    // Exact, unlike the duration of the whole asset: at 25 pictures a second, two seconds are 50
    // whole pictures.
    EXPECT_EQ(video.timeRange, (TimeRange{0, 2'000'000}));

    const auto& sound = tracks[1];
    EXPECT_EQ(sound.type, MediaType::audio);
    EXPECT_EQ(sound.codecName(), "mp4a");
    EXPECT_EQ(sound.sampleRate, 48'000);
    EXPECT_EQ(sound.channelCount, 2);
    EXPECT_EQ(asset->tracks(MediaType::audio).size(), 1u);
    EXPECT_EQ(asset->firstTrack(MediaType::video)->streamIndex, 0);
}

TEST(Asset, TrackFactsAcrossContainersAndShapes) {
    // No codec is named, so ffmpeg takes its default for the container; the m4a case expects that
    // to be AAC.
    const auto tone = std::vector<std::string>{"-f", "lavfi", "-i", "sine=frequency=440:duration=1"};
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int pictures, sounds;
        // The size in square pixels, not the stored one: 64 stored columns of 2:1 pixels make the
        // 128 of the wide-pixels case.
        QSizeF natural;
        // Four characters are expected whatever the container stores. Matroska names H.264 by a
        // longer codec string, yet avc1 is wanted, and png is padded with a space. The code stays
        // empty where a case has no track of that kind.
        std::string videoCode, audioCode;
    } cases[] = {
        {"matroska.mkv",
         {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-c:v", "libx264"},
         1,
         0,
         {64, 48},
         "avc1",
         ""},
        {"wide-pixels.mp4",
         {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-vf", "setsar=2/1", "-c:v", "libx264"},
         1,
         0,
         {128, 48},
         "avc1",
         ""},
        {"one-pixel.mov",
         {"-f", "lavfi", "-i", "color=c=red:s=2x2:d=1", "-vf", "scale=1:1", "-c:v", "png"},
         1,
         0,
         {1, 1},
         "png ",
         ""},
        {"odd.mov",
         {"-f", "lavfi", "-i", "color=c=blue:s=64x48:d=1", "-vf", "scale=33:17,setsar=1", "-c:v", "png"},
         1,
         0,
         {33, 17},
         "png ",
         ""},
        {"sound-only.m4a", tone, 0, 1, {}, "", "mp4a"},
        {"raw.y4m",
         {"-f", "lavfi", "-i", "testsrc2=s=64x48:d=1", "-pix_fmt", "yuv420p"},
         1,
         0,
         {64, 48},
         "I420",
         ""},
        {"pcm.mov", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "pcm_s16le"}, 0, 1, {}, "", "sowt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto asset = loadAsset(makeMovie(c.name, c.arguments));
        ASSERT_TRUE(asset);
        auto pictures = asset->tracks(MediaType::video);
        auto sounds = asset->tracks(MediaType::audio);
        EXPECT_EQ(static_cast<int>(pictures.size()), c.pictures);
        EXPECT_EQ(static_cast<int>(sounds.size()), c.sounds);
        // The counts above are checked without stopping the test, so a missing track has to be
        // ruled out before the first one is read.
        if (!pictures.empty()) {
            EXPECT_EQ(pictures[0].naturalSize, c.natural);
            EXPECT_EQ(pictures[0].codecName(), c.videoCode);
        }
        if (!sounds.empty()) {
            EXPECT_EQ(sounds[0].codecName(), c.audioCode);
        }
    }
}

TEST(Asset, PreferredTransformComesFromTheDisplayMatrix) {
    auto path = makeCountingMovie("portrait.mp4");
    // Changes the finished file, so it has to come before the load. The matrix takes (x, y) to (48
    // − y, x): a quarter turn, moved right by 48 so that the 64 × 48 picture lands at 48 × 64 with
    // no negative coordinates.
    testsupport::setDisplayMatrix(path, 0, 1, -1, 0, 48, 0);
    auto asset = loadAsset(path);
    ASSERT_TRUE(asset);
    auto track = asset->firstTrack(MediaType::video);
    ASSERT_TRUE(track);
    EXPECT_EQ(track->preferredTransform, (Affine{0, 1, -1, 0, 48, 0}));
    EXPECT_EQ(track->naturalSize, QSizeF(64, 48)); // the natural size stays unturned
}

TEST(Asset, CoverArtIsNotATrack) {
    // The cover is a PNG stream marked as an attached picture. libavformat lists it as a video
    // stream like any other, so the stream's type alone would make it a picture track.
    auto cover = makeMovie("cover.png", {"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1"});
    auto path = makeMovie("with-cover.mp4",
                          {"-f", "lavfi", "-i", "sine=duration=1", "-i", cover.string(), "-map", "0", "-map",
                           "1", "-c:a", "aac", "-c:v", "png", "-disposition:v", "attached_pic"});
    auto asset = loadAsset(path);
    ASSERT_TRUE(asset);
    EXPECT_TRUE(asset->tracks(MediaType::video).empty());
    EXPECT_EQ(asset->tracks(MediaType::audio).size(), 1u);
}

TEST(Asset, BadFilesGiveASentenceNamingTheFile) {
    auto good = makeCountingMovie("whole.mp4");
    std::ifstream in(good, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration. The whole movie is read so that one case can keep just its first third.
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    struct Case {
        std::filesystem::path path;
        // Left empty where the exact sentence is not fixed, as for the cut-short movie; its
        // beginning and its final full stop are still checked.
        std::string text;
    } cases[] = {
        {scratchDir() / "missing.mov", "missing.mov could not be read: No such file or directory."},
        {writeFile("empty.mov", ""), "empty.mov is damaged or is not a movie."},
        {writeFile("notes.mov", std::string(4000, 'x')), "notes.mov is damaged or is not a movie."},
        {writeFile("cut-short.mp4", bytes.substr(0, bytes.size() / 3)), ""},
        // Kinds of file left out of the movie formats on purpose are whole, not damaged.
        {makeMovie("animated.gif", {"-f", "lavfi", "-i", "testsrc2=size=32x24:rate=10:duration=1"}),
         "animated.gif could not be read: it is not a movie file."},
        {makeMovie("still.png", {"-f", "lavfi", "-i", "color=red:s=16x16", "-frames:v", "1"}),
         "still.png could not be read: it is not a movie file."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // loadAsset would count the expected failure as a failure of the test.
        auto asset = Asset::load(c.path.string());
        ASSERT_FALSE(asset.ok());
        if (!c.text.empty()) {
            EXPECT_EQ(asset.error().text, c.text);
        }
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this tests that the sentence begins with the file's name and a space.
        EXPECT_EQ(asset.error().text.rfind(c.path.filename().string() + " ", 0), 0u);
        EXPECT_EQ(asset.error().text.back(), '.');
    }
}

TEST(Asset, ALocalNameIsNeverAProtocol) {
    // "pipe:0" would read standard input; as a local name it is only a (missing) file.
    auto asset = Asset::load("pipe:0");
    ASSERT_FALSE(asset.ok());
    EXPECT_EQ(asset.error().text, "pipe:0 could not be read: No such file or directory.");
}
