/*
 * Records the screen through x11grab while masking the application's own windows. record() claims
 * a file name and opens the capture on a worker; started() then takes the result, sets the take
 * size and begins writing. Where the X server can be followed, XWatch collects window and drawing
 * events, GrabbedMask sorts them by request number around each grab, and OwnWindowMask turns them
 * into the region to mask. Otherwise a timer has refreshMasks() send the window places Qt knows.
 * stop() ends the recording, and ending() retires the capture.
 */
#include <Vantrel/Services/CaptureLink.h>
#include <Vantrel/Services/Handoff.h>
#include <Vantrel/Services/ScreenRecorder.h>

extern "C" {
#include <libavutil/error.h>
}

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QRegion>
#include <QScreen>
#include <QSet>
#include <QWindow>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

namespace vantrel {

namespace {

const QString noScreen = QStringLiteral("No screen is available.");
const QString notRecorded = QStringLiteral("The screen could not be recorded.");
const QString notFinished = QStringLiteral("The screen take did not finish.");

// Qt's logical coordinates times the ratio give device pixels, each value rounded by itself: at
// ratio 1.5, x 101 becomes 151.5 and then 152.
QRect devicePixels(const QRect& r, qreal ratio) {
    return {int(std::lround(r.x() * ratio)), int(std::lround(r.y() * ratio)),
            int(std::lround(r.width() * ratio)), int(std::lround(r.height() * ratio))};
}

bool onX11() {
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

// xcb hands out replies and errors as malloc'ed memory that the caller owns, so std::free has to
// release them. A null Reply means no answer or, for a checked request, no error.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T> using Reply = std::unique_ptr<T, FreeReply>;

// X sequence numbers wrap; two that are compared are never 2³¹ apart.
bool earlierThan(quint32 a, quint32 b) {
    // The signed difference settles the order across the wrap: a = 0xFFFFFFFE and b = 1 differ by
    // -3, so a is the earlier one.
    return qint32(a - b) < 0;
}

} // namespace

// Nothing is looked up here. Each function asks when it is called, so a new take sees the display,
// windows and folder as they are then.
ScreenDevices ScreenDevices::system() {
    const auto x11 = []() -> const QNativeInterface::QX11Application* {
        return onX11() ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    };
    return {[]() -> std::optional<ScreenArea> {
                const QString display = qEnvironmentVariable("DISPLAY");
                if (display.isEmpty())
                    return std::nullopt;
                ScreenArea screen{display, {}};
                // Qt's geometry describes the X screen only on the xcb platform. Elsewhere the
                // area stays empty, which stands for the whole X screen, and x11grab is given no
                // position or size.
                if (onX11())
                    if (const QScreen* primary = QGuiApplication::primaryScreen())
                        screen.area = devicePixels(primary->geometry(), primary->devicePixelRatio());
                return screen;
            },
            [x11]() -> std::optional<OurClient> {
                const auto* app = x11();
                if (!app || !app->connection())
                    return std::nullopt;
                // The server gives each client its own range of identifiers, a base plus the bits
                // of a mask. XWatch connects as another client, so it needs the range of Qt's
                // connection to recognise our windows.
                const xcb_setup_t* setup = xcb_get_setup(app->connection());
                return OurClient{setup->resource_id_base, setup->resource_id_mask};
            },
            [x11] {
                QList<QRect> windows;
                if (x11()) // else our windows are not on that X screen
                    for (const QWindow* window : QGuiApplication::topLevelWindows())
                        if (window->isVisible())
                            windows << devicePixels(window->frameGeometry(), window->devicePixelRatio());
                return windows;
            },
            [] { return Handoff::moviesFolder(); }};
}

// Replaces the whole list, which runs from the bottom of the stack to the top. Whatever of ours
// was visible in the old list and is not in the new one becomes a leftover through changed().
void OwnWindowMask::reset(qint64 now, std::vector<TopWindow> windows, bool stackingKnown) {
    const QRegion before = shown();
    windows_ = std::move(windows);
    stackingKnown_ = stackingKnown;
    changed(now, before);
}

std::vector<TopWindow>::iterator OwnWindowMask::find(quint32 window) {
    return std::find_if(windows_.begin(), windows_.end(),
                        [window](const TopWindow& w) { return w.id == window; });
}

void OwnWindowMask::apply(qint64 now, const XHappening& happening) {
    if (happening.kind == XHappening::painted) {
        if (!damageReported_)
            return;
        // Drawing over a place we left replaces our old pixels there, so the painted part is cut
        // out of each leftover before its deadline. Without damage reports, leftovers end by time
        // alone.
        for (auto& left : left_)
            left.second -= happening.rect;
        std::erase_if(left_, [](const auto& left) { return left.second.isEmpty(); });
        return;
    }
    // The visible region is taken before the change, so that changed() can compare it with the one
    // after and find what our windows uncovered.
    const QRegion before = shown();
    const auto window = find(happening.window);
    switch (happening.kind) {
    case XHappening::created:
    case XHappening::toRoot:
        // A window already listed stays as it is, so a second report adds no second entry. A new
        // one goes on top, as X stacks it, and stays hidden until it is mapped.
        if (window == windows_.end())
            windows_.push_back(
                {happening.window, happening.rect, false, happening.ours, happening.inputOnly});
        break;
    case XHappening::configured:
        if (window != windows_.end()) {
            TopWindow moved = *window;
            moved.rect = happening.rect;
            windows_.erase(window);
            // The sibling is the window directly below this one, and 0 means it is the lowest.
            // With [A, B, C] and C configured above A, C is erased and put back after A, giving
            // [A, C, B].
            auto at = windows_.begin();
            if (happening.sibling != 0) {
                at = find(happening.sibling);
                // A sibling we do not know: the order is no longer known.
                if (at == windows_.end())
                    stackingKnown_ = false;
                else
                    ++at;
            }
            // After an unknown sibling, at is the end of the list, so the window is put on top;
            // shown() then counts our windows whole, since the list no longer proves what covers
            // them.
            windows_.insert(at, moved);
        }
        break;
    case XHappening::mapped:
    case XHappening::unmapped:
        if (window != windows_.end())
            window->shown = happening.kind == XHappening::mapped;
        break;
    case XHappening::destroyed:
        if (window != windows_.end())
            windows_.erase(window);
        break;
    case XHappening::reparented: {
        // A window manager's frame around one of ours is ours.
        const bool carried = happening.ours || (window != windows_.end() && window->ours);
        // The window is no longer a child of the root, so it leaves the list, and its frame takes
        // over the mark. carried had to be worked out first, because erase invalidates window. A
        // sibling of 0 means the frame is not known.
        if (window != windows_.end())
            windows_.erase(window);
        if (carried && happening.sibling != 0)
            if (const auto frame = find(happening.sibling); frame != windows_.end())
                frame->ours = true;
        break;
    }
    case XHappening::raised:
    case XHappening::lowered:
        if (window != windows_.end()) {
            // A copy, because erase destroys the entry. The end of the list is the top of the
            // stack, its beginning the bottom.
            const TopWindow moved = *window;
            windows_.erase(window);
            windows_.insert(happening.kind == XHappening::raised ? windows_.end() : windows_.begin(), moved);
        }
        break;
    case XHappening::painted:
        break;
    }
    changed(now, before);
}

// Where our windows were visible and no longer are, the screen may show their old pixels until
// something is drawn there. That part is kept as a leftover with the deadline now + bound; when
// nothing was uncovered, nothing is added.
void OwnWindowMask::changed(qint64 now, const QRegion& before) {
    const QRegion left = before.subtracted(shown());
    if (!left.isEmpty())
        left_.emplace_back(now + bound, left);
}

// Walks from the top of the stack down and gathers in above whatever covers the windows below.
// Ours at x 0 to 100 under another at 60 to 200 counts only from 0 to 60. With the stacking
// unknown the full rectangle counts, which masks more rather than risk too little. Hidden and
// input-only windows neither cover nor count.
QRegion OwnWindowMask::shown() const {
    QRegion above, ours;
    for (auto window = windows_.rbegin(); window != windows_.rend(); ++window) {
        if (!window->shown || window->inputOnly)
            continue;
        if (window->ours)
            ours += stackingKnown_ ? QRegion(window->rect).subtracted(above) : QRegion(window->rect);
        above += window->rect;
    }
    return ours;
}

QRegion OwnWindowMask::mask(qint64 now) {
    // A leftover whose deadline is exactly now still counts; it goes once the deadline has passed.
    std::erase_if(left_, [now](const auto& left) { return left.first < now; });
    QRegion mask = shown();
    for (const auto& left : left_)
        mask += left.second;
    return mask;
}

// Happenings have to be added in the order of their sequence numbers, since between() looks only
// at the front of the queue.
void GrabbedMask::add(quint32 sequence, const XHappening& happening) {
    waiting_.emplace_back(sequence, happening);
}

// Gives the mask for a picture grabbed between two marks. Happenings before from were over when
// the grab began, so they only update the state. Those from from up to, but not including, to may
// fall on either side of the grab, so the mask after each of them is added. With marks 10 and 12,
// number 9 is settled, 10 and 11 each widen the mask, and 12 waits for the next call.
QRegion GrabbedMask::between(quint32 from, quint32 to, qint64 time) {
    while (!waiting_.empty() && earlierThan(waiting_.front().first, from)) {
        mask_.apply(time, waiting_.front().second);
        waiting_.pop_front();
    }
    QRegion mask = mask_.mask(time);
    while (!waiting_.empty() && earlierThan(waiting_.front().first, to)) {
        mask_.apply(time, waiting_.front().second);
        waiting_.pop_front();
        mask += mask_.mask(time);
    }
    return mask;
}

namespace {

// Follows the X server for a take: the root's children and what is drawn on the screen, each numbered by the
// request of ours it followed, and marks that place each grab among them.
class XWatch final : public media::CaptureMasker {
public:
    // None when the display cannot be followed.
    static std::shared_ptr<XWatch> open(const QString& display, OurClient ours, QRect area) {
        int screenNumber = 0;
        // The watch owns the connection from here on, so each early return disconnects it. That
        // holds for a failed connection too: xcb_connect returns an object even then, and only
        // xcb_connection_has_error tells.
        std::shared_ptr<XWatch> watch(
            new XWatch(xcb_connect(display.toLatin1().constData(), &screenNumber), ours, area));
        if (xcb_connection_has_error(watch->c_))
            return nullptr;
        auto screens = xcb_setup_roots_iterator(xcb_get_setup(watch->c_));
        // The display string names the screen, and the roots are walked up to it. A number past
        // the last screen leaves rem at 0.
        for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
            xcb_screen_next(&screens);
        if (screens.rem == 0)
            return nullptr;
        watch->root_ = screens.data->root;
        return watch->start() ? watch : nullptr;
    }
    ~XWatch() override { xcb_disconnect(c_); }
    XWatch(const XWatch&) = delete;
    XWatch& operator=(const XWatch&) = delete;

