// Decoded pictures as images, for every road that shows one (playback of a file or a built movie, camera
// preview). The scaler's SIMD code writes whole blocks of pixels past the last one of a row, and some of its
// conversions a pair of rows at a time: an image it writes into has rows aligned to 64 bytes and spare rows
// after the last, as av_frame_get_buffer lays out a frame.
#pragma once

#include <Media/Colour.h>
#include <Media/FFmpeg.h>

#include <QImage>
#include <QSize>

#include <cstdint>

namespace media {

// How the memory of a 32-bit image of a size is laid out for the scaler to write into.
struct ImageLayout {
    qsizetype bytesPerLine = 0;
    qsizetype bytes = 0; // every row, and the spare rows after them
    static ImageLayout of(QSize size);
};

// One thread at a time. Keeps its scaler and a small pool of image buffers between pictures: an image it
// made goes back to the pool when its last copy is dropped, on any thread.
class PictureImage {
public:
    PictureImage();
    ~PictureImage();
    PictureImage(const PictureImage&) = delete;
    PictureImage& operator=(const PictureImage&) = delete;

    // `frame` as an image of `size` in `format` (Format_RGB32, Format_ARGB32 or Format_RGBX8888), its
    // colours read by the one colour rule, scaled with the SWS_* `flags`. Null when it cannot be made.
    QImage convert(const AVFrame& frame, QSize size, QImage::Format format = QImage::Format_RGB32,
                   int flags = SWS_BILINEAR);
    // The same into memory the caller holds, laid out as ImageLayout::of(size) says; false when the
    // conversion cannot be made.
    bool convert(const AVFrame& frame, QSize size, QImage::Format format, int flags, std::uint8_t* into);

private:
    Scaler resize_; // a YUV picture to the image's size, in its own format
    FramePtr resized_;
    Scaler scaler_;
    BufferPoolPtr pool_;
    qsizetype poolBytes_ = 0;
};

} // namespace media
