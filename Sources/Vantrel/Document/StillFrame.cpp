#include <Vantrel/Document/StillFrame.h>

#include <Media/ImageGenerator.h>
#include <Vantrel/Document/ResultSentences.h>

#include <QBuffer>
#include <QImageWriter>
#include <QSaveFile>

namespace vantrel::StillFrame {

media::Result<QImage> pictureAt(const BuiltMovie& movie, VantrelKit::Micros at) {
    media::ImageGenerator generator(movie.composition, movie.video);
    generator.appliesPreferredTrackTransform = true;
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
        if (picture.isNull() || !writer.write(picture.convertToFormat(QImage::Format_RGB888)))
            data.clear();
    }
    if (data.isEmpty())
        return ResultSentences::stillFailed;
    QSaveFile file(QString::fromStdString(path.string()));
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size() || !file.commit())
        return file.errorString().isEmpty() ? ResultSentences::stillFailed : file.errorString();
    return std::nullopt;
}

} // namespace vantrel::StillFrame
