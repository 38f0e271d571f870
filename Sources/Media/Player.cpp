/*
 * Keeps one item clock on the main thread and shows, at each poll, the picture an engine has
 * prepared for that time. The clock is an anchor pair, item time and wall time, taken afresh
 * before the rate or the running state changes. `updateRunning` works out from the state flags
 * whether the clock may run, so code that changes such a flag calls it next. Engine events arrive
 * through the event loop with their item's serial. A slot may replace the item during a signal, so
 * code that goes on after an emit compares the serial first.
 */
#include <Media/Player.h>

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace media {

namespace {

constexpr int pollPlaying = 4; // ms: well inside a frame at 60 fps
constexpr int pollPaused = 15;
// Item time past the last picture's end: one that ends at 1'000'000 lets the clock run to
// 1'050'000 before it stops to wait.
constexpr Micros starvedAfter = 50'000;

// Rounds down to a rate the player has, except that anything between 0 and 1 plays at 1: 0.5 gives
// 1, 3.9 gives 2, 100 gives 8.
double snappedRate(double rate) {
    if (!(rate > 0)) // also NaN
        return 0;
    if (rate >= 8)
        return 8;
    if (rate >= 4)
        return 4;
    if (rate >= 2)
        return 2;
    return 1;
}

} // namespace

Player::Player(QObject* parent) : Player(systemSoundDevice, parent) {}

Player::Player(SoundDeviceMaker makeSound, QObject* parent)
    : Player(std::make_shared<SteadyClock>(), std::move(makeSound), parent) {}

Player::Player(std::shared_ptr<const PlaybackClock> clock, QObject* parent)
    : Player(std::move(clock), SoundDeviceMaker(), parent) {}

Player::Player(std::shared_ptr<const PlaybackClock> clock, SoundDeviceMaker makeSound, QObject* parent)
    : QObject(parent), clock_(std::move(clock)),
      speaker_(makeSound ? std::make_shared<Speaker>(std::move(makeSound)) : nullptr) {
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &Player::poll);
}

Player::~Player() {
    // Each engine ends promptly: blocking reads are interrupted and every loop checks for the stop.
    if (engine_)
        engine_->stop();
    // All are asked to stop before the first is destroyed, so the threads wind down side by side
    // while each destructor waits for its own.
    for (auto& old : retired_)
        old->stop();
    engine_.reset();
    retired_.clear();
}

// Destroying an engine waits for its thread, so a replaced one is kept until it says it has
// finished; the main thread is then not held up.
void Player::retire() {
    std::erase_if(retired_, [](const std::unique_ptr<PlaybackEngine>& old) { return old->finished(); });
}

void Player::replaceCurrentItem(std::shared_ptr<PlayerItem> item) {
    if (item == item_)
        return;
    if (seek_) {
        finishSeekLater(seek_->id);
        seek_.reset();
    }
    if (engine_) {
        engine_->setRunning(false); // its sound stops now; the speaker is emptied when the engine ends
        engine_->stop();
        retired_.push_back(std::move(engine_));
    }
    retire();

    item_ = std::move(item);
    serial_ = item_ ? item_->serial() : 0;
    ready_ = failed_ = hasSound_ = soundOpening_ = running_ = false;
    info_ = SourceInfo{};
    anchorItem_ = 0;
    anchorReal_ = clock_->now();
    frameEnd_ = 0;
    // Before the engine is made, which stamps its pictures with this epoch.
    startEpoch();

    if (!item_) {
        timer_.stop();
        frame_ = QImage();
        emit currentItemChanged(0);
        emit frameAvailable();
        return;
    }

    const quint64 serial = serial_;
    if (auto maker = item_->sourceMaker()) {
        // Runs on the engine's thread and touches no member: the queued call carries the event to
        // the player's thread, where the captured serial tells a replaced item's late events
        // apart.
        auto post = [this, serial](PlaybackEngine::Event event) {
            QMetaObject::invokeMethod(
                this, [this, serial, event = std::move(event)] { onEngineEvent(serial, event); },
                Qt::QueuedConnection);
        };
        engine_ = std::make_unique<PlaybackEngine>(std::move(maker), epoch_, speaker_, std::move(post));
        engine_->setRate(rate_);
        engine_->setVolume(volume_);
        engine_->setPictureBox(box_);
        engine_->start();
        // The previous item's picture stays on show until this one delivers its own, opens without
        // video or fails.
        timer_.start(pollPaused);
    } else {
        failed_ = true;
        frame_ = QImage();
        const QString reason = item_->failure();
        // Queued, so the caller has the new serial before the failure arrives; by then the item
        // may have been replaced again.
        QMetaObject::invokeMethod(
            this,
            [this, serial, reason] {
                if (serial == serial_)
                    emit itemFailed(serial, reason);
            },
            Qt::QueuedConnection);
    }
    emit currentItemChanged(serial_);
    if (failed_ && serial == serial_)
        emit frameAvailable();
}

