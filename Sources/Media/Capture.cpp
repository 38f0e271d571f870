/*
 * Reads a picture device and an optional sound device, hands out preview images and writes takes
 * to movie files. Each device has a thread that reads, decodes and stamps frames on a common
 * clock, then pushes them into the current take's queue. The take's own thread empties that queue
 * into the encoder, so slow writing does not hold up the devices. One lock guards the settings,
 * masks and current take, and a second one inside each take guards its queue and stop state. A
 * capture is opened, then started, and may then record one take after another.
 */
#include <Media/Capture.h>
#include <Media/EncodeMux.h>
#include <Media/FFmpeg.h>
#include <Media/PictureImage.h>

extern "C" {
#include <libavdevice/avdevice.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libavutil/time.h>
}

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>

namespace media {

namespace {

// Every stream is put on one clock, the arrival clock: its first frame is stamped when it arrives and the
// later ones keep the device's own spacing, so picture and sound from two devices line up.
struct Stamp {
    // anchor is the clock at the first frame that carries a time, and first is that frame's own
    // time in microseconds.
    bool started = false;
    std::int64_t anchor = 0;
    std::int64_t first = 0;

    std::int64_t operator()(const AVFrame& frame, AVRational timeBase) {
        const std::int64_t now = av_gettime_relative();
        const std::int64_t pts = frame.best_effort_timestamp;
        if (pts == AV_NOPTS_VALUE)
            return now;
        const std::int64_t us = av_rescale_q(pts, timeBase, AVRational{1, 1'000'000});
        if (!started) {
            started = true;
            anchor = now;
            first = us;
        }
        // If the first frame says 5'000'000 and arrives at 80'000'000, a frame saying 5'033'333
        // gets 80'033'333 however late it is delivered.
        return anchor + (us - first);
    }
};

// Computed from format and size, not from the memory really held, so a queued picture gives the
// same number when it is added and when it is taken off. That lets the byte total return to zero.
std::int64_t frameBytes(const AVFrame& frame) {
    const int size = av_image_get_buffer_size(AVPixelFormat(frame.format), frame.width, frame.height, 1);
    return size > 0 ? size : 0;
}

// Moves the references without copying pixels and leaves the source frame blank, ready for the
// next decode.
FramePtr takeFrame(AVFrame* from) {
    auto frame = makeFrame();
    av_frame_move_ref(frame.get(), from);
    return frame;
}

// Paints a rectangle black in a picture of any pixel format, widened to whole chroma samples.
void paintBlack(AVFrame& frame, CaptureRect r) {
    const auto* desc = av_pix_fmt_desc_get(AVPixelFormat(frame.format));
    if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_HWACCEL | AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL)))
        return;
    // In a format with halved chroma both steps are 2: a rectangle at x 5 with width 10 becomes 4
    // to 16. Otherwise a chroma sample at the edge would keep colour from the covered area. The
    // right and bottom edges are held to the frame again, since rounding up can pass an odd size.
    const int alignW = 1 << desc->log2_chroma_w;
    const int alignH = 1 << desc->log2_chroma_h;
    int x0 = std::clamp(r.x, 0, frame.width) / alignW * alignW;
    int y0 = std::clamp(r.y, 0, frame.height) / alignH * alignH;
    int x1 = std::clamp(r.x + r.width, 0, frame.width);
    int y1 = std::clamp(r.y + r.height, 0, frame.height);
    x1 = std::min((x1 + alignW - 1) / alignW * alignW, frame.width);
    y1 = std::min((y1 + alignH - 1) / alignH * alignH, frame.height);
    if (x1 <= x0 || y1 <= y0)
        return;
    std::uint8_t* planes[4] = {};
    std::ptrdiff_t linesizes[4] = {};
    for (int i = 0; i < desc->nb_components && i < 4; ++i) {
        const auto& comp = desc->comp[i];
        const bool chroma = (i == 1 || i == 2) && !(desc->flags & AV_PIX_FMT_FLAG_RGB);
        const int px = chroma ? x0 >> desc->log2_chroma_w : x0;
        const int py = chroma ? y0 >> desc->log2_chroma_h : y0;
        // Components can share a plane, as the two chroma components do in NV12; the first one met
        // sets its start. Component offsets are left out, so the pointer stands at the beginning
        // of the pixel group.
        if (!planes[comp.plane]) {
            planes[comp.plane] = frame.data[comp.plane] + std::ptrdiff_t(py) * frame.linesize[comp.plane] +
                                 std::ptrdiff_t(px) * comp.step;
            linesizes[comp.plane] = frame.linesize[comp.plane];
        }
    }
    // The colour range matters because black luma is 16 in limited range and 0 in full range.
    av_image_fill_black(planes, linesizes, AVPixelFormat(frame.format), frame.color_range, x1 - x0, y1 - y0);
}

} // namespace

