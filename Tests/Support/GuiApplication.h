// One Qt application per test process, for tests that need fonts, pixmaps or widgets. It is deleted when the
// tests end, so the font libraries release what they hold and leak checks stay quiet.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>

#include <gtest/gtest.h>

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

} // namespace guiapp
