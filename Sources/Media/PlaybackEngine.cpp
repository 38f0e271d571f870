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
constexpr auto soundPolling = std::chrono::milliseconds(5);
// A device counts as playing again once it has taken this many buffers over this long with no stall between:
// longer than a stall takes to be seen, so a buffer taken now and then is no return.
constexpr auto steadyAfter = std::chrono::milliseconds(400);
constexpr std::uint64_t steadyPulls = 3;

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

PlaybackEngine::PlaybackEngine(SourceMaker makeSource, std::uint64_t epoch, std::shared_ptr<Speaker> speaker,
                               Post post)
    : makeSource_(std::move(makeSource)), speaker_(std::move(speaker)), post_(std::move(post)) {
    shared_.epoch = epoch;
}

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
        shared_.stop = true;
    }
    wake_.notify_all();
}

void PlaybackEngine::seek(std::uint64_t id, std::uint64_t epoch, Micros target, Micros before, Micros after) {
    {
        std::lock_guard lock(mutex_);
        shared_.pendingSeek = Seek{id, epoch, target, before, after};
    }
    wake_.notify_all();
}

void PlaybackEngine::setRate(double rate) {
    if (rate_.exchange(rate) == 0 && rate != 0)
        askAgain_ = true;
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
    shared_.box = box;
}

