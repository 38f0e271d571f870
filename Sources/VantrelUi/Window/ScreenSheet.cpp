/*
 * Puts buttons and a problem line on top of a ScreenRecorder. The buttons call the recorder, and
 * its change signals run refresh, which sets the sheet to match its state. Hiding or destroying
 * the sheet closes the recorder once, passing on whether the take is to be kept. The recorder has
 * no parent and deletes itself after reporting that it is closed, so it can outlive the sheet.
 */
#include <VantrelUi/Window/ScreenSheet.h>

#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

// Members are initialised in the order they are declared: the problem line has to exist before the
// buttons, whose column it is added to.
ScreenSheet::ScreenSheet(WenloLook& look, ScreenDevices devices, QWidget* parent)
    : SheetDialog(parent), recorder_(new ScreenRecorder(std::move(devices))),
      problem_(NewMovieSheet::text({}, Theme::fail(), this)),
      buttons_(
          this,
          [this, &look] {
              auto* column = NewMovieSheet::frame(this, 16, 0);
              column->addWidget(NewMovieSheet::text(tr("Screen"), look, NewMovieSheet::Ink::play, this));
              auto* about = NewMovieSheet::text(tr("Records the main screen until Stop. This window is left "
                                                   "out. The sound is not recorded."),
                                                Theme::dim(), this);
              about->setFixedWidth(420);
              column->addWidget(about);
              column->addWidget(problem_);
              return column;
          }(),
          look) {
    setWindowTitle(tr("Screen"));
    connect(buttons_.cancel, &QPushButton::clicked, this, &ScreenSheet::reject);
    // Cancelling withdraws an earlier Use, so the recorder is told not to keep the take.
    connect(this, &SheetDialog::cancelRequested, this, [this] { keep_ = false; });
    connect(buttons_.stop, &QPushButton::clicked, recorder_, &ScreenRecorder::stop);
    connect(buttons_.record, &QPushButton::clicked, recorder_, &ScreenRecorder::record);
    connect(buttons_.recordAgain, &QPushButton::clicked, recorder_, &ScreenRecorder::record);
    connect(buttons_.use, &QPushButton::clicked, this, [this] {
        if (!recorder_->file())
            return;
        // Set before the signal goes out, because a listener may close the sheet straight away and
        // closeRecorder then reads it.
        keep_ = true;
        emit useRequested(*recorder_->file());
    });
    for (auto signal :
         {&ScreenRecorder::recordingChanged, &ScreenRecorder::problemChanged, &ScreenRecorder::fileChanged})
        connect(recorder_, signal, this, &ScreenSheet::refresh);
    // The recorder is its own receiver, so this still works once the sheet is gone.
    connect(recorder_, &ScreenRecorder::closed, recorder_, &QObject::deleteLater);
    refresh();
}

// Covers a sheet destroyed without having been hidden first.
ScreenSheet::~ScreenSheet() {
    closeRecorder();
}

void ScreenSheet::hideEvent(QHideEvent* event) {
    QDialog::hideEvent(event);
    if (!event->spontaneous()) // a minimised window hides its sheet for a while; that is no closing
        closeRecorder();
}

void ScreenSheet::closeRecorder() {
    // Hiding and destroying can both arrive here. After the first close the recorder may already
    // be deleted, so a second call must not touch it.
    if (closed_)
        return;
    closed_ = true;
    recorder_->close(keep_);
}

void ScreenSheet::refresh() {
    problem_->setText(recorder_->problem());
    // Hidden while there is no problem, so the empty line takes no room in the column.
    problem_->setVisible(!recorder_->problem().isEmpty());
    // Record stays pressable while a press is starting the capture; the recorder absorbs a second one.
    buttons_.show(recorder_->recording(), recorder_->file().has_value(), true);
}

} // namespace vantrel
