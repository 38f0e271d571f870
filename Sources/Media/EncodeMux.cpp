/*
 * Encodes pictures and sound and muxes them into one movie file that takes its real name only at
 * the end. open() sets up the encoders, adds their streams and writes the header; writePicture()
 * and writeSound() then convert what they get to the encoder's format, and finish() drains
 * everything, writes the trailer and commits. Packets of both encoders leave through Impl::drain,
 * where sound goes straight to the muxer while pictures pass through a one-picture hold, so that
 * the last one's length can still be changed. The free functions do the opening, tagging and
 * closing steps without needing an encoder.
 */
#include <Media/Colour.h>
#include <Media/EncodeMux.h>

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/display.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>

namespace media {

// Relies on the members' declaration order: path_ is filled first, partial_ is made from it, and
// writing_ then reads the name partial_ chose.
OutputFile::OutputFile(std::string path)
    : path_(std::move(path)), partial_(std::make_unique<PartialFile>(path_)),
      writing_(partial_->path().string()) {}

OutputFile::~OutputFile() = default;

Status OutputFile::commit() {
    // The error's number is positive, and AVERROR turns it into the negative form that FFmpeg's
    // own failures have.
    if (auto error = partial_->commit())
        return MediaError::writing(path_, AVERROR(error.value()));
    return success();
}

// Allocates the context only; nothing is written before openFile(). Errors name the path the user
// chose, not the partial one.
Result<OutputPtr> makeOutput(const OutputFile& file, FileType type) {
    AVFormatContext* raw = nullptr;
    const int status =
        avformat_alloc_output_context2(&raw, nullptr, muxerName(type), file.writingPath().c_str());
    if (status < 0 || !raw)
        return MediaError::writing(file.path(), status < 0 ? status : AVERROR(ENOMEM));
    return OutputPtr(raw);
}

void keepCopiedTag(const AVOutputFormat* format, AVCodecParameters* parameters) {
    unsigned int own = 0;
    // False when the muxer has no tag table or lists no tag for this codec; the source's tag then
    // stays as it is.
    const bool named = format->codec_tag && av_codec_get_tag2(format->codec_tag, parameters->codec_id, &own);
    // The tag is kept when the muxer's table maps it back to the same codec. Otherwise zero lets
    // the muxer pick its own tag for the header.
    if (named && av_codec_get_id(format->codec_tag, parameters->codec_tag) != parameters->codec_id)
        parameters->codec_tag = 0;
}

// Every stream must have been added, with its parameters and side data, before this call, since
// the header is written from them.
Status openFile(AVFormatContext* output, const OutputFile& file, AVDictionary** options) {
    if (int status = avio_open(&output->pb, file.writingPath().c_str(), AVIO_FLAG_WRITE); status < 0)
        return MediaError::writing(file.path(), status);
    // When the header fails, the file stays open in output->pb; for an EncodeMux its destructor
    // closes it.
    if (int status = avformat_write_header(output, options); status < 0)
        return MediaError::writing(file.path(), status);
    return success();
}

Status closeFile(AVFormatContext* output, const OutputFile& file) {
    int status = av_write_trailer(output);
    // The muxer's last bytes may still sit in the I/O buffer, so they are flushed before the error
    // flag is read; a full disk may show up only here.
    if (status >= 0 && output->pb) {
        avio_flush(output->pb);
        status = output->pb->error;
    }
    // Runs even after a failure, so the handle is never left open, and sets pb to null, so
    // ~EncodeMux does not close it again. The earliest error is the one reported.
    const int closed = avio_closep(&output->pb);
    if (status >= 0)
        status = closed;
    if (status < 0)
        return MediaError::writing(file.path(), status);
    return success();
}

// Has to come before the header is written. A quarter turn with a = 0, b = 1, c = -1, d = 0 gives
// m[1] = 65536 and m[3] = -65536.
void setDisplayMatrix(AVStream* stream, const Affine& t) {
    if (t.isIdentity())
        return;
    auto* m = reinterpret_cast<std::int32_t*>(
        av_stream_new_side_data(stream, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9));
    if (!m)
        return;
    // 16.16 fixed point: 1.0 becomes 65536 and 0.5 becomes 32768.
    const auto fixed = [](double v) { return std::int32_t(std::lround(v * 65536.0)); };
    m[0] = fixed(t.a);
    m[1] = fixed(t.b);
    m[2] = 0;
    m[3] = fixed(t.c);
    m[4] = fixed(t.d);
    m[5] = 0;
    m[6] = fixed(t.tx);
    m[7] = fixed(t.ty);
    // The third column is 2.30 fixed point, unlike the other two, so 1.0 is 1 << 30 here.
    m[8] = 1 << 30;
}

struct EncodeMux::Impl {
    OutputPtr output;
    CodecPtr video;
    CodecPtr audio;
    // Both streams belong to `output` and are freed with it.
    AVStream* videoStream = nullptr;
    AVStream* audioStream = nullptr;
    Scaler scale;
    ResamplePtr resample;
    AudioFifoPtr fifo;
    std::int64_t soundWritten = 0;                       // samples handed to the encoder
    std::map<std::int64_t, std::int64_t> pictureLengths; // by time, of pictures not yet out of the encoder
    // What the resampler was last built for; writeSound() builds a new one when the samples differ
    // from it.
    AVChannelLayout inputLayout{};
    int inputRate = 0;
    AVSampleFormat inputFormat = AV_SAMPLE_FMT_NONE;
    // Shared by both encoders. Each packet is written or moved into heldPicture before the next is
    // received.
    PacketPtr packet = makePacket();
    // The latest picture out of the encoder, written once the next one comes or at the end.
    PacketPtr heldPicture = makePacket();
    bool pictureHeld = false;
    std::int64_t pictureEnd = AV_NOPTS_VALUE; // where the pictures end, in the stream's time base
    std::int64_t firstDelay = 0;              // how much the first picture is shown after it is decoded
    bool finished = false;

