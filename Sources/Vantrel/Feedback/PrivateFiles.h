// Folders and files that only their owner may read: notes and crash reports hold what users wrote.
#pragma once

#include <QByteArray>
#include <QString>

namespace vantrel::PrivateFiles {

// Creates the folder and every missing parent with mode 0700; existing folders are left as they are.
// True when the folder exists afterwards.
bool makeFolder(const QString& path);

// Replaces the file at once (a temporary file renamed over it), mode 0600. False when it was not written.
bool write(const QString& path, const QByteArray& bytes);

} // namespace vantrel::PrivateFiles
