// Symbol names drawn as glyphs of the Material Icons font, in the button's own ink.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringView>

#include <optional>

namespace vantrel::Icons {

inline constexpr const char* fontFamily = "Material Icons";

struct Glyph {
    char16_t code;    // a code point of the font
    int rotation = 0; // degrees clockwise, for symbols the font has only turned
};

// The glyph that stands for a symbol name; nothing for a name outside the table.
std::optional<Glyph> glyph(QStringView symbol);
// Every symbol name of the table.
QStringList symbols();

// The icon font at a pixel size; loaded from the installed font file when fontconfig does not list it.
QFont font(int pixelSize);
bool fontAvailable();

// The symbol drawn in the ink, size x size device-independent pixels; a null pixmap for an unknown symbol
// or a missing font.
QPixmap pixmap(QStringView symbol, const QColor& ink, int size, qreal devicePixelRatio = 1.0);
QIcon icon(QStringView symbol, const QColor& ink, int size = 18);

} // namespace vantrel::Icons
