/*
 * Keeps the latest camera image and paints it centred over the floor colour, with a repaint
 * requested for each new image.
 */
#include <VantrelUi/Window/CameraPreview.h>

#include <Vantrel/Look/Theme.h>

#include <QPainter>

namespace vantrel {

CameraPreview::CameraPreview(QWidget* parent) : QWidget(parent) {
    setFixedSize(640, 360);
    // Promises Qt that each paint covers the whole widget, which the fill in paintEvent does.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CameraPreview::setImage(const QImage& image) {
    image_ = image;
    update();
}

QRect CameraPreview::pictureRect(QSize picture, QRect box) {
    if (picture.isEmpty() || box.isEmpty())
        return {};
    // A 640x480 picture in the 640x360 box becomes 480x360, drawn at x = 80, y = 0.
    const QSize fitted = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.x() + (box.width() - fitted.width()) / 2, box.y() + (box.height() - fitted.height()) / 2,
            fitted.width(), fitted.height()};
}

void CameraPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), Theme::floor());
    if (!image_.isNull()) {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(pictureRect(image_.size(), rect()), image_);
    }
}

} // namespace vantrel