    // A round trip: what the server said before its answer is numbered below the mark, what it says after
    // at or above it.
    std::uint64_t mark() override {
        // The focus itself does not matter: this is a small request with an answer, so waiting for
        // it makes the round trip, and its cookie carries the number.
        const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(c_);
        std::free(xcb_get_input_focus_reply(c_, cookie, nullptr));
        return cookie.sequence;
    }

    std::vector<media::CaptureRect> masks(std::uint64_t from, std::uint64_t to, std::int64_t time) override {
        // A lost connection says nothing more: the whole picture is masked.
        if (xcb_connection_has_error(c_))
            return {{0, 0, area_.width(), area_.height()}};
        // Everything numbered below `to` came before that mark's answer, so it is here already; what came
        // after waits for the next picture, so a flood of drawing cannot hold this one up.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
            // The event that ends the loop is already off the connection, so take() still queues
            // it; between() leaves it waiting because its number is not below to.
            const bool later = !earlierThan(event->full_sequence, quint32(to));
            take(*event);
            std::free(event);
            if (later)
                break;
        }
        std::vector<media::CaptureRect> masks;
        for (const QRect& r : grabbed_->between(quint32(from), quint32(to), time)) {
            // Turns screen coordinates into picture coordinates and cuts off what lies outside:
            // with the area at (1920, 0), a window at x 2000 lands at x 80.
            const QRect in = r.intersected(area_).translated(-area_.topLeft());
            if (!in.isEmpty())
                masks.push_back({in.x(), in.y(), in.width(), in.height()});
        }
        return masks;
    }

private:
    XWatch(xcb_connection_t* connection, OurClient ours, QRect area)
        : c_(connection), ours_(ours), area_(area) {}

