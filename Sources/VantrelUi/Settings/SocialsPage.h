// What the Post menu offers: sharing services, copying the file, other services, and applications.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/SocialCatalog.h>

namespace vantrel {

class SocialsPage : public SettingsPageView {
    Q_OBJECT
public:
    SocialsPage(WenloSettings& wenlo, WenloLook& look, SocialCatalog::ServiceProbe probe,
                QWidget* parent = nullptr);
    AppListView* list() const { return list_; }

private:
    AppListView* list_;
};

} // namespace vantrel
