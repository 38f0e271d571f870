// The fixed part of the house look: palette, brand mark and shared words.
#pragma once

#include <QColor>
#include <QImage>
#include <QPalette>
#include <QSize>
#include <QString>

namespace vantrel {

// Colours that no style changes.
namespace Theme {
QColor floor();   // #0C0C0C: windows, stage, status line, sheets
QColor dim();     // #9A9A9A: secondary text, disabled ink, thin strokes
QColor well();    // #161616: the controller area and text boxes
QColor fail();    // #ED4D38: failure text
QColor nsFloor(); // the floor as the window colour

// The dark appearance: a Fusion palette on the floor colour.
QPalette darkPalette();
} // namespace Theme

namespace WenloMark {
inline constexpr const char* resourcePath = ":/brand/tolvane-horizontal.png";
inline constexpr int height = 32;

// The brand image cropped to its light chip (pixels brighter than 200 on red, green and blue, plus 8 around).
// An image without such pixels, or an empty one, comes back as it is.
QImage croppedToChip(const QImage& image);
// The size the mark is shown at: 32 high, width in proportion, rounded half away from zero.
QSize shownSize(QSize chipPixels);
// Loads an image file and makes the mark of it; an empty image when there is none.
QImage load(const QString& path);
// The brand mark, made once; its device-independent size is shownSize(); empty without the resource.
const QImage& image();
} // namespace WenloMark

namespace WenloWords {
// "1 note waiting to send." or "<count> notes waiting to send."
QString waitingNotes(qint64 count);
} // namespace WenloWords

} // namespace vantrel
