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
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <vector>

namespace media {

class FrameGrid;
using FrameGridPtr = std::shared_ptr<const FrameGrid>;

class FrameGrid : public std::enable_shared_from_this<FrameGrid> {
public:
    // Reads where the sources' frames lie: a QuickTime movie's index (and, when its rate varies, its packets)
    // at once; any other file's packets once, on a worker of their own, since a Matroska, WebM, MPEG-TS or
    // AVI file says where its frames lie only there. Until those are read the grid takes their frames at the
    // rate they state and is not settled. Every file's answer is remembered for the next build. A worker's
    // read belongs to the grids that wait for it: it stops once the last of them is let go. `stopped`
    // answering true ends a read made at once (a build no longer wanted).
    static Result<FrameGridPtr> of(CompositionPtr composition, VideoCompositionPtr video,
                                   const std::function<bool()>& stopped = {});
    // Every frame at one rate, from 0 to `duration`.
    FrameGrid(Micros duration, Rational frameDuration);

    // Whether every source's frames have been read.
    bool settled() const noexcept { return pending_.empty(); }
    // Whether the reading a grid that is not settled waits for has ended.
    bool ready() const;
    // The grid with every source's frames read: this one when settled, else waits for the reading (so never
    // on the main thread) until `stopped` answers true.
    Result<FrameGridPtr> settle(const std::function<bool()>& stopped = {}) const;
    // The same, waiting without holding the grid: once every holder has let it go, its reading stops and
    // the answer is nothing.
    static std::optional<Result<FrameGridPtr>> settleWhileHeld(const std::weak_ptr<const FrameGrid>& grid);
    // Whether the grid was made for `composition` (that very build, not one of the same length).
    bool isOf(const CompositionPtr& composition) const noexcept {
        return composition && !of_.owner_before(composition) && !composition.owner_before(of_);
    }

    // Increasing, the first 0 (when the composition is not empty), all before the end.
    const std::vector<Micros>& times() const noexcept { return times_; }
    Micros duration() const noexcept { return duration_; }
    std::size_t size() const noexcept { return times_.size(); }
    // Where frame i starts; the end for i past the last.
    Micros time(std::size_t i) const noexcept { return i < times_.size() ? times_[i] : duration_; }
    // The frame the picture at t shows (the renderer looks a tolerance later than the time it is given).
    std::size_t frameAt(Micros t) const noexcept;

    // Whether frames starting `origin` + k·`step` (k = 0, 1, …) before `end` show `times`, which start at
    // `origin`, each once: the picture can then be written at that constant rate. A frame more would start
    // past the end.
    static bool regular(const std::vector<Micros>& times, Micros origin, Micros end, Rational step);

    // What the memory of source frame lists holds, and how often a file was read for it.
    struct Memory {
        std::size_t reads = 0;  // files read, ever
        std::size_t files = 0;  // source streams remembered
        std::size_t frames = 0; // frame times they hold (a steady one counts one)
    };
    static Memory memory();
    // The most frame times remembered at once; the least recently used file goes first.
    static void boundMemory(std::size_t frames);
    static constexpr std::size_t memoryBound = 4'000'000;

private:
    FrameGrid() = default;
    static Result<FrameGridPtr> compose(CompositionPtr composition, VideoCompositionPtr video, bool wait,
                                        const std::function<bool()>& stopped);
    std::vector<Micros> times_;
    Micros duration_ = 0;
    std::weak_ptr<const Composition> of_;
    // While not settled: what to build the settled grid from, and the readings it waits for and keeps
    // wanted.
    CompositionPtr composition_;
    VideoCompositionPtr video_;
    std::vector<std::shared_future<void>> pending_;
    std::vector<std::shared_ptr<const void>> wants_;
};

} // namespace media
