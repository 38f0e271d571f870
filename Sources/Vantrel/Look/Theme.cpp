/*
 * Supplies the dark colours, the mark image and one line of status text. The palette is built from
 * the named colours, so a change to one of them reaches each role that uses it. The mark goes
 * through a chain: load the file, crop it to its bright part, work out the shown size, then scale
 * to twice that; image() does this once and keeps the result.
 */
#include <Vantrel/Look/Theme.h>

#include <cmath>

namespace vantrel {

namespace Theme {

QColor floor() {
    return QColor(12, 12, 12);
}
QColor dim() {
    return QColor(154, 154, 154);
}
QColor well() {
    return QColor(22, 22, 22);
}
QColor fail() {
    return QColor(237, 77, 56);
}
QColor nsFloor() {
    return floor();
}

QPalette darkPalette() {
    const QColor text(235, 235, 235);
    QPalette p;
    p.setColor(QPalette::Window, floor());
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, well());
    p.setColor(QPalette::AlternateBase, QColor(30, 30, 30));
    p.setColor(QPalette::ToolTipBase, well());
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, dim());
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, well());
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, fail());
    p.setColor(QPalette::Light, QColor(60, 60, 60));
    p.setColor(QPalette::Midlight, QColor(44, 44, 44));
    p.setColor(QPalette::Mid, QColor(34, 34, 34));
    p.setColor(QPalette::Dark, QColor(8, 8, 8));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x78, 0xD6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x2A, 0x78, 0xD6));
    // Must come after the calls above: setColor() without a group sets the role for all groups,
    // Disabled included, and would undo the dimming.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dim());
    return p;
}

} // namespace Theme

namespace WenloMark {

// Finds the smallest box round all bright pixels and copies it with a small margin. An empty
// picture, or one with no bright pixel, comes back unchanged.
QImage croppedToChip(const QImage& image) {
    const int w = image.width(), h = image.height();
    if (w < 1 || h < 1)
        return image;
    // Premultiplied RGBA, top row first: transparent pixels are zero and never bright.
    const QImage buffer = image.convertToFormat(QImage::Format_RGBA8888_Premultiplied);
    if (buffer.isNull())
        return image;
    // The box starts inside out, so the first bright pixel sets all four sides; maxX still at -1
    // means none was found.
    int minX = w, maxX = -1, minY = h, maxY = -1;
    for (int y = 0; y < h; ++y) {
        const uchar* row = buffer.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            const uchar* px = row + 4 * x;
            // Premultiplied values never exceed alpha, so a pixel must be both light and nearly
            // opaque: white at alpha 200 gives 200 and is left out.
            if (px[0] > 200 && px[1] > 200 && px[2] > 200) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0)
        return image;
    // Eight pixels of margin, held inside the picture. With w = 100 and bright columns 5 to 95,
    // left is 0 and right 99; both ends count, hence the + 1 in the copy.
    const int left = std::max(minX - 8, 0), right = std::min(maxX + 8, w - 1);
    const int top = std::max(minY - 8, 0), bottom = std::min(maxY + 8, h - 1);
    // Rows counted from the top, so the crop is the bright band itself.
    const QImage chip = image.copy(left, top, right - left + 1, bottom - top + 1);
    return chip.isNull() ? image : chip;
}

QSize shownSize(QSize chip) {
    // Keeps the chip's proportions: 300 x 100 becomes three times as wide as height. The max()
    // avoids dividing by zero.
    const double width = static_cast<double>(chip.width()) / std::max(chip.height(), 1) * height;
    return QSize(static_cast<int>(std::lround(width)), height);
}

QImage load(const QString& path) {
    QImage loaded(path);
    if (loaded.isNull())
        return {};
    const QImage chip = croppedToChip(loaded);
    const QSize shown = shownSize(chip.size());
    // A very narrow chip can round to width 0, which leaves nothing to draw.
    if (shown.isEmpty())
        return {};
    // Drawn at twice the size so the mark stays sharp on dense screens.
    QImage mark = chip.scaled(shown * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // Makes the doubled pixels count as the shown size again in layout.
    mark.setDevicePixelRatio(2.0);
    return mark;
}

// A failed load is kept too, as a null image.
const QImage& image() {
    static const QImage mark = load(QString::fromLatin1(resourcePath));
    return mark;
}

} // namespace WenloMark

namespace WenloWords {
QString waitingNotes(qint64 count) {
    // Only 1 takes the singular; 0 gives "0 notes waiting to send."
    if (count == 1)
        return QStringLiteral("1 note waiting to send.");
    return QString::number(count) + QStringLiteral(" notes waiting to send.");
}
} // namespace WenloWords

} // namespace vantrel
