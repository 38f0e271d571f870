#include <Media/FFmpeg.h>
#include <Media/PlaybackEngine.h>
#include <Media/TempoFilter.h>

#include <chrono>
#include <climits>
#include <cstring>

namespace media {

namespace {

constexpr std::size_t pictureAhead = 8;
constexpr Micros soundAhead = 250'000;
// A sound device that has not opened by then is given up on: the item plays silent and says so.
constexpr auto soundPatience = std::chrono::seconds(2);
constexpr auto soundPolling = std::chrono::milliseconds(5);

} // namespace

// Double speed keeps its pitch: the sound is time-stretched (atempo) before it reaches the speaker.
class PlaybackEngine::Stretcher {
public:
    explicit Stretcher(double tempo) : tempo_(tempo) {
        if (auto made = TempoFilter::make(tempo, SoundOutput::sampleRate, 2, AV_SAMPLE_FMT_FLT))
            filter_ = std::move(*made);
    }

    bool ok() const { return bool(filter_); }

    std::optional<SoundChunk> process(const SoundChunk& input) {
        if (!filter_)
            return std::nullopt;
        if (!start_)
            start_ = input.start;
        FramePtr frame = makeFrame();
        if (!frame)
            return std::nullopt;
        frame->nb_samples = int(input.frames());
        frame->format = AV_SAMPLE_FMT_FLT;
        frame->sample_rate = SoundOutput::sampleRate;
        frame->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        if (av_frame_get_buffer(frame.get(), 0) < 0)
            return std::nullopt;
        std::memcpy(frame->data[0], input.samples.data(), input.samples.size() * sizeof(float));
        if (filter_->push(frame.get()) < 0)
            return std::nullopt;
        SoundChunk output;
        FramePtr got = makeFrame();
        while (got && filter_->pull(got.get()) >= 0) {
            const auto* samples = reinterpret_cast<const float*>(got->data[0]);
            output.samples.insert(output.samples.end(), samples, samples + std::size_t(got->nb_samples) * 2);
            av_frame_unref(got.get());
        }
        if (output.frames() == 0)
            return std::nullopt;
        output.start = *start_;
        output.span = Micros(double(output.frames()) * tempo_ * 1e6 / SoundOutput::sampleRate);
        *start_ += output.span;
        return output;
    }

private:
    double tempo_;
    std::unique_ptr<TempoFilter> filter_;
    std::optional<Micros> start_;
};

PlaybackEngine::PlaybackEngine(SourceMaker makeSource, std::uint64_t epoch, SoundDeviceMaker makeSound,
                               Post post)
    : makeSource_(std::move(makeSource)), makeSound_(std::move(makeSound)), post_(std::move(post)),
      epoch_(epoch) {}

PlaybackEngine::~PlaybackEngine() {
    stop();
    if (thread_.joinable())
        thread_.join();
}

void PlaybackEngine::start() {
    thread_ = std::thread([this] { run(); });
}

void PlaybackEngine::stop() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
}

void PlaybackEngine::seek(std::uint64_t id, std::uint64_t epoch, Micros target, Micros before, Micros after) {
    {
        std::lock_guard lock(mutex_);
        pendingSeek_ = Seek{id, epoch, target, before, after};
    }
    wake_.notify_all();
}

void PlaybackEngine::setRate(double rate) {
    rate_ = rate;
    if (!audible()) {
        // Fast forward is silent at once; the clock then runs on its own.
        std::lock_guard lock(soundMutex_);
        if (sound_ && rate != 0)
            sound_->clear();
    }
    wake_.notify_all();
}

void PlaybackEngine::setRunning(bool running) {
    running_ = running;
    {
        std::lock_guard lock(soundMutex_);
        if (sound_)
            sound_->setPaused(!running);
    }
    wake_.notify_all();
}

void PlaybackEngine::setVolume(float gain) {
    volume_ = gain;
    std::lock_guard lock(soundMutex_);
    if (sound_)
        sound_->setVolume(gain);
}

void PlaybackEngine::setPlayhead(Micros t) {
    playhead_ = t;
}

