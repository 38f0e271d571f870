// The user's colour style as a plain value, and the rules that turn it into colours.
#pragma once

#include <QColor>
#include <QMap>
#include <QString>
#include <QStringView>
#include <QVariant>

#include <array>
#include <optional>

namespace vantrel {

// The coloured parts of a window; the position is the part's index.
enum class WenloPart { buttons, play, selection, markers };
inline constexpr std::array<WenloPart, 4> allWenloParts{WenloPart::buttons, WenloPart::play,
                                                        WenloPart::selection, WenloPart::markers};
QString rawValue(WenloPart part);
std::optional<WenloPart> wenloPartFromRawValue(QStringView text);

// The fallback colour of every rule.
inline constexpr const char* fallbackColorText = "#E0B15A";

struct WenloColorStyle {
    enum class Mode { single, rainbow, sections };

    Mode mode = Mode::sections;
    QString single = QString::fromLatin1(fallbackColorText);
    QMap<QString, QString> sections; // part raw value -> hexadecimal colour text

    friend bool operator==(const WenloColorStyle&, const WenloColorStyle&) = default;

    // The part's hexadecimal colour text under this style.
    QString color(WenloPart part) const;
    // Keeps only a parsable single colour and the parsable entries of the four parts.
    void normalize();

    // "#" and six upper-case hexadecimal digits, or nothing.
    static std::optional<QString> parse(QStringView text);
    static QString hsb(double hue, double saturation, double brightness);
    static double hue(QStringView buttonId);
    static QString hex(const QColor& color);

    struct Swatch {
        const char* name;
        const char* hex;
    };
    static const std::array<Swatch, 12> swatches;
    static const std::array<const char*, 17> primaryButtons;
    static const std::array<const char*, 18> extraButtons;
    static std::optional<QString> sectionDefault(QStringView partRawValue);
    // The display names of the 35 button identifiers.
    static const QMap<QString, QString>& buttonNames();

    // The stored form: {"mode", "single", "sections"}; all three are required.
    QVariant toStored() const;
    static std::optional<WenloColorStyle> fromStored(const QVariant& stored);
};

QString rawValue(WenloColorStyle::Mode mode);
std::optional<WenloColorStyle::Mode> modeFromRawValue(QStringView text);
inline constexpr std::array<WenloColorStyle::Mode, 3> allModes{
    WenloColorStyle::Mode::single, WenloColorStyle::Mode::rainbow, WenloColorStyle::Mode::sections};

// An opaque sRGB colour from hexadecimal text; unreadable text gives the fallback colour.
QColor wenloColor(QStringView text);

} // namespace vantrel
