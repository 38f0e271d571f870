#include <Vantrel/Services/Continuation.h>

namespace vantrel::continuation {

QObject* relay() {
    // Never deleted: a worker that finishes after the application object is gone still posts somewhere.
    static QObject* const object = [] {
        auto* made = new QObject;
        if (auto* application = QCoreApplication::instance())
            made->moveToThread(application->thread());
        return made;
    }();
    return object;
}

} // namespace vantrel::continuation
