// The panel that chooses an application for Push or Post.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vantrel {

// Asks for an application entry and gives its path, or an empty text when the user cancels. The window takes
// one of these, so tests script the answer and no page opens a panel of its own.
using AppChooser = std::function<QString(QWidget* parent)>;

// The Qt panel: application entries only, starting in the system's applications folder.
QString chooseAppFile(QWidget* parent);

} // namespace vantrel
