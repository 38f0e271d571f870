// The applications Push can open a new movie in.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

namespace vantrel {

class AppsPage : public SettingsPageView {
    Q_OBJECT
public:
    AppsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
    AppListView* list() const { return list_; }

private:
    AppListView* list_;
};

} // namespace vantrel
