/*
 * Maps each export format to its raw value and back, and derives the extension from the file type,
 * so those two cannot disagree.
 */
#include <Vantrel/Services/Delivery.h>

namespace vantrel {

std::string rawValue(Delivery delivery) {
    switch (delivery) {
    case Delivery::h264:
        return "H.264";
    case Delivery::hevc:
        return "HEVC";
    case Delivery::prores:
        return "ProRes";
    case Delivery::copy:
        return "Copy the picture";
    }
    // Reached only by a value outside the enumeration; with no default case, compilers can warn
    // when a new format is not handled.
    return {};
}

std::optional<Delivery> deliveryFromRawValue(std::string_view text) {
    for (Delivery d : allDeliveries)
        if (rawValue(d) == text)
            return d;
    return std::nullopt;
}

MovieFileType fileType(Delivery delivery) {
    return delivery == Delivery::h264 || delivery == Delivery::hevc ? MovieFileType::mpeg4
                                                                    : MovieFileType::quickTimeMovie;
}

std::string fileExtension(Delivery delivery) {
    return fileType(delivery) == MovieFileType::mpeg4 ? "mp4" : "mov";
}

} // namespace vantrel
