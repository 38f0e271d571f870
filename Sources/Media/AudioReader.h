// Decoded sound of one asset track over a time range: interleaved signed 16-bit samples in buffers with their
// times, at the track's own rate and channel count (for sound levels).
#pragma once

#include <Media/Asset.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace media {

struct AudioBuffer {
    Micros time = 0; // asset time of the first sample
    int sampleRate = 0;
    int channels = 0;
    std::vector<std::int16_t> samples; // interleaved, little-endian in memory on this platform
    int frameCount() const noexcept { return channels > 0 ? static_cast<int>(samples.size()) / channels : 0; }
};

// Use from one thread at a time.
class AudioReader {
public:
    // Opens its own demuxer and decoder for `track` (a sound track) and positions at range.start.
    static Result<std::unique_ptr<AudioReader>> make(const AssetTrack& track, TimeRange range);
    ~AudioReader();

    // The next buffer inside the range (cut at the range's edges), or nothing at the end or after a failure.
    std::optional<AudioBuffer> copyNextSampleBuffer();
    // How reading went: success, or why it stopped early.
    const Status& status() const noexcept { return status_; }

private:
    AudioReader() = default;
    struct State;
    std::unique_ptr<State> state_;
    Status status_ = success();
};

} // namespace media
