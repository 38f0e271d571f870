// The panel that chooses an application for Push or Post.
#pragma once

#include <Vantrel/Look/WenloSettings.h>

class QWidget;

namespace vantrel {

// Lets the user choose an application entry and adds it to the list.
void chooseApp(WenloSettings& settings, WenloSettings::AppList list, QWidget* parent);

} // namespace vantrel
