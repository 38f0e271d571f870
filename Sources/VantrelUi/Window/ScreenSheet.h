// The sheet that records a take of the primary screen.
#pragma once

#include <Vantrel/Services/ScreenRecorder.h>

#include <VantrelUi/Window/NewMovieSheet.h>

#include <QDialog>

class QLabel;

namespace vantrel {

class ScreenSheet : public SheetDialog {
    Q_OBJECT
public:
    explicit ScreenSheet(WenloLook& look, ScreenDevices devices = ScreenDevices::system(),
                         QWidget* parent = nullptr);
    ~ScreenSheet() override;

    ScreenRecorder& recorder() const { return *recorder_; }
    const NewMovieSheet::TakeButtons& buttons() const { return buttons_; }
    QLabel* problemLine() const { return problem_; }

signals:
    void useRequested(const QString& file);

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void refresh();
    void closeRecorder();

    ScreenRecorder* recorder_; // lives until its devices are let go, which may be after the sheet
    QLabel* problem_;
    NewMovieSheet::TakeButtons buttons_;
    bool keep_ = false;
    bool closed_ = false;
};

} // namespace vantrel
