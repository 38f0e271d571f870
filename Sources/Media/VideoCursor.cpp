#include <Media/Demux.h>
#include <Media/VideoCursor.h>

#include <algorithm>

namespace media {

namespace {

constexpr const char* cutShortReason = "it is cut short and its later frames are missing";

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
    avcodec_flush_buffers(decoder_.get());
    hasCurrent_ = hasPending_ = false;
    inputEnded_ = drained_ = false;
    lastDts_ = lastPts_ = AV_NOPTS_VALUE;
    seekTarget_ = target;
    return true;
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
            std::int64_t pts = incoming_->best_effort_timestamp;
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
        if (packet_->stream_index == stream_->index) {
            if (packet_->dts != AV_NOPTS_VALUE)
                lastDts_ = packet_->dts;
            status = avcodec_send_packet(decoder_.get(), packet_.get());
            if (status < 0 && status != AVERROR(EAGAIN))
                lastError_ = status; // a damaged packet is skipped, as players do
        }
        av_packet_unref(packet_.get());
    }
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
        // Seeks again, further back each time and at last to the start.
        const auto backOffSeek = [&] {
            const std::int64_t earlier = std::min(seekTarget_, target) - backOff;
            backOff *= 2;
            ++backOffs;
            return seek(backOffs == 4 ? std::min<std::int64_t>(start, earlier) : earlier);
        };
        if (!hasCurrent_ && hasPending_ && after(pending_)) {
            const bool firstAfterSeek = seekTarget_ != AV_NOPTS_VALUE;
            // The keyframe the seek found starts later than asked (B-frame delay, a coarse index).
            if (firstAfterSeek && pending_->pts > start && backOffs < 4 && backOffSeek())
                continue;
            seekTarget_ = AV_NOPTS_VALUE;
            return pending_.get(); // the time lies before the first frame
        }
        // A seek that found no keyframe before the end (a program stream is searched by time, not by
        // keyframe, and lands on pictures that need the ones before them): further back.
        if (!hasCurrent_ && !hasPending_ && drained_ && seekTarget_ != AV_NOPTS_VALUE &&
            seekTarget_ > start && backOffs < 4 && !cutShort() && backOffSeek())
            continue;
        // Nothing decoded even after a seek (an earlier call may have left the reading at a cut-short end).
        if (!hasCurrent_ && !hasPending_ && drained_ && sought) {
            if (cutShort())
                return MediaError::reading(asset_->path(), cutShortReason);
            if (lastError_ < 0)
                return MediaError::reading(asset_->path(), lastError_);
            return MediaError::reading(asset_->path(), "its picture could not be decoded");
        }

        // Going back, or a keyframe lies between what was read and the time: seek.
        if (!sought) {
            sought = true;
            bool jump = hasCurrent_ && after(current_);
            std::int64_t aim = target;
            bool forward = false;
            if (!jump) {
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
