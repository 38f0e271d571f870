// The preferences a movie takes when it opens.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

namespace vantrel {

class PlaybackPage : public SettingsPageView {
    Q_OBJECT
public:
    PlaybackPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
};

} // namespace vantrel
