/*
 * Maps the raw numbers 0, 1 and 2 to readout styles and gives nothing for any other.
 */
#include <VantrelKit/VantrelKit.h>

namespace VantrelKit {

std::optional<Readout> readoutFromRawValue(std::int64_t rawValue) noexcept {
    switch (rawValue) {
    case 0:
        return Readout::clock;
    case 1:
        return Readout::frames;
    case 2:
        return Readout::seconds;
    default:
        return std::nullopt;
    }
}

} // namespace VantrelKit
