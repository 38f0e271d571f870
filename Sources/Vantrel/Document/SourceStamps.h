// What the source files looked like when an export started, to tell afterwards whether one changed.
#pragma once

#include <VantrelKit/Reel.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace vantrel {

struct SourceStamp {
    std::int64_t size = -1;                 // −1 when it cannot be read
    std::optional<std::int64_t> modifiedNs; // content modification time; nothing when it cannot be read
    friend bool operator==(const SourceStamp&, const SourceStamp&) = default;
};

// One entry per distinct path of the reel's media.
using SourceStamps = std::map<std::string, SourceStamp>;

SourceStamp sourceStamp(const std::string& path);
SourceStamps sourceStamps(const VantrelKit::Reel& reel);

// Whether every file of `before` still has the same size and modification time. The files of `before` are
// read again, not the reel's current ones, so opening another movie during an export does not count as a
// change. A file unreadable both times counts as unchanged.
bool sourcesUnchanged(const SourceStamps& before);

} // namespace vantrel
