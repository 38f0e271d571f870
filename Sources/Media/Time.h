// Times in the media engine are int64 microseconds, as everywhere else.
#pragma once

extern "C" {
#include <libavutil/rational.h>
}

#include <cstdint>

namespace media {

using Micros = std::int64_t;
inline constexpr AVRational microsBase{1, 1'000'000};

struct TimeRange {
    Micros start = 0;
    Micros duration = 0;
    Micros end() const noexcept { return start + duration; }
    bool contains(Micros t) const noexcept { return t >= start && t < end(); }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// Stream ticks to microseconds and back, rounded half away from zero; AV_NOPTS_VALUE passes through.
Micros toMicros(std::int64_t ticks, AVRational timeBase) noexcept;
std::int64_t fromMicros(Micros micros, AVRational timeBase) noexcept;

} // namespace media