    // The bits outside the mask have to equal the base: with base 0x400000 and mask 0x1fffff,
    // 0x400007 is ours and 0x600007 is not.
    bool isOurs(quint32 window) const { return (window & ~ours_.mask) == ours_.base; }

    // X gives the size without the border but the position with it, so the border is added twice:
    // width 100 with border 2 covers 104.
    static QRect outer(int x, int y, int width, int height, int border) {
        return {x, y, width + 2 * border, height + 2 * border};
    }

    bool start() {
        // Damage reports are optional. Where a step here fails, damageEvent_ stays 0 and the watch
        // goes on with window events alone. The version has to be agreed on before the extension
        // takes other requests.
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c_, &xcb_damage_id);
        if (damage && damage->present) {
            const Reply<xcb_damage_query_version_reply_t> version(xcb_damage_query_version_reply(
                c_, xcb_damage_query_version(c_, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION),
                nullptr));
            if (version) {
                // At the raw level each drawing is reported as it happens, without the damage
                // having to be subtracted in between.
                const xcb_damage_damage_t id = xcb_generate_id(c_);
                const Reply<xcb_generic_error_t> error(xcb_request_check(
                    c_, xcb_damage_create_checked(c_, id, root_, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES)));
                if (!error)
                    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
            }
        }
        // Events are selected before the tree is asked for. A change before the tree request is in
        // its answer, a later one arrives as an event, and since_ tells take() which is which. In
        // the reverse order, a window made between the two requests would be missed.
        const quint32 events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        if (Reply<xcb_generic_error_t>(xcb_request_check(
                c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &events))))
            return false;
        // The root's children as they are; what happens from this question on follows it.
        const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(c_, root_);
        since_ = treeCookie.sequence;
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, treeCookie, nullptr));
        if (!tree)
            return false;
        const xcb_window_t* children = xcb_query_tree_children(tree.get());
        const int count = xcb_query_tree_children_length(tree.get());
        // All questions go out before the first answer is read, so a long list of windows does not
        // cost a round trip for each.
        std::vector<xcb_get_window_attributes_cookie_t> looks;
        std::vector<xcb_get_geometry_cookie_t> places;
        for (int i = 0; i < count; ++i) {
            looks.push_back(xcb_get_window_attributes(c_, children[i]));
            places.push_back(xcb_get_geometry(c_, children[i]));
        }
        std::vector<TopWindow> windows;
        for (int i = 0; i < count; ++i) {
            const Reply<xcb_get_window_attributes_reply_t> look(
                xcb_get_window_attributes_reply(c_, looks[i], nullptr));
            const Reply<xcb_get_geometry_reply_t> place(xcb_get_geometry_reply(c_, places[i], nullptr));
            if (!look || !place)
                continue; // gone already
            // The children come lowest first, which is the order OwnWindowMask keeps. The mark for
            // ours stays false until markOurs() has looked inside them.
            windows.push_back({children[i],
                               outer(place->x, place->y, place->width, place->height, place->border_width),
                               look->map_state == XCB_MAP_STATE_VIEWABLE, false,
                               look->_class == XCB_WINDOW_CLASS_INPUT_ONLY});
        }
        markOurs(windows);
        // Set only here, and open() hands out a watch only when start() succeeds, so masks() and
        // take() can use grabbed_ without a check.
        grabbed_.emplace(OwnWindowMask(damageEvent_ != 0));
        // The mask was empty until now, so this first list uncovers nothing and the time 0 sets no
        // deadline.
        grabbed_->mask().reset(0, std::move(windows));
        return true;
    }

    // A child of the root is ours when a window of ours is in it: itself, or one a window manager framed.
    void markOurs(std::vector<TopWindow>& windows) {
        // Goes down level by level, each window paired with the index of the root's child it lies
        // in, so a find at any depth marks that child. Four levels, and a limit of 4096 windows
        // for each further level, bound the work on a large tree.
        std::vector<std::pair<xcb_window_t, std::size_t>> level;
        for (std::size_t i = 0; i < windows.size(); ++i)
            level.emplace_back(windows[i].id, i);
        for (int depth = 0; depth < 4 && !level.empty(); ++depth) {
            std::vector<xcb_query_tree_cookie_t> questions;
            for (const auto& [window, top] : level) {
                if (isOurs(window))
                    windows[top].ours = true;
                questions.push_back(xcb_query_tree(c_, window));
            }
            std::vector<std::pair<xcb_window_t, std::size_t>> next;
            for (std::size_t i = 0; i < level.size(); ++i) {
                // Each answer is fetched, also for a child already marked, since xcb would keep an
                // unread one in memory. The windows inside a marked child are then skipped: one
                // find is enough.
                const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c_, questions[i], nullptr));
                if (!tree || windows[level[i].second].ours)
                    continue;
                const xcb_window_t* children = xcb_query_tree_children(tree.get());
                for (int c = 0; c < xcb_query_tree_children_length(tree.get()) && next.size() < 4096; ++c)
                    next.emplace_back(children[c], level[i].second);
            }
            level = std::move(next);
        }
    }

    // A window that X says nothing of is gone already, and covers nothing either.
    bool inputOnly(xcb_window_t window) {
        const Reply<xcb_get_window_attributes_reply_t> look(
            xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, window), nullptr));
        return !look || look->_class == XCB_WINDOW_CLASS_INPUT_ONLY;
    }

    // The child of the root that holds `window`; 0 when X cannot say.
    xcb_window_t topOf(xcb_window_t window) {
        // Climbs one parent at a time. A window destroyed on the way gives no answer and ends the
        // climb with 0; the limit of 16 bounds the round trips.
        for (int depth = 0; depth < 16; ++depth) {
            const Reply<xcb_query_tree_reply_t> up(
                xcb_query_tree_reply(c_, xcb_query_tree(c_, window), nullptr));
            if (!up)
                return 0;
            if (up->parent == root_)
                return window;
            window = up->parent;
        }
        return 0;
    }

    // Turns one event into a happening and queues it under the event's own number. The mask does
    // not change here, but only when between() places the happening around a grab.
    void take(const xcb_generic_event_t& event) {
        if (earlierThan(event.full_sequence, since_))
            return; // the children's first look has it already
        const auto add = [&](const XHappening& happening) { grabbed_->add(event.full_sequence, happening); };
        // The top bit only tells that a client sent the event through SendEvent, so it is taken
        // off before the type is compared.
        const quint8 type = event.response_type & 0x7f;
        if (damageEvent_ != 0 && type == damageEvent_) {
            const auto& e = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
            // The area is relative to the damaged drawable, here the root, so it shares the
            // coordinates of the window rectangles.
            add({XHappening::painted, 0, QRect(e.area.x, e.area.y, e.area.width, e.area.height), 0, false});
            return;
        }
        // The list holds only children of the root, so each case first checks that the root is the
        // parent or the window the event was reported on.
        switch (type) {
        case XCB_CREATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_create_notify_event_t&>(event);
            if (e.parent == root_)
                add({XHappening::created, e.window, outer(e.x, e.y, e.width, e.height, e.border_width), 0,
                     isOurs(e.window), inputOnly(e.window)});
            break;
        }
        case XCB_CONFIGURE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(event);
            if (e.event == root_ && e.window != root_)
                add({XHappening::configured, e.window, outer(e.x, e.y, e.width, e.height, e.border_width),
                     e.above_sibling, false});
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(event);
            if (e.event == root_)
                add({XHappening::mapped, e.window, {}, 0, false});
            break;
        }
        case XCB_UNMAP_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(event);
            if (e.event == root_)
                add({XHappening::unmapped, e.window, {}, 0, false});
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(event);
            if (e.event == root_)
                add({XHappening::destroyed, e.window, {}, 0, false});
            break;
        }
        case XCB_REPARENT_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(event);
            if (e.event != root_)
                break;
            if (e.parent != root_) {
                // For a window that left the root, the sibling slot carries the root's child that
                // now holds it, which lets apply() pass our mark on to a frame.
                add({XHappening::reparented, e.window, {}, topOf(e.parent), isOurs(e.window)});
                break;
            }
            // The event tells the new position but no size, so the geometry is asked for. A window
            // gone by then gives no answer and is not added.
            const Reply<xcb_get_geometry_reply_t> place(
                xcb_get_geometry_reply(c_, xcb_get_geometry(c_, e.window), nullptr));
            if (place)
                add({XHappening::toRoot, e.window,
                     outer(e.x, e.y, place->width, place->height, place->border_width), 0, isOurs(e.window),
                     inputOnly(e.window)});
            break;
        }
        case XCB_CIRCULATE_NOTIFY: {
            const auto& e = reinterpret_cast<const xcb_circulate_notify_event_t&>(event);
            if (e.event == root_)
                add({e.place == XCB_PLACE_ON_TOP ? XHappening::raised : XHappening::lowered,
                     e.window,
                     {},
                     0,
                     false});
            break;
        }
        default:
            break;
        }
    }

    xcb_connection_t* c_;
    // The identifier range handed in by the caller, not that of c_.
    OurClient ours_;
    // The grabbed part of the screen, in the root's coordinates.
    QRect area_;
    xcb_window_t root_ = XCB_NONE;
    quint8 damageEvent_ = 0; // none without damage reports
    // The number of the tree request; take() drops events numbered before it.
    quint32 since_ = 0;
    std::optional<GrabbedMask> grabbed_;
};

} // namespace

