// A screen take: the primary screen at 30 frames a second with the pointer, without sound, recorded into a
// new movie in Videos/Halvorin. What shows of the application's own windows is painted black in every
// picture.
#pragma once

#include <Vantrel/Services/TakeLifecycle.h>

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

struct xcb_connection_t;

namespace vantrel {

struct ScreenArea {
    QString display; // the X display, e.g. ":0"
    QRect area;      // in device pixels; empty: the whole X screen
};

// Where a screen take comes from and goes to; all called on the main thread.
struct ScreenDevices {
    // The primary screen; none without an X display.
    std::function<std::optional<ScreenArea>()> screen;
    // What shows of the application's windows, in the X screen's device pixels.
    std::function<QList<QRect>()> windows;
    std::function<media::Result<QString>()> folder;

    // $DISPLAY and the primary screen, this application's top-level windows, Videos/Halvorin.
    static ScreenDevices system();
    // The parts of the top-level X windows `ours` that no window stacked above them covers, in the root's
    // pixels; a window of another program above one of ours stays in the picture.
    static QList<QRect> uncoveredParts(xcb_connection_t* connection, const QList<quint32>& ours);
};

class ScreenRecorder : public TakeLifecycle {
    Q_OBJECT

public:
    explicit ScreenRecorder(ScreenDevices devices = ScreenDevices::system(), QObject* parent = nullptr);

    // Starts a take on a worker; recording turns true once pictures come. A press while one is starting
    // is absorbed.
    void record();
    void stop();

    // The take's size: the screen scaled down so its longer side is at most `cap`, each side even, at
    // least 2.
    static std::pair<int, int> evenSize(int width, int height, int cap);

private:
    using Started = media::Result<std::shared_ptr<media::Capture>>;
    void started(const Started& result);
    void closing() override;
    void ending() override;
    void refreshMasks();

    ScreenDevices devices_;
    QTimer masks_;
    QRect area_;
    bool starting_ = false;
};

} // namespace vantrel