// One opened device with the decoder for its best matching stream. Once capturing runs, each
// source is read by a single thread, so it has no lock.
struct Capture::Source {
    InputPtr input;
    CodecPtr decoder;
    int stream = -1;
    std::string url;

    static Result<std::unique_ptr<Source>> open(const CaptureInput& in, AVMediaType type,
                                                const std::atomic<bool>* stopping) {
        static std::once_flag registered;
        // The device formats must be registered before av_find_input_format can find them, and
        // once per process is enough.
        std::call_once(registered, [] { avdevice_register_all(); });
        auto source = std::make_unique<Source>();
        source->url = in.format + ":" + in.url;
        const AVInputFormat* format = av_find_input_format(in.format.c_str());
        if (!format)
            return MediaError::reading(source->url, "this kind of device is not available");
        AVFormatContext* raw = avformat_alloc_context();
        if (!raw)
            return MediaError::reading(source->url, AVERROR(ENOMEM));
        // FFmpeg polls this during blocking calls, so setting the flag gets a thread out of an
        // open or read that waits for the device. The flag must outlive the input; it belongs to
        // the Capture that owns this source.
        raw->interrupt_callback.callback = [](void* flag) -> int {
            return static_cast<const std::atomic<bool>*>(flag)->load() ? 1 : 0;
        };
        raw->interrupt_callback.opaque = const_cast<std::atomic<bool>*>(stopping);
        AVDictionary* options = nullptr;
        for (const auto& [key, value] : in.options)
            av_dict_set(&options, key.c_str(), value.c_str(), 0);
        // On failure this call frees the context itself, so raw is handed to the smart pointer
        // after the check. Options the device did not take remain in the dictionary and are freed
        // through left.
        const int status = avformat_open_input(&raw, in.url.c_str(), format, &options);
        DictionaryPtr left(options);
        if (status < 0)
            return MediaError::reading(source->url, status);
        source->input.reset(raw);
        const int index = av_find_best_stream(raw, type, -1, -1, nullptr, 0);
        if (index < 0)
            return MediaError::reading(source->url, index);
        source->stream = index;
        const auto* par = raw->streams[index]->codecpar;
        const AVCodec* codec = avcodec_find_decoder(par->codec_id);
        if (!codec)
            return MediaError::reading(source->url, AVERROR_DECODER_NOT_FOUND);
        source->decoder.reset(avcodec_alloc_context3(codec));
        if (!source->decoder)
            return MediaError::reading(source->url, AVERROR(ENOMEM));
        if (int s = avcodec_parameters_to_context(source->decoder.get(), par); s < 0)
            return MediaError::reading(source->url, s);
        source->decoder->pkt_timebase = raw->streams[index]->time_base;
        if (int s = avcodec_open2(source->decoder.get(), codec, nullptr); s < 0)
            return MediaError::reading(source->url, s);
        return source;
    }

    AVRational timeBase() const { return input->streams[stream]->time_base; }

    // Reads and decodes until `each` has had the frames of one packet; a negative value is FFmpeg's error.
    template <class Each> int step(AVPacket* packet, AVFrame* frame, Each&& each) {
        // AVERROR(EAGAIN) from this read is passed on and means that the device has nothing yet;
        // callers wait briefly and try again.
        int status = av_read_frame(input.get(), packet);
        if (status < 0)
            return status;
        if (packet->stream_index != stream) {
            av_packet_unref(packet);
            return 0;
        }
        status = avcodec_send_packet(decoder.get(), packet);
        av_packet_unref(packet);
        if (status < 0 && status != AVERROR(EAGAIN))
            return status == AVERROR_INVALIDDATA ? 0 : status; // one damaged frame is skipped
        while ((status = avcodec_receive_frame(decoder.get(), frame)) >= 0)
            each(frame);
        // Here the same code comes from the decoder and just means that it wants another packet,
        // so it is turned into 0 to keep it apart from a device with no data.
        return status == AVERROR(EAGAIN) || status == AVERROR_EOF ? 0 : status;
    }
};

