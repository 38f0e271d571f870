/*
 * Creates a folder path from the top down, one mkdir for each level, so that newly made parents
 * get the private mode too.
 */
#include <Desktop/PrivateFiles.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <sys/stat.h>

namespace desktop::PrivateFiles {

bool makeFolder(const QString& path) {
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString level;
    for (const QString& part : absolute.split(u'/', Qt::SkipEmptyParts)) {
        level += u'/' + part;
        // EEXIST also covers a plain file of that name, hence the folder check after the loop.
        if (::mkdir(QFile::encodeName(level).constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    if (QFileInfo(absolute).isDir())
        return true;
    errno = ENOTDIR; // something else has the folder's name
    return false;
}

} // namespace desktop::PrivateFiles
