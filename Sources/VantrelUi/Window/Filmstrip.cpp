/*
 * Paints an edit as stacked layers and feeds left-button drags to a gesture object, which answers
 * through the strip::Target methods that this widget mostly turns into signals. The slow layers
 * (thumbnails, dimming, waveform, sprockets) are kept in the pixmap under_, while selection, marks
 * and playhead are painted afresh over it. A setter that changes something drawn in under_ must
 * clear it, and the next paintEvent then rebuilds it. A change of the playhead alone keeps the
 * pixmap and repaints two narrow rectangles.
 */
#include <VantrelUi/Window/Filmstrip.h>

#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace vantrel {

using VantrelKit::Micros;
using VantrelKit::Reel;

namespace {

QColor faded(QColor c, qreal alpha) {
    // Replaces the colour's own alpha instead of multiplying it.
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

Filmstrip::Filmstrip(QWidget* parent, WenloLook* look)
    : QWidget(parent), look_(look ? *look : WenloLook::shared()) {
    setObjectName(QStringLiteral("filmstrip"));
    setFixedHeight(112);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    connect(&look_, &WenloLook::styleChanged, this, [this] {
        // The waveform and beats in the cached pixmap carry the look's play colour, so a repaint
        // alone would show the old one.
        under_ = QPixmap();
        update();
    });
}

void Filmstrip::setReel(const Reel& reel) {
    if (reel_ == reel)
        return;
    // A playing movie moves only the playhead: the layers under it stay as they were drawn.
    Reel withoutPlayhead = reel;
    // With the playheads made equal, the comparison below tells whether anything else differs.
    withoutPlayhead.playhead = reel_.playhead;
    if (withoutPlayhead == reel_) {
        // Only the playhead moved (thirty times a second while playing): only where it was and is repaint.
        const QRect was = playheadRect();
        // playheadRect reads reel_, so the old rectangle has to be taken before this assignment
        // and the new one after it; otherwise the old needle would stay on screen.
        reel_ = reel;
        update(was);
        update(playheadRect());
        return;
    }
    under_ = QPixmap();
    reel_ = reel;
    update();
}

// Has to use the same x as paintPlayhead, including 0 for an empty reel, and stay at least as wide
// as the needle drawn there. A playhead at x = 100 gives 93 to 107.
QRect Filmstrip::playheadRect() const {
    const Micros d = reel_.duration();
    const double x = d >= 1 ? strip::xOf(reel_.playhead, std::max(1.0, double(width())), d) : 0;
    // The needle is 11 wide; a pixel more each side for antialiasing.
    return QRectF(x - 7, 0, 14, height()).toAlignedRect();
}

void Filmstrip::setFrames(std::vector<FilmFrame> frames) {
    frames_ = std::move(frames);
    under_ = QPixmap();
    update();
}

void Filmstrip::setPeaks(std::vector<float> peaks) {
    peaks_ = std::move(peaks);
    under_ = QPixmap();
    update();
}

void Filmstrip::setBeats(std::vector<Micros> beats) {
    beats_ = std::move(beats);
    under_ = QPixmap();
    update();
}

void Filmstrip::setRemote(bool remote) {
    // No repaint is needed, as no paint method reads this flag; the gesture can ask for it through
    // remote().
    remote_ = remote;
}

int Filmstrip::sprocketCount(double width) {
    // One hole per 26 of width, rounded down: 520 gives 20, and widths below 234 give the minimum
    // of 8.
    return std::max(8, int(width / 26));
}

void Filmstrip::setScrubbing(bool scrubbing) {
    if (scrubbing_ == scrubbing)
        return;
    scrubbing_ = scrubbing;
    emit scrubbingChanged(scrubbing);
}

void Filmstrip::assignReel(const Reel& reel) {
    // If a directly connected slot has already set this same reel, the setReel below finds it
    // equal and returns at once.
    emit reelAssigned(reel);
    // Without a document listening the strip still shows what it asked for.
    setReel(reel);
}

void Filmstrip::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return;
    pressed_ = true;
    startX_ = event->position().x();
    // The press itself counts as a change with no distance, so the gesture hears of it before the
    // pointer moves.
    gesture_.change(startX_, startX_, width());
}

void Filmstrip::mouseMoveEvent(QMouseEvent* event) {
    if (pressed_ && (event->buttons() & Qt::LeftButton))
        gesture_.change(startX_, event->position().x(), width());
}

void Filmstrip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !pressed_)
        return;
    // Cleared before the gesture ends, so that a popup opened by a slot during end(), which may
    // take the mouse grab, does not make event() cancel a gesture that is finishing.
    pressed_ = false;
    gesture_.end(startX_, event->position().x(), width(), event->modifiers() & Qt::ShiftModifier);
}

