// The named colours to pick from, each ringed when it is the colour being edited, and a free picker.
#pragma once

#include <QAbstractButton>
#include <QList>
#include <QToolButton>
#include <QWidget>

namespace vantrel {

// A round swatch; its ring lies 3 outside the circle.
class SwatchButton : public QAbstractButton {
    Q_OBJECT
public:
    SwatchButton(const QString& name, const QString& hex, int diameter, QWidget* parent = nullptr);
    QString hex() const { return hex_; }
    bool ringed() const { return ringed_; }
    void setRinged(bool on);
    QSize sizeHint() const override;
    // The circle's rectangle, and the ring's outline (the circle grown by 3).
    QRectF circleRect() const;
    QRectF ringRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString hex_;
    int diameter_;
    bool ringed_ = false;
};

// Shows the colour being edited and offers any colour; the picked one comes back as upper-case hex.
class ColorPickerButton : public QToolButton {
    Q_OBJECT
public:
    explicit ColorPickerButton(int diameter, QWidget* parent = nullptr);
    void setHex(const QString& hex);
    QString hex() const { return hex_; }
    // What the colour panel calls with the user's colour.
    void pick(const QColor& color);

signals:
    void hexChosen(const QString& hex);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void openPanel();
    QString hex_;
    int diameter_;
};

class SwatchRow : public QWidget {
    Q_OBJECT
public:
    SwatchRow(bool small, QWidget* parent = nullptr);
    // The colour being edited; rings follow it.
    void setHex(const QString& hex);
    QString hex() const { return hex_; }
    const QList<SwatchButton*>& swatches() const { return swatches_; }
    ColorPickerButton* picker() const { return picker_; }

signals:
    // A swatch's text exactly as the table writes it, or the picker's upper-case hex.
    void hexChosen(const QString& hex);

private:
    QString hex_;
    QList<SwatchButton*> swatches_;
    ColorPickerButton* picker_;
};

} // namespace vantrel
