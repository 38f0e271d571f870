// Still pictures of an asset or of a composition, as QImage (thumbnails, stills, frame copies). Draws
// through the Renderer, so a still shows what playback and export show.
#pragma once

#include <Media/Asset.h>
#include <Media/Composition.h>
#include <Media/MediaError.h>
#include <Media/VideoComposition.h>

#include <QImage>
#include <QSize>

#include <limits>
#include <memory>

namespace media {

class Renderer;

// Use from one thread at a time; settings apply from the next copyImage().
class ImageGenerator {
public:
    static constexpr Micros infinite = std::numeric_limits<Micros>::max() / 4;

    // The asset's first picture track over its whole length.
    explicit ImageGenerator(AssetPtr asset);
    ImageGenerator(CompositionPtr composition, VideoCompositionPtr videoComposition);
    ~ImageGenerator();
    ImageGenerator(const ImageGenerator&) = delete;
    ImageGenerator& operator=(const ImageGenerator&) = delete;

    // Turns the asset's picture as its display matrix says (an asset source only; a video composition
    // carries its own transforms).
    bool appliesPreferredTrackTransform = false;
    // The image fits inside this size, keeping its shape (empty: its own size).
    QSize maximumSize;
    // Zero both ways gives the exact frame; wider ones let a nearby keyframe answer, which is much faster.
    Micros requestedTimeToleranceBefore = infinite;
    Micros requestedTimeToleranceAfter = infinite;

    // An RGB image (QImage::Format_RGBX8888) of the picture at `time`; `actualTime` gets the time shown.
    Result<QImage> copyImage(Micros time, Micros* actualTime = nullptr);

private:
    Status prepare();
    AssetPtr asset_;
    CompositionPtr composition_;
    VideoCompositionPtr video_;
    std::unique_ptr<Renderer> renderer_;
    bool preparedTransform_ = false;
    QSize preparedSize_;
};

} // namespace media
