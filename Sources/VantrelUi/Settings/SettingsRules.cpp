/*
 * Works out what the settings pages show from the values passed in, with no state of its own. An
 * absent set means that no choice was ever stored, which is not the same as an empty set.
 */
#include <VantrelUi/Settings/SettingsRules.h>

#include <algorithm>

namespace vantrel {

bool toolToggleOn(const std::optional<QSet<QString>>& toolIDs, EditTool tool) {
    // A stored but empty set turns every tool off; only an absent set falls back to isBasic.
    return toolIDs ? toolIDs->contains(rawValue(tool)) : isBasic(tool);
}

bool socialToggleOn(const std::optional<QSet<QString>>& socials, const SocialCatalog::Choice& choice) {
    if (!choice.available)
        return false;
    return !socials || socials->contains(choice.name);
}

QString socialToggleTitle(const SocialCatalog::Choice& choice) {
    return choice.available ? choice.title : choice.title + QStringLiteral(" is not on this computer");
}

QStringList rainbowOrder() {
    QStringList ids;
    for (const char* id : WenloColorStyle::primaryButtons)
        ids.append(QString::fromLatin1(id));
    for (const char* id : WenloColorStyle::extraButtons)
        ids.append(QString::fromLatin1(id));
    // Primary identifiers go in before the extras, so a primary one stays ahead of an extra with
    // the same hue.
    std::stable_sort(ids.begin(), ids.end(), [](const QString& a, const QString& b) {
        return WenloColorStyle::hue(a) < WenloColorStyle::hue(b);
    });
    return ids;
}

WenloColorStyle houseStyle() {
    return WenloColorStyle{WenloColorStyle::Mode::sections, QString::fromLatin1(fallbackColorText), {}};
}

bool showsMatchedSet(const WenloColorStyle& style) {
    return style.mode == WenloColorStyle::Mode::sections && !style.sections.isEmpty();
}

bool showsHouseReset(const WenloColorStyle& style) {
    // The single colour is compared as written: "#e0b15a" is not the house style.
    return !(style == houseStyle());
}

bool swatchRingOn(const QString& bound, const QString& swatchHex) {
    // Both sides are upper-cased, so "#e0b15a" rings a swatch written "#E0B15A".
    return bound.toUpper() == swatchHex.toUpper();
}

QString singleRowHex(const WenloColorStyle& style) {
    return WenloColorStyle::parse(style.single).value_or(QString::fromLatin1(fallbackColorText));
}

} // namespace vantrel
