// Handing a file to another program of this desktop: mail, the file manager, a chosen application.
#pragma once

#include <QString>

namespace desktop {

// Mail hands a file over through `xdg-email --attach`, when that command is installed.
bool canSendMail();
// Starts the mail composer with the file attached; false when it could not be started.
bool sendMail(const QString& filePath);

} // namespace desktop
