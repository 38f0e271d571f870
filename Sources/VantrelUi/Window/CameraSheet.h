// The sheet that records a camera take: the live picture, the recorder's note and problem, and its buttons.
#pragma once

#include <Vantrel/Services/TakeRecorder.h>

#include <VantrelUi/Window/NewMovieSheet.h>

#include <QDialog>

#include <memory>

class QLabel;

namespace vantrel {

class CameraPreview;

class CameraSheet : public SheetDialog {
    Q_OBJECT
public:
    // deviceID: the camera chosen in the Pull menu, "" for the default one.
    CameraSheet(WenloLook& look, const QString& deviceID, TakeDevices devices = TakeDevices::system(),
                QWidget* parent = nullptr);
    ~CameraSheet() override;

    TakeRecorder& recorder() const { return *recorder_; }
    const NewMovieSheet::TakeButtons& buttons() const { return buttons_; }
    QLabel* noteLine() const { return note_; }
    QLabel* problemLine() const { return problem_; }
    CameraPreview* preview() const { return preview_; }

signals:
    // Use this take: the window lowers its flag and opens the file.
    void useRequested(const QString& file);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void closeRecorder();

    QString deviceID_;
    TakeRecorder* recorder_; // lives until its devices are let go, which may be after the sheet
    CameraPreview* preview_;
    QLabel* note_;
    QLabel* problem_;
    NewMovieSheet::TakeButtons buttons_;
    bool keep_ = false;
    bool prepared_ = false;
    bool closed_ = false;
};

} // namespace vantrel
