/*
 * Finds or creates the movies folder, gives new movies numbered names, and lists what the system
 * offers for import and sharing. The naming functions share one series of candidates: uniqueFileIn
 * only looks, reserveUniqueFileIn claims a name by creating it, and placeUnderFreeName moves a
 * finished file there through OutFile. The list functions for drives and recent movies keep their
 * filter apart from the system query, so the filter works on any list handed in. Failures to find
 * a folder or name come back as media::MediaError values.
 */
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/OutFile.h>

#include <Desktop/RecentDocuments.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vantrel::Handoff {

namespace {

// Inclusive: 499 candidates are tried before the series ends in fileExists().
constexpr int lastNumber = 499;

std::string text(const QString& s) {
    return s.toStdString();
}

media::MediaError fileExists() {
    return {"The file couldn’t be saved because a file with the same name already exists."};
}

// A slash would lead into another folder and a NUL would cut the path short in the system calls,
// so both become dashes: "a/b" gives "a-b". A prefix that is blank after trimming falls back to
// the folder name.
QString baseName(const QString& prefix) {
    QString base = prefix;
    base.replace(u'/', u'-');
    base.replace(QChar(u'\0'), u'-');
    base = base.trimmed();
    return base.isEmpty() ? QString::fromLatin1(folderName) : base;
}

// The first name carries no number; base "Take" with n 2 and ext "mov" gives "Take 2.mov". An
// empty ext adds no dot.
QString candidate(const QString& folder, const QString& base, int n, const QString& ext) {
    QString name = n == 1 ? base : base + u' ' + QString::number(n);
    if (!ext.isEmpty())
        name += u'.' + ext;
    return folder + u'/' + name;
}

enum class Probe { free, taken, failed };

// lstat: a link counts as taken whatever it points at.
Probe probe(const QString& path, int& error) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) == 0)
        return Probe::taken;
    // Only ENOENT proves the name free. Any other error, such as a folder that may not be
    // searched, has to end the walk instead of passing for a taken name.
    error = errno;
    return error == ENOENT ? Probe::free : Probe::failed;
}

// Hands attempt each candidate in turn: free ends the walk with that path, taken moves on to the
// next number, and failed ends it with the text of the errno that attempt stored in error.
template <class Try>
media::Result<QString> walkNames(const QString& folder, const QString& prefix, const QString& ext,
                                 Try attempt) {
    const QString base = baseName(prefix);
    for (int n = 1; n <= lastNumber; ++n) {
        const QString path = candidate(folder, base, n, ext);
        int error = 0;
        const Probe result = attempt(path, error);
        if (result == Probe::free)
            return path;
        if (result == Probe::failed)
            return media::MediaError::writing(text(path), std::strerror(error));
    }
    return fileExists();
}

} // namespace

media::Result<QString> moviesFolder(const QString& videosFolder) {
    if (videosFolder.isEmpty())
        return media::MediaError{"There is no Videos folder."};
    const QString folder = QDir::cleanPath(videosFolder + u'/' + QString::fromLatin1(folderName));
    if (QFileInfo(folder).isDir())
        return folder;
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(folder).toStdString()),
                                        error);
    // The folder is looked at again, so success is reported only for something that is a
    // directory; when no error code was set, the reason given is ENOTDIR.
    if (error || !QFileInfo(folder).isDir())
        return media::MediaError::writing(text(folder), error ? error.message() : std::strerror(ENOTDIR));
    return folder;
}

media::Result<QString> moviesFolder() {
    return moviesFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
}

QString shownMoviesFolder(const QString& videosFolder) {
    const QString name = QFileInfo(QDir::cleanPath(videosFolder)).fileName();
    // A path without a last component, such as an empty one or "/", is shown as "Videos".
    return (name.isEmpty() ? QStringLiteral("Videos") : name) + u'/' + QString::fromLatin1(folderName);
}

QString shownMoviesFolder() {
    return shownMoviesFolder(QStandardPaths::writableLocation(QStandardPaths::MoviesLocation));
}

media::Result<QString> uniqueFileIn(const QString& folder, const QString& prefix, const QString& ext) {
    // This only looks: another writer can take the name before the caller uses it.
    return walkNames(folder, prefix, ext, probe);
}

media::Result<QString> uniqueFile(const QString& prefix, const QString& ext) {
    auto folder = moviesFolder();
    if (!folder)
        return folder.error();
    return uniqueFileIn(*folder, prefix, ext);
}

media::Result<QString> reserveUniqueFileIn(const QString& folder, const QString& prefix, const QString& ext) {
    return walkNames(folder, prefix, ext, [](const QString& path, int& error) {
        // O_EXCL also refuses a link, dangling or not.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            ::close(fd);
            // Free means claimed here: the empty file stays on disk and holds the name after the
            // descriptor is closed.
            return Probe::free;
        }
        error = errno;
        return error == EEXIST || error == EISDIR ? Probe::taken : Probe::failed;
    });
}