    // A channel layout can own memory when its channel order is custom, so it needs its own
    // release.
    ~Impl() { av_channel_layout_uninit(&inputLayout); }

    // Takes packets until the encoder wants more input (EAGAIN) or has been flushed to its end
    // (EOF); both are the normal way out.
    Status drain(AVCodecContext* codec, AVStream* stream, const std::string& path) {
        for (;;) {
            const int status = avcodec_receive_packet(codec, packet.get());
            if (status == AVERROR(EAGAIN) || status == AVERROR_EOF)
                return success();
            if (status < 0)
                return MediaError::writing(path, status);
            packet->stream_index = stream->index;
            // The encoder says nothing of how long a picture lasts; the muxer would take the rate's length.
            if (codec == video.get())
                if (auto found = pictureLengths.find(packet->pts); found != pictureLengths.end()) {
                    // The lookup is by time because packets come in decoding order: pictures 0, 1,
                    // 2, 3 may come out as 0, 3, 1, 2. It must precede the rescaling below, as the
                    // map's keys are in the encoder's time base.
                    packet->duration = found->second;
                    pictureLengths.erase(found);
                }
            // Writing the header may have given the stream another time base than the one asked
            // for. From 1/30 to 1/15360, time 2 with length 1 becomes 1024 with length 512.
            av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
            if (codec == video.get()) {
                if (auto status = holdPicture(path); !status)
                    return status;
                // The muxer interleaves by decoding time, so a picture handed over one packet late
                // still finds its place among the sound.
                continue;
            }
            // The call takes over the packet's data and leaves it blank, so it can be received
            // into again.
            if (int written = av_interleaved_write_frame(output.get(), packet.get()); written < 0)
                return MediaError::writing(path, written);
        }
    }

