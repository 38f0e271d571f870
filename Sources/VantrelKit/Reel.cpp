/*
 * Holds the arithmetic and basic queries behind reels and scraps: rounding, proportions,
 * durations, and the lookup from a timeline time to a place in a movie. Sums saturate instead of
 * overflowing, and pieces follow one another in list order, so a piece's start is the sum of the
 * durations before it.
 */
#include <VantrelKit/Reel.h>

#include <VantrelKit/Saturating.h>

#include <algorithm>
#include <cmath>

namespace VantrelKit {

namespace detail {

// Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. The range is checked before the
// cast, which would be undefined for a value that doesn't fit.
std::int64_t roundToInt64(double v) noexcept {
    if (std::isnan(v))
        return 0;
    const double r = std::round(v);
    // 2^63 is exactly representable; anything at or beyond it does not fit.
    if (r >= 9223372036854775808.0)
        return int64Max;
    if (r <= -9223372036854775808.0)
        return int64Min;
    return static_cast<std::int64_t>(r);
}

} // namespace detail

// x * y / z, rounded; the product is formed as a double, so large values lose low digits but don't
// overflow. Any input of zero or less gives 0.
Micros proportional(Micros x, Micros y, Micros z) noexcept {
    if (x <= 0 || y <= 0 || z <= 0)
        return 0;
    const double product = static_cast<double>(x) * static_cast<double>(y);
    return detail::roundToInt64(product / static_cast<double>(z));
}

Micros Selection::length() const noexcept {
    return detail::sub(end, start);
}

// Negative durations lower this sum, whereas Reel::duration() counts them as zero.
Micros Scrap::duration() const noexcept {
    Micros sum = 0;
    for (const Piece& p : pieces)
        sum = detail::add(sum, p.timelineDuration);
    return sum;
}

Scrap Scrap::wholeFile(std::string path, Micros duration) {
    Media movie{Uuid::random(), std::move(path), std::nullopt};
    // Reads the movie's id before the movie is moved into the scrap.
    Piece piece{Uuid::random(), movie.id, 0, duration, duration};
    return Scrap{{std::move(movie)}, {piece}};
}

Micros Reel::duration() const noexcept {
    Micros sum = 0;
    for (const Piece& p : pieces)
        sum = detail::add(sum, std::max<Micros>(0, p.timelineDuration));
    return sum;
}

Reel Reel::opened(std::string path, Micros duration) {
    if (duration < 1)
        return Reel{};
    Scrap whole = Scrap::wholeFile(std::move(path), duration);
    Reel reel;
    reel.media = std::move(whole.media);
    reel.pieces = std::move(whole.pieces);
    return reel;
}

// A time on a boundary belongs to the later piece, except at the reel's end, which stays with the
// piece ending there. For 2 s of source from 10 s shown over 4 s, 1 s in gives 10.5 s.
std::optional<Location> Reel::location(Micros at) const noexcept {
    const Micros d = duration();
    if (d <= 0)
        return std::nullopt;
    const Micros t = detail::clampTo(at, 0, d);
    Micros start = 0;
    for (const Piece& p : pieces) {
        const Micros end = detail::add(start, p.timelineDuration);
        if (t < end || (t == end && end == d)) {
            const Micros offset = std::max<Micros>(0, detail::sub(t, start));
            const Micros scaled = proportional(p.sourceDuration, std::min(offset, p.timelineDuration),
                                               std::max<Micros>(p.timelineDuration, 1));
            return Location{p.media, detail::add(p.sourceStart, std::min(p.sourceDuration, scaled))};
        }
        start = end;
    }
    return std::nullopt;
}

} // namespace VantrelKit