void Filmstrip::hideEvent(QHideEvent* event) {
    pressed_ = false;
    // A hidden strip may get no release, so the gesture is dropped here, whether or not a button
    // is down.
    gesture_.cancel();
    QWidget::hideEvent(event);
}

bool Filmstrip::event(QEvent* event) {
    // A popup or a modal question took the pointer mid-drag: that gesture will never end.
    if (event->type() == QEvent::UngrabMouse && pressed_) {
        pressed_ = false;
        gesture_.cancel();
    }
    return QWidget::event(event);
}

void Filmstrip::paintEvent(QPaintEvent*) {
    const double width = this->width();
    const double w = std::max(1.0, width);
    const double h = height();
    const Micros d = reel_.duration();
    const qreal ratio = devicePixelRatioF();
    // The pixmap is sized in device pixels: 800 by 112 at ratio 2 needs 1600 by 224. A resize or a
    // move to a screen with another ratio therefore fails this test and rebuilds it.
    if (under_.isNull() || under_.size() != size() * ratio) {
        under_ = QPixmap(size() * ratio);
        under_.setDevicePixelRatio(ratio);
        under_.fill(Qt::transparent);
        QPainter p(&under_);
        paintUnder(p, width, h, d);
    }

    QPainter p(this);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width, h), 4, 4);
    p.drawPixmap(0, 0, under_);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(outline);
    paintSelection(p, w, h, d);
    paintMarks(p, w, d);
    paintPlayhead(p, w, h, d);

    // The border is stroked without the clip, whose edge runs along the stroke's outer side and
    // would thin its corners.
    p.setClipping(false);
    QPainterPath border;
    border.addRoundedRect(QRectF(0.5, 0.5, width - 1, h - 1), 3.5, 3.5);
    p.setPen(QPen(faded(Theme::dim(), 0.4), 1));
    p.setBrush(Qt::NoBrush);
    p.drawPath(border);
}

// The order matters: the dimming lies over the thumbnails but under the waveform and sprockets,
// which keep their full strength outside the selection. Since the dimming is cached too, a changed
// selection has to clear under_, as setReel does.
void Filmstrip::paintUnder(QPainter& p, double width, double h, Micros d) {
    const double w = std::max(1.0, width);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, width, h), 4, 4);
    p.setRenderHint(QPainter::Antialiasing);
    p.setClipPath(outline);
    paintThumbnails(p, w, h);
    if (reel_.selection && d >= 1) {
        const double sx = strip::xOf(reel_.selection->start, w, d);
        const double ex = strip::xOf(reel_.selection->end, w, d);
        p.fillRect(QRectF(0, 0, std::max(0.0, sx), h), faded(Qt::black, 0.5));
        p.fillRect(QRectF(ex, 0, std::max(0.0, w - ex), h), faded(Qt::black, 0.5));
    }
    paintWaveform(p, width, h, d);
    // An empty reel gets a flat line at the height where the waveform would be centred.
    if (d == 0) {
        p.setPen(QPen(faded(Theme::dim(), 0.45), 1));
        p.drawLine(QPointF(10, 0.84 * h), QPointF(width - 10, 0.84 * h));
    }
    paintSprockets(p, width, h);
}

void Filmstrip::paintThumbnails(QPainter& p, double w, double h) {
    if (frames_.empty())
        return;
    const double rowHeight = 0.68 * h;
    const double cell = w / double(frames_.size());
    p.save();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setClipRect(QRectF(0, 0, w, rowHeight), Qt::IntersectClip);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    for (std::size_t i = 0; i < frames_.size(); ++i) {
        const QImage& image = frames_[i].image;
        // A frame without an image leaves its cell blank, and the others keep their places.
        if (image.isNull())
            continue;
        const QRectF box(double(i) * cell, 0, cell, rowHeight);
        // Aspect-filled into the cell and clipped to it, then mirrored and turned about its centre.
        const double scale = std::max(box.width() / image.width(), box.height() / image.height());
        const QSizeF size(image.width() * scale, image.height() * scale);
        const QRectF target(box.center().x() - size.width() / 2, box.center().y() - size.height() / 2,
                            size.width(), size.height());
        p.save();
        // Painter transforms act on a point in reverse order of these calls: it is moved to the
        // origin, mirrored, turned, then moved back. Swapping rotate and scale would change the
        // result for odd quarter turns with a single flip.
        p.translate(box.center());
        p.rotate(double(reel_.quarterTurns % 4) * 90.0);
        p.scale(reel_.flipHorizontal ? -1 : 1, reel_.flipVertical ? -1 : 1);
        p.translate(-box.center());
        p.setClipRect(box, Qt::IntersectClip);
        p.drawImage(target, image);
        p.restore();
    }
    p.restore();
}

