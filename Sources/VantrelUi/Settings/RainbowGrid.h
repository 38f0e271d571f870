// Every button's own colour in rainbow mode: 35 circles by hue, 18 to a row.
#pragma once

#include <QStringList>
#include <QWidget>

namespace vantrel {

class WenloLook;

class RainbowGrid : public QWidget {
    Q_OBJECT
public:
    static constexpr int columns = 18;
    static constexpr int column = 18;
    static constexpr int spacing = 4;
    static constexpr int circle = 14;

    explicit RainbowGrid(const WenloLook& look, QWidget* parent = nullptr);
    const QStringList& ids() const { return ids_; }
    QRect cellRect(int index) const;
    // The identifier under a point, or an empty text.
    QString idAt(QPoint point) const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    const WenloLook& look_;
    QStringList ids_;
};

} // namespace vantrel
