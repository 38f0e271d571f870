// The framed, tinted face every control of the controller area is drawn on, and the pieces of content that
// take the face's foreground colour.
#pragma once

#include <QBoxLayout>
#include <QColor>
#include <QString>
#include <QToolButton>

namespace vantrel {

class WenloLook;

// A button (or, with a menu, a pull-down) whose look is the face. Content goes into contentLayout(); its
// widgets never take a click and draw in the palette's WindowText, which the face sets to its foreground.
class ControlFace : public QToolButton {
    Q_OBJECT
    Q_PROPERTY(bool on READ on WRITE setOn)
    Q_PROPERTY(QString ink READ ink WRITE setInk)
public:
    explicit ControlFace(Qt::Orientation contentDirection = Qt::Horizontal, QWidget* parent = nullptr,
                         WenloLook* look = nullptr);

    bool on() const { return on_; }
    void setOn(bool on);
    bool fills() const { return fills_; }
    void setFills(bool fills);
    bool tall() const { return tall_; }
    void setTall(bool tall);
    const QString& ink() const { return ink_; }
    void setInk(const QString& ink);

    QBoxLayout* contentLayout() const { return content_; }
    // Adds a piece of content; it is made transparent for the mouse.
    void addContent(QWidget* piece, int stretch = 0, Qt::Alignment alignment = {});

    // The ink: the button's colour when it has an id, else the play accent when on, else the buttons colour.
    static QColor inkColor(const WenloLook& look, bool on, const QString& ink);
    QColor inkColor() const;
    // What the content draws in: the ink when enabled, else the dim grey.
    QColor foreground() const;
    // Paints the face alone into a rectangle (rounded fill, glow towards the middle, frame inside the edge).
    static void paintFace(QPainter& painter, const QRectF& rect, const QColor& ink, bool enabled);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    void refresh();
    void relayout();

    WenloLook& look_;
    QBoxLayout* content_;
    bool on_ = false;
    bool fills_ = false;
    bool tall_ = false;
    QString ink_;
};

// A symbol of the icon table drawn in the palette's WindowText, framed to a square.
class FaceSymbol : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString symbol READ symbol WRITE setSymbol)
public:
    explicit FaceSymbol(const QString& symbol, int size = 14, QWidget* parent = nullptr);
    const QString& symbol() const { return symbol_; }
    void setSymbol(const QString& symbol);
    QSize sizeHint() const override { return {size_, size_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    int size_;
};

// A caption of at most two centred lines, in the palette's WindowText: it shrinks to 0.7 of its size before
// the rest is cut off.
class FaceCaption : public QWidget {
    Q_OBJECT
public:
    explicit FaceCaption(const QString& text, int pixelSize = 10, QWidget* parent = nullptr);
    const QString& text() const { return text_; }
    void setText(const QString& text);
    // The pixel size the caption is drawn at in a width: the largest from its size down to 0.7 of it at which
    // the words fit in two lines; the smallest when none fits.
    int fittedPixelSize(int width) const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont fontOf(int pixelSize) const;
    QString text_;
    int pixelSize_;
};

} // namespace vantrel
