/*
 * Edits a track as a list of segments and answers which segment and which source time a moment
 * falls on. Inserting and scaling first cut segments at the edges they touch, then shift or
 * stretch whole segments, so the list stays sorted and back to back from 0. The lookup by time and
 * the track's duration both rely on that order. A composition keeps one slot for pictures and one
 * for sound, and its length is that of the longer track.
 */
#include <Media/Composition.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>

namespace media {

namespace {

constexpr auto nearest = static_cast<AVRounding>(AV_ROUND_NEAR_INF);

MediaError refusal(const char* text) {
    return {text, 0};
}

} // namespace

Micros Segment::sourceTime(Micros t) const noexcept {
    const Micros offset = t - target.start;
    // Equal lengths need no rescaling, and a target without length must not become the divisor.
    if (source.duration == target.duration || target.duration <= 0)
        return source.start + offset;
    // With 300 µs of source from 1000 shown over 200 µs from 0, t = 101 gives 151.5, floored to
    // 151, so 1151.
    return source.start + av_rescale_rnd(offset, source.duration, target.duration, AV_ROUND_DOWN);
}

const Segment* CompositionTrack::segment(Micros t) const noexcept {
    // Finds the first segment starting after t; the one before it is the only one that can cover
    // t. A t equal to a start belongs to the segment that starts there.
    auto after = std::upper_bound(segments_.begin(), segments_.end(), t,
                                  [](Micros time, const Segment& s) { return time < s.target.start; });
    if (after == segments_.begin())
        return nullptr;
    const Segment& candidate = *std::prev(after);
    return candidate.target.contains(t) ? &candidate : nullptr;
}

void CompositionTrack::splitAt(Micros t) {
    for (auto it = segments_.begin(); it != segments_.end(); ++it) {
        // A cut on an existing boundary does nothing, so no piece of zero length is made.
        if (!(t > it->target.start && t < it->target.end()))
            continue;
        Segment tail = *it;
        // Taken before the durations change, since sourceTime reads them. Cutting 300 µs of source
        // shown over 200 µs at 101 leaves 151 in the head and 149 in the tail: nothing is lost to
        // rounding.
        const Micros sourceCut = it->sourceTime(t);
        tail.target = {t, it->target.end() - t};
        tail.source = {sourceCut, it->source.end() - sourceCut};
        it->target.duration = t - it->target.start;
        it->source.duration = sourceCut - it->source.start;
        // The insertion invalidates the iterator, so the loop must end here; segments don't
        // overlap, so no other one contains t.
        segments_.insert(std::next(it), tail);
        return;
    }
}

Status CompositionTrack::insertTimeRange(TimeRange source, const AssetTrack& track, Micros at) {
    if (!track.asset)
        return refusal("The track to insert belongs to no movie.");
    if (track.type != type_)
        return MediaError::reading(track.asset->path(), "its track is not of the composition track's kind");
    if (source.duration <= 0 || at < 0)
        return MediaError::reading(track.asset->path(), "the time range to insert is empty");

    // Source and target get the same length: an insert plays at normal speed until it is scaled.
    Segment inserted{track.asset, track.streamIndex, source, {at, source.duration}};
    const Micros end = duration();
    // On a track 5 long, inserting at 8 first adds an empty segment from 5 to 8; inserting at 5
    // adds none.
    if (at >= end) {
        if (at > end)
            segments_.push_back(Segment{nullptr, -1, {0, at - end}, {end, at - end}});
        segments_.push_back(inserted);
        return success();
    }
    // After the cut a segment starts exactly at `at`, and it is the first to move.
    splitAt(at);
    auto position = std::find_if(segments_.begin(), segments_.end(),
                                 [at](const Segment& s) { return s.target.start >= at; });
    for (auto it = position; it != segments_.end(); ++it)
        it->target.start += source.duration;
    segments_.insert(position, inserted);
    return success();
}

Status CompositionTrack::scaleTimeRange(TimeRange range, Micros toDuration) {
    if (range.duration <= 0 || toDuration <= 0 || range.start < 0)
        return refusal("The time range to scale is empty.");
    if (range.start >= duration())
        return success();
    // Cutting at both ends leaves each segment wholly before, inside or after the range, so the
    // loop can treat it as a whole.
    splitAt(range.start);
    splitAt(range.end());
    // Edges are rounded, not lengths, so neighbours sharing an edge still meet. Three segments of
    // 1 squeezed from 3 to 2 get the edges 0, 1, 1, 2: the middle one has no length and is removed
    // below.
    const auto scaled = [&](Micros t) {
        return range.start + av_rescale_rnd(t - range.start, toDuration, range.duration, nearest);
    };
    for (auto& s : segments_) {
        const Micros start = s.target.start, end = s.target.end();
        if (start >= range.end()) {
            s.target.start += toDuration - range.duration;
        } else if (start >= range.start) {
            s.target.start = scaled(start);
            s.target.duration = scaled(end) - s.target.start;
        }
    }
    // A segment squeezed below one microsecond has nothing left to show.
    std::erase_if(segments_, [](const Segment& s) { return s.target.duration <= 0; });
    return success();
}

CompositionTrack* Composition::addMutableTrack(MediaType type) {
    // A type other than video shares the sound slot.
    auto& slot = tracks_[type == MediaType::video ? 0 : 1];
    if (!slot)
        slot.emplace(nextID_++, type);
    return &*slot;
}

CompositionTrack* Composition::track(MediaType type) noexcept {
    auto& slot = tracks_[type == MediaType::video ? 0 : 1];
    return slot ? &*slot : nullptr;
}

const CompositionTrack* Composition::track(MediaType type) const noexcept {
    const auto& slot = tracks_[type == MediaType::video ? 0 : 1];
    return slot ? &*slot : nullptr;
}

const CompositionTrack* Composition::track(int trackID) const noexcept {
    for (const auto& slot : tracks_)
        if (slot && slot->trackID() == trackID)
            return &*slot;
    return nullptr;
}

std::vector<const CompositionTrack*> Composition::tracks() const {
    std::vector<const CompositionTrack*> list;
    for (const auto& slot : tracks_)
        if (slot)
            list.push_back(&*slot);
    // Slots run picture, sound, but ids follow the order of making: a sound track made first has
    // id 1 and must come first.
    std::sort(list.begin(), list.end(), [](auto* a, auto* b) { return a->trackID() < b->trackID(); });
    return list;
}

Micros Composition::duration() const noexcept {
    Micros longest = 0;
    for (const auto& slot : tracks_)
        if (slot)
            longest = std::max(longest, slot->duration());
    return longest;
}

} // namespace media
