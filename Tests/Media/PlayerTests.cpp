#include "PlayerTests.h"
#include "TestSupport.h"

#include <HangingSound.h>

#include <Media/DirectSource.h>
#include <Media/PlaybackEngine.h>
#include <Media/Player.h>
#include <Media/SoundOutput.h>

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QUrl>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

using namespace media;
using namespace playertest;

namespace {

class PlayerTest : public ClockedTest {
protected:
    // Installs the indexed movie, seeks exactly to `at`, and waits until that picture shows.
    void open(Player& player, Recorder& recorder, Micros at = 0) {
        player.replaceCurrentItem(fileItem(indexedMovie()));
        const quint64 id = player.seek(at);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
        ASSERT_TRUE(recorder.seekCompleted(id));
    }
};

TEST_F(PlayerTest, ExactSeeksShowTheLastFrameAtOrBeforeTheTarget) {
    Player player(clock);
    Recorder recorder(player);
    open(player, recorder);
    struct Case {
        qint64 target;
        int frame;
    } cases[] = {
        {0, 0},          {50'000, 0},     {99'999, 0},     {100'000, 1}, {999'999, 9},
        {1'000'000, 10}, {1'234'567, 12}, {2'950'000, 29}, {250'000, 2}, // backwards, inside a GOP
        {-5, 0},         {9'000'000, 29}, {1'900'000, 19},
    };
    for (const auto& c : cases) {
        const quint64 id = player.seek(c.target);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << c.target;
        EXPECT_TRUE(recorder.seekCompleted(id)) << c.target;
        EXPECT_EQ(frameIndex(player.currentVideoFrame()), c.frame) << c.target;
        EXPECT_EQ(player.currentVideoFrame().size(), QSize(64, 48));
    }
}

TEST_F(PlayerTest, TolerantSeeksLandInsideTheirWindowAndReportTheTarget) {
    Player player(clock);
    Recorder recorder(player);
    open(player, recorder, 2'500'000);
    expectTolerantSeeks(player, recorder,
                        {150'000, 1'050'000, 2'000'000, 2'966'000, 480'000, 450'000, 420'000});
}

TEST_F(PlayerTest, TheTimeIsTheTargetWhileASeekIsPendingAndNewerSeeksWin) {
    Player player(clock);
    Recorder recorder(player);
    EXPECT_EQ(player.currentTime(), std::nullopt);
    open(player, recorder);
    const quint64 first = player.seek(1'500'000);
    EXPECT_EQ(player.currentTime(), 1'500'000);
    const quint64 second = player.seek(2'000'000);
    EXPECT_EQ(player.currentTime(), 2'000'000);
    const quint64 third = player.seek(-40);
    EXPECT_EQ(player.currentTime(), 0);
    const quint64 last = player.seek(400'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(last); }));
    settle(50);
    EXPECT_FALSE(recorder.seekCompleted(first));
    EXPECT_FALSE(recorder.seekCompleted(second));
    EXPECT_FALSE(recorder.seekCompleted(third));
    EXPECT_TRUE(recorder.seekCompleted(last));
    EXPECT_EQ(recorder.seeks.size(), 5u); // each seek finishes exactly once, the opening one included
    EXPECT_EQ(player.currentTime(), 400'000);
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 4);
    // Only the completed seeks tick, each once, with its target.
    ASSERT_FALSE(recorder.ticks.empty());
    EXPECT_EQ(recorder.ticks.back(), 400'000);
    for (qint64 t : recorder.ticks)
        EXPECT_TRUE(t == 0 || t == 400'000) << t;
    // Beyond the end, a seek is held to the duration.
    player.seek(60'000'000);
    EXPECT_EQ(player.currentTime(), player.currentItem()->duration());
}

TEST_F(PlayerTest, PeriodicTimeTicksOnlyWhilePlaying) {
    Player player(clock);
    Recorder recorder(player);
    player.setPeriodicInterval(100'000);
    open(player, recorder, 500'000);
    recorder.ticks.clear();
    advance(400'000);
    EXPECT_TRUE(recorder.ticks.empty()) << "paused";
    EXPECT_EQ(player.timeControlStatus(), TimeControl::Paused);

    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.timeControlStatus() == TimeControl::Playing; }));
    settle(20);
    ASSERT_EQ(recorder.ticks.size(), 1u) << "the rate switch ticks once";
    EXPECT_EQ(recorder.ticks[0], 500'000);
    advance(1'000'000);
    // Every 0.1 s of item time, in order, near where the picture is.
    EXPECT_GE(recorder.ticks.size(), 9u);
    EXPECT_LE(recorder.ticks.size(), 12u);
    for (std::size_t i = 1; i < recorder.ticks.size(); ++i)
        EXPECT_GT(recorder.ticks[i], recorder.ticks[i - 1]);
    const qint64 now = *player.currentTime();
    EXPECT_NEAR(double(now), 1'500'000.0, 1.0);
    EXPECT_NEAR(frameIndex(player.currentVideoFrame()), 15, 1);

    player.pause();
    settle(20);
    const std::size_t atPause = recorder.ticks.size();
    EXPECT_EQ(recorder.ticks.back(), now) << "the switch to 0 ticks once";
    advance(500'000);
    EXPECT_EQ(recorder.ticks.size(), atPause);
    EXPECT_EQ(player.currentTime(), now);
}

TEST_F(PlayerTest, FasterRatesRunTheClockFaster) {
    Player player(clock);
    Recorder recorder(player);
    open(player, recorder, 200'000);
    for (double rate : {2.0, 4.0, 8.0}) {
        const qint64 from = *player.currentTime();
        player.setRate(rate);
        ASSERT_TRUE(waitUntil([&] { return player.timeControlStatus() == TimeControl::Playing; }));
        advance(100'000);
        EXPECT_NEAR(double(*player.currentTime() - from), rate * 100'000, 1.0) << rate;
    }
    player.setRate(-2);
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.timeControlStatus(), TimeControl::Paused);
    EXPECT_EQ(recorder.rates, (std::vector<double>{2, 4, 8, 0}));
}

TEST_F(PlayerTest, TheEndIsSignalledOnceAndPlayAtTheEndSignalsAgain) {
    Player player(clock);
    Recorder recorder(player);
    player.setPeriodicInterval(100'000);
    open(player, recorder, 2'500'000);
    const quint64 serial = player.currentItemSerial();
    const Micros duration = *player.currentItem()->duration();
    player.play();
    advance(1'500'000);
    ASSERT_EQ(recorder.ends, std::vector<quint64>{serial});
    EXPECT_EQ(player.rate(), 0);
    EXPECT_EQ(player.timeControlStatus(), TimeControl::Paused);
    EXPECT_EQ(player.currentTime(), duration);
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 29);
    advance(500'000);
    EXPECT_EQ(recorder.ends.size(), 1u);

    player.play();
    ASSERT_TRUE(waitUntil([&] { return recorder.ends.size() == 2; }));
    EXPECT_EQ(player.rate(), 0);
}

TEST_F(PlayerTest, AReplacedItemSendsNothingMore) {
    Player player(clock);
    Recorder recorder(player);
    player.setPeriodicInterval(100'000);
    open(player, recorder, 2'900'000);
    const quint64 old = player.currentItemSerial();
    player.play();
    const quint64 pending = player.seek(2'950'000);
    auto next = fileItem(indexedMovie());
    player.replaceCurrentItem(next);
    EXPECT_EQ(player.currentItemSerial(), next->serial());
    EXPECT_GT(next->serial(), old);
    const quint64 start = player.seek(1'000'000); // the new item starts here, not at 0
    recorder.ticks.clear();
    // The new item also replaced at once by one that cannot open: its failure must never arrive.
    auto broken = fileItem(testsupport::scratchDir() / "missing.mov");
    player.replaceCurrentItem(broken);
    player.replaceCurrentItem(next);
    const quint64 again = player.seek(1'000'000);
    advance(300'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(again); }));
    EXPECT_FALSE(recorder.seekCompleted(pending));
    EXPECT_FALSE(recorder.seekCompleted(start));
    EXPECT_TRUE(recorder.ends.empty());
    EXPECT_TRUE(recorder.failures.empty());
    for (qint64 t : recorder.ticks)
        EXPECT_GE(t, 1'000'000) << "no tick at 0 or from the old item";
    EXPECT_GE(frameIndex(player.currentVideoFrame()), 10);

    player.replaceCurrentItem(nullptr);
    EXPECT_EQ(player.currentItemSerial(), 0u);
    EXPECT_EQ(player.currentTime(), std::nullopt);
    EXPECT_TRUE(player.currentVideoFrame().isNull());
}

TEST_F(PlayerTest, ManyQuickSeeksAndRateChangesKeepUp) {
    Player player(clock);
    Recorder recorder(player);
    open(player, recorder, 2'900'000);
    // The reverse shuttle: a tolerant seek a frame back, 30 times a second, never waiting.
    quint64 last = 0;
    qint64 target = 2'900'000;
    for (int i = 0; i < 60; ++i) {
        target -= 33'333;
        last = player.seek(target, 100'000, 100'000);
        EXPECT_EQ(player.currentTime(), target);
        if (i % 7 == 3)
            player.setRate(double(1 << (i % 4)));
        if (i % 7 == 5)
            player.setRate(0);
        settle(i % 3);
    }
    player.pause();
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(last); }));
    EXPECT_TRUE(recorder.seekCompleted(last));
    EXPECT_EQ(player.currentTime(), target);
    const qint64 shown = qint64(frameIndex(player.currentVideoFrame())) * 100'000;
    EXPECT_LE(shown, target + 100'000);
    EXPECT_GT(shown + 100'000, target - 100'000);
    settle(50);
    EXPECT_EQ(recorder.seeks.size(), 61u);
}

TEST_F(PlayerTest, BadSourcesFailWithASentence) {
    const auto dir = testsupport::scratchDir();
    const auto fifo = dir / "pipe.mov";
    ::mkfifo(fifo.c_str(), 0600);
    const auto garbage = dir / "garbage.mov";
    std::ofstream(garbage) << std::string(5000, 'x');
    const auto playlist = dir / "list.m3u8";
    std::ofstream(playlist) << "#EXTM3U\n#EXTINF:3,\n" << indexedMovie().string() << "\n#EXT-X-ENDLIST\n";
    const auto concat = dir / "list.ffconcat";
    std::ofstream(concat) << "ffconcat version 1.0\nfile '" << indexedMovie().string() << "'\n";
    const auto folder = dir / "folder.mov";
    std::filesystem::create_directories(folder);

    struct Case {
        QUrl url;
        std::string named;
    } cases[] = {
        {QUrl::fromLocalFile(QString::fromStdString((dir / "missing.mov").string())), "missing.mov"},
        {QUrl::fromLocalFile(QString::fromStdString(fifo.string())), "pipe.mov"},
        {QUrl::fromLocalFile(QString::fromStdString(folder.string())), "folder.mov"},
        {QUrl::fromLocalFile(QString::fromStdString(garbage.string())), "garbage.mov"},
        {QUrl::fromLocalFile(QString::fromStdString(playlist.string())), "list.m3u8"},
        {QUrl::fromLocalFile(QString::fromStdString(concat.string())), "list.ffconcat"},
        {QUrl("ftp://example.com/clip.mov"), "clip.mov"},
    };
    for (const auto& c : cases) {
        Player player(clock);
        Recorder recorder(player);
        auto item = PlayerItem::fromUrl(c.url);
        player.replaceCurrentItem(item);
        const quint64 id = player.seek(0);
        player.play();
        ASSERT_TRUE(waitUntil([&] { return !recorder.failures.empty(); })) << c.named;
        EXPECT_EQ(recorder.failures.size(), 1u);
        EXPECT_EQ(recorder.failures[0].first, item->serial());
        const std::string reason = recorder.failures[0].second.toStdString();
        EXPECT_NE(reason.find(c.named), std::string::npos) << reason;
        EXPECT_EQ(reason.back(), '.') << reason;
        EXPECT_EQ(item->status(), PlayerItem::Status::Failed);
        EXPECT_EQ(player.timeControlStatus(), TimeControl::WaitingToPlay);
        settle(30);
        EXPECT_FALSE(recorder.seekCompleted(id));
        EXPECT_TRUE(recorder.ends.empty());
    }
}

TEST_F(PlayerTest, AFileCutShortWhilePlayingEndsWithoutHarm) {
    const auto copy = testsupport::scratchDir() / "shrinking.mp4";
    std::filesystem::copy_file(indexedMovie(), copy, std::filesystem::copy_options::overwrite_existing);
    Player player(clock);
    Recorder recorder(player);
    player.replaceCurrentItem(fileItem(copy));
    const quint64 id = player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    player.play();
    advance(200'000);
    std::filesystem::resize_file(copy, std::filesystem::file_size(copy) / 3);
    advance(3'500'000, 50'000);
    EXPECT_TRUE(recorder.ends.size() == 1 || recorder.failures.size() == 1);
}

TEST_F(PlayerTest, AStreamOnLoopbackPlaysAndSeeks) {
    HttpServer server(indexedMovie());
    Player player(clock);
    Recorder recorder(player);
    player.setPeriodicInterval(100'000);
    auto item = PlayerItem::fromUrl(QUrl(QString("http://127.0.0.1:%1/indexed.mp4").arg(server.port())));
    player.replaceCurrentItem(item);
    const quint64 id = player.seek(1'200'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    EXPECT_TRUE(recorder.seekCompleted(id));
    EXPECT_EQ(item->status(), PlayerItem::Status::Ready);
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 12);
    player.play();
    advance(500'000);
    settle(20);
    // The clock may have waited for the stream; the picture follows the clock either way.
    const qint64 now = *player.currentTime();
    EXPECT_GT(now, 1'200'000);
    EXPECT_NEAR(frameIndex(player.currentVideoFrame()), int(now / 100'000), 1);
    EXPECT_TRUE(recorder.failures.empty());
}

// A transport stream is searched by time, not by keyframe: a seek lands on whatever packet comes before the
// time, often past the keyframe it needs. Near the start, that keyframe is decoded before the sound starts
// (B-frames delay the first picture).
TEST_F(PlayerTest, ExactSeeksInATransportStreamFindTheKeyframeBefore) {
    const auto ts = indexedTransportStream();
    HttpServer server(ts);
    Player player(clock);
    Recorder recorder(player);
    player.replaceCurrentItem(
        PlayerItem::fromUrl(QUrl(QString("http://127.0.0.1:%1/indexed.ts").arg(server.port()))));
    // The pictures start 21 ms after the sound, so picture n shows from n * 100 ms + 21 ms.
    struct Case {
        qint64 target;
        int frame;
    } cases[] = {{0, 0},          {50'000, 0}, {150'000, 1},    {250'000, 2},
                 {1'234'567, 12}, {0, 0},      {2'950'000, 29}, {550'000, 5}};
    for (const auto& c : cases) {
        const quint64 id = player.seek(c.target);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << c.target;
        EXPECT_TRUE(recorder.seekCompleted(id)) << c.target;
        EXPECT_EQ(frameIndex(player.currentVideoFrame()), c.frame) << c.target;
    }
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(PlayerTest, AClosedPortFailsCleanly) {
    Player player(clock);
    Recorder recorder(player);
    auto item =
        PlayerItem::fromUrl(QUrl(QString("http://user:secret@127.0.0.1:%1/clip.mp4").arg(closedPort())));
    player.replaceCurrentItem(item);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return !recorder.failures.empty(); }));
    const QString reason = recorder.failures[0].second;
    EXPECT_TRUE(reason.contains("clip.mp4")) << reason.toStdString();
    EXPECT_FALSE(reason.contains("secret")) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith('.'));
}

TEST(SoundOutputTest, TheSilentDriverPlaysInRealTimeAndReportsWhereItIs) {
    ensureApp();
    SoundOutput::Opening opening(systemSoundDevice);
    std::optional<std::unique_ptr<SoundOutput>> opened;
    ASSERT_TRUE(waitUntil([&] { return (opened = opening.result()).has_value(); }));
    auto out = std::move(*opened);
    ASSERT_NE(out, nullptr) << "SDL_AUDIODRIVER=dummy gives a device";
    EXPECT_EQ(out->position(), std::nullopt);
    SoundChunk chunk;
    chunk.samples.assign(std::size_t(SoundOutput::sampleRate) * 2, 0.25f); // 1 s
    chunk.start = 5'000'000;
    chunk.span = 1'000'000;
    out->push(chunk);
    EXPECT_NEAR(double(out->queuedTime()), 1e6, 1.0);
    out->setVolume(3.0f);
    out->setPaused(false);
    settle(300);
    const auto at = out->position();
    ASSERT_TRUE(at.has_value());
    EXPECT_GT(*at, 5'100'000);
    EXPECT_LT(*at, 5'500'000);
    out->setPaused(true);
    const auto paused = out->position();
    settle(100);
    EXPECT_EQ(out->position(), paused);
    out->clear();
    EXPECT_EQ(out->queuedTime(), 0);
    EXPECT_EQ(out->position(), std::nullopt);
}

TEST(PlayerSoundTest, WithASoundDeviceTheClockFollowsTheSound) {
    ensureApp();
    Player player;
    Recorder recorder(player);
    player.setVolume(0.5f);
    player.replaceCurrentItem(fileItem(indexedMovie()));
    const quint64 id = player.seek(1'000'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.timeControlStatus() == TimeControl::Playing; }));
    settle(600);
    const qint64 now = *player.currentTime();
    EXPECT_GT(now, 1'300'000);
    EXPECT_LT(now, 1'900'000);
    EXPECT_NEAR(frameIndex(player.currentVideoFrame()), int(now / 100'000), 1);
    player.pause();
    const qint64 held = *player.currentTime();
    settle(100);
    EXPECT_EQ(player.currentTime(), held);
    EXPECT_FLOAT_EQ(player.volume(), 0.5f);
    player.setVolume(-1);
    EXPECT_FLOAT_EQ(player.volume(), 0.0f);
}

// The sound leads the clock; where it starts late, the clock still starts with the movie.
TEST(PlayerSoundTest, AMovieWhoseSoundStartsLatePlaysFromItsFirstFrame) {
    ensureApp();
    Player player;
    Recorder recorder(player);
    std::set<int> shown;
    QObject::connect(&player, &Player::frameAvailable,
                     [&] { shown.insert(frameIndex(player.currentVideoFrame())); });
    player.replaceCurrentItem(fileItem(lateSoundMovie()));
    const quint64 id = player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return !recorder.ends.empty(); }));
    // Frames 0 to 14 come before the first sound; the rest with it.
    const auto silentStart =
        std::count_if(shown.begin(), shown.end(), [](int n) { return n >= 0 && n < 15; });
    EXPECT_GE(silentStart, 12) << "of 15 frames before the sound, dropped " << player.statistics().dropped;
    EXPECT_GE(shown.size(), 26u);
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 29);
}

// A device that hangs in opening holds back no picture and no other player, and no player's end: the item
// plays silent after a short wait and says why.
TEST(PlayerSoundTest, ASoundDeviceThatHangsInOpeningHoldsBackNothing) {
    ensureApp();
    testsupport::HangingSound hanging;
    std::vector<std::unique_ptr<Player>> players;
    std::vector<std::unique_ptr<Recorder>> recorders;
    for (int i = 0; i < 2; ++i) {
        players.push_back(std::make_unique<Player>(hanging.maker()));
        Player& player = *players.back();
        recorders.push_back(std::make_unique<Recorder>(player));
        Recorder& recorder = *recorders.back();
        player.replaceCurrentItem(fileItem(indexedMovie()));
        const quint64 id = player.seek(500'000);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << i;
        EXPECT_TRUE(recorder.seekCompleted(id)) << i;
        EXPECT_EQ(frameIndex(player.currentVideoFrame()), 5) << i;
        player.play();
        ASSERT_TRUE(waitUntil([&] { return frameIndex(player.currentVideoFrame()) >= 8; })) << i;
        ASSERT_EQ(recorder.soundFailures.size(), 1u) << i;
        EXPECT_EQ(recorder.soundFailures[0].first, player.currentItemSerial());
        EXPECT_EQ(recorder.soundFailures[0].second.toStdString(),
                  "The sound device did not answer. The movie plays without sound.");
        EXPECT_TRUE(recorder.failures.empty()) << i;
        EXPECT_EQ(player.timeControlStatus(), TimeControl::Playing) << i;
    }
    EXPECT_EQ(hanging.hanging(), 1) << "the second player did not queue behind the first";
    for (auto& player : players) {
        QElapsedTimer ending;
        ending.start();
        player.reset();
        EXPECT_LT(ending.elapsed(), 5000);
    }
}

// An engine held up between opening its source and first asking for the speaker (a busy machine) and a
// device that hangs in opening: the item still says the device did not answer, never plays silent without a
// word.
TEST(PlayerSoundTest, AnEngineHeldUpBeforeItAsksForTheSpeakerStillSaysTheDeviceDidNotAnswer) {
    ensureApp();
    testsupport::HangingSound hanging;
    std::mutex mutex;
    std::optional<PlaybackEngine::Event> sound;
    const std::string path = indexedMovie().string();
    PlaybackEngine engine(
        [path] { return std::make_unique<DirectSource>(path, DirectSource::Origin::LocalFile, path); }, 0,
        std::make_shared<Speaker>(hanging.maker()),
        [&](PlaybackEngine::Event event) {
            if (event.kind == PlaybackEngine::Event::Kind::Opened)
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::lock_guard lock(mutex);
            if (event.kind == PlaybackEngine::Event::Kind::Sound)
                sound = std::move(event);
        });
    engine.start();
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard lock(mutex);
        return sound.has_value();
    }));
    std::lock_guard lock(mutex);
    EXPECT_FALSE(sound->sound);
    EXPECT_EQ(sound->failure.toStdString(),
              "The sound device did not answer. The movie plays without sound.");
}

// A device that takes 300 ms to open is opened once and lent to every item the player gets while it opens:
// none of them says it did not answer, and the last plays with its sound.
TEST(PlayerSoundTest, ASlowSoundDeviceIsOpenedOnceAndServesEveryItem) {
    ensureApp();
    testsupport::HangingSound slow(testsupport::HangingSound::Hangs::aWhileInOpening);
    Player player(slow.maker());
    Recorder recorder(player);
    for (int i = 0; i < 6; ++i) {
        player.replaceCurrentItem(fileItem(indexedMovie()));
        settle(60);
    }
    player.play();
    ASSERT_TRUE(waitUntil([&] { return frameIndex(player.currentVideoFrame()) >= 8; }));
    EXPECT_TRUE(waitUntil([&] { return slow.heard() > 0; })) << "the last item plays with its sound";
    EXPECT_TRUE(recorder.soundFailures.empty());
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(slow.made(), 1);
    // The next item takes the open device at once.
    player.pause();
    player.replaceCurrentItem(fileItem(indexedMovie()));
    player.play();
    ASSERT_TRUE(waitUntil([&] { return frameIndex(player.currentVideoFrame()) >= 8; }));
    EXPECT_TRUE(recorder.soundFailures.empty());
    EXPECT_EQ(slow.made(), 1);
}

// A device that hangs in closing: the player that had it ends at once, and the next player's sound, queued
// behind the stuck close, gives up with the sentence while the picture plays.
TEST(PlayerSoundTest, ASoundDeviceThatHangsInClosingHoldsBackNothing) {
    ensureApp();
    testsupport::HangingSound hanging(testsupport::HangingSound::Hangs::inClosing);
    for (const bool sounding : {true, false}) {
        auto player = std::make_unique<Player>(hanging.maker());
        Recorder recorder(*player);
        player->replaceCurrentItem(fileItem(indexedMovie()));
        player->play();
        ASSERT_TRUE(waitUntil([&] { return frameIndex(player->currentVideoFrame()) >= 8; })) << sounding;
        EXPECT_EQ(player->timeControlStatus(), TimeControl::Playing) << sounding;
        EXPECT_TRUE(recorder.failures.empty()) << sounding;
        if (sounding) {
            EXPECT_TRUE(recorder.soundFailures.empty());
        } else {
            ASSERT_EQ(recorder.soundFailures.size(), 1u);
            EXPECT_EQ(recorder.soundFailures[0].second.toStdString(),
                      "The sound device did not answer. The movie plays without sound.");
        }
        QElapsedTimer ending;
        ending.start();
        player.reset();
        EXPECT_LT(ending.elapsed(), 5000) << sounding;
        if (sounding) {
            ASSERT_TRUE(waitUntil([&] { return hanging.hanging() == 1; })) << "the device is closing";
        }
    }
}

// A sound device in trouble while a movie plays, as a person's sound server is: the picture never waits for
// it, trouble that outlasts the speaker's deadline is said once in the device's own words (a stall measured
// from its start, whatever the device takes now and then meanwhile), and the sound comes back with the
// device, in step with the picture, and says so, so that the sentence goes.
TEST(PlayerSoundTest, ASoundDeviceInTroubleNeverHoldsThePictureAndItsSoundComesBack) {
    ensureApp();
    using Sound = testsupport::HangingSound;
    using Change = std::function<void(Sound&)>;
    using std::chrono::milliseconds;
    const char* const unanswered = "The sound device did not answer. The movie plays without sound.";
    struct Case {
        const char* name;
        Change before;  // before the movie opens
        Change trouble; // while it plays with sound
        int lasting;    // ms from the trouble to the mend; 0: until it is said
        const char* said;
        Change mend;
        bool playAgain; // the device is tried again when play starts again
        int devices;
    } cases[] = {
        {"stalls, then takes samples again",
         {},
         [](Sound& s) { s.stall(); },
         0,
         unanswered,
         [](Sound& s) { s.resume(); },
         false,
         1},
        {"stalls 2.8 s, taking a buffer every 0.6 s",
         {},
         [](Sound& s) { s.stall(milliseconds(600)); },
         2800,
         unanswered,
         [](Sound& s) { s.resume(); },
         false,
         1},
        {"stalls 1.2 s, taking a buffer every 0.4 s: too short to say",
         {},
         [](Sound& s) { s.stall(milliseconds(400)); },
         1200,
         nullptr,
         [](Sound& s) { s.resume(); },
         false,
         1},
        {"goes away, then comes back",
         {},
         [](Sound& s) { s.vanish("connection lost"); },
         0,
         "The sound device went away (connection lost). The movie plays without sound.",
         [](Sound& s) { s.comeBack(); },
         true,
         2},
        {"fails to open once",
         [](Sound& s) { s.failOpenings(1, "no such device."); },
         {},
         0,
         "The sound device could not be opened (no such device). The movie plays without sound.",
         {},
         true,
         2},
    };
    for (const auto& c : cases) {
        [&] {
            SCOPED_TRACE(c.name);
            Sound sound(Sound::Hangs::never);
            if (c.before)
                c.before(sound);
            Player player(sound.maker());
            Recorder recorder(player);
            player.replaceCurrentItem(fileItem(slowIndexedMovie()));
            player.play();
            QElapsedTimer troubled;
            if (c.trouble) {
                ASSERT_TRUE(waitUntil([&] { return sound.heard() > 0; }, 5000));
                c.trouble(sound);
            }
            troubled.start();
            const std::size_t returnsBefore = recorder.soundReturns.size();
            // The picture moves on in real time while nothing is heard, before and after the trouble is said.
            const auto pictureMoves = [&] {
                const int at = frameIndex(player.currentVideoFrame());
                settle(800);
                return frameIndex(player.currentVideoFrame()) >= at + 2;
            };
            EXPECT_TRUE(pictureMoves()) << "the picture waited for the sound";
            if (c.lasting == 0) {
                ASSERT_TRUE(waitUntil([&] { return !recorder.soundFailures.empty(); }, 5000))
                    << "nothing said";
                EXPECT_TRUE(pictureMoves()) << "the picture waited for the sound";
            }
            while (troubled.elapsed() < c.lasting)
                settle(int(std::min<qint64>(c.lasting - troubled.elapsed(), 100)));
            EXPECT_EQ(player.timeControlStatus(), TimeControl::Playing);
            if (c.said) {
                ASSERT_EQ(recorder.soundFailures.size(), 1u) << "said once";
                EXPECT_EQ(recorder.soundFailures[0].first, player.currentItemSerial());
                EXPECT_EQ(recorder.soundFailures[0].second.toStdString(), c.said);
                EXPECT_EQ(recorder.soundReturns.size(), returnsBefore) << "back while in trouble";
            } else {
                EXPECT_TRUE(recorder.soundFailures.empty());
            }

            if (c.mend)
                c.mend(sound);
            if (c.playAgain) {
                player.pause();
                player.play();
            }
            const long before = sound.heard();
            EXPECT_TRUE(waitUntil([&] { return sound.heard() > before + 4096; }, 3000))
                << "the sound came back";
            if (c.said) {
                EXPECT_TRUE(waitUntil([&] { return recorder.soundReturns.size() > returnsBefore; }, 1200))
                    << "the sound is back, and the player did not say so";
                if (!recorder.soundReturns.empty()) {
                    EXPECT_EQ(recorder.soundReturns.back(), player.currentItemSerial());
                }
            }
            // In step: the clock, which the sound leads again, runs in real time, and the picture is the one
            // due.
            const qint64 from = *player.currentTime();
            QElapsedTimer wall;
            wall.start();
            settle(500);
            const qint64 moved = *player.currentTime() - from;
            EXPECT_NEAR(double(moved), double(wall.elapsed()) * 1000, 200'000);
            EXPECT_NEAR(frameIndex(player.currentVideoFrame()), int(*player.currentTime() / 200'000), 1);
            EXPECT_EQ(recorder.soundFailures.size(), c.said ? 1u : 0u) << "said once";
            EXPECT_EQ(sound.made(), c.devices);
            EXPECT_TRUE(recorder.failures.empty());
        }();
    }
}

// A device that cannot be opened is tried again for every item, each of which says why it plays silent; the
// item after it comes back plays with its sound.
TEST(PlayerSoundTest, ADeviceThatFailsToOpenIsTriedAgainForEveryItem) {
    ensureApp();
    testsupport::HangingSound sound(testsupport::HangingSound::Hangs::never);
    sound.vanish("connection refused");
    Player player(sound.maker());
    Recorder recorder(player);
    for (std::size_t i = 0; i < 5; ++i) {
        player.replaceCurrentItem(fileItem(indexedMovie()));
        ASSERT_TRUE(waitUntil([&] { return recorder.soundFailures.size() == i + 1; }, 5000)) << i;
        EXPECT_EQ(recorder.soundFailures.back().first, player.currentItemSerial());
        EXPECT_EQ(
            recorder.soundFailures.back().second.toStdString(),
            "The sound device could not be opened (connection refused). The movie plays without sound.");
    }
    EXPECT_EQ(sound.made(), 5);
    sound.comeBack();
    player.replaceCurrentItem(fileItem(indexedMovie()));
    player.play();
    EXPECT_TRUE(waitUntil([&] { return sound.heard() > 0; }, 5000));
    EXPECT_EQ(recorder.soundFailures.size(), 5u);
    EXPECT_EQ(sound.made(), 6);
}

// An item whose predecessor keeps the speaker past the speaker's deadline says the device did not answer,
// asks on, and plays with the device once it is given back, which it says once the device takes samples.
TEST(PlayerSoundTest, AnItemWaitingForTheSpeakerSaysSoAndTakesItWhenItIsGivenBack) {
    ensureApp();
    testsupport::HangingSound sound(testsupport::HangingSound::Hangs::never);
    auto speaker = std::make_shared<Speaker>(sound.maker());
    std::unique_ptr<SoundOutput> held; // the item before's
    ASSERT_TRUE(waitUntil([&] { return (held = speaker->borrow().output) != nullptr; }));
    std::mutex mutex;
    std::vector<PlaybackEngine::Event> said;
    const auto saidSoFar = [&] {
        std::lock_guard lock(mutex);
        return said.size();
    };
    const std::string path = indexedMovie().string();
    PlaybackEngine engine(
        [path] { return std::make_unique<DirectSource>(path, DirectSource::Origin::LocalFile, path); }, 0,
        speaker,
        [&](PlaybackEngine::Event event) {
            std::lock_guard lock(mutex);
            if (event.kind == PlaybackEngine::Event::Kind::Sound)
                said.push_back(std::move(event));
        });
    engine.setRate(1);
    engine.setRunning(true);
    engine.start();
    QElapsedTimer waited;
    waited.start();
    ASSERT_TRUE(waitUntil([&] { return saidSoFar() == 1; }, 5000));
    EXPECT_GE(waited.elapsed(), 1900);
    {
        std::lock_guard lock(mutex);
        EXPECT_FALSE(said[0].sound);
        EXPECT_EQ(said[0].failure.toStdString(),
                  "The sound device did not answer. The movie plays without sound.");
    }
    speaker->giveBack(std::move(held));
    ASSERT_TRUE(waitUntil([&] { return saidSoFar() == 2; }, 5000));
    {
        std::lock_guard lock(mutex);
        EXPECT_TRUE(said[1].sound);
        EXPECT_TRUE(said[1].failure.isEmpty());
    }
    EXPECT_TRUE(waitUntil([&] { return sound.heard() > 0; }, 5000)) << "the item plays with its sound";
    EXPECT_EQ(sound.made(), 1);
    // Once the device takes samples steadily, the item says its sound plays, so the sentence goes.
    ASSERT_TRUE(waitUntil([&] { return saidSoFar() == 3; }, 1500)) << "the sound's return was not said";
    std::lock_guard lock(mutex);
    EXPECT_TRUE(said[2].sound);
    EXPECT_TRUE(said[2].failure.isEmpty());
}

} // namespace

namespace {

TEST(PlayerSoundTest, WithoutASoundDeviceTheWallClockLeads) {
    ensureApp();
    const QByteArray driver = qgetenv("SDL_AUDIODRIVER");
    qputenv("SDL_AUDIODRIVER", "no-such-driver");
    Player player;
    Recorder recorder(player);
    player.replaceCurrentItem(fileItem(indexedMovie()));
    const quint64 id = player.seek(500'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    player.setVolume(0.25f);
    player.play();
    ASSERT_TRUE(waitUntil([&] { return player.timeControlStatus() == TimeControl::Playing; }));
    settle(400);
    const qint64 now = *player.currentTime();
    EXPECT_GT(now, 700'000);
    EXPECT_LT(now, 1'300'000);
    EXPECT_FLOAT_EQ(player.volume(), 0.25f);
    EXPECT_TRUE(recorder.failures.empty());
    qputenv("SDL_AUDIODRIVER", driver);
}

} // namespace

namespace {

TEST(PlayerSoundTest, FastRatesStretchOrSilenceTheSoundAndKeepTheClock) {
    ensureApp();
    Player player;
    Recorder recorder(player);
    player.replaceCurrentItem(fileItem(indexedMovie()));
    const quint64 id = player.seek(200'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    // Double speed time-stretches the sound, which still leads; fourfold is silent and the wall clock leads;
    // back at normal speed the sound is read again from where the clock is.
    struct Step {
        double rate;
        int ms;
    } steps[] = {{2, 300}, {4, 150}, {1, 300}};
    for (const auto& step : steps) {
        const qint64 from = *player.currentTime();
        QElapsedTimer wall;
        wall.start();
        player.setRate(step.rate);
        settle(step.ms);
        const double moved = double(*player.currentTime() - from) / 1000.0;
        const double elapsed = double(wall.elapsed());
        EXPECT_GT(moved, step.rate * elapsed * 0.25) << step.rate; // the sound may take a moment to return
        EXPECT_LT(moved, step.rate * elapsed * 1.3 + 60) << step.rate;
        EXPECT_NEAR(frameIndex(player.currentVideoFrame()), int(*player.currentTime() / 100'000), 3)
            << step.rate;
    }
    EXPECT_TRUE(recorder.failures.empty());
}

} // namespace

// Playing a file shows its picture upright, as its display matrix says, like every other road.
TEST_F(PlayerTest, AFileWithADisplayMatrixPlaysUpright) {
    struct Case {
        const char* name;
        double a, b, c, d, tx, ty;
        QSize size;
        QPoint corner; // where the stored picture's white top-left corner shows
    } cases[] = {
        {"a quarter turn clockwise", 0, 1, -1, 0, 48, 0, {48, 64}, {45, 2}},
        {"a half turn", -1, 0, 0, -1, 64, 48, {64, 48}, {61, 45}},
        {"a quarter turn anticlockwise", 0, -1, 1, 0, 0, 64, {48, 64}, {2, 61}},
    };
    const auto white = [](const QImage& image, QPoint p) {
        const QRgb rgb = image.pixel(p);
        return qRed(rgb) > 200 && qGreen(rgb) > 200 && qBlue(rgb) > 200;
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = testsupport::makeCountingMovie("upright-" + std::to_string(n++) + ".mp4");
        testsupport::setDisplayMatrix(path, c.a, c.b, c.c, c.d, c.tx, c.ty);
        Player player(clock);
        Recorder recorder(player);
        player.replaceCurrentItem(fileItem(path));
        const quint64 id = player.seek(200'000);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
        const QImage image = player.currentVideoFrame();
        ASSERT_EQ(image.size(), c.size);
        EXPECT_TRUE(white(image, c.corner));
        EXPECT_FALSE(white(image, QPoint(c.size.width() / 2, c.size.height() / 2)));
    }
}
