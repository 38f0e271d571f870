// What a player item plays: pictures and sound in item time, read by the item's engine thread only.
#pragma once

#include <Media/MediaError.h>
#include <Media/SoundOutput.h>
#include <Media/Time.h>

#include <QImage>
#include <QSize>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

namespace media {

// The largest size of `picture`'s shape inside `box`, in whole pixels: where the stage shows a picture.
inline QSize fittedSize(QSize picture, QSize box) {
    if (picture.isEmpty() || box.isEmpty())
        return picture;
    const double scale =
        std::min(double(box.width()) / picture.width(), double(box.height()) / picture.height());
    return {std::max(1, int(std::lround(picture.width() * scale))),
            std::max(1, int(std::lround(picture.height() * scale)))};
}

struct Picture {
    QImage image; // RGB32 at the render size fitted to the picture box; null when it came too late to draw
    Micros pts = 0;
    Micros duration = 0;
};

struct SourceInfo {
    std::optional<Micros> duration; // nullopt for a live stream
    QSize renderSize;
    bool hasVideo = false;
    bool hasAudio = false;
    bool seekable = true;
};

class PlaybackSource {
public:
    struct Hooks {
        std::function<bool()> stopped;    // the item is gone: abandon even a blocking read
        std::function<bool()> superseded; // a newer seek waits: abandon the seek in hand
    };

    virtual ~PlaybackSource() = default;
    virtual Result<SourceInfo> open(Hooks hooks) = 0;
    // Positions the source. Exact (no tolerance): the next picture is the last one at or before target.
    // Tolerant: the next picture is any in [target - before, target + after]. Sound then starts at target.
    // false when the seek was abandoned or the source cannot seek.
    virtual Result<bool> seek(Micros target, Micros before, Micros after) = 0;
    // The next picture in order, nullopt at the end. One that ends at or before `late` comes without an
    // image.
    virtual Result<std::optional<Picture>> nextPicture(Micros late) = 0;
    // The next sound at normal speed, 48 kHz stereo, nullopt at the end.
    virtual Result<std::optional<SoundChunk>> nextSound() = 0;
    // Fast forward: decode only the pictures others refer to.
    virtual void setSkipping(bool skip) = 0;
    // Pictures drawn from now on are made at the render size fitted to `box` (the stage's pixels), in one
    // pass from the decoded frame; an empty box: at the render size.
    virtual void setPictureBox(QSize box) = 0;
};

} // namespace media
