// Folders and files that the desktop tests make in the scratch folder.
#pragma once

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <atomic>
#include <string>

namespace desktopfixtures {

// A new, empty folder under the test's scratch folder.
inline QString freshFolder(const char* what) {
    static std::atomic<int> counter{0};
    const QString path = QString::fromStdString(
        (testsupport::scratchDir() / (std::string(what) + "-" + std::to_string(++counter))).string());
    QDir().mkpath(path);
    return path;
}

// Writes `text` to `path`, making its folder; gives the path back.
inline QString writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace desktopfixtures
