#include <Media/AudioMixer.h>

namespace media {

struct AudioMixer::State {
    CompositionPtr composition;
    SoundFormat format;
    PitchAlgorithm pitch = PitchAlgorithm::varispeed;
};

AudioMixer::AudioMixer(CompositionPtr composition) : state_(std::make_unique<State>()) {
    state_->composition = std::move(composition);
}
AudioMixer::~AudioMixer() = default;

void AudioMixer::setFormat(SoundFormat format, PitchAlgorithm pitch) {
    state_->format = format;
    state_->pitch = pitch;
}
SoundFormat AudioMixer::format() const {
    return state_->format;
}
PitchAlgorithm AudioMixer::pitch() const {
    return state_->pitch;
}
Result<FramePtr> AudioMixer::mix(std::int64_t, int) {
    return MediaError{"not yet", 0};
}

} // namespace media
