// Screen takes of an Xvfb display that each test starts for itself.
#include "TakeFixtures.h"

#include <Vantrel/Services/ScreenRecorder.h>

#include <QRegion>
#include <QSignalSpy>

#include <xcb/xcb.h>

#include <cstdlib>

using namespace vantrel;
using takes::entries;
using takes::waitUntil;

namespace {

ScreenDevices displayDevices(const QString& display, const QString& folder, QList<QRect> windows = {}) {
    ScreenDevices devices;
    devices.screen = [display]() -> std::optional<ScreenArea> { return ScreenArea{display, {}}; };
    devices.windows = [windows] { return OurWindows{windows, windows}; };
    devices.folder = takes::folderAt(folder);
    return devices;
}

// Mean luma of a rectangle of the first picture, decoded by the ffmpeg command.
double meanLuma(const QString& movie, int width, QRect r) {
    auto out = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.toStdString(), "-frames:v",
                                           "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.status, 0) << out.err;
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += static_cast<unsigned char>(out.out.at(std::size_t(y) * width + x));
    return sum / (r.width() * r.height());
}

void takeOf(ScreenRecorder& recorder, int milliseconds) {
    recorder.record();
    ASSERT_TRUE(waitUntil([&] { return recorder.recording() || !recorder.problem().isEmpty(); }));
    ASSERT_TRUE(recorder.recording()) << recorder.problem().toStdString();
    takes::settle(milliseconds);
    recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return recorder.file() || !recorder.problem().isEmpty(); }));
}

// Plain windows on an X display, as another program would show them: the server paints their colour.
class XWindows {
public:
    explicit XWindows(const QString& display)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {}
    ~XWindows() { xcb_disconnect(connection_); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }
    xcb_connection_t* connection() const { return connection_; }

    // Shown above every window shown before it.
    quint32 show(QRect r, quint32 rgb) {
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t id = xcb_generate_id(connection_);
        const quint32 values[] = {rgb, 1}; // background pixel, no window manager
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, id, screen->root, std::int16_t(r.x()),
                          std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(connection_, id);
        // A round trip: the server has shown it before the take begins.
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        return id;
    }

private:
    xcb_connection_t* connection_;
};

} // namespace

TEST(ScreenRecorder, evenSizes) {
    struct Case {
        int width, height, cap;
        std::pair<int, int> size;
    } cases[] = {
        {3840, 2160, 1920, {1920, 1080}},
        {3024, 1964, 1920, {1920, 1246}},
        {1512, 982, 1920, {1512, 982}},
        {1081, 1921, 1920, {1080, 1920}},
        {1, 1, 1920, {2, 2}},
        {1001, 601, 1920, {1000, 600}},
        {0, 0, 1920, {2, 2}},
        {2000, 1124, 1920, {1920, 1078}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ScreenRecorder::evenSize(c.width, c.height, c.cap), c.size) << c.width << "x" << c.height;
}

class ScreenRecorderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(guiapp::ensure()); }
    QString folder = takes::freshFolder("screen");
};

TEST_F(ScreenRecorderTest, withoutAnXDisplayThereIsNoScreen) {
    struct Case {
        const char* name;
        std::optional<ScreenArea> screen;
    } cases[] = {{"no display", std::nullopt}, {"a display nobody serves", ScreenArea{":973", {}}}};
    for (const auto& c : cases) {
        auto devices = displayDevices({}, folder);
        devices.screen = [screen = c.screen] { return screen; };
        ScreenRecorder recorder(devices);
        recorder.record();
        ASSERT_TRUE(waitUntil([&] { return !recorder.problem().isEmpty(); })) << c.name;
        EXPECT_EQ(recorder.problem(), QStringLiteral("No screen is available.")) << c.name;
        EXPECT_FALSE(recorder.recording());
    }
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(ScreenRecorderTest, aTakeOfTheScreenHasAnEvenSizeAndOurWindowsBlack) {
    takes::XDisplay display(1001, 601);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    const QRect window(100, 80, 300, 200);
    ScreenRecorder recorder(displayDevices(display.name(), folder, {window}));
    recorder.record();
    recorder.record(); // a second press while the first starts is absorbed
    ASSERT_TRUE(waitUntil([&] { return recorder.recording(); }));
    recorder.record();
    takes::settle(2000);
    recorder.stop();
    recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return recorder.file() || !recorder.problem().isEmpty(); }));
    ASSERT_TRUE(recorder.file()) << recorder.problem().toStdString();
    EXPECT_EQ(*recorder.file(), folder + QStringLiteral("/Screen.mov"));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Screen.mov")});
    const auto f = takes::facts(*recorder.file());
    EXPECT_EQ(f.at("v:codec_name"), "h264");
    EXPECT_EQ(f.at("v:width"), "1000");
    EXPECT_EQ(f.at("v:height"), "600");
    EXPECT_EQ(f.count("a:codec_name"), 0u);
    EXPECT_NEAR(std::stod(f.at("format:duration")), 2.0, 0.4);
    // The root is white; our window's place is black.
    EXPECT_LT(meanLuma(*recorder.file(), 1000, window.adjusted(6, 6, -6, -6)), 24);
    EXPECT_GT(meanLuma(*recorder.file(), 1000, QRect(500, 300, 200, 200)), 200);
}

