// The player on a real PulseAudio server of its own (a null sink, its own socket), which the test stops,
// kills and starts again while a movie plays; what reaches the sink is read from its monitor.
#include "PlayerTests.h"
#include "TestSupport.h"

#include <SoundServer.h>

#include <Media/Player.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <csignal>
#include <filesystem>
#include <string>

using namespace media;
using namespace playertest;
using testsupport::SoundServer;

namespace {

// 64x48, 2 frames a second, 18 s, frame n grey at 16 + 6n as the indexed movie's, the tone throughout.
std::filesystem::path longToneMovie() {
    return testsupport::makeMovie("indexed-long-tone.mp4",
                                  {"-f",       "lavfi",
                                   "-i",       "color=black:size=64x48:rate=2:duration=18",
                                   "-f",       "lavfi",
                                   "-i",       "sine=frequency=440:sample_rate=48000:duration=18",
                                   "-vf",      "geq=lum='16+N*6':cb=128:cr=128",
                                   "-c:v",     "libx264",
                                   "-qp",      "0",
                                   "-g",       "4",
                                   "-pix_fmt", "yuv420p",
                                   "-c:a",     "aac",
                                   "-shortest"});
}

// Stopped for a while, then killed and started again while a movie plays: the picture never stands still,
// each trouble is said, and the sound comes back to the sink, when it takes samples again and when play
// starts again on the new server, and that is said too.
TEST(PlayerSoundServerTest, AServerThatStallsDiesAndComesBackNeverHoldsThePicture) {
    ensureApp();
    if (!SoundServer::installed())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    const auto movie = longToneMovie();
    SoundServer server(testsupport::freshDir("sound-server"));
    std::string log;
    ASSERT_TRUE(server.start(log)) << log;
    testsupport::SoundServerClient client(server);

    Player player;
    Recorder recorder(player);
    const auto said = [&](const std::string& words) {
        return std::count_if(recorder.soundFailures.begin(), recorder.soundFailures.end(),
                             [&](const auto& failure) { return failure.second.toStdString() == words; });
    };
    const auto pictureMoves = [&](int ms) {
        const int from = frameIndex(player.currentVideoFrame());
        settle(ms);
        return frameIndex(player.currentVideoFrame()) > from;
    };
    player.replaceCurrentItem(fileItem(movie));
    const quint64 id = player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    settle(2500); // a new null sink takes its time to start its first stream
    player.play();
    ASSERT_TRUE(waitUntil([&] { return server.heardSince(); }, 5000)) << "the tone reaches the sink";
    EXPECT_TRUE(recorder.soundFailures.empty());

    // Stopped: the picture moves on, and after a while the window says the device did not answer.
    server.signal(SIGSTOP);
    EXPECT_TRUE(pictureMoves(1200)) << "the picture waited for a stopped server";
    const std::string unanswered = "The sound device did not answer. The movie plays without sound.";
    EXPECT_TRUE(waitUntil([&] { return said(unanswered) == 1; }, 5000));
    EXPECT_TRUE(pictureMoves(1200));
    std::size_t returns = recorder.soundReturns.size();
    server.signal(SIGCONT);
    settle(500); // what the sink held from before the stop
    server.heardSince();
    EXPECT_TRUE(waitUntil([&] { return server.heardSince(); }, 5000)) << "the sound came back";
    EXPECT_TRUE(waitUntil([&] { return recorder.soundReturns.size() > returns; }, 1000))
        << "the sound came back and the player did not say so";
    EXPECT_TRUE(pictureMoves(1200)) << "the picture waited for the sound to catch up";
    EXPECT_EQ(said(unanswered), 1);

    // Killed: said in the device's own words, the picture moves on, and the new server plays the sound when
    // play starts again.
    server.signal(SIGKILL);
    const std::string lost =
        "The sound device went away (disconnected from pulseaudio). The movie plays without "
        "sound.";
    EXPECT_TRUE(waitUntil([&] { return said(lost) == 1; }, 5000));
    EXPECT_TRUE(pictureMoves(1200)) << "the picture waited for a dead server";
    ASSERT_TRUE(server.start(log)) << log;
    returns = recorder.soundReturns.size();
    player.pause();
    player.play();
    EXPECT_TRUE(waitUntil([&] { return server.heardSince(); }, 8000))
        << "the sound came back on the new server";
    EXPECT_TRUE(waitUntil([&] { return recorder.soundReturns.size() > returns; }, 1000))
        << "the sound came back on the new server and the player did not say so";
    EXPECT_TRUE(pictureMoves(1200));
    EXPECT_EQ(said(lost), 1);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(player.timeControlStatus(), TimeControl::Playing);
}

} // namespace
