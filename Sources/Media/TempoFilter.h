// Sound played faster or slower with its pitch held: FFmpeg's atempo in a small filter graph.
#pragma once

#include <Media/FFmpeg.h>
#include <Media/MediaError.h>

#include <memory>

namespace media {

class TempoFilter {
public:
    // Samples of `format` at `rate` with the default layout of `channels`, in and out. Any tempo above zero:
    // atempo takes 0.5 … 100 a stage, so other tempos are made of several stages. Fails with FFmpeg's code.
    static Result<std::unique_ptr<TempoFilter>> make(double tempo, int rate, int channels,
                                                     AVSampleFormat format);

    // Hands in a frame (taking its samples), or with null, the end. FFmpeg's code on failure.
    int push(AVFrame* frame);
    // The next stretched frame into `out`: 0, or AVERROR(EAGAIN) until more is pushed, AVERROR_EOF after
    // the end, another negative code on failure.
    int pull(AVFrame* out);

private:
    TempoFilter() = default;
    FilterGraphPtr graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
};

} // namespace media
