#include <Media/SoundOutput.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstring>

namespace media {

namespace {

// SDL's subsystem counting is not thread-safe, and items open and close their devices on their own threads.
std::mutex& sdlMutex() {
    static std::mutex m;
    return m;
}

// SDL keeps per-thread data (its error text) for threads it did not start and frees it only when asked;
// the playback thread that opens and closes the device ends without SDL knowing.
void releaseThreadData() {
    SDL_TLSCleanup();
}

} // namespace

std::unique_ptr<SoundOutput> SoundOutput::open() {
    std::lock_guard lock(sdlMutex());
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        releaseThreadData();
        return nullptr;
    }
    std::unique_ptr<SoundOutput> out(new SoundOutput);
    SDL_AudioSpec want{};
    want.freq = sampleRate;
    want.format = AUDIO_F32SYS;
    want.channels = channels;
    want.samples = 1024;
    want.callback = &SoundOutput::callback;
    want.userdata = out.get();
    SDL_AudioSpec have{};
    out->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (out->device_ == 0) {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        releaseThreadData();
        return nullptr; // the destructor has nothing to close
    }
    out->bufferTime_ = Micros(have.samples) * 1'000'000 / sampleRate;
    return out;
}

void SoundOutput::threadEnding() {
    SDL_TLSCleanup();
}

SoundOutput::~SoundOutput() {
    if (device_ == 0)
        return;
    std::lock_guard lock(sdlMutex());
    SDL_CloseAudioDevice(device_); // waits for a running callback
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    releaseThreadData();
}

void SoundOutput::callback(void* self, std::uint8_t* stream, int length) {
    static_cast<SoundOutput*>(self)->fill(reinterpret_cast<float*>(stream),
                                          std::size_t(length) / (sizeof(float) * channels));
}

void SoundOutput::fill(float* out, std::size_t frames) {
    std::lock_guard lock(mutex_);
    const Micros now = clock_.now();
    std::size_t written = 0;
    Micros covered = 0;
    bool first = true;
    while (written < frames && !queue_.empty()) {
        SoundChunk& chunk = queue_.front();
        const std::size_t total = chunk.frames();
        const std::size_t take = std::min(frames - written, total - offset_);
        if (first && total > 0) {
            fillItem_ = chunk.start + Micros(double(chunk.span) * double(offset_) / double(total));
            fillSpeed_ = double(chunk.span) * sampleRate / (double(total) * 1e6);
            first = false;
        }
        const float* from = chunk.samples.data() + offset_ * channels;
        for (std::size_t i = 0; i < take * channels; ++i)
            out[written * channels + i] = from[i] * gain_;
        if (total > 0)
            covered += Micros(double(chunk.span) * double(take) / double(total));
        written += take;
        offset_ += take;
        queuedFrames_ -= take;
        if (offset_ >= total) {
            queue_.pop_front();
            offset_ = 0;
        }
    }
    std::memset(out + written * channels, 0, (frames - written) * channels * sizeof(float));
    live_ = written > 0;
    fillAt_ = now;
    fillSpan_ = covered;
}

void SoundOutput::push(SoundChunk chunk) {
    if (chunk.frames() == 0)
        return;
    std::lock_guard lock(mutex_);
    if (floorPending_) {
        floor_ = chunk.start;
        floorPending_ = false;
    }
    queuedFrames_ += chunk.frames();
    queue_.push_back(std::move(chunk));
}

Micros SoundOutput::queuedTime() const {
    std::lock_guard lock(mutex_);
    return Micros(queuedFrames_) * 1'000'000 / sampleRate;
}

void SoundOutput::clear() {
    std::lock_guard lock(mutex_);
    queue_.clear();
    offset_ = 0;
    queuedFrames_ = 0;
    live_ = false;
    floor_.reset();
    floorPending_ = true;
    lastReported_ = 0;
    pausedAt_.reset();
}

void SoundOutput::setPaused(bool paused) {
    {
        std::lock_guard lock(mutex_);
        if (paused == paused_)
            return;
        if (paused)
            pausedAt_ = positionLocked(clock_.now());
        else
            live_ = false; // the device buffer was lost; the next fill says where the sound is
        paused_ = paused;
    }
    SDL_PauseAudioDevice(device_, paused ? 1 : 0);
}

void SoundOutput::setVolume(float gain) {
    std::lock_guard lock(mutex_);
    gain_ = std::clamp(gain, 0.0f, 1.0f);
}

std::optional<Micros> SoundOutput::position() const {
    std::lock_guard lock(mutex_);
    if (paused_)
        return pausedAt_;
    return positionLocked(clock_.now());
}

std::optional<Micros> SoundOutput::positionLocked(Micros now) const {
    if (!live_)
        return std::nullopt;
    // What a fill writes is heard one buffer later; until then the previous buffer plays.
    const Micros heard = now - fillAt_ - bufferTime_;
    Micros p = fillItem_ + std::min(Micros(double(heard) * fillSpeed_), fillSpan_);
    if (floor_)
        p = std::max(p, *floor_);
    p = std::max(p, lastReported_);
    lastReported_ = p;
    return p;
}

} // namespace media
