// The worker of one installed player item: reads its source on a thread of its own and keeps a few pictures
// and a little sound ahead of the clock. The player on the main thread takes what is due; nothing here blocks
// it.
#pragma once

#include <Media/PlaybackSource.h>
#include <Media/SoundOutput.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace media {

class PlaybackEngine {
public:
    struct Event {
        enum class Kind { Opened, Failed, SeekDone, Ended, Sound };
        Kind kind = Kind::Opened;
        SourceInfo info;
        // Opened: the item's clock may wait for the player's speaker, and a Sound event follows. Sound: the
        // speaker plays the item's sound (again), or it plays silent from now on, with `failure` saying why
        // once. The sound may come back later with another Sound event.
        bool sound = false;
        QString failure;
        // Sound: the device has taken samples steadily, the first time for the item and again after each
        // `failure`; what was said of the sound is no longer true.
        bool steady = false;
        std::uint64_t seekId = 0;
        bool completed = false;
        std::uint64_t epoch = 0;
    };
    using Post = std::function<void(Event)>;                              // called on the engine's thread
    using SourceMaker = std::function<std::unique_ptr<PlaybackSource>()>; // likewise

    // `epoch` stamps every picture until the first seek; the item's sound plays on `speaker` (none: silent),
    // which the engine gives back when it ends.
    PlaybackEngine(SourceMaker makeSource, std::uint64_t epoch, std::shared_ptr<Speaker> speaker, Post post);
    ~PlaybackEngine(); // stops and waits for the thread
    PlaybackEngine(const PlaybackEngine&) = delete;
    PlaybackEngine& operator=(const PlaybackEngine&) = delete;

    void start();
    void stop(); // asks the thread to end, without waiting
    bool finished() const { return finished_.load(); }

    // Main thread. A newer seek replaces a waiting one and abandons the one in hand.
    void seek(std::uint64_t id, std::uint64_t epoch, Micros target, Micros before, Micros after);
    void setRate(double rate);     // play starting again (from 0) asks again for a device that failed
    void setRunning(bool running); // the clock runs: sound plays
    void setVolume(float gain);
    void setPlayhead(Micros t);    // pictures that end before this are not worth drawing
    void setPictureBox(QSize box); // see PlaybackSource::setPictureBox

    struct Take {
        std::optional<Picture> picture;
        std::uint64_t dropped = 0; // pictures passed over
        bool starved = false;      // nothing queued, more to come
        bool ended = false;        // nothing queued, nothing more to come
    };
    // The newest picture of `epoch` due at t, dropping the ones before it; with `first`, whatever comes
    // first.
    Take take(std::uint64_t epoch, Micros t, bool first);
    // Item time at the speaker while the item's sound plays.
    std::optional<Micros> soundPosition() const;
    std::uint64_t lateDropped() const { return lateDropped_.load(); }

private:
    struct Seek {
        std::uint64_t id = 0;
        std::uint64_t epoch = 0;
        Micros target = 0;
        Micros before = 0;
        Micros after = 0;
    };
    struct Queued {
        Picture picture;
        std::uint64_t epoch = 0;
    };
    class Stretcher;

    void run();
    bool open();        // the source, then the speaker; false when the source cannot open
    void settleSound(); // asks the speaker until it answers, and takes its device when lent
    void watchSound();  // a device that stalls, comes back or goes away
    void postSound(bool playing, const std::string& failure);
    void soundBehindTheClock(); // the sound is read again from where the clock is before it plays
    void doSeek(const Seek& seek);
    // Reading starts again at `at`: the sound read ahead is let go, and with a seek's `epoch` the pictures.
    void startOver(Micros at, std::optional<std::uint64_t> epoch);
    void endBoth(); // after a failed move: nothing more is read until the next seek
    // One turn of work: follow the rate, make a move the clock waits for, read ahead, say the end.
    void step();
    void followRate(bool nowAudible);
    void moveToTheClock();
    void readAhead(bool nowAudible);
    void readSound();   // a failure is said and ends the sound
    void readPicture(); // likewise the pictures
    void noteTheEnd(bool nowAudible);
    bool workWanted() const;     // mutex_ held
    bool picturesWanted() const; // mutex_ held
    bool soundWanted(bool nowAudible) const;
    std::chrono::milliseconds idleFor() const; // mutex_ held
    void fail(const MediaError& error);
    bool audible() const;
    void applyPictureBox(); // the source draws for the newest box

    // Shared with the main thread, under mutex_.
    struct Shared {
        bool stop = false;
        std::optional<Seek> pendingSeek; // the newest seek not yet begun
        std::deque<Queued> queue;        // pictures ahead of the clock
        std::uint64_t epoch = 0;         // of the seek begun last
        bool hasVideo = false;
        bool videoEnded = false;
        QSize box;
    };
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    Shared shared_;
    // Set by the main thread, read by the engine.
    std::atomic<double> rate_{0};
    std::atomic<bool> running_{false};
    std::atomic<Micros> playhead_{0};
    std::atomic<float> volume_{1};
    std::atomic<bool> askAgain_{false}; // play started: a device that failed is tried again
    // The main thread's: the engine's thread, and what it reads of the engine's work.
    std::thread thread_;
    std::atomic<bool> finished_{false};
    std::atomic<std::uint64_t> lateDropped_{0};

    // The speaker: set and used on the engine's thread; the main thread uses it under soundMutex_.
    mutable std::mutex soundMutex_;
    std::unique_ptr<SoundOutput> sound_;

    // Engine thread only (the first three are given at construction).
    SourceMaker makeSource_;
    std::shared_ptr<Speaker> speaker_;
    Post post_;
    std::unique_ptr<PlaybackSource> source_;
    SourceInfo info_;
    bool soundWaiting_ = false;   // asking the speaker
    bool clockWaits_ = false;     // the player's clock waits for the speaker's first answer
    bool unansweredSaid_ = false; // in this asking
    bool soundGivenUp_ = false;   // failed or went away: asked again when play starts again
    bool soundBehind_ = false;    // the source's sound is not where the clock is
    bool catchingUp_ = false;     // after a move made while the clock runs: sound it has passed is dropped
    bool stalled_ = false;        // the device takes no samples
    bool stallSaid_ = false;
    std::uint64_t stallPulls_ = 0; // the device's pulls when it stalled
    // When the device last took samples before it stalled; kept through what it takes now and then, until it
    // takes samples steadily again.
    std::optional<std::chrono::steady_clock::time_point> stallSince_;
    std::optional<std::chrono::steady_clock::time_point> steadySince_; // taking samples, no stall since
    std::uint64_t steadyPulls_ = 0;                                    // the device's pulls then
    bool steadySaid_ = false; // since the item began or last said it plays silent
    std::unique_ptr<Stretcher> stretcher_;
    std::optional<Micros> repositionTo_; // a move made once the clock runs
    std::optional<Picture> lastLanding_;
    QSize sourceBox_;
    bool soundEnded_ = false;
    bool soundSkipped_ = false;
    bool skipping_ = false;
    bool endPosted_ = false;
    Micros nextPicturePts_ = 0;
    Micros nextSoundPts_ = 0;
};

} // namespace media
