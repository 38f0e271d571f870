// Writing a movie beside its destination and putting it in place in one step, so that a half-written file
// never sits under the name the user chose.
#pragma once

#include <Media/PartialFile.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace vantrel {

// A file operation that failed, with a sentence the user can read.
class FileError : public std::runtime_error {
public:
    FileError(const std::string& sentence, std::error_code code)
        : std::runtime_error(sentence), code_(code) {}
    std::error_code code() const noexcept { return code_; }

private:
    std::error_code code_;
};

namespace OutFile {

// ".halvorin-" + a new upper-case UUID + "." + the destination's extension, in the destination's folder
// (the one pattern the engine's writers use too). Nothing is created on disk; every call gives a new name.
// Something is about to be written into that folder: partials of ours that a crash left there, unlocked and
// older than a day, are removed.
std::filesystem::path partial(const std::filesystem::path& destination);

// A partial being written, under the name partial() gives: created and locked while it lives, so that no
// sweep removes it, and removed when dropped unless place() has put it in place.
using Writing = media::PartialFile;

// Puts the finished partial file at the destination: its bytes are flushed to disk first; an existing entry
// there is replaced in one step and the new file brings its own metadata; otherwise the partial is moved
// there; then the folder is flushed. Throws FileError; the partial is then left where it is.
void place(const std::filesystem::path& partial, const std::filesystem::path& destination);

// Puts the finished partial file at the first of the names at which nothing is, each tried in a way that
// never replaces (an entry of any kind counts): a rename that refuses to replace; where the file system
// refuses that flag (shares, FAT, FUSE), a hard link; where it refuses hard links too, the name is claimed by
// creating it and the partial takes it. Its bytes are flushed to disk first and the folder after. The name it
// took, or nothing when every name was taken and the partial stays. Throws FileError for any other failure.
std::optional<std::filesystem::path> placeUnderFirstFree(const std::filesystem::path& partial,
                                                         const std::vector<std::filesystem::path>& names);

// Whether the two paths name one file: equal once symbolic links are resolved and the paths cleaned up, or
// the same file on disk (hard links included). Any failure answers false.
bool same(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

} // namespace OutFile

} // namespace vantrel
