/*
 * Mixes the sound of a composition's audio track into frames, a span of output samples at a time.
 * AudioMixer::mix walks the segments that overlap the span and asks an AudioCursor for each one's
 * samples, which are added into a zeroed float buffer and then converted to the output sample
 * format. A cursor demuxes, decodes, resamples and, for pitch-keeping speed changes,
 * time-stretches one source stream into a fifo addressed by position. Cursors are kept between
 * calls, so consecutive spans read on without seeking. They are built for one rate and channel
 * count, so setFormat drops them when the format or pitch setting changes.
 */
#include <Media/AudioMixer.h>
#include <Media/Demux.h>
#include <Media/TempoFilter.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace media {

namespace {

// How a change of speed is made. `plain` runs at tempo 1; `varispeed` resamples, so the pitch
// moves with the speed; `stretch` resamples to the output rate and then goes through TempoFilter.
// The mode is also part of the key under which mix() keeps a cursor.
enum class Mode { plain, varispeed, stretch };

// Decoded sound of one source stream as float planar samples at a fixed rate, addressed by position: a
// position m stands for asset time m · secondsPerPosition. Reading on from where the last read ended never
// seeks.
class AudioCursor {
public:
    // Gives the cursor a demuxer and decoder of its own, so cursors on the same file keep separate
    // read places. Nothing is decoded yet: the cursor starts unpositioned, which makes the first
    // read() seek, and the resampler waits for the first decoded frame.
    static Result<std::unique_ptr<AudioCursor>> open(const AssetPtr& asset, int streamIndex, int channels,
                                                     int rate, double tempo, Mode mode) {
        auto input = openInput(asset->path(), OpenOptions::ofStream(streamIndex));
        if (!input)
            return input.error();
        AVFormatContext* context = input->get();
        if (streamIndex < 0 || streamIndex >= static_cast<int>(context->nb_streams) ||
            context->streams[streamIndex]->codecpar->codec_type != AVMEDIA_TYPE_AUDIO)
            return MediaError::reading(asset->path(), "its sound track is missing");
        // Packets of the other streams are of no use here, so the demuxer is told to drop them.
        for (unsigned i = 0; i < context->nb_streams; ++i)
            context->streams[i]->discard =
                static_cast<int>(i) == streamIndex ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        auto decoder = openDecoder(asset->path(), context->streams[streamIndex], 1);
        if (!decoder)
            return decoder.error();
        std::unique_ptr<AudioCursor> cursor(new AudioCursor);
        cursor->asset_ = asset;
        // Points into the context that `input_` takes over on the next line; moving the owner does
        // not move the context, so the pointer stays valid.
        cursor->stream_ = context->streams[streamIndex];
        cursor->input_ = std::move(*input);
        cursor->decoder_ = std::move(*decoder);
        cursor->channels_ = channels;
        cursor->rate_ = rate;
        cursor->tempo_ = tempo;
        cursor->mode_ = mode;
        cursor->packet_ = makePacket();
        cursor->decoded_ = makeFrame();
        // 4096 samples is just the starting size; av_audio_fifo_write enlarges the fifo when more
        // is stored.
        cursor->fifo_.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, channels, 4096));
        if (!cursor->packet_ || !cursor->decoded_ || !cursor->fifo_)
            return MediaError::reading(asset->path(), AVERROR(ENOMEM));
        return cursor;
    }

    // Microseconds of asset time per position.
    double microsPerPosition() const { return 1e6 * tempo_ / rate_; }

    // `count` samples from position `m` into `planes` (added to what is there); silence past the end.
    Status read(std::int64_t m, int count, float* const* planes) {
        // One past the last position held in the fifo.
        const std::int64_t end = fifoStart_ + av_audio_fifo_size(fifo_.get());
        // Seeks on the first read, when going back, or when jumping more than `rate_` positions
        // ahead (one second of output). A shorter jump is decoded through and dropped, which keeps
        // the decoder and resampler running without a break.
        if (!positioned_ || m < fifoStart_ || m > end + rate_)
            if (auto sought = seek(m); !sought)
                return sought.error();
        // Drop what lies before m, then decode until the span is there or the stream ends.
        for (;;) {
            if (positioned_) {
                const int size = av_audio_fifo_size(fifo_.get());
                // Draining can take no more than the fifo holds, so a long skip alternates between
                // dropping and decoding until `fifoStart_` reaches m. For fifoStart_ 1000, size
                // 1024 and m 3000, all 1024 are dropped, fifoStart_ becomes 2024 and more is
                // decoded.
                if (m > fifoStart_ && size > 0) {
                    const int drop = static_cast<int>(std::min<std::int64_t>(m - fifoStart_, size));
                    av_audio_fifo_drain(fifo_.get(), drop);
                    fifoStart_ += drop;
                    continue;
                }
                // Enough once the fifo reaches the end of the span: m 1000 and count 512 need it
                // to hold samples up to position 1512.
                if (fifoStart_ + size >= m + count)
                    break;
            }
            if (ended_)
                break;
            if (auto more = decodeMore(); !more)
                return more.error();
        }
        if (!positioned_)
            return success(); // nothing could be decoded after the seek: silence
        // The fifo now starts at m or later (a late start is silence before it).
        const std::int64_t lead = std::max<std::int64_t>(0, fifoStart_ - m);
        if (lead >= count)
            return success();
        // Less than asked for when the stream ended inside the span. With 300 samples left of 512,
        // those 300 are added and the other 212 places keep what the caller had there.
        const int available = std::min(av_audio_fifo_size(fifo_.get()), count - static_cast<int>(lead));
        if (available <= 0)
            return success();
        scratch_.resize(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(available));
        std::vector<void*> pointers(static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c)
            pointers[c] = scratch_.data() + static_cast<std::size_t>(c) * available;
        // A peek leaves the samples in the fifo, so the same position can be read again without a
        // seek; the next read further on drops them.
        av_audio_fifo_peek(fifo_.get(), pointers.data(), available);
        for (int c = 0; c < channels_; ++c) {
            const float* from = scratch_.data() + static_cast<std::size_t>(c) * available;
            float* to = planes[c] + lead;
            // Adds rather than assigns, so the caller must hand in planes that are zeroed or
            // already hold sound to mix with.
            for (int i = 0; i < available; ++i)
                to[i] += from[i];
        }
        return success();
    }

