// What a player plays: a movie file or an http(s) stream, with a serial number that tells its signals apart.
#pragma once

#include <Media/Time.h>

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <functional>
#include <memory>
#include <optional>

namespace media {

class Composition;
class FrameGrid;
class PlaybackSource;
struct VideoComposition;

// How retimed sound is made (declared with the renderer): its pitch follows the speed, or is held.
enum class PitchAlgorithm;

class PlayerItem {
public:
    enum class Status { Unknown, Ready, Failed };

    // A local movie file or an http or https stream. Any other location gives an item that fails once
    // installed.
    static std::shared_ptr<PlayerItem> fromUrl(const QUrl& url);
    // A built movie: its composition, drawn by `video` (null: the picture track at its own size), its
    // picture changing at the build's `frames` (null: worked out when the item opens).
    static std::shared_ptr<PlayerItem> fromComposition(std::shared_ptr<const Composition> composition,
                                                       std::shared_ptr<const VideoComposition> video,
                                                       std::shared_ptr<const FrameGrid> frames = nullptr);

    quint64 serial() const { return serial_; } // unique in the process, increasing, above 0
    QUrl url() const { return url_; }

    // Set before the item is installed; retimed sound then keeps or follows its pitch.
    void setPitchAlgorithm(PitchAlgorithm algorithm) { pitch_ = algorithm; }
    PitchAlgorithm pitchAlgorithm() const { return pitch_; }

    // Known once the player that plays it has opened it (main thread).
    Status status() const { return status_; }
    QString failure() const { return failure_; }
    std::optional<Micros> duration() const { return duration_; }

private:
    friend class Player;
    using SourceMaker = std::function<std::unique_ptr<PlaybackSource>()>;

    PlayerItem();
    SourceMaker sourceMaker() const; // empty when the item cannot be played at all

    quint64 serial_;
    QUrl url_;
    PitchAlgorithm pitch_{}; // varispeed
    SourceMaker makeSource_;
    std::shared_ptr<const Composition> composition_;
    std::shared_ptr<const VideoComposition> video_;
    std::shared_ptr<const FrameGrid> frames_;
    Status status_ = Status::Unknown;
    QString failure_;
    std::optional<Micros> duration_;
};

} // namespace media
