// The one way a whole file is written: projects, settings, notes and stills. The bytes go to a hidden file
// beside the target; every write, the flush to the disk and the close are checked, and only then does the
// file take the target's name in one step. On any failure the hidden file goes and the target stays as it
// was. (Qt's QSaveFile reports success when the last of its buffer does not fit on a full disk, and puts the
// short file in place.)
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace desktop::WholeFile {

enum class Readers {
    usual,     // a new file gets the usual permissions (umask); a replaced one keeps its own
    ownerOnly, // 0600 from the first byte on, new or replaced
};

// Why a file was not written: the system's error number.
struct Failure {
    int error = 0;
    // The system's words for it, such as "No space left on device" or "Permission denied".
    QString reason() const;
};

// Writes `bytes` as the whole content of `path`. A symbolic link there stays a link: the file it names gets
// the bytes. A file its owner cannot write is left alone.
std::optional<Failure> write(const QString& path, const QByteArray& bytes, Readers readers = Readers::usual);

} // namespace desktop::WholeFile
