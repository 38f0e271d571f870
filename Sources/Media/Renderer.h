// The one picture and sound renderer of a composition: export, stills, thumbnails and the player all draw
// through it, so they all show the same thing.
#pragma once

#include <Media/Composition.h>
#include <Media/Compositor.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>
#include <Media/PitchAlgorithm.h>
#include <Media/VideoComposition.h>

#include <QSize>

#include <cstdint>
#include <memory>

namespace media {

struct SoundFormat {
    int sampleRate = 48'000;
    int channels = 2; // 1 or 2 in practice; the default layout for the count
    AVSampleFormat sampleFormat = AV_SAMPLE_FMT_FLTP;
    friend bool operator==(const SoundFormat&, const SoundFormat&) = default;
};

// Use from one thread at a time. It opens its own demuxer and decoder per source stream, decodes forward and
// seeks only when time goes back or jumps ahead past a keyframe, so increasing times (playback, export) are
// cheap. Nothing it returns refers to its internals.
class Renderer {
public:
    // `video` may be null: the picture track is then drawn at its own size with its preferred transform.
    Renderer(CompositionPtr composition, VideoCompositionPtr video);
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    CompositionPtr composition() const;
    VideoCompositionPtr videoComposition() const;
    // The canvas size of the video composition (even when the output size differs).
    QSize renderSize() const;

    // Decoder threads per source: 0 (the default) as many as the machine has, best for playing through;
    // 1 gives a single picture soonest (stills, thumbnails). Applies to sources opened after the call.
    void setDecodingThreads(int threads);

    // Pictures come out in `format` (default yuv420p) at `size` (empty: the render size); the whole canvas
    // is scaled to that size. YUV pictures are tagged BT.709 limited range, RGB ones full range.
    void setPictureFormat(AVPixelFormat format, QSize size = {});
    AVPixelFormat pixelFormat() const;
    QSize outputSize() const;
    // How pictures drawn from now on are scaled (default: fine).
    void setScaling(Scaling scaling);

    // The picture at composition time t: what the composition shows at shownTime (Time.h) of t, and for the
    // layer's segment, the last source frame presented at or before the mapped source time, kept inside the
    // frames its piece shows (the first frame when none is before). Black where no instruction
    // or no segment covers t. The frame's pts is t in microseconds.
    Result<FramePtr> picture(Micros t);
    // Any frame whose time falls in [t − before, t + after] (the nearest keyframe when there is one), else
    // the exact one. `shownTime`, when given, receives the composition time of the frame shown (its pts).
    Result<FramePtr> picture(Micros t, Micros toleranceBefore, Micros toleranceAfter,
                             Micros* shownTime = nullptr);

    // Sound comes out in `format`; retimed segments are made by `pitch`. Default: 48 kHz stereo fltp,
    // varispeed.
    void setSoundFormat(SoundFormat format, PitchAlgorithm pitch = PitchAlgorithm::varispeed);
    SoundFormat soundFormat() const;
    // `count` samples of the sound track from output sample `first` (sample n plays at n / rate seconds);
    // gaps and times past the end are silence. Consecutive calls join without a seam. pts = first.
    Result<FramePtr> sound(std::int64_t first, int count);
    // The samples from round(span.start · rate) up to round(span.end · rate).
    Result<FramePtr> sound(TimeRange span);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace media