    // Writes the picture held before and holds this one. The muxer times every picture of its sample table
    // by the next one's decoding time, the last by its own length: with reordered pictures the last decoded
    // is not the last shown, so its length is what makes the track reach where the last picture ends.
    Status holdPicture(const std::string& path) {
        // Only the first packet finds pictureEnd unset. With reordering its decoding time lies
        // before its showing time: shown at 0 and decoded at -1 gives a delay of 1.
        if (pictureEnd == AV_NOPTS_VALUE)
            firstDelay = packet->pts - packet->dts;
        // AV_NOPTS_VALUE is the smallest 64-bit integer, so the first end replaces it. The maximum
        // is needed because a later packet may be shown earlier.
        pictureEnd = std::max(pictureEnd, packet->pts + packet->duration);
        if (auto status = writeHeldPicture(path); !status)
            return status;
        // heldPicture is blank by now, as the write above took its data; moving into a full packet
        // would leak it.
        av_packet_move_ref(heldPicture.get(), packet.get());
        pictureHeld = true;
        return success();
    }

    // Pictures at 0, 1, 2, 3, the last lasting 5, may be decoded as 0, 3, 1, 2 at times -1 to 2.
    // The last packet is then picture 2 with length 1, while pictureEnd is 8 and firstDelay is 1,
    // so its length becomes 8 - 1 - 2 = 5 and the track spans 8.
    Status writeHeldPicture(const std::string& path, bool last = false) {
        if (!pictureHeld)
            return success();
        // Cleared before the write because the muxer takes the packet's data whether or not the
        // write succeeds.
        pictureHeld = false;
        // The track lasts from the first picture shown to where the last shown ends.
        if (last)
            heldPicture->duration =
                std::max(heldPicture->duration, pictureEnd - firstDelay - heldPicture->dts);
        if (int written = av_interleaved_write_frame(output.get(), heldPicture.get()); written < 0)
            return MediaError::writing(path, written);
        return success();
    }

    // A null frame tells the encoder that no more input comes, and drain() then runs to its end.
    // As each send is followed by a full drain, the encoder has room for the next one.
    Status encode(AVCodecContext* codec, AVStream* stream, const AVFrame* frame, const std::string& path) {
        if (int status = avcodec_send_frame(codec, frame); status < 0)
            return MediaError::writing(path, status);
        return drain(codec, stream, path);
    }

    // Sends whole encoder frames from the queue; at the end also the rest, padded when the encoder needs it.
    Status sendSound(bool last, const std::string& path) {
        // A frame size of zero means the encoder takes blocks of any length, as PCM does; 1024 is
        // then just a handy block.
        const int frameSize = audio->frame_size > 0 ? audio->frame_size : 1024;
        // With 2500 samples queued and frames of 1024, two frames go out and 452 samples wait for
        // the next call, or for `last`.
        while (av_audio_fifo_size(fifo.get()) >= frameSize || (last && av_audio_fifo_size(fifo.get()) > 0)) {
            const int available = av_audio_fifo_size(fifo.get());
            int count = std::min(available, frameSize);
            const bool small = count < frameSize;
            auto frame = makeFrame();
            frame->format = audio->sample_fmt;
            frame->sample_rate = audio->sample_rate;
            av_channel_layout_copy(&frame->ch_layout, &audio->ch_layout);
            // Only a short last block for an encoder of fixed frames that cannot take one is
            // padded to the full size; otherwise the frame holds just the samples there are.
            frame->nb_samples = small && !(audio->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) &&
                                        audio->frame_size > 0
                                    ? frameSize
                                    : count;
            if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
                return MediaError::writing(path, status);
            // Silence goes in first, so that whatever the read below does not cover is quiet
            // padding instead of stale memory.
            av_samples_set_silence(frame->extended_data, 0, frame->nb_samples, frame->ch_layout.nb_channels,
                                   audio->sample_fmt);
            if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->extended_data), count) !=
                count)
                return MediaError::writing(path, AVERROR(ENOMEM));
            // The sound encoder's time base is one sample, so the running count is the time.
            frame->pts = soundWritten;
            soundWritten += frame->nb_samples;
            if (auto status = encode(audio.get(), audioStream, frame.get(), path); !status)
                return status;
        }
        return success();
    }
};

EncodeMux::EncodeMux(std::string path) : file_(std::move(path)), impl_(std::make_unique<Impl>()) {}

