// Records a capture device (a camera, a microphone, the screen) into an H.264 + AAC QuickTime movie, with a
// live preview. Devices are libavdevice inputs, so a `lavfi` source can stand in for any of them.
#pragma once

#include <Media/MediaError.h>
#include <Media/Time.h>

#include <QImage>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace media {

// One libavdevice input: format "v4l2", "pulse", "alsa", "x11grab" or "lavfi", its device name, its options.
struct CaptureInput {
    std::string format;
    std::string url;
    std::vector<std::pair<std::string, std::string>> options;
};

// A rectangle in the source picture's pixels.
struct CaptureRect {
    int x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const CaptureRect&, const CaptureRect&) = default;
};

struct CaptureSettings {
    CaptureInput picture;
    std::vector<CaptureInput> sounds; // tried in order; the first that opens is used
    int width = 0;                    // the take's picture size; 0 keeps the source's own
    int height = 0;
    Rational frameRate{30, 1};
    std::vector<std::pair<std::string, std::string>> encoderOptions{{"preset", "veryfast"}, {"crf", "20"}};
    QSize previewSize{640, 360}; // previews fit inside; empty: no preview
    // Pictures waiting for the encoder, at most this many and this many bytes; past half of it the take is
    // thinned (`Thinning`), and a full queue drops every picture.
    int pictureQueue = 30;
    std::int64_t pictureQueueBytes = 256ll << 20;
};

// Which pictures a take keeps while its encoder is behind. Until the queue is half full every picture is
// kept, so a busy moment loses nothing; past that the share kept shrinks with the room left, and the pictures
// kept are spread evenly, so a machine that cannot keep up thins the whole take instead of keeping its first
// second whole and little after it.
class Thinning {
public:
    // fill: how full the queue is, from 0 (empty) to 1 (full).
    bool keep(double fill);

private:
    double credit_ = 0;
};

// Says what to paint black in each picture, from where its grab stands among what the masker follows.
class CaptureMasker {
public:
    virtual ~CaptureMasker() = default;
    // On the picture thread, just before the device is read and just after: a moment in the masker's own
    // order, growing from one call to the next.
    virtual std::uint64_t mark() = 0;
    // On the writing thread, for pictures in the order they were grabbed: what to paint black, in the
    // picture's pixels, in one grabbed between the marks `from` and `to`, at `time` (µs, the capture's
    // clock).
    virtual std::vector<CaptureRect> masks(std::uint64_t from, std::uint64_t to, std::int64_t time) = 0;
};

// What a finished recording did.
struct CaptureCounts {
    std::int64_t pictures = 0; // written
    std::int64_t dropped = 0;  // left out because the encoder fell behind
    std::int64_t duration = 0; // microseconds from the first picture to the stop
};

class Capture {
public:
    // Both are called on a thread of the capture.
    using PreviewHandler = std::function<void(const QImage&)>;
    // finished: the file is complete under `path`; status: what went wrong, also for a finished file whose
    // device failed before Stop (success for a take that was dropped or ended well).
    using FinishHandler = std::function<void(const std::string& path, bool finished, const Status& status,
                                             const CaptureCounts&)>;
    // The picture device failed while no take was being recorded.
    using FailHandler = std::function<void(const MediaError&)>;

    // Opens the devices; blocks while they open, so call it off the main thread. Sound devices that cannot
    // be opened leave a capture without sound (soundError() says why: a refusal of access when one was
    // refused, else the last failure); a picture device that cannot is the error, with FFmpeg's code.
    static Result<std::unique_ptr<Capture>> open(const CaptureSettings& settings);
    ~Capture(); // stops the threads; a take still running is dropped, one asked to stop is finished
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::optional<MediaError>& soundError() const { return soundError_; }
    // The picture device stopped giving pictures: nothing more can be recorded.
    bool deviceEnded() const { return deviceEnded_; }
    bool hasSound() const;
    QSize pictureSize() const;

    // Starts reading the devices. Handlers may be empty.
    void start(PreviewHandler preview, FailHandler failed);
    // Pictures from now on go into a new movie at `path` (written under a hidden name until it is complete).
    // Refused (false) while an earlier recording is still being written or the devices have stopped.
    bool startRecording(const std::string& path, FinishHandler done);
    // Ends the recording: the file is finished, or with `discard` dropped. `done` is called either way.
    void stopRecording(bool discard);
    // The size of the takes recorded from now on; 0 × 0 keeps the source's own.
    void setTakeSize(int width, int height);
    // Areas painted black in every recorded picture from now on.
    void setMasks(std::vector<CaptureRect> masks);
    // Areas painted black in each picture as the masker says, besides the masks above; set before start().
    void setMasker(std::shared_ptr<CaptureMasker> masker);
    // Asks the device threads to end without waiting for them.
    void stop();

    struct Recording;

private:
    Capture() = default;
    struct Source;
    void readPictures();
    void readSound();
    void ended(const MediaError& error);
    std::shared_ptr<Recording> current();

    CaptureSettings settings_;
    std::unique_ptr<Source> picture_;
    std::unique_ptr<Source> sound_;
    std::optional<MediaError> soundError_;
    PreviewHandler preview_;
    FailHandler failed_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> deviceEnded_{false};
    std::mutex lock_;
    std::shared_ptr<Recording> recording_;
    std::vector<CaptureRect> masks_;
    std::shared_ptr<CaptureMasker> masker_;
    std::thread pictureThread_;
    std::thread soundThread_;
};

} // namespace media
