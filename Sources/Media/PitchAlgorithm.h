// How retimed sound is made: varispeed resamples (the pitch follows the speed); timeDomain time-stretches
// (the pitch is held).
#pragma once

namespace media {

enum class PitchAlgorithm { varispeed, timeDomain };

} // namespace media
