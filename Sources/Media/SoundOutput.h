// The speaker: one SDL2 output device fed with chunks of item sound, and the clock that playback follows.
#pragma once

#include <Media/PlaybackClock.h>
#include <Media/Time.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace media {

// 48 kHz stereo float, with the item time its samples stand for.
struct SoundChunk {
    std::vector<float> samples; // interleaved left, right
    Micros start = 0;           // item time of the first sample
    Micros span = 0; // item time covered: twice the chunk's length when it was made for double speed
    std::size_t frames() const { return samples.size() / 2; }
};

class SoundOutput {
public:
    static constexpr int sampleRate = 48'000;
    static constexpr int channels = 2;

    // The default device, or nullptr when there is none (no driver, no card, a refusing server).
    static std::unique_ptr<SoundOutput> open();
    ~SoundOutput();
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    void push(SoundChunk chunk);
    Micros queuedTime() const; // real time the queued samples take to play
    void clear();              // drops every queued sample, e.g. after a seek
    void setPaused(bool paused);
    void setVolume(float gain); // heard within one device buffer
    // Item time now at the speaker; nullopt before the first sample, while paused without a position, or once
    // the queue has run dry.
    std::optional<Micros> position() const;

private:
    SoundOutput() = default;
    static void callback(void* self, std::uint8_t* stream, int length);
    void fill(float* out, std::size_t frames);
    std::optional<Micros> positionLocked(Micros now) const;

    std::uint32_t device_ = 0;
    Micros bufferTime_ = 0; // one device buffer: the delay between filling and hearing
    SteadyClock clock_;

    mutable std::mutex mutex_;
    std::deque<SoundChunk> queue_;
    std::size_t offset_ = 0; // frames of the front chunk already handed to the device
    std::size_t queuedFrames_ = 0;
    float gain_ = 1;
    bool paused_ = true;
    // The newest fill: item time of its first sample, item time per real time, when it ran, what it covered.
    bool live_ = false;
    Micros fillItem_ = 0;
    double fillSpeed_ = 1;
    Micros fillAt_ = 0;
    Micros fillSpan_ = 0;
    std::optional<Micros> floor_; // the start of the first chunk after a clear: never report less
    bool floorPending_ = true;
    mutable Micros lastReported_ = 0;
    std::optional<Micros> pausedAt_;
};

} // namespace media
