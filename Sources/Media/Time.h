// Times in the media engine are int64 microseconds, as everywhere else.
#pragma once

#include <cstdint>
#include <type_traits>

namespace media {

struct Rational;

// A plain struct of two ints named num and den, such as FFmpeg's AVRational. (Written without a concept:
// Qt's moc reads this header too.)
template <class R, class = void> inline constexpr bool isNumberRatio = false;
template <class R>
inline constexpr bool isNumberRatio<R, std::void_t<decltype(R::num), decltype(R::den)>> =
    !std::is_same_v<R, Rational> && std::is_aggregate_v<R> && std::is_same_v<decltype(R::num), int> &&
    std::is_same_v<decltype(R::den), int>;

// A ratio of two ints: a time base, a frame duration or a frame rate. It converts to and from FFmpeg's
// AVRational without naming it, so the headers the application includes stay free of FFmpeg.
struct Rational {
    int num = 0;
    int den = 1;

    constexpr Rational() noexcept = default;
    constexpr Rational(int n, int d) noexcept : num(n), den(d) {}
    template <class R, std::enable_if_t<isNumberRatio<R>, int> = 0>
    constexpr Rational(const R& r) noexcept : num(r.num), den(r.den) {}
    template <class R, std::enable_if_t<isNumberRatio<R>, int> = 0> constexpr operator R() const noexcept {
        R r{};
        r.num = num;
        r.den = den;
        return r;
    }
    friend bool operator==(const Rational&, const Rational&) = default;
};

using Micros = std::int64_t;
inline constexpr Rational microsBase{1, 1'000'000};

struct TimeRange {
    Micros start = 0;
    Micros duration = 0;
    Micros end() const noexcept { return start + duration; }
    bool contains(Micros t) const noexcept { return t >= start && t < end(); }
    friend bool operator==(const TimeRange&, const TimeRange&) = default;
};

// Which frame a time shows. Times are whole microseconds, and steps of them drift off the frame grid
// (33,333 µs is a third of a microsecond short of a 30 fps frame), so the picture at a time is the frame
// presented this much later: a frame that starts this little after an edit, a join or a step is the one
// shown there, and one that would start this little before a piece ends is not shown.
inline constexpr Micros frameTolerance = 1'000;

// The times whose frames `piece` shows: a frame is shown when it is presented at some time of this span,
// the piece less a tolerance at each end (a short piece less what keeps it one microsecond long).
TimeRange shownSpan(TimeRange piece) noexcept;
// The time whose frame shows at `time` of `piece`: a tolerance later, within the piece's shown span.
Micros shownTime(TimeRange piece, Micros time) noexcept;

// Stream ticks to microseconds and back, rounded half away from zero; AV_NOPTS_VALUE passes through.
Micros toMicros(std::int64_t ticks, Rational timeBase) noexcept;
std::int64_t fromMicros(Micros micros, Rational timeBase) noexcept;

} // namespace media
