/*
 * Builds the row from left to right in the constructor, then passes values in through setters and
 * clicks out as signals. A click changes nothing on its button here: the new face appears once the
 * owner calls the matching setter. The hand-off menus arrive later and find their place by looking
 * up the volume slider in the layout, so that slider must exist first.
 */
#include <VantrelUi/Window/TransportRow.h>

#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/IconControl.h>

#include <Vantrel/Look/WenloLook.h>

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>

#include <algorithm>
#include <cmath>

namespace vantrel::Transport {

QString playSymbol(bool playing) {
    return playing ? QStringLiteral("pause.fill") : QStringLiteral("play.fill");
}

QString playName(bool playing) {
    return playing ? QStringLiteral("Pause") : QStringLiteral("Play");
}

QString muteSymbol(bool muted, double volume) {
    // The comparison with 0 is exact: a volume of 0.001 still shows the waves.
    return muted || volume == 0.0 ? QStringLiteral("speaker.slash") : QStringLiteral("speaker.wave.2");
}

QString muteName(bool muted) {
    return muted ? QStringLiteral("Sound On") : QStringLiteral("Mute");
}

QString timeAccessibleName(const QString& timeText) {
    return QStringLiteral("Time, ") + timeText;
}

} // namespace vantrel::Transport

namespace vantrel {

namespace {
// QSlider holds whole numbers, so a volume of 0.375 is stored as 375 and sent back as 375 / 1000.
constexpr int sliderSteps = 1000;
}

TransportRow::TransportRow(QWidget* parent, WenloLook* look) : QWidget(parent) {
    setObjectName(QStringLiteral("transport"));
    layout_ = new QHBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);

    // The first faces match setPlaying(false) here and setSound(false, 1) for the sound button and
    // slider, so the row is consistent before any setter runs.
    play_ = new IconControl(Transport::playSymbol(false), Transport::playName(false), QStringLiteral("play"),
                            false, false, this, look);
    play_->setObjectName(QStringLiteral("play"));
    play_->setOn(true); // always the hot ink of play
    connect(play_, &QAbstractButton::clicked, this, &TransportRow::playPauseClicked);
    layout_->addWidget(play_, 0, Qt::AlignVCenter);

    mute_ = new IconControl(Transport::muteSymbol(false, 1), Transport::muteName(false),
                            QStringLiteral("mute"), false, false, this, look);
    mute_->setObjectName(QStringLiteral("mute"));
    connect(mute_, &QAbstractButton::clicked, this, &TransportRow::muteClicked);
    layout_->addWidget(mute_, 0, Qt::AlignVCenter);

    volume_ = new QSlider(Qt::Horizontal, this);
    volume_->setObjectName(QStringLiteral("volume"));
    volume_->setRange(0, sliderSteps);
    // Set before valueChanged is connected, so building the row reports no volume edit.
    volume_->setValue(sliderSteps);
    volume_->setFixedWidth(90);
    volume_->setAccessibleName(QStringLiteral("Volume"));
    // Reached with Tab, never kept after a click: Home and End stay away from the volume, and the window's
    // keys keep working.
    volume_->setFocusPolicy(Qt::TabFocus);
    // Without a look of its own the row follows the shared one. The same look sends styleChanged,
    // so the captured pointer is not used after that look is gone: its connections end with it.
    const auto tint = [this, look] {
        QPalette palette = volume_->palette();
        palette.setColor(QPalette::Highlight, (look ? *look : WenloLook::shared()).play());
        volume_->setPalette(palette);
    };
    tint();
    connect(look ? look : &WenloLook::shared(), &WenloLook::styleChanged, volume_, tint);
    // valueChanged also fires when code sets the value, which is why setSound has to silence the
    // slider.
    connect(volume_, &QSlider::valueChanged, this,
            [this](int value) { emit volumeEdited(static_cast<double>(value) / sliderSteps); });
    layout_->addWidget(volume_, 0, Qt::AlignVCenter);

    layout_->addSpacing(8); // the slot of the hand-off menus comes before this
    // Takes the spare width, which pushes the buttons added after it and the time to the right
    // edge.
    layout_->addStretch(1);

