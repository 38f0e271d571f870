// Turns a reel into a composition the media engine plays and exports, decides when the original frames can be
// copied, and names codecs.
#pragma once

#include <Media/Affine.h>

#include <QSize>
#include <QSizeF>

#include <cstdint>
#include <optional>
#include <string>

namespace vantrel {

// Where one span's picture lands: its layer transform and its size in the rendered frame.
struct SpanGeometry {
    media::Affine transform;
    QSize size;
    friend bool operator==(const SpanGeometry&, const SpanGeometry&) = default;
};

namespace Composer {

// Orients a source picture by its preferred transform, mirrors it, turns it by quarter turns (clockwise for
// positive counts), rounds its size up to even numbers and, for a short, scales it to cover the target and
// centres it there.
SpanGeometry spanGeometry(QSizeF naturalSize, const media::Affine& preferredTransform,
                          std::int64_t quarterTurns, bool flipHorizontal, bool flipVertical,
                          std::optional<QSize> shortTarget);

// The frame rate after a picture span of this nominal rate: rates of 1 or less, and rates that are not
// numbers, keep the previous one.
double nextFrameRate(double previous, double nominal);

// n for a frame duration of 1/n s: the rate rounded half away from zero, at least 1.
int frameTimescale(double frameRate);

} // namespace Composer

// A four-character code, most significant byte first, read as Mac OS Roman and trimmed of spaces, tabs and
// no-break spaces; a code that trims to nothing is given as eight lower-case hexadecimal digits.
std::string codecNameFromCode(std::uint32_t code);

} // namespace vantrel
