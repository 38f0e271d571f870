// Makes the new-movie sheets of a player window and hands what they bring to its document. The shell
// plugs it in once: `PlayerWindow::sheetMaker = NewMovieSheets{};`.
#pragma once

#include <VantrelUi/Window/PlayerWindow.h>

#include <Vantrel/Services/ScreenRecorder.h>
#include <Vantrel/Services/TakeRecorder.h>

#include <functional>

class QDialog;
class QWidget;

namespace vantrel {

class PhotosSheet;
class PlayerModel;
class WenloLook;

struct NewMovieSheets {
    // Where the takes and the Photos copies come from and go; the system's unless a test says otherwise.
    TakeDevices takeDevices = TakeDevices::system();
    ScreenDevices screenDevices = ScreenDevices::system();
    std::function<media::Result<QString>()> photosFolder;
    WenloLook* look = nullptr; // the shared look when none

    QDialog* operator()(SheetKind kind, PlayerModel& model, QWidget* parent) const;

    // "Choose a video": the document's file panel on the pictures folder, videos only.
    static void chooseVideo(PlayerModel& model, PhotosSheet& sheet);
};

} // namespace vantrel
