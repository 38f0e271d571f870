/*
 * Turns a time in microseconds into readout text: a frame count, seconds, or a clock with frames.
 * pair() joins two such texts, and both it and text() pass the rate through rateInUse() first, so
 * a useless rate never reaches the formatting.
 */
#include <VantrelKit/VantrelKit.h>

#include <VantrelKit/Saturating.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace VantrelKit::Clock {

namespace {

// Rounds the rate to whole frames per second, then splits the total frame count into seconds and
// leftover frames. At 29.97 the rate becomes 30, so 61'500'000 gives 1845 frames, 61 s and 15
// frames: "1:01.15". Hours appear from 3600 s on.
std::string clock(Micros t, double fps) {
    const bool negative = t < 0;
    // The magnitude as unsigned, so the most negative time does not overflow.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(t) : static_cast<std::uint64_t>(t);
    const long long f = std::clamp<long long>(detail::roundToInt64(fps), 1, 1'000'000'000);
    const long long n = detail::roundToInt64(static_cast<double>(f) * (static_cast<double>(magnitude) / 1e6));
    const long long frame = n % f;
    const long long s = n / f;
    char text[96];
    if (s < 3600)
        std::snprintf(text, sizeof text, "%s%lld:%02lld.%02lld", negative ? "-" : "", s / 60, s % 60, frame);
    else
        std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%02lld", negative ? "-" : "", s / 3600,
                      (s / 60) % 60, s % 60, frame);
    return text;
}

} // namespace

double rateInUse(double rate) noexcept {
    // An infinite rate has no frames to count; it reads like no rate at all.
    return rate > 1 && std::isfinite(rate) ? rate : 30;
}

std::string text(Micros time, double rate, Readout style) {
    const double r = rateInUse(rate);
    char out[64];
    switch (style) {
    // Uses the exact rate, unlike the clock: 100 s at 29.97 is 2997 frames here but counts as 3000
    // there.
    case Readout::frames:
        std::snprintf(out, sizeof out, "%lld",
                      static_cast<long long>(detail::roundToInt64(static_cast<double>(time) / 1e6 * r)));
        return out;
    case Readout::seconds:
        std::snprintf(out, sizeof out, "%.3f", static_cast<double>(time) / 1e6);
        return out;
    case Readout::clock:
        break;
    }
    return clock(time, r);
}

std::string pair(Micros now, Micros length, double framesPerSecond, Readout style) {
    const double r = rateInUse(framesPerSecond);
    return text(now, r, style) + " / " + text(length, r, style);
}

} // namespace VantrelKit::Clock
