/*
 * Opens a camera on a worker thread, shows its pictures as a preview and records takes from it
 * into files. prepare() runs the opening attempts and hands their result to prepared(), which
 * keeps the capture, starts the picture flow and sets ready_; until then record() does nothing.
 * The capture's callbacks don't change the recorder directly but post to it through the link.
 * stop() just asks the capture to end the recording and leaves the recording flag as it is.
 */
#include <Vantrel/Services/CaptureLink.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/TakeRecorder.h>

extern "C" {
#include <libavutil/error.h>
}

#include <QDir>
#include <QFile>

#include <cerrno>

namespace vantrel {

namespace {

const QString notAllowed = QStringLiteral("The camera is not allowed.");
const QString noCamera = QStringLiteral("No camera is connected.");
const QString notOpened = QStringLiteral("The camera could not be opened.");
const QString cannotRecord = QStringLiteral("The camera could not record.");
const QString notFinished = QStringLiteral("The camera take did not finish.");
const QString noMicrophone = QStringLiteral("The microphone is not allowed. This take has picture only.");

bool refusal(int code) {
    return code == AVERROR(EACCES) || code == AVERROR(EPERM);
}

// Picks nodes in three steps: those whose id matches, else the first listed camera, else the first
// /dev/video* entry. An empty id matches nothing and so falls through to the default. Each node
// gives two ways, the mjpeg mode before the camera's own defaults.
std::vector<media::CaptureInput> systemCamera(const QString& deviceID) {
    const auto cameras = Handoff::cameras();
    std::vector<QString> nodes;
    for (const auto& camera : cameras)
        if (camera.uniqueID == deviceID && !deviceID.isEmpty())
            nodes.push_back(camera.node);
    if (nodes.empty() && !cameras.isEmpty())
        nodes.push_back(cameras.front().node);
    if (nodes.empty()) {
        // A node we may not open is left out of the list, yet it is a camera: opening it says so.
        const auto present = QDir(QStringLiteral("/dev")).entryList({QStringLiteral("video*")}, QDir::System);
        if (!present.isEmpty())
            nodes.push_back(QStringLiteral("/dev/") + present.front());
    }
    std::vector<media::CaptureInput> ways;
    for (const auto& node : nodes) {
        const auto name = QFile::encodeName(node).toStdString();
        // A compressed 1280 × 720 at 30 fps where the camera offers one, else what it gives by default.
        ways.push_back(
            {"v4l2", name, {{"input_format", "mjpeg"}, {"video_size", "1280x720"}, {"framerate", "30"}}});
        ways.push_back({"v4l2", name, {}});
    }
    return ways;
}

} // namespace

TakeDevices TakeDevices::system() {
    return {systemCamera,
            [] {
                return std::vector<media::CaptureInput>{{"pulse", "default", {}}, {"alsa", "default", {}}};
            },
            [] { return Handoff::moviesFolder(); }};
}

// The worker's outcome: either capture is set or problem says why not. A note can come with a
// working capture.
struct TakeRecorder::Prepared {
    std::shared_ptr<media::Capture> capture;
    QString problem;
    QString note;
};

TakeRecorder::TakeRecorder(TakeDevices devices, QObject* parent)
    : TakeLifecycle(notFinished, parent), devices_(std::move(devices)) {}

void TakeRecorder::prepare(const QString& deviceID) {
    if (prepared_ || closed_)
        return;
    prepared_ = true;
    deviceID_ = deviceID;
    auto devices = devices_;
    // The worker gets copies of the devices and the id, so it reads no member of the recorder
    // while it runs.
    continueOn(QtConcurrent::run([devices, deviceID] {
                   Prepared result;
                   const auto ways =
                       devices.camera ? devices.camera(deviceID) : std::vector<media::CaptureInput>{};
                   if (ways.empty()) {
                       result.problem = noCamera;
                       return result;
                   }
                   media::CaptureSettings settings;
                   if (devices.microphones)
                       settings.sounds = devices.microphones();
                   media::Status failure = media::success(); // how the last way to open it went
                   // The first way that opens wins. A camera that rejects the mjpeg mode with,
                   // say, an invalid-argument error still gets its default mode tried.
                   for (const auto& way : ways) {
                       settings.picture = way;
                       auto opened = media::Capture::open(settings);
                       if (opened) {
                           result.capture = std::move(*opened);
                           break;
                       }
                       failure = opened.error();
                       if (refusal(failure.error().code) || failure.error().code == AVERROR(EBUSY))
                           break; // another way to open it would be refused the same
                   }
                   if (!result.capture) {
                       // There was at least one way, so without a capture this is the last
                       // attempt's error and not the initial success.
                       result.problem = refusal(failure.error().code) ? notAllowed : notOpened;
                       return result;
                   }
                   // A sound error doesn't fail the opening: a denied microphone leaves a note,
                   // any other sound error leaves none.
                   if (const auto& sound = result.capture->soundError(); sound && refusal(sound->code))
                       result.note = noMicrophone;
                   return result;
               }),
               this, [this](const Prepared& result) { prepared(result); });
}

void TakeRecorder::prepared(const Prepared& result) {
    // The recorder may have closed while the worker was still opening the camera; the capture is
    // then retired and never started.
    if (closed_) {
        retireCapture(result.capture, this, [] {});
        return;
    }
    if (!result.note.isEmpty()) {
        note_ = result.note;
        emit noteChanged();
    }
    if (!result.capture) {
        setProblem(result.problem);
        return;
    }
    capture_ = result.capture;
    // The newest picture waits in a slot; one hop to the main thread at a time carries it.
    struct Slot {
        std::mutex lock;
        QImage image;
        bool posted = false;
    };
    auto slot = std::make_shared<Slot>();
    auto link = link_;
    capture_->start(
        [this, slot, link](const QImage& image) {
            std::lock_guard guard(slot->lock);
            slot->image = image;
            // The hop already under way will pick up this newer image, so pictures that outrun the
            // main thread replace each other instead of queueing up.
            if (slot->posted)
                return;
            slot->posted = true;
            link->post([this, slot] {
                {
                    std::lock_guard guard(slot->lock);
                    preview_ = std::move(slot->image);
                    // Lowered under the same lock that guards taking the image, so a picture that
                    // arrives afterwards posts a hop of its own.
                    slot->posted = false;
                }
                emit previewChanged();
            });
        },
        [this, link](const media::MediaError& error) {
            link->post([this, text = QString::fromStdString(error.text)] { setProblem(text); });
        });
    ready_ = true;
    emit readyChanged();
}

void TakeRecorder::record() {
    if (!ready_ || recording() || closed_ || !capture_)
        return;
    if (capture_->deviceEnded()) {
        setProblem(cannotRecord); // and the take it gave stays
        return;
    }
    // Follows the checks above, so a start they refuse returns before the earlier take is touched.
    dropTake();
    const auto path = claimTake(devices_.folder, QStringLiteral("Take"));
    if (!path)
        return;
    if (!startWriting(*path)) {
        removeTake(*path);
        setProblem(cannotRecord);
        return;
    }
    // Set only once writing has begun; a failed start removes the claimed file and leaves writing_
    // and the recording flag alone.
    writing_ = *path;
    setRecording(true);
    setProblem({});
}

void TakeRecorder::stop() {
    if (recording() && capture_)
        capture_->stopRecording(false);
}

} // namespace vantrel