// Scales down, never up, so that the longer side fits cap, then makes each side even by taking one
// off. 2560×1440 with cap 1920 gives the scale 0.75 and 1920×1080; 1365×767 is not scaled and
// becomes 1364×766. A side below 3 becomes 2, so a zero size still gives 2×2.
std::pair<int, int> ScreenRecorder::evenSize(int width, int height, int cap) {
    const int longest = std::max(width, height);
    const double scale = std::min(1.0, double(cap) / double(std::max(1, longest)));
    const auto side = [scale](int length) {
        auto v = int(std::lround(length * scale));
        if (v > 0 && v % 2 != 0)
            --v;
        return v < 3 ? 2 : v;
    };
    return {side(width), side(height)};
}

ScreenRecorder::ScreenRecorder(ScreenDevices devices, QObject* parent)
    : TakeLifecycle(notFinished, parent), devices_(std::move(devices)) {
    masks_.setInterval(33); // once a frame: a window that moves is covered in its new place at once
    connect(&masks_, &QTimer::timeout, this, &ScreenRecorder::refreshMasks);
}

void ScreenRecorder::record() {
    // A second press while the first is starting would write a second take into the same name. Stop lowers
    // `recording` at once, but the take is finished afterwards (slowly on a stick or a share): a press then
    // would start a capture that the first take's end retires, and lose that take.
    if (recording() || starting_ || closed_ || !writing_.isEmpty())
        return;
    setProblem({});
    dropTake();
    const auto screen = devices_.screen ? devices_.screen() : std::nullopt;
    if (!screen) {
        setProblem(noScreen);
        return;
    }
    const auto path = claimTake(devices_.folder, QStringLiteral("Screen"));
    if (!path)
        return;
    media::CaptureSettings settings;
    settings.picture = {"x11grab", screen->display.toStdString(), {{"framerate", "30"}, {"draw_mouse", "1"}}};
    if (!screen->area.isEmpty()) {
        auto& options = settings.picture.options;
        options.emplace_back("grab_x", std::to_string(screen->area.x()));
        options.emplace_back("grab_y", std::to_string(screen->area.y()));
        options.emplace_back("video_size", std::to_string(screen->area.width()) + "x" +
                                               std::to_string(screen->area.height()));
    }
    settings.previewSize = {};
    // These are set before the worker starts: writing_ and starting_ hold off a second press, and
    // started() needs the area and the path.
    area_ = screen->area;
    writing_ = *path;
    starting_ = true;
    // Asked here and not on the worker, which gets copies of all it needs and touches no member of
    // the recorder.
    const auto ours = devices_.ours ? devices_.ours() : std::nullopt;
    continueOn(QtConcurrent::run([settings, ours, screen = *screen]() -> Started {
                   auto opened = media::Capture::open(settings);
                   if (!opened)
                       return opened.error();
                   Opened capture{std::shared_ptr<media::Capture>(std::move(*opened))};
                   const QRect area = screen.area.isEmpty()
                                          ? QRect(QPoint(0, 0), capture.capture->pictureSize())
                                          : screen.area;
                   // A display that cannot be followed is no failure: the capture is returned
                   // without a masker, and started() turns to the timer. The masker is set here,
                   // before the capture is started.
                   if (ours)
                       if (auto watch = XWatch::open(screen.display, *ours, area)) {
                           capture.capture->setMasker(std::move(watch));
                           capture.followed = true;
                       }
                   return capture;
               }),
               this, [this](const Started& result) { started(result); });
}

