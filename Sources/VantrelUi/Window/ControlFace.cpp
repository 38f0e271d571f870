/*
 * Draws the framed faces of the controls and the symbols and captions placed on them. A face works
 * out its foreground from its ink, on state and enabled state, and refresh puts that colour into
 * its palette, from which the child pieces read it when they paint. Changes of size go through
 * relayout instead. Captions measure themselves with the same font fitting in heightForWidth and
 * in paintEvent, so the height asked for matches what is drawn.
 */
#include <VantrelUi/Window/ControlFace.h>

#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QEvent>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace vantrel {

namespace {

// The fill uses this radius as it is; the frame and the focus ring take off their own inset, so
// that the curves stay parallel.
constexpr qreal cornerRadius = 5;

QFont faceFont(int pixelSize) {
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(QFont::Medium);
    return f;
}

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

} // namespace

// Without a look of its own the face uses the shared one. It is held by reference, so it must
// outlive the face.
ControlFace::ControlFace(Qt::Orientation contentDirection, QWidget* parent, WenloLook* look)
    : QToolButton(parent), look_(look ? *look : WenloLook::shared()),
      content_(new QBoxLayout(
          contentDirection == Qt::Horizontal ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, this)) {
    content_->setSpacing(contentDirection == Qt::Horizontal ? 4 : 2);
    if (contentDirection == Qt::Horizontal) {
        content_->setAlignment(Qt::AlignCenter);
    } else {
        // A column is centred by equal stretches above and below, not by the layout's alignment: an
        // aligned layout gets only its one-line height, and a caption that wraps to two lines in a
        // narrow cell would be cut at the top and the bottom.
        content_->addStretch(1);
        content_->addStretch(1);
    }
    // Reached with Tab, never taken by a click: after a click Space and the arrows still belong to the
    // document. A focused face takes Space and Return itself (the window's key filter lets them through).
    setFocusPolicy(Qt::TabFocus);
    setAutoRaise(false);
    setFont(faceFont(12));
    // A new style can change the ink, so the palette is worked out again each time.
    connect(&look_, &WenloLook::styleChanged, this, &ControlFace::refresh);
    relayout();
    refresh();
}

void ControlFace::setOn(bool on) {
    if (on_ == on)
        return;
    on_ = on;
    refresh();
}

// Only the geometry depends on this flag, so relayout is enough and the colours stay.
void ControlFace::setFills(bool fills) {
    if (fills_ == fills)
        return;
    fills_ = fills;
    relayout();
}

void ControlFace::setTall(bool tall) {
    if (tall_ == tall)
        return;
    tall_ = tall;
    relayout();
}

void ControlFace::setInk(const QString& ink) {
    if (ink_ == ink)
        return;
    ink_ = ink;
    refresh();
}

// A column starts with two stretches, so its first piece goes in at index 1 and the next at index
// 2, with the last stretch kept at the end. Pieces therefore appear in the order in which they are
// added.
void ControlFace::addContent(QWidget* piece, int stretch, Qt::Alignment alignment) {
    piece->setAttribute(Qt::WA_TransparentForMouseEvents);
    // In a column, between the two stretches.
    if (content_->direction() == QBoxLayout::TopToBottom)
        content_->insertWidget(content_->count() - 1, piece, stretch, alignment);
    else
        content_->addWidget(piece, stretch, alignment);
    updateGeometry();
}

QColor ControlFace::inkColor(const WenloLook& look, bool on, const QString& ink) {
    if (!ink.isEmpty())
        return look.buttonInk(ink, on);
    if (on)
        return look.play();
    return wenloColor(look.style().color(WenloPart::buttons));
}

QColor ControlFace::inkColor() const {
    return inkColor(look_, on_, ink_);
}

QColor ControlFace::foreground() const {
    return isEnabled() ? inkColor() : Theme::dim();
}

