// Writing a movie beside its destination and putting it in place in one step, so that a half-written file
// never sits under the name the user chose.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <system_error>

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

// ".halvorin-" + a new upper-case UUID + "." + the destination's extension, in the destination's folder.
// Nothing is created on disk; every call gives a new name.
std::filesystem::path partial(const std::filesystem::path& destination);

// Puts the finished partial file at the destination: an existing entry there is replaced in one step and the
// new file brings its own metadata; otherwise the partial is moved there. Throws FileError; the partial is
// then left where it is.
void place(const std::filesystem::path& partial, const std::filesystem::path& destination);

// Whether the two paths name one file: equal once symbolic links are resolved and the paths cleaned up, or
// the same file on disk (hard links included). Any failure answers false.
bool same(const std::filesystem::path& a, const std::filesystem::path& b) noexcept;

} // namespace OutFile

} // namespace vantrel
