#include <Vantrel/Document/ShortSpan.h>

#include <VantrelKit/Saturating.h>

#include <algorithm>

namespace vantrel {

std::optional<VantrelKit::Reel> shortSpan(const VantrelKit::Reel& reel, int seconds) {
    const auto duration = reel.duration();
    const auto start = reel.selection ? reel.selection->start : 0;
    // A stored selection is read unchecked: the limit saturates instead of wrapping.
    const auto limit = VantrelKit::detail::add(start, std::int64_t(seconds) * 1'000'000);
    const auto end = std::min({limit, reel.selection ? reel.selection->end : duration, duration});
    const auto selected = reel.withSelection(start, end);
    if (!selected)
        return std::nullopt;
    return selected->trimmingToSelection();
}

} // namespace vantrel
