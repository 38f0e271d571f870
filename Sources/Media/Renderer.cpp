/*
 * Draws the picture and mixes the sound of a composition for a given time. A picture request goes
 * from the time to an instruction, its track and the segment there, then through a cached cursor
 * to a decoded frame, which the compositor draws onto a canvas. Gaps give a blank canvas, not an
 * error. Sound goes to the mixer, which counts in samples. `State` carries the cursors, canvas
 * settings and mixer from call to call, so format, size and scaling apply to the pictures asked
 * for after they are set.
 */
#include <Media/AudioMixer.h>
#include <Media/Compositor.h>
#include <Media/Renderer.h>
#include <Media/VideoCursor.h>

#include <cmath>
#include <map>

namespace media {

namespace {

// Without a video composition the picture track shows at its own size, turned as its preferred transform
// says.
VideoCompositionPtr ownPicture(const Composition& composition) {
    auto video = std::make_shared<VideoComposition>();
    const CompositionTrack* track = composition.track(MediaType::video);
    if (!track)
        return video;
    QSizeF natural(16, 16);
    Rational rate;
    // The first segment that is not empty decides size and rate for the whole movie; later ones
    // are not looked at. Without such a segment the size stays 16 by 16.
    for (const auto& s : track->segments()) {
        if (s.empty())
            continue;
        for (const auto& t : s.asset->tracks(MediaType::video))
            if (t.streamIndex == s.streamIndex) {
                natural = t.naturalSize;
                rate = t.frameRate;
            }
        break;
    }
    // A quarter turn can map a 1920 by 1080 picture to x from -1080 to 0. The bounding box then
    // gives a size of 1080 by 1920, and the translation below moves the picture back to start at
    // 0, 0.
    const QRectF turned = track->preferredTransform.mapRect(QRectF(QPointF(0, 0), natural));
    video->renderSize = QSize(std::max(1, static_cast<int>(std::lround(turned.width()))),
                              std::max(1, static_cast<int>(std::lround(turned.height()))));
    // The picture's own rate, exactly: a whole number near it would show a frame twice now and then.
    if (rate.num > 0 && rate.den > 0 && rate.num > rate.den)
        video->frameDuration = {rate.den, rate.num};
    video->instructions.push_back(
        {{0, track->duration()},
         LayerInstruction{track->trackID(), track->preferredTransform.then(
                                                Affine::translation(-turned.left(), -turned.top()))}});
    return video;
}

} // namespace

// Cursors are kept by asset and stream, not by segment, so pieces cut from the same stream share
// one open decoder.
struct Renderer::State {
    CompositionPtr composition;
    VideoCompositionPtr video;
    AVPixelFormat format = AV_PIX_FMT_YUV420P;
    int threads = 0;
    QSize size;
    std::map<std::pair<const Asset*, int>, std::unique_ptr<VideoCursor>> cursors;
    Compositor compositor;
    Scaling scaling = Scaling::fine;
    AudioMixer mixer;

    // Members are initialised in the order they are declared, so `composition` must stay above
    // `mixer`, which is built from it after the argument has been moved.
    explicit State(CompositionPtr c) : composition(std::move(c)), mixer(composition) {}

