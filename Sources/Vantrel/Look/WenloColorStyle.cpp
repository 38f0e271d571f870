/*
 * Turns a stored or edited colour style into colour text, one answer per window part and one hue
 * per button. Colours travel as "#" plus six hexadecimal digits; parse() brings outside text to
 * that form, formatChannels() builds it from numbers, and wenloColor() makes the QColor at the
 * end. color() picks its rule by mode: the single colour, a computed rainbow hue, or the part's
 * own entry with defaults behind it. A style read by fromStored() has only its shape checked, so
 * normalize() has to follow before its texts can be relied on.
 */
#include <Vantrel/Look/EditTool.h>
#include <Vantrel/Look/WenloColorStyle.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace vantrel {

namespace {

// Indexed by the enum's numeric value, so the order must match WenloPart. The words are also the
// keys of stored sections; renaming one orphans the saved entries.
constexpr std::array<const char*, 4> partRaw{"buttons", "play", "selection", "markers"};
constexpr std::array<const char*, 3> modeRaw{"single", "rainbow", "sections"};

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// Only plain digits: the library parsers also take blanks, signs and "0x", which are no colour text.
std::optional<std::uint32_t> parseHex(QStringView text) {
    // Eight digits fill the 32-bit result exactly; a ninth would push the first one out.
    if (text.isEmpty() || text.size() > 8)
        return std::nullopt;
    std::uint32_t value = 0;
    for (QChar c : text) {
        const int d = hexDigit(c);
        if (d < 0)
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "1F" gives 1, then 16 + 15 = 31.
        value = value << 4 | static_cast<std::uint32_t>(d);
    }
    return value;
}

QString formatChannels(double r, double g, double b) {
    // Not clamped: a channel out of range gives text that parse() refuses.
    auto channel = [](double x) { return static_cast<unsigned long>(std::lround(x * 255.0)); };
    // Room for the widest case: a negative channel turns into a huge unsigned long, up to 16
    // digits, so three of them with "#" and the terminator need 50 bytes.
    char text[64];
    std::snprintf(text, sizeof text, "#%02lX%02lX%02lX", channel(r), channel(g), channel(b));
    return QString::fromLatin1(text);
}

} // namespace

QString rawValue(WenloPart part) {
    return QString::fromLatin1(partRaw[static_cast<int>(part)]);
}

std::optional<WenloPart> wenloPartFromRawValue(QStringView text) {
    for (WenloPart part : allWenloParts)
        if (text == QLatin1String(partRaw[static_cast<int>(part)]))
            return part;
    return std::nullopt;
}

QString rawValue(WenloColorStyle::Mode mode) {
    return QString::fromLatin1(modeRaw[static_cast<int>(mode)]);
}

std::optional<WenloColorStyle::Mode> modeFromRawValue(QStringView text) {
    for (auto mode : allModes)
        if (text == QLatin1String(modeRaw[static_cast<int>(mode)]))
            return mode;
    return std::nullopt;
}

const std::array<WenloColorStyle::Swatch, 12> WenloColorStyle::swatches{{
    {"Brass", "#E0B15A"},
    {"Wenlo green", "#4E9A06"},
    {"Red", "#E34948"},
    {"Orange", "#EB6834"},
    {"Yellow", "#E0A200"},
    {"Green", "#2E9E5B"},
    {"Teal", "#1BA39C"},
    {"Blue", "#2A78D6"},
    {"Indigo", "#5856D6"},
    {"Purple", "#9B59B6"},
    {"Pink", "#E0628F"},
    {"Graphite", "#6E6E73"},
}};

const std::array<const char*, 17> WenloColorStyle::primaryButtons{
    "play", "mute", "pull",  "push",   "post", "settings", "bug",   "feature", "time",
    "cut",  "copy", "paste", "delete", "trim", "split",    "setIn", "setOut",
};

const std::array<const char*, 18> WenloColorStyle::extraButtons{
    "rotateLeft", "flipH", "pasteEnd",    "loop",  "selectAll", "frame",
    "snap",       "short", "rotateRight", "flipV", "fit",       "selection",
    "selectNone", "mark",  "trimSilence", "beat",  "size",      "properties",
};

// Used when a style has no entry for the part. Play has its own green, the other three share the
// fallback, and a word that names no part gives nothing.
std::optional<QString> WenloColorStyle::sectionDefault(QStringView partRawValue) {
    if (partRawValue == u"play")
        return QStringLiteral("#4E9A06");
    if (partRawValue == u"buttons" || partRawValue == u"selection" || partRawValue == u"markers")
        return QString::fromLatin1(fallbackColorText);
    return std::nullopt;
}

const QMap<QString, QString>& WenloColorStyle::buttonNames() {
    static const QMap<QString, QString> names = [] {
        QMap<QString, QString> m{
            {"play", "Play"},        {"mute", "Sound"},
            {"pull", "Pull"},        {"push", "Push"},
            {"post", "Post"},        {"settings", "Settings"},
            {"bug", "Report a Bug"}, {"feature", "Request a Feature"},
            {"time", "Time"},
        };
        // The tools bring their own identifiers and titles, so a tool added to allEditTools gets
        // its name here without another edit. insert() replaces, so a tool sharing one of the
        // identifiers above would win.
        for (EditTool tool : allEditTools)
            m.insert(rawValue(tool), title(tool));
        return m;
    }();
    return names;
}

std::optional<QString> WenloColorStyle::parse(QStringView text) {
    QString rest = text.trimmed().toString();
    // Every "#" goes, wherever it stands, and the six-digit test applies to what is left: "
    // #4e9a06 " becomes "#4E9A06", while the short form "#FFF" is refused.
    rest.remove(QLatin1Char('#'));
    if (rest.size() != 6 || !parseHex(rest))
        return std::nullopt;
    return QLatin1Char('#') + rest.toUpper();
}

