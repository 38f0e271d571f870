/*
 * Fits scraps into a selection, trims a reel to a selection or to its sound, and splits it at
 * given times. The edits are built from copying(), removing(), inserting() and the shared piece
 * splitter, and return a new reel or nothing if there is no change to make. The sound edits read
 * peaks that must span the reel's whole duration, as bucket times are derived from it.
 */
#include <VantrelKit/Pieces.h>
#include <VantrelKit/Pulse.h>
#include <VantrelKit/Saturating.h>

#include <algorithm>

namespace VantrelKit {

namespace {

// 0.3 s; shorter quiet runs stay in the reel.
constexpr Micros shortestSilenceTrimmed = 300'000;

} // namespace

// Stretches or squeezes the timeline durations to add up to `to` and leaves the source durations
// alone, so the playing speed changes. Three pieces of 1 s scaled to 1 s get 333'333, 333'333 and
// 333'334: the last one takes what rounding left over.
Scrap Scrap::scaled(Micros to) const {
    const Micros total = duration();
    if (to < 1 || pieces.empty() || total < 1)
        return *this;
    const std::size_t n = pieces.size();
    // Too little time for one microsecond per piece, so the first piece alone takes all of it.
    if (static_cast<std::uint64_t>(to) < n) {
        Scrap first{media, {pieces.front()}};
        first.pieces[0].timelineDuration = to;
        return first;
    }
    Scrap out = *this;
    Micros remaining = to;
    for (std::size_t i = 0; i < n; ++i) {
        Micros got = 0;
        if (i + 1 == n) {
            got = std::max<Micros>(remaining, 1);
        } else {
            // Keep one microsecond for each piece still to come.
            const Micros share = std::max<Micros>(1, proportional(pieces[i].timelineDuration, to, total));
            got = std::max<Micros>(1, std::min(share, remaining - static_cast<Micros>(n - 1 - i)));
        }
        out.pieces[i].timelineDuration = got;
        remaining -= got;
    }
    return out;
}

std::optional<Reel> Reel::fitting(const Scrap& scrap) const {
    if (!selection || selection->length() <= 0 || scrap.pieces.empty() || scrap.duration() <= 0)
        return std::nullopt;
    const Scrap fitted = scrap.scaled(selection->length());
    if (fitted.pieces.empty() || fitted.duration() <= 0)
        return std::nullopt;
    const auto removed = removing(selection->start, selection->end);
    if (!removed)
        return std::nullopt;
    return removed->inserting(fitted, detail::clampTo(selection->start, 0, removed->duration()));
}

std::optional<Reel> Reel::trimmingToSelection() const {
    if (!selection)
        return std::nullopt;
    const auto copy = copying(selection->start, selection->end);
    if (!copy)
        return std::nullopt;
    // Starts from an empty reel and carries over just the view and playback settings, so movies
    // the selection doesn't use fall away.
    Reel base;
    base.quarterTurns = quarterTurns;
    base.flipHorizontal = flipHorizontal;
    base.flipVertical = flipVertical;
    base.loop = loop;
    base.videoEnabled = videoEnabled;
    base.audioEnabled = audioEnabled;
    auto r = base.inserting(*copy, 0);
    if (!r)
        return std::nullopt;
    r->marks.clear();
    for (const Mark& m : marks) {
        // Marks are counted from the selection's start: with 3–6 s selected, one at 4 s moves to 1
        // s and one at 6 s is dropped.
        if (selection->start <= m.at && m.at < selection->end) {
            Mark moved = m;
            moved.at = detail::sub(m.at, selection->start);
            r->marks.push_back(moved);
        }
    }
    r->selection.reset();
    // inserting() left the playhead at the end of the new piece run.
    r->playhead = 0;
    return r;
}

// Each time is applied to the pieces left by the one before. A repeated time falls on an existing
// boundary and adds nothing. Marks, selection and playhead can stay, as splitting moves nothing on
// the timeline.
std::optional<Reel> Reel::splitting(const std::vector<Micros>& at) const {
    std::vector<Micros> times = at;
    std::sort(times.begin(), times.end());
    std::vector<Piece> current = pieces;
    bool changed = false;
    for (Micros t : times) {
        if (!(0 < t && t < detail::lengthOf(current)))
            continue;
        auto split = detail::split(current, t);
        if (split.size() > current.size()) {
            current = std::move(split);
            changed = true;
        }
    }
    if (!changed)
        return std::nullopt;
    Reel r = *this;
    r.pieces = std::move(current);
    return r;
}

std::optional<Reel> Reel::splittingAtPlayhead() const {
    return splitting({playhead});
}

// Without a selection, selects the run of sound at or nearest to the playhead; with one, moves
// each end to its nearest change between sound and silence. An unchanged selection gives nothing.
std::optional<Reel> Reel::snappingToSound(const std::vector<float>& peaks) const {
    const Micros d = duration();
    if (!selection) {
        const auto run = Pulse::sound(playhead, peaks, d);
        if (!run)
            return std::nullopt;
        return withSelection(run->start, run->end);
    }
    const auto r = withSelection(Pulse::nearestBoundary(selection->start, peaks, d),
                                 Pulse::nearestBoundary(selection->end, peaks, d));
    if (!r || r->selection == selection)
        return std::nullopt;
    return r;
}

std::optional<Reel> Reel::trimmingSilence(const std::vector<float>& peaks) const {
    const Micros d = duration();
    auto spans = Pulse::quietSpans(peaks, d, shortestSilenceTrimmed);
    if (spans.empty())
        return std::nullopt;
    // Latest first, so that the earlier spans' times still hold after each removal.
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span& a, const Span& b) { return a.start > b.start; });
    Reel r = *this;
    // The spans were measured on the original reel. With quiet at 1–2 s and 5–6 s, removing the
    // first one first would shift the second to 4–5 s.
    for (const Span& span : spans)
        if (auto removed = r.removing(span.start, span.end))
            r = std::move(*removed);
    if (r.duration() == d)
        return std::nullopt;
    return r;
}

} // namespace VantrelKit