// file_ is declared before impl_, so the output context is destroyed first and the partial file
// after it.
EncodeMux::~EncodeMux() {
    // An unfinished file is closed here and then removed by its OutputFile.
    if (impl_ && impl_->output && impl_->output->pb && !impl_->finished)
        avio_closep(&impl_->output->pb);
}

// An early return destroys `mux`, which frees what was set up so far and drops the partial file.
// The header comes last because it needs every stream.
Result<std::unique_ptr<EncodeMux>> EncodeMux::open(const std::string& path, FileType type,
                                                   const std::optional<VideoEncoding>& video,
                                                   const std::optional<AudioEncoding>& audio) {
    std::unique_ptr<EncodeMux> mux(new EncodeMux(path));
    auto& d = *mux->impl_;
    auto output = makeOutput(mux->file_, type);
    if (!output)
        return output.error();
    d.output = std::move(*output);
    // Such containers keep the codec's setup data once in the header instead of in the stream; the
    // encoders must be told before they are opened.
    const bool globalHeader = d.output->oformat->flags & AVFMT_GLOBALHEADER;
    const auto refuse = [&](const std::string& why) { return MediaError::writing(path, why); };

    if (video) {
        const AVCodec* codec = avcodec_find_encoder_by_name(video->encoder.c_str());
        if (!codec)
            return refuse("the " + video->encoder + " encoder is not available");
        if (video->width <= 0 || video->height <= 0 || video->frameRate.num <= 0 || video->frameRate.den <= 0)
            return refuse("the picture size or rate is not valid");
        d.video.reset(avcodec_alloc_context3(codec));
        auto* c = d.video.get();
        // 4:2:0 and 4:2:2 need even sizes: an odd size grows by one, the picture scaled to fill it.
        const auto* layout = av_pix_fmt_desc_get(video->pixelFormat);
        // The chroma shift gives the step: 1 for 4:2:0 makes it 2, so a width of 1081 becomes
        // 1082; 4:4:4 has a step of 1 and keeps any size.
        const int alignW = layout ? 1 << layout->log2_chroma_w : 1;
        const int alignH = layout ? 1 << layout->log2_chroma_h : 1;
        c->width = (video->width + alignW - 1) / alignW * alignW;
        c->height = (video->height + alignH - 1) / alignH * alignH;
        c->pix_fmt = video->pixelFormat;
        c->framerate = video->frameRate;
        c->time_base = video->timeBase.num > 0 ? video->timeBase : av_inv_q(video->frameRate);
        // Two seconds by default: 30000/1001 frames a second gives 59.94, so 60. The floor of one
        // is for very slow rates, where the rounding gives 0.
        c->gop_size = video->keyInterval > 0 ? video->keyInterval
                                             : std::max(1, int(std::lround(2 * av_q2d(video->frameRate))));
        c->thread_count = video->threads;
        c->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        c->sample_aspect_ratio = {1, 1};
        // BT.709 in limited range, set before opening so the encoder can write it into the stream;
        // writePicture() marks each frame the same way.
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        AVDictionary* raw = nullptr;
        for (const auto& [key, value] : video->options)
            av_dict_set(&raw, key.c_str(), value.c_str(), 0);
        DictionaryPtr options(raw);
        // avcodec_open2 replaces the dictionary with one of the entries it did not use, so
        // ownership is given up for the call and whatever comes back is taken again, also on
        // failure.
        AVDictionary* opts = options.release();
        const int status = avcodec_open2(c, codec, &opts);
        options.reset(opts);
        if (status < 0)
            return MediaError::writing(path, status);
        d.videoStream = avformat_new_stream(d.output.get(), nullptr);
        if (!d.videoStream)
            return MediaError::writing(path, AVERROR(ENOMEM));
        // Copied only after the encoder is open, because opening fills in the setup data the
        // header needs.
        avcodec_parameters_from_context(d.videoStream->codecpar, c);
        d.videoStream->time_base = c->time_base;
        d.videoStream->avg_frame_rate = video->frameRate;
        // Comes after the parameters were copied, which would overwrite it.
        if (video->tag)
            d.videoStream->codecpar->codec_tag = video->tag;
        setDisplayMatrix(d.videoStream, video->transform);
    }

    if (audio) {
        const AVCodec* codec = avcodec_find_encoder_by_name(audio->encoder.c_str());
        if (!codec)
            return refuse("the " + audio->encoder + " encoder is not available");
        if (audio->sampleRate <= 0 || audio->channels <= 0 || audio->channels > 8)
            return refuse("the sound format is not valid");
        d.audio.reset(avcodec_alloc_context3(codec));
        auto* c = d.audio.get();
        c->sample_rate = audio->sampleRate;
        av_channel_layout_default(&c->ch_layout, audio->channels);
        // The encoder's first listed format; writeSound() converts to it, and the queue below is
        // made for it.
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_FLTP;
        c->bit_rate = audio->bitRate;
        c->time_base = {1, audio->sampleRate};
        if (globalHeader)
            c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (int status = avcodec_open2(c, codec, nullptr); status < 0)
            return MediaError::writing(path, status);
        d.audioStream = avformat_new_stream(d.output.get(), nullptr);
        if (!d.audioStream)
            return MediaError::writing(path, AVERROR(ENOMEM));
        avcodec_parameters_from_context(d.audioStream->codecpar, c);
        d.audioStream->time_base = c->time_base;
        // 4096 samples is only the starting size; the queue grows when more is written.
        d.fifo.reset(av_audio_fifo_alloc(c->sample_fmt, c->ch_layout.nb_channels, 4096));
        if (!d.fifo)
            return MediaError::writing(path, AVERROR(ENOMEM));
    }
    if (!video && !audio)
        return refuse("there is nothing to write");

    // Make the muxer's complaint about a codec it cannot store (ProRes or PCM in MPEG-4) a clear sentence.
    for (unsigned i = 0; i < d.output->nb_streams; ++i) {
        const auto* par = d.output->streams[i]->codecpar;
        // Only 0 is a clear no. A negative answer means the muxer cannot tell, and then writing
        // the header decides.
        if (avformat_query_codec(d.output->oformat, par->codec_id, FF_COMPLIANCE_NORMAL) == 0)
            return refuse(std::string("this file type cannot hold ") + avcodec_get_name(par->codec_id));
    }
    if (auto status = openFile(d.output.get(), mux->file_, nullptr); !status)
        return status.error();
    return mux;
}