private:
    AudioCursor() = default;

    MediaError failure(int code) const { return MediaError::reading(asset_->path(), code); }

    // Moves the demuxer to just before position m and clears everything decoded so far. It leaves
    // the cursor unpositioned: the true place is known only from the timestamp of the next decoded
    // frame, which decodeMore() turns into `fifoStart_`.
    Status seek(std::int64_t m) {
        // A little earlier: the first frame a decoder gives after a seek lacks its overlap with the one
        // before.
        const Micros time = static_cast<Micros>(std::floor(m * microsPerPosition())) - 100'000;
        const int by = seekingStream(input_.get(), stream_->index);
        // Asset time starts at 0, but the demuxer counts in the container's own clock, so the
        // start offset is added before converting to the time base of the stream used for seeking.
        const std::int64_t target = fromMicros(time + asset_->startOffset(), input_->streams[by]->time_base);
        // The target is also the upper limit, so the seek may land early but not late; landing
        // late would lose the start of the span.
        if (avformat_seek_file(input_.get(), by, INT64_MIN, target, target, 0) < 0 &&
            av_seek_frame(input_.get(), by, target, AVSEEK_FLAG_BACKWARD) < 0) {
            // Not seekable: read again from the start.
            auto reopened = open(asset_, stream_->index, channels_, rate_, tempo_, mode_);
            if (!reopened)
                return reopened.error();
            *this = std::move(**reopened);
        }
        // Besides dropping old frames, the flush lets a decoder that was drained at the end of the
        // file take packets again.
        avcodec_flush_buffers(decoder_.get());
        av_audio_fifo_reset(fifo_.get());
        // The resampler and the stretch filter hold sound from before the seek; setUp() makes new
        // ones at the next frame.
        resampler_.reset();
        stretch_.reset();
        positioned_ = false;
        inputEnded_ = ended_ = false;
        // Set after the possible reopening above, which overwrites every field of this cursor.
        wanted_ = m;
        return success();
    }

    // Builds the resampler, and the stretch filter if needed, from the decoder's actual format. It
    // runs when the first frame after a seek has been decoded, as the layout, sample format and
    // rate can be relied on by then.
    Status setUp() {
        AVChannelLayout out{};
        av_channel_layout_default(&out, channels_);
        AVChannelLayout in{};
        // A stream may give a channel count without saying which channels they are; the resampler
        // needs a real layout, so the default one for that count is used, or mono when there is no
        // count.
        if (decoder_->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || decoder_->ch_layout.nb_channels <= 0)
            av_channel_layout_default(&in, std::max(1, decoder_->ch_layout.nb_channels));
        else
            av_channel_layout_copy(&in, &decoder_->ch_layout);
        // Varispeed: the source is resampled as if it ran at rate / tempo, so played at `rate` it runs
        // faster.
        const bool stretch = tempo_ != 1.0 && mode_ == Mode::stretch;
        // Extreme speeds stay within what the resampler handles; the sound is nonsense there anyway.
        const int outRate =
            stretch ? rate_ : static_cast<int>(std::clamp(std::lround(rate_ / tempo_), 1'000L, 4'000'000L));
        SwrContext* raw = nullptr;
        int status = swr_alloc_set_opts2(&raw, &out, AV_SAMPLE_FMT_FLTP, std::max(1, outRate), &in,
                                         decoder_->sample_fmt, decoder_->sample_rate, 0, nullptr);
        resampler_.reset(raw);
        av_channel_layout_uninit(&in);
        av_channel_layout_uninit(&out);
        if (status < 0 || (status = swr_init(resampler_.get())) < 0)
            return failure(status);
        if (stretch) {
            if (auto graph = makeStretch(); !graph)
                return graph.error();
        }
        return success();
    }

    // Input and output of the filter are both float planar at `rate_`, so its output can go into
    // the fifo as it is.
    Status makeStretch() {
        auto made = TempoFilter::make(tempo_, rate_, channels_, AV_SAMPLE_FMT_FLTP);
        if (!made)
            return failure(made.error().code);
        stretch_ = std::move(*made);
        return success();
    }

    // Moves converted samples into the fifo (through the stretch when there is one).
    Status store(const std::uint8_t* const* data, int count) {
        // Without a filter, one converted sample is one position and goes straight into the fifo.
        if (!stretch_) {
            auto** planes = reinterpret_cast<void**>(const_cast<std::uint8_t**>(data));
            return count > 0 && av_audio_fifo_write(fifo_.get(), planes, count) < count
                       ? Status(failure(AVERROR(ENOMEM)))
                       : success();
        }
        // Null data means the end of the sound and flushes the filter. A count of 0 with data
        // present just returns, so an empty conversion is not taken for the end.
        if (data) {
            FramePtr frame = makeFrame();
            frame->format = AV_SAMPLE_FMT_FLTP;
            frame->sample_rate = rate_;
            av_channel_layout_default(&frame->ch_layout, channels_);
            frame->nb_samples = count;
            if (count <= 0)
                return success();
            if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
                return failure(status);
            for (int c = 0; c < channels_; ++c)
                std::memcpy(frame->data[c], data[c], sizeof(float) * static_cast<std::size_t>(count));
            // The filter gets an unbroken timeline counted in samples from 0. Its output
            // timestamps are not read: in the fifo, a sample's position follows from `fifoStart_`
            // and its order alone.
            frame->pts = stretchPts_;
            stretchPts_ += count;
            if (int status = stretch_->push(frame.get()); status < 0)
                return failure(status);
        } else if (int status = stretch_->push(nullptr); status < 0) {
            return failure(status);
        }
        // One push may yield no frame or several, so the filter is emptied until it wants more
        // input or has ended.
        for (;;) {
            FramePtr out = makeFrame();
            const int status = stretch_->pull(out.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return success();
            if (status < 0)
                return failure(status);
            if (av_audio_fifo_write(fifo_.get(), reinterpret_cast<void**>(out->extended_data),
                                    out->nb_samples) < out->nb_samples)
                return failure(AVERROR(ENOMEM));
        }
    }

    // Resamples one frame and passes it to store(). A null frame flushes the samples the resampler
    // still holds back, which would otherwise be missing from the end of the sound.
    Status convert(const AVFrame* frame) {
        // An upper bound that includes samples buffered inside the resampler; the number really
        // made is `made`, often less. The planes are spaced by `room`, so they must be addressed
        // through `planes` rather than by `made`.
        const int room = swr_get_out_samples(resampler_.get(), frame ? frame->nb_samples : 0);
        if (room <= 0)
            return success();
        converted_.resize(static_cast<std::size_t>(channels_) * static_cast<std::size_t>(room));
        std::vector<std::uint8_t*> planes(static_cast<std::size_t>(channels_));
        for (int c = 0; c < channels_; ++c)
            planes[c] =
                reinterpret_cast<std::uint8_t*>(converted_.data() + static_cast<std::size_t>(c) * room);
        const int made = swr_convert(resampler_.get(), planes.data(), room,
                                     frame ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr,
                                     frame ? frame->nb_samples : 0);
        if (made < 0)
            return failure(made);
        return store(planes.data(), made);
    }

    // Decodes the next frame (or finishes the stream) into the fifo.
    Status decodeMore() {
        // Takes a finished frame from the decoder first and reads a packet only when it asks for
        // input. Each call ends with one frame converted or with `ended_` set, so read() can check
        // its fifo in between.
        for (;;) {
            int status = avcodec_receive_frame(decoder_.get(), decoded_.get());
            if (status == 0) {
                // The first frame after a seek fixes where the fifo lies on the position scale;
                // later frames are simply appended, and their timestamps are not looked at.
                if (!positioned_) {
                    if (auto made = setUp(); !made)
                        return made.error();
                    // Where the first sample sits; the fifo starts there (silence fills a late start).
                    std::int64_t pts = decoded_->best_effort_timestamp;
                    const Micros time =
                        pts == AV_NOPTS_VALUE ? 0 : toMicros(pts, stream_->time_base) - asset_->startOffset();
                    // At rate 48000 and tempo 1, a frame at 20,000 µs starts at position 960.
                    std::int64_t first = std::llround(time / microsPerPosition());
                    av_audio_fifo_reset(fifo_.get());
                    // If position 0 was wanted and the sound begins at 960, 960 silent samples go
                    // in first and the fifo starts at 0. Without them the next read inside the gap
                    // would lie before `fifoStart_` and cause another seek.
                    if (first > wanted_) {
                        const int gap =
                            static_cast<int>(std::min<std::int64_t>(first - wanted_, rate_ * 10LL));
                        std::vector<float> silence(static_cast<std::size_t>(gap), 0.f);
                        // All channels point at the same silent buffer, as the fifo only copies
                        // from it.
                        std::vector<void*> planes(static_cast<std::size_t>(channels_), silence.data());
                        av_audio_fifo_write(fifo_.get(), planes.data(), gap);
                        first = wanted_;
                    }
                    fifoStart_ = first;
                    stretchPts_ = 0;
                    positioned_ = true;
                }
                auto converted = convert(decoded_.get());
                av_frame_unref(decoded_.get());
                return converted;
            }
            if (status == AVERROR_EOF) {
                // Flushing needs the resampler, which exists only once a frame has been decoded.
                // The order matters: the resampler's tail must enter the stretch filter before the
                // filter is told that its input has ended.
                if (positioned_ && !ended_) {
                    if (auto flushed = convert(nullptr); !flushed)
                        return flushed;
                    if (stretch_)
                        if (auto drained = store(nullptr, 0); !drained)
                            return drained;
                }
                ended_ = true;
                return success();
            }
            if (status != AVERROR(EAGAIN)) {
                ended_ = true; // undecodable sound ends here; what came before still plays
                return success();
            }
            status = av_read_frame(input_.get(), packet_.get());
            if (status < 0) {
                inputEnded_ = true;
                // A null packet puts the decoder into draining: it hands out the frames it still
                // holds and then reports the end, which sets `ended_` above. A read error is
                // treated like the end of the file.
                avcodec_send_packet(decoder_.get(), nullptr);
                continue;
            }
            if (packet_->stream_index == stream_->index)
                avcodec_send_packet(decoder_.get(), packet_.get()); // a damaged packet is skipped
            av_packet_unref(packet_.get());
        }
    }

    Mode mode_ = Mode::plain;
    AssetPtr asset_;
    // Owned by the context in `input_`, so it is valid only as long as that is.
    AVStream* stream_ = nullptr;
    InputPtr input_;
    CodecPtr decoder_;
    PacketPtr packet_;
    FramePtr decoded_;
    ResamplePtr resampler_;
    std::unique_ptr<TempoFilter> stretch_; // when the tempo is stretched rather than resampled
    AudioFifoPtr fifo_;
    // Work buffers kept between calls to save allocations; each holds its channels one after
    // another.
    std::vector<float> scratch_, converted_;
    int channels_ = 2, rate_ = 48'000;
    double tempo_ = 1.0;
    // `fifoStart_` is the position of the fifo's first sample and has meaning only while
    // `positioned_` is true. `wanted_` is the position last sought, and `stretchPts_` counts the
    // samples given to the stretch filter since setUp().
    std::int64_t fifoStart_ = 0, wanted_ = 0, stretchPts_ = 0;
    bool positioned_ = false, inputEnded_ = false, ended_ = false;
};

} // namespace

// Everything kept between mix() calls. Calls change the cursors and the buffer without a lock, so
// one mixer must not be used from two threads at once.
struct AudioMixer::State {
    CompositionPtr composition;
    SoundFormat format;
    PitchAlgorithm pitch = PitchAlgorithm::varispeed;
    // Keyed by asset, stream, mode and tempo in billionths, so segments cut from the same source
    // at the same speed share a cursor. The key's bare asset pointer stays unique because the
    // cursor holds the asset alive. Rate and channel count are left out, as setFormat() clears the
    // map when they change.
    std::map<std::tuple<const Asset*, int, Mode, std::int64_t>, std::unique_ptr<AudioCursor>> cursors;
    ResamplePtr packer; // float planar to the output sample format
    std::vector<float> mix;
};

AudioMixer::AudioMixer(CompositionPtr composition) : state_(std::make_unique<State>()) {
    state_->composition = std::move(composition);
}

// Defined here because destroying `state_` needs the complete State.
AudioMixer::~AudioMixer() = default;

// The values are limited before they are compared, so asking again for 12 channels, stored as 8,
// counts as no change and keeps the open cursors.
void AudioMixer::setFormat(SoundFormat format, PitchAlgorithm pitch) {
    format.sampleRate = std::max(1, format.sampleRate);
    format.channels = std::clamp(format.channels, 1, 8);
    if (format != state_->format || pitch != state_->pitch) {
        state_->cursors.clear();
        state_->packer.reset();
    }
    state_->format = format;
    state_->pitch = pitch;
}

// Gives the format after limiting, which may differ from the one asked for.
SoundFormat AudioMixer::format() const {
    return state_->format;
}

PitchAlgorithm AudioMixer::pitch() const {
    return state_->pitch;
}

// Makes `count` samples starting at output sample `first`. Places no segment covers stay silent, a
// negative count is taken as 0, and a segment that cannot be opened or read fails the whole call.
Result<FramePtr> AudioMixer::mix(std::int64_t first, int count) {
    auto& s = *state_;
    const int rate = s.format.sampleRate, channels = s.format.channels;
    count = std::max(0, count);
    s.mix.assign(static_cast<std::size_t>(channels) * static_cast<std::size_t>(count), 0.f);
    std::vector<float*> planes(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c)
        planes[c] = s.mix.data() + static_cast<std::size_t>(c) * count;

    // Both edges of a segment are rounded the same way, so segments that meet in time meet on the
    // same sample, with no gap or overlap. At 48000 Hz, 33,333 µs gives 1599.98, rounded to sample
    // 1600.
    const auto sampleAt = [rate](Micros t) { return av_rescale_rnd(t, rate, 1'000'000, AV_ROUND_NEAR_INF); };
    const CompositionTrack* track = s.composition ? s.composition->track(MediaType::audio) : nullptr;
    if (track && count > 0) {
        for (const auto& segment : track->segments()) {
            const std::int64_t a = sampleAt(segment.target.start), b = sampleAt(segment.target.end());
            const std::int64_t from = std::max(a, first), to = std::min(b, first + count);
            if (segment.empty() || from >= to || segment.source.duration <= 0)
                continue;
            Mode mode = Mode::plain;
            double tempo = 1.0;
            if (segment.retimed()) {
                // Source time per output time: 4 s of source shown in 2 s gives 2.0. The target
                // length is not zero here, since an empty span was skipped above.
                tempo = static_cast<double>(segment.source.duration) / segment.target.duration;
                mode = s.pitch == PitchAlgorithm::timeDomain ? Mode::stretch : Mode::varispeed;
            }
            const auto key = std::make_tuple(segment.asset.get(), segment.streamIndex, mode,
                                             static_cast<std::int64_t>(std::llround(tempo * 1e9)));
            auto found = s.cursors.find(key);
            if (found == s.cursors.end()) {
                // No cursor is in use at this point: those of earlier segments have already added
                // their samples to the mix.
                if (s.cursors.size() >= 16)
                    s.cursors.clear(); // keeps open files few on long edits
                auto opened =
                    AudioCursor::open(segment.asset, segment.streamIndex, channels, rate, tempo, mode);
                if (!opened)
                    return opened.error();
                found = s.cursors.emplace(key, std::move(*opened)).first;
            }
            AudioCursor& cursor = *found->second;
            // Rounded once from the segment's start, then advanced by whole samples, so
            // consecutive calls ask for consecutive positions. For a source start of 2 s at 48000
            // Hz and tempo 1, `start` is 96000; with a = 48000 and from = 50000 the read begins at
            // 98000.
            const std::int64_t start = std::llround(segment.source.start / cursor.microsPerPosition());
            std::vector<float*> at(static_cast<std::size_t>(channels));
            for (int c = 0; c < channels; ++c)
                at[c] = planes[c] + (from - first);
            if (auto read = cursor.read(start + (from - a), static_cast<int>(to - from), at.data()); !read)
                return read.error();
        }
    }

    FramePtr frame = makeFrame();
    if (!frame)
        return MediaError{"The sound could not be made.", AVERROR(ENOMEM)};
    // Format, layout and sample count must be set before av_frame_get_buffer, which sizes the
    // planes from them.
    frame->format = s.format.sampleFormat;
    frame->sample_rate = rate;
    av_channel_layout_default(&frame->ch_layout, channels);
    frame->nb_samples = count;
    frame->pts = first;
    frame->time_base = {1, rate};
    // av_frame_get_buffer refuses a frame without samples, so an empty one is returned with its
    // facts but no data.
    if (count == 0)
        return frame;
    if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
        return MediaError{"The sound could not be made.", status};
    // The mix is already in this format and needs only copying.
    if (s.format.sampleFormat == AV_SAMPLE_FMT_FLTP) {
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame->extended_data[c], planes[c], sizeof(float) * static_cast<std::size_t>(count));
        return frame;
    }
    // Made on first use and kept until setFormat() changes something. Rate and layout are the same
    // on both sides, so only the sample format changes and `count` samples in give `count` out.
    if (!s.packer) {
        SwrContext* raw = nullptr;
        AVChannelLayout layout{};
        av_channel_layout_default(&layout, channels);
        int status = swr_alloc_set_opts2(&raw, &layout, s.format.sampleFormat, rate, &layout,
                                         AV_SAMPLE_FMT_FLTP, rate, 0, nullptr);
        s.packer.reset(raw);
        if (status < 0 || swr_init(s.packer.get()) < 0) {
            s.packer.reset();
            return MediaError{"The sound could not be converted.", status};
        }
    }
    const int made =
        swr_convert(s.packer.get(), frame->extended_data, count,
                    const_cast<const std::uint8_t**>(reinterpret_cast<std::uint8_t**>(planes.data())), count);
    if (made < 0)
        return MediaError{"The sound could not be converted.", made};
    return frame;
}

} // namespace media