void Player::onEngineEvent(quint64 serial, const PlaybackEngine::Event& event) {
    if (serial != serial_ || !engine_)
        return;
    using Kind = PlaybackEngine::Event::Kind;
    switch (event.kind) {
    case Kind::Opened:
        ready_ = true;
        info_ = event.info;
        // While set it holds the clock; the Sound event that follows lets it go, whether or not
        // there is sound.
        soundOpening_ = event.sound;
        item_->status_ = PlayerItem::Status::Ready;
        item_->duration_ = info_.duration;
        updateRunning();
        if (!info_.hasVideo)
            dropPicture(); // the last item's picture is not this one's
        return;
    case Kind::Failed:
        // A file that opened but cannot be read further still plays and seeks where it can be read.
        if (!ready_) {
            failed_ = true;
            item_->status_ = PlayerItem::Status::Failed;
            updateRunning();
            dropPicture();
            if (serial != serial_)
                return;
        }
        item_->failure_ = event.failure;
        emit itemFailed(serial, event.failure);
        return;
    case Kind::Sound:
        soundOpening_ = false;
        hasSound_ = event.sound;
        updateRunning();
        if (serial == serial_ && !event.failure.isEmpty())
            emit soundFailed(serial, event.failure);
        if (serial == serial_ && event.steady)
            emit soundReturned(serial);
        return;
    case Kind::Ended:
        // An end posted before the latest seek carries an older epoch and says nothing about the
        // new position.
        if (event.epoch == epoch_)
            sourceEnded_ = true;
        return;
    case Kind::SeekDone:
        if (!seek_ || seek_->id != event.seekId)
            return; // superseded: its end was reported when the newer seek came
        {
            // A copy, because `seek_` must be empty before `updateRunning` can let the clock go,
            // and the id is still needed for the signal.
            const PendingSeek done = *seek_;
            seek_.reset();
            // The clock starts from the target even when the landing picture begins earlier. An
            // abandoned seek leaves it where it stood.
            if (event.completed) {
                anchorItem_ = done.target;
                anchorReal_ = clock_->now();
            }
            updateRunning();
            poll(); // show the landing picture now
            if (serial != serial_)
                return;
            emit seekFinished(done.id, event.completed);
            if (serial != serial_ || !event.completed)
                return;
            if (auto now = currentTime())
                emit periodicTime(*now);
        }
        return;
    }
}

void Player::dropPicture() {
    if (frame_.isNull())
        return;
    frame_ = QImage();
    emit frameAvailable();
}

Micros Player::clamped(Micros t) const {
    t = std::max<Micros>(0, t);
    if (info_.duration)
        t = std::min(t, *info_.duration);
    return t;
}

bool Player::soundLeads() const {
    return hasSound_ && (rate_ == 1 || rate_ == 2);
}

Micros Player::clockTime() const {
    if (!running_)
        return anchorItem_;
    if (soundLeads() && engine_) {
        // Never back: the sound may start a little behind where the wall clock had got to.
        if (auto heard = engine_->soundPosition())
            return std::max(*heard, anchorItem_);
    }
    // With the anchor at 10'000'000, 500'000 of wall time at rate 4 gives 12'000'000.
    return anchorItem_ + Micros(double(clock_->now() - anchorReal_) * rate_);
}

std::optional<qint64> Player::currentTime() const {
    if (!item_)
        return std::nullopt;
    if (seek_)
        return clamped(seek_->target);
    return clamped(clockTime());
}

TimeControl Player::timeControlStatus() const {
    if (rate_ == 0)
        return TimeControl::Paused;
    return running_ ? TimeControl::Playing : TimeControl::WaitingToPlay;
}

void Player::updateRunning() {
    const bool run = item_ && engine_ && ready_ && !failed_ && !soundOpening_ && rate_ != 0 && !seek_ &&
                     !buffering_ && !ended_;
    if (run == running_)
        return;
    // Read before `running_` changes, since `clockTime` depends on it: stopping keeps the time
    // reached, starting goes on from the anchor.
    anchorItem_ = clamped(clockTime());
    anchorReal_ = clock_->now();
    running_ = run;
    if (engine_) {
        engine_->setPlayhead(anchorItem_);
        engine_->setRunning(run);
    }
    if (run)
        nextTick_ = anchorItem_ + interval_;
    if (item_)
        timer_.start(run || seek_ ? pollPlaying : pollPaused);
}

void Player::setRate(double rate) {
    rate = snappedRate(rate);
    if (rate == rate_)
        return;
    const double old = rate_;
    // The time so far is booked at the old rate. Otherwise two seconds played at 1 would count as
    // eight after a change to 4.
    if (running_) {
        anchorItem_ = clamped(clockTime());
        anchorReal_ = clock_->now();
    }
    rate_ = rate;
    if (rate != 0)
        ended_ = false; // play at the end reaches the end again
    if (engine_)
        engine_->setRate(rate);
    updateRunning();
    emit rateChanged(rate);
    // Only starting or stopping play sends a time; a change from 1 to 2 does not.
    if ((old == 0) != (rate == 0))
        tickLater();
}

