// Shared by the player's tests: an event loop, movies whose frames show their own index, a signal recorder,
// and a small HTTP server on loopback.
#pragma once

#include <GuiApplication.h>

#include <Media/PlaybackClock.h>
#include <Media/Player.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace playertest {

void ensureApp();
using guiapp::settle;
using guiapp::waitUntil;

// 64x48, 10 frames a second, 3 s, a keyframe every second, B-frames, AAC sound; frame n is grey at 16 + 6n.
std::filesystem::path indexedMovie();
// The same pictures and sound in a transport stream, whose B-frames are decoded before the sound starts.
std::filesystem::path indexedTransportStream();
// The same pictures at 5 frames a second for 7 s, the sound throughout: long enough for a sound device to
// stall and come back while it plays.
std::filesystem::path slowIndexedMovie();
// The indexed movie with its sound starting 1.5 s in (AAC in MP4).
std::filesystem::path lateSoundMovie();
// The index a picture of indexedMovie() shows, from its centre.
int frameIndex(const QImage& image);
// A player item that plays the movie file at `path`.
std::shared_ptr<media::PlayerItem> fileItem(const std::filesystem::path& path);

struct Recorder;
// Tolerant seeks (100 ms either way) on an item showing indexedMovie()'s pictures from its start: each shows
// a picture inside its window and, paused, keeps its target as the time whatever picture it showed.
void expectTolerantSeeks(media::Player& player, const Recorder& recorder, const std::vector<qint64>& targets);

// A player's test with a hand-driven clock.
class ClockedTest : public ::testing::Test {
protected:
    void SetUp() override { ensureApp(); }
    // Moves the clock in small steps and lets the player follow each one.
    void advance(media::Micros by, media::Micros step = 20'000);
    std::shared_ptr<media::ManualClock> clock = std::make_shared<media::ManualClock>();
};

struct Recorder {
    explicit Recorder(media::Player& player);
    std::vector<qint64> ticks;
    std::vector<quint64> ends;
    std::vector<std::pair<quint64, QString>> failures;
    std::vector<std::pair<quint64, QString>> soundFailures;
    std::vector<quint64> soundReturns;
    std::vector<std::pair<quint64, bool>> seeks;
    std::vector<double> rates;
    int frames = 0;
    bool seekDone(quint64 id) const;
    bool seekCompleted(quint64 id) const;
};

// Serves one file over HTTP/1.1 with byte ranges, on 127.0.0.1, until destroyed.
class HttpServer {
public:
    explicit HttpServer(std::filesystem::path file);
    ~HttpServer();
    int port() const { return port_; }

private:
    void serve(int client);
    std::filesystem::path file_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread acceptor_;
    std::vector<std::thread> clients_;
};

// A port on loopback that nothing listens on.
int closedPort();

} // namespace playertest
