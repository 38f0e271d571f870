// Beats, quiet spans and runs of sound in a reel's sound peaks: one level per equal bucket of the duration.
#pragma once

#include <VantrelKit/Reel.h>

#include <optional>
#include <vector>

namespace VantrelKit {

struct Span {
    Micros start = 0;
    Micros end = 0;
    friend bool operator==(const Span&, const Span&) = default;
};

namespace Pulse {

// A bucket below this level is silent; exactly this level is sound.
inline constexpr float silence = 0.05f;

std::vector<Micros> beats(const std::vector<float>& peaks, Micros duration, Micros minGap);
std::vector<Span> quietSpans(const std::vector<float>& peaks, Micros duration, Micros minimum);
std::optional<Span> sound(Micros around, const std::vector<float>& peaks, Micros duration);
Micros nearestBoundary(Micros to, const std::vector<float>& peaks, Micros duration);

} // namespace Pulse

} // namespace VantrelKit
