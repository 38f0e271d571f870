#include <VantrelUi/Window/Stage.h>

#include <Media/Player.h>
#include <Vantrel/Look/Theme.h>

#include <QPainter>
#include <QtConcurrent/QtConcurrent>

#include <cmath>

namespace vantrel {

Stage::Stage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("stage"));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

Stage::~Stage() = default;

media::Player* Stage::player() const {
    return static_cast<media::Player*>(player_.data());
}

void Stage::setPlayer(media::Player* player) {
    if (player_.data() == player)
        return;
    disconnect(frameConnection_);
    disconnect(rateConnection_);
    player_ = player;
    ++generation_;
    source_ = QImage();
    shown_ = QImage();
    waiting_ = false;
    if (player_) {
        frameConnection_ = connect(player, &media::Player::frameAvailable, this, &Stage::takeFrame);
        // A pause shows its picture smoothly scaled.
        rateConnection_ = connect(player, &media::Player::rateChanged, this, [this](double rate) {
            if (rate == 0 && !source_.isNull()) {
                waiting_ = true;
                scaleNext();
            }
        });
        takeFrame();
    }
    update();
}

QRectF Stage::aspectFit(QSizeF picture, QSizeF box) {
    if (picture.isEmpty() || box.isEmpty())
        return {};
    const double scale = std::min(box.width() / picture.width(), box.height() / picture.height());
    const QSizeF size(picture.width() * scale, picture.height() * scale);
    return {(box.width() - size.width()) / 2, (box.height() - size.height()) / 2, size.width(),
            size.height()};
}

QRectF Stage::pictureRect() const {
    if (shown_.isNull())
        return {};
    return aspectFit(shown_.deviceIndependentSize(), size());
}

QSize Stage::targetPixels(QSize picture) const {
    const QRectF fit = aspectFit(picture, QSizeF(size()) * devicePixelRatioF());
    return {std::max(1, int(std::lround(fit.width()))), std::max(1, int(std::lround(fit.height())))};
}

void Stage::takeFrame() {
    if (!player_)
        return;
    source_ = player()->currentVideoFrame();
    if (source_.isNull()) {
        // The item went away: the stage shows the floor again.
        ++generation_;
        shown_ = QImage();
        update();
        return;
    }
    waiting_ = true;
    scaleNext();
}

void Stage::scaleNext() {
    if (scaling_ || !waiting_ || source_.isNull() || width() < 1 || height() < 1)
        return;
    waiting_ = false;
    scaling_ = true;
    const QImage picture = source_;
    const QSize target = targetPixels(picture.size());
    const qreal ratio = devicePixelRatioF();
    const quint64 generation = generation_;
    // Smooth scaling of a 1080p picture costs more than decoding it: while pictures follow each other it is
    // left for the still picture a pause shows.
    const bool playing = player() && player()->rate() != 0;
    const Qt::TransformationMode mode = playing ? Qt::FastTransformation : Qt::SmoothTransformation;
    QtConcurrent::run([picture, target, ratio, mode] {
        QImage scaled =
            picture.size() == target ? picture : picture.scaled(target, Qt::IgnoreAspectRatio, mode);
        scaled.setDevicePixelRatio(ratio);
        return scaled;
    }).then(this, [this, generation](QImage scaled) {
        scaling_ = false;
        if (generation == generation_) {
            shown_ = std::move(scaled);
            ++shownCount_;
            update();
            emit pictureShown();
        }
        scaleNext();
    });
}

void Stage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    ++generation_;
    waiting_ = !source_.isNull();
    scaleNext();
}

void Stage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), Theme::floor());
    if (shown_.isNull())
        return;
    // Already at device pixels: drawn without another scaling, unless the widget is being resized.
    const QRectF target = pictureRect();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, shown_);
}

} // namespace vantrel
