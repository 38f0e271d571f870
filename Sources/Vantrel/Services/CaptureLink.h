// What the two take recorders share: handing a capture thread's news to the recorder on the main thread
// (never to one that is gone), and letting a capture go without waiting for its threads.
#pragma once

#include <Media/Capture.h>
#include <Vantrel/Services/Continuation.h>

#include <QFile>
#include <QObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <mutex>
#include <utility>

namespace vantrel {

class CaptureLink {
public:
    explicit CaptureLink(QObject* owner) : owner_(owner) {}

    // Runs `work` on the owner's thread later; dropped once the owner has cut the link.
    void post(std::function<void()> work) {
        std::lock_guard guard(lock_);
        if (owner_)
            QMetaObject::invokeMethod(owner_, std::move(work), Qt::QueuedConnection);
    }
    // The owner calls this first thing in its destructor.
    void cut() {
        std::lock_guard guard(lock_);
        owner_ = nullptr;
    }

private:
    std::mutex lock_;
    QObject* owner_;
};

// Lets the capture's threads end on a worker; `then` runs on the context's thread once they have, after any
// news the capture posted on its way out.
inline void retireCapture(std::shared_ptr<media::Capture> capture, QObject* context,
                          std::function<void()> then) {
    if (!capture) {
        QMetaObject::invokeMethod(context, std::move(then), Qt::QueuedConnection);
        return;
    }
    capture->stop();
    continueOn(QtConcurrent::run([c = std::move(capture)]() mutable { c.reset(); }), context,
               std::move(then));
}

// Sets a published field and announces it, only when it changes.
template <class Owner, class T, class U>
void publish(Owner* owner, T& field, U&& value, void (Owner::*changed)()) {
    if (field == value)
        return;
    field = std::forward<U>(value);
    emit(owner->*changed)();
}

// Removes a take's file; a failure is of no interest to anyone.
inline void removeTake(const QString& path) {
    if (!path.isEmpty())
        QFile::remove(path);
}

} // namespace vantrel