TEST_F(ScreenRecorderTest, recordingAgainAndClosing) {
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    ScreenRecorder recorder(displayDevices(display.name(), folder));
    takeOf(recorder, 300);
    ASSERT_TRUE(recorder.file());
    takeOf(recorder, 300); // the unused first take makes room for the second
    ASSERT_TRUE(recorder.file());
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("Screen.mov")});

    QSignalSpy closed(&recorder, &ScreenRecorder::closed);
    recorder.close(false);
    EXPECT_FALSE(recorder.file());
    ASSERT_TRUE(closed.wait(10'000));
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(ScreenRecorderTest, closingDuringATakeKeepsAFinishedMovieOrNothing) {
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    for (const bool keeping : {false, true}) {
        const QString dir = takes::freshFolder("screen-close");
        ScreenRecorder recorder(displayDevices(display.name(), dir));
        recorder.record();
        ASSERT_TRUE(waitUntil([&] { return recorder.recording(); }));
        takes::settle(400);
        QSignalSpy closed(&recorder, &ScreenRecorder::closed);
        recorder.close(keeping);
        ASSERT_TRUE(closed.wait(10'000));
        EXPECT_TRUE(recorder.problem().isEmpty()) << recorder.problem().toStdString();
        if (keeping) {
            ASSERT_TRUE(recorder.file());
            EXPECT_GT(std::stod(takes::facts(*recorder.file()).at("format:duration")), 0.2);
        }
        EXPECT_EQ(entries(dir), keeping ? QStringList{QStringLiteral("Screen.mov")} : QStringList{});
    }
}

TEST_F(ScreenRecorderTest, closingWhileStartingLeavesNothing) {
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    ScreenRecorder recorder(displayDevices(display.name(), folder));
    recorder.record();
    QSignalSpy closed(&recorder, &ScreenRecorder::closed);
    recorder.close(false);
    ASSERT_TRUE(closed.wait(10'000));
    // The start finishes after the close and removes what it had claimed.
    EXPECT_TRUE(waitUntil([&] { return entries(folder).isEmpty(); }));
    EXPECT_FALSE(recorder.recording());
}

TEST_F(ScreenRecorderTest, anotherProgramsWindowAboveOursStaysInThePicture) {
    takes::XDisplay display(640, 480);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    XWindows x(display.name());
    ASSERT_TRUE(x.connected());
    // Ours, in cyan; theirs, in yellow, stacked above it: partly over ours, partly beside it.
    const QRect ourRect(100, 80, 300, 200), theirRect(300, 160, 260, 200);
    const quint32 ours = x.show(ourRect, 0x00FFFF);
    x.show(theirRect, 0xFFFF00);
    QRegion uncovered;
    const auto parts = ScreenDevices::uncoveredParts(x.connection(), {ours});
    ASSERT_TRUE(parts);
    for (const QRect& part : *parts)
        uncovered += part;
    EXPECT_EQ(uncovered, QRegion(ourRect).subtracted(QRegion(theirRect)));

    auto devices = displayDevices(display.name(), folder);
    devices.windows = [&x, ours] {
        return OurWindows{{}, ScreenDevices::uncoveredParts(x.connection(), {ours})};
    };
    ScreenRecorder recorder(devices);
    takeOf(recorder, 1000);
    ASSERT_TRUE(recorder.file()) << recorder.problem().toStdString();
    struct Probe {
        const char* name;
        QRect area;
        bool black;
    } probes[] = {
        {"ours, uncovered", QRect(110, 90, 180, 180), true},
        {"theirs, over ours", QRect(310, 170, 80, 100), false},
        {"theirs, beside ours", QRect(410, 170, 140, 180), false},
        {"the root", QRect(580, 20, 50, 50), false},
    };
    for (const auto& probe : probes) {
        const double luma = meanLuma(*recorder.file(), 640, probe.area);
        if (probe.black)
            EXPECT_LT(luma, 24) << probe.name;
        else
            EXPECT_GT(luma, 150) << probe.name;
    }
}

namespace {

// What showed of ours stays masked for half a second, as the window raised over it paints itself; when X did
// not say what is covered, all of our windows are masked.
TEST(OwnWindowMask, WhatShowedOfOursStaysMaskedUntilTheWindowOverItHasPainted) {
    const QRect ours(0, 0, 100, 100), dialog(200, 0, 50, 50), left(0, 0, 40, 100);
    const auto region = [](std::initializer_list<QRect> rects) {
        QRegion r;
        for (const QRect& rect : rects)
            r += rect;
        return r;
    };
    struct Look {
        qint64 at;
        OurWindows windows;
        QRegion mask;
    };
    struct Case {
        const char* name;
        std::vector<Look> looks;
    } cases[] = {
        {"ours alone",
         {{0, {{ours}, QList<QRect>{ours}}, region({ours})},
          {1'000'000, {{ours}, QList<QRect>{ours}}, region({ours})}}},
        {"another program raised over all but our left part",
         {{0, {{ours}, QList<QRect>{ours}}, region({ours})},
          {33'000, {{ours}, QList<QRect>{left}}, region({ours})},
          {500'000, {{ours}, QList<QRect>{left}}, region({ours})},
          {533'001, {{ours}, QList<QRect>{left}}, region({left})}}},
        {"raised, lowered and raised again",
         {{0, {{ours}, QList<QRect>{left}}, region({left})},
          {300'000, {{ours}, QList<QRect>{ours}}, region({ours})},
          {400'000, {{ours}, QList<QRect>{left}}, region({ours})},
          {800'001, {{ours}, QList<QRect>{left}}, region({left})}}},
        {"our window closed",
         {{0, {{ours, dialog}, QList<QRect>{ours, dialog}}, region({ours, dialog})},
          {100'000, {{ours}, QList<QRect>{ours}}, region({ours, dialog})},
          {600'001, {{ours}, QList<QRect>{ours}}, region({ours})}}},
        {"X does not say: all of ours, whole",
         {{0, {{ours, dialog}, QList<QRect>{left}}, region({left})},
          {33'000, {{ours, dialog}, std::nullopt}, region({ours, dialog})},
          {66'000, {{ours, dialog}, QList<QRect>{left}}, region({ours, dialog})},
          {566'001, {{ours, dialog}, QList<QRect>{left}}, region({left})}}},
        {"nothing of ours on the screen", {{0, {{}, QList<QRect>{}}, QRegion()}}},
    };
    for (const Case& c : cases) {
        OwnWindowMask mask;
        for (const Look& look : c.looks)
            EXPECT_EQ(mask.update(look.at, look.windows), look.mask) << c.name << " at " << look.at;
    }
}

// An X connection that answers nothing: the stacking order is unknown, and every window of ours is masked.
TEST(OwnWindowMask, WithoutTheStackingOrderAllOfOursIsMasked) {
    xcb_connection_t* broken = xcb_connect(":65000", nullptr);
    ASSERT_NE(xcb_connection_has_error(broken), 0);
    const QList<QRect> ours{QRect(10, 10, 300, 200), QRect(400, 50, 100, 100)};
    const auto uncovered = ScreenDevices::uncoveredParts(broken, {0x400001u, 0x400002u});
    xcb_disconnect(broken);
    EXPECT_FALSE(uncovered.has_value());
    OwnWindowMask mask;
    EXPECT_EQ(mask.update(0, {ours, uncovered}), QRegion(ours[0]) + QRegion(ours[1]));
}

} // namespace
