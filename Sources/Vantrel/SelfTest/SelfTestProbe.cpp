#include <Vantrel/SelfTest/SelfTestTools.h>

#include <Media/Asset.h>
#include <Media/ImageGenerator.h>

#include <cmath>

namespace vantrel::SelfTest {

Colour sample(const std::filesystem::path& path, double seconds, double xFraction, double yFraction) {
    auto asset = media::Asset::load(path.string());
    if (!asset)
        throw fromMedia(asset.error());
    media::ImageGenerator generator(*asset);
    generator.appliesPreferredTrackTransform = true;
    generator.requestedTimeToleranceBefore = 0;
    generator.requestedTimeToleranceAfter = 0;
    // The time is asked for in 1/600 s, as a movie time made from seconds.
    const auto ticks = std::llround(seconds * 600);
    auto image = generator.copyImage(media::toMicros(ticks, {1, 600}));
    if (!image)
        throw fromMedia(image.error());
    const int x = probeIndex(xFraction, image->width());
    const int y = probeIndex(yFraction, image->height());
    // A picture one pixel wide or high has no pixel off its edge.
    if (image->isNull() || !image->valid(x, y))
        throw Failure("no pixel");
    const QRgb pixel = image->pixel(x, y);
    return {qRed(pixel) / 255.0, qGreen(pixel) / 255.0, qBlue(pixel) / 255.0};
}

} // namespace vantrel::SelfTest
