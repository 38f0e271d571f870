/*
 * Renders one frame of a built movie and stores a picture as PNG. Encoding happens wholly in
 * memory before the file write begins, so a failed encode leaves the target path untouched.
 */
#include <Vantrel/Document/StillFrame.h>

#include <Desktop/WholeFile.h>
#include <Media/ImageGenerator.h>
#include <Vantrel/Document/ResultSentences.h>

extern "C" {
#include <libavutil/error.h>
}

#include <QBuffer>
#include <QImageWriter>

namespace vantrel::StillFrame {

media::Result<QImage> pictureAt(const BuiltMovie& movie, VantrelKit::Micros at) {
    media::ImageGenerator generator(movie.composition, movie.video);
    generator.appliesPreferredTrackTransform = true;
    // Zero tolerance on both sides asks for the frame at that very time, not a neighbour.
    generator.requestedTimeToleranceBefore = 0;
    generator.requestedTimeToleranceAfter = 0;
    return generator.copyImage(at);
}

std::optional<QString> writePng(const QImage& picture, const std::filesystem::path& path) {
    QByteArray data;
    {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "png");
        // RGB888 drops any alpha channel. A null picture and a failed encode both end as empty
        // data, the one sign checked below.
        if (picture.isNull() || !writer.write(picture.convertToFormat(QImage::Format_RGB888)))
            data.clear();
    }
    if (data.isEmpty())
        return ResultSentences::stillFailed;
    // Said as every movie that cannot be written is: "x-frame.png could not be written: the disk is full."
    if (const auto failure = desktop::WholeFile::write(QString::fromStdString(path.string()), data))
        return QString::fromStdString(
            media::MediaError::writing(path.string(), AVERROR(failure->error)).text);
    return std::nullopt;
}

} // namespace vantrel::StillFrame
