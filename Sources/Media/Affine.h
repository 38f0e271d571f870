// A picture transform (a, b, c, d, tx, ty): x' = a·x + c·y + tx, y' = b·x + d·y + ty, y pointing down.
#pragma once

#include <QPointF>
#include <QRectF>
#include <algorithm>

namespace media {

struct Affine {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;

    static Affine translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Affine scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }

    // This transform followed by `next`.
    Affine then(const Affine& next) const {
        return {a * next.a + b * next.c,
                a * next.b + b * next.d,
                c * next.a + d * next.c,
                c * next.b + d * next.d,
                tx * next.a + ty * next.c + next.tx,
                tx * next.b + ty * next.d + next.ty};
    }
    QPointF map(QPointF p) const { return {a * p.x() + c * p.y() + tx, b * p.x() + d * p.y() + ty}; }
    // The smallest upright rectangle holding the mapped corners.
    QRectF mapRect(const QRectF& r) const {
        const QPointF corners[] = {map(r.topLeft()), map(r.topRight()), map(r.bottomLeft()),
                                   map(r.bottomRight())};
        double left = corners[0].x(), right = left, top = corners[0].y(), bottom = top;
        for (const auto& p : corners) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        return {QPointF(left, top), QPointF(right, bottom)};
    }
    bool isIdentity() const { return *this == Affine{}; }

    friend bool operator==(const Affine&, const Affine&) = default;
};

} // namespace media
