/*
 * Computes edits to the selection, the playhead and the markers without touching the reel they are
 * called on: an edit that goes through copies the whole reel, changes the copy and returns it.
 * Requested times are clamped to the range from 0 to duration(), and steps are added with a
 * saturating sum first, so a huge step lands on an end of the reel instead of wrapping round.
 */
#include <VantrelKit/Reel.h>

#include <VantrelKit/Saturating.h>

#include <algorithm>

namespace VantrelKit {

using detail::add;
using detail::clampTo;

std::optional<Reel> Reel::selectingAll() const {
    const Micros d = duration();
    if (d <= 0)
        return std::nullopt;
    Reel r = *this;
    r.selection = Selection{0, d};
    return r;
}

std::optional<Reel> Reel::clearedSelection() const {
    if (!selection)
        return std::nullopt;
    Reel r = *this;
    r.selection.reset();
    return r;
}

Reel Reel::stepping(Micros by) const {
    Reel r = *this;
    r.playhead = clampTo(add(playhead, by), 0, duration());
    return r;
}

Reel Reel::jumpingToStart() const {
    Reel r = *this;
    r.playhead = playSelectionOnly && selection ? selection->start : 0;
    return r;
}

Reel Reel::jumpingToEnd() const {
    Reel r = *this;
    r.playhead = playSelectionOnly && selection ? selection->end : duration();
    return r;
}

// Without a selection, grows one from the playhead; with one, moves the edge nearer the playhead
// and puts the playhead on it, so repeated nudges keep moving the same edge. With 10 to 20
// selected and the playhead at 18, a nudge by 5 gives 10 to 23 if the reel is that long.
std::optional<Reel> Reel::nudgingSelection(Micros by) const {
    const Micros d = duration();
    if (d <= 0 || by == 0)
        return std::nullopt;
    Reel r = *this;
    if (!selection) {
        // A stored playhead outside the reel would give a selection outside it; start from the nearest end.
        const Micros anchor = clampTo(playhead, 0, d);
        const Micros target = clampTo(add(anchor, by), 0, d);
        if (target == anchor)
            return std::nullopt;
        r.selection = Selection{std::min(anchor, target), std::max(anchor, target)};
        r.playhead = target;
        return r;
    }
    const Micros s = selection->start;
    const Micros e = selection->end;
    const auto distance = [](Micros a, Micros b) {
        // The difference of two 64-bit times can need 65 bits, so it is taken in 128.
        const detail::Int128 v = static_cast<detail::Int128>(a) - b;
        return v < 0 ? -v : v;
    };
    // The comparison is strict, so a playhead midway between the edges moves the start.
    if (distance(playhead, e) < distance(playhead, s)) {
        const Micros moved = clampTo(add(e, by), 0, d);
        // The moved edge may not reach or cross the other one, which would leave an empty or
        // reversed selection.
        if (moved <= s)
            return std::nullopt;
        r.selection = Selection{s, moved};
        r.playhead = moved;
    } else {
        const Micros moved = clampTo(add(s, by), 0, d);
        if (moved >= e)
            return std::nullopt;
        r.selection = Selection{moved, e};
        r.playhead = moved;
    }
    return r;
}

std::optional<Reel> Reel::settingIn(Micros at) const {
    const Micros d = duration();
    if (d <= 0)
        return std::nullopt;
    const Micros t = clampTo(at, 0, d);
    if (t == d)
        return std::nullopt;
    Reel r = *this;
    // An old end after the new start is kept, otherwise the selection runs to the end of the reel.
    // With 10 to 20 selected in a reel of 60, setting in at 15 gives 15 to 20, and at 30 gives 30
    // to 60.
    r.selection = Selection{t, selection && t < selection->end ? selection->end : d};
    r.playhead = t;
    return r;
}

std::optional<Reel> Reel::settingOut(Micros at) const {
    const Micros d = duration();
    if (d <= 0)
        return std::nullopt;
    const Micros t = clampTo(at, 0, d);
    if (t == 0)
        return std::nullopt;
    Reel r = *this;
    // The mirror of settingIn: an old start at or after the new end falls back to 0.
    r.selection = Selection{selection && selection->start < t ? selection->start : 0, t};
    r.playhead = t;
    return r;
}

std::optional<Reel> Reel::withSelection(Micros from, Micros to) const {
    const Micros d = duration();
    const Micros lo = clampTo(std::min(from, to), 0, d);
    const Micros hi = clampTo(std::max(from, to), 0, d);
    // This also refuses an empty reel and a range wholly outside the reel, since both ends then
    // clamp to the same time.
    if (!(lo < hi))
        return std::nullopt;
    Reel r = *this;
    r.selection = Selection{lo, hi};
    return r;
}

std::optional<Reel> Reel::addingMark(std::optional<std::string> named) const {
    const Micros d = duration();
    if (d < 1)
        return std::nullopt;
    Reel r = *this;
    std::string name = named ? std::move(*named) : "Mark " + std::to_string(marks.size() + 1);
    r.marks.push_back(Mark{Uuid::random(), clampTo(playhead, 0, d), std::move(name)});
    // The sort is stable and the new marker was appended last, so it lands after markers already
    // at the same time.
    std::stable_sort(r.marks.begin(), r.marks.end(),
                     [](const Mark& a, const Mark& b) { return a.at < b.at; });
    return r;
}

std::optional<Reel> Reel::removingMark(const Uuid& id) const {
    Reel r = *this;
    const auto removed = std::erase_if(r.marks, [&](const Mark& m) { return m.id == id; });
    if (removed == 0)
        return std::nullopt;
    return r;
}

std::optional<Reel> Reel::renamingMark(const Uuid& id, std::string to) const {
    const auto it = std::find_if(marks.begin(), marks.end(), [&](const Mark& m) { return m.id == id; });
    if (it == marks.end())
        return std::nullopt;
    Reel r = *this;
    // The iterator belongs to this reel's markers, so its index is used to reach the same marker
    // in the copy.
    r.marks[static_cast<std::size_t>(it - marks.begin())].name = std::move(to);
    return r;
}

} // namespace VantrelKit
