/*
 * Demuxes one movie and decodes its best picture stream and best sound stream on demand, giving
 * upright images and stereo float chunks timed from the movie's start. The two decoders pull: each
 * takes packets from its own queue and calls readPacket only when that queue is empty, while
 * packets met for the other stream wait in the other queue. open has to succeed first. seek
 * empties queues and decoders, then leaves the landing picture in heldVideo_ and the target in
 * soundAt_, where nextPicture and nextSound take up. All of them share this state without a lock
 * here, so calls must not overlap.
 */
#include <Media/Demux.h>
#include <Media/DirectSource.h>

#include <QTransform>

extern "C" {
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <iterator>

namespace media {

namespace {

// Counted in packets per stream, not bytes or seconds. When only pictures are pulled, the sound
// queue keeps its newest 2000 packets; when only sound is pulled, the 2001st waiting picture
// packet ends the sound instead, since pictures cannot be decoded with packets missing.
constexpr std::size_t packetBacklogLimit = 2000;

} // namespace

DirectSource::DirectSource(std::string location, Origin origin, std::string shown)
    : location_(std::move(location)), origin_(origin), shown_(std::move(shown)) {}

MediaError DirectSource::failure(int code) const {
    return MediaError::reading(shown_, code);
}

Result<SourceInfo> DirectSource::open(Hooks hooks) {
    hooks_ = std::move(hooks);
    // The callback captures this and runs during every blocking read, so the object must stay at
    // its address while input_ lives. hooks_ is stored before it for the same reason: opening
    // already asks it.
    auto options = OpenOptions::stoppedBy([this] { return hooks_.stopped && hooks_.stopped(); });
    options.shown = shown_;
    auto opened = openInput(location_, options);
    if (!opened)
        return opened.error();
    input_ = std::move(*opened);

    // A decoder that fails to open becomes null instead of an error, so a movie with one unusable
    // stream still plays the other.
    auto openDecoder = [&](int index) -> CodecPtr {
        auto decoder = media::openDecoder(shown_, input_->streams[index], 0);
        return decoder ? std::move(*decoder) : nullptr;
    };

    videoIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    // Cover art is a single still attached to a sound file; counting it as no picture lets the
    // file play as sound only.
    if (videoIndex_ >= 0 && (input_->streams[videoIndex_]->disposition & AV_DISPOSITION_ATTACHED_PIC))
        videoIndex_ = -1;
    if (videoIndex_ >= 0) {
        video_ = openDecoder(videoIndex_);
        const AVCodecParameters* par = input_->streams[videoIndex_]->codecpar;
        if (!video_ || par->width <= 0 || par->height <= 0 || par->width > 16384 || par->height > 16384) {
            video_.reset();
            videoIndex_ = -1;
        }
    }
    audioIndex_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (audioIndex_ >= 0) {
        audio_ = openDecoder(audioIndex_);
        if (!audio_)
            audioIndex_ = -1;
    }
    if (videoIndex_ < 0 && audioIndex_ < 0)
        return MediaError::reading(shown_, "it holds no picture or sound that can be played");
    // The demuxer then drops packets of the other streams itself, so readPacket seldom sees one
    // and no queue fills with them.
    for (unsigned i = 0; i < input_->nb_streams; ++i)
        if (int(i) != videoIndex_ && int(i) != audioIndex_)
            input_->streams[i]->discard = AVDISCARD_ALL;

    // framePts subtracts this and seekInput adds it back. With a start time of 1'400'000, a frame
    // stamped 1.4 s is shown at 0, and a seek to 0 asks the container for 1.4 s.
    if (input_->start_time != AV_NOPTS_VALUE)
        startOffset_ = input_->start_time; // AV_TIME_BASE is microseconds
    if (input_->duration != AV_NOPTS_VALUE && input_->duration > 0)
        info_.duration = input_->duration;
    if (video_) {
        const AVCodecParameters* par = input_->streams[videoIndex_]->codecpar;
        AVRational sar = av_guess_sample_aspect_ratio(input_.get(), input_->streams[videoIndex_], nullptr);
        // The natural size, as the asset gives it (the sample aspect applied), shown upright.
        int width = par->width;
        // Only the width is stretched: 720x576 with a sample aspect of 16:15 becomes 768x576. An
        // unknown aspect (0) leaves the stored width.
        if (sar.num > 0 && sar.den > 0 && sar.num != sar.den)
            width = std::clamp(int(std::lround(par->width * av_q2d(sar))), 1, 16384);
        upright_ = displayTransform(input_->streams[videoIndex_]);
        // Only the turn matters; the matrix's shift would merely move the picture. A quarter turn
        // makes 1920x1080 report a size of 1080x1920.
        upright_.tx = upright_.ty = 0;
        info_.renderSize = upright_.mapRect(QRectF(0, 0, width, par->height)).size().toSize();
        AVRational rate = av_guess_frame_rate(input_.get(), input_->streams[videoIndex_], nullptr);
        // Stands in for frames that carry no duration: 30000/1001 frames a second give 33'367 µs.
        // The floor of 1 keeps a picture from lasting no time.
        if (rate.num > 0 && rate.den > 0)
            nominalFrame_ = std::max<Micros>(1, av_rescale(1'000'000, rate.den, rate.num));
    }
    info_.hasVideo = bool(video_);
    info_.hasAudio = bool(audio_);
    info_.seekable = input_->pb ? (input_->pb->seekable & AVIO_SEEKABLE_NORMAL) != 0 : true;
    return info_;
}

// Skipping leaves out pictures that no other picture refers to, so the rest still decode
// correctly. It lasts until the next call; a seek does not undo it.
void DirectSource::setSkipping(bool skip) {
    if (video_)
        video_->skip_frame = skip ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// Reads one packet and queues it. True does not promise a packet for the caller's stream, so the
// decode loops look at their own queue again; false means the input has ended, and stays so until
// a seek.
Result<bool> DirectSource::readPacket() {
    if (inputEnded_)
        return false;
    PacketPtr packet = makePacket();
    if (!packet)
        return failure(AVERROR(ENOMEM));
    for (;;) {
        int rc = av_read_frame(input_.get(), packet.get());
        if (rc == AVERROR(EAGAIN))
            continue;
        // A read error at the very end of a local file counts as its end, so a movie cut short
        // plays as far as it goes. On other origins the same error may be a lost connection and is
        // reported.
        if (rc == AVERROR_EOF ||
            (rc < 0 && input_->pb && avio_feof(input_->pb) && origin_ == Origin::LocalFile)) {
            inputEnded_ = true;
            return false;
        }
        if (rc < 0)
            return failure(rc);
        break;
    }
    if (packet->stream_index == videoIndex_) {
        videoPackets_.push_back(std::move(packet));
        // Sound so far behind the picture cannot be kept in step without holding the whole movie: drop it.
        if (videoPackets_.size() > packetBacklogLimit && audio_) {
            // This can happen while decodeAudio is waiting for readPacket, which is why that loop
            // tests audio_ again on each round.
            audio_.reset();
            audioIndex_ = -1;
            audioPackets_.clear();
        }
    } else if (packet->stream_index == audioIndex_) {
        audioPackets_.push_back(std::move(packet));
        if (audioPackets_.size() > packetBacklogLimit)
            audioPackets_.pop_front();
    }
    return true;
}

// Everything from the old position goes together: a leftover packet would be decoded against the
// wrong reference pictures. Flushing also lets a decoder that was drained at the end accept
// packets again, so the flushed flags are cleared with it.
void DirectSource::resetDecoding() {
    videoPackets_.clear();
    audioPackets_.clear();
    heldVideo_.clear();
    inputEnded_ = false;
    videoFlushed_ = false;
    audioFlushed_ = false;
    if (video_)
        avcodec_flush_buffers(video_.get());
    if (audio_)
        avcodec_flush_buffers(audio_.get());
    resample_.reset();
    nextSoundStart_.reset();
    heldSound_.reset();
}

// A frame without any timestamp repeats the time in last, which the caller keeps per stream;
// otherwise last is updated.
Micros DirectSource::framePts(const AVFrame& frame, AVRational timeBase, Micros& last) const {
    std::int64_t ts = frame.best_effort_timestamp;
    if (ts == AV_NOPTS_VALUE)
        ts = frame.pts;
    if (ts == AV_NOPTS_VALUE)
        return last;
    last = toMicros(ts, timeBase) - startOffset_;
    return last;
}

// For pictures only, as it uses the picture stream's time base: a duration of 1 in 1/25 is 40'000
// µs.
Micros DirectSource::frameDuration(const AVFrame& frame) const {
    if (frame.pkt_duration > 0)
        return std::max<Micros>(1, toMicros(frame.pkt_duration, input_->streams[videoIndex_]->time_base));
    return nominalFrame_;
}

// Needs video_ to be set. A null frame means the end of the pictures, an error only a failed read
// or allocation; undecodable data is passed over.
Result<FramePtr> DirectSource::decodeVideo() {
    FramePtr frame = makeFrame();
    if (!frame)
        return failure(AVERROR(ENOMEM));
    for (;;) {
        int rc = avcodec_receive_frame(video_.get(), frame.get());
        if (rc == 0) {
            if (frame->width > 0 && frame->height > 0)
                return frame;
            av_frame_unref(frame.get());
            continue;
        }
        if (rc == AVERROR_EOF)
            return FramePtr();
        // Any other answer is an undecodable picture: skip it and feed the decoder on.
        if (!videoPackets_.empty()) {
            // A packet the decoder refuses is skipped too; one it cannot take yet waits.
            if (avcodec_send_packet(video_.get(), videoPackets_.front().get()) != AVERROR(EAGAIN))
                videoPackets_.pop_front();
            continue;
        }
        auto more = readPacket();
        if (!more)
            return more.error();
        if (!*more && videoPackets_.empty()) {
            if (videoFlushed_)
                return FramePtr();
            // The empty packet makes the decoder give out the pictures it still holds for
            // reordering. It is sent once; the flag ends the loop if nothing more comes.
            avcodec_send_packet(video_.get(), nullptr);
            videoFlushed_ = true;
        }
    }
}

// Pictures that seek decoded to find its place come first, or the landing picture would be lost.
Result<FramePtr> DirectSource::takeVideo() {
    if (!heldVideo_.empty()) {
        FramePtr frame = std::move(heldVideo_.front());
        heldVideo_.pop_front();
        return frame;
    }
    return decodeVideo();
}

// Backward accepts positions up to the given time, forward those from it on. False means the read
// was stopped, which is not an error.
Result<bool> DirectSource::seekInput(Micros at, bool backward) {
    resetDecoding();
    // Seek in the stream's own time base, rounded down: a target a hair before a keyframe must not land on
    // it.
    const int index = videoIndex_ >= 0 ? videoIndex_ : audioIndex_;
    const AVRational base = input_->streams[index]->time_base;
    // In a time base of 1/25, 79'999 µs becomes 1, not 2, so the keyframe at 80'000 is not taken.
    const std::int64_t ts = av_rescale_q_rnd(at + startOffset_, microsBase, base, AV_ROUND_DOWN);
    int rc = backward ? avformat_seek_file(input_.get(), index, INT64_MIN, ts, ts, 0)
                      : avformat_seek_file(input_.get(), index, ts, ts, INT64_MAX, 0);
    if (rc < 0 && backward) // before the first keyframe
        rc = avformat_seek_file(input_.get(), index, ts, ts, INT64_MAX, 0);
    if (rc == AVERROR_EXIT)
        return false;
    if (rc < 0)
        return failure(rc);
    return true;
}

// Accepts a picture shown between target - before and target + after; both zero ask for the
// picture showing at target itself. False means not seekable, stopped or superseded, and in the
// last two cases the old position may already be gone. Sound starts at target whichever picture
// the window accepts.
Result<bool> DirectSource::seek(Micros target, Micros before, Micros after) {
    if (!info_.seekable)
        return false;
    soundAt_ = target;
    const bool exact = before == 0 && after == 0;
    // Without a picture stream the value is a placeholder: the loop returns before using it.
    const AVRational base = video_ ? input_->streams[videoIndex_]->time_base : AVRational{1, 1};

    // A keyframe inside a tolerant window is the fast landing; otherwise start from the keyframe before the
    // target. Inputs searched by time, not by keyframe (a transport stream), can land past that keyframe and
    // decode nothing until the next: then start further back, each time further. Near the start that reaches
    // before the first packet, whose decoding time may precede the movie's start.
    constexpr Micros backOffs[] = {0, 0, 1'000'000, 4'000'000, 16'000'000};
    constexpr int last = int(std::size(backOffs)) - 1;
    // With target 20 s and before 0.5 s, the tries are forward from 19.5 s, then backward from
    // 19.5, 18.5, 15.5 and 3.5 s. An exact seek leaves out the forward one, which would land past
    // the target.
    for (int attempt = exact ? 1 : 0; attempt <= last; ++attempt) {
        const Micros from = target - before - backOffs[attempt];
        auto positioned = seekInput(from, attempt > 0);
        if (!positioned && attempt == 0)
            continue; // no keyframe after the window's start
        if (!positioned || !*positioned)
            return positioned;
        // Sound alone needs no landing picture; nextSound cuts away whatever lies before soundAt_.
        if (!video_)
            return true;

        FramePtr held;
        bool landed = false;
        for (;;) {
            // Asked before each picture, so a long decode from a distant keyframe gives way to a
            // newer seek.
            if (hooks_.superseded && hooks_.superseded())
                return false;
            auto next = decodeVideo();
            if (!next)
                return next.error();
            FramePtr frame = std::move(*next);
            if (!frame)
                break;
            const Micros pts = framePts(*frame, base, lastVideoPts_);
            // With pictures at 0, 40 and 80 ms and a target of 50 ms, an exact seek passes 0 and
            // 40 and stops at 80, holding 40. With 20 ms allowed before, the picture at 0 still
            // shows at 30 ms, so it is the landing.
            const bool passed = exact ? pts <= target : pts + frameDuration(*frame) <= target - before;
            if (passed) {
                held = std::move(frame);
                continue;
            }
            // A picture at or before 0 is accepted, as nothing earlier could be found, and the
            // last attempt takes what it gets.
            if (!held && pts > target + after && attempt < last && pts > 0)
                break; // landed after the window: start earlier
            // In an exact seek the held picture is the one showing at the target, and the one just
            // decoded follows it. In a tolerant seek the held one ended before the window, so it
            // is dropped.
            if (held && exact)
                heldVideo_.push_back(std::move(held));
            heldVideo_.push_back(std::move(frame));
            landed = true;
            break;
        }
        if (landed)
            return true;
        if (held) {
            // The input ended first: the last picture stands for every later time.
            heldVideo_.push_back(std::move(held));
            return true;
        }
    }
    // No attempt gave a picture; the seek still counts as done, and the next call for a picture
    // finds the end.
    return true;
}

Picture DirectSource::draw(const AVFrame& frame) {
    Picture picture;
    const QSize shown = fittedSize(info_.renderSize, box_);
    if (upright_.isIdentity()) {
        picture.image = images_.convert(frame, shown, QImage::Format_RGB32, SWS_BILINEAR);
        return picture;
    }
    // A turned movie is converted at its stored orientation, then turned (or flipped) upright.
    const bool across = upright_.a == 0 && upright_.d == 0;
    // A quarter turn swaps the sides, so a shown size of 540x960 is converted at 960x540 and
    // becomes 540x960 once turned. Scaling first means fewer pixels to turn.
    const QImage stored =
        images_.convert(frame, across ? shown.transposed() : shown, QImage::Format_RGB32, SWS_BILINEAR);
    if (!stored.isNull())
        picture.image = stored.transformed(QTransform(upright_.a, upright_.b, upright_.c, upright_.d, 0, 0));
    return picture;
}

// Nothing is returned at the end or without a picture stream. A picture over by late comes back
// with its times but a null image, sparing the conversion: one at 40'000 lasting 40'000 is not
// drawn when late is 80'000.
Result<std::optional<Picture>> DirectSource::nextPicture(Micros late) {
    if (!video_)
        return std::optional<Picture>();
    auto next = takeVideo();
    if (!next)
        return next.error();
    FramePtr frame = std::move(*next);
    if (!frame)
        return std::optional<Picture>();
    const Micros pts = framePts(*frame, input_->streams[videoIndex_]->time_base, lastVideoPts_);
    const Micros duration = frameDuration(*frame);
    Picture picture;
    if (pts + duration > late)
        picture = draw(*frame);
    picture.pts = pts;
    picture.duration = duration;
    return std::optional<Picture>(std::move(picture));
}

Result<FramePtr> DirectSource::decodeAudio() {
    FramePtr frame = makeFrame();
    if (!frame)
        return failure(AVERROR(ENOMEM));
    for (;;) {
        if (!audio_)
            return FramePtr();
        int rc = avcodec_receive_frame(audio_.get(), frame.get());
        if (rc == 0)
            return frame;
        if (rc == AVERROR_EOF)
            return FramePtr();
        // Any other answer is an undecodable stretch of sound: skip it and feed the decoder on.
        if (!audioPackets_.empty()) {
            // A packet the decoder refuses is skipped too; one it cannot take yet waits.
            if (avcodec_send_packet(audio_.get(), audioPackets_.front().get()) != AVERROR(EAGAIN))
                audioPackets_.pop_front();
            continue;
        }
        auto more = readPacket();
        if (!more)
            return more.error();
        if (!*more && audioPackets_.empty()) {
            if (audioFlushed_ || !audio_)
                return FramePtr();
            // As for pictures, the empty packet draws out what the decoder still holds, once.
            avcodec_send_packet(audio_.get(), nullptr);
            audioFlushed_ = true;
        }
    }
}

// soundAt_ is where the next chunk has to start. A decoded chunk waits in heldSound_ until it is
// cut to that time or the silence before it has been given out, which may take several calls.
Result<std::optional<SoundChunk>> DirectSource::nextSound() {
    for (;;) {
        if (!heldSound_) {
            auto decoded = decodeSound();
            if (!decoded)
                return decoded.error();
            if (!*decoded)
                return std::optional<SoundChunk>();
            heldSound_ = std::move(*decoded);
        }
        SoundChunk& chunk = *heldSound_;
        // After a seek the sound starts exactly at the target.
        if (chunk.start + chunk.span <= soundAt_) {
            heldSound_.reset();
            continue;
        }
        if (chunk.start < soundAt_) {
            // At a rate of 48000, a chunk starting 10'000 µs early loses 480 frames, which is 960
            // interleaved stereo values. The minimum keeps the cut within the chunk.
            const std::size_t cut = std::min(
                chunk.frames(), std::size_t((soundAt_ - chunk.start) * SoundOutput::sampleRate / 1'000'000));
            chunk.samples.erase(chunk.samples.begin(), chunk.samples.begin() + std::ptrdiff_t(cut * 2));
            chunk.start = soundAt_;
            chunk.span = Micros(chunk.frames()) * 1'000'000 / SoundOutput::sampleRate;
            if (chunk.frames() == 0) {
                heldSound_.reset();
                continue;
            }
        }
        // Sound that starts after the movie (or after the target) is preceded by silence, so the sound that
        // leads the clock starts where the pictures do.
        constexpr Micros silenceStep = 100'000;
        // The trimming above ensures the gap is not negative, which the unsigned count relies on.
        // A gap of 250 ms goes out as 100, 100 and 50 ms of silence in successive calls; one
        // shorter than a sample frame is ignored.
        const auto silentFrames =
            std::size_t(std::min(chunk.start - soundAt_, silenceStep) * SoundOutput::sampleRate / 1'000'000);
        if (silentFrames > 0) {
            SoundChunk silence;
            silence.samples.assign(silentFrames * SoundOutput::channels, 0.0f);
            silence.start = soundAt_;
            silence.span = Micros(silentFrames) * 1'000'000 / SoundOutput::sampleRate;
            soundAt_ += silence.span;
            return std::optional<SoundChunk>(std::move(silence));
        }
        SoundChunk sound = std::move(chunk);
        heldSound_.reset();
        soundAt_ = sound.start + sound.span;
        return std::optional<SoundChunk>(std::move(sound));
    }
}

Result<std::optional<SoundChunk>> DirectSource::decodeSound() {
    for (;;) {
        auto next = decodeAudio();
        if (!next)
            return next.error();
        FramePtr frame = std::move(*next);
        if (!frame)
            return std::optional<SoundChunk>();
        if (frame->nb_samples <= 0 || frame->sample_rate <= 0 || frame->ch_layout.nb_channels <= 0)
            continue;

        const std::uint64_t mask =
            frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
        // The resampler is kept between frames because it carries samples over, and rebuilt when
        // the sound's form changes. The mask is compared too, since equal channel counts can mean
        // different speakers.
        if (!resample_ || frame->format != resampleFormat_ || frame->sample_rate != resampleRate_ ||
            frame->ch_layout.nb_channels != resampleChannels_ || mask != resampleMask_) {
            SwrContext* raw = nullptr;
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (swr_alloc_set_opts2(&raw, &stereo, AV_SAMPLE_FMT_FLT, SoundOutput::sampleRate,
                                    &frame->ch_layout, AVSampleFormat(frame->format), frame->sample_rate, 0,
                                    nullptr) < 0)
                continue;
            // Owned before it is initialised, so a failure below frees it; the frame is then
            // skipped and the next one tries again.
            resample_.reset(raw);
            if (swr_init(raw) < 0) {
                resample_.reset();
                continue;
            }
            resampleFormat_ = frame->format;
            resampleRate_ = frame->sample_rate;
            resampleChannels_ = frame->ch_layout.nb_channels;
            resampleMask_ = mask;
        }
        // An upper bound that includes samples still buffered in the resampler; the chunk is
        // shrunk to the real count after the conversion.
        const int room = swr_get_out_samples(resample_.get(), frame->nb_samples);
        if (room <= 0)
            continue;
        SoundChunk chunk;
        chunk.samples.resize(std::size_t(room) * SoundOutput::channels);
        uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk.samples.data())};
        const int made = swr_convert(resample_.get(), out, room,
                                     const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        if (made <= 0)
            continue;
        chunk.samples.resize(std::size_t(made) * SoundOutput::channels);
        // Only the first chunk after a seek takes its time from the frame. Later ones are counted
        // on from the samples made, so coarse timestamps cause no small gaps or overlaps.
        if (!nextSoundStart_)
            nextSoundStart_ = framePts(*frame, input_->streams[audioIndex_]->time_base, lastAudioPts_);
        chunk.start = *nextSoundStart_;
        chunk.span = Micros(made) * 1'000'000 / SoundOutput::sampleRate;
        *nextSoundStart_ += chunk.span;
        return std::optional<SoundChunk>(std::move(chunk));
    }
}

} // namespace media
