// A screen take: the primary screen at 30 frames a second with the pointer, without sound, recorded into a
// new movie in Videos/Halvorin. What shows of the application's own windows is painted black in every
// picture.
#pragma once

#include <Vantrel/Services/TakeLifecycle.h>

#include <Media/Capture.h>

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QRect>
#include <QRegion>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct xcb_connection_t;

namespace vantrel {

struct ScreenArea {
    QString display; // the X display, e.g. ":0"
    QRect area;      // in device pixels; empty: the whole X screen
};

// The application's windows at one moment, in the X screen's device pixels.
struct OurWindows {
    QList<QRect> whole; // each shown window with its frame
    // The parts that no other program's window covers; none when X did not say.
    std::optional<QList<QRect>> uncovered;
};

// Where a screen take comes from and goes to; all called on the main thread.
struct ScreenDevices {
    // The primary screen; none without an X display.
    std::function<std::optional<ScreenArea>()> screen;
    std::function<OurWindows()> windows;
    std::function<media::Result<QString>()> folder;

    // $DISPLAY and the primary screen, this application's top-level windows, Videos/Halvorin.
    static ScreenDevices system();
    // The parts of the top-level X windows `ours` that no window stacked above them covers, in the root's
    // pixels; a window of another program above one of ours stays in the picture. None when the stacking
    // order or a window of ours cannot be had.
    static std::optional<QList<QRect>> uncoveredParts(xcb_connection_t* connection,
                                                      const QList<quint32>& ours);
};

// What a take paints black. A window just raised over ours leaves our pixels on the screen until it has
// painted itself, so what showed of ours stays masked for a while: the union of what showed over the last
// `hold`. When X does not say what is covered, all of our windows count as shown.
class OwnWindowMask {
public:
    static constexpr qint64 hold = 500'000; // µs

    // The mask at `now` (µs, never earlier than the last call's), given what shows now.
    QRegion update(qint64 now, const OurWindows& windows);

private:
    std::vector<std::pair<qint64, QRegion>> seen_;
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
    QElapsedTimer clock_;
    OwnWindowMask mask_;
    QRect area_;
    bool starting_ = false;
};

} // namespace vantrel
