#include <Media/CompositionSource.h>

#include <algorithm>

namespace media {

namespace {

constexpr int soundBlock = 2048;

} // namespace

CompositionSource::CompositionSource(CompositionPtr composition, VideoCompositionPtr video,
                                     PitchAlgorithm pitch, FrameGridPtr frames)
    : composition_(std::move(composition)), video_(std::move(video)), pitch_(pitch),
      grid_(std::move(frames)) {}

CompositionSource::~CompositionSource() = default;

Result<SourceInfo> CompositionSource::open(Hooks) {
    if (!composition_)
        return MediaError{"There is nothing to play.", 0};
    renderer_ = std::make_unique<Renderer>(composition_, video_);
    // The renderer's own working format is its fast path; one SIMD conversion then makes the RGB picture.
    renderer_->setPictureFormat(AV_PIX_FMT_YUV420P, fittedSize(renderer_->renderSize(), box_));
    renderer_->setSoundFormat({SoundOutput::sampleRate, SoundOutput::channels, AV_SAMPLE_FMT_FLT}, pitch_);
    duration_ = composition_->duration();
    info_.duration = duration_;
    info_.renderSize = renderer_->renderSize();
    const CompositionTrack* picture = composition_->track(MediaType::video);
    const CompositionTrack* sound = composition_->track(MediaType::audio);
    info_.hasVideo = (picture && picture->duration() > 0) || (video_ && !video_->instructions.empty());
    info_.hasAudio = sound && sound->duration() > 0;
    info_.seekable = true;
    // The stage plays and steps through the frames every export writes; a source whose frames cannot be
    // listed fails when its picture is drawn, and plays at the composition's rate until then.
    if (!grid_ || !grid_->isOf(composition_)) {
        auto grid = FrameGrid::of(composition_, renderer_->videoComposition());
        grid_ =
            grid ? std::move(*grid)
                 : std::make_shared<const FrameGrid>(duration_, renderer_->videoComposition()->frameDuration);
    }
    endSample_ = av_rescale_rnd(duration_, SoundOutput::sampleRate, 1'000'000, AV_ROUND_NEAR_INF);
    return info_;
}

void CompositionSource::setPictureBox(QSize box) {
    box_ = box;
    // The canvas is drawn at the size shown: a 4K frame shown smaller is scaled once, not converted whole.
    if (renderer_)
        renderer_->setPictureFormat(AV_PIX_FMT_YUV420P, fittedSize(renderer_->renderSize(), box_));
}

// A source whose frames were still being read plays at the rate it states; once they are read, on its own.
void CompositionSource::settleGrid() {
    if (grid_->settled() || !grid_->ready())
        return;
    const Micros at = frameTime(nextFrame_ - 1);
    if (auto settled = grid_->settle())
        grid_ = std::move(*settled);
    else
        grid_ = std::make_shared<const FrameGrid>(duration_, renderer_->videoComposition()->frameDuration);
    nextFrame_ = frameAfter(at);
}

Micros CompositionSource::frameTime(std::int64_t index) const {
    return index < 0 ? 0 : grid_->time(std::size_t(index));
}

std::int64_t CompositionSource::frameAfter(Micros t) const {
    const auto& times = grid_->times();
    return std::upper_bound(times.begin(), times.end(), t) - times.begin();
}

Result<Picture> CompositionSource::draw(Micros t, Micros before, Micros after, Scaling scaling) {
    Micros shown = t;
    renderer_->setScaling(scaling);
    auto frame = renderer_->picture(t, before, after, &shown);
    if (!frame)
        return frame.error();
    const AVFrame& f = **frame;
    Picture picture;
    picture.image = images_.convert(f, {f.width, f.height}, QImage::Format_RGB32, SWS_POINT);
    if (picture.image.isNull())
        return MediaError{"The picture could not be made.", AVERROR(ENOMEM)};
    picture.pts = shown;
    picture.duration = std::max<Micros>(1, frameTime(frameAfter(shown)) - shown);
    return picture;
}

Result<bool> CompositionSource::seek(Micros target, Micros before, Micros after) {
    // The end itself shows the last picture, as a movie's last frame lasts until its end.
    const Micros t = std::clamp<Micros>(target, 0, std::max<Micros>(0, duration_ - 1));
    landed_.reset();
    settleGrid();
    nextSample_ = av_rescale_rnd(std::clamp<Micros>(target, 0, duration_), SoundOutput::sampleRate, 1'000'000,
                                 AV_ROUND_NEAR_INF);
    if (!info_.hasVideo)
        return true;
    // A picture landed on stays on the stage: it gets the fine scaler.
    auto picture = draw(t, before, after, Scaling::fine);
    if (!picture)
        return picture.error();
    nextFrame_ = frameAfter(std::max(t, picture->pts));
    landed_ = std::move(*picture);
    return true;
}

Result<std::optional<Picture>> CompositionSource::nextPicture(Micros late) {
    if (landed_) {
        auto picture = std::move(landed_);
        landed_.reset();
        return picture;
    }
    settleGrid();
    const Micros t = frameTime(nextFrame_);
    if (!info_.hasVideo || t >= duration_)
        return std::optional<Picture>();
    ++nextFrame_;
    Picture picture;
    picture.pts = t;
    picture.duration = frameTime(nextFrame_) - t;
    if (t + picture.duration <= late)
        return std::optional<Picture>(std::move(picture)); // late: not drawn at all
    auto drawn = draw(t, 0, 0, Scaling::quick);
    if (!drawn)
        return drawn.error();
    return std::optional<Picture>(std::move(*drawn));
}

Result<std::optional<SoundChunk>> CompositionSource::nextSound() {
    if (!info_.hasAudio || nextSample_ >= endSample_)
        return std::optional<SoundChunk>();
    const int count = int(std::min<std::int64_t>(soundBlock, endSample_ - nextSample_));
    auto block = renderer_->sound(nextSample_, count);
    if (!block)
        return block.error();
    const AVFrame& f = **block;
    SoundChunk chunk;
    const int made = std::min(count, f.nb_samples);
    const auto* samples = reinterpret_cast<const float*>(f.data[0]);
    chunk.samples.assign(samples, samples + std::size_t(made) * SoundOutput::channels);
    chunk.start = av_rescale_rnd(nextSample_, 1'000'000, SoundOutput::sampleRate, AV_ROUND_NEAR_INF);
    nextSample_ += count;
    chunk.span =
        av_rescale_rnd(nextSample_, 1'000'000, SoundOutput::sampleRate, AV_ROUND_NEAR_INF) - chunk.start;
    return std::optional<SoundChunk>(std::move(chunk));
}

} // namespace media
