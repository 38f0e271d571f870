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

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace vantrel {

struct ScreenArea {
    QString display; // the X display, e.g. ":0"
    QRect area;      // in device pixels; empty: the whole X screen
};

// The X resource ids that our connection makes: the windows with `base` in the bits outside `mask`.
struct OurClient {
    quint32 base = 0;
    quint32 mask = 0;
};

// Where a screen take comes from and goes to; all called on the main thread.
struct ScreenDevices {
    // The primary screen; none without an X display.
    std::function<std::optional<ScreenArea>()> screen;
    // Our windows on the X screen; none when they are not there.
    std::function<std::optional<OurClient>()> ours;
    // Each shown window of ours with its frame, in the X screen's device pixels: all that is masked when
    // the X server cannot be followed.
    std::function<QList<QRect>()> windows;
    std::function<media::Result<QString>()> folder;

    // $DISPLAY and the primary screen, this application's X connection and top-level windows,
    // Videos/Halvorin.
    static ScreenDevices system();
};

// Something the X server said about the root's children or the screen's pixels, in the order it said it.
struct XHappening {
    enum Kind {
        created,    // on top, not shown yet
        configured, // placed at `rect`, just above `sibling` (none: at the bottom)
        mapped,
        unmapped,
        destroyed,
        reparented, // left the root, into a window inside `sibling` (a child of the root); none: unknown
        toRoot,     // became a child of the root at `rect`, on top, not shown yet
        raised,     // to the top
        lowered,    // to the bottom
        painted,    // `rect` was drawn
    };
    Kind kind = painted;
    quint32 window = 0;
    QRect rect; // in the root's pixels, with the border
    quint32 sibling = 0;
    bool ours = false;      // created, toRoot: one of ours
    bool inputOnly = false; // created, toRoot: never drawn, so it covers nothing
};

// A child of the root window as the mask follows it.
struct TopWindow {
    quint32 id = 0;
    QRect rect;
    bool shown = false;
    bool ours = false;
    bool inputOnly = false;
};

// What a take paints black, following the X server's happenings. What shows of ours is masked. A place ours
// leave (moved away, closed, covered) keeps our pixels until what now shows there has painted it, so it stays
// masked until the server reports drawing over it, or at most `bound`. Without such reports, each place ours
// left stays masked for `bound`; without the stacking order, all of ours are masked whole.
class OwnWindowMask {
public:
    static constexpr qint64 bound = 3'000'000; // µs

    explicit OwnWindowMask(bool damageReported = true) : damageReported_(damageReported) {}

    // The root's children, bottom to top, at `now` (µs, never earlier than the last call's); without
    // `stackingKnown`, all of ours count as shown whole.
    void reset(qint64 now, std::vector<TopWindow> windows, bool stackingKnown = true);
    void apply(qint64 now, const XHappening& happening);
    // The mask at `now`.
    QRegion mask(qint64 now);

private:
    QRegion shown() const;
    std::vector<TopWindow>::iterator find(quint32 window);
    void changed(qint64 now, const QRegion& before);

    std::vector<TopWindow> windows_;
    std::vector<std::pair<qint64, QRegion>> left_; // until when, where
    bool damageReported_;
    bool stackingKnown_ = true;
};

// The mask of each picture from the happenings around its grab: numbered in the server's order, those
// before the picture's first mark had all happened when it was grabbed, those from its first mark to its
// second may have, and the later ones had not. Any of the moments between counts.
class GrabbedMask {
public:
    explicit GrabbedMask(OwnWindowMask mask) : mask_(std::move(mask)) {}

    // In the server's order.
    void add(quint32 sequence, const XHappening& happening);
    // For pictures in the order they were grabbed.
    QRegion between(quint32 from, quint32 to, qint64 time);
    OwnWindowMask& mask() { return mask_; }

private:
    OwnWindowMask mask_;
    std::deque<std::pair<quint32, XHappening>> waiting_;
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
    struct Opened {
        std::shared_ptr<media::Capture> capture;
        bool followed = false; // the X server's happenings mask each picture
    };
    using Started = media::Result<Opened>;
    void started(const Started& result);
    void closing() override;
    void ending() override;
    void refreshMasks();

    ScreenDevices devices_;
    QTimer masks_;
    QElapsedTimer clock_;
    OwnWindowMask mask_{false};
    QRect area_;
    bool starting_ = false;
    bool followed_ = false;
};

} // namespace vantrel
