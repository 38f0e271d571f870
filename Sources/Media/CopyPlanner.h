// Frame-exact copies without re-encoding: a range of a movie, or several ranges of one movie joined.
//
// Each piece copies the packets it needs, from the keyframe before its start, and the track's edit list
// (written by our box writer) shows exactly the piece's frames: one edit per piece, an exact tail, an empty
// edit where a track starts late. No decoder or encoder is opened.
#pragma once

#include <Media/EncodeMux.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

namespace media {

struct CopyPlan {
    std::string source;
    std::vector<TimeRange> pieces; // source ranges, shown one after the other
    Micros duration = 0;           // of the copy
    bool hasPicture = false;
    bool sound = true; // copy the movie's sound tracks too
};

// A plan, or why the movie cannot be copied exactly (a codec the QuickTime container refuses, a stream
// without timestamps or keyframes, a piece outside the movie). Reads only the movie's headers.
Result<CopyPlan> planCopy(const std::string& source, const std::vector<TimeRange>& pieces);

// Writes the copy. `progress` gets 0…1 as pieces are copied; a set `cancel` stops within one packet
// and leaves no file (the result's code is then AVERROR_EXIT).
Status copyMovie(const CopyPlan& plan, const std::string& output, FileType type,
                 const std::atomic<bool>& cancel, const std::function<void(double)>& progress = {});

} // namespace media