media::Result<QString> placeUnderFreeName(const std::filesystem::path& finished, const QString& folder,
                                          const QString& prefix, const QString& ext) {
    const QString base = baseName(prefix);
    // The whole series is built up front because placeUnderFirstFree does the walking and goes on
    // to the next name when one is taken.
    std::vector<std::filesystem::path> names;
    for (int n = 1; n <= lastNumber; ++n)
        names.emplace_back(QFile::encodeName(candidate(folder, base, n, ext)).toStdString());
    try {
        if (const auto placed = OutFile::placeUnderFirstFree(finished, names))
            return QFile::decodeName(QByteArray::fromStdString(placed->string()));
        return fileExists();
    } catch (const FileError& error) {
        return media::MediaError{error.what()};
    }
}

QList<MovieType> movieTypes() {
    QMimeDatabase db;
    // The fallback adds suffixes the MIME database lacks, also when it does not know the type and
    // so gives no patterns.
    auto patternsOf = [&](const char* mime, QStringList fallback) {
        QStringList globs = db.mimeTypeForName(QString::fromLatin1(mime)).globPatterns();
        for (const QString& g : fallback)
            if (!globs.contains(g))
                globs << g;
        return globs;
    };
    QStringList video;
    for (const QMimeType& type : db.allMimeTypes())
        if (type.name().startsWith(u"video/"))
            for (const QString& g : type.globPatterns())
                if (!video.contains(g))
                    video << g;
    for (const char* g : {"*.mov", "*.mp4", "*.m4v", "*.qt"})
        if (!video.contains(QLatin1String(g)))
            video << QString::fromLatin1(g);
    return {
        {QStringLiteral("Movie"), QStringLiteral("video/*"), video},
        {QStringLiteral("MPEG-4 movie"), QStringLiteral("video/mp4"),
         patternsOf("video/mp4", {"*.mp4", "*.m4v"})},
        {QStringLiteral("QuickTime movie"), QStringLiteral("video/quicktime"),
         patternsOf("video/quicktime", {"*.mov", "*.qt"})},
        {QStringLiteral("Video"), QStringLiteral("video/*"), video},
        {QStringLiteral("Halvorin project"),
         QStringLiteral("application/x-halvorin"),
         {QStringLiteral("*.halvorin")}},
    };
}

bool accepts(const MovieType& type, const QString& fileName) {
    // Only the last path component is matched, without regard to case: "/a/Clip.MOV" fits "*.mov".
    const QString name = QFileInfo(fileName).fileName();
    for (const QString& pattern : type.patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return true;
    }
    return false;
}

bool acceptsAny(const QList<MovieType>& types, const QString& fileName) {
    return std::any_of(types.begin(), types.end(), [&](const MovieType& t) { return accepts(t, fileName); });
}

QString nameFilter(const QList<MovieType>& types) {
    // A pattern shared by several types is listed once, where it is first met.
    QStringList all;
    for (const MovieType& type : types)
        for (const QString& g : type.patterns)
            if (!all.contains(g))
                all << g;
    return QStringLiteral("Movies (") + all.join(u' ') + u')';
}

QList<Volume> volumesFrom(const QList<desktop::MountEntry>& mounts,
                          const std::function<desktop::DriveFacts(const desktop::MountEntry&)>& factsOf) {
    QList<Volume> list;
    QSet<QString> listed;
    for (const desktop::MountEntry& mount : mounts) {
        if (!desktop::isUserMount(mount))
            continue;
        // Where facts.local is not known, the test below counts the drive as local.
        const desktop::DriveFacts facts = factsOf(mount);
        // Fixed internal disks stay out; external, network and removable drives stay in, and so does a
        // drive nothing could be learnt of.
        if (facts.read && facts.internal && facts.local.value_or(true) && !facts.removable)
            continue;
        const QString path = QDir::cleanPath(mount.root);
        const QString name = mount.label.isEmpty() ? QFileInfo(path).fileName() : mount.label;
        // Two mounts at one path give one entry, the first. A mount at "/" without a label has no
        // name to show and is left out.
        if (name.isEmpty() || listed.contains(path))
            continue;
        listed.insert(path);
        list.append({name, path});
    }
    return list;
}

QList<Volume> volumes() {
    return volumesFrom(desktop::mountedVolumes(),
                       [](const desktop::MountEntry& m) { return desktop::readFacts(m); });
}

QList<desktop::CameraDevice> cameras() {
    return desktop::cameras();
}

QList<PostService> postServices(const SocialCatalog::ServiceProbe& probe) {
    QList<PostService> list;
    for (const auto& choice : SocialCatalog::choices(probe))
        if (choice.available)
            list.append({choice.name, choice.title});
    return list;
}

QStringList recentMoviesFrom(const QStringList& recentDocuments) {
    static const QSet<QString> kept{"mov", "mp4", "m4v", "qt", "halvorin"};
    QStringList list;
    for (const QString& path : recentDocuments) {
        // The suffix is what follows the last dot, so "a.b.MOV" is kept. The order of the input
        // stays, and the walk ends at the eighth match.
        if (kept.contains(QFileInfo(path).suffix().toLower()))
            list << path;
        if (list.size() == 8)
            break;
    }
    return list;
}

QStringList recentMovies() {
    return recentMoviesFrom(desktop::RecentDocuments::shared().paths());
}

} // namespace vantrel::Handoff
