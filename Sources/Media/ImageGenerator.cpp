/*
 * Draws one still at a time by asking a Renderer for the picture near a time and copying it into a
 * QImage. prepare() builds that renderer on the first copyImage() and keeps it until the transform
 * switch or the maximum size differs from what it was built with. An asset source is first wrapped
 * in a one-track composition, so both kinds of source are drawn the same way. A failed preparation
 * drops the renderer, and the next call starts afresh.
 */
#include <Media/ImageGenerator.h>
#include <Media/Renderer.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace media {

ImageGenerator::ImageGenerator(AssetPtr asset) : asset_(std::move(asset)) {}

ImageGenerator::ImageGenerator(CompositionPtr composition, VideoCompositionPtr videoComposition)
    : composition_(std::move(composition)), video_(std::move(videoComposition)) {}

ImageGenerator::~ImageGenerator() = default;

Status ImageGenerator::prepare() {
    if (renderer_ && preparedTransform_ == appliesPreferredTrackTransform && preparedSize_ == maximumSize)
        return success();
    if (asset_) {
        const auto track = asset_->firstTrack(MediaType::video);
        if (!track)
            return MediaError::reading(asset_->path(), "it has no picture");
        // Composition time is the asset's own time: the track goes in from 0 to its end.
        Micros end = track->timeRange.end();
        // A track that states no length falls back to the asset's duration, and to infinite when
        // that is missing or not positive either, so the range inserted below is not empty.
        if (end <= 0)
            end = asset_->duration().value_or(0);
        if (end <= 0)
            end = infinite;
        auto composition = std::make_shared<Composition>();
        auto* picture = composition->addMutableTrack(MediaType::video);
        if (auto inserted = picture->insertTimeRange({0, end}, *track, 0); !inserted)
            return inserted.error();
        if (appliesPreferredTrackTransform)
            picture->preferredTransform = track->preferredTransform;
        renderer_ = std::make_unique<Renderer>(std::move(composition), nullptr);
    } else {
        renderer_ = std::make_unique<Renderer>(composition_, video_);
    }
    renderer_->setDecodingThreads(1); // one picture at a time: no frame-thread delay
    QSize size = renderer_->renderSize();
    if (!maximumSize.isEmpty() &&
        (size.width() > maximumSize.width() || size.height() > maximumSize.height())) {
        // The smaller ratio keeps the shape: 1920x1080 into 320x320 gives min(0.167, 0.296), so
        // 320x180. A very flat picture keeps one row: 4000x10 into 100x100 would otherwise round
        // to a height of 0.
        const double scale = std::min(static_cast<double>(maximumSize.width()) / size.width(),
                                      static_cast<double>(maximumSize.height()) / size.height());
        size = QSize(std::max(1, static_cast<int>(std::lround(size.width() * scale))),
                     std::max(1, static_cast<int>(std::lround(size.height() * scale))));
    }
    renderer_->setPictureFormat(AV_PIX_FMT_RGB0, size);
    preparedTransform_ = appliesPreferredTrackTransform;
    preparedSize_ = maximumSize;
    return success();
}

Result<QImage> ImageGenerator::copyImage(Micros time, Micros* actualTime) {
    if (auto prepared = prepare(); !prepared) {
        renderer_.reset();
        return prepared.error();
    }
    auto picture = renderer_->picture(time, std::max<Micros>(0, requestedTimeToleranceBefore),
                                      std::max<Micros>(0, requestedTimeToleranceAfter), actualTime);
    if (!picture)
        return picture.error();
    const AVFrame* frame = picture->get();
    QImage image(frame->width, frame->height, QImage::Format_RGBX8888);
    if (image.isNull())
        return MediaError{"The picture is too large to show.", AVERROR(ENOMEM)};
    // Rows are copied one by one because the frame's linesize may include padding and differ from
    // the image's own stride.
    for (int y = 0; y < frame->height; ++y)
        std::memcpy(image.scanLine(y), frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0],
                    static_cast<std::size_t>(frame->width) * 4);
    return image;
}

} // namespace media
