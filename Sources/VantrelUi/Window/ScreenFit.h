// New windows open inside the screen's free area (the desktop's panels left out), frame included: smaller
// than their own size where the screen is smaller, never larger.
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

namespace vantrel::ScreenFit {

// The content size whose frame fits `available`: at most `wanted`, and never under `minimum`.
QSize fittedSize(QSize wanted, QSize minimum, QSize available, QMargins frame);

// A frame moved up and to the left as far as it must to lie inside `available` (its top left corner first
// where it is larger).
QRect placedFrame(QRect frame, QRect available);

// Sizes a window that is about to open on the screen under the pointer, and keeps it inside that screen's
// free area while the window manager frames and places it.
void open(QWidget& window, QSize wanted);

} // namespace vantrel::ScreenFit
