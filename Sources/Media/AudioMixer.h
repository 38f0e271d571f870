// The sound of a composition's sound track at output sample positions (inside the Renderer): each segment
// decoded by its own cursor, resampled to the output format, retimed by varispeed or time-stretching; gaps
// are silence. One thread only.
#pragma once

#include <Media/Composition.h>
#include <Media/FFmpeg.h>
#include <Media/MediaError.h>
#include <Media/Renderer.h>

#include <memory>

namespace media {

class AudioMixer {
public:
    explicit AudioMixer(CompositionPtr composition);
    ~AudioMixer();

    void setFormat(SoundFormat format, PitchAlgorithm pitch);
    SoundFormat format() const;
    PitchAlgorithm pitch() const;
    // Samples [first, first + count) at the output rate, in the output format; pts = first.
    Result<FramePtr> mix(std::int64_t first, int count);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace media
