#include <Desktop/WholeFile.h>

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace desktop::WholeFile {

namespace {

// The file a chain of links ends at, so that the link itself stays in place.
QString linkedFile(const QString& path) {
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Creates a new hidden file beside the target, never over an existing one; its descriptor, or -1 with errno.
int createBeside(const QString& target, mode_t mode, QByteArray& made) {
    const QFileInfo info(target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = u'.' + info.fileName() + u'.' +
                             QString::number(QRandomGenerator::global()->generate(), 36) +
                             QStringLiteral(".part");
        made = QFile::encodeName(info.dir().filePath(name));
        const int fd = ::open(made.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    errno = EEXIST;
    return -1;
}

bool writeAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, data, size_t(left));
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            return false;
        if (put == 0) {
            errno = EIO;
            return false;
        }
        data += put;
        left -= put;
    }
    return true;
}

// So that the new name survives a power cut as well as the bytes do. A folder that cannot be synced has the
// file in place all the same: nothing to report.
void syncFolder(const QString& target) {
    const int fd = ::open(QFile::encodeName(QFileInfo(target).absolutePath()).constData(),
                          O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString Failure::reason() const {
    return QString::fromStdString(std::generic_category().message(error));
}

std::optional<Failure> write(const QString& path, const QByteArray& bytes, Readers readers) {
    const QString target = linkedFile(path);
    const QByteArray targetName = QFile::encodeName(target);
    struct stat old {};
    const bool replaces = ::stat(targetName.constData(), &old) == 0;
    if (replaces && S_ISDIR(old.st_mode))
        return Failure{EISDIR};
    if (replaces && ::faccessat(AT_FDCWD, targetName.constData(), W_OK, AT_EACCESS) != 0)
        return Failure{errno};

    const bool ownerOnly = readers == Readers::ownerOnly;
    QByteArray temporary;
    const int fd = createBeside(target, ownerOnly || replaces ? 0600 : 0666, temporary);
    if (fd < 0)
        return Failure{errno};
    const auto failed = [&](int error) {
        ::unlink(temporary.constData());
        return Failure{error};
    };
    // A replaced file keeps who may read it, unless only its owner may. That is a courtesy: FAT, many shares
    // and FUSE mounts keep no modes and refuse to be asked, and the bytes matter more. Such a file was
    // created 0600, so a mode that could not be set never lets more people read it.
    const mode_t mode = ownerOnly ? 0600 : (replaces ? old.st_mode & 07777 : 0);
    if (mode)
        ::fchmod(fd, mode);
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return failed(error);
    }
    if (::close(fd) != 0)
        return failed(errno);
    if (::rename(temporary.constData(), targetName.constData()) != 0)
        return failed(errno);
    syncFolder(target);
    return std::nullopt;
}

} // namespace desktop::WholeFile