void ScreenRecorder::started(const Started& result) {
    starting_ = false;
    // The recorder may have closed while the worker was opening the capture, so a good result can
    // still arrive unwanted. The capture is retired and the claimed file removed; writing_ has to
    // be cleared as well, or record() would refuse every later press.
    if (closed_ || !result) {
        retireCapture(result ? result->capture : nullptr, this, [] {});
        removeTake(writing_);
        writing_.clear();
        // x11grab answers a display it cannot reach with an input/output error.
        if (!closed_ && !result)
            setProblem(result.error().code == AVERROR(EIO) ? noScreen
                                                           : QString::fromStdString(result.error().text));
        return;
    }
    capture_ = result->capture;
    followed_ = result->followed;
    const QSize size = capture_->pictureSize();
    if (area_.isEmpty())
        area_ = QRect(QPoint(0, 0), size);
    const auto [width, height] = evenSize(size.width(), size.height(), 1920);
    capture_->setTakeSize(width, height);
    // Comes before start(), so the first picture already has its masks, and after capture_,
    // followed_ and area_ are set, because refreshMasks() reads all three.
    refreshMasks();
    auto link = link_;
    capture_->start({}, [this, link](const media::MediaError& error) {
        // The text is copied out before posting, as the error is only a reference that need not
        // outlive this callback.
        link->post([this, text = QString::fromStdString(error.text)] { setProblem(text); });
    });
    if (!startWriting(writing_)) {
        // Undoes the start as in the failure branch above: without clearing writing_, no further
        // take could begin.
        retireCapture(std::move(capture_), this, [] {});
        removeTake(writing_);
        writing_.clear();
        setProblem(notRecorded);
        return;
    }
    // Only the fallback needs the timer; on a followed display XWatch works out the masks for each
    // grab.
    if (!followed_)
        masks_.start();
    setRecording(true);
}

