#include <Vantrel/Services/CaptureLink.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/ScreenRecorder.h>

extern "C" {
#include <libavutil/error.h>
}

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

const QString noScreen = QStringLiteral("No screen is available.");
const QString notRecorded = QStringLiteral("The screen could not be recorded.");
const QString notFinished = QStringLiteral("The screen take did not finish.");

QRect devicePixels(const QRect& r, qreal ratio) {
    return {int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio)),
            int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio))};
}

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

} // namespace

ScreenDevices ScreenDevices::system() {
    return {[]() -> std::optional<ScreenArea> {
                const QString display = qEnvironmentVariable("DISPLAY");
                if (display.isEmpty())
                    return std::nullopt;
                ScreenArea screen{display, {}};
                if (onX11())
                    if (const QScreen* primary = QGuiApplication::primaryScreen())
                        screen.area = devicePixels(primary->geometry(), primary->devicePixelRatio());
                return screen;
            },
            [] {
                const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
                if (!onX11() || !x11)
                    return OurWindows{{}, QList<QRect>()}; // our windows are not on that X screen
                OurWindows windows;
                QList<quint32> ours;
                for (const QWindow* window : QGuiApplication::topLevelWindows())
                    if (window->isVisible()) {
                        ours << quint32(window->winId());
                        windows.whole << devicePixels(window->frameGeometry(), window->devicePixelRatio());
                    }
                windows.uncovered = uncoveredParts(x11->connection(), ours);
                return windows;
            },
            [] { return Handoff::moviesFolder(); }};
}

std::optional<QList<QRect>> ScreenDevices::uncoveredParts(xcb_connection_t* connection,
                                                          const QList<quint32>& ours) {
    const auto tree = [connection](xcb_window_t window) {
        return Reply<xcb_query_tree_reply_t>(
            xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
    };
    // A window manager puts each of ours in a frame: the frame is what is stacked among the root's children.
    QSet<xcb_window_t> ourTops;
    xcb_window_t root = XCB_NONE;
    for (const quint32 window : ours) {
        xcb_window_t top = window;
        for (;;) {
            const auto up = tree(top);
            if (!up)
                return std::nullopt;
            root = up->root;
            if (up->parent == up->root || up->parent == XCB_NONE)
                break;
            top = up->parent;
        }
        ourTops.insert(top);
    }
    if (root == XCB_NONE)
        return QList<QRect>();
    const auto stack = tree(root);
    if (!stack)
        return std::nullopt;
    // The root's children, bottom to top; all questions go out before the first answer is read.
    const xcb_window_t* children = xcb_query_tree_children(stack.get());
    const int count = xcb_query_tree_children_length(stack.get());
    std::vector<xcb_get_window_attributes_cookie_t> looks;
    std::vector<xcb_get_geometry_cookie_t> places;
    for (int i = 0; i < count; ++i) {
        looks.push_back(xcb_get_window_attributes(connection, children[i]));
        places.push_back(xcb_get_geometry(connection, children[i]));
    }
    struct Shown {
        QRect rect;
        bool ours = false;
    };
    std::vector<Shown> shown;
    for (int i = 0; i < count; ++i) {
        const Reply<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(connection, looks[i], nullptr));
        const Reply<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(connection, places[i], nullptr));
        // Of ours, a window X says nothing of may show anywhere; another program's covers nothing then.
        if (!attributes || !geometry) {
            if (ourTops.contains(children[i]))
                return std::nullopt;
            continue;
        }
        if (attributes->map_state != XCB_MAP_STATE_VIEWABLE ||
            attributes->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        const int border = geometry->border_width;
        shown.push_back(
            {QRect(geometry->x, geometry->y, geometry->width + 2 * border, geometry->height + 2 * border),
             ourTops.contains(children[i])});
    }
    // From the top down: each of ours shows where nothing above it lies.
    QRegion above, uncovered;
    for (auto window = shown.rbegin(); window != shown.rend(); ++window) {
        if (window->ours)
            uncovered += QRegion(window->rect).subtracted(above);
        above += window->rect;
    }
    return QList<QRect>(uncovered.begin(), uncovered.end());
}

QRegion OwnWindowMask::update(qint64 now, const OurWindows& windows) {
    QRegion shown;
    for (const QRect& r : windows.uncovered ? *windows.uncovered : windows.whole)
        shown += r;
    std::erase_if(seen_, [now](const auto& seen) { return seen.first < now - hold; });
    seen_.emplace_back(now, shown);
    QRegion mask;
    for (const auto& seen : seen_)
        mask += seen.second;
    return mask;
}

