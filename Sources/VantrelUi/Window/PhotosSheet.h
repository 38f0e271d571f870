// The sheet that brings in a video from the pictures and videos folders: the chosen file is copied into
// Videos/Halvorin and the copy opens.
#pragma once

#include <VantrelUi/Window/NewMovieSheet.h>

#include <Media/MediaError.h>

#include <QDialog>
#include <QString>

#include <functional>

class QPushButton;

namespace vantrel {

class WenloLook;

namespace PulledMovie {
// Copies a video into the folder as "Photos-" + a new upper-case UUID + "." + its extension ("mov" when it
// has none). The copy is written under a hidden name first, so a failure leaves nothing behind.
media::Result<QString> import(const QString& source, const QString& folder);
} // namespace PulledMovie

class PhotosSheet : public SheetDialog {
    Q_OBJECT
public:
    struct Handlers {
        // The copy is ready: the window lowers its flag and opens it.
        std::function<void(const QString& copy)> opened;
        // The window's status line says it.
        std::function<void(const QString& sentence)> failed;
        // The folder the copy goes into; Videos/Halvorin unless a test says otherwise.
        std::function<media::Result<QString>()> folder;
    };

    // The handlers outlive the sheet: a copy that finishes after Cancel still opens, in the window.
    PhotosSheet(WenloLook& look, Handlers handlers, QWidget* parent = nullptr);

    QPushButton* chooseButton() const { return choose_; }
    QPushButton* cancelButton() const { return cancel_; }
    const QString& chosen() const { return chosen_; }

    // A choice made in the file panel; the same choice again starts nothing.
    void choose(const QString& path);

signals:
    // "Choose a video": the window shows its file panel on the pictures and videos folders.
    void chooseRequested();

private:
    Handlers handlers_;
    QString chosen_;
    QPushButton* choose_;
    QPushButton* cancel_;
};

} // namespace vantrel
