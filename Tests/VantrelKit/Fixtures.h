// Small reels for the edit-model tests.
#pragma once

#include <VantrelKit/VantrelKit.h>

#include <ostream>
#include <set>
#include <vector>

namespace fixtures {

using namespace VantrelKit;

inline constexpr Micros S = 1'000'000;

inline Uuid id(std::uint8_t n) {
    std::array<std::uint8_t, 16> bytes{};
    bytes[15] = n;
    return Uuid(bytes);
}

// One movie, one full-speed piece per duration, laid end to end through the source.
inline Reel reelOf(std::vector<Micros> durations, std::string path = "/m/a.mov") {
    Reel r;
    r.media = {Media{id(100), std::move(path), std::nullopt}};
    Micros source = 0;
    std::uint8_t n = 1;
    for (Micros d : durations) {
        r.pieces.push_back(Piece{id(n++), id(100), source, d, d});
        source += d;
    }
    return r;
}

// The reel "A" of the edge cases: one movie, one 10 s piece at full speed.
inline Reel reelA() {
    return reelOf({10 * S});
}

// Sound levels in `n` buckets (ten one-second buckets over a 10 s reel by default): loud where listed.
inline std::vector<float> levels(std::initializer_list<int> soundBuckets, std::size_t n = 10) {
    std::vector<float> out(n, 0.0f);
    for (int i : soundBuckets)
        out[static_cast<std::size_t>(i)] = 0.9f;
    return out;
}

inline std::vector<Micros> markTimes(const Reel& r) {
    std::vector<Micros> out;
    for (const Mark& m : r.marks)
        out.push_back(m.at);
    return out;
}

inline std::vector<Micros> timelineDurations(const std::vector<Piece>& pieces) {
    std::vector<Micros> out;
    for (const Piece& p : pieces)
        out.push_back(p.timelineDuration);
    return out;
}

inline std::set<Uuid> idsOf(const Reel& r) {
    std::set<Uuid> out;
    for (const Media& m : r.media)
        out.insert(m.id);
    for (const Piece& p : r.pieces)
        out.insert(p.id);
    for (const Mark& m : r.marks)
        out.insert(m.id);
    return out;
}

inline bool isVersion4(const Uuid& u) {
    const std::string s = u.toString();
    return s[14] == '4' && (s[19] == '8' || s[19] == '9' || s[19] == 'A' || s[19] == 'B');
}

} // namespace fixtures

inline std::set<VantrelKit::Uuid> operator+(std::set<VantrelKit::Uuid> a,
                                            const std::set<VantrelKit::Uuid>& b) {
    a.insert(b.begin(), b.end());
    return a;
}

namespace VantrelKit {
inline void PrintTo(const Span& s, std::ostream* out) {
    *out << "(" << s.start << ", " << s.end << ")";
}
inline void PrintTo(const Selection& s, std::ostream* out) {
    *out << "(" << s.start << ", " << s.end << ")";
}
inline void PrintTo(const Piece& p, std::ostream* out) {
    *out << "{" << p.id << " on " << p.media << ": " << p.sourceStart << " +" << p.sourceDuration << " over "
         << p.timelineDuration << "}";
}
} // namespace VantrelKit
