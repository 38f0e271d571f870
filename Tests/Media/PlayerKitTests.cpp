#include "PlayerTests.h"

#include "TestSupport.h"

#include <GuiApplication.h>

#include <gtest/gtest.h>

#include <QThread>
#include <QUrl>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace playertest {

void ensureApp() {
    // Sound goes to SDL's silent driver, which plays in real time, whatever the machine has.
    if (qEnvironmentVariableIsEmpty("SDL_AUDIODRIVER"))
        qputenv("SDL_AUDIODRIVER", "dummy");
    guiapp::ensure();
}

namespace {

// The indexed movie's recipe, with x264's `quality` settings, its sound starting `soundDelay` in; `rate`
// frames a second for `seconds`.
std::vector<std::string> indexedRecipe(const std::vector<std::string>& quality,
                                       const std::string& soundDelay = {}, int rate = 10, int seconds = 3) {
    const std::string length = std::to_string(seconds);
    std::vector<std::string> arguments{
        "-f", "lavfi", "-i", "color=black:size=64x48:rate=" + std::to_string(rate) + ":duration=" + length};
    if (!soundDelay.empty())
        arguments.insert(arguments.end(), {"-itsoffset", soundDelay});
    arguments.insert(arguments.end(),
                     {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + length, "-vf",
                      "geq=lum='16+N*6':cb=128:cr=128", "-c:v", "libx264"});
    arguments.insert(arguments.end(), quality.begin(), quality.end());
    arguments.insert(arguments.end(),
                     {"-g", "10", "-bf", "2", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest"});
    return arguments;
}

} // namespace

std::shared_ptr<media::PlayerItem> fileItem(const std::filesystem::path& path) {
    return media::PlayerItem::fromUrl(QUrl::fromLocalFile(QString::fromStdString(path.string())));
}

void expectTolerantSeeks(media::Player& player, const Recorder& recorder,
                         const std::vector<qint64>& targets) {
    for (qint64 target : targets) {
        const quint64 id = player.seek(target, 100'000, 100'000);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << target;
        const qint64 shown = qint64(frameIndex(player.currentVideoFrame())) * 100'000;
        EXPECT_LE(shown, target + 100'000) << target;
        EXPECT_GT(shown + 100'000, target - 100'000) << target;
        EXPECT_EQ(player.currentTime(), target);
    }
}

void ClockedTest::advance(media::Micros by, media::Micros step) {
    while (by > 0) {
        const media::Micros now = std::min(by, step);
        clock->advance(now);
        by -= now;
        settle(6);
    }
}

std::filesystem::path indexedMovie() {
    return testsupport::makeMovie("indexed.mp4", indexedRecipe({"-qp", "0"}));
}

std::filesystem::path indexedTransportStream() {
    // Lossless coding drops the B-frames; nearly lossless keeps them, and the greys still read back.
    return testsupport::makeMovie("indexed-bframes.ts",
                                  indexedRecipe({"-qp", "4", "-x264-params", "b-adapt=0"}));
}

std::filesystem::path slowIndexedMovie() {
    return testsupport::makeMovie("indexed-slow.mp4", indexedRecipe({"-qp", "0"}, {}, 5, 7));
}

std::filesystem::path lateSoundMovie() {
    return testsupport::makeMovie("indexed-late-sound.mp4", indexedRecipe({"-qp", "0"}, "1.5"));
}

int frameIndex(const QImage& image) {
    if (image.isNull())
        return -1;
    const QRgb pixel = image.pixel(image.width() / 2, image.height() / 2);
    // Limited-range grey 16 + 6n reads back as 6n * 255 / 219.
    return int(std::lround(qGreen(pixel) * 219.0 / 255.0 / 6.0));
}

Recorder::Recorder(media::Player& player) {
    using media::Player;
    QObject::connect(&player, &Player::periodicTime, [this](qint64 t) { ticks.push_back(t); });
    QObject::connect(&player, &Player::reachedEnd, [this](quint64 s) { ends.push_back(s); });
    QObject::connect(&player, &Player::itemFailed,
                     [this](quint64 s, QString r) { failures.emplace_back(s, r); });
    QObject::connect(&player, &Player::soundFailed,
                     [this](quint64 s, QString r) { soundFailures.emplace_back(s, r); });
    QObject::connect(&player, &Player::soundReturned, [this](quint64 s) { soundReturns.push_back(s); });
    QObject::connect(&player, &Player::seekFinished,
                     [this](quint64 id, bool ok) { seeks.emplace_back(id, ok); });
    QObject::connect(&player, &Player::rateChanged, [this](double r) { rates.push_back(r); });
    QObject::connect(&player, &Player::frameAvailable, [this] { ++frames; });
}

bool Recorder::seekDone(quint64 id) const {
    for (const auto& [seek, ok] : seeks)
        if (seek == id)
            return true;
    return false;
}

bool Recorder::seekCompleted(quint64 id) const {
    for (const auto& [seek, ok] : seeks)
        if (seek == id)
            return ok;
    return false;
}

HttpServer::HttpServer(std::filesystem::path file) : file_(std::move(file)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 8);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 20) <= 0)
                continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0)
                clients_.emplace_back([this, client] { serve(client); });
        }
    });
}

HttpServer::~HttpServer() {
    stop_ = true;
    acceptor_.join();
    for (auto& client : clients_)
        client.join();
    ::close(listener_);
}

void HttpServer::serve(int client) {
    std::string request;
    char buffer[4096];
    while (request.find("\r\n\r\n") == std::string::npos && !stop_) {
        pollfd waiting{client, POLLIN, 0};
        if (::poll(&waiting, 1, 20) <= 0)
            continue;
        const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
        if (got <= 0)
            break;
        request.append(buffer, std::size_t(got));
    }
    std::ifstream in(file_, std::ios::binary);
    std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t from = 0;
    const auto range = request.find("Range: bytes=");
    if (range != std::string::npos)
        from = std::min<std::size_t>(std::stoull(request.substr(range + 13)), body.size());
    std::ostringstream head;
    if (range != std::string::npos)
        head << "HTTP/1.1 206 Partial Content\r\nContent-Range: bytes " << from << "-" << body.size() - 1
             << "/" << body.size() << "\r\n";
    else
        head << "HTTP/1.1 200 OK\r\n";
    head << "Content-Type: video/mp4\r\nAccept-Ranges: bytes\r\nContent-Length: " << body.size() - from
         << "\r\nConnection: close\r\n\r\n";
    std::string reply = head.str() + body.substr(from);
    std::size_t sent = 0;
    while (sent < reply.size() && !stop_) {
        const ssize_t put = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (put <= 0)
            break;
        sent += std::size_t(put);
    }
    ::close(client);
}

int closedPort() {
    int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe); // bound, never listened, now closed: connecting is refused
    return ntohs(address.sin_port);
}

} // namespace playertest
