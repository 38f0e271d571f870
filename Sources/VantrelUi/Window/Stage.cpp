#include <VantrelUi/Window/Stage.h>

#include <Media/Player.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Services/Continuation.h>

#include <QPainter>
#include <QtConcurrent/QtConcurrent>

#include <cmath>
#include <vector>

namespace vantrel {

namespace {

// Nearest-pixel scaling of a 32-bit picture, each output pixel sampled at its centre. Unlike QImage::scaled
// it neither clears the new image first nor goes through the painter's general paths: while a movie plays
// this runs for every picture, and it cost more than decoding.
QImage nearestScaled(const QImage& picture, QSize target) {
    if (picture.depth() != 32)
        return picture.scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    QImage scaled(target, picture.format());
    if (scaled.isNull())
        return scaled;
    const qint64 sw = picture.width(), sh = picture.height(), tw = target.width(), th = target.height();
    std::vector<int> columns(static_cast<std::size_t>(tw));
    for (qint64 x = 0; x < tw; ++x)
        columns[static_cast<std::size_t>(x)] =
            static_cast<int>(std::min(sw - 1, (2 * x + 1) * sw / (2 * tw)));
    for (qint64 y = 0; y < th; ++y) {
        const auto row = static_cast<int>(std::min(sh - 1, (2 * y + 1) * sh / (2 * th)));
        const auto* in = reinterpret_cast<const quint32*>(picture.constScanLine(row));
        auto* out = reinterpret_cast<quint32*>(scaled.scanLine(static_cast<int>(y)));
        for (const int column : columns)
            *out++ = in[column];
    }
    return scaled;
}

} // namespace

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
        tellPictureBox();
        takeFrame();
    }
    update();
}

void Stage::tellPictureBox() {
    if (player_) {
        const qreal ratio = devicePixelRatioF();
        player()->setPictureBox(QSize(int(std::lround(width() * ratio)), int(std::lround(height() * ratio))));
    }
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
    const QImage picture = source_;
    const QSize target = targetPixels(picture.size());
    const qreal ratio = devicePixelRatioF();
    if (picture.size() == target) {
        // Already made at the stage's size (a built movie is): shown at once, with no trip to a worker.
        showPicture(picture, ratio);
        return;
    }
    scaling_ = true;
    const quint64 generation = generation_;
    // Smooth scaling of a 1080p picture costs more than decoding it: while pictures follow each other it is
    // left for the still picture a pause shows.
    const bool playing = player() && player()->rate() != 0;
    const Qt::TransformationMode mode = playing ? Qt::FastTransformation : Qt::SmoothTransformation;
    continueOn(QtConcurrent::run([picture, target, mode] {
                   return mode == Qt::FastTransformation
                              ? nearestScaled(picture, target)
                              : picture.scaled(target, Qt::IgnoreAspectRatio, mode);
               }),
               this, [this, generation, ratio](QImage scaled) {
                   scaling_ = false;
                   if (generation == generation_)
                       showPicture(std::move(scaled), ratio);
                   scaleNext();
               });
}

void Stage::showPicture(QImage picture, qreal ratio) {
    picture.setDevicePixelRatio(ratio);
    shown_ = std::move(picture);
    ++shownCount_;
    update();
    emit pictureShown();
}

void Stage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    tellPictureBox(); // the pictures to come are made at the new size
    ++generation_;
    waiting_ = !source_.isNull();
    scaleNext();
}

void Stage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (shown_.isNull()) {
        p.fillRect(rect(), Theme::floor());
        return;
    }
    // Already at device pixels: drawn without another scaling, unless the widget is being resized. The floor
    // is painted only where the picture does not wholly cover.
    const QRectF target = pictureRect();
    const QPoint inner(static_cast<int>(std::ceil(target.left())), static_cast<int>(std::ceil(target.top())));
    const QRect covered(inner, QPoint(static_cast<int>(std::floor(target.right())) - 1,
                                      static_cast<int>(std::floor(target.bottom())) - 1));
    for (const QRect& part : QRegion(rect()).subtracted(QRegion(covered)))
        p.fillRect(part, Theme::floor());
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(target, shown_);
}

} // namespace vantrel
