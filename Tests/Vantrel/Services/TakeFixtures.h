// Shared by the take tests: a scratch Videos/Halvorin per test, an X display of the test's own, waits on the
// event loop, and what ffprobe says about a take.
#pragma once

#include <GuiApplication.h>
#include <TestSupport.h>

#include <Media/MediaError.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <unistd.h>

namespace takes {

using testsupport::freshFolder;

inline std::function<media::Result<QString>()> folderAt(const QString& path) {
    return [path]() -> media::Result<QString> { return path; };
}

// Every entry of a folder, hidden ones too.
inline QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

using guiapp::settle;
using guiapp::waitUntil;

// "v:codec_name", "v:width", "a:codec_name", "format:duration" ... of a movie.
inline std::map<std::string, std::string> facts(const QString& movie) {
    const auto text = testsupport::ffprobe(
        movie.toStdString(),
        {"-show_entries", "stream=codec_type,codec_name,width,height:format=duration", "-of", "compact"});
    std::map<std::string, std::string> out;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::string prefix = "format:";
        std::vector<std::pair<std::string, std::string>> fields;
        std::istringstream parts(line);
        for (std::string field; std::getline(parts, field, '|');) {
            const auto eq = field.find('=');
            if (eq == std::string::npos)
                continue;
            const auto key = field.substr(0, eq), value = field.substr(eq + 1);
            if (key == "codec_type")
                prefix = value == "video" ? "v:" : "a:";
            fields.emplace_back(key, value);
        }
        for (const auto& [key, value] : fields)
            out[prefix + key] = value;
    }
    return out;
}

using testsupport::FileSizeLimit;

// An Xvfb server of this test process, stopped when it goes. The server picks a free display itself and
// names it once it accepts connections, so parallel test processes never race for one number. It never
// resets when its last client leaves: a take that starts during a reset could not connect.
class XDisplay {
public:
    XDisplay(int width, int height) {
        server_.start(QStringLiteral("Xvfb"),
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("%1x%2x24").arg(width).arg(height),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset"),
                       QStringLiteral("-wr")}); // a white root
        if (!server_.waitForStarted(5000))
            return;
        QDeadlineTimer deadline(20'000);
        QByteArray said;
        while (!said.contains('\n') && !deadline.hasExpired() && server_.state() == QProcess::Running) {
            server_.waitForReadyRead(100);
            said += server_.readAllStandardOutput();
        }
        bool ok = false;
        const int number = said.trimmed().toInt(&ok);
        if (ok && server_.state() == QProcess::Running)
            name_ = QStringLiteral(":%1").arg(number);
        else
            stopServer();
    }
    ~XDisplay() { stopServer(); }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    // Empty when no server could be started.
    const QString& name() const { return name_; }

private:
    void stopServer() {
        if (server_.state() != QProcess::NotRunning) {
            server_.terminate();
            server_.waitForFinished(5000);
        }
    }
    QProcess server_;
    QString name_;
};

} // namespace takes
