// Which edit commands the window shows as buttons, and whether they carry words.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

class QLabel;

namespace vantrel {

class SegmentedControl;

class ButtonsPage : public SettingsPageView {
    Q_OBJECT
public:
    ButtonsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);

    SegmentedControl* words() const { return words_; }
    QLabel* wordsNote() const { return wordsNote_; }

private:
    SegmentedControl* words_;
    QLabel* wordsNote_;
};

} // namespace vantrel
