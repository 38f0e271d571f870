// Sound devices that hang in opening or in closing until the test lets them go, as a sound server waiting on
// a child process does, or that take their time to open, as Bluetooth and HDMI devices do. For test programs
// that link the media engine.
#pragma once

#include <GuiApplication.h>

#include <Media/SoundOutput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testsupport {

class HangingSound {
public:
    enum class Hangs { inOpening, inClosing, aWhileInOpening };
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
    // Frames of sound, not silence, that the devices have played.
    long heard() const { return gate_->heard.load(); }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        int entered = 0;
        std::atomic<int> made{0};
        std::atomic<long> heard{0};

        void hang() {
            std::unique_lock lock(mutex);
            ++entered;
            wake.wait(lock, [this] { return open; });
        }
    };

    // Unless it hangs in opening, it opens and pulls a buffer's worth of sound in real time until closed.
    class Device final : public media::SoundDevice {
    public:
        static constexpr int bufferFrames = 1024;

        Device(std::shared_ptr<Gate> gate, Hangs where) : gate_(std::move(gate)), where_(where) {
            ++gate_->made;
        }
        ~Device() override {
            running_ = false;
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
            puller_ = std::thread([this, pull = std::move(pull)] {
                std::vector<float> buffer(bufferFrames * media::SoundOutput::channels);
                const auto period =
                    std::chrono::microseconds(bufferFrames * 1'000'000LL / media::SoundOutput::sampleRate);
                for (auto next = std::chrono::steady_clock::now(); running_; next += period) {
                    if (!paused_) {
                        pull(buffer.data(), bufferFrames);
                        if (std::any_of(buffer.begin(), buffer.end(), [](float v) { return v != 0; }))
                            gate_->heard += bufferFrames;
                    }
                    std::this_thread::sleep_until(next + period);
                }
            });
            return bufferFrames;
        }
        void setPaused(bool paused) override { paused_ = paused; }

    private:
        std::shared_ptr<Gate> gate_;
        Hangs where_;
        std::atomic<bool> running_{true};
        std::atomic<bool> paused_{true};
        std::thread puller_;
    };

    Hangs where_;
    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace testsupport
