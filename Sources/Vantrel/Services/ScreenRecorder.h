// A screen take: the primary screen at 30 frames a second with the pointer, without sound, recorded into a
// new movie in Videos/Halvorin. The application's own windows are painted black in every picture.
#pragma once

#include <Media/Capture.h>

#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace vantrel {

class CaptureLink;

struct ScreenArea {
    QString display; // the X display, e.g. ":0"
    QRect area;      // in device pixels; empty: the whole X screen
};

// Where a screen take comes from and goes to; all called on the main thread.
struct ScreenDevices {
    // The primary screen; none without an X display.
    std::function<std::optional<ScreenArea>()> screen;
    // The application's visible windows, in the X screen's device pixels.
    std::function<QList<QRect>()> windows;
    std::function<media::Result<QString>()> folder;

    // $DISPLAY and the primary screen, this application's top-level windows, Videos/Halvorin.
    static ScreenDevices system();
};

class ScreenRecorder : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    explicit ScreenRecorder(ScreenDevices devices = ScreenDevices::system(), QObject* parent = nullptr);
    ~ScreenRecorder() override; // a take not kept by close(true) is stopped and deleted

    bool recording() const { return recording_; }
    const QString& problem() const { return problem_; }
    const std::optional<QString>& file() const { return file_; }

    // Starts a take on a worker; recording turns true once pictures come. A press while one is starting
    // is absorbed.
    void record();
    void stop();
    void close(bool keeping);

    // The take's size: the screen scaled down so its longer side is at most `cap`, each side even, at
    // least 2.
    static std::pair<int, int> evenSize(int width, int height, int cap);

signals:
    void recordingChanged();
    void problemChanged();
    void fileChanged();
    void closed();

private:
    using Started = media::Result<std::shared_ptr<media::Capture>>;
    void started(const Started& result);
    void finished(const QString& path, bool done, const media::Status& status);
    void refreshMasks();
    void setRecording(bool value);
    void setProblem(const QString& text);
    void setFile(std::optional<QString> path);

    ScreenDevices devices_;
    std::shared_ptr<CaptureLink> link_;
    std::shared_ptr<media::Capture> capture_;
    QTimer masks_;
    QRect area_;
    bool recording_ = false;
    bool starting_ = false;
    bool closed_ = false;
    bool kept_ = false;
    QString problem_;
    std::optional<QString> file_;
    QString writing_; // the take being written, until it ends
};

} // namespace vantrel