// Static, so a face can be painted without a widget; the painter's state is saved and restored
// around it.
void ControlFace::paintFace(QPainter& painter, const QRectF& rect, const QColor& ink, bool enabled) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, cornerRadius, cornerRadius);
    painter.fillPath(shape, withAlpha(Theme::floor(), 0.92));
    // The glow runs from the top edge to the middle. Below that the gradient repeats its last
    // colour, which is fully transparent, so the lower half keeps the plain fill.
    QLinearGradient glow(rect.topLeft(), QPointF(rect.left(), rect.center().y()));
    glow.setColorAt(0, withAlpha(ink, enabled ? 0.18 : 0.05));
    glow.setColorAt(1, withAlpha(ink, 0));
    painter.fillPath(shape, glow);
    // The stroke lies inside the border: half a pixel in from each edge.
    QPainterPath frame;
    // A pen one pixel wide reaches half a pixel to either side of its path, so this inset makes it
    // cover exactly the outermost pixel.
    const QRectF inner = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    frame.addRoundedRect(inner, cornerRadius - 0.5, cornerRadius - 0.5);
    QPen pen(withAlpha(ink, enabled ? 0.85 : 0.28), 1);
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(frame);
    painter.restore();
}

// The same floors as in relayout, and they must change together. Content of 10x12 still asks for
// 26x24, or 26x46 when tall; a filling face has no floor for its width.
QSize ControlFace::minimumSizeHint() const {
    const QSize inner = content_->minimumSize();
    return {std::max(fills_ ? 0 : 26, inner.width()), std::max(tall_ ? 46 : 24, inner.height())};
}

QSize ControlFace::sizeHint() const {
    const QSize inner = content_->sizeHint();
    return {std::max(fills_ ? 0 : 26, inner.width()), std::max(tall_ ? 46 : 24, inner.height())};
}

void ControlFace::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintFace(painter, QRectF(rect()), inkColor(), isEnabled());
    if (!hasFocus())
        return;
    // The keyboard focus: a ring two pixels wide just inside the face's edge.
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath ring;
    // With an inset of one pixel the two-pixel pen covers the outer two pixels and is not clipped
    // by the widget's edge.
    ring.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), cornerRadius - 1, cornerRadius - 1);
    painter.setPen(QPen(palette().color(QPalette::Highlight), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(ring);
}

void ControlFace::changeEvent(QEvent* event) {
    // The foreground depends on the enabled state, so the palette must follow it for the content
    // to turn dim or regain its ink.
    if (event->type() == QEvent::EnabledChange)
        refresh();
    QToolButton::changeEvent(event);
}

bool ControlFace::event(QEvent* event) {
    // A child added through the layout directly is kept out of the way of clicks too.
    if (event->type() == QEvent::ChildAdded) {
        // The event can arrive while the child's own constructor has still to run, so only its
        // QWidget part is touched.
        auto* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType())
            static_cast<QWidget*>(child)->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    return QToolButton::event(event);
}

void ControlFace::refresh() {
    QPalette p = palette();
    const QColor fg = foreground();
    // All three groups get the same colour because foreground has already chosen between ink and
    // dim. An inactive window therefore does not change the face, and Qt's own disabled grey does
    // not show through.
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::WindowText, fg);
        p.setColor(group, QPalette::ButtonText, fg);
        p.setColor(group, QPalette::Text, fg);
    }
    setPalette(p);
    update();
}

// Applies the flags to margins, minimum size and policy. A filling tall face gets margins of 3 and
// 4 and a minimum height of 46; a plain one gets 6 and 0 and a minimum of 26x24. A minimum width
// of 0 sets no limit, so a layout falls back on minimumSizeHint.
void ControlFace::relayout() {
    const int side = fills_ ? 3 : 6;
    const int vertical = tall_ ? 4 : 0;
    content_->setContentsMargins(side, vertical, side, vertical);
    setMinimumSize(fills_ ? 0 : 26, tall_ ? 46 : 24);
    setSizePolicy(fills_ ? QSizePolicy::Expanding : QSizePolicy::Preferred, QSizePolicy::Preferred);
    updateGeometry();
    update();
}

