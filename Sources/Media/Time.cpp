#include <Media/Time.h>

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

} // namespace media
