// Decoded pictures become images without the scaler writing outside them, whatever their size and format.
#include <Media/Compositor.h>
#include <Media/PictureImage.h>

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace media;

namespace {

// 0x3050C0 in BT.709 limited range.
constexpr int lumaOf = 86, blueOf = 180, redOf = 109;
constexpr QRgb colourMade = qRgb(48, 80, 192);

FramePtr flatFrame(AVPixelFormat format, int width, int height) {
    FramePtr frame = makeFrame();
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->colorspace = AVCOL_SPC_BT709;
    frame->color_range = AVCOL_RANGE_MPEG;
    EXPECT_GE(av_frame_get_buffer(frame.get(), 0), 0);
    for (AVBufferRef* buffer : frame->buf)
        if (buffer)
            std::memset(buffer->data, 0, buffer->size); // lines of 8-bit samples are written by OR
    const auto* d = av_pix_fmt_desc_get(format);
    for (int c = 0; c < d->nb_components; ++c) {
        const int value = (c == 0 ? lumaOf : c == 1 ? blueOf : redOf) << (d->comp[c].depth - 8);
        const int w = c ? AV_CEIL_RSHIFT(width, d->log2_chroma_w) : width;
        const int h = c ? AV_CEIL_RSHIFT(height, d->log2_chroma_h) : height;
        const std::vector<std::uint16_t> line(static_cast<std::size_t>(w), static_cast<std::uint16_t>(value));
        for (int y = 0; y < h; ++y)
            av_write_image_line2(line.data(), frame->data, frame->linesize, d, 0, y, c, w, 2);
    }
    return frame;
}

bool near(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= 3 && std::abs(qGreen(a) - qGreen(b)) <= 3 &&
           std::abs(qBlue(a) - qBlue(b)) <= 3;
}

} // namespace

// Widths that are not a multiple of 16 or 32 (a turned 1080p or 360p movie, a phone, a 2 × 2 movie) and odd
// heights, from the formats decoders give, into each image format, at the same size and scaled.
TEST(PictureImageTest, ConversionsStayInsideTheirLayoutAndMakeTheColour) {
    std::vector<QSize> sizes;
    const int heights[] = {1, 2, 3, 7, 31, 64, 99};
    for (int w = 1; w <= 70; ++w)
        sizes.emplace_back(w, heights[std::size_t(w) % std::size(heights)]);
    for (const QSize size : {QSize(360, 640), QSize(648, 360), QSize(1000, 562), QSize(1080, 1920),
                             QSize(1080, 607), QSize(2, 2), QSize(1920, 1081)})
        sizes.push_back(size);
    const AVPixelFormat sources[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUV422P10LE,
                                     AV_PIX_FMT_YUV444P};
    struct Target {
        QImage::Format format;
        const char* name;
    };
    const Target targets[] = {{QImage::Format_RGB32, "RGB32"}, {QImage::Format_RGBX8888, "RGBX8888"}};
    constexpr std::size_t guard = 4096;
    constexpr std::uint8_t untouched = 0xA5;

    PictureImage images;
    for (const AVPixelFormat source : sources) {
        for (const QSize size : sizes) {
            // The same size (the player's built movies) and scaled from a larger picture (a file played in a
            // window of another size).
            const FramePtr same = flatFrame(source, size.width(), size.height());
            const FramePtr larger = flatFrame(source, size.width() * 2 + 3, size.height() + 5);
            for (const auto& [from, flags] :
                 {std::pair{same.get(), SWS_POINT}, {larger.get(), SWS_BILINEAR}}) {
                for (const Target& target : targets) {
                    SCOPED_TRACE(testing::Message()
                                 << av_get_pix_fmt_name(source) << " " << from->width << "x" << from->height
                                 << " into " << size.width() << "x" << size.height() << " " << target.name);
                    const ImageLayout layout = ImageLayout::of(size);
                    ASSERT_GT(layout.bytes, 0);
                    std::vector<std::uint8_t> memory(std::size_t(layout.bytes) + guard + 64, untouched);
                    // 64-byte aligned, as the helper's own buffers are.
                    auto* start = reinterpret_cast<std::uint8_t*>(
                        (reinterpret_cast<std::uintptr_t>(memory.data()) + 63) & ~std::uintptr_t(63));
                    ASSERT_TRUE(images.convert(*from, size, target.format, flags, start));
                    const std::uint8_t* after = start + layout.bytes;
                    const auto* end = memory.data() + memory.size();
                    EXPECT_EQ(std::count(after, end, untouched), end - after) << "written past the layout";

                    const QImage image(start, size.width(), size.height(), layout.bytesPerLine,
                                       target.format);
                    bool right = true;
                    for (int y = 0; y < size.height() && right; ++y)
                        for (int x = 0; x < size.width() && right; ++x)
                            right = near(image.pixel(x, y), colourMade);
                    EXPECT_TRUE(right) << "a pixel is not the colour";
                }
            }
        }
    }
}

