#include <Vantrel/Chapters.h>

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
        auto stop = i + 1 < marks.size() ? std::min(marks[i + 1].at, end) : end;
        result.push_back({marks[i].at, std::max<std::int64_t>(1, stop - marks[i].at),
                          marks[i].name.empty() ? "Mark" : marks[i].name});
    }
    return result;
}

} // namespace vantrel::Chapters
