/*
 * Exports a composition or a movie to a file, either by copying packets or by rendering and
 * encoding again. make() refuses what cannot be exported, exportAsynchronously() takes a snapshot
 * of the settings and starts the one worker thread, and run() sends it to copy() or encode() and
 * turns the outcome into a status. encode() lists the times of its pictures, then pulls each
 * picture and the sound up to its end from a Renderer into an EncodeMux. Both ways watch cancel_;
 * a cancelled encode returns success early, and run() reports the cancel.
 */
#include <Media/EncodeMux.h>
#include <Media/ExportSession.h>
#include <Media/FrameGrid.h>
#include <Media/Renderer.h>

extern "C" {
#include <libavutil/mathematics.h>
}

#include <algorithm>
#include <cstring>
#include <filesystem>

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace media {

namespace {

struct PresetCodecs {
    // Names of encoders for FFmpeg's lookup, not of codecs: the same codec may have several
    // encoders.
    const char* video;
    const char* audio;
    AVPixelFormat pixels;
    std::vector<std::pair<std::string, std::string>> options;
    // Zero leaves the choice to the muxer.
    std::uint32_t tag;
};

// Passthrough shares the H.264 row only to complete the switch: encodersPresent() returns before
// asking for it, and run() sends it to copy().
PresetCodecs codecs(Preset preset) {
    switch (preset) {
    case Preset::hevcHighestQuality:
        // The hvc1 tag says that the parameter sets are in the file's header and not among the
        // pictures, which fits the global header EncodeMux asks for.
        return {
            "libx265",
            "aac",
            AV_PIX_FMT_YUV420P,
            {{"preset", "medium"}, {"crf", "20"}, {"profile", "main"}, {"x265-params", "log-level=error"}},
            MKTAG('h', 'v', 'c', '1')};
    case Preset::proRes422LPCM:
        return {"prores_ks",
                "pcm_s16le",
                AV_PIX_FMT_YUV422P10LE,
                {{"profile", "standard"}, {"vendor", "apl0"}},
                0};
    case Preset::highestQuality:
    case Preset::passthrough:
        break;
    }
    return {
        "libx264", "aac", AV_PIX_FMT_YUV420P, {{"preset", "medium"}, {"crf", "18"}, {"profile", "high"}}, 0};
}

// Asks for both encoders even when the composition lacks one of the tracks, so the answer depends
// on the preset alone.
bool encodersPresent(Preset preset) {
    if (preset == Preset::passthrough)
        return true;
    const auto c = codecs(preset);
    return avcodec_find_encoder_by_name(c.video) && avcodec_find_encoder_by_name(c.audio);
}

bool hasTrack(const Composition& composition) {
    return !composition.tracks().empty() && composition.duration() > 0;
}

// The pieces of one movie that a composition plays back to back, when it is nothing more than that: one
// source, no retiming, no gaps, its sound (if any) the same pieces as its picture.
std::optional<CopyPlan> copyPlan(const Composition& composition) {
    // Sound alone is not planned as a copy; there has to be a picture track with at least one
    // piece.
    const auto* picture = composition.track(MediaType::video);
    if (!picture || picture->segments().empty())
        return std::nullopt;
    const auto& first = picture->segments().front();
    if (first.empty())
        return std::nullopt;
    std::vector<TimeRange> pieces;
    for (const auto& s : picture->segments()) {
        // Paths are compared, not asset objects, so two assets opened from the same file count as
        // one source.
        if (s.empty() || s.retimed() || s.asset->path() != first.asset->path())
            return std::nullopt;
        pieces.push_back(s.source);
    }
    const auto* sound = composition.track(MediaType::audio);
    if (sound) {
        const auto& ps = picture->segments();
        const auto& ss = sound->segments();
        if (ss.size() != ps.size())
            return std::nullopt;
        // Both source and target must agree. A sound piece taken from the same 0 to 2 s as its
        // picture but placed half a second later is refused, since one list of pieces has to serve
        // both tracks.
        for (std::size_t i = 0; i < ss.size(); ++i)
            if (ss[i].empty() || ss[i].asset->path() != first.asset->path() || ss[i].source != ps[i].source ||
                ss[i].target != ps[i].target)
                return std::nullopt;
    }
    // A failure here only means that the movie cannot be copied; its reason is dropped.
    auto plan = planCopy(first.asset, pieces);
    if (!plan)
        return std::nullopt;
    plan->sound = sound != nullptr;
    return *plan;
}

// 4:2:0 and 4:2:2 pictures have even sizes; an odd one grows by a pixel.
QSize encodedSize(QSize size, AVPixelFormat pixels) {
    // Rounds the same way as EncodeMux::open: 1279 × 719 in 4:2:0 becomes 1280 × 720. As the
    // renderer is given this size too, the encoder's size matches what is drawn.
    const auto* layout = av_pix_fmt_desc_get(pixels);
    const int w = layout ? 1 << layout->log2_chroma_w : 1, h = layout ? 1 << layout->log2_chroma_h : 1;
    return {(size.width() + w - 1) / w * w, (size.height() + h - 1) / h * h};
}

// The clock of pictures written at their own times: a 90 kHz tick is far finer than any frame.
constexpr Rational variableTimeBase{1, 90'000};

} // namespace

// The settings as they were when the export started; the worker reads these, so later changes to
// the session do not reach it.
struct ExportSession::Job {
    std::optional<TimeRange> timeRange;
    VideoCompositionPtr videoComposition;
    FrameGridPtr frameGrid;
    PitchAlgorithm pitch;
    std::string outputPath;
    FileType fileType;
};

// For passthrough the plan is made at once and kept, so a session that exists has something to
// copy. It must be made before composition_ takes the pointer.
std::unique_ptr<ExportSession> ExportSession::make(CompositionPtr composition, Preset preset) {
    if (!composition || !hasTrack(*composition) || !encodersPresent(preset))
        return nullptr;
    std::unique_ptr<ExportSession> session(new ExportSession);
    if (preset == Preset::passthrough) {
        session->plan_ = copyPlan(*composition);
        if (!session->plan_)
            return nullptr;
    }
    session->composition_ = std::move(composition);
    session->preset_ = preset;
    return session;
}

std::unique_ptr<ExportSession> ExportSession::make(AssetPtr asset, Preset preset) {
    if (!asset || !encodersPresent(preset))
        return nullptr;
    // A duration that cannot be read counts as zero, and the movie is refused.
    const auto length = asset->duration().value_or(0);
    if (asset->tracks().empty() || length <= 0)
        return nullptr;
    std::unique_ptr<ExportSession> session(new ExportSession);
    session->preset_ = preset;
    if (preset == Preset::passthrough) {
        // The range is set later: each is planned when it is copied, and a movie one of whose ranges can be
        // copied need not be copyable whole (a recording that starts between keyframes).
        if (!copyable(asset))
            return nullptr;
        session->asset_ = std::move(asset);
        return session;
    }
    // Re-encoding a movie is re-encoding the composition of its whole picture and sound.
    auto composition = std::make_shared<Composition>();
    for (auto type : {MediaType::video, MediaType::audio})
        if (auto track = asset->firstTrack(type); track && track->timeRange.duration > 0) {
            auto* into = composition->addMutableTrack(type);
            into->preferredTransform = track->preferredTransform;
            // Each track is placed at time zero of the composition, wherever its own range starts.
            if (!into->insertTimeRange(track->timeRange, *track, 0))
                return nullptr;
        }
    // A movie can have tracks of other kinds only, or empty ones; nothing was added then.
    if (!hasTrack(*composition))
        return nullptr;
    session->composition_ = std::move(composition);
    session->asset_ = std::move(asset);
    return session;
}

// The presets that encode come first in a fixed order; passthrough is added last, and only when
// the whole composition can be copied.
std::vector<Preset> ExportSession::exportPresets(const CompositionPtr& composition) {
    std::vector<Preset> presets;
    if (!composition || !hasTrack(*composition))
        return presets;
    for (auto p : {Preset::highestQuality, Preset::hevcHighestQuality, Preset::proRes422LPCM})
        if (encodersPresent(p))
            presets.push_back(p);
    if (copyPlan(*composition))
        presets.push_back(Preset::passthrough);
    return presets;
}

// The flag comes first so that the worker's loops end soon, and then it is waited for, because it
// uses this session's members. In the detached case run() has already returned and only the
// handler's own return is left.
ExportSession::~ExportSession() {
    cancel_ = true;
    if (worker_.joinable()) {
        // A completion handler that lets go of its session must not wait for itself.
        if (worker_.get_id() == std::this_thread::get_id())
            worker_.detach();
        else
            worker_.join();
    }
}

std::optional<MediaError> ExportSession::error() const {
    // The worker may be storing the error at the same moment.
    std::lock_guard lock(errorLock_);
    return error_;
}

void ExportSession::exportAsynchronously(std::function<void()> done) {
    auto expected = ExportStatus::unknown;
    // Only the first call moves the status away from unknown, so a session exports once. A later
    // call just runs its handler, on the caller's own thread; the first call's handler runs on the
    // worker.
    if (!status_.compare_exchange_strong(expected, ExportStatus::waiting)) {
        if (done)
            done();
        return;
    }
    Job job{timeRange, videoComposition, frameGrid, audioTimePitchAlgorithm, outputPath, outputFileType};
    worker_ = std::thread([this, job = std::move(job), done = std::move(done)] {
        run(job);
        if (done)
            done();
    });
}

void ExportSession::run(const Job& job) {
    status_ = ExportStatus::exporting;
    Status outcome = success();
    if (job.outputPath.empty())
        outcome = MediaError{"The export has no file to write.", 0};
    else
        outcome = preset_ == Preset::passthrough ? copy(job) : encode(job);
    // Looked at before the outcome: a cancelled encode returns success, and an error caused by
    // stopping should not show up as a failure.
    if (cancel_) {
        status_ = ExportStatus::cancelled;
        return;
    }
    if (!outcome) {
        std::lock_guard lock(errorLock_);
        // Stored before the status changes, so whoever sees `failed` also finds the error.
        error_ = outcome.error();
        status_ = ExportStatus::failed;
        return;
    }
    // Set to the full value before the status, as the last step counted may fall short of it.
    progress_ = 1;
    status_ = ExportStatus::completed;
}

Status ExportSession::copy(const Job& job) {
    // A session made from a composition has its plan already; one made from a movie plans here,
    // when its range is known, and without a range takes the whole movie.
    auto plan =
        plan_ ? Result<CopyPlan>(*plan_)
              : planCopy(asset_, {job.timeRange.value_or(TimeRange{0, asset_->duration().value_or(0)})});
    if (!plan)
        return plan.error();
    return copyMovie(*plan, job.outputPath, job.fileType, cancel_,
                     [this](double p) { progress_ = float(p); });
}

Status ExportSession::encode(const Job& job) {
    const auto& composition = *composition_;
    const auto codec = codecs(preset_);
    const auto* pictureTrack = composition.track(MediaType::video);
    const auto* soundTrack = composition.track(MediaType::audio);
    // A track without length counts as absent, so no encoder is opened for it.
    const bool picture = pictureTrack && pictureTrack->duration() > 0;
    const bool sound = soundTrack && soundTrack->duration() > 0;

    TimeRange span{0, composition.duration()};
    if (job.timeRange) {
        // The range is cut to the composition: 8 s plus 5 s of a 10 s composition becomes 8 s plus
        // 2 s, and a start beyond the end leaves nothing.
        const auto start = std::clamp<Micros>(job.timeRange->start, 0, span.duration);
        span = {start, std::clamp<Micros>(job.timeRange->duration, 0, span.duration - start)};
    }
    if (span.duration <= 0)
        return MediaError::writing(job.outputPath, "there is nothing to export");

    Renderer renderer(composition_, job.videoComposition);
    // Falls back to 1/30 s when the composition gives no valid frame duration, as the rate below
    // is its inverse.
    const Rational frameDuration = renderer.videoComposition()->frameDuration.num > 0 &&
                                           renderer.videoComposition()->frameDuration.den > 0
                                       ? renderer.videoComposition()->frameDuration
                                       : Rational{1, 30};
    // Where each written picture starts: every frame of the edit once, as the stage steps through them.
    std::vector<Micros> times;
    bool steady = true;
    std::optional<VideoEncoding> video;
    QSize size;
    if (picture) {
        // The build's grid when it was made for this picture; its sources' frames read to the last, or
        // until the export is cancelled.
        auto grid = job.frameGrid && job.videoComposition && job.frameGrid->isOf(composition_)
                        ? Result<FrameGridPtr>(job.frameGrid)
                        : FrameGrid::of(composition_, renderer.videoComposition());
        // Reading the sources to the end can take long, so the cancel flag goes along. If stopping
        // gives an error, run() still reports a cancel.
        if (grid)
            grid = (*grid)->settle([this] { return cancel_.load(); });
        if (!grid)
            return grid.error();
        // The first picture starts with the span even when that falls between two frames: with
        // frames every 100 ms and a start at 250 ms the times are 250, 300, 400 and so on. A frame
        // exactly at the start is not added twice.
        times.push_back(span.start);
        const Micros shownEnd = shownSpan(span).end();
        for (const Micros t : (*grid)->times())
            if (t > span.start && t < shownEnd)
                times.push_back(t);
        steady = FrameGrid::regular(times, span.start, span.end(), frameDuration);
        size = encodedSize(renderer.renderSize(), codec.pixels);
        renderer.setPictureFormat(codec.pixels, size);
        video = VideoEncoding{};
        video->encoder = codec.video;
        video->width = size.width();
        video->height = size.height();
        // Frames of one rate are written at it; others at their own times, on a clock fine enough for any.
        video->frameRate = steady ? av_inv_q(frameDuration)
                                  : av_d2q(double(times.size()) * 1e6 / double(span.duration), 1 << 16);
        // At a steady rate one tick is one picture. Otherwise times are in 1/90000 s and the rate
        // above is only an average: 50 pictures in 2 s give 25.
        video->timeBase = steady ? frameDuration : variableTimeBase;
        video->pixelFormat = codec.pixels;
        video->options = codec.options;
        // x265 3.5 corrupts its heap in the tree lookahead for some tiny pictures (34 × 18, 48 × 24, …).
        if (preset_ == Preset::hevcHighestQuality && (size.width() < 128 || size.height() < 128))
            for (auto& [key, value] : video->options)
                if (key == "x265-params")
                    value += ":cutree=0";
        video->tag = codec.tag;
    }
    constexpr int rate = 48'000;
    std::optional<AudioEncoding> audio;
    if (sound) {
        // Matches the rate and channels asked of the encoder below, so EncodeMux has at most the
        // sample format to convert.
        renderer.setSoundFormat({rate, 2, AV_SAMPLE_FMT_FLTP}, job.pitch);
        audio = AudioEncoding{codec.audio, rate, 2, 192'000};
    }
    // Stopped while the frames were listed: no partial is made at all.
    if (cancel_)
        return success();
    // From here a partial file exists. Each return before finish() destroys `mux`, which removes
    // it.
    auto mux = EncodeMux::open(job.outputPath, job.fileType, video, audio);
    if (!mux)
        return mux.error();

    // Samples are counted from the composition's start for the renderer and from the span's start
    // for soundDone: a span from 1.5 s begins at sample 72000.
    const auto firstSample = av_rescale(span.start, rate, 1'000'000);
    const auto totalSamples = av_rescale(span.duration, rate, 1'000'000);
    std::int64_t soundDone = 0;
    // Sound up to `until` samples, in blocks.
    const auto soundTo = [&](std::int64_t until) -> Status {
        // Keeps the last block inside the span, so callers may ask for more than is left.
        until = std::min(until, totalSamples);
        while (soundDone < until) {
            if (cancel_)
                return success();
            // Blocks of at most 4096 samples keep memory small and let a cancel take effect
            // between them.
            const int count = int(std::min<std::int64_t>(until - soundDone, 4096));
            auto block = renderer.sound(firstSample + soundDone, count);
            if (!block)
                return block.error();
            if (auto status = (*mux)->writeSound(**block); !status)
                return status;
            soundDone += count;
        }
        return success();
    };

    if (picture) {
        const auto frames = std::int64_t(times.size());
        // Each turn writes one picture and then the sound up to that picture's end, so the tracks
        // advance together and the muxer need not hold much of one while it waits for the other.
        for (std::int64_t k = 0; k < frames; ++k) {
            if (cancel_)
                return success();
            auto shown = renderer.picture(times[k]);
            if (!shown)
                return shown.error();
            // Each picture lasts until the next, the last until the end: where the stage's does.
            const Micros next = k + 1 < frames ? times[k + 1] : span.end();
            const std::int64_t pts = steady ? k : fromMicros(times[k] - span.start, variableTimeBase);
            // The length is the gap between two converted times, not a converted gap, so each
            // picture ends exactly where the next begins. Pictures 40 and 100 ms into the span get
            // times 3600 and 9000, and the first lasts 5400.
            const std::int64_t length = steady ? 1 : fromMicros(next - span.start, variableTimeBase) - pts;
            if (auto status = (*mux)->writePicture(**shown, pts, length); !status)
                return status;
            if (sound) {
                // Measured from the span's start each time, so rounding does not add up: a picture
                // ending after 33333 µs asks for sound up to sample 1600.
                if (auto status = soundTo(av_rescale(next - span.start, rate, 1'000'000)); !status)
                    return status;
            }
            progress_ = float(double(k + 1) / double(frames));
        }
    }
    if (sound) {
        // With pictures, the last turn above has already asked for all the sound, so this serves
        // movies of sound alone. Its steps of 4800 samples, a tenth of a second, are there to move
        // the progress. The check of cancel_ ends the loop, as soundTo() returns success without
        // advancing once cancelled.
        while (soundDone < totalSamples && !cancel_) {
            if (auto status = soundTo(soundDone + rate / 10); !status)
                return status;
            progress_ = float(double(soundDone) / double(totalSamples));
        }
    }
    // Leaves without finish(), so a cancelled export never takes the real name.
    if (cancel_)
        return success();
    return (*mux)->finish();
}

} // namespace media
