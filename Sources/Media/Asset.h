// A movie file (or http/https URL) and the facts of its picture and sound tracks, probed once.
#pragma once

#include <Media/Affine.h>
#include <Media/MediaError.h>
#include <Media/Time.h>

#include <QSizeF>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

enum class MediaType { video, audio };

class Asset;

// Where a picture's frames are shown, from a pass over every packet.
struct FrameTimes {
    std::vector<Micros> times; // in asset time, increasing, each once
    Micros tick = 1;           // the stream's clock
};

// One picture or sound stream of an asset. Plain facts; `asset` keeps the asset alive.
struct AssetTrack {
    std::shared_ptr<const Asset> asset;
    int streamIndex = -1; // the stream's index in the file
    MediaType type = MediaType::video;
    int codecID = 0;     // AVCodecID
    TimeRange timeRange; // in asset time (the asset's first instant is 0)

    // Picture only.
    QSizeF naturalSize; // display size: the coded size with the sample aspect ratio applied
    int codedWidth = 0, codedHeight = 0;
    Affine preferredTransform;  // from the display matrix, else identity
    float nominalFrameRate = 0; // 0 when unknown
    Rational frameRate;         // the same, exact (30000/1001); 0/1 when unknown
    Micros tick = 1;            // one step of the stream's clock (Matroska's millisecond)
    // When the opening read every packet (a live recording states no length): where the frames are shown.
    std::shared_ptr<const FrameTimes> frameTimes;

    // Sound only.
    int sampleRate = 0;
    int channelCount = 0;

    // The four-character code as a big-endian value ('avc1' = 0x61766331): the container's tag, else the
    // QuickTime tag for the codec; 0 when neither is known.
    std::uint32_t mediaSubType = 0;
    // The code as four characters, or "" when there is none.
    std::string codecName() const;
};

// Made by load(), which opens the file once, reads every fact and closes it again; immutable after that and
// shared by pointer between threads. Readers and renderers open their own demuxers from path().
class Asset : public std::enable_shared_from_this<Asset> {
public:
    // Opens and probes `path` on the calling thread. A local path must name a regular file and is opened as a
    // file only; an http or https URL over the network protocols only. `stopped` answering true ends a
    // blocked open (a closing document).
    static Result<std::shared_ptr<const Asset>> load(const std::string& path,
                                                     std::function<bool()> stopped = {});

    const std::string& path() const { return path_; }
    // The movie's length, when the container knows it.
    std::optional<Micros> duration() const { return duration_; }
    // The container's start time in its own clock (µs); asset time 0 is this instant.
    Micros startOffset() const { return startOffset_; }
    // Whether the container's index lists every frame (MP4 and QuickTime); other containers say where their
    // frames lie only in their packets.
    bool framesIndexed() const { return framesIndexed_; }

    // Picture and sound tracks in stream order (no cover art, no text tracks).
    std::vector<AssetTrack> tracks() const;
    std::vector<AssetTrack> tracks(MediaType type) const;
    std::optional<AssetTrack> firstTrack(MediaType type) const;

private:
    Asset() = default;
    std::string path_;
    std::optional<Micros> duration_;
    Micros startOffset_ = 0;
    bool framesIndexed_ = false;
    std::vector<AssetTrack> tracks_; // with `asset` unset, filled in when handed out
};

using AssetPtr = std::shared_ptr<const Asset>;

} // namespace media
