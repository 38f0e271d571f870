// Sound devices as people's sound servers behave: ones that hang in opening or in closing until the test lets
// them go (a server waiting on a child process), that take their time to open (Bluetooth, HDMI), that stop
// taking samples while playing (a stuck sink, a stopped server), that fail to open, or that go away and come
// back (a server that dies and is started again). For test programs that link the media engine.
#pragma once

#include <GuiApplication.h>

#include <Media/SoundOutput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class HangingSound {
public:
    enum class Hangs { inOpening, inClosing, aWhileInOpening, never };
    static constexpr auto aWhile = std::chrono::milliseconds(300);

    explicit HangingSound(Hangs where = Hangs::inOpening) : where_(where) {}
    HangingSound(const HangingSound&) = delete;
    HangingSound& operator=(const HangingSound&) = delete;

    // Lets every device go (an opening as no device) and waits until the sound thread is free for later
    // tests.
    ~HangingSound() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
            gate_->stalled = false;
        }
        gate_->wake.notify_all();
        guiapp::waitUntil(
            [] {
                media::SoundOutput::Opening probe({});
                return guiapp::waitUntil([&] { return probe.result().has_value(); }, 5000);
            },
            20000);
    }

    media::SoundDeviceMaker maker() const {
        return [gate = gate_, where = where_] { return std::make_unique<Device>(gate, where); };
    }

    // Devices that have started to hang.
    int hanging() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->entered;
    }
    int made() const { return gate_->made.load(); }
    // Frames of sound, not silence, that the devices have played where someone hears them.
    long heard() const { return gate_->heard.load(); }

    // The devices stop taking samples, as under a stopped server, until resume(); with `trickle`, each takes
    // one buffer that often meanwhile (a stopped server's last requests, a server that wakes now and then).
    void stall(std::chrono::milliseconds trickle = {}) {
        std::lock_guard lock(gate_->mutex);
        gate_->stalled = true;
        gate_->trickle = trickle;
    }
    void resume() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->stalled = false;
        }
        gate_->wake.notify_all();
    }
    // The next `count` openings fail, saying `reason`.
    void failOpenings(int count, std::string reason) {
        std::lock_guard lock(gate_->mutex);
        gate_->failures = count;
        gate_->reason = std::move(reason);
    }
    // The server goes away: open devices say `reason` and play into nothing (taking samples in real time, as
    // SDL's do); openings fail with `reason` until comeBack().
    void vanish(std::string reason) {
        std::lock_guard lock(gate_->mutex);
        gate_->gone = true;
        gate_->reason = std::move(reason);
        ++gate_->server;
    }
    void comeBack() {
        std::lock_guard lock(gate_->mutex);
        gate_->gone = false;
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        int entered = 0;
        std::atomic<int> made{0};
        std::atomic<long> heard{0};
        bool stalled = false;
        std::chrono::milliseconds trickle{0};
        int failures = 0;
        bool gone = false;
        int server = 0; // each vanishing ends the server the devices were opened on
        std::string reason;

        void hang() {
            std::unique_lock lock(mutex);
            ++entered;
            wake.wait(lock, [this] { return open; });
        }
    };

    // Unless it hangs or fails in opening, it opens and pulls a buffer's worth of sound in real time until
    // closed.
    class Device final : public media::SoundDevice {
    public:
        static constexpr int bufferFrames = 1024;

        Device(std::shared_ptr<Gate> gate, Hangs where) : gate_(std::move(gate)), where_(where) {
            ++gate_->made;
        }
        ~Device() override {
            {
                std::lock_guard lock(gate_->mutex);
                running_ = false;
            }
            gate_->wake.notify_all();
            if (puller_.joinable())
                puller_.join();
            if (where_ == Hangs::inClosing)
                gate_->hang();
        }
        int open(Pull pull) override {
            if (where_ == Hangs::inOpening) {
                gate_->hang();
                return 0;
            }
            if (where_ == Hangs::aWhileInOpening)
                std::this_thread::sleep_for(aWhile);
            {
                std::lock_guard lock(gate_->mutex);
                if (gate_->gone || gate_->failures > 0) {
                    gate_->failures = std::max(0, gate_->failures - 1);
                    failure_ = gate_->reason;
                    return 0;
                }
                server_ = gate_->server;
            }
            puller_ = std::thread([this, pull = std::move(pull)] {
                std::vector<float> buffer(bufferFrames * media::SoundOutput::channels);
                const auto period =
                    std::chrono::microseconds(bufferFrames * 1'000'000LL / media::SoundOutput::sampleRate);
                for (auto next = std::chrono::steady_clock::now(); running_; next += period) {
                    {
                        std::unique_lock lock(gate_->mutex);
                        if (gate_->stalled) {
                            const auto going = [this] { return !gate_->stalled || !running_; };
                            if (gate_->trickle.count() > 0)
                                gate_->wake.wait_for(lock, gate_->trickle, going);
                            else
                                gate_->wake.wait(lock, going);
                            next = std::chrono::steady_clock::now();
                        }
                    }
                    if (!paused_) {
                        pull(buffer.data(), bufferFrames);
                        if (fault().empty() &&
                            std::any_of(buffer.begin(), buffer.end(), [](float v) { return v != 0; }))
                            gate_->heard += bufferFrames;
                    }
                    std::this_thread::sleep_until(next + period);
                }
            });
            return bufferFrames;
        }
        void setPaused(bool paused) override { paused_ = paused; }
        std::string fault() const override {
            std::lock_guard lock(gate_->mutex);
            if (!failure_.empty())
                return failure_;
            return server_ != gate_->server ? gate_->reason : std::string();
        }

    private:
        std::shared_ptr<Gate> gate_;
        Hangs where_;
        std::atomic<bool> running_{true};
        std::atomic<bool> paused_{true};
        std::thread puller_;
        std::string failure_; // set in opening, before the device is handed on
        int server_ = 0;
    };

    Hangs where_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace testsupport
