/*
 * Keeps the texts of the settings pages in one table. The accessors look a row up by the page's
 * number, and the reverse lookup searches the raw texts.
 */
#include <VantrelUi/Settings/SettingsPage.h>

namespace vantrel {

namespace {

struct PageRow {
    SettingsPage page;
    const char* raw;
    const char* title;
    const char* symbol;
};

// Rows must stand in enumerator order, because row() indexes by number: export_ is 3 and so reads
// the fourth row.
constexpr std::array<PageRow, 7> pageRows{{
    {SettingsPage::playback, "playback", "Playback", "play.rectangle"},
    {SettingsPage::buttons, "buttons", "Buttons", "square.grid.2x2"},
    {SettingsPage::colours, "colours", "Colours", "paintpalette"},
    {SettingsPage::export_, "export", "Export", "film"},
    {SettingsPage::apps, "apps", "Apps", "arrow.up.forward.app"},
    {SettingsPage::socials, "socials", "Socials", "square.and.arrow.up"},
    {SettingsPage::notes, "notes", "Notes", "ladybug"},
}};

const PageRow& row(SettingsPage page) {
    return pageRows[static_cast<std::size_t>(page)];
}

} // namespace

QString rawValue(SettingsPage page) {
    return QString::fromLatin1(row(page).raw);
}

QString title(SettingsPage page) {
    return QString::fromLatin1(row(page).title);
}

QString symbol(SettingsPage page) {
    return QString::fromLatin1(row(page).symbol);
}

// The comparison is case-sensitive, so "export" finds a page and the title "Export" does not.
std::optional<SettingsPage> settingsPageFromRawValue(QStringView text) {
    for (const PageRow& r : pageRows)
        if (text == QLatin1String(r.raw))
            return r.page;
    return std::nullopt;
}

} // namespace vantrel
