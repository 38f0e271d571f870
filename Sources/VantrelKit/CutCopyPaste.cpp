/*
 * Copies, removes and inserts stretches of a reel. Each edit leaves its own reel untouched and
 * returns a changed copy, or nothing when there is nothing to do. Ranges go through spanOf(),
 * which clamps them and splits the pieces at both ends, so that copying() and removing() can then
 * choose whole pieces. Pasting and replacing are a removal followed by inserting(), which merges
 * the scrap's movies through absorb().
 */
#include <VantrelKit/Pieces.h>
#include <VantrelKit/Saturating.h>

#include <algorithm>
#include <filesystem>

namespace VantrelKit {

namespace detail {

Micros lengthOf(const std::vector<Piece>& pieces) noexcept {
    Micros sum = 0;
    for (const Piece& p : pieces)
        sum = add(sum, std::max<Micros>(0, p.timelineDuration));
    return sum;
}

// Walks the pieces with a running start time until one lies under t, and shares its source out in
// proportion. A piece of 2 s of source shown over 4 s, split 1 s in, becomes 0.5 s over 1 s and
// 1.5 s over 3 s. The left half keeps the id. A t on a piece boundary changes nothing.
std::vector<Piece> split(const std::vector<Piece>& pieces, Micros t) {
    std::vector<Piece> out = pieces;
    Micros start = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A copy, because the right half is worked out from the old durations after out[i] has
        // been shortened, and the insert may move the elements.
        const Piece p = out[i];
        const Micros end = add(start, p.timelineDuration);
        if (start < t && t < end && p.timelineDuration > 0 && p.sourceDuration > 0) {
            const Micros k = proportional(p.sourceDuration, sub(t, start), p.timelineDuration);
            // A half with no source at all is not made. Callers must therefore expect a piece that
            // still spans t.
            if (0 < k && k < p.sourceDuration) {
                out[i].sourceDuration = k;
                out[i].timelineDuration = sub(t, start);
                const Piece right{Uuid::random(), p.media, add(p.sourceStart, k), p.sourceDuration - k,
                                  sub(end, t)};
                out.insert(out.begin() + static_cast<std::ptrdiff_t>(i) + 1, right);
            }
            // With negative stored durations several pieces can lie under t; only the first is looked at.
            break;
        }
        start = end;
    }
    return out;
}

std::string standardizedPath(const std::string& path) {
    std::string s = std::filesystem::path(path).lexically_normal().string();
    // The size check keeps the root "/" itself; "/a/./b/../c/" ends up as "/a/c".
    while (s.size() > 1 && s.back() == '/')
        s.pop_back();
    return s;
}

std::pair<std::vector<Media>, std::vector<Piece>> absorb(const std::vector<Media>& media,
                                                         const Scrap& scrap) {
    std::vector<Media> merged = media;
    // Runs parallel to merged: the index of a path is the index of its movie, so both lists must
    // grow together.
    std::vector<std::string> paths;
    paths.reserve(media.size() + scrap.media.size());
    for (const Media& m : media)
        paths.push_back(standardizedPath(m.path));

    std::vector<std::pair<Uuid, Uuid>> mapping; // scrap movie id -> id in the merged list
    for (const Media& m : scrap.media) {
        const std::string path = standardizedPath(m.path);
        const auto found = std::find(paths.begin(), paths.end(), path);
        // A known path keeps the id and bookmark already in the list. As new paths are added too,
        // two scrap movies with the same path also end up as one.
        if (found != paths.end()) {
            mapping.emplace_back(m.id, merged[static_cast<std::size_t>(found - paths.begin())].id);
        } else {
            merged.push_back(Media{Uuid::random(), m.path, m.bookmark});
            paths.push_back(path);
            mapping.emplace_back(m.id, merged.back().id);
        }
    }

    std::vector<Piece> pieces;
    pieces.reserve(scrap.pieces.size());
    for (const Piece& p : scrap.pieces) {
        Piece copy = p;
        copy.id = Uuid::random();
        const auto to =
            std::find_if(mapping.begin(), mapping.end(), [&](const auto& m) { return m.first == p.media; });
        // A piece whose movie isn't in the scrap's list keeps the media id it came with.
        if (to != mapping.end())
            copy.media = to->second;
        pieces.push_back(copy);
    }
    return {std::move(merged), std::move(pieces)};
}

} // namespace detail

namespace {

bool insertable(const Scrap& scrap) noexcept {
    return !scrap.pieces.empty() && scrap.duration() > 0;
}

// A span of the timeline clamped to the reel, with the pieces split at both of its ends.
struct ClampedSpan {
    Micros lo;
    Micros hi;
    std::vector<Piece> cut;
};

// The two times may come in either order and may lie outside the reel. An empty reel or a span
// that clamps to nothing, such as one wholly past the end, gives no result.
std::optional<ClampedSpan> spanOf(const Reel& reel, Micros from, Micros to) {
    const Micros d = reel.duration();
    if (d <= 0)
        return std::nullopt;
    const Micros lo = detail::clampTo(std::min(from, to), 0, d);
    const Micros hi = detail::clampTo(std::max(from, to), 0, d);
    if (!(lo < hi))
        return std::nullopt;
    return ClampedSpan{lo, hi, detail::split(detail::split(reel.pieces, lo), hi)};
}

} // namespace

