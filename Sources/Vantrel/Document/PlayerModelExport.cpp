// Export and hand-offs: writing new movies, stills and shorts, and handing them to folders, applications
// and services. Placeholders until the export engine lands: each does nothing.
#include <Vantrel/Document/PlayerModel.h>

namespace vantrel {

void PlayerModel::cancelExport() {}
void PlayerModel::copyFrame() {}
void PlayerModel::exportInteractive() {}
void PlayerModel::exportStillInteractive() {}
void PlayerModel::makeShort() {}
void PlayerModel::beginCamera(const std::optional<QString>&) {}
void PlayerModel::pullFromVolume(const std::optional<QString>&) {}
void PlayerModel::pushToFolder(const std::optional<QString>&) {}
void PlayerModel::pushToApp() {}
void PlayerModel::pushToSavedApp(const QString&, const QString&) {}
void PlayerModel::post(const QString&) {}
void PlayerModel::postToSavedApp(const QString&, const QString&) {}
void PlayerModel::postCopy() {}
void PlayerModel::postOther() {}

} // namespace vantrel
