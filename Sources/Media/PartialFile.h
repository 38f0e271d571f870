// Files written beside their destination under one hidden name pattern, locked while they are written, and
// put in place only when complete and on disk. Partials that a crash or a kill left behind are removed the
// next time something is written into their folder, once nobody holds their lock and they are a day old.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>

namespace media {

// ".halvorin-" + a new upper-case UUID + the destination's extension, in the destination's folder. Nothing
// is created on disk; every call gives a new name.
std::filesystem::path partialPath(const std::filesystem::path& destination);
// Whether a file name has the partial pattern.
bool isPartialName(const std::filesystem::path& name);

// Removes the partials in `folder` that no writer holds and that were last changed more than `age` ago.
// Symbolic links, folders and other people's files are left alone; failures are ignored.
void sweepPartials(const std::filesystem::path& folder, std::chrono::seconds age = std::chrono::hours(24));

// Flushes a file's bytes to the disk; then a folder's entries (a rename into it).
std::error_code syncFile(const std::filesystem::path& file);
std::error_code syncFolder(const std::filesystem::path& folder);

// A partial for `destination`: sweeps the folder, creates the partial and holds its lock until committed or
// dropped. Dropped uncommitted, the partial is removed.
class PartialFile {
public:
    explicit PartialFile(std::filesystem::path destination);
    ~PartialFile();
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    const std::filesystem::path& path() const { return partial_; }
    const std::filesystem::path& destination() const { return destination_; }
    // The partial, open for reading and writing; -1 when it could not be created.
    int descriptor() const { return fd_; }
    // Why the partial could not be created (it is then written without a lock, by whoever opens it).
    std::error_code created() const { return created_; }

    // Flushes the partial to disk, renames it to the destination (replacing what is there) and flushes the
    // folder. On failure the partial stays, and is removed when this is dropped.
    std::error_code commit();

private:
    std::filesystem::path destination_;
    std::filesystem::path partial_;
    std::error_code created_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace media