// With pieces at 0–4 s and 4–10 s, copying 3–6 s cuts them into 0–3, 3–4, 4–6 and 6–10 and takes
// the middle two. The copies get new ids, and only the movies they use come along.
std::optional<Scrap> Reel::copying(Micros from, Micros to) const {
    const auto span = spanOf(*this, from, to);
    if (!span)
        return std::nullopt;
    const auto& [lo, hi, cut] = *span;
    Scrap scrap;
    Micros start = 0;
    for (const Piece& p : cut) {
        const Micros end = detail::add(start, p.timelineDuration);
        // A piece that could not be split and sticks out of the span is left out here, while
        // removing() keeps it.
        if (start >= lo && end <= hi && p.timelineDuration > 0) {
            Piece copy = p;
            copy.id = Uuid::random();
            scrap.pieces.push_back(copy);
        }
        start = end;
    }
    if (scrap.pieces.empty())
        return std::nullopt;
    for (const Media& m : media) {
        const bool used = std::any_of(scrap.pieces.begin(), scrap.pieces.end(),
                                      [&](const Piece& p) { return p.media == m.id; });
        if (used)
            scrap.media.push_back(m);
    }
    return scrap;
}

std::optional<Scrap> Reel::copyingSelection() const {
    if (!selection)
        return std::nullopt;
    return copying(selection->start, selection->end);
}

std::optional<Reel> Reel::removing(Micros from, Micros to) const {
    const auto span = spanOf(*this, from, to);
    if (!span)
        return std::nullopt;
    const auto& [lo, hi, cut] = *span;
    Reel r = *this;
    r.pieces.clear();
    Micros start = 0;
    for (const Piece& p : cut) {
        const Micros end = detail::add(start, p.timelineDuration);
        if (start < lo || end > hi)
            r.pieces.push_back(p);
        start = end;
    }
    // Marks inside the span go, its start included and its end not; later ones move back by its
    // length. Removing 3–6 s drops a mark at 5 s and moves one at 6 s to 3 s.
    r.marks.clear();
    for (const Mark& m : marks) {
        if (m.at < lo) {
            r.marks.push_back(m);
        } else if (m.at >= hi) {
            Mark moved = m;
            moved.at = detail::sub(m.at, hi - lo);
            r.marks.push_back(moved);
        }
    }
    r.selection.reset();
    r.playhead = std::min(r.duration(), lo);
    return r;
}

std::optional<std::pair<Reel, Scrap>> Reel::cuttingSelection() const {
    if (!selection)
        return std::nullopt;
    // Both work from this same unchanged reel, and the cut counts only if both succeed.
    auto scrap = copying(selection->start, selection->end);
    auto reel = removing(selection->start, selection->end);
    if (!scrap || !reel)
        return std::nullopt;
    return std::pair{std::move(*reel), std::move(*scrap)};
}

std::optional<Reel> Reel::deletingSelection() const {
    if (!selection)
        return std::nullopt;
    return removing(selection->start, selection->end);
}

// Places the scrap before the first piece that starts at or after the clamped time, else at the
// end. Marks from that time on move later and the playhead lands behind the scrap: 2 s put in at 3
// s moves a mark at 3 s to 5 s and leaves the playhead at 5 s.
std::optional<Reel> Reel::inserting(const Scrap& scrap, Micros at) const {
    if (!insertable(scrap))
        return std::nullopt;
    const Micros d = duration();
    const Micros p = detail::clampTo(at, 0, d);
    auto [merged, added] = detail::absorb(media, scrap);
    const auto cut = 0 < p && p < d ? detail::split(pieces, p) : pieces;

    Reel r = *this;
    r.pieces.clear();
    r.pieces.reserve(cut.size() + added.size());
    bool placed = false;
    Micros start = 0;
    for (const Piece& piece : cut) {
        // If the piece under p could not be split, the scrap goes in after that whole piece.
        if (!placed && start >= p) {
            r.pieces.insert(r.pieces.end(), added.begin(), added.end());
            placed = true;
        }
        r.pieces.push_back(piece);
        start = detail::add(start, piece.timelineDuration);
    }
    if (!placed)
        r.pieces.insert(r.pieces.end(), added.begin(), added.end());

    Micros w = 0;
    for (const Piece& piece : added)
        w = detail::add(w, piece.timelineDuration);
    for (Mark& m : r.marks)
        if (m.at >= p)
            m.at = detail::add(m.at, w);
    r.media = std::move(merged);
    r.selection.reset();
    r.playhead = std::min(r.duration(), detail::add(p, w));
    return r;
}

std::optional<Reel> Reel::pasting(const Scrap& scrap) const {
    if (!selection)
        return inserting(scrap, playhead);
    if (!insertable(scrap))
        return std::nullopt;
    const auto removed = removing(selection->start, selection->end);
    if (!removed)
        return std::nullopt;
    // The start is clamped to the shortened reel, since a selection may reach past what is left.
    return removed->inserting(scrap, detail::clampTo(selection->start, 0, removed->duration()));
}

std::optional<Reel> Reel::replacing(Micros from, Micros to, const Scrap& with) const {
    if (!insertable(with))
        return std::nullopt;
    const auto removed = removing(from, to);
    if (!removed)
        return std::nullopt;
    // Takes the smaller time because the range may come backwards: replacing 6 s to 2 s inserts at
    // 2 s.
    return removed->inserting(with, detail::clampTo(std::min(from, to), 0, removed->duration()));
}

std::optional<Reel> Reel::pastingAtEnd(const Scrap& scrap) const {
    return inserting(scrap, duration());
}

} // namespace VantrelKit