// Hue is a fraction of the full circle, so 1.0 lands on the same red as 0. Example: (0.25, 0.62,
// 0.86) gives i = 1 and f = 0.5, hence q = 0.5934, p = 0.3268 and the text "#97DB53".
QString WenloColorStyle::hsb(double h, double s, double v) {
    // An infinite or NaN hue would reach the integer cast below as NaN, which has no defined
    // result.
    if (!std::isfinite(h))
        h = 0;
    const double i = std::floor(h * 6);
    const double f = h * 6 - i;
    const double p = (1 - s) * v;
    const double q = (1 - s * f) * v;
    const double t = (1 - s * (1 - f)) * v;
    // fmod truncates like an integer remainder; a negative remainder falls to the last case.
    switch (static_cast<int>(std::fmod(i, 6.0))) {
    case 0:
        return formatChannels(v, t, p);
    case 1:
        return formatChannels(q, v, p);
    case 2:
        return formatChannels(p, v, t);
    case 3:
        return formatChannels(p, q, v);
    case 4:
        return formatChannels(t, p, v);
    default:
        return formatChannels(v, p, q);
    }
}

double WenloColorStyle::hue(QStringView id) {
    for (std::size_t i = 0; i < primaryButtons.size(); ++i)
        if (id == QLatin1String(primaryButtons[i]))
            return static_cast<double>(i) / 17.0;
    // Extra buttons sit halfway between the primary hues: "rotateLeft" gets 0.5/17, between "play"
    // at 0 and "mute" at 1/17. The eighteenth, "properties", would come to 17.5/17, a full turn
    // past "rotateLeft" and so the same colour; it takes the quarter step instead.
    for (std::size_t j = 0; j < extraButtons.size(); ++j)
        if (id == QLatin1String(extraButtons[j]))
            return j < 17 ? (static_cast<double>(j) + 0.5) / 17.0 : 0.25 / 17.0;
    // An unknown identifier shares the hue of "play".
    return 0;
}

QString WenloColorStyle::hex(const QColor& color) {
    // QColor is sRGB; extended colours keep their unclamped components.
    const QColor c =
        color.spec() == QColor::Rgb || color.spec() == QColor::ExtendedRgb ? color : color.toRgb();
    // Alpha is left out. An extended colour with a component of 1.2 gives 306, or "132", and so a
    // text too long for parse().
    return formatChannels(c.redF(), c.greenF(), c.blueF());
}

QString WenloColorStyle::color(WenloPart part) const {
    const QString fallback = QString::fromLatin1(fallbackColorText);
    switch (mode) {
    case Mode::single:
        return parse(single).value_or(fallback);
    case Mode::rainbow:
        // The part's index steps a quarter of the circle, so the four parts get evenly spread
        // hues.
        return hsb(static_cast<int>(part) * 0.25, 0.62, 0.86);
    case Mode::sections:
        break;
    }
    const QString key = rawValue(part);
    // A missing entry takes the part's default, but an entry that is there and unreadable takes
    // the general fallback: for play that is brass, not green. normalize() removes such entries,
    // which brings the part default back.
    const QString value =
        sections.contains(key) ? sections.value(key) : sectionDefault(key).value_or(fallback);
    return parse(value).value_or(fallback);
}

// Also rewrites the kept texts into the form parse() returns, so styles that differ only in letter
// case or "#" compare equal afterwards.
void WenloColorStyle::normalize() {
    single = parse(single).value_or(QString::fromLatin1(fallbackColorText));
    QMap<QString, QString> kept;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        if (wenloPartFromRawValue(it.key()))
            if (auto parsed = parse(it.value()))
                kept.insert(it.key(), *parsed);
    sections = kept;
}

QVariant WenloColorStyle::toStored() const {
    // Copied into a QVariantMap because fromStored() accepts just that type for "sections".
    QVariantMap parts;
    for (auto it = sections.cbegin(); it != sections.cend(); ++it)
        parts.insert(it.key(), it.value());
    return QVariantMap{{"mode", rawValue(mode)}, {"single", single}, {"sections", parts}};
}

std::optional<WenloColorStyle> WenloColorStyle::fromStored(const QVariant& stored) {
    if (stored.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = stored.toMap();
    const QVariant mode = map.value("mode"), single = map.value("single"), sections = map.value("sections");
    // Types are compared exactly, without conversion, and a missing key fails too since it yields
    // an invalid QVariant.
    if (mode.typeId() != QMetaType::QString || single.typeId() != QMetaType::QString ||
        sections.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    WenloColorStyle style;
    auto m = modeFromRawValue(mode.toString());
    if (!m)
        return std::nullopt;
    style.mode = *m;
    style.single = single.toString();
    const QVariantMap parts = sections.toMap();
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        // One entry that is not a string rejects the whole style. Unknown part names and bad
        // colour texts pass here and are left to normalize().
        if (it.value().typeId() != QMetaType::QString)
            return std::nullopt;
        style.sections.insert(it.key(), it.value().toString());
    }
    return style;
}

QColor wenloColor(QStringView text) {
    QString rest = text.toString();
    rest.remove(QLatin1Char('#'));
    // Unlike parse(), this accepts one to eight digits and does not trim. Only the low 24 bits
    // count: "FF4E9A06" gives the colour of "4E9A06", and "FF" reads as 0000FF, pure blue.
    const std::uint32_t value = parseHex(rest).value_or(0xE0B15Au);
    return QColor::fromRgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

} // namespace vantrel
