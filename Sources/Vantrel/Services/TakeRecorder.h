// A camera take: the camera with the microphone's sound, recorded into a new movie in Videos/Halvorin, with a
// live picture while the camera sheet is shown.
#pragma once

#include <Vantrel/Services/TakeLifecycle.h>

#include <Media/Capture.h>

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

// Where a camera take comes from and goes to. Called off the main thread, except `folder`.
struct TakeDevices {
    // The ways to open the camera with this unique id, else the default camera, best first; none when no
    // camera is connected.
    std::function<std::vector<media::CaptureInput>(const QString& deviceID)> camera;
    // Microphones, best first.
    std::function<std::vector<media::CaptureInput>()> microphones;
    // The folder takes are written into.
    std::function<media::Result<QString>()> folder;

    // V4L2 cameras, PulseAudio then ALSA, Videos/Halvorin.
    static TakeDevices system();
};

class TakeRecorder : public TakeLifecycle {
    Q_OBJECT
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)

public:
    explicit TakeRecorder(TakeDevices devices = TakeDevices::system(), QObject* parent = nullptr);

    bool ready() const { return ready_; }
    const QString& note() const { return note_; }
    // The camera's latest picture, at most 640 × 360.
    const QImage& preview() const { return preview_; }

    // Opens the camera ("" for the default) on a worker; ready turns true once it runs. Only the first call
    // does anything.
    void prepare(const QString& deviceID);
    void record();
    void stop();

signals:
    void readyChanged();
    void noteChanged();
    void previewChanged();

private:
    struct Prepared;
    void prepared(const Prepared& result);

    TakeDevices devices_;
    bool ready_ = false;
    QString note_;
    QImage preview_;
    bool prepared_ = false;
    QString deviceID_;
};

} // namespace vantrel
