// The stage: the player's pictures, fitted to the widget with their aspect kept, on the floor colour.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace media {
class Player;
}

namespace vantrel {

// The player makes its pictures at the widget's device pixels; one of another size (made before a resize) is
// scaled on a worker; only the newest waiting picture is scaled next, and a result made for an older player
// or size is dropped.
class Stage : public QWidget {
    Q_OBJECT
public:
    explicit Stage(QWidget* parent = nullptr);
    ~Stage() override;

    void setPlayer(media::Player* player);
    media::Player* player() const;

    // Where a picture of a size lands in a box: as large as fits, centred, aspect kept.
    static QRectF aspectFit(QSizeF picture, QSizeF box);
    // The picture on show, in the widget's coordinates; empty without one.
    QRectF pictureRect() const;
    quint64 picturesShown() const { return shownCount_; }

signals:
    void pictureShown();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void takeFrame();
    void tellPictureBox();
    void scaleNext();
    void showPicture(QImage picture, qreal ratio);
    QSize targetPixels(QSize picture) const;

    // Held as a plain object so that this header needs no media header.
    QPointer<QObject> player_;
    QMetaObject::Connection frameConnection_;
    QMetaObject::Connection rateConnection_;
    QImage source_; // the newest picture from the player
    bool waiting_ = false;
    bool scaling_ = false;
    quint64 generation_ = 0;
    QImage shown_; // at device pixels
    quint64 shownCount_ = 0;
};

} // namespace vantrel
