/*
 * Decodes one sound stream of an asset and returns it as timed 16-bit buffers cut to a range.
 * Opening builds the whole chain at once: demuxer, decoder, sample converter and a seek to shortly
 * before the range. Each later call pulls from the decoder first and reads packets when the
 * decoder asks for more, then converts, times and cuts the frame. The position lives in the shared
 * state between calls, so buffers come out in stream order. Once the state is marked finished,
 * further calls return nothing.
 */
#include <Media/AudioReader.h>
#include <Media/Demux.h>
#include <Media/FFmpeg.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <limits>

namespace media {

// The stream pointer is borrowed from the input's context, so it is valid as long as the input is
// held.
struct AudioReader::State {
    AssetPtr asset;
    InputPtr input;
    CodecPtr decoder;
    AVStream* stream = nullptr;
    PacketPtr packet;
    FramePtr frame;
    ResamplePtr resampler;
    TimeRange range;
    int rate = 0, channels = 0;
    Micros next = AV_NOPTS_VALUE; // where the next buffer starts when a frame has no time of its own
    // After inputEnded no packets are read, but the decoder may still hold frames; finished means
    // those are used up too, or the range or a failure ended the reading.
    bool inputEnded = false, finished = false;
};

AudioReader::~AudioReader() = default;

Result<std::unique_ptr<AudioReader>> AudioReader::make(const AssetTrack& track, TimeRange range) {
    if (!track.asset)
        return MediaError{"The sound track belongs to no movie.", 0};
    const std::string& path = track.asset->path();
    auto input = openInput(path, OpenOptions::ofStream(track.streamIndex));
    if (!input)
        return input.error();
    AVFormatContext* context = input->get();
    if (track.streamIndex < 0 || track.streamIndex >= static_cast<int>(context->nb_streams) ||
        context->streams[track.streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
        return MediaError::reading(path, "its sound track is missing");
    // Packets of the other streams are dropped inside the demuxer, so a movie's pictures cost no
    // work here.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        context->streams[i]->discard =
            static_cast<int>(i) == track.streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
    auto decoder = openDecoder(path, context->streams[track.streamIndex], 1);
    if (!decoder)
        return decoder.error();

    // The constructor is private, which std::make_unique cannot reach.
    std::unique_ptr<AudioReader> reader(new AudioReader);
    auto state = std::make_unique<State>();
    state->asset = track.asset;
    state->stream = context->streams[track.streamIndex];
    state->input = std::move(*input);
    state->decoder = std::move(*decoder);
    state->packet = makePacket();
    state->frame = makeFrame();
    state->range = range;
    state->rate = state->decoder->sample_rate;
    state->channels = std::max(1, state->decoder->ch_layout.nb_channels);
    if (!state->packet || !state->frame || state->rate <= 0)
        return MediaError::reading(path, "its sound could not be decoded");

    // A stream may give a channel count without saying which channels they are; the converter then
    // gets the default layout for that count. The output layout is a copy of the input's, so
    // channels are neither mixed nor reordered.
    AVChannelLayout in{}, out{};
    if (state->decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&in, state->channels);
    else
        av_channel_layout_copy(&in, &state->decoder->ch_layout);
    av_channel_layout_copy(&out, &in);
    SwrContext* raw = nullptr;
    // Both rates are equal, so just the sample format changes and a frame yields as many samples
    // as it had.
    int status = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_S16, state->rate, &in,
                                     state->decoder->sample_fmt, state->rate, 0, nullptr);
    // Owned before the status is checked, so a failed setup frees the converter too.
    state->resampler.reset(raw);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (status < 0 || (status = swr_init(state->resampler.get())) < 0)
        return MediaError::reading(path, status);

    // Start a little early: the first frame after a seek lacks its overlap with the one before.
    if (range.start > 0) {
        const int by = seekingStream(state->input.get(), state->stream->index);
        // For a range starting at 2'000'000 the target is 1'900'000 plus the asset's start offset,
        // in the time base of the stream used for seeking. The target is also the upper limit, so
        // the seek does not land after it.
        const std::int64_t target = fromMicros(range.start - 100'000 + track.asset->startOffset(),
                                               state->input->streams[by]->time_base);
        avformat_seek_file(state->input.get(), by, INT64_MIN, target, target, 0);
    }
    reader->state_ = std::move(state);
    return reader;
}

std::optional<AudioBuffer> AudioReader::copyNextSampleBuffer() {
    if (!state_ || state_->finished)
        return std::nullopt;
    auto& s = *state_;
    // A duration of zero or less means reading to the end of the stream.
    const Micros end = s.range.duration > 0 ? s.range.end() : std::numeric_limits<Micros>::max();
    for (;;) {
        int status = avcodec_receive_frame(s.decoder.get(), s.frame.get());
        if (status == AVERROR_EOF) {
            s.finished = true;
            return std::nullopt;
        }
        if (status == AVERROR(EAGAIN)) {
            if (s.inputEnded) {
                s.finished = true;
                return std::nullopt;
            }
            status = av_read_frame(s.input.get(), s.packet.get());
            if (status < 0) {
                // The error is kept for status(), yet the decoder is still drained, so sound
                // already sent to it is returned first.
                if (status != AVERROR_EOF)
                    status_ = MediaError::reading(s.asset->path(), status);
                s.inputEnded = true;
                // An empty packet tells the decoder that no more input follows and makes it give
                // out the frames it holds back.
                avcodec_send_packet(s.decoder.get(), nullptr);
                continue;
            }
            if (s.packet->stream_index == s.stream->index)
                avcodec_send_packet(s.decoder.get(), s.packet.get()); // a damaged packet is skipped
            av_packet_unref(s.packet.get());
            continue;
        }
        if (status < 0) {
            status_ = MediaError::reading(s.asset->path(), status);
            s.finished = true;
            return std::nullopt;
        }

        const std::int64_t pts = s.frame->best_effort_timestamp;
        // Frame times become asset times by taking off the start offset. A frame without a time
        // continues where the last one ended, or starts at the range if it is the first.
        Micros time =
            pts != AV_NOPTS_VALUE ? toMicros(pts, s.stream->time_base) - s.asset->startOffset() : s.next;
        if (time == AV_NOPTS_VALUE)
            time = s.range.start;
        AudioBuffer buffer;
        buffer.sampleRate = s.rate;
        buffer.channels = s.channels;
        buffer.samples.resize(static_cast<std::size_t>(s.frame->nb_samples) * s.channels);
        std::uint8_t* planes[1] = {reinterpret_cast<std::uint8_t*>(buffer.samples.data())};
        const int made =
            swr_convert(s.resampler.get(), planes, s.frame->nb_samples,
                        const_cast<const std::uint8_t**>(s.frame->extended_data), s.frame->nb_samples);
        av_frame_unref(s.frame.get());
        if (made <= 0)
            continue;
        buffer.samples.resize(static_cast<std::size_t>(made) * s.channels);
        // Taken from the uncut length, so cutting does not shift a later frame that has no time.
        // 1024 samples at 48000 Hz move it on by 21'333.
        s.next = time + av_rescale(made, 1'000'000, s.rate);

        // Cut the buffer to the range.
        if (time >= end) {
            s.finished = true;
            return std::nullopt;
        }
        // Both limits count samples from the frame's start. With a range from 1'000'000 and a
        // 1024-sample frame at 990'000 and 48000 Hz, skip is 480 and 544 samples remain, stamped
        // 1'000'000.
        std::int64_t skip = 0;
        if (time < s.range.start)
            skip = std::min<std::int64_t>(
                made, av_rescale_rnd(s.range.start - time, s.rate, 1'000'000, AV_ROUND_NEAR_INF));
        const std::int64_t keep =
            std::min<std::int64_t>(made, av_rescale_rnd(end - time, s.rate, 1'000'000, AV_ROUND_NEAR_INF));
        if (keep <= skip)
            continue;
        if (skip > 0 || keep < made) {
            // The tail goes first, because removing the front would shift the position that keep
            // refers to.
            buffer.samples.erase(buffer.samples.begin() + keep * s.channels, buffer.samples.end());
            buffer.samples.erase(buffer.samples.begin(), buffer.samples.begin() + skip * s.channels);
        }
        buffer.time = skip > 0 ? s.range.start : time;
        return buffer;
    }
}

} // namespace media
