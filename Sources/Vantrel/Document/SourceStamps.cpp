/*
 * Stamps each source path with its size and modification time from stat, and later takes the
 * stamps again to compare them.
 */
#include <Vantrel/Document/SourceStamps.h>

#include <sys/stat.h>

namespace vantrel {

SourceStamp sourceStamp(const std::string& path) {
    struct stat facts {};
    // A failed stat gives the default stamp, so a file that vanishes or first appears between the
    // two looks counts as changed.
    if (::stat(path.c_str(), &facts) != 0)
        return {};
    // Nanoseconds: two writes within one millisecond still differ.
    return {static_cast<std::int64_t>(facts.st_size),
            static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec};
}

SourceStamps sourceStamps(const VantrelKit::Reel& reel) {
    SourceStamps stamps;
    for (const auto& media : reel.media)
        stamps[media.path] = sourceStamp(media.path);
    return stamps;
}

bool sourcesUnchanged(const SourceStamps& before) {
    for (const auto& [path, stamp] : before)
        if (sourceStamp(path) != stamp)
            return false;
    return true;
}

} // namespace vantrel
