/*
 * Reads the standard steady clock as whole microseconds for timing playback.
 */
#include <Media/PlaybackClock.h>

#include <chrono>

namespace media {

Micros SteadyClock::now() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace media
