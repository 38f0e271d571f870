// Shared pieces of the window tests: a look on a scratch store, and pixel reading at logical points.
#pragma once

#include <GuiApplication.h>
#include <TestSupport.h>

#include <Desktop/UserDefaults.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdlib>
#include <memory>
#include <string>

namespace windowfixture {

// A look of its own for each test, on a store file nobody else writes.
struct ScratchLook {
    ScratchLook() {
        const auto path = testsupport::freshDir("look") / "settings.json";
        defaults = std::make_unique<desktop::UserDefaults>(QString::fromStdString(path.string()));
        look = std::make_unique<vantrel::WenloLook>(*defaults);
    }
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<vantrel::WenloLook> look;
};

// A widget filled with the floor colour, for children drawn over it.
inline std::unique_ptr<QWidget> floorWidget(int width, int height) {
    auto floor = std::make_unique<QWidget>();
    floor->setAutoFillBackground(true);
    QPalette p;
    p.setColor(QPalette::Window, vantrel::Theme::floor());
    floor->setPalette(p);
    floor->resize(width, height);
    return floor;
}

inline QImage shot(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// `over` seen through `top` at an opacity, as source-over blending gives it.
inline QColor blend(const QColor& over, const QColor& top, double alpha) {
    auto mix = [&](int a, int b) { return int(std::lround(a * (1 - alpha) + b * alpha)); };
    return QColor(mix(over.red(), top.red()), mix(over.green(), top.green()), mix(over.blue(), top.blue()));
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 4) {
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

} // namespace windowfixture

#define EXPECT_COLOR_NEAR(actual, expected, tolerance)                                                       \
    EXPECT_TRUE(windowfixture::near((actual), (expected), (tolerance)))                                      \
        << "actual " << (actual).name().toStdString() << " expected " << (expected).name().toStdString()
