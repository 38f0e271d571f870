// Folders and files that only their owner may read: settings hold a key and an address, notes and crash
// reports hold what users wrote.
#pragma once

#include <QByteArray>
#include <QString>

namespace desktop::PrivateFiles {

// Creates the folder and every missing parent with mode 0700; existing folders are left as they are.
// True when the folder exists afterwards.
bool makeFolder(const QString& path);

// Replaces the file at once (a temporary file renamed over it), mode 0600. False when it was not written,
// with the reason in `failure` when one is given.
bool write(const QString& path, const QByteArray& bytes, QString* failure = nullptr);

} // namespace desktop::PrivateFiles
