// Frame-exact copies without re-encoding: a range of a movie, or several ranges of one movie joined.
//
// Each piece copies the packets it needs, from the keyframe before its start, and the track's edit list
// (written by our box writer) shows exactly the piece's frames: one edit per piece, an exact tail, an empty
// edit where a track starts late. No decoder or encoder is opened.
#pragma once

#include <Media/Asset.h>
#include <Media/FileType.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace media {

struct CopyPlan {
    std::string source;
    std::vector<TimeRange> pieces; // source ranges in asset time, shown one after the other
    Micros duration = 0;           // of the copy
    bool hasPicture = false;
    bool sound = true; // copy the movie's sound tracks too
    Micros origin = 0; // where asset time 0 is on the source's own clock
};

// A plan, or why the movie cannot be copied exactly (a codec the QuickTime container refuses, a stream
// without timestamps or keyframes, a piece outside the movie). Pieces are in asset time and are measured
// against the asset's own length. Reads the movie's headers, and a packet where each piece of a join starts.
Result<CopyPlan> planCopy(const AssetPtr& asset, const std::vector<TimeRange>& pieces);
// The same for a movie not loaded yet.
Result<CopyPlan> planCopy(const std::string& source, const std::vector<TimeRange>& pieces);
// What refuses every copy of the movie, whatever its pieces.
Status copyable(const AssetPtr& asset);

// Writes the copy. `progress` gets 0…1 as pieces are copied; a set `cancel` stops within one packet
// and leaves no file (the result's code is then AVERROR_EXIT).
Status copyMovie(const CopyPlan& plan, const std::string& output, FileType type,
                 const std::atomic<bool>& cancel, const std::function<void(double)>& progress = {});

} // namespace media
