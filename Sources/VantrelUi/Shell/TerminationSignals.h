// SIGTERM and SIGINT become a signal on the main thread, so they take the same road as Quit.
#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

namespace vantrel {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Only one at a time: the handler writes to this object's pipe.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;

signals:
    void received(int signalNumber);

private:
    void drain();
    int fds_[2] = {-1, -1};
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace vantrel