FaceSymbol::FaceSymbol(const QString& symbol, int size, QWidget* parent)
    : QWidget(parent), symbol_(symbol), size_(size) {
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void FaceSymbol::setSymbol(const QString& symbol) {
    if (symbol_ == symbol)
        return;
    symbol_ = symbol;
    update();
}

// The colour is read from the palette at each paint, so a change made by the face needs no call to
// the symbol. A symbol that yields no pixmap leaves the square empty.
void FaceSymbol::paintEvent(QPaintEvent*) {
    const QPixmap glyph =
        Icons::pixmap(symbol_, palette().color(QPalette::WindowText), size_, devicePixelRatioF());
    if (glyph.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, glyph);
}

FaceCaption::FaceCaption(const QString& text, int pixelSize, QWidget* parent)
    : QWidget(parent), text_(text), pixelSize_(pixelSize) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth only when the policy carries this flag; overriding the
    // methods is not enough.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FaceCaption::setText(const QString& text) {
    if (text_ == text)
        return;
    text_ = text;
    updateGeometry();
    update();
}

QFont FaceCaption::fontOf(int pixelSize) const {
    return faceFont(pixelSize);
}

namespace {

// The lines a text breaks into at a width, with the widest word allowed to overflow.
int linesNeeded(const QString& text, const QFont& font, qreal width, bool& overflows) {
    // Breaks at word boundaries only, so a single word wider than the line shows up as overflow.
    // The 0.01 absorbs rounding in the measured width.
    QTextLayout layout(text, font);
    QTextOption option(Qt::AlignHCenter);
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    overflows = false;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        overflows = overflows || line.naturalTextWidth() > width + 0.01;
        ++lines;
    }
    layout.endLayout();
    return lines;
}

} // namespace

// Tries whole pixel sizes downwards until the text needs at most two lines and no word sticks out.
// A size of 10 tries 10, 9, 8 and 7. The width is raised to at least 1, as a layout may ask before
// there is any room.
int FaceCaption::fittedPixelSize(int width) const {
    const int smallest = int(std::ceil(pixelSize_ * 0.7));
    for (int size = pixelSize_; size >= smallest; --size) {
        bool overflows = false;
        if (linesNeeded(text_, fontOf(size), std::max(1, width), overflows) <= 2 && !overflows)
            return size;
    }
    return smallest;
}

// Prefers the whole text on one line at full size; narrower cells are answered by heightForWidth.
QSize FaceCaption::sizeHint() const {
    const QFontMetrics metrics(fontOf(pixelSize_));
    return {metrics.horizontalAdvance(text_), heightForWidth(metrics.horizontalAdvance(text_))};
}

// A width of zero lets a narrow cell squeeze the caption, which then wraps, shrinks or is cut.
QSize FaceCaption::minimumSizeHint() const {
    return {0, QFontMetrics(fontOf(pixelSize_)).height()};
}

int FaceCaption::heightForWidth(int width) const {
    const QFont font = fontOf(fittedPixelSize(width));
    bool overflows = false;
    // Held between one and two lines, the most that paintEvent draws, even if the text needs more
    // at the smallest size.
    const int lines = std::min(2, std::max(1, linesNeeded(text_, font, std::max(1, width), overflows)));
    return lines * QFontMetrics(font).lineSpacing();
}

void FaceCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    const QFont font = fontOf(fittedPixelSize(width()));
    painter.setFont(font);
    const QFontMetricsF metrics(font);
    QTextLayout layout(text_, font);
    QTextOption option(Qt::AlignHCenter);
    // Unlike the measuring above, this may break inside a word, so a word too wide even at the
    // smallest size continues on the next line.
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QList<QTextLine> lines;
    // Each line needs its width before the next is created, since the width decides where the next
    // one starts.
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width()), lines << line;
    layout.endLayout();
    const int shown = std::min<int>(2, int(lines.size()));
    const qreal total = shown * metrics.lineSpacing();
    // Centres the block of lines: two lines of 12 in a height of 30 start at y = 3.
    qreal y = (height() - total) / 2;
    for (int i = 0; i < shown; ++i) {
        QString text = text_.mid(lines[i].textStart(), lines[i].textLength());
        // The last line shown carries what did not fit, cut with an ellipsis.
        if (i == shown - 1 && lines.size() > shown)
            text = metrics.elidedText(text_.mid(lines[i].textStart()).simplified(), Qt::ElideRight, width());
        painter.drawText(QRectF(0, y, width(), metrics.lineSpacing()), Qt::AlignHCenter | Qt::AlignVCenter,
                         text.trimmed());
        y += metrics.lineSpacing();
    }
}

} // namespace vantrel
