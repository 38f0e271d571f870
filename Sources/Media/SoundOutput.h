// The speaker: one sound device fed with chunks of item sound, and the clock that playback follows.
#pragma once

#include <Media/PlaybackClock.h>
#include <Media/Time.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

// 48 kHz stereo float, with the item time its samples stand for.
struct SoundChunk {
    std::vector<float> samples; // interleaved left, right
    Micros start = 0;           // item time of the first sample
    Micros span = 0; // item time covered: twice the chunk's length when it was made for double speed
    std::size_t frames() const { return samples.size() / 2; }
};

// The system's sound device (SDL2), or a stand-in in tests. Made, opened and destroyed on the sound thread
// only, where a device that hangs holds back nothing but later devices.
class SoundDevice {
public:
    // Fills `frames` interleaved stereo frames at SoundOutput::sampleRate; called on the device's own thread.
    using Pull = std::function<void(float* out, std::size_t frames)>;
    virtual ~SoundDevice() = default; // closes the device, after a running pull has returned
    // Starts the device paused; the frames of one device buffer, or 0 when there is no device.
    virtual int open(Pull pull) = 0;
    virtual void setPaused(bool paused) = 0; // any thread
    // Any thread, after open: why the device could not open, or why an open one went away (a sound server
    // that died); empty while it plays.
    virtual std::string fault() const { return {}; }
};
using SoundDeviceMaker = std::function<std::unique_ptr<SoundDevice>()>;
std::unique_ptr<SoundDevice> systemSoundDevice();

class SoundOutput {
public:
    static constexpr int sampleRate = 48'000;
    static constexpr int channels = 2;

    // A device being opened on the sound thread, behind any device the thread is still opening or closing.
    // Dropping it abandons the opening: a device that opens later is closed there.
    class Opening {
    public:
        explicit Opening(SoundDeviceMaker make);
        ~Opening();
        Opening(const Opening&) = delete;
        Opening& operator=(const Opening&) = delete;
        // nullopt while the device is opening; then the output, or nullptr when there is no device.
        std::optional<std::unique_ptr<SoundOutput>> result();
        std::string failure() const; // once result() gave nullptr: the device's reason, maybe empty

    private:
        struct Shared;
        std::shared_ptr<Shared> shared_;
    };

    ~SoundOutput(); // the device is closed on the sound thread; this does not wait
    SoundOutput(const SoundOutput&) = delete;
    SoundOutput& operator=(const SoundOutput&) = delete;

    void push(SoundChunk chunk);
    Micros queuedTime() const; // real time the queued samples take to play
    void clear();              // drops every queued sample, e.g. after a seek
    void setPaused(bool paused);
    void setVolume(float gain); // heard within one device buffer
    // Item time now at the speaker; nullopt before the first sample, while paused without a position, once
    // the queue has run dry, or while the device takes no samples (stalled): the picture then follows the
    // system clock.
    std::optional<Micros> position() const;

    // Real time the playing device has taken no samples for (0 while paused), and whether that is a stall:
    // longer than a few device buffers.
    Micros quietFor() const;
    bool stalled() const;
    std::uint64_t pulls() const; // how often the device has taken samples
    std::string fault() const;   // see SoundDevice::fault

private:
    struct Feed;
    SoundOutput(std::shared_ptr<Feed> feed, std::unique_ptr<SoundDevice> device);

    // Shared with the device's pull, which may run until the sound thread has closed the device.
    std::shared_ptr<Feed> feed_;
    std::unique_ptr<SoundDevice> device_;
};

// A player's one sound output: opened on the sound thread when an item first wants sound, then lent to one
// item after another, so that an edit never opens the device again. A device that failed to open or went
// away is opened again at the next asking. Any thread; nothing here waits.
class Speaker {
public:
    // The one deadline: an asking not answered this long (a device still opening, the item before still
    // holding it) is answered `unanswered`; the asker may go on asking and is lent the device when it comes.
    // A device that takes no samples this long while playing did not answer either.
    static constexpr std::chrono::seconds patience{2};
    // Whether a playing device that has taken no samples for `quiet` has run out the same deadline.
    static bool outwaited(Micros quiet) { return quiet >= std::chrono::microseconds(patience).count(); }

    // What the window says when the item plays without sound; `reason` is the device's own.
    static std::string unansweredSentence();
    static std::string failedSentence(const std::string& reason);
    static std::string lostSentence(const std::string& reason);

    explicit Speaker(SoundDeviceMaker make); // none: every item plays silent
    ~Speaker();                              // an opening still in hand is abandoned
    Speaker(const Speaker&) = delete;
    Speaker& operator=(const Speaker&) = delete;

    enum class Answer {
        wait,       // the device is opening, or the item before still has it
        lent,       // here it is, paused, with an empty queue
        silent,     // there is no device maker: every item plays silent
        unanswered, // as wait, past the deadline; ask again
        failed,     // the device could not be opened; `sentence` says why
    };
    struct Loan {
        Answer answer = Answer::wait;
        std::unique_ptr<SoundOutput> output; // when lent
        std::string sentence;                // when failed
    };
    // Opens the device when there is none (again after a failure) and lends it when it is free.
    Loan borrow();
    // Paused and emptied, for the next item; one that went away is closed and opened again at the next
    // asking.
    void giveBack(std::unique_ptr<SoundOutput> output);
    // Whether an item may hold its clock for the device a moment: no failure, no asking past the deadline.
    bool answersSoon();

private:
    std::mutex mutex_;
    SoundDeviceMaker make_;
    std::unique_ptr<SoundOutput::Opening> opening_;
    std::optional<std::chrono::steady_clock::time_point> askedSince_; // the asking not yet answered
    bool troubled_ = false; // the last device failed, went away, or did not answer in time
    bool lent_ = false;
    std::unique_ptr<SoundOutput> idle_;
};

} // namespace media
