/*
 * Encodes pictures and sound handed in by the caller into a movie, and separately copies a
 * finished movie while adding a chapter track. For encoding, make() opens the EncodeMux that
 * append(), appendSound() and finish() then pass their data to, with picture times strictly
 * rising. addChapters() uses none of that state: it copies the packets without re-encoding, lets
 * the muxer write the chapters as a text track, corrects that track's timing in the written file,
 * reads the result back and only then commits it.
 */
#include <Media/Demux.h>
#include <Media/MovieWriter.h>
#include <Media/QuickTimeBoxes.h>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <climits>
#include <cstring>

namespace media {

Result<std::unique_ptr<MovieWriter>> MovieWriter::make(const std::string& path, const Settings& settings) {
    VideoEncoding video;
    video.encoder = settings.codec;
    video.width = settings.width;
    video.height = settings.height;
    video.frameRate = settings.frameRate;
    video.timeBase = settings.timeBase;
    video.options = settings.codecOptions;
    // prores_ks takes ten-bit pictures, so the pixel format is named here; other encoders keep the
    // default of VideoEncoding.
    if (settings.codec == "prores_ks")
        video.pixelFormat = AV_PIX_FMT_YUV422P10LE;
    auto mux = EncodeMux::open(path, settings.fileType, video, settings.sound);
    if (!mux)
        return mux.error();
    std::unique_ptr<MovieWriter> writer(new MovieWriter);
    // The settings are kept because append() checks each picture against their size and
    // appendSound() takes the sample rate and channel count from them.
    writer->settings_ = settings;
    writer->mux_ = std::move(*mux);
    return writer;
}

PixelBuffer MovieWriter::makeBuffer() const {
    PixelBuffer buffer;
    buffer.width = settings_.width;
    buffer.height = settings_.height;
    // Rounds the row up to a multiple of 64 bytes: a width of 100 needs 400 bytes and gets 448,
    // while 1920 needs 7680 and stays there. Code that fills the buffer must step by bytesPerRow,
    // not by width * 4.
    buffer.bytesPerRow = (settings_.width * 4 + 63) / 64 * 64;
    buffer.bytes.assign(std::size_t(buffer.bytesPerRow) * std::size_t(settings_.height), 0);
    return buffer;
}

Status MovieWriter::append(const PixelBuffer& picture, std::int64_t time) {
    if (picture.width != settings_.width || picture.height != settings_.height ||
        picture.bytesPerRow < picture.width * 4 ||
        picture.bytes.size() < std::size_t(picture.bytesPerRow) * std::size_t(picture.height))
        return MediaError::writing(mux_->path(), "a picture does not have the movie's size");
    if (time <= lastTime_)
        return MediaError::writing(mux_->path(), "pictures must be handed in time order");
    // The time is used up before encoding, so a picture whose writing fails cannot be handed in
    // again at the same time.
    lastTime_ = time;
    // The frame only borrows the buffer: the encoder converts it before this call returns.
    av_frame_unref(frame_.get());
    frame_->format = AV_PIX_FMT_BGRA;
    frame_->width = picture.width;
    frame_->height = picture.height;
    frame_->data[0] = const_cast<std::uint8_t*>(picture.bytes.data());
    frame_->linesize[0] = picture.bytesPerRow;
    frame_->color_range = AVCOL_RANGE_JPEG;
    auto status = mux_->writePicture(*frame_, time);
    // Clears the borrowed pointer so that the reused frame does not keep pointing into the
    // caller's buffer after this call.
    frame_->data[0] = nullptr;
    return status;
}

Status MovieWriter::appendSound(const std::vector<float>& interleaved) {
    if (!settings_.sound)
        return MediaError::writing(mux_->path(), "the movie has no sound track");
    const int channels = settings_.sound->channels;
    auto frame = makeFrame();
    frame->format = AV_SAMPLE_FMT_FLT;
    frame->sample_rate = settings_.sound->sampleRate;
    av_channel_layout_default(&frame->ch_layout, channels);
    // Samples are counted per channel: 2048 floats in stereo make 1024. Floats that do not fill a
    // whole sample for all channels are left out, and input too short for one sample succeeds
    // without writing.
    frame->nb_samples = int(interleaved.size() / std::size_t(channels));
    if (frame->nb_samples == 0)
        return success();
    if (int status = av_frame_get_buffer(frame.get(), 0); status < 0)
        return MediaError::writing(mux_->path(), status);
    std::memcpy(frame->data[0], interleaved.data(),
                sizeof(float) * std::size_t(frame->nb_samples * channels));
    return mux_->writeSound(*frame);
}

Status MovieWriter::finish() {
    return mux_->finish();
}

namespace {

struct ChapterPlan {
    int scale = 1'000'000;            // ticks per second of the chapter track and the movie
    std::vector<std::int64_t> starts; // in ticks
    std::vector<std::int64_t> durations;
};

// Chapters keep their order; each starts at its time, or one tick after the one before when two coincide,
// and lasts until the next one starts.
ChapterPlan plan(const std::vector<Chapter>& chapters) {
    Micros longest = 0;
    for (const auto& c : chapters)
        longest = std::max(longest, c.duration);
    ChapterPlan p;
    // A chapter longer than INT_MAX microseconds, about 35 minutes 47 seconds, switches the whole
    // plan to milliseconds so that its tick count fits an int: 40 minutes is 2,400,000,000 ticks
    // at the fine scale and 2,400,000 at the coarse one.
    p.scale = longest <= INT_MAX ? 1'000'000 : 1'000;
    const AVRational tick{1, p.scale};
    for (const auto& c : chapters) {
        auto start = fromMicros(std::max<Micros>(0, c.start), tick);
        // Keeps the starts strictly rising: three chapters at 0 get ticks 0, 1 and 2.
        if (!p.starts.empty())
            start = std::max(start, p.starts.back() + 1);
        p.starts.push_back(start);
    }
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        // Only the last chapter's own duration counts. With starts at 0 s and 5 s and durations of
        // 3 s and 4 s, the first lasts 5 s, up to the second, and the second lasts 4 s.
        const auto end = i + 1 < chapters.size() ? p.starts[i + 1]
                                                 : fromMicros(chapters[i].start + chapters[i].duration, tick);
        p.durations.push_back(std::max<std::int64_t>(1, end - p.starts[i]));
    }
    return p;
}

} // namespace

