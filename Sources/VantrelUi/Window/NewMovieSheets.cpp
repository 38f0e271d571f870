#include <VantrelUi/Window/CameraSheet.h>
#include <VantrelUi/Window/LocationSheet.h>
#include <VantrelUi/Window/NewMovieSheets.h>
#include <VantrelUi/Window/PhotosSheet.h>
#include <VantrelUi/Window/ScreenSheet.h>

#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Services/Handoff.h>

#include <QStandardPaths>

namespace vantrel {

NewMovieSheets::NewMovieSheets(QWidget* window, PlayerModel& model)
    : NewMovieSheets(window, model, WenloLook::shared()) {}

NewMovieSheets::NewMovieSheets(QWidget* window, PlayerModel& model, WenloLook& look)
    : QObject(window), window_(window), model_(model), look_(look) {
    connect(&model_, &PlayerModel::sheetsChanged, this, &NewMovieSheets::sync);
    sync();
}

template <class Sheet, class Make>
void NewMovieSheets::present(QPointer<Sheet>& sheet, bool shown, Make make) {
    if (shown && !sheet) {
        sheet = make();
        sheet->open();
    } else if (!shown && sheet) {
        // Hiding closes a take sheet's recorder, keeping its take only after "Use this take". Not close():
        // a dialog's close means Cancel, which would give up the take.
        sheet->hide();
        sheet->deleteLater();
        sheet = nullptr;
    }
}

LocationSheet* NewMovieSheets::location() const {
    return location_;
}
CameraSheet* NewMovieSheets::camera() const {
    return camera_;
}
ScreenSheet* NewMovieSheets::screen() const {
    return screen_;
}
PhotosSheet* NewMovieSheets::photos() const {
    return photos_;
}

void NewMovieSheets::sync() {
    present(location_, model_.showLocation(), [this] {
        auto* sheet = new LocationSheet(look_, window_);
        connect(sheet, &LocationSheet::cancelRequested, &model_, [this] { model_.setShowLocation(false); });
        connect(sheet, &LocationSheet::openRequested, &model_, [this](const QString& text) {
            model_.setShowLocation(false);
            model_.openLocation(text);
        });
        return sheet;
    });
    present(camera_, model_.showCamera(), [this] {
        auto* sheet = new CameraSheet(look_, model_.cameraID(), takeDevices, window_);
        connect(sheet, &CameraSheet::cancelRequested, &model_, [this] { model_.setShowCamera(false); });
        connect(sheet, &CameraSheet::useRequested, &model_, [this](const QString& file) {
            model_.setShowCamera(false);
            model_.open(file);
        });
        return sheet;
    });
    present(screen_, model_.showScreen(), [this] {
        auto* sheet = new ScreenSheet(look_, screenDevices, window_);
        connect(sheet, &ScreenSheet::cancelRequested, &model_, [this] { model_.setShowScreen(false); });
        connect(sheet, &ScreenSheet::useRequested, &model_, [this](const QString& file) {
            model_.setShowScreen(false);
            model_.open(file);
        });
        return sheet;
    });
    present(photos_, model_.showPhotos(), [this] {
        QPointer<PlayerModel> model(&model_);
        PhotosSheet::Handlers handlers{[model](const QString& copy) {
                                           if (!model)
                                               return;
                                           model->setShowPhotos(false);
                                           model->open(copy);
                                       },
                                       [model](const QString& sentence) {
                                           if (model)
                                               model->fail(sentence);
                                       },
                                       photosFolder};
        auto* sheet = new PhotosSheet(look_, std::move(handlers), window_);
        connect(sheet, &PhotosSheet::cancelRequested, &model_, [this] { model_.setShowPhotos(false); });
        connect(sheet, &PhotosSheet::chooseRequested, this, &NewMovieSheets::choosePhotosVideo);
        return sheet;
    });
}

void NewMovieSheets::choosePhotosVideo() {
    Prompter* prompter = model_.prompter();
    if (!prompter || !photos_)
        return;
    // Linux keeps no photo library: phones and photo managers put videos in the pictures folder.
    QStringList patterns;
    for (const auto& type : Handoff::movieTypes())
        if (type.mimeType.startsWith(u"video/"))
            for (const QString& p : type.patterns)
                if (!patterns.contains(p))
                    patterns << p;
    OpenPanel panel{tr("Choose a video"),
                    tr("Choose"),
                    {},
                    QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                    {tr("Videos (%1)").arg(patterns.join(u' '))},
                    false};
    const auto chosen = prompter->chooseOpen(panel);
    if (chosen && photos_)
        photos_->choose(*chosen);
}

} // namespace vantrel
