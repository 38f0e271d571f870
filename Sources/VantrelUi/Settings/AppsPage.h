// The applications Push can open a new movie in.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

#include <Vantrel/Look/WenloSettings.h>

namespace vantrel {

class AppListView;

class AppsPage : public SettingsPageView {
    Q_OBJECT
public:
    AppsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
    AppListView* list() const { return list_; }

signals:
    void addAppRequested(WenloSettings::AppList list);

private:
    AppListView* list_;
};

} // namespace vantrel
