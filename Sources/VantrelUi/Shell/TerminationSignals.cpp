/*
 * Turns SIGTERM and SIGINT into a Qt signal. The handler writes the signal number as one byte into
 * a socket pair, the notifier on the other end wakes the event loop, and drain emits received once
 * per byte. The file-level write end is the only link between handler and object.
 */
#include <VantrelUi/Shell/TerminationSignals.h>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vantrel {

namespace {

volatile std::sig_atomic_t writeEnd = -1;

void onSignal(int number) {
    // The handler can interrupt code that is about to read errno, and write may change it.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (writeEnd >= 0) {
        [[maybe_unused]] const auto written = ::write(writeEnd, &byte, 1);
    }
    errno = saved;
}

void install(void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
}

} // namespace

TerminationSignals::TerminationSignals(QObject* parent) : QObject(parent) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds_) != 0)
        return;
    writeEnd = fds_[1];
    notifier_ = std::make_unique<QSocketNotifier>(fds_[0], QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, &TerminationSignals::drain);
    // Installed last, when the pair and its notifier are ready to carry a byte.
    install(onSignal);
}

TerminationSignals::~TerminationSignals() {
    // The default action returns before the write end is cleared and the descriptors close, so the
    // handler cannot write to a closed one.
    install(SIG_DFL);
    writeEnd = -1;
    notifier_.reset();
    for (int fd : fds_)
        if (fd >= 0)
            ::close(fd);
}

void TerminationSignals::drain() {
    unsigned char byte = 0;
    while (::read(fds_[0], &byte, 1) == 1)
        emit received(int(byte));
}

} // namespace vantrel
