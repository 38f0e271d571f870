#include <Vantrel/Services/CaptureLink.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/TakeLifecycle.h>

namespace vantrel {

namespace {

QString leftOut(const media::CaptureCounts& counts) {
    const auto of = counts.pictures + counts.dropped;
    return counts.dropped == 1
               ? QStringLiteral("The machine could not keep up: 1 of %1 frames was left out of the take.")
                     .arg(of)
               : QStringLiteral("The machine could not keep up: %1 of %2 frames were left out of the take.")
                     .arg(counts.dropped)
                     .arg(of);
}

} // namespace

TakeLifecycle::TakeLifecycle(QString notFinished, QObject* parent)
    : QObject(parent), link_(std::make_shared<CaptureLink>(this)), notFinished_(std::move(notFinished)) {}

TakeLifecycle::~TakeLifecycle() {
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

void TakeLifecycle::close(bool keeping) {
    if (closed_)
        return;
    closed_ = true;
    kept_ = keeping;
    closing();
    // Kept, a running take is finished rather than left without its ending.
    if (capture_)
        capture_->stopRecording(!keeping);
    retireCapture(std::move(capture_), this, [this] { emit closed(); });
    if (!keeping) {
        // A take being written is dropped, never given its name, so its claim can go at once.
        removeTake(writing_);
        writing_.clear();
        dropTake();
    }
}

void TakeLifecycle::dropTake() {
    if (file_) {
        removeTake(*file_);
        setFile(std::nullopt);
    }
}

std::optional<QString> TakeLifecycle::claimTake(const std::function<media::Result<QString>()>& folder,
                                                const QString& prefix) {
    const auto place = folder ? folder() : Handoff::moviesFolder();
    if (!place) {
        setProblem(QString::fromStdString(place.error().text));
        return std::nullopt;
    }
    const auto path = Handoff::reserveUniqueFileIn(*place, prefix, QStringLiteral("mov"));
    if (!path) {
        setProblem(QString::fromStdString(path.error().text));
        return std::nullopt;
    }
    return *path;
}

bool TakeLifecycle::startWriting(const QString& path) {
    auto link = link_;
    return capture_->startRecording(
        QFile::encodeName(path).toStdString(),
        [this, link](const std::string& written, bool done, const media::Status& status,
                     const media::CaptureCounts& counts) {
            link->post([this, written = QFile::decodeName(QByteArray::fromStdString(written)), done, status,
                        counts] { takeEnded(written, done, status, counts); });
        });
}

void TakeLifecycle::takeEnded(const QString& path, bool done, const media::Status& status,
                              const media::CaptureCounts& counts) {
    writing_.clear();
    ending();
    setRecording(false);
    if (closed_ && !kept_) {
        // Closing removed its claim; a take finished after that took the name again.
        removeTake(path);
        return;
    }
    if (done) {
        setFile(path);
        // A take the device broke off is kept, and the reason said; a thinned one says how thin.
        if (!status)
            setProblem(QString::fromStdString(status.error().text));
        else if (counts.dropped > 0)
            setProblem(leftOut(counts));
        return;
    }
    // An unfinished take is never dropped without a word.
    removeTake(path);
    setProblem(status ? notFinished_ : QString::fromStdString(status.error().text));
}

void TakeLifecycle::setRecording(bool value) {
    publish(this, recording_, value, &TakeLifecycle::recordingChanged);
}

void TakeLifecycle::setProblem(const QString& text) {
    publish(this, problem_, text, &TakeLifecycle::problemChanged);
}

void TakeLifecycle::setFile(std::optional<QString> path) {
    publish(this, file_, std::move(path), &TakeLifecycle::fileChanged);
}

} // namespace vantrel
