/*
 * Builds a file under a temporary name beside its destination and renames it into place once its
 * bytes are flushed. The constructor sweeps stale partials, creates the new one and takes an
 * exclusive flock, which another writer's sweep tests before deleting. The name maker and the name
 * check must agree, since the sweep picks its candidates by name. Callers finish writing before
 * commit; the destructor removes what was not committed.
 */
#include <Media/PartialFile.h>

#include <QUuid>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace media {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view prefix = ".halvorin-";
constexpr std::size_t uuidLength = 36;

std::error_code lastError() {
    return {errno, std::generic_category()};
}

std::error_code syncPath(const fs::path& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return lastError();
    std::error_code error;
    // The error is taken before close, which may overwrite errno.
    if (::fsync(fd) != 0)
        error = lastError();
    ::close(fd);
    return error;
}

fs::path folderOf(const fs::path& file) {
    // A bare file name has an empty parent path, which cannot be opened as a folder.
    return file.has_parent_path() ? file.parent_path() : fs::path(".");
}

} // namespace

fs::path partialPath(const fs::path& destination) {
    auto name =
        std::string(prefix) + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    auto extension = destination.extension().string(); // with its dot, or empty
    if (extension == ".")
        extension.clear();
    return destination.parent_path() / (name + extension);
}

bool isPartialName(const fs::path& name) {
    const auto text = name.filename().string();
    // At least 10 + 36 = 46 characters are needed, which also keeps the indexing below in range.
    if (text.size() < prefix.size() + uuidLength || text.compare(0, prefix.size(), prefix) != 0)
        return false;
    for (std::size_t i = 0; i < uuidLength; ++i) {
        const char c = text[prefix.size() + i];
        // Dashes of the 8-4-4-4-12 UUID layout; lower-case hex digits are refused, as partialPath
        // makes upper-case ones.
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')))
            return false;
    }
    const auto rest = text.substr(prefix.size() + uuidLength);
    return rest.empty() || (rest[0] == '.' && rest.find('/') == std::string::npos);
}

void sweepPartials(const fs::path& folder, std::chrono::seconds age) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    const auto now = std::chrono::system_clock::now();
    for (const auto& entry : entries) {
        if (!isPartialName(entry.path()))
            continue;
        // Opened without following a link; only a plain file of ours is ever removed.
        const int fd = ::open(entry.path().c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info {};
        const bool old =
            ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
            now - std::chrono::system_clock::from_time_t(info.st_mtime) > std::chrono::seconds(age);
        // A writer holds the lock for as long as it writes; a crashed one holds nothing.
        if (old && ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(entry.path().c_str());
        ::close(fd);
    }
}

std::error_code syncFile(const fs::path& file) {
    return syncPath(file, 0);
}

std::error_code syncFolder(const fs::path& folder) {
    return syncPath(folder, O_DIRECTORY);
}

PartialFile::PartialFile(fs::path destination)
    : destination_(std::move(destination)), partial_(partialPath(destination_)) {
    sweepPartials(folderOf(destination_));
    // O_EXCL refuses a name that already exists, so another file is never opened or truncated.
    fd_ = ::open(partial_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd_ < 0) {
        created_ = lastError();
        return;
    }
    ::flock(fd_, LOCK_EX);
}

PartialFile::~PartialFile() {
    // Unlinked while the lock is still held; after a commit the partial's name is already gone.
    if (!committed_)
        ::unlink(partial_.c_str());
    if (fd_ >= 0)
        ::close(fd_); // and with it the lock
}

std::error_code PartialFile::commit() {
    // Flushed before the rename, so a crash cannot leave the destination's name on unwritten data.
    // Without a descriptor of its own, the partial is reopened by path.
    if (auto error = fd_ >= 0 ? (::fsync(fd_) == 0 ? std::error_code() : lastError()) : syncFile(partial_))
        return error;
    if (std::rename(partial_.c_str(), destination_.c_str()) != 0)
        return lastError();
    // Set only after the rename, so an earlier failure leaves removal to the destructor.
    committed_ = true;
    // Some file systems cannot flush a folder; the movie itself is on disk by now.
    syncFolder(folderOf(destination_));
    return {};
}

} // namespace media
