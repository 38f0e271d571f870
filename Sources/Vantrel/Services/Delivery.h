// The export format, with the file type and extension it writes.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vantrel {

enum class Delivery { h264, hevc, prores, copy };

enum class MovieFileType { mpeg4, quickTimeMovie };

inline constexpr std::array<Delivery, 4> allDeliveries{Delivery::h264, Delivery::hevc, Delivery::prores,
                                                       Delivery::copy};

// The raw value is also the display name and the identity.
std::string rawValue(Delivery delivery);
// Exact, case-sensitive match of a raw value.
std::optional<Delivery> deliveryFromRawValue(std::string_view text);

// The first two formats write MPEG-4 files, the last two QuickTime movies.
MovieFileType fileType(Delivery delivery);
std::string fileExtension(Delivery delivery);

} // namespace vantrel
