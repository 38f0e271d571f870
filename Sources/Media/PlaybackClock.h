// The wall time playback runs on; tests put in a clock they move by hand.
#pragma once

#include <Media/Time.h>

#include <atomic>

namespace media {

class PlaybackClock {
public:
    virtual ~PlaybackClock() = default;
    // Monotonic microseconds from an arbitrary origin; safe to read from any thread.
    virtual Micros now() const = 0;
};

class SteadyClock final : public PlaybackClock {
public:
    Micros now() const override;
};

class ManualClock final : public PlaybackClock {
public:
    Micros now() const override { return now_.load(); }
    void advance(Micros by) { now_ += by; }

private:
    std::atomic<Micros> now_{0};
};

} // namespace media