void PlaybackEngine::setPictureBox(QSize box) {
    std::lock_guard lock(mutex_);
    box_ = box;
}

void PlaybackEngine::applyPictureBox() {
    QSize box;
    {
        std::lock_guard lock(mutex_);
        box = box_;
    }
    if (box != sourceBox_) {
        source_->setPictureBox(box);
        sourceBox_ = box;
    }
}

std::optional<Micros> PlaybackEngine::soundPosition() const {
    std::lock_guard lock(soundMutex_);
    if (!sound_)
        return std::nullopt;
    return sound_->position();
}

PlaybackEngine::Take PlaybackEngine::take(std::uint64_t epoch, Micros t, bool first) {
    Take result;
    bool room = false;
    {
        std::lock_guard lock(mutex_);
        while (!queue_.empty() && queue_.front().epoch != epoch)
            queue_.pop_front();
        if (!queue_.empty()) {
            if (!first) {
                while (queue_.size() >= 2 && queue_[1].picture.pts <= t) {
                    queue_.pop_front();
                    ++result.dropped;
                }
            }
            if (first || queue_.front().picture.pts <= t) {
                result.picture = std::move(queue_.front().picture);
                queue_.pop_front();
            }
        }
        const bool current = epoch == epoch_ && !pendingSeek_;
        result.ended = queue_.empty() && current && (videoEnded_ || !hasVideo_);
        result.starved = queue_.empty() && !result.ended;
        room = queue_.size() < pictureAhead;
    }
    // The player looks several times a frame; the engine is woken only when there is room to fill.
    if (room)
        wake_.notify_all();
    return result;
}

bool PlaybackEngine::audible() const {
    const double rate = rate_.load();
    return rate == 1.0 || rate == 2.0;
}

// How long the engine may sleep with nothing to do. Everything but the speaker draining its queue wakes it,
// and a paused speaker does not drain.
std::chrono::milliseconds PlaybackEngine::idleFor() const {
    constexpr Micros shortest = 2'000, longest = 50'000;
    if (soundOpening_)
        return soundPolling;
    if (!sound_ || soundEnded_ || !audible() || !running_.load())
        return std::chrono::milliseconds(longest / 1000);
    const Micros untilLow = sound_->queuedTime() - soundAhead;
    return std::chrono::milliseconds(std::clamp(untilLow, shortest, longest) / 1000);
}

bool PlaybackEngine::workWanted() const {
    if (repositionTo_)
        return running_.load();
    const bool pictures = hasVideo_ && !videoEnded_ && queue_.size() < pictureAhead;
    bool sound = false;
    if (sound_ && !soundEnded_ && audible())
        sound = sound_->queuedTime() < soundAhead;
    return pictures || sound;
}

void PlaybackEngine::fail(const MediaError& error) {
    Event event;
    event.kind = Event::Kind::Failed;
    event.failure = QString::fromStdString(error.text);
    post_(std::move(event));
}

void PlaybackEngine::run() {
    PlaybackSource::Hooks hooks;
    hooks.stopped = [this] {
        std::lock_guard lock(mutex_);
        return stop_;
    };
    hooks.superseded = [this] {
        std::lock_guard lock(mutex_);
        return stop_ || pendingSeek_.has_value();
    };
    // The source and everything FFmpeg in it live and die on this thread.
    source_ = makeSource_();
    auto opened = source_->open(hooks);
    if (!opened) {
        if (!hooks.stopped())
            fail(opened.error());
        source_.reset();
        finished_ = true;
        return;
    }
    info_ = *opened;
    applyPictureBox();
    {
        std::lock_guard lock(mutex_);
        hasVideo_ = info_.hasVideo;
    }
    // The device opens on the sound thread while the pictures come.
    if (makeSound_ && info_.hasAudio) {
        soundOpening_ = std::make_unique<SoundOutput::Opening>(makeSound_);
        soundDeadline_ = std::chrono::steady_clock::now() + soundPatience;
    }
    Event event;
    event.kind = Event::Kind::Opened;
    event.info = info_;
    event.sound = soundOpening_ != nullptr;
    post_(std::move(event));

    for (;;) {
        std::optional<Seek> seek;
        bool work = false;
        {
            std::unique_lock lock(mutex_);
            wake_.wait_for(lock, idleFor(), [this] { return stop_ || pendingSeek_ || workWanted(); });
            if (stop_)
                break;
            seek = std::exchange(pendingSeek_, std::nullopt);
            work = workWanted();
        }
        settleSound();
        if (seek)
            doSeek(*seek);
        else if (work)
            step();
    }

    soundOpening_.reset(); // a device still opening is closed on the sound thread when it opens
    stretcher_.reset();
    source_.reset();
    {
        std::lock_guard lock(soundMutex_);
        sound_.reset();
    }
    finished_ = true;
}

