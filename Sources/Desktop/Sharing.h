// Handing a file to another program of this desktop: mail, the file manager, a chosen application.
#pragma once

#include <QString>

#include <functional>

namespace desktop {

// Mail hands a file over through `xdg-email --attach`, when that command is installed.
bool canSendMail();
// Starts the mail composer with the file attached. `failed` runs on this thread when it could not be started
// or gave up: `xdg-email` ends with an error where no mail program answers. It is never waited for.
void sendMail(const QString& filePath, std::function<void()> failed);

} // namespace desktop
