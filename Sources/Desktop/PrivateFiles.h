// Folders that only their owner may read: settings hold a key and an address, notes and crash reports hold
// what users wrote. Their files are written with WholeFile, owner-only.
#pragma once

#include <QString>

namespace desktop::PrivateFiles {

// Creates the folder and every missing parent with mode 0700; existing folders are left as they are.
// True when the folder exists afterwards; otherwise errno says why.
bool makeFolder(const QString& path);

} // namespace desktop::PrivateFiles