// Decides whether a picture enters the queue, given how full that is. Below half full each picture
// is kept and the credit is cleared; from full on none is. At 0.75 a picture adds 0.5 credit, so
// every second one is kept.
bool Thinning::keep(double fill) {
    constexpr double whole = 0.5;
    if (fill >= 1)
        return false;
    if (fill < whole) {
        credit_ = 0;
        return true;
    }
    // A picture is kept each time the shares of the room left add up to a whole one.
    credit_ = std::min(credit_ + (1 - fill) / (1 - whole), 1.0);
    if (credit_ < 1)
        return false;
    // The sum was capped at 1, so the credit starts again from zero after each kept picture.
    credit_ -= 1;
    return true;
}

// One take, from its start to its finish handler. Device threads fill the queue and the take's own
// thread runs run(); what both sides touch is guarded by m.
struct Capture::Recording {
    struct Item {
        FramePtr frame;
        std::int64_t time = 0;
        bool sound = false;
        std::uint64_t from = 0, to = 0; // the masker's marks around the grab
    };

    std::string path;
    FinishHandler done;
    CaptureSettings settings;
    int soundChannels = 0;
    std::int64_t startTime = 0;

    std::mutex m;
    std::condition_variable wake;
    std::deque<Item> items;
    // Counts the pictures waiting in items, without sound. Together with pictureBytes it tells how
    // full the queue is.
    int pictures = 0;
    std::int64_t pictureBytes = 0;
    // No more frames are accepted once this is set, but those already queued are still written
    // unless discard is set as well.
    bool stopping = false;
    bool discard = false;
    Status inputStatus = success(); // how the devices ended
    std::int64_t stopTime = 0;
    std::vector<CaptureRect> masks;
    std::shared_ptr<CaptureMasker> masker;
    CaptureCounts counts;
    Thinning thinning;
    // Set just before the finish handler is called; from then on a new take may start.
    std::atomic<bool> ended{false};
    std::thread thread;

    // Called by the device threads; pictures are thinned while the encoder is behind.
    void push(FramePtr frame, std::int64_t time, bool sound, std::uint64_t from = 0, std::uint64_t to = 0) {
        {
            std::lock_guard guard(m);
            if (stopping)
                return;
            const std::int64_t bytes = sound ? 0 : frameBytes(*frame);
            if (!sound) {
                // The fuller of two limits counts: the number of pictures waiting and their bytes
                // with this one included. Six waiting in a queue of eight give 0.75. The lower
                // bound of 1 avoids dividing by zero.
                const double fill =
                    std::max(double(pictures) / std::max(settings.pictureQueue, 1),
                             double(pictureBytes + bytes) /
                                 double(std::max<std::int64_t>(settings.pictureQueueBytes, 1)));
                if (!thinning.keep(fill)) {
                    ++counts.dropped;
                    return;
                }
            }
            pictureBytes += bytes;
            // Sound is not thinned, but is refused while more than 400 items of both kinds wait.
            // SoundPlacer later fills such a hole with silence.
            if (sound && items.size() > 400)
                return;
            pictures += sound ? 0 : 1;
            items.push_back({std::move(frame), time, sound, from, to});
        }
        // Notified after the lock is released, so the woken thread does not have to wait for it.
        wake.notify_one();
    }

    // Asks the take to end; run() does the rest. The first call fixes the stop time, and the first
    // failure reported is the one kept, so a plain stop followed by a device error does not move
    // the end.
    void finishWith(Status status) {
        std::lock_guard guard(m);
        if (!stopping) {
            stopping = true;
            stopTime = av_gettime_relative();
        }
        if (!status && inputStatus)
            inputStatus = std::move(status);
        wake.notify_one();
    }

    void run();
};

namespace {

// Sound and silence written so that each frame lands where its time says, within 20 ms.
class SoundPlacer {
public:
    explicit SoundPlacer(EncodeMux& mux) : mux_(mux) {}