void ScreenRecorder::stop() {
    if (!recording())
        return;
    // writing_ is not cleared here, so record() goes on refusing a new take while this one is
    // being finished.
    setRecording(false);
    masks_.stop();
    if (capture_)
        capture_->stopRecording(false);
}

void ScreenRecorder::closing() {
    masks_.stop();
}

void ScreenRecorder::ending() {
    // The timer stops first, so no tick sets masks on a capture that is being retired.
    masks_.stop();
    retireCapture(std::move(capture_), this, [] {});
}

// Without the X server's happenings: all of our windows whole, as Qt places them, and each place they leave
// for `OwnWindowMask::bound`.
void ScreenRecorder::refreshMasks() {
    if (!capture_ || followed_ || !devices_.windows)
        return;
    // Started once and then left running, so deadlines already stored in mask_ stay comparable
    // with the present time.
    if (!clock_.isValid())
        clock_.start();
    std::vector<TopWindow> windows;
    // The running number serves only as an identifier within this list. reset() replaces the whole
    // list, so a window need not keep its number from one tick to the next.
    for (const QRect& window : devices_.windows())
        windows.push_back({quint32(windows.size() + 1), window, true, true});
    const qint64 now = clock_.nsecsElapsed() / 1000;
    // Qt's list tells no stacking order, hence false, and each window counts whole even under
    // others. reset() also finds the places left since the last tick: a window moved from x 0–100
    // to 40–140 leaves 0–40 masked until its deadline passes.
    mask_.reset(now, std::move(windows), false);
    std::vector<media::CaptureRect> masks;
    for (const QRect& window : mask_.mask(now)) {
        const QRect r = window.intersected(area_).translated(-area_.topLeft());
        if (!r.isEmpty())
            masks.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    capture_->setMasks(std::move(masks));
}

} // namespace vantrel
