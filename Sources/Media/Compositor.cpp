/*
 * Draws a source picture onto a canvas through an affine transform. Canvases come from a pool and
 * carry the tags the drawing code converts towards. Drawing takes the cheapest path that fits:
 * planes copied or turned directly when format, colour and size already match, swscale when they
 * don't, and sampling pixel by pixel for transforms that are neither upright nor a quarter turn.
 * Scratch frames, scalers and the pool live in one shared state without a lock, so one compositor
 * must not serve two threads at once.
 */
#include <Media/Colour.h>
#include <Media/Compositor.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <QRectF>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace media {

namespace {

// Whether the planes can be moved pixel by pixel: every plane one element size, and for a transpose the
// same subsampling both ways.
bool remappable(AVPixelFormat format, bool transpose) {
    const auto* d = av_pix_fmt_desc_get(format);
    // In these formats the data are palette indexes, samples not aligned to bytes or handles to
    // hardware surfaces, so copying bytes per pixel doesn't work.
    if (!d || (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    // 4:2:0 halves chroma both ways and survives a turn; 4:2:2 halves it only across, and turned
    // it would have to be halved down instead.
    if (transpose && d->log2_chroma_w != d->log2_chroma_h)
        return false;
    // Packed subsampled formats such as YUYV422 share chroma between neighbouring pixels, so one
    // pixel cannot move alone.
    if (!(d->flags & AV_PIX_FMT_FLAG_PLANAR) && (d->log2_chroma_w || d->log2_chroma_h))
        return false;
    // NV12 passes: U and V share a plane and both have step 2, so each pair moves as one element.
    for (int i = 0; i < d->nb_components; ++i)
        for (int j = 0; j < d->nb_components; ++j)
            if (d->comp[i].plane == d->comp[j].plane && d->comp[i].step != d->comp[j].step)
                return false;
    return true;
}

// The shifts are log2 of the plane's subsampling: 1 means half the luma size.
struct Plane {
    int element = 1; // bytes per pixel in this plane
    int shiftX = 0, shiftY = 0;
};

// For NV12, plane 0 gives element 1 and no shifts, plane 1 gives element 2 and both shifts 1. The
// format must be one with a descriptor, since it isn't checked here.
Plane planeOf(AVPixelFormat format, int index) {
    const auto* d = av_pix_fmt_desc_get(format);
    Plane plane;
    for (int i = 0; i < d->nb_components; ++i) {
        if (d->comp[i].plane != index)
            continue;
        plane.element = d->comp[i].step;
        // Components 1 and 2 are chroma only outside RGB; luma and alpha stay at full size.
        if ((i == 1 || i == 2) && !(d->flags & AV_PIX_FMT_FLAG_RGB)) {
            plane.shiftX = d->log2_chroma_w;
            plane.shiftY = d->log2_chroma_h;
        }
    }
    return plane;
}

// The mirrors act on the canvas axes, after the transpose, so with a transpose mirrorX reverses
// source rows.
struct Remap {
    bool transpose = false, mirrorX = false, mirrorY = false;
};

template <int N>
void remapTiles(const std::uint8_t* src, int srcLine, std::uint8_t* dst, int dstLine, int x0, int x1, int y0,
                int y1, int ox, int oy, int rw, int rh, Remap r) {
    // A turn reads down source columns, touching another row for each pixel; small tiles keep
    // those rows in the cache while they are reused.
    constexpr int tile = 32;
    for (int ty = y0; ty < y1; ty += tile) {
        const int tyEnd = std::min(y1, ty + tile);
        for (int tx = x0; tx < x1; tx += tile) {
            const int txEnd = std::min(x1, tx + tile);
            // Works back from each canvas pixel to its source. For a 4 × 3 source turned with
            // mirrorX, rw is 3; canvas pixel (0, 1) gives u = 2 and v = 1, so it takes source
            // column 1 of row 2.
            for (int y = ty; y < tyEnd; ++y) {
                int v = y - oy;
                if (r.mirrorY)
                    v = rh - 1 - v;
                std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y) * dstLine;
                for (int x = tx; x < txEnd; ++x) {
                    int u = x - ox;
                    if (r.mirrorX)
                        u = rw - 1 - u;
                    const int sx = r.transpose ? v : u, sy = r.transpose ? u : v;
                    std::memcpy(out + static_cast<std::ptrdiff_t>(x) * N,
                                src + static_cast<std::ptrdiff_t>(sy) * srcLine +
                                    static_cast<std::ptrdiff_t>(sx) * N,
                                N);
                }
            }
        }
    }
}

// A turned plane of bytes that lands wholly on the canvas: 8 × 8 blocks transposed in registers. Source pixel
// (sx, sy) goes to (mirrorX ? sh − 1 − sy : sy, mirrorY ? sw − 1 − sx : sx) from `dst`.
void transposeBytes(const std::uint8_t* src, int srcLine, int sw, int sh, std::uint8_t* dst, int dstLine,
                    Remap r) {
    // The masks and shifts below take the lowest byte of a word as its leftmost pixel.
    static_assert(std::endian::native == std::endian::little);
    const auto at = [&](int sx, int sy) {
        const int x = r.mirrorX ? sh - 1 - sy : sy, y = r.mirrorY ? sw - 1 - sx : sx;
        return dst + static_cast<std::ptrdiff_t>(y) * dstLine + x;
    };
    // Rounded down to multiples of 8: a width of 21 gives 16, and the last 5 columns go through
    // the loop at the end.
    const int sw8 = sw & ~7, sh8 = sh & ~7;
    for (int r0 = 0; r0 < sh8; r0 += 8) {
        for (int c0 = 0; c0 < sw8; c0 += 8) {
            std::uint64_t t[8];
            for (int i = 0; i < 8; ++i)
                std::memcpy(&t[i], src + static_cast<std::ptrdiff_t>(r0 + i) * srcLine + c0, 8);
            // The transpose swaps ever smaller squares: 4 × 4 here, then 2 × 2, then single bytes.
            // After this pass t[0] holds columns 0 to 3 of row 0 and, above them, columns 0 to 3
            // of row 4.
            for (int i = 0; i < 4; ++i) {
                const std::uint64_t a = t[i], b = t[i + 4];
                t[i] = (a & 0x00000000FFFFFFFFull) | (b << 32);
                t[i + 4] = (a >> 32) | (b & 0xFFFFFFFF00000000ull);
            }
            // These are the rows whose partner two further on is in the same half; the others are
            // the partners.
            for (int i : {0, 1, 4, 5}) {
                const std::uint64_t a = t[i], b = t[i + 2], m = 0x0000FFFF0000FFFFull;
                t[i] = (a & m) | ((b & m) << 16);
                t[i + 2] = ((a >> 16) & m) | (b & ~m);
            }
            for (int i : {0, 2, 4, 6}) {
                const std::uint64_t a = t[i], b = t[i + 1], m = 0x00FF00FF00FF00FFull;
                t[i] = (a & m) | ((b & m) << 8);
                t[i + 1] = ((a >> 8) & m) | (b & ~m);
            }
            // t[j] is source column c0 + j, rows r0 … r0 + 7 in its bytes.
            for (int j = 0; j < 8; ++j) {
                // Mirrored, the rows run right to left, so the bytes are reversed and written from
                // where row r0 + 7 lands, the leftmost of the eight. With sh = 16 and r0 = 0 that
                // is x = 8, and row 0 ends up at x = 15.
                const std::uint64_t column = r.mirrorX ? __builtin_bswap64(t[j]) : t[j];
                std::memcpy(at(c0 + j, r.mirrorX ? r0 + 7 : r0), &column, 8);
            }
        }
    }
    // What the blocks left over: for a 21 × 10 plane, columns 16 to 20 of rows 0 to 7, and rows 8
    // and 9 whole.
    for (int sy = 0; sy < sh; ++sy) {
        const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(sy) * srcLine;
        for (int sx = sy < sh8 ? sw8 : 0; sx < sw; ++sx)
            *at(sx, sy) = row[sx];
    }
}

// Moves one plane of size sw × sh onto a plane of size dw × dh at (ox, oy), turned/mirrored, clipped.
void remapPlane(const std::uint8_t* src, int srcLine, int sw, int sh, std::uint8_t* dst, int dstLine, int dw,
                int dh, int ox, int oy, int element, Remap r) {
    const int rw = r.transpose ? sh : sw, rh = r.transpose ? sw : sh;
    // Clips to the canvas, which also keeps source reads in range: with ox = -10, rw = 100 and dw
    // = 50, x runs from 0 to 49 and reads source columns 10 to 59.
    const int x0 = std::max(0, ox), x1 = std::min(dw, ox + rw);
    const int y0 = std::max(0, oy), y1 = std::min(dh, oy + rh);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Pixels stay side by side in this case, so whole runs are copied; a vertical mirror only
    // picks another source row.
    if (!r.transpose && !r.mirrorX) {
        for (int y = y0; y < y1; ++y) {
            const int v = r.mirrorY ? rh - 1 - (y - oy) : y - oy;
            std::memcpy(dst + static_cast<std::ptrdiff_t>(y) * dstLine +
                            static_cast<std::ptrdiff_t>(x0) * element,
                        src + static_cast<std::ptrdiff_t>(v) * srcLine +
                            static_cast<std::ptrdiff_t>(x0 - ox) * element,
                        static_cast<std::size_t>(x1 - x0) * element);
        }
        return;
    }
    // transposeBytes writes every source pixel without clipping, so it may only be used when the
    // whole turned plane lies on the canvas.
    if (r.transpose && element == 1 && x0 == ox && y0 == oy && x1 == ox + rw && y1 == oy + rh) {
        transposeBytes(src, srcLine, sw, sh, dst + static_cast<std::ptrdiff_t>(oy) * dstLine + ox, dstLine,
                       r);
        return;
    }
    // Turns the run-time element size into a constant, so that the copy of each pixel has a fixed
    // length the compiler can inline.
    switch (element) {
    case 1:
        remapTiles<1>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    case 2:
        remapTiles<2>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    case 3:
        remapTiles<3>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    case 4:
        remapTiles<4>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    case 6:
        remapTiles<6>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    case 8:
        remapTiles<8>(src, srcLine, dst, dstLine, x0, x1, y0, y1, ox, oy, rw, rh, r);
        break;
    default:
        break;
    }
}

// Whether every plane holds one byte a pixel, so rows can be averaged byte by byte.
bool bytePlanes(AVPixelFormat format) {
    const auto* d = av_pix_fmt_desc_get(format);
    if (!d || !(d->flags & AV_PIX_FMT_FLAG_PLANAR) ||
        (d->flags & (AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)))
        return false;
    // NV12 fails here, because its chroma samples are two bytes apart.
    for (int i = 0; i < d->nb_components; ++i)
        if (d->comp[i].depth != 8 || d->comp[i].step != 1)
            return false;
    return true;
}

// Plain loops over a row that the compiler turns into SIMD (this file is built for it).
void setRow(const std::uint8_t* __restrict row, std::uint16_t weight, std::uint16_t* __restrict sums,
            int width) {
    // Overwrites what the last output row left, so the sums need no clearing. The largest value,
    // 255 × 256 = 65280, fits in 16 bits.
    for (int x = 0; x < width; ++x)
        sums[x] = static_cast<std::uint16_t>(row[x] * weight);
}

void addRow(const std::uint8_t* __restrict row, std::uint16_t weight, std::uint16_t* __restrict sums,
            int width) {
    // Cannot overflow as long as the weights of one output row add up to no more than 256.
    for (int x = 0; x < width; ++x)
        sums[x] = static_cast<std::uint16_t>(sums[x] + row[x] * weight);
}

void putRow(const std::uint16_t* __restrict sums, std::uint8_t* __restrict out, int width) {
    // Adding 128 rounds to nearest: a white pixel's 65280 becomes 65408, which shifts down to 255.
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>((sums[x] + 128) >> 8);
}

// One plane of `rows` rows made `outRows` high (fewer): each row out is the rows its span covers, each
// weighted by how much of it is covered, in 1/256ths that add up to one (an area filter).
void shrinkRows(const std::uint8_t* src, int srcLine, int width, int rows, std::uint8_t* dst, int dstLine,
                int outRows, std::vector<std::uint16_t>& sums) {
    sums.resize(static_cast<std::size_t>(width));
    // With 1080 rows made 720 the span is 1.5. Output row 0 takes row 0 with weight 171 and row 1
    // with 85; output row 1 takes row 1 with 85 and row 2 with 171.
    const double span = static_cast<double>(rows) / outRows;
    for (int y = 0; y < outRows; ++y) {
        // The minimum stops a rounding error in the product from reaching past the last source
        // row.
        const double top = y * span, bottom = std::min<double>(rows, (y + 1) * span);
        // Weights as differences of rounded running totals: never negative, and 256 in all.
        const auto reached = [&](double at) {
            return static_cast<int>(std::lround(256 * (std::clamp(at, top, bottom) - top) / span));
        };
        bool first = true;
        for (int r = static_cast<int>(top); r < rows && r < bottom; ++r) {
            const int weight = reached(r + 1) - reached(r);
            // A row covered too little to earn a weight is skipped without clearing `first`, so
            // the first row that counts still resets the sums.
            if (weight <= 0)
                continue;
            const std::uint8_t* row = src + static_cast<std::ptrdiff_t>(r) * srcLine;
            if (first)
                setRow(row, static_cast<std::uint16_t>(weight), sums.data(), width);
            else
                addRow(row, static_cast<std::uint16_t>(weight), sums.data(), width);
            first = false;
        }
        putRow(sums.data(), dst + static_cast<std::ptrdiff_t>(y) * dstLine, width);
    }
}

// Every plane of `src` onto `dst` (same format) at luma position (ox, oy).
void remapFrame(const AVFrame* src, AVFrame* dst, int ox, int oy, Remap r) {
    const auto format = static_cast<AVPixelFormat>(dst->format);
    const int planes = av_pix_fmt_count_planes(format);
    for (int p = 0; p < planes; ++p) {
        const Plane plane = planeOf(format, p);
        // Plane sizes round up, so a 5-pixel-wide 4:2:0 picture has 3 chroma columns. The position
        // rounds down instead: an ox of 3 puts chroma at column 1.
        remapPlane(src->data[p], src->linesize[p], AV_CEIL_RSHIFT(src->width, plane.shiftX),
                   AV_CEIL_RSHIFT(src->height, plane.shiftY), dst->data[p], dst->linesize[p],
                   AV_CEIL_RSHIFT(dst->width, plane.shiftX), AV_CEIL_RSHIFT(dst->height, plane.shiftY),
                   ox >> plane.shiftX, oy >> plane.shiftY, plane.element, r);
    }
}

bool ensureFrame(FramePtr& frame, AVPixelFormat format, int width, int height) {
    // A frame that something else still references is replaced, not overwritten. One left without
    // a buffer by a failed allocation isn't writable either, so the next call tries again.
    if (frame && frame->format == format && frame->width == width && frame->height == height &&
        av_frame_is_writable(frame.get()))
        return true;
    frame = makeFrame();
    if (!frame)
        return false;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    return av_frame_get_buffer(frame.get(), 0) >= 0;
}

// `full` picks the black level: luma 0 for full range, 16 for limited 8-bit video.
void fillBlack(AVFrame* frame, int full) {
    ptrdiff_t lines[4];
    for (int i = 0; i < 4; ++i)
        lines[i] = frame->linesize[i];
    const auto format = static_cast<AVPixelFormat>(frame->format);
    av_image_fill_black(frame->data, lines, format, full ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG, frame->width,
                        frame->height);
    const auto* d = av_pix_fmt_desc_get(format);
    // Alpha is the last component and is set to its maximum, 255 at 8 bits. av_write_image_line
    // takes 16-bit samples for any depth, so one prepared row serves all rows.
    if (d->flags & AV_PIX_FMT_FLAG_ALPHA) {
        const int alpha = d->nb_components - 1;
        std::vector<std::uint16_t> opaque(static_cast<std::size_t>(frame->width),
                                          static_cast<std::uint16_t>((1u << d->comp[alpha].depth) - 1));
        for (int y = 0; y < frame->height; ++y)
            av_write_image_line(opaque.data(), frame->data, frame->linesize, d, 0, y, alpha, frame->width);
    }
}

} // namespace

struct Compositor::State {
    // One scaler per step, so that the steps of a draw don't evict each other's context: `before`
    // converts ahead of a turn, `main` makes the final size, `slow` takes the sampled layer to the
    // canvas format.
    Scaler before, main, slow;
    static constexpr int fine = SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    static constexpr int quick = SWS_BILINEAR | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT;
    // Scratch pictures kept between draws and reallocated only when their format or size changes
    // or they are still shared. Each step has its own, because a step reads the previous one's
    // frame while writing.
    FramePtr converted, remapped, shrunk, scaled, layer;
    std::vector<std::uint16_t> sums;
    // Canvases come from a pool: fresh megabytes per frame cost page faults.
    BufferPoolPtr pool;
    AVPixelFormat poolFormat = AV_PIX_FMT_NONE;
    int poolWidth = 0, poolHeight = 0;
};

// Without `black` the pixels are whatever the pooled buffer last held, so the caller must then
// draw over the whole canvas.
Result<FramePtr> Compositor::canvas(AVPixelFormat format, int width, int height, bool black) {
    auto& s = *state_;
    const auto failed = MediaError{"The picture could not be made.", AVERROR(ENOMEM)};
    constexpr int align = 64;
    // Spare rows below the picture, as av_frame_get_buffer leaves: the scaler may write a row pair at once.
    const int rows = FFALIGN(height + 2, 32);
    // A height of 1080 allocates 1088 rows. An empty size becomes -1 and is refused with the other
    // failures.
    const int size = width > 0 && height > 0 ? av_image_get_buffer_size(format, width, rows, align) : -1;
    if (size <= 0)
        return failed;
    // A pool hands out buffers of one size, so another format or size needs a new one. The extra
    // bytes leave room to move the start up to an aligned address.
    if (!s.pool || s.poolFormat != format || s.poolWidth != width || s.poolHeight != height) {
        s.pool.reset(av_buffer_pool_init(static_cast<std::size_t>(size) + align, nullptr));
        s.poolFormat = format, s.poolWidth = width, s.poolHeight = height;
    }
    FramePtr frame = makeFrame();
    if (!s.pool || !frame)
        return failed;
    frame->buf[0] = av_buffer_pool_get(s.pool.get());
    if (!frame->buf[0])
        return failed;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    // Rounds the address up to a multiple of 64: 0x1010 becomes 0x1040.
    auto* start = reinterpret_cast<std::uint8_t*>(
        (reinterpret_cast<std::uintptr_t>(frame->buf[0]->data) + align - 1) & ~std::uintptr_t(align - 1));
    // The planes are laid out for the padded row count while frame->height keeps the visible one,
    // so the spare rows follow each plane.
    if (av_image_fill_arrays(frame->data, frame->linesize, start, format, width, rows, align) < 0)
        return failed;
    frame->extended_data = frame->data;
    const bool rgb = isRGB(format);
    if (black)
        fillBlack(frame.get(), rgb ? 1 : 0);
    // The tags state what madeColour says of the format, so a canvas read back through colourOf is
    // taken for what was drawn.
    frame->color_range = rgb ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    frame->colorspace = rgb ? AVCOL_SPC_RGB : AVCOL_SPC_BT709;
    frame->color_primaries = AVCOL_PRI_BT709;
    frame->color_trc = AVCOL_TRC_BT709;
    return frame;
}

// Tells whether the picture hides the whole canvas, in which case no black is needed beneath it.
// Transforms other than upright ones and quarter turns are answered with false, even if they would
// cover it.
bool Compositor::covers(int canvasWidth, int canvasHeight, int sourceWidth, int sourceHeight,
                        const Affine& m) {
    const double tiny = 1e-9;
    const bool upright =
        std::abs(m.b) < tiny && std::abs(m.c) < tiny && std::abs(m.a) > tiny && std::abs(m.d) > tiny;
    const bool turned =
        std::abs(m.a) < tiny && std::abs(m.d) < tiny && std::abs(m.b) > tiny && std::abs(m.c) > tiny;
    if (!upright && !turned)
        return false;
    // Rounds the edges as draw does, so both agree on the pixels covered: a left edge at 0.4 still
    // counts as 0.
    const QRectF target = m.mapRect(QRectF(0, 0, sourceWidth, sourceHeight));
    return std::lround(target.left()) <= 0 && std::lround(target.top()) <= 0 &&
           std::lround(target.right()) >= canvasWidth && std::lround(target.bottom()) >= canvasHeight;
}

Compositor::Compositor() : state_(std::make_unique<State>()) {}
Compositor::~Compositor() = default;

// Returns false when a frame or a scaler could not be made; a picture with nothing to show is a
// success and leaves the canvas alone. `stage` points at the latest form of the picture and moves
// on after each step, together with its format and colour.
bool Compositor::draw(AVFrame* canvas, const AVFrame* source, const Affine& m, Scaling scaling) {
    auto& s = *state_;
    const int flags = scaling == Scaling::quick ? State::quick : State::fine;
    if (!source || source->width <= 0 || source->height <= 0)
        return true;
    bool fullFormat = false;
    const AVPixelFormat sourceFormat = plainFormat(static_cast<AVPixelFormat>(source->format), fullFormat);
    const AVPixelFormat canvasFormat = static_cast<AVPixelFormat>(canvas->format);
    const Colour canvasC = madeColour(canvasFormat);
    const int w = source->width, h = source->height;

    const double tiny = 1e-9;
    // The tolerance absorbs what sine and cosine leave behind: a quarter turn computed in doubles
    // has about 6e-17 where 0 is meant.
    const bool upright =
        std::abs(m.b) < tiny && std::abs(m.c) < tiny && std::abs(m.a) > tiny && std::abs(m.d) > tiny;
    const bool turned =
        std::abs(m.a) < tiny && std::abs(m.d) < tiny && std::abs(m.b) > tiny && std::abs(m.c) > tiny;

    // A picture in one format and colour, as it goes through the steps.
    const AVFrame* stage = source;
    AVPixelFormat stageFormat = sourceFormat;
    // Reads the source's own format, not the plain twin, so a YUVJ picture is still known as full
    // range.
    Colour stageC = colourOf(*source);

    // Writes the stage into `into` in the canvas's colour and makes that the new stage. `into`
    // must not be the frame the stage already points at.
    const auto convert = [&](Scaler& scaler, FramePtr& into, AVPixelFormat format, int width, int height) {
        if (!ensureFrame(into, format, width, height))
            return false;
        SwsContext* c = scaler.get(stage->width, stage->height, stageFormat, stageC, width, height, format,
                                   canvasC, flags);
        if (!c)
            return false;
        sws_scale(c, stage->data, stage->linesize, 0, stage->height, into->data, into->linesize);
        stage = into.get();
        stageFormat = format;
        stageC = canvasC;
        return true;
    };

    if (!upright && !turned) {
        // Slow path: sample every canvas pixel back into the source, bilinear, in a 4:4:4 working format.
        const AVPixelFormat work = isRGB(canvasFormat) ? AV_PIX_FMT_GBRP : AV_PIX_FMT_YUV444P;
        if (!convert(s.before, s.converted, work, w, h) ||
            !ensureFrame(s.layer, work, canvas->width, canvas->height))
            return false;
        // The layer has the canvas's size and is written over all of it at the end, so pixels the
        // picture doesn't reach must be black.
        fillBlack(s.layer.get(), canvasC.full);
        const double det = m.a * m.d - m.b * m.c;
        // A transform that flattens the picture has no inverse; the layer then stays black.
        if (std::abs(det) > tiny) {
            // Only the box around the transformed picture is visited; the inverse mapping below
            // rejects that box's empty corners.
            const QRectF bounds = m.mapRect(QRectF(0, 0, w, h));
            const int x0 = std::max(0, static_cast<int>(std::floor(bounds.left())));
            const int x1 = std::min(canvas->width, static_cast<int>(std::ceil(bounds.right())));
            const int y0 = std::max(0, static_cast<int>(std::floor(bounds.top())));
            const int y1 = std::min(canvas->height, static_cast<int>(std::ceil(bounds.bottom())));
            for (int y = y0; y < y1; ++y) {
                for (int x = x0; x < x1; ++x) {
                    // Pixels are sampled at their centres, hence the added half here and the half
                    // taken off after the inverse matrix: with the identity, canvas pixel 0 maps
                    // to exactly 0.
                    const double X = x + 0.5 - m.tx, Y = y + 0.5 - m.ty;
                    const double px = (m.d * X - m.c * Y) / det - 0.5, py = (-m.b * X + m.a * Y) / det - 0.5;
                    // A pixel reaches half a unit around its centre, so the picture spans -0.5 to
                    // w - 0.5. The clamp below then repeats the edge pixel within that outer half.
                    if (px < -0.5 || py < -0.5 || px > w - 0.5 || py > h - 0.5)
                        continue;
                    const double cx = std::clamp(px, 0.0, w - 1.0), cy = std::clamp(py, 0.0, h - 1.0);
                    // Held at w - 2 so that a right neighbour exists: with w = 4 and cx = 3, ix is
                    // 2 and fx is 1, which takes all of column 3. A picture one pixel wide uses
                    // column 0 for both.
                    const int ix = std::min(static_cast<int>(cx), w - 2 < 0 ? 0 : w - 2);
                    const int iy = std::min(static_cast<int>(cy), h - 2 < 0 ? 0 : h - 2);
                    const int jx = std::min(ix + 1, w - 1), jy = std::min(iy + 1, h - 1);
                    const double fx = cx - ix, fy = cy - iy;
                    // Both working formats have three full-size planes of one byte per pixel, so
                    // one position serves all three.
                    for (int p = 0; p < 3; ++p) {
                        const std::uint8_t* plane = stage->data[p];
                        const int line = stage->linesize[p];
                        const double top = plane[iy * line + ix] * (1 - fx) + plane[iy * line + jx] * fx;
                        const double bottom = plane[jy * line + ix] * (1 - fx) + plane[jy * line + jx] * fx;
                        s.layer->data[p][y * s.layer->linesize[p] + x] =
                            static_cast<std::uint8_t>(std::lround(top * (1 - fy) + bottom * fy));
                    }
                }
            }
        }
        // The layer already has the canvas's size and colour, so this changes only the pixel
        // format.
        SwsContext* c = s.slow.get(canvas->width, canvas->height, work, canvasC, canvas->width,
                                   canvas->height, canvasFormat, canvasC, flags);
        if (!c)
            return false;
        sws_scale(c, s.layer->data, s.layer->linesize, 0, canvas->height, canvas->data, canvas->linesize);
        return true;
    }

    Remap remap;
    remap.transpose = turned;
    // In a quarter turn c carries source y to canvas x, and b carries source x to canvas y. A
    // clockwise turn has b = 1 and c = -1: transposed and mirrored across, so the source's top
    // left lands at the top right.
    remap.mirrorX = turned ? m.c < 0 : m.a < 0;
    remap.mirrorY = turned ? m.b < 0 : m.d < 0;
    const bool moves = remap.transpose || remap.mirrorX || remap.mirrorY;
    const int rw = turned ? h : w, rh = turned ? w : h;

    // Whole pixels on the canvas: rounding both edges keeps neighbouring pictures edge to edge.
    const QRectF target = m.mapRect(QRectF(0, 0, w, h));
    const int dx = static_cast<int>(std::lround(target.left())),
              dy = static_cast<int>(std::lround(target.top()));
    // The difference of the rounded edges, not a rounded width: from 10.4 to 20.6 it is 21 - 10 =
    // 11, although the picture is 10.2 wide.
    const int dw = static_cast<int>(std::lround(target.right())) - dx;
    const int dh = static_cast<int>(std::lround(target.bottom())) - dy;
    if (dw <= 0 || dh <= 0 || dx >= canvas->width || dy >= canvas->height || dx + dw <= 0 || dy + dh <= 0)
        return true;
    // Compared with the size after the turn: a 1920 × 1080 picture on its side counts as unscaled
    // at 1080 × 1920.
    const bool unscaled = dw == rw && dh == rh;

    if (moves && !remappable(stageFormat, remap.transpose)) {
        const auto* depth = av_pix_fmt_desc_get(stageFormat);
        // The canvas's own format is preferred, since a turned picture of the right size can then
        // go straight to the canvas. Otherwise a format with full-size planes is used, with 16
        // bits when the source has more than 8.
        AVPixelFormat work = remappable(canvasFormat, remap.transpose) ? canvasFormat
                             : isRGB(canvasFormat)                     ? AV_PIX_FMT_GBRP
                             : depth && depth->comp[0].depth > 8       ? AV_PIX_FMT_YUV444P16
                                                                       : AV_PIX_FMT_YUV444P;
        if (!convert(s.before, s.converted, work, w, h))
            return false;
    }
    // Judged after the conversion above, which may have brought the picture into the canvas's
    // format and colour.
    const bool direct = stageFormat == canvasFormat && stageC == canvasC && unscaled;
    if (direct) {
        remapFrame(stage, canvas, dx, dy, remap);
        return true;
    }
    // swscale cannot turn or mirror, so that is done first, at the source's size; the scaler then
    // sees an upright picture of rw × rh.
    if (moves) {
        if (!ensureFrame(s.remapped, stageFormat, rw, rh))
            return false;
        remapFrame(stage, s.remapped.get(), 0, 0, remap);
        stage = s.remapped.get();
    }
    // While playing, a picture shown smaller first loses rows by the area filter above: the scaler works
    // every source row across before it works down, so fewer rows is most of its cost saved.
    if (scaling == Scaling::quick && dh < stage->height && bytePlanes(stageFormat)) {
        // Only the height changes here. The frame already has the final number of rows, which
        // leaves the scaler the width, the format and the colour.
        if (!ensureFrame(s.shrunk, stageFormat, stage->width, dh))
            return false;
        const int planes = av_pix_fmt_count_planes(stageFormat);
        for (int p = 0; p < planes; ++p) {
            const Plane plane = planeOf(stageFormat, p);
            // Chroma planes shrink by their own row counts, rounded up: 1080 rows made 719 take
            // chroma from 540 rows to 360.
            shrinkRows(stage->data[p], stage->linesize[p], AV_CEIL_RSHIFT(stage->width, plane.shiftX),
                       AV_CEIL_RSHIFT(stage->height, plane.shiftY), s.shrunk->data[p], s.shrunk->linesize[p],
                       AV_CEIL_RSHIFT(dh, plane.shiftY), s.sums);
        }
        stage = s.shrunk.get();
    }
    // The scaler writes whole blocks past a row's last pixel: straight onto the canvas only where that lands
    // in the canvas's own padding, else through a picture of the layer's size.
    const bool fills = dx == 0 && dy == 0 && dw == canvas->width && dh == canvas->height;
    if (fills) {
        SwsContext* c = s.main.get(stage->width, stage->height, stageFormat, stageC, dw, dh, canvasFormat,
                                   canvasC, flags);
        if (!c)
            return false;
        sws_scale(c, stage->data, stage->linesize, 0, stage->height, canvas->data, canvas->linesize);
        return true;
    }
    // Scaled whole even when part of it lies off the canvas; the copy below does the clipping.
    if (!convert(s.main, s.scaled, canvasFormat, dw, dh))
        return false;
    // The empty remap is a plain copy: any turn or mirror is already in the stage, and applying it
    // again would undo or double it.
    remapFrame(stage, canvas, dx, dy, {});
    return true;
}

} // namespace media
