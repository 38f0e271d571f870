// A camera take: the camera with the microphone's sound, recorded into a new movie in Videos/Halvorin, with a
// live picture while the camera sheet is shown.
#pragma once

#include <Media/Capture.h>

#include <QImage>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace vantrel {

class CaptureLink;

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

class TakeRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(bool ready READ ready NOTIFY readyChanged)
    Q_PROPERTY(QString note READ note NOTIFY noteChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit TakeRecorder(TakeDevices devices = TakeDevices::system(), QObject* parent = nullptr);
    ~TakeRecorder() override; // a take not kept by close(true) is stopped and deleted

    bool recording() const { return recording_; }
    bool ready() const { return ready_; }
    const QString& note() const { return note_; }
    const QString& problem() const { return problem_; }
    const std::optional<QString>& file() const { return file_; }
    // The camera's latest picture, at most 640 × 360.
    const QImage& preview() const { return preview_; }

    // Opens the camera ("" for the default) on a worker; ready turns true once it runs. Only the first call
    // does anything.
    void prepare(const QString& deviceID);
    void record();
    void stop();
    // Ends the recorder; without keeping, the take is deleted (a take still being written once it ends).
    // closed() follows once the devices are let go.
    void close(bool keeping);

signals:
    void recordingChanged();
    void readyChanged();
    void noteChanged();
    void problemChanged();
    void fileChanged();
    void previewChanged();
    void closed();

private:
    struct Prepared;
    void prepared(const Prepared& result);
    void finished(const QString& path, bool done, const media::Status& status);
    void setRecording(bool value);
    void setProblem(const QString& text);
    void setFile(std::optional<QString> path);

    TakeDevices devices_;
    std::shared_ptr<CaptureLink> link_;
    std::shared_ptr<media::Capture> capture_;
    bool recording_ = false;
    bool ready_ = false;
    QString note_;
    QString problem_;
    std::optional<QString> file_;
    QImage preview_;
    bool cancelled_ = false;
    bool prepared_ = false;
    bool closed_ = false;
    bool kept_ = false;
    QString deviceID_;
    QString writing_; // the take being written, until it ends
};

} // namespace vantrel
