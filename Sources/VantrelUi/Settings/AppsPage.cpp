/*
 * Fills a settings page with the push list of applications, then refreshes it once the list has
 * been added.
 */
#include <VantrelUi/Settings/AppsPage.h>

namespace vantrel {

AppsPage::AppsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 10, parent) {
    list_ =
        addAppList(WenloSettings::AppList::push,
                   QStringLiteral("Push writes a new movie, then opens it in one of these apps. The movie in "
                                  "the window stays where it is."));
    refresh();
}

} // namespace vantrel
