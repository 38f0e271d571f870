// Markers become chapters: a chapter text track inside a finished movie, linked to its picture.
#pragma once

#include <Media/MediaError.h>
#include <VantrelKit/Reel.h>

#include <QFuture>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

namespace vantrel::Chapters {

// Why no chapters were written: a lower-case reason without a final period, or the media engine's sentence.
struct Failure {
    std::string errorDescription;
    friend bool operator==(const Failure&, const Failure&) = default;
};
// Whether the chapters were written, or why not.
using Written = media::Result<std::monostate, Failure>;

struct Chapter {
    std::int64_t start = 0;    // µs on the movie's timeline
    std::int64_t duration = 0; // µs, at least 1
    std::string title;
    friend bool operator==(const Chapter&, const Chapter&) = default;
};

// The longest title a chapter sample can hold, in UTF-8 bytes.
inline constexpr size_t longestTitle = 65'535;

// The chapters of the marks that lie in [0, end): in time order (marks at one time keep their order), each
// lasting up to the next one or to `end`, at least 1 µs; an empty name reads "Mark".
std::vector<Chapter> chapters(std::vector<VantrelKit::Mark> marks, std::int64_t end);

// Rewrites the movie at `path` with the marks as chapters, or does nothing when there are no marks or
// `duration` ≤ 0. On failure the file is as it was. Runs on the calling thread (never the main thread). A set
// `cancel` stops the rewrite as a failure, with nothing of it left.
Written writeNow(const std::vector<VantrelKit::Mark>& marks, std::int64_t duration,
                 const std::filesystem::path& path, const std::atomic<bool>* cancel = nullptr);
// The same on a worker thread.
QFuture<Written> write(std::vector<VantrelKit::Mark> marks, std::int64_t duration,
                       std::filesystem::path path);

} // namespace vantrel::Chapters
