// A forward decoding cursor over one picture stream, with its own demuxer and decoder (one thread only).
#pragma once

#include <Media/Asset.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <vector>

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
    // Pictures decoded since opening: what reaching the frames asked for has cost.
    std::int64_t decoded() const noexcept { return decoded_; }

private:
    VideoCursor() = default;
    VideoCursor& operator=(VideoCursor&&) = default;
    std::int64_t ticks(Micros time) const;
    // To the keyframe at or before `target` in stream ticks (at or after it when `forward`).
    bool seek(std::int64_t target, bool forward = false);
    // Whether the container's index lists the keyframes around `target`, so that it alone says whether one
    // lies between what was read and the target.
    bool indexReaches(std::int64_t target) const;
    // Without such an index: whether a keyframe probably lies between what was read and `target`.
    bool keyframeLikelyBefore(std::int64_t target) const;
    // Sends one packet read to the decoder, through the unpacking filter when there is one.
    void send(AVPacket* packet);
    void decode(AVPacket* packet);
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
    std::int64_t lastDts_ = AV_NOPTS_VALUE;    // of the last packet read, or the latest pts read without one
    std::int64_t lastPts_ = AV_NOPTS_VALUE;    // of the last frame decoded
    std::int64_t seekTarget_ = AV_NOPTS_VALUE; // where the last seek aimed, until its first frame
    int lastError_ = 0;
    int threads_ = 0;
    std::int64_t decoded_ = 0;

    // Far jumps without an index: where the last keyframe was read, and the widest spacing seen between two.
    std::int64_t lastKeyDts_ = AV_NOPTS_VALUE;
    std::int64_t keySpacing_ = 0;
    // After a seek that may land between keyframes: packets before the next keyframe are not decoded.
    bool awaitingKey_ = false;

    // A container that times its packets in decode order (AVI): each picture takes the earliest of the
    // decoding times sent and not yet given out, since pictures leave the decoder in display order.
    bool decodeOrder_ = false;
    // Pictures of packets before this decoding time were decoded only as references (after a seek).
    std::int64_t anchor_ = INT64_MIN;
    std::priority_queue<std::int64_t, std::vector<std::int64_t>, std::greater<>> unshown_;
    // Packed B-frames (DivX, Xvid) taken apart into one frame a packet.
    BitstreamFilterPtr unpack_;
};

} // namespace media
