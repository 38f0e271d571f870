/*
 * Paints one circle per button identifier and names the button in a tooltip. Painting and hit
 * testing both go through cellRect(), so they agree on where a circle lies.
 */
#include <VantrelUi/Settings/RainbowGrid.h>

#include <VantrelUi/Settings/SettingsRules.h>

#include <Vantrel/Look/WenloLook.h>

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace vantrel {

RainbowGrid::RainbowGrid(const WenloLook& look, QWidget* parent)
    : QWidget(parent), look_(look), ids_(rainbowOrder()) {
    setFixedSize(sizeHint());
}

// Steps are 22 pixels across and 18 down: index 20 is row 1, column 2, at (44, 18).
QRect RainbowGrid::cellRect(int index) const {
    const int row = index / columns;
    const int col = index % columns;
    return QRect(col * (column + spacing), row * (circle + spacing), circle, circle);
}

// Tests the bounding square, so its corners count as the circle; the gaps give an empty text.
QString RainbowGrid::idAt(QPoint point) const {
    for (int i = 0; i < ids_.size(); ++i)
        if (cellRect(i).contains(point))
            return ids_[i];
    return {};
}

QSize RainbowGrid::sizeHint() const {
    // Rounds up to whole rows: 35 identifiers give 52 / 18 = 2 rows, hence 392 by 32 pixels.
    const int rows = (static_cast<int>(ids_.size()) + columns - 1) / columns;
    return {columns * column + (columns - 1) * spacing, rows * circle + (rows - 1) * spacing};
}

void RainbowGrid::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < ids_.size(); ++i) {
        p.setBrush(look_.buttonInk(ids_[i], false));
        p.drawEllipse(cellRect(i));
    }
}

bool RainbowGrid::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString id = idAt(help->pos());
        if (id.isEmpty()) {
            QToolTip::hideText();
        } else {
            const auto& names = WenloColorStyle::buttonNames();
            QToolTip::showText(help->globalPos(), names.value(id, id), this);
        }
        return true;
    }
    return QWidget::event(event);
}

} // namespace vantrel
