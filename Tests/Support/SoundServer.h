// A PulseAudio server of a test's own (a null sink on its own socket), which the test stops, kills and starts
// again, and a recorder of what reaches its sink. For tests of the player and the document on a real sound
// server; each skips when pulseaudio is not installed.
#pragma once

#include <GuiApplication.h>
#include <TestSupport.h>

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace testsupport {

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
            guiapp::waitUntil(
                [&] { return std::filesystem::exists(socket()) || server_->state() == QProcess::NotRunning; },
                10'000) &&
            server_->state() == QProcess::Running;
        if (!up) {
            log = fileBytes(folder_ / "server.log");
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

// Points SDL at `server` for the test's length.
struct SoundServerClient {
    explicit SoundServerClient(const SoundServer& server)
        : driver("SDL_AUDIODRIVER", "pulseaudio"), address("PULSE_SERVER", server.address()),
          config("PULSE_CLIENTCONFIG", server.clientConfig().string()) {}
    ScopedVariable driver;
    ScopedVariable address;
    ScopedVariable config;
};

} // namespace testsupport
