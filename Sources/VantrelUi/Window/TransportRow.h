// The transport row: play, sound, volume, the hand-off menus, settings, the two feedback buttons and the
// time.
#pragma once

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QSlider;

namespace vantrel::Transport {

// The play button names what a click does.
QString playSymbol(bool playing);
QString playName(bool playing);
// A volume of 0 shows as silent, though only muting makes the button offer "Sound On".
QString muteSymbol(bool muted, double volume);
QString muteName(bool muted);
QString timeAccessibleName(const QString& timeText);

inline constexpr const char* timeTooltip = "Change the time readout";
// The player's volume for the slider's value.
inline float playerVolume(bool muted, double volume) {
    return muted ? 0.0f : static_cast<float>(volume);
}

} // namespace vantrel::Transport

namespace vantrel {

class ControlFace;
class IconControl;
class WenloLook;

// The row's controls take the document's values through setters and send what the user wants as signals.
class TransportRow : public QWidget {
    Q_OBJECT
public:
    explicit TransportRow(QWidget* parent = nullptr, WenloLook* look = nullptr);

    void setPlaying(bool playing);
    void setSound(bool muted, double volume);
    void setTimeText(const QString& text);
    // Puts the hand-off menus in their place, after the volume slider; the row takes the widget.
    void setHandoffMenus(QWidget* menus);

    IconControl* playButton() const { return play_; }
    IconControl* muteButton() const { return mute_; }
    QSlider* volumeSlider() const { return volume_; }
    ControlFace* timeButton() const { return time_; }
    QLabel* timeLabel() const { return timeText_; }

signals:
    void playPauseClicked();
    void muteClicked();
    // The user moved the volume slider: 0 … 1.
    void volumeEdited(double volume);
    void settingsClicked();
    void bugClicked();
    void featureClicked();
    void timeClicked();

private:
    QHBoxLayout* layout_;
    IconControl* play_;
    IconControl* mute_;
    QSlider* volume_;
    QWidget* handoff_ = nullptr;
    ControlFace* time_;
    QLabel* timeText_;
};

} // namespace vantrel