// `time` counts in the encoder's time base and should rise from call to call, as encoders expect.
Status EncodeMux::writePicture(const AVFrame& picture, std::int64_t time, std::int64_t duration) {
    auto& d = *impl_;
    if (!d.video)
        return MediaError::writing(path(), "the movie has no picture track");
    auto* c = d.video.get();
    auto frame = makeFrame();
    const Colour movie = madeColour(c->pix_fmt);
    // A picture that already matches in format, size and colour is passed on without a copy of its
    // pixels.
    if (picture.format == c->pix_fmt && picture.width == c->width && picture.height == c->height &&
        colourOf(picture) == movie) {
        // The new frame shares the pixels but has its own fields, so the time and colour set below
        // do not touch the caller's picture.
        if (int status = av_frame_ref(frame.get(), &picture); status < 0)
            return MediaError::writing(path(), status);
    } else {
        SwsContext* scale =
            d.scale.get(picture.width, picture.height, AVPixelFormat(picture.format), colourOf(picture),
                        c->width, c->height, c->pix_fmt, movie, SWS_BICUBIC);
        if (!scale)
            return MediaError::writing(path(), "the picture could not be converted");
        frame->format = c->pix_fmt;
        frame->width = c->width;
        frame->height = c->height;
        if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
            return MediaError::writing(path(), status);
        sws_scale(scale, picture.data, picture.linesize, 0, picture.height, frame->data, frame->linesize);
    }
    frame->pts = time;
    // Without an entry, drain() leaves the packet's length as the encoder gave it.
    if (duration > 0)
        d.pictureLengths[time] = duration;
    // A decoded picture still carries the type it had in its source; left in place, it could force
    // the encoder to make a keyframe wherever the source had one.
    frame->pict_type = AV_PICTURE_TYPE_NONE;
    frame->color_primaries = c->color_primaries;
    frame->color_trc = c->color_trc;
    frame->colorspace = c->colorspace;
    frame->color_range = c->color_range;
    return d.encode(c, d.videoStream, frame.get(), path());
}