    Status place(const AVFrame& frame, std::int64_t time, std::int64_t origin) {
        const int rate = frame.sample_rate;
        // The frame's place in samples from the first picture: one second after it at 48000 Hz is
        // 48'000. The tolerance there is 960 samples, but zero before anything is written, so the
        // first sound is placed exactly.
        const std::int64_t at = av_rescale(time - origin, rate, 1'000'000);
        const std::int64_t tolerance = written_ == 0 ? 0 : rate / 50;
        std::int64_t skip = 0;
        // With 48'000 samples written, a frame due at 50'000 gets 2'000 samples of silence before
        // it. One due at 47'500 is simply appended, and one due at 46'000 loses its first 2'000
        // samples.
        if (at > written_ + tolerance) {
            if (auto status = silence(frame, at - written_); !status)
                return status;
        } else if (at < written_ - tolerance) {
            skip = written_ - at;
        }
        // The whole frame lies in time already written, or before the first picture.
        if (skip >= frame.nb_samples)
            return success();
        if (skip == 0) {
            written_ += frame.nb_samples;
            return mux_.writeSound(frame);
        }
        auto part = makeFrame();
        // Format, sample count and channel layout must be set before av_frame_get_buffer, which
        // sizes the memory from them.
        part->format = frame.format;
        part->sample_rate = rate;
        part->nb_samples = int(frame.nb_samples - skip);
        av_channel_layout_copy(&part->ch_layout, &frame.ch_layout);
        if (av_frame_get_buffer(part.get(), 0) < 0)
            return MediaError::writing(mux_.path(), AVERROR(ENOMEM));
        av_samples_copy(part->extended_data, frame.extended_data, 0, int(skip), part->nb_samples,
                        frame.ch_layout.nb_channels, AVSampleFormat(frame.format));
        written_ += part->nb_samples;
        return mux_.writeSound(*part);
    }

private:
    Status silence(const AVFrame& like, std::int64_t count) {
        while (count > 0) {
            auto gap = makeFrame();
            gap->format = like.format;
            gap->sample_rate = like.sample_rate;
            // Long gaps go out in blocks to keep memory small: 10'000 samples become 4096, 4096
            // and 1808.
            gap->nb_samples = int(std::min<std::int64_t>(count, 4096));
            av_channel_layout_copy(&gap->ch_layout, &like.ch_layout);
            if (av_frame_get_buffer(gap.get(), 0) < 0)
                return MediaError::writing(mux_.path(), AVERROR(ENOMEM));
            // Silence is not zero in every sample format; unsigned 8-bit sound rests at 128.
            av_samples_set_silence(gap->extended_data, 0, gap->nb_samples, gap->ch_layout.nb_channels,
                                   AVSampleFormat(gap->format));
            if (auto status = mux_.writeSound(*gap); !status)
                return status;
            count -= gap->nb_samples;
            written_ += gap->nb_samples;
        }
        return success();
    }

    EncodeMux& mux_;
    std::int64_t written_ = 0; // samples at the source's rate
};

} // namespace

