/*
 * Makes sure that symbol names used by the catalogues lead to something drawable. Names are looked
 * up in the glyph table, the table's codes are checked against the installed icon font, and one
 * icon is drawn and its pixels inspected. The font and drawing tests need a running GUI
 * application, so they ensure one first.
 */
#include <GuiApplication.h>

#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Look/Icons.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QRawFont>

#include <gtest/gtest.h>

using namespace vantrel;

TEST(Icons, EveryCatalogueSymbolHasAGlyph) {
    QStringList needed;
    for (EditTool tool : allEditTools)
        needed << symbol(tool);
    for (const auto& row : SocialCatalog::rows)
        needed << QString::fromLatin1(row.symbol);
    needed << SocialCatalog::symbol(u"unknown.service");
    // Names that are added by hand, on top of those the two catalogues supply.
    needed << "minus.magnifyingglass"
           << "1.circle"
           << "plus.magnifyingglass"
           << "arrow.up.left.and.arrow.down.right";
    for (const QString& name : needed)
        EXPECT_TRUE(Icons::glyph(name).has_value()) << name.toStdString();
    EXPECT_FALSE(Icons::glyph(u"no.such.symbol"));
    // This symbol is drawn as a glyph turned by a quarter.
    EXPECT_EQ(Icons::glyph(u"arrow.up.and.down.righttriangle.up.righttriangle.down")->rotation, 90);
}

TEST(Icons, TheFontHasEveryGlyphOfTheTable) {
    ASSERT_TRUE(guiapp::ensure());
    ASSERT_TRUE(Icons::fontAvailable()) << "the Material Icons font is not installed";
    const QRawFont raw = QRawFont::fromFont(Icons::font(24));
    ASSERT_TRUE(raw.isValid());
    // Qt may quietly substitute another font, so the family that was really loaded is compared.
    EXPECT_EQ(raw.familyName(), Icons::fontFamily);
    for (const QString& name : Icons::symbols()) {
        const auto g = Icons::glyph(name);
        ASSERT_TRUE(g);
        EXPECT_TRUE(raw.supportsCharacter(QChar(g->code)))
            << name.toStdString() << " U+" << std::hex << static_cast<int>(g->code);
    }
}

TEST(Icons, GlyphIsDrawnInTheInk) {
    ASSERT_TRUE(guiapp::ensure());
    const QColor ink(0x4E, 0xB6, 0xCC);
    const QPixmap pm = Icons::pixmap(u"scissors", ink, 24);
    ASSERT_FALSE(pm.isNull());
    const QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
    int inked = 0, other = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // Smoothed edges are partly transparent and may not keep the exact ink, so only opaque
            // pixels are counted.
            if (c.alpha() == 255)
                (c.rgb() == ink.rgb() ? inked : other)++;
        }
    EXPECT_GT(inked, 10);
    EXPECT_EQ(other, 0);
    EXPECT_TRUE(Icons::pixmap(u"no.such.symbol", ink, 24).isNull());
    // The last argument is the pixel ratio: 24 × 2.0 = 48 pixels a side.
    EXPECT_EQ(Icons::pixmap(u"scissors", ink, 24, 2.0).size(), QSize(48, 48));
    EXPECT_FALSE(Icons::icon(u"trash", ink).isNull());
}