Status EncodeMux::writeSound(const AVFrame& samples) {
    auto& d = *impl_;
    if (!d.audio)
        return MediaError::writing(path(), "the movie has no sound track");
    auto* c = d.audio.get();
    // The resampler is kept from call to call while the input stays the same, so the samples it
    // holds back come out with the next block.
    if (!d.resample || samples.sample_rate != d.inputRate || samples.format != d.inputFormat ||
        av_channel_layout_compare(const_cast<AVChannelLayout*>(&samples.ch_layout), &d.inputLayout) != 0) {
        SwrContext* raw = nullptr;
        if (int status = swr_alloc_set_opts2(&raw, &c->ch_layout, c->sample_fmt, c->sample_rate,
                                             const_cast<AVChannelLayout*>(&samples.ch_layout),
                                             AVSampleFormat(samples.format), samples.sample_rate, 0, nullptr);
            status < 0)
            return MediaError::writing(path(), status);
        // Owned before swr_init, so that a failed start still frees it.
        d.resample.reset(raw);
        if (int status = swr_init(raw); status < 0)
            return MediaError::writing(path(), status);
        d.inputRate = samples.sample_rate;
        d.inputFormat = AVSampleFormat(samples.format);
        av_channel_layout_uninit(&d.inputLayout);
        av_channel_layout_copy(&d.inputLayout, &samples.ch_layout);
    }
    // An upper bound that counts samples still held in the resampler: 1024 samples from 44100 to
    // 48000 Hz need about 1115 places. What really came out is `made`.
    const int room = swr_get_out_samples(d.resample.get(), samples.nb_samples);
    if (room < 0)
        return MediaError::writing(path(), room);
    auto converted = makeFrame();
    converted->format = c->sample_fmt;
    // A frame of no samples cannot be given a buffer, so there is room for at least one.
    converted->nb_samples = std::max(room, 1);
    av_channel_layout_copy(&converted->ch_layout, &c->ch_layout);
    if (int status = av_frame_get_buffer(converted.get(), 0); status < 0)
        return MediaError::writing(path(), status);
    const int made = swr_convert(d.resample.get(), converted->extended_data, converted->nb_samples,
                                 const_cast<const std::uint8_t**>(samples.extended_data), samples.nb_samples);
    if (made < 0)
        return MediaError::writing(path(), made);
    if (av_audio_fifo_write(d.fifo.get(), reinterpret_cast<void**>(converted->extended_data), made) != made)
        return MediaError::writing(path(), AVERROR(ENOMEM));
    // Less than a whole encoder frame stays queued for the next call or for finish().
    return d.sendSound(false, path());
}

// Sound still queued has to be sent before the null frame, since an encoder takes nothing after
// it. Any failure returns before the commit, so the file never gets its real name.
Status EncodeMux::finish() {
    auto& d = *impl_;
    if (d.finished)
        return success();
    if (d.audio) {
        if (auto status = d.sendSound(true, path()); !status)
            return status;
        if (auto status = d.encode(d.audio.get(), d.audioStream, nullptr, path()); !status)
            return status;
    }
    if (d.video) {
        if (auto status = d.encode(d.video.get(), d.videoStream, nullptr, path()); !status)
            return status;
        // Only once the encoder is empty is the held picture known to be the last, and pictureEnd
        // final.
        if (auto status = d.writeHeldPicture(path(), true); !status)
            return status;
    }
    // closeFile() closes the handle itself whether it succeeds or fails, so the destructor has
    // nothing left to close.
    d.finished = true;
    if (auto status = closeFile(d.output.get(), file_); !status)
        return status;
    return file_.commit();
}

} // namespace media