// The take's writing thread. It takes items one by one until the queue is empty after a stop, the
// take is discarded or writing fails, then closes the file and reports the outcome. The first
// picture sets the time origin for both picture and sound.
void Capture::Recording::run() {
    std::unique_ptr<EncodeMux> mux;
    std::optional<SoundPlacer> placer;
    std::optional<std::int64_t> origin;
    // Below zero, so the first picture, whose pts is 0, passes the test for a repeated frame.
    std::int64_t lastPts = -1;
    std::int64_t lastTime = 0;
    std::deque<Item> early; // sound that came before the first picture
    Status status = success();

    for (;;) {
        Item item;
        std::vector<CaptureRect> paint;
        {
            std::unique_lock guard(m);
            wake.wait(guard, [&] { return !items.empty() || stopping; });
            // A discarded take leaves at once with its queue unwritten; a normal stop goes on
            // until the queue is empty.
            if (discard || (items.empty() && stopping))
                break;
            item = std::move(items.front());
            items.pop_front();
            if (!item.sound) {
                --pictures;
                pictureBytes -= frameBytes(*item.frame);
                // Copied under the lock at the moment the picture leaves the queue, because
                // setMasks can change the list while the take runs.
                paint = masks;
            }
        }
        if (item.sound) {
            if (!origin) {
                // Sound cannot be placed without an origin, so the newest 200 frames wait for the
                // first picture and older ones are let go.
                early.push_back(std::move(item));
                if (early.size() > 200)
                    early.pop_front();
                continue;
            }
            status = placer->place(*item.frame, item.time, *origin);
            if (!status)
                break;
            continue;
        }
        if (!origin) {
            // The file is opened at the first picture, because a width or height left at 0 in the
            // settings is taken from it.
            if (!mux) {
                VideoEncoding video;
                video.width = settings.width > 0 ? settings.width : item.frame->width;
                video.height = settings.height > 0 ? settings.height : item.frame->height;
                video.frameRate = settings.frameRate;
                video.options = settings.encoderOptions;
                std::optional<AudioEncoding> audio;
                if (soundChannels > 0) {
                    audio.emplace();
                    audio->channels = std::min(soundChannels, 2);
                }
                auto opened = EncodeMux::open(path, FileType::quickTimeMovie, video, audio);
                if (!opened) {
                    status = opened.error();
                    break;
                }
                mux = std::move(*opened);
                if (soundChannels > 0)
                    placer.emplace(*mux);
            }
            // From here times count from this picture. Waiting sound is placed at once, ahead of
            // later sound, and what lies before the origin is cut: a frame 10 ms early at 48000 Hz
            // loses 480 samples.
            origin = item.time;
            for (auto& sound : early)
                if (status && placer)
                    status = placer->place(*sound.frame, sound.time, *origin);
            early.clear();
            if (!status)
                break;
        }
        // Microseconds become whole frames at the set rate, rounded to the nearest. At 30 per
        // second 33'000 gives 1 and 45'000 also gives 1, so the second of these is skipped below.
        const std::int64_t pts =
            av_rescale_q(item.time - *origin, AVRational{1, 1'000'000}, av_inv_q(settings.frameRate));
        // Each picture is masked with the places of the moment it was grabbed, however late it is written.
        if (masker) {
            const auto more = masker->masks(item.from, item.to, item.time);
            paint.insert(paint.end(), more.begin(), more.end());
        }
        if (pts <= lastPts)
            continue; // two pictures in one frame's time: the later one waits for no one
        // The pixels may still be shared with the decoder, which can need them for later pictures,
        // so the frame gets its own copy before anything is painted.
        if (!paint.empty() && av_frame_make_writable(item.frame.get()) >= 0)
            for (const auto& rect : paint)
                paintBlack(*item.frame, rect);
        status = mux->writePicture(*item.frame, pts);
        if (!status)
            break; // a full disk ends the take at once, not at Stop
        lastPts = pts;
        lastTime = item.time;
        ++counts.pictures;
    }

    Status input = success();
    bool discarded = false;
    {
        // After a write error the devices may still be pushing, so stopping is set under the same
        // lock that empties the queue; nothing can slip in afterwards.
        std::lock_guard guard(m);
        stopping = true; // the device threads push nothing more
        discarded = discard;
        input = inputStatus;
        items.clear();
        pictures = 0;
        pictureBytes = 0;
        // The take lasts until the stop, even if the last picture came earlier. stopTime is still
        // 0 when a write error ended the loop before any stop, and then the last written picture
        // decides.
        if (origin)
            counts.duration = std::max(stopTime, lastTime) - *origin;
    }
    bool finished = false;
    // A discarded take reports success with finished false. Without a file the device's error is
    // reported, or the lack of pictures if there was none. A completed file can still come with an
    // error: finished is true and status tells why the device ended.
    if (discarded) {
        status = success();
    } else if (status && !mux) {
        status = input ? MediaError::writing(path, "no picture came from the device") : input;
    } else if (status) {
        status = mux->finish();
        finished = status.ok();
        if (finished)
            status = input;
    }
    mux.reset(); // an unfinished file is removed here
    // Set after the file is closed or removed, so a take started next can use the same path.
    ended = true;
    if (done)
        done(path, finished, status, counts);
}

