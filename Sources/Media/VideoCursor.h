// A forward decoding cursor over one picture stream, with its own demuxer and decoder (one thread only).
#pragma once

#include <Media/Asset.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

#include <memory>

namespace media {

class VideoCursor {
public:
    static Result<std::unique_ptr<VideoCursor>> open(const AssetPtr& asset, int streamIndex, int threads = 0);

    // The frame shown at asset time `time`: the last frame presented at or before it, else the first frame.
    // When a frame presented in [earliest, latest] is at hand or one keyframe away, that frame is enough.
    // The frame stays valid until the next call.
    Result<const AVFrame*> frameAt(Micros time, Micros earliest, Micros latest);
    Result<const AVFrame*> frameAt(Micros time) { return frameAt(time, time, time); }
    // A frame's presentation time in asset time.
    Micros timeOf(const AVFrame* frame) const;

private:
    VideoCursor() = default;
    VideoCursor& operator=(VideoCursor&&) = default;
    std::int64_t ticks(Micros time) const;
    // To the keyframe at or before `target` in stream ticks (at or after it when `forward`).
    bool seek(std::int64_t target, bool forward = false);
    // Decodes until a frame lies past `target` or the stream ends; false when reading failed before any
    // frame.
    bool advance(std::int64_t target, std::int64_t earliest, std::int64_t latest, bool& settled);
    int receive();
    // The stream ended before the last packet its sample table lists (MP4 and QuickTime only).
    bool cutShort() const;
    // How long a frame is shown, from its packet or else the stream's rate; 0 when neither says.
    Micros frameSpan(const AVFrame* frame) const;

    AssetPtr asset_;
    InputPtr input_;
    CodecPtr decoder_;
    AVStream* stream_ = nullptr;
    PacketPtr packet_;
    FramePtr current_, pending_, incoming_;
    bool hasCurrent_ = false, hasPending_ = false;
    bool inputEnded_ = false, drained_ = false;
    std::int64_t lastDts_ = AV_NOPTS_VALUE;    // of the last packet read
    std::int64_t lastPts_ = AV_NOPTS_VALUE;    // of the last frame decoded
    std::int64_t seekTarget_ = AV_NOPTS_VALUE; // where the last seek aimed, until its first frame
    int lastError_ = 0;
    int threads_ = 0;
};

} // namespace media
