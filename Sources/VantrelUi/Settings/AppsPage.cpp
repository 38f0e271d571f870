#include <VantrelUi/Settings/AppsPage.h>

#include <VantrelUi/Settings/AppListView.h>

#include <QVBoxLayout>

namespace vantrel {

AppsPage::AppsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 10, parent) {
    list_ = new AppListView(
        QStringLiteral("Push writes a new movie, then opens it in one of these apps. The movie "
                       "in the window stays where it is."),
        this);
    list_->setObjectName(QStringLiteral("pushApps"));
    column()->addWidget(list_);
    connect(list_, &AppListView::addClicked, this,
            [this] { emit addAppRequested(WenloSettings::AppList::push); });
    connect(list_, &AppListView::removeClicked, this, [&wenlo](const QUuid& id) { wenlo.removePush(id); });
    onRefresh([this] { list_->setApps(wenlo_.pushApps()); });
    refresh();
}

} // namespace vantrel
