// A movie file or an http(s) stream played as it is: one demuxer, one picture and one sound decoder.
#pragma once

#include <Media/Affine.h>
#include <Media/FFmpeg.h>
#include <Media/PictureImage.h>
#include <Media/PlaybackSource.h>

#include <cstdint>
#include <deque>
#include <string>

namespace media {

class DirectSource final : public PlaybackSource {
public:
    enum class Origin { LocalFile, Network };
    // `shown` names the source in messages (a file name, or a location without its user or query).
    DirectSource(std::string location, Origin origin, std::string shown);

    Result<SourceInfo> open(Hooks hooks) override;
    Result<bool> seek(Micros target, Micros before, Micros after) override;
    Result<std::optional<Picture>> nextPicture(Micros late) override;
    Result<std::optional<SoundChunk>> nextSound() override;
    void setSkipping(bool skip) override;
    void setPictureBox(QSize box) override { box_ = box; }

private:
    MediaError failure(int code) const;
    // One packet more into the backlogs; false at the end of the input.
    Result<bool> readPacket();
    // Empties the decoders and moves the input to the keyframe at or before `at`, or else the first after it.
    Result<bool> seekInput(Micros at, bool backward);
    // The next decoded picture frame (held ones first); null at the end.
    Result<FramePtr> takeVideo();
    Result<FramePtr> decodeVideo();
    Result<FramePtr> decodeAudio();
    // The next decoded sound, resampled, in item time; nullopt at the end.
    Result<std::optional<SoundChunk>> decodeSound();
    Micros framePts(const AVFrame& frame, AVRational timeBase, Micros& last) const;
    Micros frameDuration(const AVFrame& frame) const;
    Picture draw(const AVFrame& frame);
    void resetDecoding();

    std::string location_;
    Origin origin_;
    std::string shown_;
    Hooks hooks_;

    InputPtr input_;
    int videoIndex_ = -1;
    int audioIndex_ = -1;
    CodecPtr video_;
    CodecPtr audio_;
    Micros startOffset_ = 0;
    Micros nominalFrame_ = 33'333;
    SourceInfo info_;

    std::deque<PacketPtr> videoPackets_;
    std::deque<PacketPtr> audioPackets_;
    bool inputEnded_ = false;
    bool videoFlushed_ = false;
    bool audioFlushed_ = false;
    std::deque<FramePtr> heldVideo_;
    Micros lastVideoPts_ = 0;
    Micros lastAudioPts_ = 0;

    PictureImage images_;
    QSize box_;
    Affine upright_; // the display matrix, without its move: the turn or flip that shows the picture upright
    ResamplePtr resample_;
    int resampleFormat_ = -1;
    int resampleRate_ = 0;
    int resampleChannels_ = 0;
    std::uint64_t resampleMask_ = 0;
    std::optional<Micros> nextSoundStart_;
    std::optional<SoundChunk> heldSound_; // decoded, waiting behind the silence before it
    Micros soundAt_ = 0;                  // item time of the next sound given: a seek's target, then on
};

} // namespace media
