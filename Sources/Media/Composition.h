// A movie assembled from ranges of source tracks: at most one picture track and one sound track of segments.
// Built on one thread, then frozen and shared as std::shared_ptr<const Composition>.
#pragma once

#include <Media/Affine.h>
#include <Media/Asset.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <array>
#include <optional>
#include <vector>

namespace media {

// A stretch of a composition track: `target` on the composition's timeline shows `source` of a source track
// (linearly retimed when the two lengths differ), or nothing when `asset` is null (an empty segment).
struct Segment {
    AssetPtr asset;
    int streamIndex = -1;
    TimeRange source;
    TimeRange target;

    bool empty() const noexcept { return !asset; }
    bool retimed() const noexcept { return !empty() && source.duration != target.duration; }
    // The source time shown at composition time t: source.start + (t − target.start)·source/target, floored.
    Micros sourceTime(Micros t) const noexcept;
    friend bool operator==(const Segment&, const Segment&) = default;
};

class CompositionTrack {
public:
    CompositionTrack(int trackID, MediaType type) : trackID_(trackID), type_(type) {}

    int trackID() const noexcept { return trackID_; }
    MediaType mediaType() const noexcept { return type_; }
    // Used only when a picture track is rendered without a video composition.
    Affine preferredTransform;

    // Puts `source` of `track` at `at`. Beyond the track's end the gap becomes an empty segment; inside the
    // track, what follows `at` moves later by the source's length. Refuses an empty or negative range, a
    // negative time, a track of the other type and a track without an asset.
    Status insertTimeRange(TimeRange source, const AssetTrack& track, Micros at);
    // Stretches or squeezes what lies in `range` to last `toDuration`; what follows moves accordingly.
    Status scaleTimeRange(TimeRange range, Micros toDuration);

    const std::vector<Segment>& segments() const noexcept { return segments_; }
    // The segment covering t, or null (past the end, or before anything was inserted).
    const Segment* segment(Micros t) const noexcept;
    Micros duration() const noexcept { return segments_.empty() ? 0 : segments_.back().target.end(); }

private:
    void splitAt(Micros t);
    int trackID_;
    MediaType type_;
    std::vector<Segment> segments_; // back to back from 0, in time order
};

class Composition {
public:
    // The track of that type, made on first call (ids 1, 2 in order of making). A composition has at most one
    // of each, so a second call returns the same track.
    CompositionTrack* addMutableTrack(MediaType type);
    CompositionTrack* track(MediaType type) noexcept;
    const CompositionTrack* track(MediaType type) const noexcept;
    const CompositionTrack* track(int trackID) const noexcept;
    // The tracks in order of their ids.
    std::vector<const CompositionTrack*> tracks() const;
    // The longest track's duration.
    Micros duration() const noexcept;

private:
    std::array<std::optional<CompositionTrack>, 2> tracks_; // picture, sound
    int nextID_ = 1;
};

using CompositionPtr = std::shared_ptr<const Composition>;

} // namespace media
