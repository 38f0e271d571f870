// Screen takes of an Xvfb display that each test starts for itself.
#include "TakeFixtures.h"

#include <Vantrel/Services/ScreenRecorder.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <QRegion>
#include <QSignalSpy>
#include <QStandardPaths>

#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace vantrel;
using takes::entries;
using takes::waitUntil;

namespace {

// Our windows where X cannot be followed: `windows` whole.
ScreenDevices displayDevices(const QString& display, const QString& folder, QList<QRect> windows = {}) {
    // The callback ours is left unset, so the recorder has no stacking order to go by and blacks
    // out the rectangles in windows; tests that follow X set ours afterwards.
    ScreenDevices devices;
    devices.screen = [display]() -> std::optional<ScreenArea> { return ScreenArea{display, {}}; };
    devices.windows = [windows] { return windows; };
    devices.folder = takes::folderAt(folder);
    return devices;
}

// Mean luma of a rectangle of the first picture, decoded by the ffmpeg command.
double meanLuma(const QString& movie, int width, QRect r) {
    // Gray output is one byte a pixel, row after row, so pixel x, y sits at y * width + x. The
    // width has to be the movie's own, or the rows are read skewed; a rectangle reaching past the
    // end of the picture data makes at throw.
    auto out = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.toStdString(), "-frames:v",
                                           "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    EXPECT_EQ(out.status, 0) << out.err;
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += static_cast<unsigned char>(out.out.at(std::size_t(y) * width + x));
    return sum / (r.width() * r.height());
}

// Both waits also end on a problem, so a failed take is reported at once and not after a time-out.
// An ASSERT here leaves just this helper, which is why callers check file() again.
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
    // xcb_connect gives back a connection object even when it fails, so there is one to disconnect
    // in either case. connected() has to be asked before the other methods, which rely on a
    // working connection.
    explicit XWindows(const QString& display)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)) {}
    ~XWindows() { xcb_disconnect(connection_); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    bool connected() const { return xcb_connection_has_error(connection_) == 0; }
    // The windows of this connection stand for ours.
    OurClient client() const {
        // The server gives each connection a base and a mask for its window ids. With base
        // 0x400000 and mask 0x1fffff, window 0x400003 without the mask bits is 0x400000 and so
        // belongs to this connection.
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        return {setup->resource_id_base, setup->resource_id_mask};
    }

    // xcb reads the values in the order of the mask bits, x before y. No reply is waited for, so
    // without the flush the request could stay in the client's buffer while the take goes on.
    void move(quint32 window, QPoint to) {
        const quint32 values[] = {quint32(to.x()), quint32(to.y())};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, values);
        xcb_flush(connection_);
    }
    void raise(quint32 window) {
        const quint32 values[] = {XCB_STACK_MODE_ABOVE};
        xcb_configure_window(connection_, window, XCB_CONFIG_WINDOW_STACK_MODE, values);
        xcb_flush(connection_);
    }
    void close(quint32 window) {
        xcb_destroy_window(connection_, window);
        xcb_flush(connection_);
    }
    // The child of the root that holds `window`, and its place; none when there is none.
    std::optional<std::pair<quint32, QRect>> top(quint32 window) {
        // Climbs from parent to parent. For an unframed window the first parent is the root and
        // the window itself is the answer; directly inside a frame, the second round answers with
        // the frame. The depth limit ends the climb if no root is met, and a window that is gone
        // gives no reply.
        for (int depth = 0; depth < 8; ++depth) {
            std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> up(
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr), &std::free);
            if (!up)
                return std::nullopt;
            if (up->parent == up->root) {
                std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
                    xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr),
                    &std::free);
                if (!g)
                    return std::nullopt;
                // X places a window by the outer corner of its border but gives its size without
                // the border, so the border is added twice to each dimension.
                return std::pair{window, QRect(g->x, g->y, g->width + 2 * g->border_width,
                                               g->height + 2 * g->border_width)};
            }
            window = up->parent;
        }
        return std::nullopt;
    }

    // The top-level windows that this connection did not make, bottom to top.
    QList<quint32> others() {
        const xcb_setup_t* setup = xcb_get_setup(connection_);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        QList<quint32> found;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(connection_, xcb_query_tree(connection_, screen->root), nullptr),
            &std::free);
        if (!tree)
            return found;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i)
            if ((children[i] & ~setup->resource_id_mask) != setup->resource_id_base)
                found << children[i];
        return found;
    }

    // Shown above every window shown before it; `managed`: placed and framed by the window manager.
    quint32 show(QRect r, quint32 rgb, bool managed = false) {
        // With the override flag set, a window manager leaves the window alone and it stays where
        // it was put. The background pixel lets the server paint exposed parts by itself, so this
        // class needs no event loop.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        const xcb_window_t id = xcb_generate_id(connection_);
        const quint32 values[] = {rgb, managed ? 0u : 1u}; // background pixel, override redirect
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
    // Sizes shrink in proportion to fit the cap, then round down to even, with 2 as the floor.
    // 3024 by 1964 gives a height of 1964 * 1920 / 3024 = 1246.98, so 1246; 2000 by 1124 gives
    // 1079.04, so 1079 and then 1078. Sizes within the cap are not enlarged: 1001 by 601 just
    // loses its odd pixels.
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
    // Display :973 is named but has no server, so that case fails on connecting, while the first
    // has no display to try. Both must end in the same message and leave no file behind.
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
    // Bringing 1001 by 601 to 1000 by 600 shifts an edge by a pixel at most, and the check below
    // looks six pixels inside this rectangle, clear of the edges.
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

    // The spy has to exist before close, and its wait counts just what is emitted while it waits,
    // so closed has to come from the event loop and not from within close.
    QSignalSpy closed(&recorder, &ScreenRecorder::closed);
    recorder.close(false);
    EXPECT_FALSE(recorder.file());
    ASSERT_TRUE(closed.wait(10'000));
    EXPECT_TRUE(entries(folder).isEmpty());
}

TEST_F(ScreenRecorderTest, closingDuringATakeKeepsAFinishedMovieOrNothing) {
    takes::XDisplay display(320, 240);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    // Each round has its own folder and recorder, so a movie left by one cannot count for the
    // other. When keeping, the close has to finish the file in the middle of the take, since its
    // duration is read back below.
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
    // Two connections get different id ranges from the server, so the recorder can tell ours from
    // theirs by the ids. The windows list stays empty, so the black has to come from following X.
    XWindows x(display.name()), them(display.name());
    ASSERT_TRUE(x.connected() && them.connected());
    // Ours, in cyan; theirs, in yellow, stacked above it: partly over ours, partly beside it.
    const QRect ourRect(100, 80, 300, 200), theirRect(300, 160, 260, 200);
    // The two overlap at x 300 to 399 and y 160 to 279. Cyan has a luma of about 179 and yellow
    // about 226, so ours left unmasked would fail the limit of 24, and theirs blacked out would
    // fail that of 150.
    x.show(ourRect, 0x00FFFF);
    them.show(theirRect, 0xFFFF00);
    auto devices = displayDevices(display.name(), folder);
    devices.ours = [client = x.client()]() -> std::optional<OurClient> { return client; };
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

QRegion region(std::initializer_list<QRect> rects) {
    QRegion r;
    for (const QRect& rect : rects)
        r += rect;
    return r;
}

// What X says, step by step, and what is masked after each step.
struct MaskStep {
    qint64 at;
    std::function<void(OwnWindowMask&, qint64)> does;
    QRegion mask;
};

std::function<void(OwnWindowMask&, qint64)> says(XHappening happening) {
    return [happening](OwnWindowMask& mask, qint64 now) { mask.apply(now, happening); };
}

// The windows go from bottom to top. With known false the list still tells which windows are ours,
// but not what covers what.
std::function<void(OwnWindowMask&, qint64)> stacked(std::vector<TopWindow> windows, bool known = true) {
    return [windows, known](OwnWindowMask& mask, qint64 now) { mask.reset(now, windows, known); };
}

const auto nothing = [](OwnWindowMask&, qint64) {};

} // namespace

// What shows of ours is masked at once; a place ours left stays masked until something is drawn over it, at
// most for the bound; without drawing reports a left place stays for the bound, and without the stacking
// order all of ours are masked whole.
TEST(OwnWindowMask, APlaceOursLeftStaysMaskedUntilWhatIsThereHasPainted) {
    // The bound is inclusive: a place left at 0 is still masked at bound and free at bound + 1,
    // and one left at 10 is free at bound + 11. The case that paints at 2'000'000 after a change
    // at 33'000 needs a bound of at least 1'967'000, or time would have unmasked the place first.
    constexpr qint64 bound = OwnWindowMask::bound;
    // Ours spans x 0 to 99 and theirs x 50 to 149 on the same rows, so with theirs above, just x 0
    // to 49 of ours is left to mask. The dialog and the moved place touch neither.
    const QRect ours(0, 0, 100, 100), theirs(50, 0, 100, 100), dialog(200, 0, 50, 50),
        moved(300, 0, 100, 100);
    const QRect frame(300, 200, 120, 120);
    const TopWindow o{1, ours, true, true}, t{2, theirs, true, false}, d{3, dialog, true, true};
    const QRegion uncovered = QRegion(ours).subtracted(theirs);
    // In a configured report the number after the rectangle is the window directly below, 0 for
    // none; 77 names a window the mask has not been told of, so the order no longer holds. In a
    // reparented report it is the new parent, so window 1 inside frame 9 makes the whole frame
    // ours. Painted reports name no window, just an area: once x 50 to 69 is painted, that strip
    // alone is released.
    struct Case {
        const char* name;
        bool damageReported;
        std::vector<MaskStep> steps;
    } cases[] = {
        {"ours alone", true, {{0, stacked({o}), region({ours})}, {2 * bound, nothing, region({ours})}}},
        {"theirs above ours from the start", true, {{0, stacked({o, t}), uncovered}}},
        {"theirs raised over ours: masked until it paints, then only its part of ours is shown",
         true,
         {{0, stacked({t, o}), region({ours})},
          {33'000, says({XHappening::configured, 2, theirs, 1, false}), region({ours})},
          {2'000'000, says({XHappening::painted, 0, QRect(50, 0, 20, 100), 0, false}),
           QRegion(ours).subtracted(QRect(50, 0, 20, 100))},
          {2'100'000, says({XHappening::painted, 0, theirs, 0, false}), uncovered}}},
        {"theirs raised and never painting: unmasked after the bound",
         true,
         {{0, stacked({t, o}), region({ours})},
          {0, says({XHappening::raised, 2, {}, 0, false}), region({ours})},
          {bound, nothing, region({ours})},
          {bound + 1, nothing, uncovered}}},
        {"drawing elsewhere unmasks nothing",
         true,
         {{0, stacked({t, o}), region({ours})},
          {10, says({XHappening::raised, 2, {}, 0, false}), region({ours})},
          {20, says({XHappening::painted, 0, QRect(400, 300, 50, 50), 0, false}), region({ours})}}},
        {"moved: the new place at once, the old one until painted",
         true,
         {{0, stacked({o}), region({ours})},
          {10, says({XHappening::configured, 1, moved, 0, false}), region({ours, moved})},
          {20, says({XHappening::painted, 0, QRect(0, 0, 50, 100), 0, false}),
           region({QRect(50, 0, 50, 100), moved})},
          {30, says({XHappening::painted, 0, QRect(50, 0, 50, 100), 0, false}), region({moved})}}},
        {"closed and hidden: masked until painted",
         true,
         {{0, stacked({o, d}), region({ours, dialog})},
          {10, says({XHappening::destroyed, 3, {}, 0, false}), region({ours, dialog})},
          {20, says({XHappening::unmapped, 1, {}, 0, false}), region({ours, dialog})},
          {30, says({XHappening::painted, 0, QRect(0, 0, 400, 100), 0, false}), QRegion()}}},
        {"lowered under theirs, then raised again",
         true,
         {{0, stacked({t, o}), region({ours})},
          {10, says({XHappening::lowered, 1, {}, 0, false}), region({ours})},
          {20, says({XHappening::painted, 0, theirs, 0, false}), uncovered},
          {30, says({XHappening::raised, 1, {}, 0, false}), region({ours})}}},
        {"a window manager's frame around ours is ours",
         true,
         {{0, stacked({}), QRegion()},
          {10, says({XHappening::created, 9, frame, 0, false}), QRegion()},
          {20, says({XHappening::created, 1, ours, 0, true}), QRegion()},
          {30, says({XHappening::reparented, 1, {}, 9, true}), QRegion()},
          {40, says({XHappening::mapped, 9, {}, 0, false}), region({frame})},
          {50, says({XHappening::configured, 9, moved, 0, false}), region({frame, moved})}}},
        {"a window that is never drawn covers nothing",
         true,
         {{0, stacked({o, {2, theirs, true, false, true}}), region({ours})},
          {10, says({XHappening::created, 4, theirs, 0, false, true}), region({ours})},
          {20, says({XHappening::mapped, 4, {}, 0, false}), region({ours})}}},
        {"without drawing reports a left place stays for the bound",
         false,
         {{0, stacked({o}), region({ours})},
          {10, says({XHappening::configured, 1, moved, 0, false}), region({ours, moved})},
          {20, says({XHappening::painted, 0, ours, 0, false}), region({ours, moved})},
          {bound + 11, nothing, region({moved})}}},
        {"without the stacking order all of ours whole",
         true,
         {{0, stacked({o, t, d}, false), region({ours, dialog})},
          {10, says({XHappening::painted, 0, theirs, 0, false}), region({ours, dialog})}}},
        {"above a window it does not know: the order is lost, all of ours whole",
         true,
         {{0, stacked({o, t}), uncovered},
          {10, says({XHappening::configured, 2, theirs, 77, false}), region({ours})}}},
    };
    for (const Case& c : cases) {
        OwnWindowMask mask(c.damageReported);
        for (const MaskStep& step : c.steps) {
            step.does(mask, step.at);
            EXPECT_EQ(mask.mask(step.at), step.mask) << c.name << " at " << step.at;
        }
    }
}

// Each picture is masked with what was on the screen while it was grabbed: happenings numbered below its
// first mark had happened, those below its second may have, later ones had not, even when they are already
// known.
TEST(OwnWindowMask, EachPictureIsMaskedWithTheMomentsOfItsGrab) {
    const QRect a(0, 0, 100, 100), b(200, 0, 100, 100), c(400, 0, 100, 100);
    const auto moveTo = [](QRect r) { return XHappening{XHappening::configured, 1, r, 0, false}; };
    // Covers a, b and c at once, so it releases a left place in full, while the place the window
    // still occupies stays masked.
    const XHappening paintAll{XHappening::painted, 0, QRect(0, 0, 1000, 1000), 0, false};
    struct Picture {
        quint32 from, to;
        QRegion mask;
    };
    // The marks compare with the numbers given to add. For 9 to 15 nothing had happened yet and
    // the move at 10 may have, so a and b are both masked. For 15 to 22 the move had happened and
    // a still waited for paint; the paint at 20 may have come late in the grab, so a stays in. For
    // 22 to 29 both are past and b is left. From 31 on, both happenings numbered 30 count, leaving
    // c.
    struct Case {
        const char* name;
        std::vector<Picture> pictures;
    } cases[] = {
        {"picked up late, after everything is known", {{5, 8, region({a})}}},
        {"moved while grabbed: both places", {{9, 15, region({a, b})}}},
        {"each in turn",
         {{5, 8, region({a})}, {9, 11, region({a, b})}, {21, 25, region({b})}, {31, 35, region({c})}}},
        {"the old place painted while grabbed still counts",
         {{15, 22, region({a, b})}, {22, 29, region({b})}}},
    };
    for (const Case& k : cases) {
        GrabbedMask grabbed{OwnWindowMask()};
        // The whole history is added before a picture is asked for, as when pictures are picked up
        // late. The masks have to follow from the marks and not from the newest state, which has
        // the window at c.
        grabbed.mask().reset(0, {{1, a, true, true}});
        grabbed.add(10, moveTo(b));
        grabbed.add(20, paintAll);
        grabbed.add(30, moveTo(c));
        grabbed.add(30, paintAll);
        for (const Picture& p : k.pictures)
            EXPECT_EQ(grabbed.between(p.from, p.to, 0), p.mask) << k.name << " " << p.from << "-" << p.to;
    }
}

namespace {

// Another program's window that leaves the screen as it was where it is uncovered (no background) and paints
// itself grey only `delay` after, as a busy program does.
class SlowWindow {
public:
    SlowWindow(const QString& display, QRect r, std::chrono::milliseconds delay)
        : connection_(xcb_connect(display.toLatin1().constData(), nullptr)), rect_(r), delay_(delay) {
        // On a failed connection window_ stays 0 and no thread starts, so shown() is false and the
        // destructor has nothing to join.
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        // The values follow the order of the mask bits: background, override, events. Without a
        // background the server leaves the old pixels in an exposed part, so what ours showed
        // there stays visible until paint runs.
        const quint32 values[] = {XCB_BACK_PIXMAP_NONE, 1, XCB_EVENT_MASK_EXPOSURE};
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, std::int16_t(r.x()),
                          std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height()), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                          XCB_CW_BACK_PIXMAP | XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
        gc_ = xcb_generate_id(connection_);
        const quint32 grey = 0x808080;
        xcb_create_gc(connection_, gc_, window_, XCB_GC_FOREGROUND, &grey);
        xcb_map_window(connection_, window_);
        // Paints once without the delay, so the window is grey from the start. The round trip
        // after it makes sure the server has mapped the window before the constructor returns, so
        // a window mapped afterwards is stacked above it.
        paint();
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        painter_ = std::thread([this] {
            // The farthest time point stands for no paint pending, so the comparison below needs
            // no extra flag.
            constexpr auto never = std::chrono::steady_clock::time_point::max();
            auto due = never;
            while (!stop_) {
                // Polling does not block, so stop_ is seen within about one sleep. The first
                // exposure starts the delay and later ones do not push it back, since one paint
                // fills the whole window. The top bit of the type, masked off here, marks events
                // that another client sent.
                while (auto* event = xcb_poll_for_event(connection_)) {
                    if ((event->response_type & 0x7f) == XCB_EXPOSE && due == never)
                        due = std::chrono::steady_clock::now() + delay_;
                    std::free(event);
                }
                if (std::chrono::steady_clock::now() >= due) {
                    paint();
                    due = never;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~SlowWindow() {
        // The thread uses the connection, so it has to be stopped and joined before the
        // disconnect.
        stop_ = true;
        if (painter_.joinable())
            painter_.join();
        xcb_disconnect(connection_);
    }
    SlowWindow(const SlowWindow&) = delete;
    SlowWindow& operator=(const SlowWindow&) = delete;

    bool shown() const { return window_ != 0; }

private:
    void paint() {
        const xcb_rectangle_t all{0, 0, std::uint16_t(rect_.width()), std::uint16_t(rect_.height())};
        xcb_poly_fill_rectangle(connection_, window_, gc_, 1, &all);
        xcb_flush(connection_);
    }

    xcb_connection_t* connection_;
    QRect rect_;
    std::chrono::milliseconds delay_;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// Busy loops on every core while it lives.
class BusyMachine {
public:
    BusyMachine() {
        // hardware_concurrency may return 0 where the count is unknown; at least two loops run
        // even then.
        for (int i = 0, n = int(std::thread::hardware_concurrency()); i < std::max(n, 2); ++i) {
            auto& loop = loops_.emplace_back(std::make_unique<QProcess>());
            loop->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
        }
    }
    ~BusyMachine() {
        for (auto& loop : loops_) {
            loop->kill();
            loop->waitForFinished(5000);
        }
    }
    BusyMachine(const BusyMachine&) = delete;
    BusyMachine& operator=(const BusyMachine&) = delete;

private:
    std::vector<std::unique_ptr<QProcess>> loops_;
};

// Every picture of a movie as it holds them, decoded to RGB.
std::vector<std::string> rgbPictures(const QString& movie, int width, int height) {
    auto out = testsupport::run("ffmpeg", {"-nostdin", "-v", "error", "-i", movie.toStdString(), "-fps_mode",
                                           "passthrough", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_EQ(out.status, 0) << out.err;
    // Three bytes a pixel: 640 by 360 makes 691'200 bytes a picture. Width and height have to be
    // the movie's own, or the stream is cut across pictures. Bytes at the end that do not fill a
    // picture are dropped.
    const std::size_t size = std::size_t(width) * height * 3;
    std::vector<std::string> pictures;
    for (std::size_t at = 0; at + size <= out.out.size(); at += size)
        pictures.push_back(out.out.substr(at, size));
    return pictures;
}

// How many pixels of each picture are magenta, our windows' colour here.
std::vector<int> magentaPerPicture(const std::vector<std::string>& pictures) {
    std::vector<int> counts;
    for (const std::string& picture : pictures) {
        int count = 0;
        for (std::size_t p = 0; p + 2 < picture.size(); p += 3) {
            const auto r = static_cast<unsigned char>(picture[p]),
                       g = static_cast<unsigned char>(picture[p + 1]),
                       b = static_cast<unsigned char>(picture[p + 2]);
            // The limits leave room for what lossy encoding does to the colour. White fails on
            // green, grey and black fail on red.
            count += r > 170 && g < 90 && b > 170 ? 1 : 0;
        }
        counts.push_back(count);
    }
    return counts;
}

// The mean green of a rectangle of an RGB picture.
double meanGreen(const std::string& picture, int width, QRect r) {
    // Green tells the colours of the busy test apart: 0 for magenta or a mask, 128 for the
    // painter's grey, 255 for the white root.
    double sum = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            sum += static_cast<unsigned char>(picture.at((std::size_t(y) * width + x) * 3 + 1));
    return sum / (r.width() * r.height());
}

} // namespace

// Our windows move, close and go under a clock while the machine is busy and the program under them paints
// late: no picture shows any of them.
TEST_F(ScreenRecorderTest, noPictureShowsOursOnABusyMachine) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("xclock")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and xclock";
    // The display is declared before its clients, so it is destroyed after them and outlives their
    // connections.
    takes::XDisplay display(640, 360);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    // The delay of 900 milliseconds is shorter than the settles of 1200, so each of those steps
    // takes in both the stale pixels and the late paint.
    SlowWindow theirs(display.name(), QRect(20, 20, 420, 240), std::chrono::milliseconds(900));
    ASSERT_TRUE(theirs.shown());
    QProcess clock;
    clock.start(QStringLiteral("xclock"),
                {QStringLiteral("-display"), display.name(), QStringLiteral("-geometry"),
                 QStringLiteral("140x120+460+40"), QStringLiteral("-update"), QStringLiteral("1")});
    XWindows ours(display.name());
    ASSERT_TRUE(ours.connected());
    ASSERT_TRUE(waitUntil([&] { return ours.others().size() >= 2; }, 10'000)) << "xclock did not show";
    // The two windows not made by this connection are the painter and the clock. The painter was
    // mapped first and no window manager reorders the stack, so the topmost is the clock.
    const quint32 clockWindow = ours.others().last();
    const quint32 roaming = ours.show(QRect(60, 50, 120, 90), 0xFF00FF);
    const quint32 closing = ours.show(QRect(260, 120, 110, 90), 0xFF00FF);

    auto devices = displayDevices(display.name(), folder);
    devices.ours = [client = ours.client()]() -> std::optional<OurClient> { return client; };
    ScreenRecorder recorder(devices);
    QString movie;
    {
        BusyMachine busy;
        recorder.record();
        ASSERT_TRUE(waitUntil([&] { return recorder.recording() || !recorder.problem().isEmpty(); }));
        ASSERT_TRUE(recorder.recording()) << recorder.problem().toStdString();
        takes::settle(400);
        ours.move(roaming, {80, 150}); // what it leaves shows ours until the program under it paints
        takes::settle(1200);
        ours.close(closing);
        takes::settle(1200);
        ours.move(roaming, {470, 60}); // over the clock's face, then under it
        takes::settle(300);
        // The clock covers x 460 to 599 and y 40 to 159, and ours now covers x 470 to 589 and y 60
        // to 149. It lies wholly inside, so raising the clock hides all of it.
        ours.raise(clockWindow);
        takes::settle(300);
        ours.raise(roaming);
        takes::settle(200);
        ours.raise(clockWindow);
        // Goes from 440, 120 to 160, 190 in steps 60 milliseconds apart, far quicker than the
        // painter answers, so several left places can wait for paint at once.
        for (int step = 0; step < 8; ++step) { // dragged out from under the clock, over the late painter
            ours.move(roaming, {440 - 40 * step, 120 + 10 * step});
            takes::settle(60);
        }
        takes::settle(1200);
        recorder.stop();
        ASSERT_TRUE(waitUntil([&] { return recorder.file() || !recorder.problem().isEmpty(); }));
        ASSERT_TRUE(recorder.file()) << recorder.problem().toStdString();
        movie = *recorder.file();
    }
    clock.kill();
    clock.waitForFinished(5000);
    const auto pictures = rgbPictures(movie, 640, 360);
    const auto counts = magentaPerPicture(pictures);
    std::vector<int> showing;
    // A few pixels are let pass as noise of the encoding; the roaming window alone has 120 * 90 =
    // 10'800.
    for (std::size_t i = 0; i < counts.size(); ++i)
        if (counts[i] > 8)
            showing.push_back(int(i));
    std::cout << "pictures: " << counts.size() << ", showing ours: " << showing.size() << "\n";
    // The settles add up to 5280 milliseconds, so this asks for about eleven pictures a second.
    // Without it a nearly empty movie would pass for one that shows nothing of ours.
    ASSERT_GT(counts.size(), 60u);
    // The message is evaluated on failure alone, so front() is not called on an empty list.
    EXPECT_TRUE(showing.empty()) << showing.size() << " pictures show ours, the first " << showing.front();
    // Not masked for good: in the last picture the root is white, and where ours was dragged across the late
    // painter shows its grey once it has painted, well within the bound.
    EXPECT_GT(meanGreen(pictures.back(), 640, QRect(30, 280, 100, 60)), 200);
    // The drag step at 320, 150 covered x 320 to 439 and y 150 to 239, which holds this rectangle,
    // and ours ended at 160, 190, well to the left. A mask kept too long or stale magenta would
    // give a green near 0 here, while the painter's 0x80 is 128.
    EXPECT_NEAR(meanGreen(pictures.back(), 640, QRect(404, 154, 32, 80)), 128, 24);
}

// Under a window manager ours are framed: a frame is masked whole, title and all, whether our window was
// framed before the take or during it, and where it goes.
TEST_F(ScreenRecorderTest, oursInAWindowManagersFramesAreMaskedFrameAndAll) {
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty())
        GTEST_SKIP() << "needs Xvfb and openbox";
    takes::XDisplay display(640, 360);
    ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
    QProcess manager;
    auto environment = QProcessEnvironment::systemEnvironment();
    // openbox takes the display from the environment; without this it would turn to the display of
    // whoever runs the tests.
    environment.insert(QStringLiteral("DISPLAY"), display.name());
    manager.setProcessEnvironment(environment);
    manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
    XWindows ours(display.name());
    ASSERT_TRUE(ours.connected());
    // Framed means that the child of the root which holds our window is no longer the window
    // itself. The manager does this in its own time, and may still be starting when the first
    // window is mapped, hence the wait.
    const auto framed = [&](quint32 window) {
        return waitUntil([&] {
            const auto top = ours.top(window);
            return top && top->first != window;
        });
    };
    const quint32 first = ours.show(QRect(40, 60, 160, 100), 0xFF00FF, true);
    ASSERT_TRUE(framed(first)) << "the window manager did not frame our window";
    takes::settle(300);
    // Read before the window moves: meanLuma below looks at the first picture, where the frame is
    // still at this place.
    const QRect frame = ours.top(first)->second;

    auto devices = displayDevices(display.name(), folder);
    devices.ours = [client = ours.client()]() -> std::optional<OurClient> { return client; };
    ScreenRecorder recorder(devices);
    recorder.record();
    ASSERT_TRUE(waitUntil([&] { return recorder.recording() || !recorder.problem().isEmpty(); }));
    ASSERT_TRUE(recorder.recording()) << recorder.problem().toStdString();
    takes::settle(300);
    const quint32 second = ours.show(QRect(320, 60, 160, 100), 0xFF00FF, true);
    ASSERT_TRUE(framed(second));
    takes::settle(400);
    // The window manager gets this as a request and moves the frame, so the mask has to follow the
    // frame and not just our window.
    ours.move(first, {100, 200});
    takes::settle(400);
    ours.close(second);
    takes::settle(600);
    recorder.stop();
    ASSERT_TRUE(waitUntil([&] { return recorder.file() || !recorder.problem().isEmpty(); }));
    ASSERT_TRUE(recorder.file()) << recorder.problem().toStdString();
    manager.kill();
    manager.waitForFinished(5000);

    const auto counts = magentaPerPicture(rgbPictures(*recorder.file(), 640, 360));
    ASSERT_GT(counts.size(), 20u);
    EXPECT_EQ(std::count_if(counts.begin(), counts.end(), [](int count) { return count > 8; }), 0);
    // The frame's title above our window is black too; the root beside it is not.
    EXPECT_LT(meanLuma(*recorder.file(), 640, frame.adjusted(2, 2, -2, -2)), 24);
    EXPECT_GT(meanLuma(*recorder.file(), 640, QRect(560, 280, 60, 60)), 200);
}
