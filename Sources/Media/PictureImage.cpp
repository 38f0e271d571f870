#include <Media/PictureImage.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

constexpr qsizetype lineAlign = 64;

AVPixelFormat pixelFormatOf(QImage::Format format) {
    switch (format) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
        return AV_PIX_FMT_RGB32; // 0xAARRGGBB in native order
    case QImage::Format_RGBX8888:
        return AV_PIX_FMT_RGB0;
    default:
        return AV_PIX_FMT_NONE;
    }
}

// Whether every plane of `frame` lies in memory it owns with room for one row more than its height.
bool hasSpareRow(const AVFrame& frame) {
    const auto* d = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!d)
        return false;
    for (int p = 0; p < 4 && frame.data[p]; ++p) {
        const AVBufferRef* buffer = av_frame_get_plane_buffer(const_cast<AVFrame*>(&frame), p);
        const int shift = p == 1 || p == 2 ? d->log2_chroma_h : 0;
        const qsizetype rows = AV_CEIL_RSHIFT(frame.height + 1, shift);
        if (!buffer || frame.linesize[p] <= 0 || frame.data[p] < buffer->data ||
            frame.data[p] + qsizetype(frame.linesize[p]) * rows > buffer->data + buffer->size)
            return false;
    }
    return true;
}

void releaseBuffer(void* buffer) {
    auto* ref = static_cast<AVBufferRef*>(buffer);
    av_buffer_unref(&ref);
}

} // namespace

ImageLayout ImageLayout::of(QSize size) {
    if (size.isEmpty() || size.width() > 16384 || size.height() > 16384)
        return {};
    ImageLayout layout;
    layout.bytesPerLine = FFALIGN(qsizetype(size.width()) * 4, lineAlign);
    layout.bytes = layout.bytesPerLine * FFALIGN(qsizetype(size.height()) + 2, 32);
    return layout;
}

PictureImage::PictureImage() = default;
PictureImage::~PictureImage() = default;

bool PictureImage::convert(const AVFrame& frame, QSize size, QImage::Format format, int flags,
                           std::uint8_t* into) {
    const AVPixelFormat target = pixelFormatOf(format);
    const ImageLayout layout = ImageLayout::of(size);
    if (target == AV_PIX_FMT_NONE || !layout.bytes || !into || frame.width <= 0 || frame.height <= 0)
        return false;
    // A YUV picture is scaled first in its own format and then converted at the image's size: the planar
    // scalers and the unscaled colour conversion are SIMD throughout, a scaled RGB output is not.
    const Colour colour = colourOf(frame);
    const AVFrame* from = &frame;
    if (QSize(frame.width, frame.height) != size && !isRGB(AVPixelFormat(frame.format))) {
        bool full = false;
        const AVPixelFormat own = plainFormat(AVPixelFormat(frame.format), full);
        if (!resized_ || resized_->format != own || resized_->width != size.width() ||
            resized_->height != size.height()) {
            resized_ = makeFrame();
            if (!resized_)
                return false;
            resized_->format = own;
            resized_->width = size.width();
            resized_->height = size.height();
            if (av_frame_get_buffer(resized_.get(), 0) < 0) {
                resized_.reset();
                return false;
            }
        }
        SwsContext* resize = resize_.get(frame.width, frame.height, AVPixelFormat(frame.format), colour,
                                         size.width(), size.height(), own, colour, flags);
        if (!resize || sws_scale(resize, frame.data, frame.linesize, 0, frame.height, resized_->data,
                                 resized_->linesize) <= 0)
            return false;
        from = resized_.get();
        flags = SWS_POINT;
    }
    // The scaler's SIMD conversion from YUV takes rows in pairs and leaves an odd height to a path several
    // times slower: one row more is converted, from the frame's padding into the image's spare row.
    int rows = from->height;
    if (rows % 2 && QSize(from->width, from->height) == size && !isRGB(AVPixelFormat(from->format)) &&
        hasSpareRow(*from))
        ++rows;
    SwsContext* context = scaler_.get(from->width, rows, AVPixelFormat(from->format), colour, size.width(),
                                      size.height() + rows - from->height, target, madeColour(target), flags);
    if (!context)
        return false;
    std::uint8_t* planes[4] = {into, nullptr, nullptr, nullptr};
    const int lines[4] = {int(layout.bytesPerLine), 0, 0, 0};
    return sws_scale(context, from->data, from->linesize, 0, rows, planes, lines) > 0;
}

QImage PictureImage::convert(const AVFrame& frame, QSize size, QImage::Format format, int flags) {
    const ImageLayout layout = ImageLayout::of(size);
    if (!layout.bytes)
        return {};
    const auto poolBytes = layout.bytes + lineAlign;
    if (!pool_ || poolBytes_ != poolBytes) {
        pool_.reset(av_buffer_pool_init(std::size_t(poolBytes), nullptr));
        poolBytes_ = poolBytes;
    }
    AVBufferRef* buffer = pool_ ? av_buffer_pool_get(pool_.get()) : nullptr;
    if (!buffer)
        return {};
    auto* start = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(buffer->data) + lineAlign - 1) & ~std::uintptr_t(lineAlign - 1));
    if (!convert(frame, size, format, flags, start)) {
        av_buffer_unref(&buffer);
        return {};
    }
    // The image hands the buffer back to the pool when its last copy goes.
    return QImage(start, size.width(), size.height(), layout.bytesPerLine, format, releaseBuffer, buffer);
}

} // namespace media
