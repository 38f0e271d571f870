/*
 * Rescales times between stream ticks and microseconds, and insets a piece's edges so that small
 * rounding errors don't select a neighbouring frame.
 */
#include <Media/Time.h>

#include <algorithm>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace media {

namespace {
constexpr auto nearest = static_cast<AVRounding>(AV_ROUND_NEAR_INF | AV_ROUND_PASS_MINMAX);
}

Micros toMicros(std::int64_t ticks, Rational timeBase) noexcept {
    return av_rescale_q_rnd(ticks, timeBase, microsBase, nearest);
}

std::int64_t fromMicros(Micros micros, Rational timeBase) noexcept {
    return av_rescale_q_rnd(micros, microsBase, timeBase, nearest);
}

TimeRange shownSpan(TimeRange piece) noexcept {
    // A 5 µs piece gets tolerance 2 and keeps 1 µs; an empty one gets 0 and is widened to 1.
    const Micros tolerance = std::clamp<Micros>((piece.duration - 1) / 2, 0, frameTolerance);
    return {piece.start + tolerance, std::max<Micros>(1, piece.duration - 2 * tolerance)};
}

Micros shownTime(TimeRange piece, Micros time) noexcept {
    const TimeRange shown = shownSpan(piece);
    // The end is exclusive; shownSpan's minimum of 1 µs keeps these bounds in order, as clamp
    // requires.
    return std::clamp(time + (shown.start - piece.start), shown.start, shown.end() - 1);
}

} // namespace media