void Player::tickLater() {
    const quint64 serial = serial_;
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (serial != serial_ || !item_)
                return;
            if (auto now = currentTime())
                emit periodicTime(*now);
        },
        Qt::QueuedConnection);
}

void Player::finishSeekLater(quint64 id) {
    QMetaObject::invokeMethod(
        this, [this, id] { emit seekFinished(id, false); }, Qt::QueuedConnection);
}

quint64 Player::seek(qint64 target, qint64 toleranceBefore, qint64 toleranceAfter) {
    const quint64 id = ++lastSeekId_;
    // Past this check an engine exists, because an item without a source maker is marked failed at
    // once. A refused seek still gets its own id and a `seekFinished`.
    if (!item_ || failed_ || (ready_ && !info_.seekable)) {
        finishSeekLater(id);
        return id;
    }
    if (seek_)
        finishSeekLater(seek_->id);
    if (running_) {
        anchorItem_ = clamped(clockTime());
        anchorReal_ = clock_->now();
    }
    target = clamped(target);
    seek_ = PendingSeek{id, target};
    // The new epoch comes first: the engine stamps the landing pictures with it, and `poll` takes
    // no others.
    startEpoch();
    engine_->seek(id, epoch_, target, std::max<qint64>(0, toleranceBefore),
                  std::max<qint64>(0, toleranceAfter));
    updateRunning();
    return id;
}

void Player::startEpoch() {
    ++epoch_;
    // Lets the next poll take the first picture whatever its time, so a seek shows its landing
    // while paused.
    shownThisEpoch_ = false;
    ended_ = sourceEnded_ = buffering_ = false;
}

void Player::setVolume(float volume) {
    // NaN would pass through the clamp, so it is caught first; infinity mutes too.
    volume_ = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 0.0f;
    if (engine_)
        engine_->setVolume(volume_);
}

void Player::setPictureBox(QSize box) {
    box_ = box;
    if (engine_)
        engine_->setPictureBox(box);
}

void Player::setPeriodicInterval(qint64 interval) {
    interval_ = std::max<qint64>(0, interval);
    nextTick_ = clamped(clockTime()) + interval_;
}

Player::Statistics Player::statistics() const {
    Statistics result = stats_;
    if (engine_)
        result.dropped += engine_->lateDropped();
    return result;
}

void Player::poll() {
    retire();
    if (!engine_ || !ready_ || failed_)
        return;
    const quint64 serial = serial_;
    Micros t = clockTime();
    if (running_ && soundLeads()) {
        // Keep the wall clock in step with the sound, so it can take over if the sound runs dry.
        anchorItem_ = t;
        anchorReal_ = clock_->now();
    }
    if (running_)
        engine_->setPlayhead(t);

    auto take = engine_->take(epoch_, t, !shownThisEpoch_);
    stats_.dropped += take.dropped;
    // A picture too late to be drawn has no image: the one on show stays.
    if (take.picture && !take.picture->image.isNull()) {
        frame_ = std::move(take.picture->image);
        frameEnd_ = take.picture->pts + take.picture->duration;
        shownThisEpoch_ = true;
        ++stats_.presented;
        emit frameAvailable();
        if (serial != serial_)
            return;
    }

    // Without sound to lead, the clock waits for pictures that are late in coming (a slow stream).
    if (running_ && !soundLeads() && info_.hasVideo && take.starved && t > frameEnd_ + starvedAfter) {
        buffering_ = true;
        updateRunning();
    } else if (buffering_ && !take.starved) {
        // Pictures are queued again, or none are left to wait for.
        buffering_ = false;
        updateRunning();
    }

    if (!running_)
        return;
    t = clamped(clockTime());
    if (interval_ > 0 && t >= nextTick_) {
        // Ticks missed between polls merge into one: due at 1'000'000 with an interval of 250'000
        // and the clock at 1'600'000, one signal goes out and the next is due at 1'750'000.
        while (nextTick_ <= t)
            nextTick_ += interval_;
        emit periodicTime(t);
        if (serial != serial_ || !running_)
            return;
    }
    // A known duration decides alone. Without one, the source must have ended, its pictures be
    // used up and the sound have stopped.
    const bool atEnd =
        info_.duration ? t >= *info_.duration : (sourceEnded_ && take.ended && !engine_->soundPosition());
    if (rate_ > 0 && atEnd)
        reachEnd();
}

void Player::reachEnd() {
    const quint64 serial = serial_;
    // Taken while the rate still counts, so the clock rests at the end.
    anchorItem_ = clamped(clockTime());
    anchorReal_ = clock_->now();
    ended_ = true;
    rate_ = 0;
    if (engine_)
        engine_->setRate(0);
    updateRunning();
    emit rateChanged(0);
    if (serial != serial_)
        return;
    // Queued, so this last time arrives after `reachedEnd`.
    tickLater();
    emit reachedEnd(serial);
}

} // namespace media
