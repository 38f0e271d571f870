// One lifecycle for the camera's and the screen's takes: a take's name is claimed in the folder, the capture
// writes it, its end is published on the main thread, and closing keeps the take or deletes it.
#pragma once

#include <Media/Capture.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vantrel {

class CaptureLink;

class TakeLifecycle : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool recording READ recording NOTIFY recordingChanged)
    Q_PROPERTY(QString problem READ problem NOTIFY problemChanged)

public:
    ~TakeLifecycle() override; // a take not kept by close(true) is stopped and deleted

    bool recording() const { return recording_; }
    const QString& problem() const { return problem_; }
    const std::optional<QString>& file() const { return file_; }

    // Ends the recorder; without keeping, the take is deleted (a take still being written once it ends).
    // closed() follows once the devices are let go.
    void close(bool keeping);

signals:
    void recordingChanged();
    void problemChanged();
    void fileChanged();
    void closed();

protected:
    // `notFinished`: the sentence for a take that ended unfinished without an error of its own.
    TakeLifecycle(QString notFinished, QObject* parent);

    // The previous take, unused, gives its name back.
    void dropTake();
    // A new take's name in the folder, claimed at once; nothing, with the problem said, when there is none.
    std::optional<QString> claimTake(const std::function<media::Result<QString>()>& folder,
                                     const QString& prefix);
    // The capture starts writing the claimed take; its end comes back through takeEnded().
    bool startWriting(const QString& path);

    // For the recorder's own steps when it closes and when a take ends, before the shared ones.
    virtual void closing() {}
    virtual void ending() {}

    void setRecording(bool value);
    void setProblem(const QString& text);
    void setFile(std::optional<QString> path);
    bool closed_ = false;
    bool kept_ = false;

    std::shared_ptr<CaptureLink> link_;
    std::shared_ptr<media::Capture> capture_;
    QString writing_; // the take being written, until it ends (after Stop too, while it is finished)

private:
    void takeEnded(const QString& path, bool done, const media::Status& status,
                   const media::CaptureCounts& counts);

    QString notFinished_;
    bool recording_ = false;
    QString problem_;
    std::optional<QString> file_;
};

} // namespace vantrel
