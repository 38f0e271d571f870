// The one colour rule: which matrix and range a picture's values are in, for every path that converts
// pictures (playback of a file, the renderer, export, stills), so that what is seen is what is exported.
#pragma once

#include <Media/FFmpeg.h>

namespace media {

struct Colour {
    int matrix = SWS_CS_ITU709; // SWS_CS_*
    bool full = false;          // full range (0…255) rather than limited (16…235)
    friend bool operator==(const Colour&, const Colour&) = default;
};

// Whether pictures of `format` hold RGB values.
bool isRGB(AVPixelFormat format);

// The colours of every picture the engine makes (a canvas, a movie, a picture shown): BT.709, full range
// for RGB and limited for YUV.
Colour madeColour(AVPixelFormat format);

// The deprecated full-range formats (YUVJ…) as their plain twins; `full` tells whether it was one.
AVPixelFormat plainFormat(AVPixelFormat format, bool& full);

// What a picture of `format` with `frame`'s tags holds: the tagged matrix, else BT.709 from 720 lines up and
// BT.601 below; full range when tagged so or for a YUVJ format; RGB is full range.
Colour colourOf(const AVFrame& frame, AVPixelFormat format);
Colour colourOf(const AVFrame& frame);

// A scaler from one size, format and colour to another. The ranges are known before swscale picks its
// method: told afterwards, a plain copy between two same-sized pictures of one format ignores them.
ScalePtr makeScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, Colour from, int width,
                    int height, AVPixelFormat format, Colour to, int flags);

// A scaler kept while the conversion stays the same.
class Scaler {
public:
    SwsContext* get(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, Colour from, int width,
                    int height, AVPixelFormat format, Colour to, int flags);

private:
    ScalePtr context_;
    int sw_ = 0, sh_ = 0, dw_ = 0, dh_ = 0, flags_ = 0;
    AVPixelFormat sf_ = AV_PIX_FMT_NONE, df_ = AV_PIX_FMT_NONE;
    Colour in_, out_;
};

} // namespace media