Status MovieWriter::addChapters(const std::string& source, const std::string& destination,
                                const std::vector<Chapter>& chapters, const std::atomic<bool>* cancel) {
    const auto refuse = [&](const std::string& why) { return MediaError::writing(destination, why); };
    const auto cancelled = [cancel] { return cancel && cancel->load(); };
    if (chapters.empty())
        return refuse("there are no chapters to write");
    // The limit is in bytes, not characters, since a QuickTime text sample states its length in 16
    // bits.
    for (const auto& c : chapters)
        if (c.title.size() > 65'535)
            return refuse("a chapter title is too long");
    const auto chapterPlan = plan(chapters);

    auto input = openInput(source);
    if (!input)
        return input.error();
    OutputFile file(destination);
    auto output = makeOutput(file, fileTypeForPath(destination));
    if (!output)
        return output.error();
    auto* out = output->get();

    // Pictures first, then sound; everything else stays behind.
    std::vector<int> map((*input)->nb_streams, -1);
    // One pass per type gives pictures the lower output indexes: a source with sound, data and
    // picture streams, in that order, maps to {1, -1, 0}.
    for (auto type : {AVMEDIA_TYPE_VIDEO, AVMEDIA_TYPE_AUDIO}) {
        for (unsigned i = 0; i < (*input)->nb_streams; ++i) {
            const auto* in = (*input)->streams[i];
            // Cover art is also a video stream, but it is no moving picture, so a file with
            // nothing else to show is refused below.
            if (in->codecpar->codec_type != type || (in->disposition & AV_DISPOSITION_ATTACHED_PIC))
                continue;
            auto* st = avformat_new_stream(out, nullptr);
            if (!st || avcodec_parameters_copy(st->codecpar, in->codecpar) < 0)
                return refuse("out of memory");
            keepCopiedTag(out->oformat, st->codecpar);
            st->time_base = in->time_base;
            st->disposition = in->disposition;
            av_dict_copy(&st->metadata, in->metadata, 0);
            if (const auto* m = av_stream_get_side_data(in, AV_PKT_DATA_DISPLAYMATRIX, nullptr))
                if (auto* copy =
                        av_stream_new_side_data(st, AV_PKT_DATA_DISPLAYMATRIX, sizeof(std::int32_t) * 9))
                    std::memcpy(copy, m, sizeof(std::int32_t) * 9);
            map[i] = st->index;
        }
        if (type == AVMEDIA_TYPE_VIDEO && out->nb_streams == 0)
            return refuse("the movie has no picture to attach chapters to");
    }

    for (std::size_t i = 0; i < chapters.size(); ++i) {
        auto* c = static_cast<AVChapter*>(av_mallocz(sizeof(AVChapter)));
        if (!c)
            return refuse("out of memory");
        c->id = std::int64_t(i);
        // The chapters use the same scale as the movie and the later timing change, so the planned
        // ticks pass through without rounding.
        c->time_base = {1, chapterPlan.scale};
        c->start = chapterPlan.starts[i];
        c->end = c->start + chapterPlan.durations[i];
        av_dict_set(&c->metadata, "title", chapters[i].title.c_str(), 0);
        int count = int(out->nb_chapters);
        av_dynarray_add(&out->chapters, &count, c); // frees the chapter itself when it fails
        if (!out->chapters)
            return refuse("out of memory");
        out->nb_chapters = unsigned(count);
    }

    AVDictionary* options = nullptr;
    // Without this flag the muxer would also write a Nero chapter list beside the text track,
    // leaving two lists in the file.
    av_dict_set(&options, "movflags", "+disable_chpl", 0);
    // Edit lengths are counted in the movie's timescale. At 1,000 ticks per second a first start
    // of 1,500,400 microseconds would be cut to 1,500 ms.
    av_dict_set_int(&options, "movie_timescale", chapterPlan.scale, 0);
    auto opened = openFile(out, file, &options);
    av_dict_free(&options);
    if (!opened)
        return opened;

    auto packet = makePacket();
    for (;;) {
        // A movie-sized copy: a quit must not wait for it, nor leave it behind.
        if (cancelled()) {
            closeFile(out, file);
            return refuse("it was stopped");
        }
        const int status = av_read_frame(input->get(), packet.get());
        if (status == AVERROR_EOF)
            break;
        if (status < 0) {
            closeFile(out, file);
            return MediaError::reading(source, status);
        }
        const int target = map[std::size_t(packet->stream_index)];
        if (target < 0) {
            av_packet_unref(packet.get());
            continue;
        }
        // The muxer may replace a stream's time base when it writes the header, so the output's is
        // read here rather than assumed equal to the input's.
        av_packet_rescale_ts(packet.get(), (*input)->streams[packet->stream_index]->time_base,
                             out->streams[target]->time_base);
        packet->stream_index = target;
        packet->pos = -1;
        // This call takes over the packet's reference and leaves the packet blank, so only the
        // skipped packets above need an unref.
        if (int written = av_interleaved_write_frame(out, packet.get()); written < 0) {
            closeFile(out, file);
            return MediaError::writing(destination, written);
        }
    }
    if (auto status = closeFile(out, file); !status)
        return status;

    // The muxer starts the first chapter at zero; give the text track its real times.
    auto movie = quicktime::readMovie(file.writingPath());
    if (!movie)
        return movie.error();
    // Only picture and sound streams were copied, so a text track here is the one the muxer made
    // for the chapters.
    int textTrack = -1;
    for (std::size_t i = 0; i < movie->tracks.size(); ++i)
        if (movie->tracks[i].handler == quicktime::fourCC("text"))
            textTrack = int(i);
    if (textTrack < 0)
        return refuse("chapters were not finished");
    quicktime::TrackChange change;
    change.track = textTrack;
    change.sampleBase = {1, chapterPlan.scale};
    std::int64_t total = 0;
    for (auto d : chapterPlan.durations)
        total += d;
    // The edit list ends the last chapter at the end of the movie; readers that go by the track's own length
    // (FFmpeg's) end it at the end of the media, which the empty edit would leave that much short.
    auto durations = chapterPlan.durations;
    // With chapters from 2 s to 5 s and 5 s to 9 s, the last sample grows from 4 s to 6 s, which
    // makes the media 9 s long. The total was summed before this and stays 7 s, so the edits are 2
    // s empty and then 7 s of media.
    durations.back() += chapterPlan.starts.front();
    change.sampleDurations = durations;
    const AVRational tick{1, chapterPlan.scale};
    std::vector<quicktime::Edit> edits;
    if (chapterPlan.starts.front() > 0)
        edits.push_back({chapterPlan.starts.front(), quicktime::Edit::emptyEdit, tick, tick});
    edits.push_back({total, 0, tick, tick});
    change.edits = edits;
    // The last look at the cancel flag: the rewrite and the check after it are not interrupted.
    if (cancelled())
        return refuse("it was stopped");
    if (auto status = quicktime::rewrite(file.writingPath(), {change}); !status)
        return status;

    // Read back what was written: every chapter from its start to its end, with its title.
    auto check = openInput(file.writingPath());
    if (!check || (*check)->nb_chapters != chapters.size())
        return refuse("chapters were not finished");
    for (std::size_t i = 0; i < chapters.size(); ++i) {
        const auto* c = (*check)->chapters[i];
        const auto* title = av_dict_get(c->metadata, "title", nullptr, 0);
        // The reader may count chapters in another time base, so the planned ticks are converted
        // to it before comparing.
        const auto start = av_rescale_q(chapterPlan.starts[i], tick, c->time_base);
        const auto end = av_rescale_q(chapterPlan.starts[i] + chapterPlan.durations[i], tick, c->time_base);
        // A chapter without a title tag compares as an empty title, so an untitled chapter passes.
        if (c->start != start || c->end != end || (title ? title->value : "") != chapters[i].title)
            return refuse("chapters were not finished");
    }
    return file.commit();
}

} // namespace media
