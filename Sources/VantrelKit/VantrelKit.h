// The edit model: plain values and pure edits. Standard library only.
#pragma once

#include <VantrelKit/Pulse.h>
#include <VantrelKit/Reel.h>
#include <VantrelKit/Uuid.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace VantrelKit {

// How a time is shown: a clock with a frame field, a frame count, or seconds.
enum class Readout : int { clock = 0, frames = 1, seconds = 2 };
constexpr int rawValue(Readout r) noexcept {
    return static_cast<int>(r);
}
std::optional<Readout> readoutFromRawValue(std::int64_t rawValue) noexcept;
inline constexpr std::array<Readout, 3> allReadouts{Readout::clock, Readout::frames, Readout::seconds};

// The time readout's texts.
namespace Clock {
// The rate a clock counts frames in: a rate of 1 or less (or not a finite number) counts as 30 frames per
// second.
double rateInUse(double rate) noexcept;
std::string text(Micros time, double rate, Readout style);
// "now / length".
std::string pair(Micros now, Micros length, double framesPerSecond, Readout style);
} // namespace Clock

} // namespace VantrelKit
