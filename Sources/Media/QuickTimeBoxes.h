// A small writer over a finished QuickTime/MPEG-4 file: it replaces the edit lists (and, for a chapter
// track, the sample durations) that FFmpeg's muxer wrote, because the muxer can express neither an exact
// tail, nor one edit per piece of a join, nor an empty edit before a late first chapter.
#pragma once

#include <Media/MediaError.h>

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace media::quicktime {

// One edit of a track: `duration` (ticks of `base`) of the movie shows the track's media from `mediaTime`
// (ticks of `mediaBase`) on, or nothing when `mediaTime` is `emptyEdit`. The writer converts both to the
// file's own timescales.
struct Edit {
    static constexpr std::int64_t emptyEdit = -1;
    std::int64_t duration = 0;
    std::int64_t mediaTime = emptyEdit;
    AVRational base{1, 1'000'000};
    AVRational mediaBase{1, 1'000'000};
};

struct TrackChange {
    int track = 0; // the track's place among the movie's tracks, from 0
    std::optional<std::vector<Edit>> edits;
    // Replaces the time-to-sample table; one duration per sample, in ticks of `sampleBase`.
    std::optional<std::vector<std::int64_t>> sampleDurations;
    AVRational sampleBase{1, 1'000'000};
};

struct TrackFacts {
    std::uint32_t id = 0;
    std::uint32_t handler = 0; // 'vide', 'soun', 'text' as a big-endian four-character value
    std::uint32_t timescale = 0;
    std::int64_t mediaDuration = 0;                           // in `timescale`
    std::int64_t duration = 0;                                // in the movie's timescale
    std::vector<std::pair<std::int64_t, std::int64_t>> edits; // (duration, media time) as stored
};

struct MovieFacts {
    std::uint32_t timescale = 0;
    std::int64_t duration = 0;
    std::vector<TrackFacts> tracks;
};

constexpr std::uint32_t fourCC(const char (&s)[5]) {
    return std::uint32_t(std::uint8_t(s[0])) << 24 | std::uint32_t(std::uint8_t(s[1])) << 16 |
           std::uint32_t(std::uint8_t(s[2])) << 8 | std::uint32_t(std::uint8_t(s[3]));
}

Result<MovieFacts> readMovie(const std::string& path);

// Applies the changes in place. `movieTimescale` also sets the movie's timescale (durations of the other
// tracks and their edits are converted). The movie box must be the file's last box, as our muxer writes it.
Status rewrite(const std::string& path, const std::vector<TrackChange>& changes,
               std::optional<std::uint32_t> movieTimescale = std::nullopt);

} // namespace media::quicktime
