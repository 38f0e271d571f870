/*
 * Makes, reads, prints and hashes 16-byte identifiers. Random ones come from a per-thread engine
 * with the version and variant bits set afterwards. The text form writes two hex digits per byte
 * in array order, so toString followed by fromString gives the same identifier back.
 */
#include <VantrelKit/Uuid.h>

#include <cstring>
#include <ostream>
#include <random>

namespace VantrelKit {

namespace {

std::mt19937_64& generator() {
    // One generator per thread, seeded from the system's entropy source, so no lock is needed.
    thread_local std::mt19937_64 engine = [] {
        std::random_device device;
        // Eight words of entropy are spread over the engine's large state; a single 32-bit word
        // would allow at most 2^32 different sequences.
        std::seed_seq seed{device(), device(), device(), device(), device(), device(), device(), device()};
        return std::mt19937_64(seed);
    }();
    return engine;
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// These are positions in the text, not the byte indexes that toString uses for the same hyphens.
bool isHyphenAt(std::size_t i) noexcept {
    return i == 8 || i == 13 || i == 18 || i == 23;
}

} // namespace

Uuid Uuid::random() {
    std::array<std::uint8_t, 16> bytes{};
    auto& engine = generator();
    const std::uint64_t high = engine();
    const std::uint64_t low = engine();
    std::memcpy(bytes.data(), &high, 8);
    std::memcpy(bytes.data() + 8, &low, 8);
    // Six bits are fixed here and on the next line, leaving 122 random ones.
    bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0F) | 0x40); // version 4
    bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(bytes);
}

std::optional<Uuid> Uuid::fromString(std::string_view text) noexcept {
    if (text.size() != 36)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (isHyphenAt(i)) {
            if (text[i] != '-')
                return std::nullopt;
            continue;
        }
        const int v = hexValue(text[i]);
        if (v < 0)
            return std::nullopt;
        // The first digit of a pair fills the high half: "E6" gives 0xE0, then 0xE6. The fixed
        // length less four hyphens leaves 32 digits, so the index stays below 16.
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] | (nibble % 2 == 0 ? v << 4 : v));
        ++nibble;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

std::ostream& operator<<(std::ostream& out, const Uuid& id) {
    return out << id.toString();
}

} // namespace VantrelKit

// Multiplying one half first keeps identifiers with equal halves from generally cancelling out in
// the xor. The result depends on the machine's byte order, so it should not be stored or
// exchanged.
std::size_t std::hash<VantrelKit::Uuid>::operator()(const VantrelKit::Uuid& id) const noexcept {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, id.bytes().data(), 8);
    std::memcpy(&low, id.bytes().data() + 8, 8);
    return static_cast<std::size_t>(high ^ (low * 0x9E3779B97F4A7C15ULL));
}