TEST(PictureImageTest, ImagesKeepTheirPixelsAfterTheHelperMovesOn) {
    PictureImage images;
    const FramePtr frame = flatFrame(AV_PIX_FMT_YUV420P, 360, 640);
    std::vector<QImage> kept;
    for (int i = 0; i < 5; ++i)
        kept.push_back(images.convert(*frame, {360, 640}));
    const QImage other = images.convert(*frame, {100, 50}); // a new size: a new pool
    ASSERT_FALSE(other.isNull());
    for (const QImage& image : kept) {
        ASSERT_EQ(image.size(), QSize(360, 640));
        EXPECT_EQ(image.format(), QImage::Format_RGB32);
        EXPECT_TRUE(near(image.pixel(359, 639), colourMade));
        EXPECT_EQ(image.bytesPerLine() % 64, 0);
    }
    // Every image is its own until it is dropped.
    EXPECT_NE(kept[0].constBits(), kept[1].constBits());
    EXPECT_TRUE(images.convert(*frame, {0, 10}).isNull());
    EXPECT_TRUE(images.convert(*frame, {10, 10}, QImage::Format_Indexed8).isNull());
}

// A layer drawn onto part of a canvas changes nothing outside its own rectangle, whatever the canvas format.
TEST(PictureImageTest, ALayerOnPartOfACanvasLeavesTheRestAlone) {
    const AVPixelFormat canvases[] = {AV_PIX_FMT_YUV420P, AV_PIX_FMT_RGB0, AV_PIX_FMT_YUV422P10LE,
                                      AV_PIX_FMT_BGRA};
    struct Layer {
        QSize source;
        QRect onCanvas;
    } layers[] = {
        {{37, 23}, {3, 5, 45, 31}},   {{37, 23}, {50, 20, 45, 31}}, {{64, 48}, {0, 0, 99, 40}},
        {{30, 40}, {36, 10, 30, 40}}, {{17, 9}, {1, 1, 97, 57}},    {{2, 2}, {40, 30, 2, 2}},
    };
    Compositor compositor;
    for (const AVPixelFormat format : canvases) {
        for (const Layer& layer : layers) {
            SCOPED_TRACE(testing::Message() << av_get_pix_fmt_name(format) << " layer at "
                                            << layer.onCanvas.x() << "," << layer.onCanvas.y() << " "
                                            << layer.onCanvas.width() << "x" << layer.onCanvas.height());
            auto canvas = compositor.canvas(format, 99, 61, true);
            ASSERT_TRUE(canvas);
            AVFrame* c = canvas->get();
            const auto* d = av_pix_fmt_desc_get(format);
            const int planes = av_pix_fmt_count_planes(format);
            std::vector<std::vector<std::uint8_t>> before;
            for (int p = 0; p < planes; ++p) {
                const bool chroma = !(d->flags & AV_PIX_FMT_FLAG_RGB) && p > 0;
                const int rows = AV_CEIL_RSHIFT(c->height, chroma ? d->log2_chroma_h : 0);
                before.emplace_back(c->data[p], c->data[p] + std::ptrdiff_t(c->linesize[p]) * rows);
            }

            const FramePtr source =
                flatFrame(AV_PIX_FMT_YUV420P, layer.source.width(), layer.source.height());
            const QRect r = layer.onCanvas;
            const Affine place = Affine::scale(double(r.width()) / layer.source.width(),
                                               double(r.height()) / layer.source.height())
                                     .then(Affine::translation(r.x(), r.y()));
            ASSERT_TRUE(compositor.draw(c, source.get(), place));

            int changed = 0;
            for (int p = 0; p < planes; ++p) {
                const bool chroma = !(d->flags & AV_PIX_FMT_FLAG_RGB) && p > 0;
                const int sx = chroma ? d->log2_chroma_w : 0, sy = chroma ? d->log2_chroma_h : 0;
                const int bytes = p == 0 && (d->flags & AV_PIX_FMT_FLAG_RGB) ? 4 : (d->comp[0].depth + 7) / 8;
                for (int y = 0; y < AV_CEIL_RSHIFT(c->height, sy); ++y)
                    for (int x = 0; x < AV_CEIL_RSHIFT(c->width, sx); ++x) {
                        // A sample wholly outside the layer.
                        const QRect covers(x << sx, y << sy, 1 << sx, 1 << sy);
                        if (covers.intersects(r))
                            continue;
                        const std::ptrdiff_t at = std::ptrdiff_t(y) * c->linesize[p] + x * bytes;
                        changed += std::memcmp(c->data[p] + at, before[std::size_t(p)].data() + at,
                                               std::size_t(bytes)) != 0;
                    }
            }
            EXPECT_EQ(changed, 0) << "samples outside the layer changed";
        }
    }
}

