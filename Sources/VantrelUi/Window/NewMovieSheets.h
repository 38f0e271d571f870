// Presents the new-movie sheets of a player window.
#pragma once

#include <Vantrel/Services/ScreenRecorder.h>
#include <Vantrel/Services/TakeRecorder.h>

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace vantrel {

class CameraSheet;
class LocationSheet;
class PhotosSheet;
class PlayerModel;
class ScreenSheet;
class WenloLook;

// Presents the four sheets on a player window while the document's flags say so, each made afresh, and
// hands what they bring to the document. The window makes one: `new NewMovieSheets(window, model);`.
class NewMovieSheets : public QObject {
    Q_OBJECT
public:
    NewMovieSheets(QWidget* window, PlayerModel& model);
    NewMovieSheets(QWidget* window, PlayerModel& model, WenloLook& look);

    // Where the takes and the Photos copies come from and go; the system's unless a test says otherwise.
    TakeDevices takeDevices = TakeDevices::system();
    ScreenDevices screenDevices = ScreenDevices::system();
    std::function<media::Result<QString>()> photosFolder;

    // The sheets shown, or null.
    LocationSheet* location() const;
    CameraSheet* camera() const;
    ScreenSheet* screen() const;
    PhotosSheet* photos() const;

private:
    void sync();
    template <class Sheet, class Make> void present(QPointer<Sheet>& sheet, bool shown, Make make);
    void choosePhotosVideo();

    QWidget* window_;
    PlayerModel& model_;
    WenloLook& look_;
    QPointer<LocationSheet> location_;
    QPointer<CameraSheet> camera_;
    QPointer<ScreenSheet> screen_;
    QPointer<PhotosSheet> photos_;
};

} // namespace vantrel
