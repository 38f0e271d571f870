/*
 * Paints a fixed-size, click-through picture from two colours: ink for the outlines and holes,
 * play for the triangle. The static geometry turns a size into coordinates without touching the
 * widget, and paintEvent only strokes and fills what it returns.
 */
#include <VantrelUi/Window/FilmGate.h>

#include <QPainter>
#include <QPainterPath>

namespace vantrel {

namespace {

QColor faded(QColor c, qreal alpha) {
    // Scales the alpha the colour already has, so a translucent ink stays proportionally fainter
    // in each part.
    c.setAlphaF(float(c.alphaF() * alpha));
    return c;
}

} // namespace

FilmGate::FilmGate(QWidget* parent) : QWidget(parent), ink_(Qt::white), play_(Qt::white) {
    setObjectName(QStringLiteral("filmGate"));
    setFixedSize(248, 140);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FilmGate::setColors(const QColor& ink, const QColor& play) {
    ink_ = ink;
    play_ = play;
    update();
}

FilmGate::Geometry FilmGate::geometry(QSizeF size) {
    Geometry g{};
    g.frame = QRectF(1, 1, size.width() - 2, size.height() - 2);
    g.gate = g.frame.adjusted(26, 18, -26, -18);
    // Hole centres are spread evenly from the gate's top edge to its bottom edge. At 248 by 140
    // the rows start at 15, 40.5, 66, 91.5 and 117, and with holes 8 high the centres run from 19
    // to 121.
    for (int i = 0; i < 5; ++i)
        g.holeRows[i] = g.frame.top() + 18 + i * (g.frame.height() - 36) * 0.25 - 4;
    g.holeLeft = g.frame.left() + 8;
    // A hole is 7 wide, so 15 leaves the same margin of 8 as on the left.
    g.holeRight = g.frame.right() - 15;
    const double cx = g.gate.center().x() + 3;
    const double cy = g.gate.center().y();
    g.triangle[0] = {cx - 8, cy - 12};
    g.triangle[1] = {cx + 12, cy};
    g.triangle[2] = {cx - 8, cy + 12};
    return g;
}

void FilmGate::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Geometry g = geometry(size());

    // Strokes one pixel wide sit on the half pixel so that they cover whole pixels.
    auto stroke = [&](const QRectF& r, double radius, double alpha) {
        QPainterPath path;
        path.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
        p.strokePath(path, QPen(faded(ink_, alpha), 1));
    };
    stroke(g.frame, 8, 0.75);
    stroke(g.gate, 2, 0.4);

    QPainterPath holes;
    for (double y : g.holeRows)
        for (double x : {g.holeLeft, g.holeRight})
            holes.addRoundedRect(QRectF(x, y, 7, 8), 1, 1);
    p.fillPath(holes, faded(ink_, 0.85));

    QPainterPath triangle;
    triangle.moveTo(g.triangle[0]);
    triangle.lineTo(g.triangle[1]);
    triangle.lineTo(g.triangle[2]);
    triangle.closeSubpath();
    p.fillPath(triangle, play_);
}

} // namespace vantrel
