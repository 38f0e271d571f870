// The player on a real PulseAudio server of its own (a null sink, its own socket), which the test stops,
// kills and starts again while a movie plays; what reaches the sink is read from its monitor.
#include "PlayerTests.h"
#include "TestSupport.h"

#include <Media/Player.h>

#include <gtest/gtest.h>

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace media;
using namespace playertest;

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

// A private server on a socket in its own folder, and a recorder of its sink's monitor. The server runs as
// whoever runs the test: PulseAudio only warns when that is root, given a home and runtime folder of its own.
class SoundServer {
public:
    explicit SoundServer(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::ofstream(folder_ / "client.conf") << "autospawn = no\n";
    }
    ~SoundServer() {
        stop(monitor_);
        stop(server_);
    }
    SoundServer(const SoundServer&) = delete;
    SoundServer& operator=(const SoundServer&) = delete;

    static bool installed() {
        return !QStandardPaths::findExecutable("pulseaudio").isEmpty() &&
               !QStandardPaths::findExecutable("parec").isEmpty();
    }
    std::string address() const { return "unix:" + socket().string(); }
    std::filesystem::path clientConfig() const { return folder_ / "client.conf"; }

    // Starts the server and the monitor's recorder; false (with the server's words) when it does not come up.
    bool start(std::string& log) {
        std::filesystem::remove(socket());
        server_ = std::make_unique<QProcess>();
        server_->setProcessEnvironment(environment());
        server_->setProcessChannelMode(QProcess::MergedChannels);
        server_->setStandardOutputFile(QString::fromStdString((folder_ / "server.log").string()),
                                       QIODevice::Append);
        server_->start("pulseaudio",
                       {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                        "--disable-shm=yes", "--high-priority=no", "--realtime=no", "--log-target=stderr",
                        "-L", "module-null-sink", "-L",
                        QString::fromStdString("module-native-protocol-unix auth-anonymous=1 socket=" +
                                               socket().string())});
        const bool up =
            server_->waitForStarted(5000) &&
            waitUntil(
                [&] { return std::filesystem::exists(socket()) || server_->state() == QProcess::NotRunning; },
                10'000) &&
            server_->state() == QProcess::Running;
        if (!up) {
            log = testsupport::fileBytes(folder_ / "server.log");
            return false;
        }
        ++monitorCount_;
        monitor_ = std::make_unique<QProcess>();
        monitor_->setProcessEnvironment(environment());
        monitor_->setStandardOutputFile(QString::fromStdString(monitorFile().string()));
        monitor_->start("parec",
                        {"-d", "null.monitor", "--raw", "--format=s16le", "--rate=48000", "--channels=2"});
        read_ = 0;
        return monitor_->waitForStarted(5000);
    }

    void signal(int number) const { ::kill(pid_t(server_->processId()), number); }

    // Whether the sink has played the tone since the last asking.
    bool heardSince() {
        std::ifstream in(monitorFile(), std::ios::binary);
        in.seekg(0, std::ios::end);
        const auto end = std::streamoff(in.tellg());
        if (end <= read_)
            return false;
        std::string bytes(std::size_t(end - read_), '\0');
        in.seekg(read_);
        in.read(bytes.data(), std::streamsize(bytes.size()));
        read_ = end & ~std::streamoff(1);
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.data() + i, 2);
            if (sample > 1000 || sample < -1000)
                return true;
        }
        return false;
    }

private:
    std::filesystem::path socket() const { return folder_ / "native"; }
    std::filesystem::path monitorFile() const {
        return folder_ / ("monitor-" + std::to_string(monitorCount_) + ".raw");
    }
    QProcessEnvironment environment() const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        const QString folder = QString::fromStdString(folder_.string());
        env.insert("HOME", folder);
        env.insert("XDG_RUNTIME_DIR", folder);
        env.insert("XDG_CONFIG_HOME", folder);
        env.insert("PULSE_SERVER", QString::fromStdString(address()));
        env.insert("PULSE_CLIENTCONFIG", QString::fromStdString(clientConfig().string()));
        return env;
    }
    static void stop(std::unique_ptr<QProcess>& process) {
        if (!process)
            return;
        if (process->state() != QProcess::NotRunning) {
            ::kill(pid_t(process->processId()), SIGCONT);
            process->kill();
            process->waitForFinished(5000);
        }
        process.reset();
    }

    std::filesystem::path folder_;
    std::unique_ptr<QProcess> server_;
    std::unique_ptr<QProcess> monitor_;
    int monitorCount_ = 0;
    std::streamoff read_ = 0;
};

// Sets an environment variable for the test's length.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const std::string& value)
        : name_(name), had_(qEnvironmentVariableIsSet(name)), old_(qgetenv(name)) {
        qputenv(name, QByteArray::fromStdString(value));
    }
    ~ScopedVariable() {
        if (had_)
            qputenv(name_, old_);
        else
            qunsetenv(name_);
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    QByteArray old_;
};

// Stopped for a while, then killed and started again while a movie plays: the picture never stands still,
// each trouble is said, and the sound comes back to the sink, when it takes samples again and when play
// starts again on the new server.
TEST(PlayerSoundServerTest, AServerThatStallsDiesAndComesBackNeverHoldsThePicture) {
    ensureApp();
    if (!SoundServer::installed())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    const auto movie = longToneMovie();
    SoundServer server(testsupport::freshDir("sound-server"));
    std::string log;
    ASSERT_TRUE(server.start(log)) << log;
    ScopedVariable driver("SDL_AUDIODRIVER", "pulseaudio");
    ScopedVariable address("PULSE_SERVER", server.address());
    ScopedVariable config("PULSE_CLIENTCONFIG", server.clientConfig().string());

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
    server.signal(SIGCONT);
    settle(500); // what the sink held from before the stop
    server.heardSince();
    EXPECT_TRUE(waitUntil([&] { return server.heardSince(); }, 5000)) << "the sound came back";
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
    player.pause();
    player.play();
    EXPECT_TRUE(waitUntil([&] { return server.heardSince(); }, 8000))
        << "the sound came back on the new server";
    EXPECT_TRUE(pictureMoves(1200));
    EXPECT_EQ(said(lost), 1);
    EXPECT_TRUE(recorder.failures.empty());
    EXPECT_EQ(player.timeControlStatus(), TimeControl::Playing);
}

} // namespace
