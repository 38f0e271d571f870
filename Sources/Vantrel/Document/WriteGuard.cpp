/*
 * Settles the name a new file gets and decides whether writing there must be refused. cannotWrite
 * takes both the chosen and the corrected path, because only a difference between them calls for
 * the check of an existing file.
 */
#include <Vantrel/Document/WriteGuard.h>

#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Services/OutFile.h>
#include <Vantrel/Services/PlayerError.h>

#include <QString>

namespace vantrel::WriteGuard {

std::filesystem::path correctedTarget(const std::filesystem::path& chosen, const std::string& extension) {
    const auto own = QString::fromStdString(chosen.extension().string()).toLower();
    if (own == QStringLiteral(".") + QString::fromStdString(extension))
        return chosen;
    auto target = chosen;
    // Only the last suffix is replaced: "clip.v2" with "mp4" becomes "clip.mp4".
    target.replace_extension(extension);
    return target;
}

std::optional<QString> cannotWrite(const std::filesystem::path& target, const std::filesystem::path& chosen,
                                   const std::vector<std::string>& inUse) {
    std::error_code error;
    // symlink_status does not follow links, so even a dangling link counts as taken.
    if (target != chosen && std::filesystem::exists(std::filesystem::symlink_status(target, error)))
        return ResultSentences::alreadyThere(QString::fromStdString(target.filename().string()));
    for (const auto& path : inUse)
        if (OutFile::same(path, target))
            return QString::fromStdString(PlayerError::wouldOverwrite().errorDescription());
    return std::nullopt;
}

} // namespace vantrel::WriteGuard
