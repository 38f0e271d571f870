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
        const auto folder = destination.has_parent_path() ? destination.parent_path() : fs::path(".");
        if (::renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, destination.c_str(), RENAME_NOREPLACE) == 0) {
            media::syncFolder(folder);
            return destination;
        }
        int error = errno;
        if (error == EEXIST)
            continue;
        if (error == EINVAL || error == ENOSYS) { // file systems without the flag
            struct stat again {};
            if (::lstat(destination.c_str(), &again) == 0)
                continue;
            if (std::rename(partial.c_str(), destination.c_str()) == 0) {
                media::syncFolder(folder);
                return destination;
            }
            error = errno;
        }
        throw failure(destination, error);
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
