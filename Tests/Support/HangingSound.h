// Sound devices that hang in opening until the test lets them go, as a sound server waiting on a child
// process does. For test programs that link the media engine.
#pragma once

#include <GuiApplication.h>

#include <Media/SoundOutput.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace testsupport {

class HangingSound {
public:
    HangingSound() = default;
    HangingSound(const HangingSound&) = delete;
    HangingSound& operator=(const HangingSound&) = delete;

    // Lets every opening go (as no device) and waits until the sound thread is free for later tests.
    ~HangingSound() {
        {
            std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->wake.notify_all();
        guiapp::waitUntil(
            [] {
                media::SoundOutput::Opening probe({});
                return !probe.hopeless() &&
                       guiapp::waitUntil([&] { return probe.result().has_value(); }, 5000);
            },
            20000);
    }

    media::SoundDeviceMaker maker() const {
        return [gate = gate_] { return std::make_unique<Device>(gate); };
    }

    // Openings that have started to hang.
    int hanging() const {
        std::lock_guard lock(gate_->mutex);
        return gate_->entered;
    }

private:
    struct Gate {
        mutable std::mutex mutex;
        std::condition_variable wake;
        bool open = false;
        int entered = 0;
    };

    class Device final : public media::SoundDevice {
    public:
        explicit Device(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
        int open(Pull) override {
            std::unique_lock lock(gate_->mutex);
            ++gate_->entered;
            gate_->wake.wait(lock, [this] { return gate_->open; });
            return 0;
        }
        void setPaused(bool) override {}

    private:
        std::shared_ptr<Gate> gate_;
    };

    std::shared_ptr<Gate> gate_ = std::make_shared<Gate>();
};

} // namespace testsupport
