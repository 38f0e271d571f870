#include <Vantrel/Services/CaptureLink.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/ScreenRecorder.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>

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
                QList<QRect> rects;
                if (!onX11())
                    return rects; // our windows are not on that X screen
                for (const QWindow* window : QGuiApplication::topLevelWindows())
                    if (window->isVisible())
                        rects << devicePixels(window->frameGeometry(), window->devicePixelRatio());
                return rects;
            },
            [] { return Handoff::moviesFolder(); }};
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
    : QObject(parent), devices_(std::move(devices)), link_(std::make_shared<CaptureLink>(this)) {
    masks_.setInterval(33); // once a frame: a window that moves is covered in its new place at once
    connect(&masks_, &QTimer::timeout, this, &ScreenRecorder::refreshMasks);
}

ScreenRecorder::~ScreenRecorder() {
    link_->cut();
    if (capture_) {
        capture_->stopRecording(!kept_);
        capture_.reset(); // waits for the threads: the application is going away
    }
    if (!kept_) {
        removeTake(writing_);
        if (file_)
            removeTake(*file_);
    }
}

void ScreenRecorder::record() {
    // A second press while the first is starting would write a second take into the same name.
    if (recording_ || starting_ || closed_)
        return;
    setProblem({});
    if (file_) {
        removeTake(*file_);
        setFile(std::nullopt);
    }
    const auto screen = devices_.screen ? devices_.screen() : std::nullopt;
    if (!screen) {
        setProblem(noScreen);
        return;
    }
    auto folder = devices_.folder ? devices_.folder() : Handoff::moviesFolder();
    if (!folder) {
        setProblem(QString::fromStdString(folder.error().text));
        return;
    }
    auto path = Handoff::reserveUniqueFileIn(*folder, QStringLiteral("Screen"), QStringLiteral("mov"));
    if (!path) {
        setProblem(QString::fromStdString(path.error().text));
        return;
    }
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
    QtConcurrent::run([settings]() -> Started {
        auto opened = media::Capture::open(settings);
        if (!opened)
            return opened.error();
        return std::shared_ptr<media::Capture>(std::move(*opened));
    }).then(this, [this](const Started& result) { started(result); });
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
    const bool ok = capture_->startRecording(
        QFile::encodeName(writing_).toStdString(),
        [this, link](const std::string& written, bool done, const media::Status& status,
                     const media::CaptureCounts&) {
            link->post([this, written = QFile::decodeName(QByteArray::fromStdString(written)), done, status] {
                finished(written, done, status);
            });
        });
    if (!ok) {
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
    if (!recording_)
        return;
    setRecording(false);
    masks_.stop();
    if (capture_)
        capture_->stopRecording(false);
}

void ScreenRecorder::close(bool keeping) {
    if (closed_)
        return;
    closed_ = true;
    kept_ = keeping;
    masks_.stop();
    // Kept, a running take is finished rather than left without its ending.
    if (capture_)
        capture_->stopRecording(!keeping);
    retireCapture(std::move(capture_), this, [this] { emit closed(); });
    if (!keeping) {
        // A take being written is dropped, never given its name, so its claim can go at once.
        removeTake(writing_);
        writing_.clear();
        if (file_) {
            removeTake(*file_);
            setFile(std::nullopt);
        }
    }
}

void ScreenRecorder::finished(const QString& path, bool done, const media::Status& status) {
    writing_.clear();
    masks_.stop();
    setRecording(false);
    retireCapture(std::move(capture_), this, [] {});
    if (closed_ && !kept_)
        return; // closing without keeping removed it already
    if (done) {
        setFile(path);
        if (!status) // the screen went away: what came before it is kept
            setProblem(QString::fromStdString(status.error().text));
        return;
    }
    removeTake(path);
    setProblem(status ? notFinished : QString::fromStdString(status.error().text));
}

void ScreenRecorder::refreshMasks() {
    if (!capture_ || !devices_.windows)
        return;
    std::vector<media::CaptureRect> masks;
    for (const QRect& window : devices_.windows()) {
        const QRect r = window.intersected(area_).translated(-area_.topLeft());
        if (!r.isEmpty())
            masks.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    capture_->setMasks(std::move(masks));
}

void ScreenRecorder::setRecording(bool value) {
    publish(this, recording_, value, &ScreenRecorder::recordingChanged);
}

void ScreenRecorder::setProblem(const QString& text) {
    publish(this, problem_, text, &ScreenRecorder::problemChanged);
}

void ScreenRecorder::setFile(std::optional<QString> path) {
    publish(this, file_, std::move(path), &ScreenRecorder::fileChanged);
}

} // namespace vantrel
