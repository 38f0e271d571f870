#include <Vantrel/Services/OutFile.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace vantrel::OutFile {

namespace fs = std::filesystem;

namespace {

FileError failure(const fs::path& destination, int error) {
    auto name = destination.filename().string();
    if (name.empty())
        name = destination.string();
    return FileError(name + " could not be put in place: " + std::strerror(error) + ".",
                     std::error_code(error, std::generic_category()));
}

// Symbolic links of the part that exists resolved, the rest cleaned up by its text alone.
fs::path resolved(const fs::path& path) {
    std::error_code error;
    auto result = fs::weakly_canonical(path, error);
    if (error) {
        auto absolute = fs::absolute(path, error);
        result = error ? path : absolute;
    }
    result = result.lexically_normal();
    // "a/b/" and "a/b" name the same entry.
    if (!result.has_filename() && result.has_parent_path() && result != result.root_path())
        result = result.parent_path();
    return result;
}

// Network shares, FAT and exFAT sticks and FUSE mounts refuse the no-replace flag, and some of them hard
// links; that is no failure, only a reason to take the name another way.
bool refused(int error) {
    return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}
bool linksRefused(int error) {
    return refused(error) || error == EPERM;
}

// Gives the partial the name unless something is there, in steps that never replace what another writer put
// there meanwhile: false when the name is taken. Throws FileError for any other failure.
bool takeFreeName(const fs::path& partial, const fs::path& destination) {
    if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    int error = errno;
    if (error == EEXIST)
        return false;
    if (!refused(error))
        throw failure(destination, error);
    // Without the flag: a hard link is made only where no name is, and then the partial's name goes.
    if (::link(partial.c_str(), destination.c_str()) == 0) {
        ::unlink(partial.c_str());
        return true;
    }
    error = errno;
    if (error == EEXIST)
        return false;
    if (!linksRefused(error))
        throw failure(destination, error);
    // Without hard links either: the name is claimed by creating it, which only one writer can, and the
    // finished file takes the name it claimed.
    const int claim = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0) {
        error = errno;
        if (error == EEXIST)
            return false;
        throw failure(destination, error);
    }
    ::close(claim);
    if (std::rename(partial.c_str(), destination.c_str()) == 0)
        return true;
    error = errno;
    ::unlink(destination.c_str());
    throw failure(destination, error);
}

} // namespace

fs::path partial(const fs::path& destination) {
    media::sweepPartials(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
    return media::partialPath(destination);
}

void place(const fs::path& partial, const fs::path& destination) {
    struct stat entry {};
    // Any entry counts, a dangling symbolic link included: it is replaced, never written through.
    if (::lstat(destination.c_str(), &entry) == 0) {
        // The bytes reach the disk before the name does, so a power cut never leaves an empty movie under it.
        if (auto error = media::syncFile(partial))
            throw failure(destination, error.value());
        if (std::rename(partial.c_str(), destination.c_str()) != 0)
            throw failure(destination, errno);
        media::syncFolder(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
        return;
    }
    // A move never replaces what another writer may have put there in the meantime.
    if (!placeUnderFirstFree(partial, {destination}))
        throw failure(destination, EEXIST);
}

std::optional<fs::path> placeUnderFirstFree(const fs::path& partial, const std::vector<fs::path>& names) {
    if (names.empty())
        return std::nullopt;
    if (auto error = media::syncFile(partial))
        throw failure(names.front(), error.value());
    for (const fs::path& destination : names) {
        if (takeFreeName(partial, destination)) {
            media::syncFolder(destination.has_parent_path() ? destination.parent_path() : fs::path("."));
            return destination;
        }
    }
    return std::nullopt;
}

bool same(const fs::path& a, const fs::path& b) noexcept {
    try {
        auto first = resolved(a);
        auto second = resolved(b);
        if (first == second)
            return true;
        struct stat one {
        }, two{};
        bool readFirst = ::stat(first.c_str(), &one) == 0;
        bool readSecond = ::stat(second.c_str(), &two) == 0;
        return readFirst && readSecond && one.st_dev == two.st_dev && one.st_ino == two.st_ino;
    } catch (...) { // out of memory while building paths
        return false;
    }
}

} // namespace vantrel::OutFile
