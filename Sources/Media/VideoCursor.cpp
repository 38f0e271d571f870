#include <Media/Demux.h>
#include <Media/VideoCursor.h>

extern "C" {
#include <libavutil/avstring.h>
}

#include <algorithm>
#include <string_view>

namespace media {

namespace {

constexpr const char* cutShortReason = "it is cut short and its later frames are missing";
// Seeks again when the keyframe found lies past the time, at most this many times.
constexpr int backOffLimit = 40;

bool formatIs(const AVFormatContext* input, std::string_view name) {
    return av_match_name(name.data(), input->iformat->name) > 0;
}

void moveInto(AVFrame* destination, AVFrame* source) {
    av_frame_unref(destination);
    av_frame_move_ref(destination, source);
}

} // namespace

Result<std::unique_ptr<VideoCursor>> VideoCursor::open(const AssetPtr& asset, int streamIndex, int threads) {
    auto input = openInput(asset->path(), OpenOptions::ofStream(streamIndex));
    if (!input)
        return input.error();
    AVFormatContext* context = input->get();
    if (streamIndex < 0 || streamIndex >= static_cast<int>(context->nb_streams) ||
        context->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_VIDEO)
        return MediaError::reading(asset->path(), "its picture track is missing");
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard = static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto decoder = openDecoder(asset->path(), context->streams[streamIndex], threads);
    if (!decoder)
        return decoder.error();

    std::unique_ptr<VideoCursor> cursor(new VideoCursor);
    cursor->asset_ = asset;
    cursor->threads_ = threads;
    cursor->stream_ = context->streams[streamIndex];
    cursor->input_ = std::move(*input);
    cursor->decoder_ = std::move(*decoder);
    cursor->decodeOrder_ = formatIs(context, "avi");
    if (cursor->decodeOrder_ && cursor->stream_->codecpar->codec_id == AV_CODEC_ID_MPEG4) {
        AVBSFContext* raw = nullptr;
        if (const AVBitStreamFilter* filter = av_bsf_get_by_name("mpeg4_unpack_bframes");
            filter && av_bsf_alloc(filter, &raw) >= 0) {
            BitstreamFilterPtr unpack(raw);
            raw->time_base_in = cursor->stream_->time_base;
            if (avcodec_parameters_copy(raw->par_in, cursor->stream_->codecpar) >= 0 && av_bsf_init(raw) >= 0)
                cursor->unpack_ = std::move(unpack);
        }
    }
    cursor->packet_ = makePacket();
    cursor->current_ = makeFrame();
    cursor->pending_ = makeFrame();
    cursor->incoming_ = makeFrame();
    if (!cursor->packet_ || !cursor->current_ || !cursor->pending_ || !cursor->incoming_)
        return MediaError::reading(asset->path(), AVERROR(ENOMEM));
    return cursor;
}

std::int64_t VideoCursor::ticks(Micros time) const {
    return fromMicros(time + asset_->startOffset(), stream_->time_base);
}

Micros VideoCursor::timeOf(const AVFrame* frame) const {
    return toMicros(frame->pts, stream_->time_base) - asset_->startOffset();
}

bool VideoCursor::seek(std::int64_t target, bool forward) {
    std::int64_t anchor = INT64_MIN;
    if (decodeOrder_) {
        // Pictures are timed from the keyframe the time needs; those shown just before it (an open group's
        // leading B-frames) need the pictures before it, so the reading starts a keyframe earlier.
        const AVIndexEntry* key =
            avformat_index_get_entry_from_timestamp(stream_, target, forward ? 0 : AVSEEK_FLAG_BACKWARD);
        if (key) {
            anchor = key->timestamp;
            const AVIndexEntry* earlier =
                avformat_index_get_entry_from_timestamp(stream_, key->timestamp - 1, AVSEEK_FLAG_BACKWARD);
            target = earlier ? earlier->timestamp : key->timestamp;
            forward = false;
        }
    }
    int status = forward ? avformat_seek_file(input_.get(), stream_->index, target, target, INT64_MAX, 0)
                         : avformat_seek_file(input_.get(), stream_->index, INT64_MIN, target, target, 0);
    if (status < 0)
        status = av_seek_frame(input_.get(), stream_->index, target, AVSEEK_FLAG_BACKWARD);
    if (status < 0) {
        // Not seekable: read again from the start.
        auto reopened = open(asset_, stream_->index, threads_);
        if (!reopened)
            return false;
        *this = std::move(**reopened);
        return true;
    }
    // However far the reading went without a keyframe, keyframes are at least that far apart.
    if (lastKeyDts_ != AV_NOPTS_VALUE && lastDts_ != AV_NOPTS_VALUE)
        keySpacing_ = std::max(keySpacing_, lastDts_ - lastKeyDts_);
    avcodec_flush_buffers(decoder_.get());
    if (unpack_)
        av_bsf_flush(unpack_.get());
    hasCurrent_ = hasPending_ = false;
    inputEnded_ = drained_ = false;
    lastDts_ = lastPts_ = lastKeyDts_ = AV_NOPTS_VALUE;
    seekTarget_ = target;
    anchor_ = anchor;
    unshown_ = {};
    // A search by time (a transport or program stream) lands anywhere: what precedes the next keyframe
    // cannot be shown, and decoding it would cost as much as the pictures asked for.
    awaitingKey_ = target > (stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time);
    return true;
}

bool VideoCursor::indexReaches(std::int64_t target) const {
    // A transport or program stream's entries are only where earlier searches landed.
    if (!isQuickTime(input_.get()) && !formatIs(input_.get(), "avi") && !formatIs(input_.get(), "matroska"))
        return false;
    // Matroska's Cues are read at the first seek; a file without them gains entries only as it is read.
    const int entries = avformat_index_get_entries_count(stream_);
    const AVIndexEntry* last = entries > 0 ? avformat_index_get_entry(stream_, entries - 1) : nullptr;
    return last && last->timestamp >= target;
}

bool VideoCursor::keyframeLikelyBefore(std::int64_t target) const {
    const std::int64_t second = av_rescale_q(1, {1, 1}, stream_->time_base);
    if (lastKeyDts_ == AV_NOPTS_VALUE) {
        const std::int64_t from = lastDts_ != AV_NOPTS_VALUE              ? lastDts_
                                  : stream_->start_time != AV_NOPTS_VALUE ? stream_->start_time
                                                                          : 0;
        return target - from > std::max(keySpacing_, second);
    }
    // The next keyframe lies no nearer than keyframes were ever apart, nor than what was read since the last.
    const std::int64_t readSince = lastDts_ != AV_NOPTS_VALUE ? lastDts_ - lastKeyDts_ : 0;
    return target - lastKeyDts_ > std::max({keySpacing_, readSince, second});
}

bool VideoCursor::cutShort() const {
    // Every packet the sample table lists is read before the end, unless the file lost its tail. Other
    // containers' indexes (Matroska's cues, a program stream's own guesses) and stated durations are
    // estimates that promise nothing.
    if (!isQuickTime(input_.get()))
        return false;
    const int entries = avformat_index_get_entries_count(stream_);
    if (entries <= 0)
        return false;
    const AVIndexEntry* last = avformat_index_get_entry(stream_, entries - 1);
    return last && (lastDts_ == AV_NOPTS_VALUE || last->timestamp > lastDts_);
}

Micros VideoCursor::frameSpan(const AVFrame* frame) const {
    if (frame->pkt_duration > 0)
        return toMicros(frame->pkt_duration, stream_->time_base);
    const AVRational rate = stream_->avg_frame_rate;
    return rate.num > 0 && rate.den > 0 ? av_rescale(1'000'000, rate.den, rate.num) : 0;
}

int VideoCursor::receive() {
    for (;;) {
        int status = avcodec_receive_frame(decoder_.get(), incoming_.get());
        if (status == 0) {
            ++decoded_;
            std::int64_t pts = incoming_->best_effort_timestamp;
            if (decodeOrder_) {
                // The picture comes back with its own packet's decoding time.
                const std::int64_t decodedAt = incoming_->pts;
                if (decodedAt != AV_NOPTS_VALUE && decodedAt < anchor_) {
                    av_frame_unref(incoming_.get());
                    continue;
                }
                // A time no picture took (a packet the decoder dropped) would hold every later one back: a
                // picture is shown at most its decoder's reordering depth before it is decoded.
                const int depth = std::max(decoder_->has_b_frames, stream_->codecpar->video_delay);
                while (decodedAt != AV_NOPTS_VALUE && !unshown_.empty() && unshown_.top() < decodedAt - depth)
                    unshown_.pop();
                pts = AV_NOPTS_VALUE;
                if (!unshown_.empty()) {
                    pts = unshown_.top();
                    unshown_.pop();
                }
            }
            if (pts == AV_NOPTS_VALUE)
                pts = incoming_->pts;
            if (pts == AV_NOPTS_VALUE)
                pts = lastPts_ == AV_NOPTS_VALUE
                          ? 0
                          : lastPts_ + std::max<std::int64_t>(1, incoming_->pkt_duration);
            incoming_->pts = pts;
            lastPts_ = pts;
            moveInto(pending_.get(), incoming_.get());
            hasPending_ = true;
            return 0;
        }
        if (status == AVERROR_EOF)
            return status;
        if (status != AVERROR(EAGAIN)) {
            lastError_ = status;
            return status;
        }
        status = av_read_frame(input_.get(), packet_.get());
        if (status < 0) {
            if (status != AVERROR_EOF)
                lastError_ = status; // a cut-short file: show what could be decoded
            inputEnded_ = true;
            avcodec_send_packet(decoder_.get(), nullptr);
            continue;
        }
        if (packet_->stream_index == stream_->index)
            send(packet_.get());
        av_packet_unref(packet_.get());
    }
}

void VideoCursor::send(AVPacket* packet) {
    if (packet->flags & AV_PKT_FLAG_KEY) {
        const std::int64_t at = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (at != AV_NOPTS_VALUE) {
            if (lastKeyDts_ != AV_NOPTS_VALUE && at > lastKeyDts_)
                keySpacing_ = std::max(keySpacing_, at - lastKeyDts_);
            lastKeyDts_ = at;
        }
        awaitingKey_ = false;
    }
    if (awaitingKey_)
        return;
    // A file that gives presentation times only (Matroska read without probing) has been read as far as
    // the latest of them.
    if (packet->dts != AV_NOPTS_VALUE)
        lastDts_ = packet->dts;
    else if (packet->pts != AV_NOPTS_VALUE)
        lastDts_ = std::max(lastDts_, packet->pts);
    // An empty packet holds the picture before it; sent, it would end the decoding.
    if (packet->size <= 0)
        return;
    if (!unpack_) {
        decode(packet);
        return;
    }
    if (av_bsf_send_packet(unpack_.get(), packet) < 0)
        return;
    while (av_bsf_receive_packet(unpack_.get(), packet) >= 0) {
        decode(packet);
        av_packet_unref(packet);
    }
}

void VideoCursor::decode(AVPacket* packet) {
    if (decodeOrder_ && packet->dts != AV_NOPTS_VALUE)
        packet->pts = packet->dts;
    const int status = avcodec_send_packet(decoder_.get(), packet);
    if (status < 0 && status != AVERROR(EAGAIN))
        lastError_ = status; // a damaged packet is skipped, as players do
    else if (status == 0 && decodeOrder_ && packet->dts != AV_NOPTS_VALUE && packet->dts >= anchor_)
        unshown_.push(packet->dts);
}

Result<const AVFrame*> VideoCursor::frameAt(Micros time, Micros earliest, Micros latest) {
    // Frames are compared in microseconds, the unit the times were given in; seeks work in stream ticks.
    const std::int64_t target = ticks(time);
    const std::int64_t start = stream_->start_time == AV_NOPTS_VALUE ? 0 : stream_->start_time;
    const auto within = [&](const FramePtr& f) {
        const Micros at = timeOf(f.get());
        return at >= earliest && at <= latest;
    };
    const auto after = [&](const FramePtr& f) { return timeOf(f.get()) > time; };
    const auto promote = [&] {
        moveInto(current_.get(), pending_.get());
        hasPending_ = false;
        hasCurrent_ = true;
    };

    int backOffs = 0;
    std::int64_t backOff = std::max<std::int64_t>(1, av_rescale_q(1, {1, 1}, stream_->time_base));
    bool sought = false;
    for (int rounds = 0; rounds < 1000000; ++rounds) {
        // What is at hand may answer already.
        if (hasCurrent_ && within(current_))
            return current_.get();
        if (hasPending_ && within(pending_)) {
            promote();
            return current_.get();
        }
        if (hasCurrent_ && !after(current_) && hasPending_ && after(pending_))
            return current_.get();
        if (hasCurrent_ && !after(current_) && drained_ && !hasPending_) {
            // The last frame holds to the end, unless the index promised frames the file no longer has.
            if (cutShort() && time >= timeOf(current_.get()) + frameSpan(current_.get()))
                return MediaError::reading(asset_->path(), cutShortReason);
            return current_.get();
        }
        // Seeks again, further back each time (keyframes may be far apart) and at last from the start.
        const auto backOffSeek = [&] {
            const std::int64_t earlier = std::min(seekTarget_, target) - backOff;
            backOff *= 2;
            ++backOffs;
            return seek(std::max(start, earlier));
        };
        if (!hasCurrent_ && hasPending_ && after(pending_)) {
            // The keyframe the seek found starts later than asked (B-frame delay, a coarse index, a search by
            // time).
            if (seekTarget_ != AV_NOPTS_VALUE && seekTarget_ > start && pending_->pts > start &&
                backOffs < backOffLimit && backOffSeek())
                continue;
            seekTarget_ = AV_NOPTS_VALUE;
            return pending_.get(); // the time lies before the first frame
        }
        // A seek that found no keyframe before the end (a transport or program stream is searched by time,
        // not by keyframe): further back.
        if (!hasCurrent_ && !hasPending_ && drained_ && seekTarget_ != AV_NOPTS_VALUE &&
            seekTarget_ > start && backOffs < backOffLimit && !cutShort() && backOffSeek())
            continue;
        // Nothing decoded even after a seek (an earlier call may have left the reading at a cut-short end).
        if (!hasCurrent_ && !hasPending_ && drained_ && sought) {
            if (cutShort())
                return MediaError::reading(asset_->path(), cutShortReason);
            if (lastError_ < 0)
                return MediaError::reading(asset_->path(), lastError_);
            return MediaError::reading(asset_->path(), "its picture could not be decoded");
        }

        // Going back, or a keyframe lies between what was read and the time: seek. Without an index that
        // says where keyframes lie, a time far enough ahead is sought too.
        if (!sought) {
            sought = true;
            bool jump = hasCurrent_ && after(current_);
            std::int64_t aim = target;
            bool forward = false;
            if (!jump && !drained_ && !indexReaches(target)) {
                jump = keyframeLikelyBefore(target);
            } else if (!jump) {
                const AVIndexEntry* before =
                    avformat_index_get_entry_from_timestamp(stream_, target, AVSEEK_FLAG_BACKWARD);
                const AVIndexEntry* first = avformat_index_get_entry(stream_, 0);
                if (drained_)
                    jump = true; // nothing more comes from where the decoding stopped
                else if (before)
                    jump = lastDts_ == AV_NOPTS_VALUE ? before != first : before->timestamp > lastDts_;
                if (earliest < latest && before && before->timestamp >= ticks(earliest) && jump) {
                    // The keyframe before is near enough: go to exactly that index entry.
                    aim = before->timestamp;
                    forward = true;
                } else if (earliest < latest && (!before || before->timestamp < ticks(earliest))) {
                    // A keyframe just after the time is as good, and nearer than decoding forward.
                    const AVIndexEntry* next =
                        avformat_index_get_entry_from_timestamp(stream_, ticks(earliest), 0);
                    if (next && next->timestamp <= ticks(latest) &&
                        (lastDts_ == AV_NOPTS_VALUE || next->timestamp > lastDts_)) {
                        jump = true;
                        aim = next->timestamp;
                        forward = true;
                    }
                }
            }
            if (jump && seek(aim, forward))
                continue;
            if (jump && hasCurrent_ && after(current_)) // cannot go back: neither seek nor reopen worked
                return MediaError::reading(asset_->path(), lastError_ < 0 ? lastError_ : AVERROR(EIO));
        }

        // Decode one more frame.
        if (hasPending_) {
            promote();
            continue;
        }
        if (drained_)
            continue;
        const int status = receive();
        if (status == 0) {
            if (seekTarget_ != AV_NOPTS_VALUE && !after(pending_))
                seekTarget_ = AV_NOPTS_VALUE;
        } else {
            drained_ = true;
        }
        if (hasPending_ && !after(pending_) && !within(pending_)) {
            seekTarget_ = AV_NOPTS_VALUE;
            promote();
        }
    }
    return MediaError::reading(asset_->path(), "its picture could not be decoded");
}

} // namespace media
