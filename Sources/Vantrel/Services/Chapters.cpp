/*
 * Turns marks into back-to-back chapters and has the media engine add them to a finished movie.
 * writeNow opens the movie, lets chapters() sort and trim the marks against its real length, and
 * hands the result to MovieWriter only after the checks for a picture and for title length have
 * passed. write() runs the same steps on a worker with its own copies of the arguments.
 */
#include <Vantrel/Services/Chapters.h>

#include <Media/Asset.h>
#include <Media/MovieWriter.h>

#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

namespace vantrel::Chapters {

std::vector<Chapter> chapters(std::vector<VantrelKit::Mark> marks, std::int64_t end) {
    std::stable_sort(marks.begin(), marks.end(), [](const auto& a, const auto& b) { return a.at < b.at; });
    // A chapter cannot start before the movie does, nor at or after its end.
    std::erase_if(marks, [end](const auto& m) { return m.at < 0 || m.at >= end; });
    std::vector<Chapter> result;
    result.reserve(marks.size());
    for (size_t i = 0; i < marks.size(); ++i) {
        // With end 10, marks at 0, 5 and 5 give durations 5, 1 and 5: the first of two equal marks
        // would last 0 and is raised to 1.
        auto stop = i + 1 < marks.size() ? std::min(marks[i + 1].at, end) : end;
        result.push_back({marks[i].at, std::max<std::int64_t>(1, stop - marks[i].at),
                          marks[i].name.empty() ? "Mark" : marks[i].name});
    }
    return result;
}

Written writeNow(const std::vector<VantrelKit::Mark>& marks, std::int64_t duration,
                 const std::filesystem::path& path, const std::atomic<bool>* cancel) {
    // Nothing to write counts as success, and the movie is not even opened.
    if (marks.empty() || duration <= 0)
        return std::monostate{};
    auto asset = media::Asset::load(path.string());
    if (!asset)
        return Failure{asset.error().text};
    const auto length = (*asset)->duration().value_or(0);
    // The shorter of the two lengths is the limit, so a mark beyond the file's real end is dropped
    // without a word; the call fails only when no mark is left. An unknown length counts as 0 and
    // fails too.
    const auto kept = chapters(marks, std::min(length, duration));
    if (length <= 0 || kept.empty())
        return Failure{"a marker sat past the end of the movie"};
    if ((*asset)->tracks(media::MediaType::video).empty())
        return Failure{"the export had no picture to attach chapters to"};
    // Checked before anything is written: the sample's length field has 16 bits.
    for (const auto& c : kept)
        if (c.title.size() > longestTitle)
            return Failure{"a chapter title is too long"};

    std::vector<media::Chapter> track;
    track.reserve(kept.size());
    for (const auto& c : kept)
        track.push_back({c.start, c.duration, c.title});
    // The chaptered copy is written beside the movie and replaces it in one step only once it reads back.
    if (auto status = media::MovieWriter::addChapters(path.string(), path.string(), track, cancel); !status)
        return Failure{status.error().text};
    return std::monostate{};
}

QFuture<Written> write(std::vector<VantrelKit::Mark> marks, std::int64_t duration,
                       std::filesystem::path path) {
    return QtConcurrent::run([marks = std::move(marks), duration, path = std::move(path)] {
        return writeNow(marks, duration, path);
    });
}

} // namespace vantrel::Chapters