    // The signals share one signature, so a member pointer in the table can connect them in the
    // loop. The ink doubles as the object name.
    const struct {
        const char* symbol;
        const char* name;
        const char* ink;
        void (TransportRow::*signal)();
    } buttons[] = {
        {"gearshape", "Settings", "settings", &TransportRow::settingsClicked},
        {"ladybug", "Report a Bug", "bug", &TransportRow::bugClicked},
        {"lightbulb", "Request a Feature", "feature", &TransportRow::featureClicked},
    };
    for (const auto& b : buttons) {
        auto* button = new IconControl(QString::fromLatin1(b.symbol), QString::fromLatin1(b.name),
                                       QString::fromLatin1(b.ink), false, false, this, look);
        button->setObjectName(QString::fromLatin1(b.ink));
        connect(button, &QAbstractButton::clicked, this, b.signal);
        layout_->addWidget(button, 0, Qt::AlignVCenter);
    }

    time_ = new ControlFace(Qt::Horizontal, this, look);
    time_->setObjectName(QStringLiteral("time"));
    time_->setInk(QStringLiteral("time"));
    time_->setProperty("symbol", QStringLiteral("clock"));
    time_->setToolTip(QString::fromLatin1(Transport::timeTooltip));
    time_->contentLayout()->setSpacing(6);
    time_->addContent(new FaceSymbol(QStringLiteral("clock"), 14, time_), 0, Qt::AlignVCenter);
    timeText_ = new QLabel(time_);
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPixelSize(13);
    mono.setWeight(QFont::Medium);
    timeText_->setFont(mono);
    // Keeps the button from shrinking with a short text; with the fixed-pitch font and right
    // alignment, the last digits hold their place as the time runs.
    timeText_->setMinimumWidth(78);
    timeText_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    time_->addContent(timeText_, 0, Qt::AlignVCenter);
    connect(time_, &QAbstractButton::clicked, this, &TransportRow::timeClicked);
    layout_->addWidget(time_, 0, Qt::AlignVCenter);
    // Runs last because it needs both the button and its label; it gives the button an accessible
    // name before the first time arrives.
    setTimeText(QString());
}

void TransportRow::setPlaying(bool playing) {
    play_->setSymbol(Transport::playSymbol(playing));
    play_->setName(Transport::playName(playing));
}

void TransportRow::setSound(bool muted, double volume) {
    mute_->setSymbol(Transport::muteSymbol(muted, volume));
    mute_->setName(Transport::muteName(muted));
    // Without this, a value set by the document would come back as a user's edit, rounded to a
    // thousandth. The slider still redraws, since that does not depend on its signals.
    const QSignalBlocker quiet(volume_);
    // Out-of-range volumes stop at the ends: 1.2 becomes 1000. Muting leaves the slider where the
    // volume is, so the level stays visible.
    volume_->setValue(static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * sliderSteps)));
}

void TransportRow::setTimeText(const QString& text) {
    timeText_->setText(text);
    time_->setAccessibleName(Transport::timeAccessibleName(text));
}

void TransportRow::setHandoffMenus(QWidget* menus) {
    // Deleted on a later turn of the event loop, so a call made from within the old menus does not
    // destroy them while they still run. Passing null just removes them.
    if (handoff_)
        handoff_->deleteLater();
    handoff_ = menus;
    if (!menus)
        return;
    // The insertion also makes the row the parent, which must happen before the tab order is set:
    // Qt chains only widgets of the same window.
    layout_->insertWidget(layout_->indexOf(volume_) + 1, menus, 0, Qt::AlignVCenter);
    // The menus are made after the rest of the window, so Tab would reach them last: they follow the volume.
    QWidget* before = volume_;
    // Nested widgets are found too, but not the container itself. StrongFocus contains the
    // TabFocus bit and ClickFocus does not, so click-only widgets are passed over. With A and B
    // found in that order, Tab goes from volume to A to B.
    for (QWidget* w : menus->findChildren<QWidget*>())
        if (w->focusPolicy() & Qt::TabFocus) {
            QWidget::setTabOrder(before, w);
            before = w;
        }
}

} // namespace vantrel
