/*
 * Draws a row of round swatches followed by a free colour picker. The colour being edited comes in
 * through SwatchRow::setHex, which rings the matching swatches and recolours the picker. A choice
 * goes out through hexChosen and changes nothing in the row itself, so the rings move only when
 * the owner calls setHex again.
 */
#include <VantrelUi/Settings/SwatchRow.h>

#include <VantrelUi/Settings/SettingsRules.h>

#include <Vantrel/Look/WenloColorStyle.h>

#include <QColorDialog>
#include <QHBoxLayout>
#include <QPainter>

namespace vantrel {

namespace {
constexpr int ringGap = 3;
constexpr qreal ringWidth = 2;
} // namespace

SwatchButton::SwatchButton(const QString& name, const QString& hex, int diameter, QWidget* parent)
    : QAbstractButton(parent), hex_(hex), diameter_(diameter) {
    setToolTip(name);
    setAccessibleName(name);
    setObjectName(hex);
    setCursor(Qt::PointingHandCursor);
    setFixedSize(sizeHint());
}

QSize SwatchButton::sizeHint() const {
    // Room for the ring is kept on both sides even while none is drawn, so ringing never shifts
    // the layout: diameter 20 gives 26.
    return {diameter_ + 2 * ringGap, diameter_ + 2 * ringGap};
}

void SwatchButton::setRinged(bool on) {
    if (ringed_ == on)
        return;
    ringed_ = on;
    update();
}

QRectF SwatchButton::circleRect() const {
    return QRectF(ringGap, ringGap, diameter_, diameter_);
}

QRectF SwatchButton::ringRect() const {
    return circleRect().adjusted(-ringGap, -ringGap, ringGap, ringGap);
}

void SwatchButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wenloColor(hex_));
    p.drawEllipse(circleRect());
    if (ringed_) {
        // Stroked inside its outline.
        QColor ink = palette().color(QPalette::WindowText);
        ink.setAlphaF(0.9f);
        p.setPen(QPen(ink, ringWidth));
        p.setBrush(Qt::NoBrush);
        // A pen straddles its path, so the path moves in by half the pen's width. At diameter 20
        // it runs from 1 to 25 and the stroke covers 0 to 2, leaving 1 free before the circle at
        // 3.
        const qreal half = ringWidth / 2;
        p.drawEllipse(ringRect().adjusted(half, half, -half, -half));
    }
}

ColorPickerButton::ColorPickerButton(int diameter, QWidget* parent)
    : QToolButton(parent), hex_(QString::fromLatin1(fallbackColorText)), diameter_(diameter) {
    setToolTip(QStringLiteral("Any colour"));
    setAccessibleName(QStringLiteral("Any colour"));
    setFixedSize(diameter + 2 * ringGap + 8, diameter + 2 * ringGap);
    connect(this, &QToolButton::clicked, this, &ColorPickerButton::openPanel);
}

void ColorPickerButton::setHex(const QString& hex) {
    hex_ = hex;
    update();
}

void ColorPickerButton::pick(const QColor& color) {
    if (color.isValid())
        emit hexChosen(WenloColorStyle::hex(color));
}

void ColorPickerButton::openPanel() {
    // Opened, not run: the window stays live and nothing waits on the panel.
    auto* panel = new QColorDialog(wenloColor(hex_), this);
    // Each click makes a new panel; without this, closed ones would pile up as children of the
    // button.
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QColorDialog::ShowAlphaChannel, false);
    // Sent only when the user accepts, so colours tried in the open panel, or a cancelled panel,
    // emit nothing.
    connect(panel, &QColorDialog::colorSelected, this, &ColorPickerButton::pick);
    panel->open();
}

void ColorPickerButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF well(1, 1, width() - 2, height() - 2);
    p.setPen(QPen(palette().color(QPalette::Mid), 1));
    p.setBrush(palette().color(QPalette::Button));
    p.drawRoundedRect(well, 4, 4);
    p.setPen(Qt::NoPen);
    p.setBrush(wenloColor(hex_));
    // For diameter 20 the button is 34 by 26, the well 32 by 24, and the colour square 16 wide at
    // its centre.
    const qreal d = diameter_ * 0.8;
    p.drawRoundedRect(QRectF(well.center().x() - d / 2, well.center().y() - d / 2, d, d), 3, 3);
}

SwatchRow::SwatchRow(bool small, QWidget* parent) : QWidget(parent) {
    const int diameter = small ? 16 : 20;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(small ? 4 : 6);
    for (const auto& swatch : WenloColorStyle::swatches) {
        auto* button =
            new SwatchButton(QString::fromUtf8(swatch.name), QString::fromLatin1(swatch.hex), diameter, this);
        connect(button, &SwatchButton::clicked, this, [this, button] { emit hexChosen(button->hex()); });
        swatches_.append(button);
        row->addWidget(button, 0, Qt::AlignVCenter);
    }
    picker_ = new ColorPickerButton(diameter, this);
    connect(picker_, &ColorPickerButton::hexChosen, this, &SwatchRow::hexChosen);
    row->addWidget(picker_, 0, Qt::AlignVCenter);
    row->addStretch(1);
}

void SwatchRow::setHex(const QString& hex) {
    hex_ = hex;
    // Every swatch is checked, so the old ring goes as the new one comes. A colour outside the
    // table rings none but still shows in the picker.
    for (SwatchButton* swatch : swatches_)
        swatch->setRinged(swatchRingOn(hex, swatch->hex()));
    picker_->setHex(hex);
}

} // namespace vantrel