void PlaybackEngine::settleSound() {
    if (!soundOpening_)
        return;
    auto opened = soundOpening_->result();
    const bool late =
        !opened && (soundOpening_->hopeless() || std::chrono::steady_clock::now() >= soundDeadline_);
    if (!opened && !late)
        return;
    soundOpening_.reset();
    Event event;
    event.kind = Event::Kind::Sound;
    if (opened && *opened) {
        std::lock_guard lock(soundMutex_);
        sound_ = std::move(*opened);
        // Under the lock the main thread sets them with, so neither setting is lost.
        sound_->setVolume(volume_.load());
        sound_->setPaused(!running_.load());
        event.sound = true;
    } else if (late) {
        event.failure = QStringLiteral("The sound device did not answer. The movie plays without sound.");
    }
    post_(std::move(event));
}

bool PlaybackEngine::reposition(Micros target) {
    auto moved = source_->seek(target, 0, 0);
    if (!moved) {
        fail(moved.error());
        return false;
    }
    stretcher_.reset();
    return true;
}

void PlaybackEngine::doSeek(const Seek& seek) {
    Event done;
    done.kind = Event::Kind::SeekDone;
    done.seekId = seek.id;
    done.epoch = seek.epoch;
    if (!info_.seekable) {
        // The stream plays on; what is queued now counts for the new epoch.
        std::lock_guard lock(mutex_);
        for (auto& queued : queue_)
            queued.epoch = seek.epoch;
        epoch_ = seek.epoch;
        post_(std::move(done));
        return;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        epoch_ = seek.epoch;
        videoEnded_ = false;
        soundEnded_ = false;
        repositionTo_.reset();
    }
    {
        std::lock_guard lock(soundMutex_);
        if (sound_)
            sound_->clear();
    }
    stretcher_.reset();
    endPosted_ = false;

    // Scrubbing fast path: the picture already shown is inside the window; the source moves only when play
    // starts.
    const bool tolerant = seek.before > 0 || seek.after > 0;
    if (tolerant && lastLanding_ && lastLanding_->pts <= seek.target + seek.after &&
        lastLanding_->pts + lastLanding_->duration > seek.target - seek.before) {
        std::lock_guard lock(mutex_);
        queue_.push_back({*lastLanding_, seek.epoch});
        repositionTo_ = seek.target;
        done.completed = true;
        post_(std::move(done));
        return;
    }

    // A place that cannot be read is said once; nothing more is read from there until the next seek.
    const auto failed = [&](const MediaError& error) {
        fail(error);
        {
            std::lock_guard lock(mutex_);
            videoEnded_ = soundEnded_ = true;
        }
        post_(std::move(done));
    };
    applyPictureBox();
    auto moved = source_->seek(seek.target, seek.before, seek.after);
    if (!moved)
        return failed(moved.error());
    if (*moved && info_.hasVideo) {
        auto first = source_->nextPicture(INT64_MIN);
        if (!first)
            return failed(first.error());
        std::lock_guard lock(mutex_);
        if (*first) {
            lastLanding_ = **first;
            nextPicturePts_ = (*first)->pts + (*first)->duration;
            queue_.push_back({std::move(**first), seek.epoch});
        } else {
            videoEnded_ = true;
        }
    }
    nextSoundPts_ = seek.target;
    done.completed = *moved;
    {
        std::lock_guard lock(mutex_);
        if (pendingSeek_)
            done.completed = false; // superseded while the picture was drawn
    }
    post_(std::move(done));
}

