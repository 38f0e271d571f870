/*
 * Turns symbol names into pictures by drawing single characters of an icon font. A name is looked
 * up in a fixed table that gives a code point and a turn; pixmap() draws that character in the
 * wanted ink, and icon() bundles two such pictures for normal and dense screens. The table's hash
 * and the font's family name are each worked out once, on first use, and kept for the life of the
 * process. The font is only looked up once a QGuiApplication exists, which fontAvailable() checks
 * for the others.
 */
#include <Vantrel/Look/Icons.h>

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QHash>
#include <QPainter>

namespace vantrel::Icons {

namespace {

struct Entry {
    const char* symbol;
    // One UTF-16 unit: pixmap() makes a single QChar of it, so a code point above 0xFFFF would not
    // fit.
    char16_t code;
    int rotation;
};

// Code points of Material Icons (Debian's fonts-material-design-icons-iconfont).
constexpr Entry table[] = {
    // Edit commands.
    {"scissors", 0xE14E, 0},                                               // content_cut
    {"doc.on.doc", 0xE14D, 0},                                             // content_copy
    {"doc.on.clipboard", 0xE14F, 0},                                       // content_paste
    {"trash", 0xE872, 0},                                                  // delete
    {"crop", 0xE3BE, 0},                                                   // crop
    {"square.split.2x1", 0xE949, 0},                                       // vertical_split
    {"arrow.right.to.line", 0xE5DD, 0},                                    // last_page
    {"arrow.left.to.line", 0xE5DC, 0},                                     // first_page
    {"plus.rectangle.on.rectangle", 0xE02E, 0},                            // library_add
    {"arrow.left.and.right", 0xE8D4, 0},                                   // swap_horiz
    {"rectangle.dashed", 0xE162, 0},                                       // select_all
    {"xmark.square", 0xF230, 0},                                           // disabled_by_default
    {"photo", 0xE410, 0},                                                  // photo
    {"bookmark", 0xE866, 0},                                               // bookmark
    {"rotate.left", 0xE418, 0},                                            // rotate_90_degrees_ccw
    {"rotate.right", 0xEAAB, 0},                                           // rotate_90_degrees_cw
    {"flip.horizontal", 0xE3E8, 0},                                        // flip
    {"arrow.up.and.down.righttriangle.up.righttriangle.down", 0xE3E8, 90}, // flip, turned
    {"repeat", 0xE040, 0},                                                 // repeat
    {"play.square", 0xE41B, 0},                                            // slideshow
    {"aspectratio", 0xE85B, 0},                                            // aspect_ratio
    {"waveform", 0xE1B8, 0},                                               // graphic_eq
    {"waveform.badge.minus", 0xE04F, 0},                                   // volume_off
    {"metronome", 0xE01B, 0},                                              // av_timer
    {"rectangle.portrait", 0xE3C5, 0},                                     // crop_portrait
    {"info.circle", 0xE88F, 0},                                            // info_outline
    // Picture sizes.
    {"minus.magnifyingglass", 0xE900, 0},              // zoom_out
    {"1.circle", 0xE400, 0},                           // looks_one
    {"plus.magnifyingglass", 0xE8FF, 0},               // zoom_in
    {"arrow.up.left.and.arrow.down.right", 0xF1CE, 0}, // open_in_full
    // Sharing services.
    {"antenna.radiowaves.left.and.right", 0xE1E2, 0}, // wifi_tethering
    {"message", 0xE0C9, 0},                           // message
    {"envelope", 0xE0E1, 0},                          // mail_outline
    {"photo.badge.plus", 0xE43E, 0},                  // add_photo_alternate
    {"square.and.arrow.up", 0xE6B8, 0},               // ios_share
    // The window's other buttons, menus and sheets.
    {"play.fill", 0xE037, 0},              // play_arrow
    {"pause.fill", 0xE034, 0},             // pause
    {"stop.fill", 0xE047, 0},              // stop
    {"record.circle", 0xE061, 0},          // fiber_manual_record
    {"speaker.slash", 0xE04F, 0},          // volume_off
    {"speaker.wave.2", 0xE050, 0},         // volume_up
    {"gearshape", 0xE8B8, 0},              // settings
    {"ladybug", 0xE868, 0},                // bug_report
    {"lightbulb", 0xE0F0, 0},              // lightbulb
    {"clock", 0xE8B5, 0},                  // schedule
    {"video", 0xE04B, 0},                  // videocam
    {"display", 0xE30C, 0},                // desktop_windows
    {"externaldrive", 0xE1DB, 0},          // storage
    {"film", 0xE02C, 0},                   // movie
    {"plus", 0xE145, 0},                   // add
    {"paperplane", 0xE163, 0},             // send
    {"globe", 0xE80B, 0},                  // public
    {"checkmark", 0xE5CA, 0},              // check
    {"checkmark.circle.fill", 0xE86C, 0},  // check_circle
    {"chevron.down", 0xE5CF, 0},           // expand_more
    {"xmark", 0xE5CD, 0},                  // close
    {"arrow.clockwise", 0xE5D5, 0},        // refresh
    {"photo.on.rectangle", 0xE413, 0},     // photo_library
    {"folder", 0xE2C7, 0},                 // folder
    {"folder.badge.plus", 0xE2CC, 0},      // create_new_folder
    {"ellipsis.circle", 0xEF64, 0},        // pending
    {"square.and.arrow.down", 0xE2C4, 0},  // file_download
    {"tray.and.arrow.up", 0xE2C6, 0},      // file_upload
    {"tray.and.arrow.down", 0xE168, 0},    // move_to_inbox
    {"square.grid.2x2", 0xE5C3, 0},        // apps
    {"plus.rectangle", 0xE146, 0},         // add_box
    {"play.rectangle", 0xE63A, 0},         // ondemand_video
    {"clock.arrow.circlepath", 0xE889, 0}, // history
    {"arrow.up.forward.app", 0xE89E, 0},   // open_in_new
    {"paintpalette", 0xE40A, 0},           // palette
};

// Built on the first call. Symbol names must be unique in the table: insert() replaces an earlier
// entry, so the later row would win here while symbols() would list the name twice.
const QHash<QString, Glyph>& glyphs() {
    static const QHash<QString, Glyph> map = [] {
        QHash<QString, Glyph> m;
        for (const Entry& e : table)
            m.insert(QString::fromLatin1(e.symbol), Glyph{e.code, e.rotation});
        return m;
    }();
    return map;
}

constexpr const char* fontFile =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";

// Gives the family name to ask for, or an empty string when the font is neither listed nor
// loadable. The answer is kept either way, so a font installed while the program runs is not
// noticed until the next start. Call it only with a QGuiApplication in place, as QFontDatabase
// needs one.
QString loadedFamily() {
    static const QString family = [] {
        const QString wanted = QString::fromLatin1(fontFamily);
        if (QFontDatabase::families().contains(wanted))
            return wanted;
        const int id = QFontDatabase::addApplicationFont(QString::fromLatin1(fontFile));
        // addApplicationFont() gives -1 when it fails. Otherwise the name comes from the font file
        // itself, which need not be spelled like fontFamily.
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.isEmpty() ? QString() : families.first();
    }();
    return family;
}

} // namespace

std::optional<Glyph> glyph(QStringView symbol) {
    const auto& map = glyphs();
    // The keys are QStrings, so the view is copied into one for the lookup.
    const auto it = map.constFind(symbol.toString());
    if (it == map.constEnd())
        return std::nullopt;
    return *it;
}

// Reads the table rather than the hash, so the names come in table order.
QStringList symbols() {
    QStringList list;
    for (const Entry& e : table)
        list << QString::fromLatin1(e.symbol);
    return list;
}

bool fontAvailable() {
    // The order matters: without a QGuiApplication the left side is false and loadedFamily() never
    // runs, so an early call cannot store a failed lookup for good. The cast takes a null instance
    // too and gives null.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) && !loadedFamily().isEmpty();
}

QFont font(int pixelSize) {
    QFont f(fontAvailable() ? loadedFamily() : QString::fromLatin1(fontFamily));
    // QFont refuses pixel sizes of zero or less, so those become 1.
    f.setPixelSize(std::max(pixelSize, 1));
    f.setStyleStrategy(QFont::NoFontMerging); // a missing glyph stays missing, never another font's letter
    return f;
}

QPixmap pixmap(QStringView symbol, const QColor& ink, int size, qreal devicePixelRatio) {
    const auto g = glyph(symbol);
    if (!g || size < 1 || !fontAvailable())
        return {};
    // A ratio of zero or less counts as 1.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : 1.0;
    // The pixmap is sized in device pixels: size 18 at ratio 2 gives 36 x 36. Once the ratio is
    // set on it, before the painter opens, the drawing below works in the 18 x 18 units of the
    // box.
    QPixmap pm(QSize(size, size) * ratio);
    pm.setDevicePixelRatio(ratio);
    // A new pixmap's content is undefined, so it has to be cleared before the glyph goes on.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(ink);
    p.setFont(font(size));
    const QRectF box(0, 0, size, size);
    // Turns about the middle of the box instead of its top left corner, which would swing the
    // glyph out of the picture. With size 18 and a turn of 90, the top middle (9, 0) becomes (0,
    // -9) from the centre, turns to (9, 0) and lands at (18, 9), the middle of the right edge.
    if (g->rotation != 0) {
        p.translate(box.center());
        p.rotate(g->rotation);
        p.translate(-box.center());
    }
    p.drawText(box, Qt::AlignCenter, QString(QChar(g->code)));
    return pm;
}

// Holds the symbol at ratios 1 and 2, so size 18 gives pictures of 18 and 36 pixels and Qt can
// pick the one that suits the screen. Null pixmaps are left out, so an unknown symbol or a missing
// font gives a null icon that callers can test with isNull().
QIcon icon(QStringView symbol, const QColor& ink, int size) {
    QIcon result;
    for (qreal ratio : {1.0, 2.0}) {
        const QPixmap pm = pixmap(symbol, ink, size, ratio);
        if (!pm.isNull())
            result.addPixmap(pm);
    }
    return result;
}

} // namespace vantrel::Icons
