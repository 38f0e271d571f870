// The seven pages of the settings window, in sidebar order.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

enum class SettingsPage { playback, buttons, colours, export_, apps, socials, notes };

inline constexpr std::array<SettingsPage, 7> allSettingsPages{
    SettingsPage::playback, SettingsPage::buttons, SettingsPage::colours, SettingsPage::export_,
    SettingsPage::apps,     SettingsPage::socials, SettingsPage::notes};

QString rawValue(SettingsPage page);
QString title(SettingsPage page);  // the sidebar row and the page heading
QString symbol(SettingsPage page); // a symbol name of the icon table
// Exactly the seven raw values; nothing for any other text.
std::optional<SettingsPage> settingsPageFromRawValue(QStringView text);

} // namespace vantrel
