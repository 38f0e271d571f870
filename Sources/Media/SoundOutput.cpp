/*
 * Plays queued chunks of item sound through an SDL device and works out from the device's own
 * pulls which item time is being heard. Opening and closing run as jobs on one detached thread;
 * the opening job leaves its output in a record shared with the asker, from which Speaker takes it
 * to lend to one item at a time. Pushed chunks wait in a feed that the device callback drains
 * under the feed's mutex, noting when each fill ran and where in the item it began; position()
 * extrapolates from that note.
 */
#include <Media/SoundOutput.h>

#include <SDL2/SDL.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <cstring>
#include <thread>

namespace media {

namespace {

// Every device is made, opened and closed on this one thread, in order: SDL's subsystem counting is not
// thread-safe, and a device that hangs there stalls no picture, no window and no quit. The thread lives as
// long as the process and is never waited for; its state is never freed, as the thread may still be in a
// device when the process ends.
class SoundThread {
public:
    static void post(std::function<void()> job) {
        // Made by the first post, from whichever thread it comes; initialising a local static is
        // thread-safe.
        static SoundThread* const thread = new SoundThread;
        {
            std::lock_guard lock(thread->mutex_);
            thread->jobs_.push_back(std::move(job));
        }
        thread->wake_.notify_one();
    }

private:
    SoundThread() {
        std::thread([this] { run(); }).detach();
    }

