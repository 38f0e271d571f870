// Drawing one decoded picture onto a canvas through an affine transform (inside the Renderer).
#pragma once

#include <Media/Affine.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

namespace media {

// How a scaled picture is filtered: `fine` (bicubic, exact rounding) for what is written or looked at still,
// `quick` for pictures that follow each other while playing: a picture made smaller first has its rows
// averaged down (an area filter), then goes across through the bilinear scaler, at about half the cost.
enum class Scaling { fine, quick };

// Keeps the scaling contexts and scratch pictures between frames. One thread only.
class Compositor {
public:
    Compositor();
    ~Compositor();
    // A canvas of `format` and size from a pool of buffers, tagged BT.709 (limited range for YUV, full for
    // RGB); black unless `black` is false (a picture will cover it whole).
    Result<FramePtr> canvas(AVPixelFormat format, int width, int height, bool black);
    // Whether a source of that size drawn by `toCanvas` covers the whole canvas.
    static bool covers(int canvasWidth, int canvasHeight, int sourceWidth, int sourceHeight,
                       const Affine& toCanvas);

    // Draws `source` (a decoded picture, its colours read by the one colour rule) onto `canvas`, mapping
    // source pixel coordinates by `toCanvas`; what falls outside the canvas is cut off. Quarter turns and
    // mirrors are exact plane remaps, scaling goes through swscale, any other matrix through a bilinear slow
    // path. False when swscale cannot convert the picture.
    bool draw(AVFrame* canvas, const AVFrame* source, const Affine& toCanvas,
              Scaling scaling = Scaling::fine);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace media
