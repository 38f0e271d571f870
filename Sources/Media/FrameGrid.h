// The times at which a composition's picture changes. Each source frame a piece shows starts one, once, at
// its place on the timeline, whatever its rate (30000/1001, a phone's varying rate, pieces of different rates
// side by side); a span without a picture changes at the video composition's frame rate. The stage's playing
// and steps and every export walk these times, so each shows every frame of the edit once, and the same ones.
#pragma once

#include <Media/Composition.h>
#include <Media/MediaError.h>
#include <Media/Time.h>
#include <Media/VideoComposition.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace media {

class FrameGrid {
public:
    // Reads where the sources' frames lie: a QuickTime movie's index, or, for a movie whose rate varies, the
    // times of its packets (remembered for the next build of the same file).
    static Result<std::shared_ptr<const FrameGrid>> of(const Composition& composition,
                                                       const VideoComposition& video);
    // Every frame at one rate, from 0 to `duration`.
    FrameGrid(Micros duration, Rational frameDuration);

    // Increasing, the first 0 (when the composition is not empty), all before the end.
    const std::vector<Micros>& times() const noexcept { return times_; }
    Micros duration() const noexcept { return duration_; }
    std::size_t size() const noexcept { return times_.size(); }
    // Where frame i starts; the end for i past the last.
    Micros time(std::size_t i) const noexcept { return i < times_.size() ? times_[i] : duration_; }
    // The frame the picture at t shows (the renderer looks a tolerance later than the time it is given).
    std::size_t frameAt(Micros t) const noexcept;

    // Whether frames starting `origin` + k·`step` (k = 0, 1, …) before `end` show `times`, which start at
    // `origin`, each once (one more at the end may follow): the picture can then be written at that constant
    // rate.
    static bool regular(const std::vector<Micros>& times, Micros origin, Micros end, Rational step);

private:
    FrameGrid() = default;
    std::vector<Micros> times_;
    Micros duration_ = 0;
};

using FrameGridPtr = std::shared_ptr<const FrameGrid>;

} // namespace media
