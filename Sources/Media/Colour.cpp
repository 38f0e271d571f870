/*
 * Works out which matrix and range a frame's values use, from its format, its tags and its height,
 * and builds swscale contexts that convert between two such descriptions. Deprecated full-range
 * formats are replaced by their plain twins on the way, so their range has to travel in a Colour
 * instead of in the format. A kept scaler remembers the arguments it was built with and rebuilds
 * when one of them differs.
 */
#include <Media/Colour.h>

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace media {

bool isRGB(AVPixelFormat format) {
    // An unknown format has no descriptor and counts as not RGB.
    const auto* d = av_pix_fmt_desc_get(format);
    return d && (d->flags & AV_PIX_FMT_FLAG_RGB);
}

Colour madeColour(AVPixelFormat format) {
    return {SWS_CS_ITU709, isRGB(format)};
}

AVPixelFormat plainFormat(AVPixelFormat format, bool& full) {
    full = true;
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        full = false;
        return format;
    }
}

Colour colourOf(const AVFrame& frame, AVPixelFormat format) {
    // Tags on an RGB frame are ignored. The result equals madeColour's for RGB, so comparing the
    // two finds no conversion to do.
    if (isRGB(format))
        return {SWS_CS_ITU709, true};
    bool fullFormat = false;
    plainFormat(format, fullFormat);
    Colour colour;
    switch (frame.colorspace) {
    case AVCOL_SPC_BT709:
        colour.matrix = SWS_CS_ITU709;
        break;
    case AVCOL_SPC_BT470BG:
    case AVCOL_SPC_SMPTE170M:
        colour.matrix = SWS_CS_ITU601;
        break;
    case AVCOL_SPC_SMPTE240M:
        colour.matrix = SWS_CS_SMPTE240M;
        break;
    case AVCOL_SPC_FCC:
        colour.matrix = SWS_CS_FCC;
        break;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
        colour.matrix = SWS_CS_BT2020;
        break;
    // A tag without a case of its own lands here too, so a 576-line frame gets BT.601 and a
    // 720-line one BT.709.
    default: // untagged
        colour.matrix = frame.height >= 720 ? SWS_CS_ITU709 : SWS_CS_ITU601;
        break;
    }
    // Either sign is enough: a YUVJ420P frame tagged as limited still counts as full range.
    colour.full = fullFormat || frame.color_range == AVCOL_RANGE_JPEG;
    return colour;
}

Colour colourOf(const AVFrame& frame) {
    return colourOf(frame, AVPixelFormat(frame.format));
}

ScalePtr makeScaler(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, Colour from, int width,
                    int height, AVPixelFormat format, Colour to, int flags) {
    bool fullFormat = false;
    // The flag is dropped here, so a caller passing a YUVJ format must already have set
    // `from.full`, as colourOf does.
    sourceFormat = plainFormat(sourceFormat, fullFormat);
    ScalePtr context(sws_alloc_context());
    if (!context)
        return nullptr;
    auto* c = context.get();
    if (av_opt_set_int(c, "srcw", sourceWidth, 0) < 0 || av_opt_set_int(c, "srch", sourceHeight, 0) < 0 ||
        av_opt_set_int(c, "src_format", sourceFormat, 0) < 0 || av_opt_set_int(c, "dstw", width, 0) < 0 ||
        av_opt_set_int(c, "dsth", height, 0) < 0 || av_opt_set_int(c, "dst_format", format, 0) < 0 ||
        av_opt_set_int(c, "sws_flags", flags, 0) < 0 || av_opt_set_int(c, "src_range", from.full, 0) < 0 ||
        av_opt_set_int(c, "dst_range", to.full, 0) < 0 || sws_init_context(c, nullptr, nullptr) < 0)
        return nullptr;
    // Brightness 0, then contrast and saturation at 1 << 16, which is 1.0 in 16.16 fixed point:
    // the values are left unadjusted.
    sws_setColorspaceDetails(c, sws_getCoefficients(from.matrix), from.full ? 1 : 0,
                             sws_getCoefficients(to.matrix), to.full ? 1 : 0, 0, 1 << 16, 1 << 16);
    return context;
}

SwsContext* Scaler::get(int sourceWidth, int sourceHeight, AVPixelFormat sourceFormat, Colour from, int width,
                        int height, AVPixelFormat format, Colour to, int flags) {
    // The format is compared as it was passed in, before makeScaler swaps it for its twin. After a
    // failed build the context is null, so the next call tries again. The pointer returned stays
    // owned here and is good until a call with other arguments.
    if (context_ && sw_ == sourceWidth && sh_ == sourceHeight && sf_ == sourceFormat && dw_ == width &&
        dh_ == height && df_ == format && in_ == from && out_ == to && flags_ == flags)
        return context_.get();
    context_ = makeScaler(sourceWidth, sourceHeight, sourceFormat, from, width, height, format, to, flags);
    sw_ = sourceWidth, sh_ = sourceHeight, sf_ = sourceFormat, dw_ = width, dh_ = height, df_ = format;
    in_ = from, out_ = to, flags_ = flags;
    return context_.get();
}

} // namespace media
