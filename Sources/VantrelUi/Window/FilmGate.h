// The drawing on an empty stage: a frame of film with its sprocket holes and a play triangle.
#pragma once

#include <QColor>
#include <QRectF>
#include <QWidget>

namespace vantrel {

class FilmGate : public QWidget {
    Q_OBJECT
public:
    explicit FilmGate(QWidget* parent = nullptr);

    void setColors(const QColor& ink, const QColor& play);
    QColor ink() const { return ink_; }
    QColor play() const { return play_; }

    // The parts of the drawing in a canvas of a size.
    struct Geometry {
        QRectF frame;
        QRectF gate;
        double holeRows[5];
        double holeLeft;
        double holeRight;
        QPointF triangle[3];
    };
    static Geometry geometry(QSizeF size);

    QSize sizeHint() const override { return {248, 140}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor ink_;
    QColor play_;
};

} // namespace vantrel