// The picture device is required, while sound is optional: the first entry of settings.sounds that
// opens is used. If none does, capture goes on without sound and soundError_ holds the reason.
Result<std::unique_ptr<Capture>> Capture::open(const CaptureSettings& settings) {
    std::unique_ptr<Capture> capture(new Capture());
    capture->settings_ = settings;
    auto picture = Source::open(settings.picture, AVMEDIA_TYPE_VIDEO, &capture->stopping_);
    if (!picture)
        return picture.error();
    capture->picture_ = std::move(*picture);
    for (const auto& input : settings.sounds) {
        auto sound = Source::open(input, AVMEDIA_TYPE_AUDIO, &capture->stopping_);
        if (sound) {
            capture->sound_ = std::move(*sound);
            capture->soundError_.reset();
            break;
        }
        // A refused permission outranks other failures. If the first device gives EACCES and the
        // second is missing, EACCES is kept; a later refusal replaces whatever was there.
        const bool refused = sound.error().code == AVERROR(EACCES) || sound.error().code == AVERROR(EPERM);
        const bool keep = capture->soundError_ && (capture->soundError_->code == AVERROR(EACCES) ||
                                                   capture->soundError_->code == AVERROR(EPERM));
        if (refused || !keep)
            capture->soundError_ = sound.error();
    }
    return capture;
}

Capture::~Capture() {
    // A take asked to stop is finished; one still running is dropped.
    if (auto recording = current()) {
        std::lock_guard guard(recording->m);
        if (!recording->stopping) {
            recording->discard = true;
            recording->stopping = true;
        }
        recording->wake.notify_one();
    }
    // Sets the flag that interrupts blocked reads; without it the joins below could wait for a
    // device that sends nothing.
    stop();
    if (pictureThread_.joinable())
        pictureThread_.join();
    if (soundThread_.joinable())
        soundThread_.join();
    // Joined after the device threads, which may still be using the take. The thread works on a
    // plain pointer to the recording, so it must be over before the recording goes.
    if (recording_ && recording_->thread.joinable())
        recording_->thread.join();
}

bool Capture::hasSound() const {
    return sound_ != nullptr;
}

// The size the device delivers, whatever setTakeSize asked for.
QSize Capture::pictureSize() const {
    const auto* par = picture_->input->streams[picture_->stream]->codecpar;
    return {par->width, par->height};
}

// Does nothing if already started. The handlers are stored before the threads exist, so the
// threads can read them without a lock; both are called on the picture thread.
void Capture::start(PreviewHandler preview, FailHandler failed) {
    if (pictureThread_.joinable())
        return;
    preview_ = std::move(preview);
    failed_ = std::move(failed);
    pictureThread_ = std::thread([this] { readPictures(); });
    if (sound_)
        soundThread_ = std::thread([this] { readSound(); });
}

bool Capture::startRecording(const std::string& path, FinishHandler done) {
    std::shared_ptr<Recording> previous;
    {
        // Refused after the device ended, after stop() or while the last take is still being
        // written.
        std::lock_guard guard(lock_);
        if (deviceEnded_ || stopping_ || (recording_ && !recording_->ended))
            return false;
        previous = std::move(recording_);
    }
    // Joined without holding lock_, since the old thread may still be in its finish handler, and
    // the device threads need lock_ to look up the current take.
    if (previous && previous->thread.joinable())
        previous->thread.join();
    auto recording = std::make_shared<Recording>();
    recording->path = path;
    recording->done = std::move(done);
    {
        std::lock_guard guard(lock_);
        recording->settings = settings_;
    }
    recording->soundChannels =
        sound_ ? sound_->input->streams[sound_->stream]->codecpar->ch_layout.nb_channels : 0;
    // Pictures stamped before this moment are not pushed, so the take does not open with one
    // grabbed before the request.
    recording->startTime = av_gettime_relative();
    // Held from copying the masks until the take is published, so that a setMasks call comes
    // either before both or after both and is not lost.
    std::lock_guard guard(lock_);
    recording->masks = masks_;
    recording->masker = masker_;
    recording->thread = std::thread([r = recording.get()] { r->run(); });
    recording_ = std::move(recording);
    return true;
}

// Returns without waiting for the file; the result arrives through the finish handler. A discard
// stays in force even if a later call asks to keep the take.
void Capture::stopRecording(bool discard) {
    auto recording = current();
    if (!recording)
        return;
    {
        std::lock_guard guard(recording->m);
        recording->discard = recording->discard || discard;
    }
    recording->finishWith(success());
}

// Applies from the next take on, since a running one has its own copy of the settings. A value of
// 0 means the size of the picture itself.
void Capture::setTakeSize(int width, int height) {
    std::lock_guard guard(lock_);
    settings_.width = width;
    settings_.height = height;
}

// Also reaches the running take, including pictures still in its queue. lock_ is taken before the
// recording's lock, and new code must keep that order to avoid a deadlock.
void Capture::setMasks(std::vector<CaptureRect> masks) {
    std::lock_guard guard(lock_);
    masks_ = masks;
    if (recording_) {
        std::lock_guard inner(recording_->m);
        recording_->masks = std::move(masks);
    }
}

