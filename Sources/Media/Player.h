// Plays one item at a time: play, pause, forward rates, exact and tolerant seeks, volume, the periodic time
// signal and the end signal. Main thread only; nothing here waits for media work.
#pragma once

#include <Media/PlaybackClock.h>
#include <Media/PlaybackEngine.h>
#include <Media/PlayerItem.h>

#include <QImage>
#include <QObject>
#include <QTimer>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace media {

enum class TimeControl { Paused, WaitingToPlay, Playing };

class Player : public QObject {
    Q_OBJECT

public:
    explicit Player(QObject* parent = nullptr); // the sound plays on the system's device
    // The sound plays on devices `makeSound` makes.
    explicit Player(SoundDeviceMaker makeSound, QObject* parent = nullptr);
    // Playback follows `clock` instead of the sound device, and no sound device is opened.
    explicit Player(std::shared_ptr<const PlaybackClock> clock, QObject* parent = nullptr);
    ~Player() override;

    // nullptr removes the item. The serial changes before this returns; nothing of the old item arrives
    // after.
    void replaceCurrentItem(std::shared_ptr<PlayerItem> item);
    std::shared_ptr<PlayerItem> currentItem() const { return item_; }
    quint64 currentItemSerial() const { return serial_; } // 0 without an item

    void play() { setRate(1); }
    void pause() { setRate(0); }
    void setRate(double rate); // 0, 1, 2, 4 or 8; anything below 0 counts as 0
    double rate() const { return rate_; }
    TimeControl timeControlStatus() const;

    // Item time: a pending seek's target; after a seek while paused, its target; else the clock.
    std::optional<qint64> currentTime() const;
    // Without tolerance: the last picture at or before target, sound from exactly there. With tolerance: any
    // picture in [target - before, target + after]. Returns the seek's id for seekFinished.
    quint64 seek(qint64 target, qint64 toleranceBefore = 0, qint64 toleranceAfter = 0);
    // The newest seek's id, refused ones too: a time reported now is that seek's target or later play.
    quint64 lastSeekId() const { return lastSeekId_; }

    void setVolume(float volume); // linear gain 0...1; 0 is mute
    float volume() const { return volume_; }
    void
    setPeriodicInterval(qint64 interval); // item time between periodicTime signals while playing; 0: none

    // The stage's size in device pixels: pictures are made at the render size fitted inside it (empty: at
    // the render size).
    void setPictureBox(QSize box);
    QImage currentVideoFrame() const { return frame_; } // the picture on show

    struct Statistics {
        quint64 presented = 0;
        quint64 dropped = 0;
    };
    Statistics statistics() const;

signals:
    void periodicTime(qint64 time);
    void reachedEnd(quint64 itemSerial);
    void currentItemChanged(quint64 itemSerial);
    // The item could not be opened, or (when it had opened) a part of it could not be read.
    void itemFailed(quint64 itemSerial, QString reason);
    void seekFinished(quint64 seekId, bool completed);
    // The item plays silent from now on, and why: its sound device failed to open, went away or did not
    // answer. The sound comes back by itself when a stalled device takes samples again; a device that failed
    // or went away is tried again when play starts again and for the next item.
    void soundFailed(quint64 itemSerial, QString reason);
    // The item's sound plays: its device has taken samples steadily since the item began, or again since the
    // item said it plays silent. What soundFailed said is no longer true.
    void soundReturned(quint64 itemSerial);
    void rateChanged(double rate);
    void frameAvailable();

private:
    struct PendingSeek {
        quint64 id = 0;
        Micros target = 0;
    };

    Player(std::shared_ptr<const PlaybackClock> clock, SoundDeviceMaker makeSound, QObject* parent);
    void onEngineEvent(quint64 serial, const PlaybackEngine::Event& event);
    void poll();
    Micros clockTime() const;
    Micros clamped(Micros t) const;
    bool soundLeads() const;
    void updateRunning();
    void reachEnd();
    void dropPicture(); // the stage shows no picture until one comes
    // After a new item or a seek: pictures of earlier epochs are dropped, and the end is not reached.
    void startEpoch();
    void finishSeekLater(quint64 id);
    void tickLater();
    void retire();

    std::shared_ptr<const PlaybackClock> clock_;
    std::shared_ptr<Speaker> speaker_; // lent to each item's engine in turn; none: silent
    QTimer timer_;

    std::shared_ptr<PlayerItem> item_;
    quint64 serial_ = 0;
    std::unique_ptr<PlaybackEngine> engine_;
    std::vector<std::unique_ptr<PlaybackEngine>> retired_;
    bool ready_ = false;
    bool failed_ = false;
    bool hasSound_ = false;
    bool soundOpening_ = false; // the clock waits for the speaker, a short while at most
    SourceInfo info_;

    double rate_ = 0;
    float volume_ = 1;
    Micros interval_ = 0;
    std::uint64_t epoch_ = 0;
    quint64 lastSeekId_ = 0;
    std::optional<PendingSeek> seek_;

    bool running_ = false;
    bool buffering_ = false;
    bool ended_ = false;
    bool sourceEnded_ = false;
    Micros anchorItem_ = 0; // item time when the clock was last set
    Micros anchorReal_ = 0; // wall time then
    Micros nextTick_ = 0;

    QImage frame_;
    QSize box_;
    bool shownThisEpoch_ = false;
    Micros frameEnd_ = 0;
    Statistics stats_;
};

} // namespace media