void PlaybackEngine::step() {
    const bool nowAudible = audible();
    bool hasSound = false;
    {
        std::lock_guard lock(soundMutex_);
        hasSound = sound_ != nullptr;
    }
    // Sound passed over while fast forward was silent is read again from where the clock is.
    const bool running = running_.load();
    if (hasSound && running && !nowAudible)
        soundSkipped_ = true;
    if (hasSound && running && nowAudible && soundSkipped_) {
        soundSkipped_ = false;
        std::lock_guard lock(mutex_);
        if (!repositionTo_)
            repositionTo_ = playhead_.load();
    }
    const bool skip = rate_.load() >= 4;
    if (skip != skipping_) {
        source_->setSkipping(skip);
        skipping_ = skip;
    }

    std::optional<Micros> reposition;
    if (running) {
        std::lock_guard lock(mutex_);
        reposition = std::exchange(repositionTo_, std::nullopt);
    }
    if (reposition) {
        {
            std::lock_guard lock(soundMutex_);
            if (sound_)
                sound_->clear();
        }
        const bool moved = this->reposition(*reposition);
        std::lock_guard lock(mutex_);
        // The picture on show stays; the pictures before the clock are passed over as late.
        videoEnded_ = !moved;
        soundEnded_ = !moved;
        nextSoundPts_ = *reposition;
        endPosted_ = false;
    }

    bool wantPictures = false;
    bool wantSound = false;
    bool moving = false;
    {
        std::lock_guard lock(mutex_);
        moving = repositionTo_.has_value();
        wantPictures = hasVideo_ && !videoEnded_ && !moving && queue_.size() < pictureAhead;
    }
    {
        std::lock_guard lock(soundMutex_);
        wantSound = sound_ && !soundEnded_ && !moving && nowAudible && sound_->queuedTime() < soundAhead;
    }

    if (wantSound && (!wantPictures || nextSoundPts_ <= nextPicturePts_)) {
        auto chunk = source_->nextSound();
        if (!chunk) // what cannot be read is said once; the picture plays on and a seek may read again
            fail(chunk.error());
        if (!chunk || !*chunk) {
            std::lock_guard lock(mutex_);
            soundEnded_ = true;
        } else {
            SoundChunk piece = std::move(**chunk);
            nextSoundPts_ = piece.start + piece.span;
            if (rate_.load() == 2.0) {
                if (!stretcher_)
                    stretcher_ = std::make_unique<Stretcher>(2.0);
                auto stretched = stretcher_->process(piece);
                piece = stretched ? std::move(*stretched) : SoundChunk{};
            } else {
                stretcher_.reset();
            }
            std::lock_guard lock(soundMutex_);
            if (sound_)
                sound_->push(std::move(piece));
        }
    } else if (wantPictures) {
        const Micros late = running_.load() ? playhead_.load() : INT64_MIN;
        applyPictureBox();
        auto picture = source_->nextPicture(late);
        if (!picture) // the last picture stays; the sound plays on and a seek may read again
            fail(picture.error());
        std::lock_guard lock(mutex_);
        if (!picture || !*picture) {
            videoEnded_ = true;
        } else {
            nextPicturePts_ = (*picture)->pts + (*picture)->duration;
            if ((*picture)->image.isNull())
                ++lateDropped_;
            else
                queue_.push_back({std::move(**picture), epoch_});
        }
    }

    bool ended = false;
    {
        std::lock_guard lock(mutex_);
        std::lock_guard soundLock(soundMutex_);
        ended = (videoEnded_ || !hasVideo_) && (soundEnded_ || !sound_ || !nowAudible);
        if (ended && !endPosted_) {
            endPosted_ = true;
            Event event;
            event.kind = Event::Kind::Ended;
            event.epoch = epoch_;
            post_(std::move(event));
        }
    }
}

} // namespace media
