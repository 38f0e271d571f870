// Internal: time arithmetic that saturates instead of overflowing, since stored reels are read unchecked.
#pragma once

#include <cstdint>
#include <limits>

namespace VantrelKit::detail {

__extension__ typedef __int128 Int128;

inline constexpr std::int64_t int64Max = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t int64Min = std::numeric_limits<std::int64_t>::min();

constexpr std::int64_t saturate(Int128 v) noexcept {
    if (v > int64Max)
        return int64Max;
    if (v < int64Min)
        return int64Min;
    return static_cast<std::int64_t>(v);
}

constexpr std::int64_t add(std::int64_t a, std::int64_t b) noexcept {
    return saturate(static_cast<Int128>(a) + b);
}

constexpr std::int64_t sub(std::int64_t a, std::int64_t b) noexcept {
    return saturate(static_cast<Int128>(a) - b);
}

// x limited to [lo, hi]; callers pass lo <= hi.
constexpr std::int64_t clampTo(std::int64_t x, std::int64_t lo, std::int64_t hi) noexcept {
    return x < lo ? lo : (x > hi ? hi : x);
}

// Nearest integer, halves away from zero; saturates, and NaN gives 0.
std::int64_t roundToInt64(double v) noexcept;

} // namespace VantrelKit::detail
