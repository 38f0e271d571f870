// Where the system's own movies go and which name a new one gets; which files, drives, cameras,
// sharing services and recent movies the Pull, Push and Post features can offer. No state: every call asks
// afresh.
#pragma once

#include <Vantrel/Services/SocialCatalog.h>

#include <Desktop/Cameras.h>
#include <Desktop/Drives.h>
#include <Media/MediaError.h>

#include <QList>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <functional>

namespace vantrel::Handoff {

inline constexpr const char* folderName = "Halvorin";

struct Volume {
    QString name; // never empty
    QString path; // the mount location
    QString id() const { return path; }
    friend bool operator==(const Volume&, const Volume&) = default;
};

struct PostService {
    QString name;
    QString title;
    QString id() const { return name; }
    friend bool operator==(const PostService&, const PostService&) = default;
};

struct MovieType {
    QString name;
    QString mimeType;
    QStringList patterns; // e.g. "*.mov"
};

// The Halvorin folder in the user's videos folder, created when missing.
media::Result<QString> moviesFolder();
// The same inside a given videos folder; an empty one means there is none.
media::Result<QString> moviesFolder(const QString& videosFolder);

// The folder as sentences name it: the videos folder's own name and "Halvorin", e.g. "Videos/Halvorin".
QString shownMoviesFolder();
QString shownMoviesFolder(const QString& videosFolder);

// A free location in the movies folder: "base.ext", then "base 2.ext" up to "base 499.ext".
// Any directory entry counts as taken, a dangling link too, so a name never leads out of the folder.
// Nothing is created.
media::Result<QString> uniqueFile(const QString& prefix, const QString& ext);
media::Result<QString> uniqueFileIn(const QString& folder, const QString& prefix, const QString& ext);
// The same, but the name is claimed at once by creating an empty file exclusively, so two writers in
// two windows never get one name.
media::Result<QString> reserveUniqueFileIn(const QString& folder, const QString& prefix, const QString& ext);
// Gives a finished file (written beside, under a hidden name) the first free name of that series, in one
// step that never replaces anything; a name taken meanwhile is passed over. Nothing stands under a visible
// name before the movie is whole. The name taken; on failure the file stays where it was.
media::Result<QString> placeUnderFreeName(const std::filesystem::path& finished, const QString& folder,
                                          const QString& prefix, const QString& ext);

// Movie, MPEG-4 movie, QuickTime movie, video, and the project type.
QList<MovieType> movieTypes();
bool accepts(const MovieType& type, const QString& fileName);
bool acceptsAny(const QList<MovieType>& types, const QString& fileName);
// A file dialog name filter of all the types.
QString nameFilter(const QList<MovieType>& types);

QList<Volume> volumes();
// The rules of volumes() over a given mount list and a source of facts.
QList<Volume> volumesFrom(const QList<desktop::MountEntry>& mounts,
                          const std::function<desktop::DriveFacts(const desktop::MountEntry&)>& facts);

QList<desktop::CameraDevice> cameras();

// The catalogue's sharing services that exist on this desktop, in catalogue order.
QList<PostService> postServices(const SocialCatalog::ServiceProbe& probe = SocialCatalog::platformService);

// At most eight recent documents that are movies or projects, most recent first.
QStringList recentMovies();
QStringList recentMoviesFrom(const QStringList& recentDocuments);

} // namespace vantrel::Handoff
