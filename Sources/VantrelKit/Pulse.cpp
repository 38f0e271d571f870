/*
 * Finds beats, quiet stretches and runs of sound in a list of peak levels. Each level stands for
 * an equal share of the duration, and bucketTime() turns a bucket index into the time where that
 * bucket starts. Sound and silence are told apart by silent() alone, so the span and boundary
 * searches agree on where a run ends.
 */
#include <VantrelKit/Pulse.h>

#include <VantrelKit/Saturating.h>

namespace VantrelKit::Pulse {

namespace {

using detail::Int128;

constexpr float beatLevel = 0.55f;
constexpr Micros nearSilence = 50'000;

// Not-a-number compares false, so it counts as sound.
bool silent(float level) noexcept {
    return level < silence;
}

// D * i / n, truncating; formed in 128 bits so that no duration overflows it.
Micros bucketTime(Micros d, std::size_t i, std::size_t n) noexcept {
    return detail::saturate(static_cast<Int128>(d) * static_cast<Int128>(i) / static_cast<Int128>(n));
}

// Takes 128 bits because the difference of two 64-bit times may not fit in 64.
Int128 distance(Micros a, Micros b) noexcept {
    const Int128 v = static_cast<Int128>(a) - b;
    return v < 0 ? -v : v;
}

} // namespace

// A beat is a local peak of at least beatLevel. In 0.1, 0.7, 0.7, 0.2 the last of the equal levels
// counts, bucket 2. The first and last buckets are never beats, and a peak too close to the last
// kept beat is skipped even if it is louder.
std::vector<Micros> beats(const std::vector<float>& peaks, Micros duration, Micros minGap) {
    std::vector<Micros> out;
    const std::size_t n = peaks.size();
    if (n < 3 || duration <= 0)
        return out;
    for (std::size_t k = 1; k + 1 < n; ++k) {
        const float level = peaks[k];
        if (!(level >= beatLevel && level >= peaks[k - 1] && level > peaks[k + 1]))
            continue;
        const Micros time = bucketTime(duration, k, n);
        if (out.empty() || static_cast<Int128>(time) - out.back() >= minGap)
            out.push_back(time);
    }
    return out;
}

// Collects runs of silent buckets that last at least `minimum`. A run still open at the end closes
// at the duration.
std::vector<Span> quietSpans(const std::vector<float>& peaks, Micros duration, Micros minimum) {
    std::vector<Span> out;
    const std::size_t n = peaks.size();
    if (n <= 1 || duration <= 0)
        return out;
    Int128 total = 0;
    const auto keep = [&](Span span) {
        if (static_cast<Int128>(span.end) - span.start >= minimum) {
            out.push_back(span);
            total += static_cast<Int128>(span.end) - span.start;
        }
    };
    std::optional<std::size_t> runStart;
    for (std::size_t i = 0; i < n; ++i) {
        if (silent(peaks[i])) {
            if (!runStart)
                runStart = i;
        } else if (runStart) {
            keep(Span{bucketTime(duration, *runStart, n), bucketTime(duration, i, n)});
            runStart.reset();
        }
    }
    if (runStart)
        keep(Span{bucketTime(duration, *runStart, n), duration});
    // A nearly silent reel has nothing worth trimming.
    if (total >= static_cast<Int128>(duration) - nearSilence)
        out.clear();
    return out;
}

std::optional<Span> sound(Micros around, const std::vector<float>& peaks, Micros duration) {
    const std::size_t n = peaks.size();
    if (n < 2 || duration < 1)
        return std::nullopt;
    // The bucket under the time, clamped to the list: 4.2 s of 10 s in 10 buckets is bucket 4.
    const Int128 under = static_cast<Int128>(around) * static_cast<Int128>(n) / duration;
    std::size_t i =
        under < 0 ? 0 : (under > static_cast<Int128>(n - 1) ? n - 1 : static_cast<std::size_t>(under));
    if (silent(peaks[i])) {
        std::optional<std::size_t> found;
        // Searches outwards one bucket at a time; at equal distance the earlier one wins.
        for (std::size_t d = 1; !found && (d <= i || i + d < n); ++d) {
            if (d <= i && !silent(peaks[i - d]))
                found = i - d;
            else if (i + d < n && !silent(peaks[i + d]))
                found = i + d;
        }
        if (!found)
            return std::nullopt;
        i = *found;
    }
    std::size_t first = i;
    while (first > 0 && !silent(peaks[first - 1]))
        --first;
    std::size_t last = i;
    while (last + 1 < n && !silent(peaks[last + 1]))
        ++last;
    const Span span{bucketTime(duration, first, n), std::min(bucketTime(duration, last + 1, n), duration)};
    // With fewer microseconds than buckets, a run can start and end at the same time.
    if (!(span.start < span.end))
        return std::nullopt;
    return span;
}

// A boundary is the start of a bucket whose neighbour before it differs in silence. The reel's own
// start and end don't count, and without any boundary the time comes back unchanged. With
// boundaries at 2 s and 6 s, 4 s goes to 2 s.
Micros nearestBoundary(Micros to, const std::vector<float>& peaks, Micros duration) {
    const std::size_t n = peaks.size();
    if (n < 2 || duration <= 0)
        return to;
    std::optional<Micros> best;
    for (std::size_t i = 0; i + 1 < n; ++i) {
        if (silent(peaks[i]) == silent(peaks[i + 1]))
            continue;
        const Micros boundary = bucketTime(duration, i + 1, n);
        // Boundaries come earliest first, so a tie keeps the earlier one.
        if (!best || distance(boundary, to) < distance(*best, to))
            best = boundary;
    }
    return best.value_or(to);
}

} // namespace VantrelKit::Pulse
