// How a composition's picture is drawn: the canvas size, the frame rate, and per time range at most one
// layer (a composition track placed by an affine transform). A range without a layer, and any time no
// instruction covers, is black.
#pragma once

#include <Media/Affine.h>
#include <Media/Time.h>

#include <QSize>

#include <memory>
#include <optional>
#include <vector>

namespace media {

struct LayerInstruction {
    int trackID = 0;
    // Maps the source picture, at its natural size, onto the canvas. Set at the instruction's start; no
    // ramps.
    Affine transform;
    friend bool operator==(const LayerInstruction&, const LayerInstruction&) = default;
};

struct VideoCompositionInstruction {
    TimeRange timeRange;
    std::optional<LayerInstruction> layer; // none: black
    friend bool operator==(const VideoCompositionInstruction&, const VideoCompositionInstruction&) = default;
};

struct VideoComposition {
    QSize renderSize{16, 16};
    Rational frameDuration{1, 30}; // seconds per frame
    std::vector<VideoCompositionInstruction> instructions;

    // The first instruction whose range holds t, or null.
    const VideoCompositionInstruction* instruction(Micros t) const noexcept {
        for (const auto& i : instructions)
            if (i.timeRange.contains(t))
                return &i;
        return nullptr;
    }
    // The time of frame k: k·frameDuration, rounded to the nearest microsecond.
    Micros frameTime(std::int64_t k) const noexcept { return toMicros(k, frameDuration); }
};

using VideoCompositionPtr = std::shared_ptr<const VideoComposition>;

} // namespace media
