// A 128-bit identifier with the standard 36-character text form.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>

namespace VantrelKit {

class Uuid {
public:
    constexpr Uuid() noexcept = default; // nil: all zero
    explicit constexpr Uuid(const std::array<std::uint8_t, 16>& bytes) noexcept : bytes_(bytes) {}

    // Version 4, random; safe to call from any thread.
    static Uuid random();
    // Exactly 36 characters, groups 8-4-4-4-12 joined by '-', hex digits of either case.
    static std::optional<Uuid> fromString(std::string_view text) noexcept;
    // Upper-case, e.g. "E621E1F8-C36C-495A-93FC-0C247A3E6E5F".
    std::string toString() const;
    constexpr const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

    friend bool operator==(const Uuid&, const Uuid&) = default;
    friend auto operator<=>(const Uuid&, const Uuid&) = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

std::ostream& operator<<(std::ostream& out, const Uuid& id);

} // namespace VantrelKit

template <> struct std::hash<VantrelKit::Uuid> {
    std::size_t operator()(const VantrelKit::Uuid& id) const noexcept;
};