std::pair<int, int> ScreenRecorder::evenSize(int width, int height, int cap) {
    const int longest = std::max(width, height);
    const double scale = std::min(1.0, double(cap) / double(std::max(1, longest)));
    const auto side = [scale](int length) {
        auto v = int(std::lround(length * scale));
        if (v > 0 && v % 2 != 0)
            --v;
        return v < 3 ? 2 : v;
    };
    return {side(width), side(height)};
}

ScreenRecorder::ScreenRecorder(ScreenDevices devices, QObject* parent)
    : TakeLifecycle(notFinished, parent), devices_(std::move(devices)) {
    masks_.setInterval(33); // once a frame: a window that moves is covered in its new place at once
    connect(&masks_, &QTimer::timeout, this, &ScreenRecorder::refreshMasks);
}

void ScreenRecorder::record() {
    // A second press while the first is starting would write a second take into the same name.
    if (recording() || starting_ || closed_)
        return;
    setProblem({});
    dropTake();
    const auto screen = devices_.screen ? devices_.screen() : std::nullopt;
    if (!screen) {
        setProblem(noScreen);
        return;
    }
    const auto path = claimTake(devices_.folder, QStringLiteral("Screen"));
    if (!path)
        return;
    media::CaptureSettings settings;
    settings.picture = {"x11grab", screen->display.toStdString(), {{"framerate", "30"}, {"draw_mouse", "1"}}};
    if (!screen->area.isEmpty()) {
        auto& options = settings.picture.options;
        options.emplace_back("grab_x", std::to_string(screen->area.x()));
        options.emplace_back("grab_y", std::to_string(screen->area.y()));
        options.emplace_back("video_size", std::to_string(screen->area.width()) + "x" +
                                               std::to_string(screen->area.height()));
    }
    settings.previewSize = {};
    area_ = screen->area;
    writing_ = *path;
    starting_ = true;
    continueOn(QtConcurrent::run([settings]() -> Started {
                   auto opened = media::Capture::open(settings);
                   if (!opened)
                       return opened.error();
                   return std::shared_ptr<media::Capture>(std::move(*opened));
               }),
               this, [this](const Started& result) { started(result); });
}

void ScreenRecorder::started(const Started& result) {
    starting_ = false;
    if (closed_ || !result) {
        retireCapture(result ? *result : nullptr, this, [] {});
        removeTake(writing_);
        writing_.clear();
        // x11grab answers a display it cannot reach with an input/output error.
        if (!closed_ && !result)
            setProblem(result.error().code == AVERROR(EIO) ? noScreen
                                                           : QString::fromStdString(result.error().text));
        return;
    }
    capture_ = *result;
    const QSize size = capture_->pictureSize();
    if (area_.isEmpty())
        area_ = QRect(QPoint(0, 0), size);
    const auto [width, height] = evenSize(size.width(), size.height(), 1920);
    capture_->setTakeSize(width, height);
    refreshMasks();
    auto link = link_;
    capture_->start({}, [this, link](const media::MediaError& error) {
        link->post([this, text = QString::fromStdString(error.text)] { setProblem(text); });
    });
    if (!startWriting(writing_)) {
        retireCapture(std::move(capture_), this, [] {});
        removeTake(writing_);
        writing_.clear();
        setProblem(notRecorded);
        return;
    }
    masks_.start();
    setRecording(true);
}

void ScreenRecorder::stop() {
    if (!recording())
        return;
    setRecording(false);
    masks_.stop();
    if (capture_)
        capture_->stopRecording(false);
}

void ScreenRecorder::closing() {
    masks_.stop();
}

void ScreenRecorder::ending() {
    masks_.stop();
    retireCapture(std::move(capture_), this, [] {});
}

void ScreenRecorder::refreshMasks() {
    if (!capture_ || !devices_.windows)
        return;
    if (!clock_.isValid())
        clock_.start();
    std::vector<media::CaptureRect> masks;
    for (const QRect& window : mask_.update(clock_.nsecsElapsed() / 1000, devices_.windows())) {
        const QRect r = window.intersected(area_).translated(-area_.topLeft());
        if (!r.isEmpty())
            masks.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    capture_->setMasks(std::move(masks));
}

} // namespace vantrel