// A picture drawn smaller while playing first loses rows by an area average: every canvas row shows the
// bands of source rows it covers, a row within one band shows its colour unchanged (a grey stays grey), and
// the chroma rows keep to their luma rows.
TEST(PictureImageTest, QuickDrawingKeepsEveryRowInPlace) {
    const struct {
        AVPixelFormat format;
        QSize source, canvas;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, {1920, 1080}, {1108, 623}}, {AV_PIX_FMT_YUV420P, {3840, 2160}, {640, 360}},
        {AV_PIX_FMT_YUV420P, {99, 75}, {37, 23}},        {AV_PIX_FMT_YUVJ420P, {360, 640}, {101, 179}},
        {AV_PIX_FMT_YUV444P, {300, 200}, {150, 67}},     {AV_PIX_FMT_YUV420P, {64, 48}, {64, 1}},
    };
    // Eight bands down the picture, each with its own luma and chroma.
    constexpr int bands = 8;
    const int luma[bands] = {16, 235, 126, 60, 200, 100, 150, 30};
    const int chroma[bands] = {128, 60, 200, 128, 16, 240, 90, 170};
    Compositor compositor;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << av_get_pix_fmt_name(c.format) << " " << c.source.width() << "x" << c.source.height()
                     << " to " << c.canvas.width() << "x" << c.canvas.height());
        const auto* d = av_pix_fmt_desc_get(c.format);
        const int sy = d->log2_chroma_h;
        const int chromaRows = AV_CEIL_RSHIFT(c.source.height(), sy);
        // A band is whole chroma rows, so that luma and chroma bands change on the same rows.
        const auto bandOf = [&](int lumaRow) { return (lumaRow >> sy) * bands / chromaRows; };
        FramePtr source = flatFrame(c.format, c.source.width(), c.source.height());
        for (int p = 0; p < 3; ++p) {
            const int rows = p ? chromaRows : c.source.height();
            const int width = p ? AV_CEIL_RSHIFT(c.source.width(), d->log2_chroma_w) : c.source.width();
            for (int y = 0; y < rows; ++y) {
                const int band = bandOf(p ? y << sy : y);
                std::memset(source->data[p] + std::ptrdiff_t(y) * source->linesize[p],
                            p ? chroma[band] : luma[band], std::size_t(width));
            }
        }
        auto canvas = compositor.canvas(AV_PIX_FMT_YUV420P, c.canvas.width(), c.canvas.height(), false);
        ASSERT_TRUE(canvas);
        AVFrame* out = canvas->get();
        const Affine fill = Affine::scale(double(c.canvas.width()) / c.source.width(),
                                          double(c.canvas.height()) / c.source.height());
        ASSERT_TRUE(compositor.draw(out, source.get(), fill, Scaling::quick));

        // Each canvas row against the bands of the source rows it covers, in its plane's own rows. A full
        // range source comes out in limited range.
        const bool full = c.format == AV_PIX_FMT_YUVJ420P;
        const auto limited = [&](int v, bool isChroma) {
            if (!full)
                return v;
            return isChroma ? int(std::lround(128 + (v - 128) * 224.0 / 255))
                            : int(std::lround(16 + v * 219.0 / 255));
        };
        const auto check = [&](int plane, int rows, int sourceRows, const int(&values)[bands], int shift) {
            const int x = AV_CEIL_RSHIFT(c.canvas.width(), plane ? 1 : 0) / 2;
            for (int y = 0; y < rows; ++y) {
                const double top = double(y) * sourceRows / rows, bottom = double(y + 1) * sourceRows / rows;
                const int first = bandOf(int(top) << shift);
                const int last = bandOf(std::min(sourceRows - 1, int(std::ceil(bottom)) - 1) << shift);
                int low = 255, high = 0;
                for (int b = first; b <= last; ++b) {
                    const int value = limited(values[b], plane > 0);
                    low = std::min(low, value), high = std::max(high, value);
                }
                const int v = out->data[plane][std::ptrdiff_t(y) * out->linesize[plane] + x];
                EXPECT_GE(v, low - 1) << "plane " << plane << " row " << y;
                EXPECT_LE(v, high + 1) << "plane " << plane << " row " << y;
            }
        };
        check(0, c.canvas.height(), c.source.height(), luma, 0);
        if (sy == 1) // a 4:2:0 source's chroma rows are shrunk as they are, not made again
            for (int p : {1, 2})
                check(p, AV_CEIL_RSHIFT(c.canvas.height(), 1), chromaRows, chroma, sy);
    }
}