void Filmstrip::paintWaveform(QPainter& p, double width, double h, Micros d) {
    const std::size_t m = peaks_.size();
    // The spacing divides by m - 1, so a single peak has no place on the line.
    if (m < 2)
        return;
    const QColor play = look_.play();
    QPainterPath wave;
    for (std::size_t i = 0; i < m; ++i) {
        // The first and last peaks land on the two edges: 5 peaks over 400 stand at 0, 100, 200,
        // 300 and 400.
        const double x = double(i) * width / double(m - 1);
        // Peaks are clamped to 0 to 1, so a bar reaches at most 12% of the height above and below
        // its centre line.
        const double a = std::min(1.0f, std::max(0.0f, peaks_[i])) * 0.12 * h;
        wave.moveTo(x, 0.84 * h - a);
        wave.lineTo(x, 0.84 * h + a);
    }
    p.strokePath(wave, QPen(faded(play, 0.9), 1));
    if (d > 0) {
        p.setPen(QPen(play, 1));
        for (Micros b : beats_) {
            const double x = double(b) * width / double(d);
            p.drawLine(QPointF(x, 1), QPointF(x, 7));
        }
    }
}

void Filmstrip::paintSprockets(QPainter& p, double width, double h) {
    const int k = sprocketCount(width);
    QPainterPath holes;
    for (int i = 0; i < k; ++i) {
        // Each hole is centred in its share of the width: with 520 and 20 holes the first starts
        // at 13 - 3.5 = 9.5.
        const double x = (i + 0.5) * width / k - 3.5;
        holes.addRoundedRect(QRectF(x, 5, 7, 4), 1, 1);
        holes.addRoundedRect(QRectF(x, 0.68 * h - 9, 7, 4), 1, 1);
    }
    p.fillPath(holes, faded(Theme::floor(), 0.78));
}

void Filmstrip::paintSelection(QPainter& p, double w, double h, Micros d) {
    if (!reel_.selection || d < 1)
        return;
    const QColor colour = wenloColor(look_.style().color(WenloPart::selection));
    const double sx = strip::xOf(reel_.selection->start, w, d);
    const double ex = strip::xOf(reel_.selection->end, w, d);
    // At least 1 wide, so a selection too short for the scale still shows.
    p.fillRect(QRectF(sx, 0, std::max(1.0, ex - sx), h), faded(colour, 0.22));
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    for (double x : {sx, ex}) {
        // Handles are centred on the exact edges, and the knobs sit at 0.34 of the height, the
        // middle of the thumbnail row.
        p.drawRect(QRectF(x - 1.5, 0, 3, h));
        p.drawEllipse(QRectF(x - 4.5, 0.34 * h - 4.5, 9, 9));
    }
}

void Filmstrip::paintMarks(QPainter& p, double w, Micros d) {
    if (d < 1)
        return;
    p.setPen(Qt::NoPen);
    p.setBrush(wenloColor(look_.style().color(WenloPart::markers)));
    for (const auto& mark : reel_.marks) {
        const double x = strip::xOf(mark.at, w, d);
        const QPointF triangle[] = {{x, 2}, {x + 4, 10}, {x - 4, 10}};
        p.drawPolygon(triangle, 3);
    }
}

void Filmstrip::paintPlayhead(QPainter& p, double w, double h, Micros d) {
    const double x = d >= 1 ? strip::xOf(reel_.playhead, w, d) : 0;
    const QColor play = look_.play();
    p.setPen(Qt::NoPen);
    p.setBrush(play);
    p.drawRect(QRectF(x - 1, 0, 2, h));
    // Widening this needle also means widening playheadRect, or moving it would leave traces.
    const QPointF needle[] = {{x - 5.5, 1}, {x + 5.5, 1}, {x, 9}};
    p.drawPolygon(needle, 3);
}

} // namespace vantrel
