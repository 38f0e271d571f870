// Folders and files that the desktop tests make in the scratch folder.
#pragma once

#include <TestSupport.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <string>

namespace desktopfixtures {

using testsupport::freshFolder;

// Writes `text` to `path`, making its folder; gives the path back.
inline QString writeText(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

} // namespace desktopfixtures
