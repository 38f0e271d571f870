// The camera's live picture, scaled to fit with its proportions kept, on the floor colour.
#pragma once

#include <QImage>
#include <QWidget>

namespace vantrel {

class CameraPreview : public QWidget {
    Q_OBJECT
public:
    explicit CameraPreview(QWidget* parent = nullptr);
    void setImage(const QImage& image);
    const QImage& image() const { return image_; }
    // Where the picture is drawn: the whole picture, letterboxed.
    static QRect pictureRect(QSize picture, QRect box);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage image_;
};

} // namespace vantrel
