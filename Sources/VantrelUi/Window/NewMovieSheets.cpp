/*
 * Builds the sheet for a requested kind and wires it to the document. A sheet reports a choice,
 * the handler lowers the flag that stands for that sheet, and the document then opens the location
 * or file. Camera and screen sheets also pass their recording state on to the document. The photos
 * sheet takes a detour: its request for a file goes through the document's prompter, and the
 * answer returns to the sheet, which reports through its handlers.
 */
#include <VantrelUi/Window/CameraSheet.h>
#include <VantrelUi/Window/LocationSheet.h>
#include <VantrelUi/Window/NewMovieSheets.h>
#include <VantrelUi/Window/PhotosSheet.h>
#include <VantrelUi/Window/ScreenSheet.h>

#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Services/Handoff.h>

#include <QPointer>
#include <QStandardPaths>

namespace vantrel {

namespace {

// A take that records is a movie being written: the document says so while it does, for Quit to ask about it
// as about an export.
void followTake(PlayerModel& model, const TakeLifecycle& recorder, QDialog& sheet) {
    // Asks the recorder for its state at each change. With the model as context, the connection
    // ends when either side is destroyed.
    QObject::connect(&recorder, &TakeLifecycle::recordingChanged, &model,
                     [&model, &recorder] { model.setRecordingTake(recorder.recording()); });
    // A sheet can be destroyed while its take still records; clearing the flag here keeps the
    // document from claiming a recording that has no sheet.
    QObject::connect(&sheet, &QObject::destroyed, &model, [&model] { model.setRecordingTake(false); });
}

} // namespace

// Returns the sheet without showing it, parented to `parent`, or null for a value that matches no
// kind. Without a look of its own it uses the shared one.
QDialog* NewMovieSheets::operator()(SheetKind kind, PlayerModel& model, QWidget* parent) const {
    WenloLook& shown = look ? *look : WenloLook::shared();
    // The document outlives its sheets; every intent goes to it, and the window takes a sheet away when its
    // flag goes down.
    QPointer<PlayerModel> document(&model);
    switch (kind) {
    case SheetKind::location: {
        auto* sheet = new LocationSheet(shown, parent);
        QObject::connect(sheet, &SheetDialog::cancelRequested, &model,
                         [document] { document->setShowLocation(false); });
        QObject::connect(sheet, &LocationSheet::openRequested, &model, [document](const QString& text) {
            const QString typed = text; // the sheet goes with the flag
            document->setShowLocation(false);
            document->openLocation(typed);
        });
        return sheet;
    }
    case SheetKind::camera: {
        auto* sheet = new CameraSheet(shown, model.cameraID(), takeDevices, parent);
        followTake(model, sheet->recorder(), *sheet);
        QObject::connect(sheet, &SheetDialog::cancelRequested, &model,
                         [document] { document->setShowCamera(false); });
        QObject::connect(sheet, &CameraSheet::useRequested, &model, [document](const QString& file) {
            // Copied first, because lowering the flag can take the sheet away and the reference
            // may point to a string that goes with it.
            const QString take = file;
            document->setShowCamera(false);
            document->open(take);
        });
        return sheet;
    }
    case SheetKind::screen: {
        auto* sheet = new ScreenSheet(shown, screenDevices, parent);
        followTake(model, sheet->recorder(), *sheet);
        QObject::connect(sheet, &SheetDialog::cancelRequested, &model,
                         [document] { document->setShowScreen(false); });
        QObject::connect(sheet, &ScreenSheet::useRequested, &model, [document](const QString& file) {
            const QString take = file;
            document->setShowScreen(false);
            document->open(take);
        });
        return sheet;
    }
    case SheetKind::photos: {
        // These are plain functions, not connections, so no context object disconnects them when
        // the document goes; each therefore tests the guarded pointer itself.
        PhotosSheet::Handlers handlers{[document](const QString& copy) {
                                           if (!document)
                                               return;
                                           document->setShowPhotos(false);
                                           document->open(copy);
                                       },
                                       [document](const QString& sentence) {
                                           // A failure leaves the flag up, so the sheet is not
                                           // taken away by this handler and the user can choose
                                           // again.
                                           if (document)
                                               document->fail(sentence);
                                       },
                                       photosFolder};
        auto* sheet = new PhotosSheet(shown, std::move(handlers), parent);
        QObject::connect(sheet, &SheetDialog::cancelRequested, &model,
                         [document] { document->setShowPhotos(false); });
        QObject::connect(sheet, &PhotosSheet::chooseRequested, &model,
                         [document, sheet] { chooseVideo(*document, *sheet); });
        return sheet;
    }
    }
    return nullptr;
}

// Asks for one video and gives it to the sheet, not to the document. Without a prompter there is
// no way to ask, and nothing happens.
void NewMovieSheets::chooseVideo(PlayerModel& model, PhotosSheet& sheet) {
    Prompter* prompter = model.prompter();
    if (!prompter)
        return;
    // Linux keeps no photo library: phones and photo managers put their videos in the pictures folder.
    QStringList patterns;
    // Gathers the patterns of the video types only, each once even when several types share it.
    // Patterns *.mp4 and *.mov, for example, become the single filter "Videos (*.mp4 *.mov)".
    for (const auto& type : Handoff::movieTypes())
        if (type.mimeType.startsWith(u"video/"))
            for (const QString& p : type.patterns)
                if (!patterns.contains(p))
                    patterns << p;
    const OpenPanel panel{QObject::tr("Choose a video"),
                          QObject::tr("Choose"),
                          {},
                          QStandardPaths::writableLocation(QStandardPaths::PicturesLocation),
                          {QObject::tr("Videos (%1)").arg(patterns.join(u' '))},
                          false};
    // The sheet may be deleted while the prompter waits for an answer. The guarded pointer is then
    // null and the choice is dropped; it has to be taken before the prompter is asked.
    QPointer<PhotosSheet> still(&sheet);
    const auto chosen = prompter->chooseOpen(panel);
    if (chosen && still)
        still->choose(*chosen);
}

} // namespace vantrel
