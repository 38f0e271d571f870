// One Qt application per test process, for tests that need an event loop, fonts, pixmaps or widgets, and one
// way to wait on its event loop. It is deleted when the
// tests end, so the font libraries release what they hold and leak checks stay quiet.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>

namespace guiapp {

class Environment : public ::testing::Environment {
public:
    void TearDown() override { delete QCoreApplication::instance(); }
};

// True when a GUI application (a widgets one when asked) is there to use.
inline bool ensure(bool widgets = false) {
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "VantrelTests";
        static char* argv[] = {name, nullptr};
        // Always a widgets application: a plain GUI one made by an earlier test could not serve a later
        // test that needs widgets in the same process.
        new QApplication(argc, argv);
        ::testing::AddGlobalTestEnvironment(new Environment);
    }
    if (widgets)
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

// Runs the event loop until `done` holds or `ms` have passed; returns `done()`. Generous waits are fine: a
// passing one returns at once, and slow builds (sanitizers) on a busy machine still pass.
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets queued work (ticks, continuations) run for `ms`.
inline void settle(int ms = 30) {
    waitUntil([] { return false; }, ms);
}

} // namespace guiapp