    [[noreturn]] void run() {
        for (;;) {
            // Lives for one round, so whatever the job captured is destroyed on this thread before
            // the next job starts.
            std::function<void()> job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !jobs_.empty(); });
                job = std::move(jobs_.front());
                jobs_.pop_front();
            }
            // Runs with the mutex released: a job that hangs does not block post(), and a job may
            // itself post another, as one that drops a SoundOutput does.
            job();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
};

class SdlDevice final : public SoundDevice {
public:
    // Undoes just the steps open() completed, the device before the subsystem. pull_ is still
    // alive here, as members are destroyed after this body, so a last callback can finish.
    ~SdlDevice() override {
        if (device_ != 0)
            SDL_CloseAudioDevice(device_); // waits for a running callback
        if (initialised_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    int open(Pull pull) override {
        // Stored before the device exists, since the callback reads it without a lock.
        pull_ = std::move(pull);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            failure_ = SDL_GetError();
            return 0;
        }
        initialised_ = true;
        SDL_AudioSpec want{};
        want.freq = SoundOutput::sampleRate;
        want.format = AUDIO_F32SYS;
        want.channels = SoundOutput::channels;
        want.samples = 1024;
        want.callback = &SdlDevice::callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        // With no changes allowed, SDL converts for the hardware itself, so callback() can count
        // on 48 kHz stereo floats. The device opens paused, which matches the feed's initial
        // state.
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (device_ == 0) {
            failure_ = SDL_GetError();
            return 0;
        }
        if (const char* driver = SDL_GetCurrentAudioDriver())
            driver_ = driver;
        return int(have.samples);
    }

    void setPaused(bool paused) override { SDL_PauseAudioDevice(device_, paused ? 1 : 0); }

    // SDL stops a device whose server went away, and goes on calling back into a device that plays nowhere.
    std::string fault() const override {
        if (device_ == 0)
            return failure_;
        if (SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED)
            return driver_.empty() ? "disconnected" : "disconnected from " + driver_;
        return {};
    }

private:
    static void callback(void* self, std::uint8_t* stream, int length) {
        // The length is in bytes: 8192 / (4 bytes · 2 channels) = 1024 frames.
        static_cast<SdlDevice*>(self)->pull_(reinterpret_cast<float*>(stream),
                                             std::size_t(length) / (sizeof(float) * SoundOutput::channels));
    }

    Pull pull_;
    SDL_AudioDeviceID device_ = 0;
    bool initialised_ = false;
    std::string failure_; // set on the sound thread before the device is handed on
    std::string driver_;
};

} // namespace

std::unique_ptr<SoundDevice> systemSoundDevice() {
    return std::make_unique<SdlDevice>();
}

// The queue and the clock the device's pull reads.
struct SoundOutput::Feed {
    void fill(float* out, std::size_t frames);
    std::optional<Micros> positionLocked(Micros now) const;
    // Counts from the later of the last pull and the last resume, so a pause is not taken for
    // silence from the device: last pull at 1 s, resumed at 60 s, asked at 60.05 s gives 50 ms.
    // The caller holds the mutex.
    Micros quietLocked(Micros now) const { return paused ? 0 : now - std::max(pulledAt, playingSince); }
    // A few buffers without a pull is no scheduling hiccup: the device has stopped taking samples.
    Micros stallAfter() const { return std::max<Micros>(150'000, 3 * bufferTime); }

    SteadyClock clock;
    mutable std::mutex mutex;
    Micros bufferTime = 0; // one device buffer: the delay between filling and hearing
    std::deque<SoundChunk> queue;
    std::size_t offset = 0; // frames of the front chunk already handed to the device
    // Frames in the whole queue less `offset`; push, fill and clear must keep it in step.
    std::size_t queuedFrames = 0;
    float gain = 1;
    bool paused = true;
    // The newest fill: item time of its first sample, item time per real time, when it ran, what it covered.
    bool live = false;
    Micros fillItem = 0;
    double fillSpeed = 1;
    Micros fillAt = 0;
    Micros fillSpan = 0;
    std::optional<Micros> floor; // the start of the first chunk after a clear: never report less
    bool floorPending = true;
    // Mutable because the const positionLocked() raises it, so that reported time does not run
    // backwards between two clears.
    mutable Micros lastReported = 0;
    std::optional<Micros> pausedAt;
    // When the device last took samples, and when it last started playing.
    std::uint64_t pulls = 0;
    Micros pulledAt = 0;
    Micros playingSince = 0;
};

// Held by both the Opening and its job, so either may end first. `abandoned` and `output` change
// under one lock, which leaves exactly one side to dispose of the output.
struct SoundOutput::Opening::Shared {
    mutable std::mutex mutex;
    bool done = false;
    bool abandoned = false;
    std::unique_ptr<SoundOutput> output;
    std::string failure;
};

SoundOutput::Opening::Opening(SoundDeviceMaker make) : shared_(std::make_shared<Shared>()) {
    SoundThread::post([shared = shared_, make = std::move(make)] {
        auto feed = std::make_shared<Feed>();
        std::unique_ptr<SoundDevice> device = make ? make() : nullptr;
        // The pull holds its own reference to the feed, so a callback still running after the
        // SoundOutput is gone has valid memory to work on.
        const int bufferFrames =
            device ? device->open([feed](float* out, std::size_t frames) { feed->fill(out, frames); }) : 0;
        std::unique_ptr<SoundOutput> output;
        std::string failure;
        if (bufferFrames > 0) {
            // Set while the device is still paused, before a pull can need it: 1024 frames give
            // 21,333 µs.
            feed->bufferTime = Micros(bufferFrames) * 1'000'000 / sampleRate;
            output.reset(new SoundOutput(std::move(feed), std::move(device)));
        } else if (device) {
            failure = device->fault();
        }
        // Empty after a success. A device that failed is torn down here, before `done` is
        // published and without the lock, so result() does not wait for it.
        device.reset();
        std::lock_guard lock(shared->mutex);
        shared->done = true;
        shared->failure = std::move(failure);
        if (!shared->abandoned)
            shared->output = std::move(output); // else `output` closes its device behind this job
    });
}

SoundOutput::Opening::~Opening() {
    // Declared before the lock, so the output is destroyed after the mutex is released.
    std::unique_ptr<SoundOutput> unused;
    std::lock_guard lock(shared_->mutex);
    shared_->abandoned = true;
    unused = std::move(shared_->output);
}

std::optional<std::unique_ptr<SoundOutput>> SoundOutput::Opening::result() {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->done)
        return std::nullopt;
    // Moves the output out, so it can be fetched once; a later call would give nullptr, which
    // reads as a failure.
    return std::move(shared_->output);
}

std::string SoundOutput::Opening::failure() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->failure;
}

namespace {

// Strips trailing full stops and white space, since the reason goes inside brackets in a longer
// sentence: "No device.\n" becomes "No device".
std::string plainReason(std::string reason) {
    while (!reason.empty() &&
           (reason.back() == '.' || std::isspace(static_cast<unsigned char>(reason.back()))))
        reason.pop_back();
    return reason;
}

std::string withoutSound(const std::string& what, const std::string& reason) {
    const std::string why = plainReason(reason);
    return "The sound device " + what + (why.empty() ? "" : " (" + why + ")") +
           ". The movie plays without sound.";
}

} // namespace

std::string Speaker::unansweredSentence() {
    return "The sound device did not answer. The movie plays without sound.";
}

std::string Speaker::failedSentence(const std::string& reason) {
    return withoutSound("could not be opened", reason);
}

std::string Speaker::lostSentence(const std::string& reason) {
    return withoutSound("went away", reason);
}

Speaker::Speaker(SoundDeviceMaker make) : make_(std::move(make)) {}

Speaker::~Speaker() = default;

Speaker::Loan Speaker::borrow() {
    // Outlives the lock below, so a lost output is let go after the mutex is released.
    std::unique_ptr<SoundOutput> gone;
    std::lock_guard lock(mutex_);
    if (!make_)
        return {Answer::silent, nullptr, {}};
    const auto now = std::chrono::steady_clock::now();
    if (idle_ && !idle_->fault().empty()) {
        troubled_ = true;
        gone = std::move(idle_); // went away between items: open another
    }
    // At most one device at a time: while one is lent or opening, another asking just waits.
    if (!idle_ && !lent_ && !opening_)
        opening_ = std::make_unique<SoundOutput::Opening>(make_);
    if (opening_) {
        if (auto result = opening_->result()) {
            const std::string failure = opening_->failure();
            // Dropped whatever the result, so after a failure the next asking starts a fresh
            // opening.
            opening_.reset();
            if (!*result) {
                troubled_ = true;
                askedSince_.reset();
                return {Answer::failed, nullptr, failedSentence(failure)};
            }
            idle_ = std::move(*result);
        }
    }
    if (idle_) {
        troubled_ = false;
        lent_ = true;
        askedSince_.reset();
        return {Answer::lent, std::move(idle_), {}};
    }
    // The deadline runs from the first unanswered asking, not the latest: first asked at 10 s,
    // calls before 12 s get `wait` and later ones `unanswered`, until a loan or a failure resets
    // it.
    if (!askedSince_)
        askedSince_ = now;
    if (now - *askedSince_ < patience)
        return {Answer::wait, nullptr, {}};
    troubled_ = true;
    return {Answer::unanswered, nullptr, {}};
}

void Speaker::giveBack(std::unique_ptr<SoundOutput> output) {
    if (!output)
        return;
    output->setPaused(true);
    output->clear();
    // Asked before locking, so a slow device call does not hold up other users of the speaker. A
    // lost output is destroyed with the parameter, after the lock is released.
    const bool gone = !output->fault().empty();
    std::lock_guard lock(mutex_);
    lent_ = false;
    if (gone)
        troubled_ = true; // closed below; the next asking opens another
    else
        idle_ = std::move(output);
}

bool Speaker::answersSoon() {
    std::lock_guard lock(mutex_);
    return make_ && !troubled_ &&
           !(askedSince_ && std::chrono::steady_clock::now() - *askedSince_ >= patience);
}

SoundOutput::SoundOutput(std::shared_ptr<Feed> feed, std::unique_ptr<SoundDevice> device)
    : feed_(std::move(feed)), device_(std::move(device)) {}

SoundOutput::~SoundOutput() {
    // std::function needs a copyable callable, hence the shared_ptr around the device.
    SoundThread::post(
        [device = std::shared_ptr<SoundDevice>(std::move(device_))]() mutable { device.reset(); });
}

// Runs on the device's thread. Copies as many chunks as fit, scaled by the gain, and records what
// positionLocked() needs to place this fill in item time.
void SoundOutput::Feed::fill(float* out, std::size_t frames) {
    std::lock_guard lock(mutex);
    const Micros now = clock.now();
    std::size_t written = 0;
    Micros covered = 0;
    bool first = true;
    while (written < frames && !queue.empty()) {
        SoundChunk& chunk = queue.front();
        const std::size_t total = chunk.frames();
        const std::size_t take = std::min(frames - written, total - offset);
        // The first chunk sets position and speed for the whole fill. With 4800 frames spanning
        // 200,000 µs and offset 1200, the fill starts 50,000 µs into the chunk at speed 2.
        if (first && total > 0) {
            fillItem = chunk.start + Micros(double(chunk.span) * double(offset) / double(total));
            fillSpeed = double(chunk.span) * sampleRate / (double(total) * 1e6);
            first = false;
        }
        const float* from = chunk.samples.data() + offset * channels;
        for (std::size_t i = 0; i < take * channels; ++i)
            out[written * channels + i] = from[i] * gain;
        if (total > 0)
            covered += Micros(double(chunk.span) * double(take) / double(total));
        written += take;
        offset += take;
        queuedFrames -= take;
        if (offset >= total) {
            queue.pop_front();
            offset = 0;
        }
    }
    // Zero bytes are silence in float samples; the device's buffer must be filled completely even
    // when the queue runs dry.
    std::memset(out + written * channels, 0, (frames - written) * channels * sizeof(float));
    // A fill of pure silence has no item time, so position() then gives nullopt.
    live = written > 0;
    fillAt = now;
    fillSpan = covered;
    ++pulls;
    pulledAt = now;
}

void SoundOutput::push(SoundChunk chunk) {
    if (chunk.frames() == 0)
        return;
    std::lock_guard lock(feed_->mutex);
    if (feed_->floorPending) {
        feed_->floor = chunk.start;
        feed_->floorPending = false;
    }
    // Counted before the move, which empties the chunk.
    feed_->queuedFrames += chunk.frames();
    feed_->queue.push_back(std::move(chunk));
}

Micros SoundOutput::queuedTime() const {
    std::lock_guard lock(feed_->mutex);
    return Micros(feed_->queuedFrames) * 1'000'000 / sampleRate;
}

// Forgets the reported time along with the samples; otherwise a seek backwards would stay stuck at
// the old, later position. The gain and the paused state are kept.
void SoundOutput::clear() {
    std::lock_guard lock(feed_->mutex);
    feed_->queue.clear();
    feed_->offset = 0;
    feed_->queuedFrames = 0;
    feed_->live = false;
    feed_->floor.reset();
    feed_->floorPending = true;
    feed_->lastReported = 0;
    feed_->pausedAt.reset();
}

void SoundOutput::setPaused(bool paused) {
    {
        std::lock_guard lock(feed_->mutex);
        // A repeated pause must not recompute pausedAt: the clock has gone on, and the frozen
        // position would creep forward.
        if (paused == feed_->paused)
            return;
        if (paused) {
            feed_->pausedAt = feed_->positionLocked(feed_->clock.now());
        } else {
            feed_->live = false; // the device buffer was lost; the next fill says where the sound is
            feed_->playingSince = feed_->clock.now();
        }
        feed_->paused = paused;
    }
    // Called without the feed's mutex: SDL holds its device lock during a callback, where fill()
    // waits for this mutex, so holding both here could deadlock.
    device_->setPaused(paused);
}

void SoundOutput::setVolume(float gain) {
    std::lock_guard lock(feed_->mutex);
    feed_->gain = std::clamp(gain, 0.0f, 1.0f);
}

std::optional<Micros> SoundOutput::position() const {
    std::lock_guard lock(feed_->mutex);
    if (feed_->paused)
        return feed_->pausedAt;
    const Micros now = feed_->clock.now();
    // With 1024-frame buffers the limit is 150 ms, as three buffers are just 64 ms; with 4096
    // frames it is about 256 ms.
    if (feed_->quietLocked(now) > feed_->stallAfter())
        return std::nullopt;
    return feed_->positionLocked(now);
}

Micros SoundOutput::quietFor() const {
    std::lock_guard lock(feed_->mutex);
    return feed_->quietLocked(feed_->clock.now());
}

bool SoundOutput::stalled() const {
    std::lock_guard lock(feed_->mutex);
    return feed_->quietLocked(feed_->clock.now()) > feed_->stallAfter();
}

std::uint64_t SoundOutput::pulls() const {
    std::lock_guard lock(feed_->mutex);
    return feed_->pulls;
}

std::string SoundOutput::fault() const {
    return device_->fault();
}

std::optional<Micros> SoundOutput::Feed::positionLocked(Micros now) const {
    if (!live)
        return std::nullopt;
    // What a fill writes is heard one buffer later; until then the previous buffer plays.
    const Micros heard = now - fillAt - bufferTime;
    Micros p = fillItem + std::min(Micros(double(heard) * fillSpeed), fillSpan);
    if (floor)
        p = std::max(p, *floor);
    p = std::max(p, lastReported);
    lastReported = p;
    return p;
}

} // namespace media
