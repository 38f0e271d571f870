/*
 * Runs one camera take, from the first show of the sheet to its closing. The buttons drive the
 * recorder, and the recorder's signals come back through refresh into the note, the problem line
 * and the buttons. Hiding or destroying the sheet closes the recorder once, and keep_ tells it
 * whether the take stays.
 */
#include <VantrelUi/Window/CameraPreview.h>
#include <VantrelUi/Window/CameraSheet.h>

#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

QVBoxLayout* cameraColumn(QDialog* sheet) {
    return NewMovieSheet::frame(sheet, 16, 672);
}

} // namespace

// The recorder gets no parent, so it does not die with the sheet. The column is built inside the
// initialiser of buttons_ and uses the preview and both text lines, so these members must stay
// declared before buttons_.
CameraSheet::CameraSheet(WenloLook& look, const QString& deviceID, TakeDevices devices, QWidget* parent)
    : SheetDialog(parent), deviceID_(deviceID), recorder_(new TakeRecorder(std::move(devices))),
      preview_(new CameraPreview(this)), note_(NewMovieSheet::text({}, Theme::dim(), this)),
      problem_(NewMovieSheet::text({}, Theme::fail(), this)), buttons_(
                                                                  this,
                                                                  [this] {
                                                                      auto* column = cameraColumn(this);
                                                                      column->addWidget(preview_);
                                                                      column->addWidget(note_);
                                                                      column->addWidget(problem_);
                                                                      return column;
                                                                  }(),
                                                                  look) {
    setWindowTitle(tr("Camera"));
    connect(buttons_.cancel, &QPushButton::clicked, this, &CameraSheet::reject);
    // Cancelling withdraws an earlier Use, so the recorder is then closed with keep_ false.
    connect(this, &SheetDialog::cancelRequested, this, [this] { keep_ = false; });
    connect(buttons_.stop, &QPushButton::clicked, recorder_, &TakeRecorder::stop);
    connect(buttons_.record, &QPushButton::clicked, recorder_, &TakeRecorder::record);
    connect(buttons_.recordAgain, &QPushButton::clicked, recorder_, &TakeRecorder::record);
    connect(buttons_.use, &QPushButton::clicked, this, [this] {
        if (!recorder_->file())
            return;
        keep_ = true; // before the flag goes down, so that closing keeps the take
        emit useRequested(*recorder_->file());
    });
    // The braces deduce a single type, so each of these lists can hold only signals of the same
    // signature.
    for (auto signal :
         {&TakeRecorder::recordingChanged, &TakeRecorder::problemChanged, &TakeRecorder::fileChanged})
        connect(recorder_, signal, this, &CameraSheet::refresh);
    for (auto signal : {&TakeRecorder::readyChanged, &TakeRecorder::noteChanged})
        connect(recorder_, signal, this, &CameraSheet::refresh);
    connect(recorder_, &TakeRecorder::previewChanged, this,
            [this] { preview_->setImage(recorder_->preview()); });
    // The recorder is both sender and receiver here, so this still works after the sheet is gone:
    // it deletes itself once it reports that it has closed.
    connect(recorder_, &TakeRecorder::closed, recorder_, &QObject::deleteLater);
    refresh();
}

CameraSheet::~CameraSheet() {
    // Covers a sheet destroyed without having been hidden; after a hide this does nothing.
    closeRecorder();
}

void CameraSheet::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A sheet can be shown again, for instance after its window was minimised, but the device is
    // prepared only the first time.
    if (!prepared_) {
        prepared_ = true;
        recorder_->prepare(deviceID_);
    }
}

void CameraSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) // a minimised window hides its sheet for a while; that is no closing
        closeRecorder();
}

void CameraSheet::closeRecorder() {
    if (closed_)
        return;
    // Set before the call, so that a second call arriving meanwhile returns at once.
    closed_ = true;
    recorder_->close(keep_);
}

void CameraSheet::refresh() {
    note_->setText(recorder_->note());
    // An empty line is hidden, so that it takes no room in the column.
    note_->setVisible(!recorder_->note().isEmpty());
    problem_->setText(recorder_->problem());
    problem_->setVisible(!recorder_->problem().isEmpty());
    buttons_.show(recorder_->recording(), recorder_->file().has_value(), recorder_->ready());
}

} // namespace vantrel
