#include <Desktop/PrivateFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>

namespace desktop::PrivateFiles {

bool makeFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString level;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        level += u'/' + part;
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    return QFileInfo(absolute).isDir();
}

bool write(const QString& path, const QByteArray& bytes, QString* failure) {
    QSaveFile file(path);
    const auto failed = [&] {
        if (failure)
            *failure = file.errorString();
        return false;
    };
    if (!file.open(QIODevice::WriteOnly))
        return failed();
    // Owner-only before a byte is written, so the text is never readable by others, not even briefly.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (file.write(bytes) != bytes.size())
        return failed();
    if (!file.commit())
        return failed();
    return true;
}

} // namespace desktop::PrivateFiles
