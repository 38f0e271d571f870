// The preferences of every new file: Export, Push, Post and Make a Short.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

namespace vantrel {

class ExportPage : public SettingsPageView {
    Q_OBJECT
public:
    ExportPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
};

} // namespace vantrel
