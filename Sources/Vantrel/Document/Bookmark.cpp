/*
 * Turns a movie's path into JSON bytes and later turns those bytes back into a path. Both
 * directions ask the same stat helper, which accepts regular files only. Resolving tries the
 * recorded path first and then the same file name in the project's folder; size and modification
 * time are compared for the second place only.
 */
#include <Vantrel/Document/Bookmark.h>

#include <QDir>
#include <QFileInfo>

#include <nlohmann/json.hpp>

#include <sys/stat.h>

namespace vantrel::Bookmark {

namespace {

struct Facts {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
};

std::optional<Facts> factsOf(const QString& path) {
    struct stat st {};
    // stat follows symbolic links, so a link to a movie passes, while a folder or device gives
    // nothing.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return std::nullopt;
    // Seconds and nanoseconds are joined into one number: 5 s and 7 ns give 5'000'000'007.
    return Facts{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                 static_cast<std::int64_t>(st.st_size),
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec};
}

} // namespace

std::optional<VantrelKit::Bytes> make(const QString& path) {
    // A relative path is fixed against the current directory now, because resolve refuses a
    // recorded path that is not absolute.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const auto facts = factsOf(absolute);
    if (!facts)
        return std::nullopt;
    nlohmann::json record = {{"path", absolute.toStdString()},
                             {"device", facts->device},
                             {"inode", facts->inode},
                             {"size", facts->size},
                             {"modified", facts->modified}};
    const std::string text = record.dump();
    return VantrelKit::Bytes(text.begin(), text.end());
}

std::optional<QString> resolve(const VantrelKit::Bytes& bookmark, const QString& projectPath) {
    // The last argument turns parse exceptions off: malformed bytes give a discarded value, which
    // is no object and ends at the next test.
    const auto record = nlohmann::json::parse(bookmark.begin(), bookmark.end(), nullptr, false);
    if (!record.is_object())
        return std::nullopt;
    const auto path = record.find("path");
    const auto size = record.find("size");
    const auto modified = record.find("modified");
    if (path == record.end() || !path->is_string() || size == record.end() || !size->is_number_integer() ||
        modified == record.end() || !modified->is_number_integer())
        return std::nullopt;
    const QString recorded = QString::fromStdString(path->get<std::string>());
    if (recorded.isEmpty() || !QDir::isAbsolutePath(recorded))
        return std::nullopt;
    if (factsOf(recorded))
        return recorded;
    const QString name = QFileInfo(recorded).fileName();
    if (name.isEmpty() || projectPath.isEmpty())
        return std::nullopt;
    const QString beside = QFileInfo(projectPath).absoluteDir().filePath(name);
    const auto facts = factsOf(beside);
    // Both values must match exactly, so a copy beside the project whose modification time was not
    // preserved is refused.
    if (facts && facts->size == size->get<std::int64_t>() && facts->modified == modified->get<std::int64_t>())
        return beside;
    return std::nullopt;
}

} // namespace vantrel::Bookmark