void PlaybackEngine::applyPictureBox() {
    QSize box;
    {
        std::lock_guard lock(mutex_);
        box = shared_.box;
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
        auto& queue = shared_.queue;
        while (!queue.empty() && queue.front().epoch != epoch)
            queue.pop_front();
        if (!queue.empty()) {
            if (!first) {
                while (queue.size() >= 2 && queue[1].picture.pts <= t) {
                    queue.pop_front();
                    ++result.dropped;
                }
            }
            if (first || queue.front().picture.pts <= t) {
                result.picture = std::move(queue.front().picture);
                queue.pop_front();
            }
        }
        const bool current = epoch == shared_.epoch && !shared_.pendingSeek;
        result.ended = queue.empty() && current && (shared_.videoEnded || !shared_.hasVideo);
        result.starved = queue.empty() && !result.ended;
        room = queue.size() < pictureAhead;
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

// How long the engine may sleep with nothing to do. Everything but the speaker draining its queue (and a
// speaker it asks, or watches) wakes it, and a paused speaker does not drain.
std::chrono::milliseconds PlaybackEngine::idleFor() const {
    constexpr Micros shortest = 2'000, longest = 50'000;
    if (soundWaiting_ && !unansweredSaid_)
        return soundPolling;
    if (!sound_ || stalled_ || soundEnded_ || !audible() || !running_.load())
        return std::chrono::milliseconds(longest / 1000);
    const Micros untilLow = sound_->queuedTime() - soundAhead;
    return std::chrono::milliseconds(std::clamp(untilLow, shortest, longest) / 1000);
}

bool PlaybackEngine::workWanted() const {
    if (repositionTo_)
        return running_.load();
    if (soundBehind_ && running_.load())
        return true;
    return picturesWanted() || soundWanted(audible());
}

bool PlaybackEngine::picturesWanted() const {
    return info_.hasVideo && !shared_.videoEnded && shared_.queue.size() < pictureAhead;
}

bool PlaybackEngine::soundWanted(bool nowAudible) const {
    return sound_ && !soundEnded_ && !stalled_ && !soundBehind_ && nowAudible &&
           sound_->queuedTime() < soundAhead;
}

void PlaybackEngine::fail(const MediaError& error) {
    Event event;
    event.kind = Event::Kind::Failed;
    event.failure = QString::fromStdString(error.text);
    post_(std::move(event));
}

void PlaybackEngine::run() {
    if (open()) {
        for (;;) {
            std::optional<Seek> seek;
            bool work = false;
            {
                std::unique_lock lock(mutex_);
                wake_.wait_for(lock, idleFor(),
                               [this] { return shared_.stop || shared_.pendingSeek || workWanted(); });
                if (shared_.stop)
                    break;
                seek = std::exchange(shared_.pendingSeek, std::nullopt);
                work = workWanted();
            }
            settleSound();
            watchSound();
            if (seek)
                doSeek(*seek);
            else if (work)
                step();
        }
    }
    stretcher_.reset();
    source_.reset();
    {
        std::lock_guard lock(soundMutex_);
        if (sound_)
            speaker_->giveBack(std::move(sound_));
    }
    finished_ = true;
}

bool PlaybackEngine::open() {
    PlaybackSource::Hooks hooks;
    hooks.stopped = [this] {
        std::lock_guard lock(mutex_);
        return shared_.stop;
    };
    hooks.superseded = [this] {
        std::lock_guard lock(mutex_);
        return shared_.stop || shared_.pendingSeek.has_value();
    };
    // The source and everything FFmpeg in it live and die on this thread.
    source_ = makeSource_();
    auto opened = source_->open(hooks);
    if (!opened) {
        if (!hooks.stopped())
            fail(opened.error());
        return false;
    }
    info_ = *opened;
    applyPictureBox();
    {
        std::lock_guard lock(mutex_);
        shared_.hasVideo = info_.hasVideo;
    }
    // The speaker comes (opening on the sound thread, or from the item before) while the pictures come. The
    // clock waits for it a moment unless it failed or kept an item waiting before.
    soundWaiting_ = speaker_ && info_.hasAudio;
    clockWaits_ = soundWaiting_ && speaker_->answersSoon();
    Event event;
    event.kind = Event::Kind::Opened;
    event.info = info_;
    event.sound = clockWaits_;
    post_(std::move(event));
    return true;
}

void PlaybackEngine::settleSound() {
    if (askAgain_.exchange(false) && soundGivenUp_) {
        soundGivenUp_ = false;
        soundWaiting_ = true;
    }
    if (!soundWaiting_)
        return;
    // The speaker keeps the deadline; the item asks until it answers, and is lent the device even when it
    // comes after the item said it plays silent.
    auto loan = speaker_->borrow();
    switch (loan.answer) {
    case Speaker::Answer::wait:
        return;
    case Speaker::Answer::unanswered:
        if (!unansweredSaid_) {
            unansweredSaid_ = true;
            clockWaits_ = false;
            postSound(false, Speaker::unansweredSentence());
        }
        return;
    case Speaker::Answer::lent: {
        std::lock_guard lock(soundMutex_);
        sound_ = std::move(loan.output);
        // Under the lock the main thread sets them with, so neither setting is lost.
        sound_->setVolume(volume_.load());
        sound_->setPaused(!running_.load());
        break;
    }
    case Speaker::Answer::failed:
        soundGivenUp_ = true;
        break;
    case Speaker::Answer::silent:
        break;
    }
    soundWaiting_ = false;
    unansweredSaid_ = false;
    if (sound_ && !clockWaits_)
        soundBehindTheClock(); // the clock ran, or may have, without it
    clockWaits_ = false;
    postSound(sound_ != nullptr, loan.sentence);
}

// A device that went away is given back (the speaker opens another when play starts again); one that stops
// taking samples lets the clock run on its own and joins the picture where it is when it takes samples again.
// A stall lasts from the device's last samples until it takes them steadily again, whatever it takes now and
// then meanwhile and however often play stops and starts; one that outlasts the speaker's deadline is said
// once. A device that takes samples steadily is said too, so that what was said of the sound goes.
void PlaybackEngine::watchSound() {
    if (!sound_) {
        steadySince_.reset();
        return;
    }
    if (const std::string fault = sound_->fault(); !fault.empty()) {
        std::unique_ptr<SoundOutput> gone;
        {
            std::lock_guard lock(soundMutex_);
            gone = std::move(sound_);
        }
        speaker_->giveBack(std::move(gone));
        stalled_ = stallSaid_ = false;
        stallSince_.reset();
        steadySince_.reset();
        soundGivenUp_ = true;
        postSound(false, Speaker::lostSentence(fault));
        return;
    }
    if (!running_.load()) {
        steadySince_.reset(); // a paused device takes nothing
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!stalled_ && sound_->stalled()) {
        stalled_ = true;
        stallPulls_ = sound_->pulls();
        steadySince_.reset();
        if (!stallSince_)
            stallSince_ = now - std::chrono::microseconds(sound_->quietFor());
        sound_->clear(); // what it holds would come late
    } else if (stalled_ && sound_->pulls() != stallPulls_) {
        stalled_ = false;
        soundBehindTheClock();
        if (stallSaid_)
            postSound(true, {});
    }
    if (stalled_) {
        const auto stalledFor = std::chrono::duration_cast<std::chrono::microseconds>(now - *stallSince_);
        if (!stallSaid_ && Speaker::outwaited(stalledFor.count())) {
            stallSaid_ = true;
            postSound(false, Speaker::unansweredSentence());
        }
        return;
    }
    if (!steadySince_) {
        steadySince_ = now;
        steadyPulls_ = sound_->pulls();
        return;
    }
    if (now - *steadySince_ < steadyAfter || sound_->pulls() < steadyPulls_ + steadyPulls)
        return;
    stallSince_.reset();
    stallSaid_ = false;
    if (!steadySaid_) {
        steadySaid_ = true;
        Event event;
        event.kind = Event::Kind::Sound;
        event.sound = true;
        event.steady = true;
        post_(std::move(event));
    }
}

void PlaybackEngine::postSound(bool playing, const std::string& failure) {
    if (!failure.empty())
        steadySaid_ = false;
    Event event;
    event.kind = Event::Kind::Sound;
    event.sound = playing;
    event.failure = QString::fromStdString(failure);
    post_(std::move(event));
}

void PlaybackEngine::soundBehindTheClock() {
    if (info_.seekable)
        soundBehind_ = true;
}

void PlaybackEngine::startOver(Micros at, std::optional<std::uint64_t> epoch) {
    {
        std::lock_guard lock(mutex_);
        if (epoch) {
            shared_.queue.clear();
            shared_.epoch = *epoch;
        }
        shared_.videoEnded = false;
    }
    {
        std::lock_guard lock(soundMutex_);
        if (sound_)
            sound_->clear();
    }
    stretcher_.reset();
    repositionTo_.reset();
    soundBehind_ = false;
    catchingUp_ = false;
    soundEnded_ = false;
    endPosted_ = false;
    nextSoundPts_ = at;
}

void PlaybackEngine::doSeek(const Seek& seek) {
    Event done;
    done.kind = Event::Kind::SeekDone;
    done.seekId = seek.id;
    done.epoch = seek.epoch;
    if (!info_.seekable) {
        // The stream plays on; what is queued now counts for the new epoch.
        std::lock_guard lock(mutex_);
        for (auto& queued : shared_.queue)
            queued.epoch = seek.epoch;
        shared_.epoch = seek.epoch;
        post_(std::move(done));
        return;
    }
    startOver(seek.target, seek.epoch);

    // Scrubbing fast path: the picture already shown is inside the window; the source moves only when play
    // starts.
    const bool tolerant = seek.before > 0 || seek.after > 0;
    if (tolerant && lastLanding_ && lastLanding_->pts <= seek.target + seek.after &&
        lastLanding_->pts + lastLanding_->duration > seek.target - seek.before) {
        {
            std::lock_guard lock(mutex_);
            shared_.queue.push_back({*lastLanding_, seek.epoch});
        }
        repositionTo_ = seek.target;
        done.completed = true;
        post_(std::move(done));
        return;
    }

    // A place that cannot be read is said once; nothing more is read from there until the next seek.
    const auto failed = [&](const MediaError& error) {
        fail(error);
        endBoth();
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
            shared_.queue.push_back({std::move(**first), seek.epoch});
        } else {
            shared_.videoEnded = true;
        }
    }
    done.completed = *moved;
    {
        std::lock_guard lock(mutex_);
        if (shared_.pendingSeek)
            done.completed = false; // superseded while the picture was drawn
    }
    post_(std::move(done));
}

void PlaybackEngine::step() {
    const bool nowAudible = audible();
    followRate(nowAudible);
    moveToTheClock();
    readAhead(nowAudible);
    noteTheEnd(nowAudible);
}

// Sound passed over while fast forward was silent is read again from where the clock is; from fourfold on,
// only the pictures others refer to are decoded.
void PlaybackEngine::followRate(bool nowAudible) {
    if (sound_ && running_.load()) {
        if (!nowAudible) {
            soundSkipped_ = true;
        } else if (soundSkipped_) {
            soundSkipped_ = false;
            if (!repositionTo_)
                repositionTo_ = playhead_.load();
        }
    }
    const bool skip = rate_.load() >= 4;
    if (skip != skipping_) {
        source_->setSkipping(skip);
        skipping_ = skip;
    }
}

// A move asked for while paused is made once the clock runs. The picture on show stays; the pictures before
// the clock are passed over as late.
void PlaybackEngine::moveToTheClock() {
    if (!running_.load())
        return;
    if (soundBehind_ && !repositionTo_)
        repositionTo_ = playhead_.load();
    if (!repositionTo_)
        return;
    const Micros target = *repositionTo_;
    startOver(target, std::nullopt);
    auto moved = source_->seek(target, 0, 0);
    if (!moved) {
        fail(moved.error());
        endBoth();
    }
    catchingUp_ = true;
}

void PlaybackEngine::endBoth() {
    soundEnded_ = true;
    std::lock_guard lock(mutex_);
    shared_.videoEnded = true;
}

// One picture or one piece of sound, whichever is further behind.
void PlaybackEngine::readAhead(bool nowAudible) {
    if (repositionTo_)
        return; // nothing is read before the move
    bool pictures = false;
    {
        std::lock_guard lock(mutex_);
        pictures = picturesWanted();
    }
    if (soundWanted(nowAudible) && (!pictures || nextSoundPts_ <= nextPicturePts_))
        readSound();
    else if (pictures)
        readPicture();
}

void PlaybackEngine::readSound() {
    auto chunk = source_->nextSound();
    if (!chunk) // what cannot be read is said once; the picture plays on and a seek may read again
        fail(chunk.error());
    if (!chunk || !*chunk) {
        soundEnded_ = true;
        return;
    }
    SoundChunk piece = std::move(**chunk);
    nextSoundPts_ = piece.start + piece.span;
    if (catchingUp_) {
        // The clock ran on while the source moved to it: sound it has passed would hold it back.
        if (nextSoundPts_ <= playhead_.load())
            return;
        catchingUp_ = false;
    }
    if (rate_.load() == 2.0) {
        if (!stretcher_)
            stretcher_ = std::make_unique<Stretcher>(2.0);
        auto stretched = stretcher_->process(piece);
        piece = stretched ? std::move(*stretched) : SoundChunk{};
    } else {
        stretcher_.reset();
    }
    sound_->push(std::move(piece));
}

void PlaybackEngine::readPicture() {
    const Micros late = running_.load() ? playhead_.load() : INT64_MIN;
    applyPictureBox();
    auto picture = source_->nextPicture(late);
    if (!picture) // the last picture stays; the sound plays on and a seek may read again
        fail(picture.error());
    std::lock_guard lock(mutex_);
    if (!picture || !*picture) {
        shared_.videoEnded = true;
    } else {
        nextPicturePts_ = (*picture)->pts + (*picture)->duration;
        if ((*picture)->image.isNull())
            ++lateDropped_;
        else
            shared_.queue.push_back({std::move(**picture), shared_.epoch});
    }
}

// The end is said once, when neither stream has more to give.
void PlaybackEngine::noteTheEnd(bool nowAudible) {
    if (endPosted_)
        return;
    std::lock_guard lock(mutex_);
    if (!(shared_.videoEnded || !info_.hasVideo) || !(soundEnded_ || !sound_ || stalled_ || !nowAudible))
        return;
    endPosted_ = true;
    Event event;
    event.kind = Event::Kind::Ended;
    event.epoch = shared_.epoch;
    post_(std::move(event));
}

} // namespace media
