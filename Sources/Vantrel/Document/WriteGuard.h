// The checks every writer of a new movie or still makes before it writes: the file name the format needs,
// and the refusal to write over a file that something open still plays from.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vantrel::WriteGuard {

// The chosen file with the extension the format needs: unchanged when its extension, lower-cased, is that
// one (an upper-case one stays as typed); otherwise its extension is replaced.
std::filesystem::path correctedTarget(const std::filesystem::path& chosen, const std::string& extension);

// The sentence that refuses writing `target`, or nothing: a corrected name that is already taken (the panel
// only asked about the chosen one), or a file that one of `inUse` (source paths of the open edits and the
// clipboard) names.
std::optional<QString> cannotWrite(const std::filesystem::path& target, const std::filesystem::path& chosen,
                                   const std::vector<std::string>& inUse);

} // namespace vantrel::WriteGuard