// The picture thread copies the masker when it begins and a take copies it when it starts, so it
// has to be set before both; a later call does not change those copies.
void Capture::setMasker(std::shared_ptr<CaptureMasker> masker) {
    std::lock_guard guard(lock_);
    masker_ = std::move(masker);
}

// Returns at once. The device threads leave at their next check or interrupted read, and the
// destructor waits for them.
void Capture::stop() {
    stopping_ = true;
}

// Hands out a shared pointer, so the take stays alive for the caller after lock_ is released, even
// if a new take replaces it.
std::shared_ptr<Capture::Recording> Capture::current() {
    std::lock_guard guard(lock_);
    return recording_;
}

// Called by the picture thread when its device fails. deviceEnded_ comes first, which blocks new
// takes and ends the sound loop. The error then goes to a running take, which reports it through
// its finish handler, or else to the fail handler.
void Capture::ended(const MediaError& error) {
    deviceEnded_ = true;
    auto recording = current();
    if (recording && !recording->ended) {
        recording->finishWith(error);
        return;
    }
    if (failed_)
        failed_(error);
}

void Capture::readPictures() {
    auto packet = makePacket();
    auto frame = makeFrame();
    Stamp stamp;
    PictureImage images;
    const QSize box = settings_.previewSize;
    std::shared_ptr<CaptureMasker> masker;
    {
        std::lock_guard guard(lock_);
        masker = masker_;
    }
    while (!stopping_) {
        // The grab happens inside the read: marks just before and just after it bound its moment.
        const std::uint64_t before = masker ? masker->mark() : 0;
        std::optional<std::uint64_t> after;
        const int status = picture_->step(packet.get(), frame.get(), [&](AVFrame* decoded) {
            // Taken at the first frame of the packet, before any preview work, so the interval
            // around the grab stays narrow. Further frames from the same packet share it.
            if (masker && !after)
                after = masker->mark();
            // Done for every frame, recording or not, and before the preview is made, so the time
            // spent on converting does not enter the arrival time.
            const std::int64_t time = stamp(*decoded, picture_->timeBase());
            if (preview_ && !box.isEmpty() && decoded->width > 0 && decoded->height > 0) {
                // A very flat picture can scale to a height of 0: 1920 by 2 in a box of 320 by 180
                // gives 320 by 0, which is raised to 320 by 1.
                const QSize size = QSize(decoded->width, decoded->height).scaled(box, Qt::KeepAspectRatio);
                QImage image = images.convert(*decoded, size.expandedTo(QSize(1, 1)));
                if (!image.isNull())
                    preview_(image);
            }
            // Comes after the preview, because pushing moves the pixels out of decoded.
            auto recording = current();
            if (recording && time >= recording->startTime)
                recording->push(takeFrame(decoded), time, false, before, after.value_or(before));
            else
                av_frame_unref(decoded);
        });
        if (status == AVERROR(EAGAIN)) {
            // A device that does not block would otherwise keep this loop spinning.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (status < 0) {
            // A read broken off by stop() also returns an error, which is not reported as a device
            // failure.
            if (!stopping_)
                ended(status == AVERROR_EOF ? MediaError::reading(picture_->url, "the device stopped")
                                            : MediaError::reading(picture_->url, status));
            return;
        }
    }
}

// Runs until stop() or until the picture device has ended. It has its own Stamp, whose clock is
// the one the picture thread uses, so the times of both can be compared.
void Capture::readSound() {
    auto packet = makePacket();
    auto frame = makeFrame();
    Stamp stamp;
    while (!stopping_ && !deviceEnded_) {
        const int status = sound_->step(packet.get(), frame.get(), [&](AVFrame* decoded) {
            const std::int64_t time = stamp(*decoded, sound_->timeBase());
            auto recording = current();
            // Sound is pushed without a check against startTime; run() holds it until the first
            // picture and SoundPlacer cuts what came before.
            if (recording)
                recording->push(takeFrame(decoded), time, true);
            else
                av_frame_unref(decoded);
        });
        if (status == AVERROR(EAGAIN)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        if (status < 0)
            return; // a microphone that stops leaves the rest of the take silent
    }
}

} // namespace media