    // Opens a cursor on first use. A failed opening is not remembered, so the next picture tries
    // again.
    Result<VideoCursor*> cursor(const Segment& segment) {
        auto key = std::make_pair(segment.asset.get(), segment.streamIndex);
        auto found = cursors.find(key);
        if (found != cursors.end())
            return found->second.get();
        auto opened = VideoCursor::open(segment.asset, segment.streamIndex, threads);
        if (!opened)
            return opened.error();
        return cursors.emplace(key, std::move(*opened)).first->second.get();
    }
};

// A null composition becomes an empty one, so later code need not test for it. The order matters:
// `ownPicture` reads the stored composition, and the output size comes from the video composition
// chosen.
Renderer::Renderer(CompositionPtr composition, VideoCompositionPtr video)
    : state_(
          std::make_unique<State>(composition ? std::move(composition) : std::make_shared<Composition>())) {
    state_->video = video ? std::move(video) : ownPicture(*state_->composition);
    state_->size = state_->video->renderSize;
}

Renderer::~Renderer() = default;

CompositionPtr Renderer::composition() const {
    return state_->composition;
}

VideoCompositionPtr Renderer::videoComposition() const {
    return state_->video;
}

QSize Renderer::renderSize() const {
    return state_->video->renderSize;
}

// Takes effect for cursors opened later; those already open keep the count they were opened with.
void Renderer::setDecodingThreads(int threads) {
    state_->threads = std::max(0, threads);
}

void Renderer::setPictureFormat(AVPixelFormat format, QSize size) {
    state_->format = format;
    state_->size = size.isEmpty() ? state_->video->renderSize : size;
}

void Renderer::setScaling(Scaling scaling) {
    state_->scaling = scaling;
}

AVPixelFormat Renderer::pixelFormat() const {
    return state_->format;
}

QSize Renderer::outputSize() const {
    return state_->size;
}

Result<FramePtr> Renderer::picture(Micros t) {
    return picture(t, 0, 0, nullptr);
}

Result<FramePtr> Renderer::picture(Micros t, Micros before, Micros after, Micros* shownTime) {
    auto& s = *state_;
    // Set before anything can return, so blank and exact pictures both report the time that was
    // asked for.
    if (shownTime)
        *shownTime = t;
    const auto blank = [&]() -> Result<FramePtr> {
        auto canvas = s.compositor.canvas(s.format, s.size.width(), s.size.height(), true);
        if (canvas)
            (*canvas)->pts = t;
        return canvas;
    };

    // An exact picture is the one the whole movie shows at t, and its piece's source frame one that piece
    // shows: the rule every export and the copy follow. A tolerant one is any near t.
    const TimeRange movie{0, s.composition->duration()};
    const bool exact = before == 0 && after == 0;
    // A time outside the movie is passed on unchanged. The namespace is spelled out because the
    // parameter `shownTime` hides the function of that name.
    const Micros at = exact && movie.contains(t) ? media::shownTime(movie, t) : t;
    const VideoCompositionInstruction* instruction = s.video->instruction(at);
    if (!instruction || !instruction->layer)
        return blank();
    const CompositionTrack* track = s.composition->track(instruction->layer->trackID);
    if (!track || track->mediaType() != MediaType::video)
        return blank();
    const Segment* segment = track->segment(at);
    if (!segment || segment->empty())
        return blank();

    auto cursor = s.cursor(*segment);
    if (!cursor)
        return cursor.error();
    // The end of a span is exclusive, so the last time that may be asked of the source is one
    // microsecond before it.
    const TimeRange showing = shownSpan(segment->source);
    const auto sourceAt = [&](Micros c) {
        return std::clamp(segment->sourceTime(c), showing.start, showing.end() - 1);
    };
    // The tolerance is cut at the segment's edges, so it never reaches across a cut. In a segment
    // starting at 2,000,000, a request for 2,010,000 with 50,000 before it may go back only to
    // 2,000,000.
    const Micros earliest = sourceAt(std::max(segment->target.start, at - std::max<Micros>(0, before)));
    const Micros latest = sourceAt(std::min(segment->target.end() - 1, at + std::max<Micros>(0, after)));
    const Micros sourceTime = sourceAt(at);
    // The window is stretched to include `sourceTime` itself, so its limits are always in order.
    auto frame = (*cursor)->frameAt(sourceTime, std::min(earliest, sourceTime), std::max(latest, sourceTime));
    if (!frame)
        return frame.error();

    // The layer transform places the picture at its natural (display) size; the output may be scaled.
    const AVFrame* picture = *frame;
    const QSize render = s.video->renderSize;
    // The steps are chained in the order they apply: decoded pixels to natural size, the layer's
    // transform, then render size to output size. A 1440 by 1080 frame with a natural width of
    // 1920 is first stretched by 4/3; an output of 960 for a render width of 1920 then halves it.
    Affine toCanvas = instruction->layer->transform;
    for (const auto& assetTrack : segment->asset->tracks(MediaType::video))
        if (assetTrack.streamIndex == segment->streamIndex && picture->width > 0 && picture->height > 0)
            toCanvas = Affine::scale(assetTrack.naturalSize.width() / picture->width,
                                     assetTrack.naturalSize.height() / picture->height)
                           .then(toCanvas);
    if (render.width() > 0 && render.height() > 0 && render != s.size)
        toCanvas = toCanvas.then(Affine::scale(static_cast<double>(s.size.width()) / render.width(),
                                               static_cast<double>(s.size.height()) / render.height()));
    // Tested against the complete transform, output scaling included, since it is the output
    // canvas that has to be filled.
    const bool covered =
        Compositor::covers(s.size.width(), s.size.height(), picture->width, picture->height, toCanvas);
    auto canvas = s.compositor.canvas(s.format, s.size.width(), s.size.height(), !covered);
    if (!canvas)
        return canvas.error();
    (*canvas)->pts = t;
    if (!s.compositor.draw(canvas->get(), picture, toCanvas, s.scaling))
        return MediaError::reading(segment->asset->path(), "its picture could not be converted");

    if (!exact) {
        // The composition time of the frame shown, kept inside the tolerance.
        const Micros frameTime = (*cursor)->timeOf(picture);
        // Maps the frame's source time back to the movie. With a source of 2 s from 4 s shown over
        // 4 s from 10 s, a frame at 5 s gives 10 + 1 * 4 / 2 = 12 s. A source without length would
        // divide by zero, so it keeps the segment's start.
        Micros shown = segment->target.start;
        if (segment->source.duration > 0)
            shown += av_rescale_rnd(frameTime - segment->source.start, segment->target.duration,
                                    segment->source.duration, AV_ROUND_NEAR_INF);
        // A frame may begin before the segment or the tolerance does; it is then reported at the
        // nearest time allowed.
        shown = std::clamp(shown, std::max(segment->target.start, t - before),
                           std::min(segment->target.end() - 1, t + after));
        (*canvas)->pts = shown;
        if (shownTime)
            *shownTime = shown;
    }
    return canvas;
}

void Renderer::setSoundFormat(SoundFormat format, PitchAlgorithm pitch) {
    state_->mixer.setFormat(format, pitch);
}

SoundFormat Renderer::soundFormat() const {
    return state_->mixer.format();
}

Result<FramePtr> Renderer::sound(std::int64_t first, int count) {
    return state_->mixer.mix(first, count);
}

// Both ends are rounded to samples, not the length, so adjoining spans meet without a gap or an
// overlap. At 44,100 Hz two spans of 10,010 microseconds end at samples 441 and 883, giving 441
// and then 442 samples.
Result<FramePtr> Renderer::sound(TimeRange span) {
    const int rate = state_->mixer.format().sampleRate;
    const std::int64_t first = av_rescale_rnd(span.start, rate, 1'000'000, AV_ROUND_NEAR_INF);
    const std::int64_t last = av_rescale_rnd(span.end(), rate, 1'000'000, AV_ROUND_NEAR_INF);
    // A reversed span gives 0 samples, and a very long one is held to what an int can count.
    return sound(first, static_cast<int>(std::clamp<std::int64_t>(last - first, 0, INT32_MAX)));
}

} // namespace media
