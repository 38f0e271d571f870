// The shuttle, frame steps, jumps and the window's keys.
#include <Vantrel/Document/PlayerModel.h>

#include <Media/Player.h>
#include <Media/Time.h>
#include <VantrelKit/Saturating.h>

#include <QKeyEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace vantrel {

using VantrelKit::Micros;
namespace sat = VantrelKit::detail;

namespace {

// Presses in one direction run at 1, 2, 4, then 8 times normal speed, and stay at 8 from there.
constexpr double maxShuttle = 8;
constexpr double volumeStep = 0.05;

enum class KeyCommand {
    none,
    playFromIn,
    playPause,
    left,
    right,
    down,
    up,
    in,
    out,
    back,
    stop,
    forward,
    mark
};

// Both isDocumentKey and handle ask this one table, so they cannot disagree about which keys the
// window takes. Modifiers do not change the answer; handle looks at them afterwards, for the left
// and right arrows.
KeyCommand commandOf(const QKeyEvent& event) {
    switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return KeyCommand::playFromIn;
    case Qt::Key_Space:
        return KeyCommand::playPause;
    case Qt::Key_Left:
        return KeyCommand::left;
    case Qt::Key_Right:
        return KeyCommand::right;
    case Qt::Key_Down:
        return KeyCommand::down;
    case Qt::Key_Up:
        return KeyCommand::up;
    default:
        break;
    }
    // The letter ignoring modifiers: the key itself for Latin letters (Shift, Caps Lock and Meta leave it
    // alone), else the typed text.
    QString letters;
    // Key_J lies 9 after Key_A, and 'a' + 9 is 'j', so the comparisons below need only lower case.
    if (event.key() >= Qt::Key_A && event.key() <= Qt::Key_Z)
        letters = QChar(u'a' + (event.key() - Qt::Key_A));
    else
        letters = event.text().toLower();
    if (letters == u"i")
        return KeyCommand::in;
    if (letters == u"o")
        return KeyCommand::out;
    if (letters == u"j")
        return KeyCommand::back;
    if (letters == u"k")
        return KeyCommand::stop;
    if (letters == u"l")
        return KeyCommand::forward;
    if (letters == u"m")
        return KeyCommand::mark;
    return KeyCommand::none;
}

} // namespace

// Forward play is the player's own rate. Reverse keeps the player paused and moves the playhead
// back from a timer, so the two must not run together.
void PlayerModel::shuttle(int direction) {
    if (direction == 0) {
        pause();
        return;
    }
    if (direction < 0) {
        // Turning round starts at -1 whatever the forward speed was. A further press doubles: -4
        // becomes -8, and -8 stays there because max(-8, -16) is -8.
        shuttleSpeed_ = shuttleSpeed_ < 0 ? std::max(-maxShuttle, 2 * shuttleSpeed_) : -1;
        player_->pause();
        // The player stands still in reverse, yet the model counts as playing, so the play/pause
        // key stops the shuttle.
        putPlaying(true);
        armReverse();
        return;
    }
    stopReverse();
    shuttleSpeed_ = shuttleSpeed_ > 0 ? std::min(maxShuttle, 2 * shuttleSpeed_) : 1;
    player_->setRate(shuttleSpeed_);
    putPlaying(true);
}

void PlayerModel::armReverse() {
    // Comes before the new timer is stored: overwriting the pointer to a running one would leave
    // it firing, since it is a child of this model.
    stopReverse();
    reverseTimer_ = new QTimer(this);
    reverseTimer_->setTimerType(Qt::PreciseTimer);
    // About 30 ticks a second. Each tick moves by whole frame steps times the speed, not by the
    // time that has passed.
    reverseTimer_->setInterval(33);
    QPointer<PlayerModel> self(this);
    connect(reverseTimer_, &QTimer::timeout, this, [self] {
        // Queued, so the tick runs after the timer's signal has returned, and the pause() it may
        // reach does not run inside that signal.
        QMetaObject::invokeMethod(
            self.data(),
            [self] {
                if (self)
                    self->reverseTick();
            },
            Qt::QueuedConnection);
    });
    reverseTimer_->start();
}

void PlayerModel::reverseTick() {
    // A tick already queued can arrive after the shuttle has turned forward; it must not move the
    // playhead then.
    if (shuttleSpeed_ >= 0)
        return;
    // With frames of 40,000 µs and a speed of -4, one tick goes back 160,000 µs.
    const double distance = std::abs(shuttleSpeed_) * static_cast<double>(frameStep(-1));
    // Converting a double beyond the 64-bit range is undefined, so anything from just below that
    // limit becomes the largest integer instead.
    const Micros d = distance >= 9.2e18 ? sat::int64Max : static_cast<Micros>(distance);
    // From a playhead of 100,000, going back 160,000 gives -60,000, which is raised to 0; the test
    // below then ends the shuttle.
    const Micros p = std::min(reel_.duration(), std::max<Micros>(0, sat::sub(reel_.playhead, d)));
    putPlayhead(p);
    seekTolerantly(p);
    if (p < 1)
        pause();
}

// Gives a distance of at least 1, not a signed move: callers put the minus sign on for a step
// back.
Micros PlayerModel::frameStep(int direction) const {
    const Micros duration = reel_.duration();
    const Micros length = nominalFrameStep();
    // The built movie's own frames, while it is the movie of this reel: a step of one frame's length that
    // would pass over a frame, or stay on the one shown (a phone's uneven frames, a piece of another rate),
    // lands in the next frame instead.
    const media::FrameGrid* built = builtFrames();
    if (!built)
        return length;
    const auto& grid = *built;
    const Micros p = std::clamp<Micros>(reel_.playhead, 0, duration);
    const std::size_t shown = grid.frameAt(p);
    // A frame shows from a tolerance before its start, as the renderer looks.
    const auto into = [&](std::size_t frame, Micros t) {
        const Micros first = grid.time(frame) - media::frameTolerance;
        return std::clamp(t, first, std::max(first, grid.time(frame + 1) - media::frameTolerance - 1));
    };
    // Before the first frame and past the last there is only the reel's edge.
    if (direction < 0 ? shown == 0 : shown + 1 >= grid.size())
        return length;
    // With frames at 0, 33,000 and 100,000, a playhead at 33,000 and a length of 33,000, the plain
    // target of 66,000 would still show the same frame. It is moved up to 100,000 less the
    // tolerance.
    const Micros to = direction < 0 ? into(shown - 1, p - length) : into(shown + 1, p + length);
    return std::max<Micros>(1, std::abs(to - p));
}

// Moves the selection's edges to frame starts. With frames every 40,000, a selection from 50,000
// to 60,000 lies inside frame 1 and becomes 40,000 to 80,000. The reel comes back as it was when
// it has no selection or the grid does not fit its duration.
VantrelKit::Reel PlayerModel::onFrames(const VantrelKit::Reel& reel) const {
    const Micros duration = reel.duration();
    const media::FrameGrid* built = builtFrames();
    if (!reel.selection || !built || built->duration() != duration)
        return reel;
    const auto& grid = *built;
    const std::size_t first = grid.frameAt(reel.selection->start);
    std::size_t last = grid.frameAt(reel.selection->end);
    // A selection inside one frame takes that frame.
    if (last <= first)
        last = first + 1;
    VantrelKit::Reel snapped = reel;
    // Edges on 0 or on the reel's end stay exactly there, so a selection that reaches the end is
    // not pulled back to the last frame's start.
    if (reel.selection->start > 0 && reel.selection->start < duration)
        snapped.selection->start = grid.time(first);
    if (reel.selection->end > 0 && reel.selection->end < duration)
        snapped.selection->end = grid.time(last);
    return snapped;
}

// Null unless the grid belongs to the newest rebuild, has frames and is as long as the present
// reel; callers then do without it. The pointer is borrowed from frameGrid_, so do not keep it
// beyond a change of that member.
const media::FrameGrid* PlayerModel::builtFrames() const {
    if (!frameGrid_ || frameGridGeneration_ != buildGen_ || frameGrid_->size() == 0 ||
        frameGrid_->duration() != reel_.duration())
        return nullptr;
    return frameGrid_.get();
}

// One frame's length at the playhead, stretched as its piece is. At 25 frames a second the base is
// 40,000; a piece showing 2 seconds of source over 4 seconds gives 80,000.
Micros PlayerModel::nominalFrameStep() const {
    const Micros duration = reel_.duration();
    const double r = VantrelKit::Clock::rateInUse(frameRate_);
    const Micros base = std::max<Micros>(1, sat::roundToInt64(1'000'000.0 / r));
    Micros sum = 0;
    for (const auto& piece : reel_.pieces) {
        sum = sat::add(sum, piece.timelineDuration);
        // Finds the first piece that ends after the playhead, so a playhead on a join belongs to
        // the later piece. At the reel's very end no piece does, and the second test takes the one
        // that reaches the duration.
        if (!(reel_.playhead < sum || sum == duration))
            continue;
        // Avoids a division by zero; the search goes on, and the plain base is used if no later
        // piece serves.
        if (piece.sourceDuration <= 0)
            continue;
        // Rounded and saturated: a hostile stored piece cannot overflow the step.
        const double step = static_cast<double>(piece.timelineDuration) * static_cast<double>(base) /
                            static_cast<double>(piece.sourceDuration);
        return std::max<Micros>(1, sat::roundToInt64(step));
    }
    return base;
}

void PlayerModel::step(Micros amount) {
    pause();
    // The sum saturates before it is clamped, so a huge amount cannot wrap round to the other end.
    const Micros t = clamped(sat::add(reel_.playhead, amount));
    putPlayhead(t);
    seekExactly(t);
}

// While only the selection plays, its edges stand in for the reel's start and end, here and in
// jumpEnd.
void PlayerModel::jumpStart() {
    pause();
    const Micros t = reel_.playSelectionOnly && reel_.selection ? reel_.selection->start : 0;
    putPlayhead(t);
    seekExactly(t);
}

void PlayerModel::jumpEnd() {
    pause();
    const Micros t = reel_.playSelectionOnly && reel_.selection ? reel_.selection->end : reel_.duration();
    putPlayhead(t);
    seekExactly(t);
}

bool PlayerModel::isDocumentKey(const QKeyEvent& event) {
    return commandOf(event) != KeyCommand::none;
}

// True means the key was taken, even if the command then changed nothing, as a nudge does while
// remote_ is set.
bool PlayerModel::handle(const QKeyEvent& event) {
    const auto modifiers = event.modifiers();
    const bool option = modifiers.testFlag(Qt::AltModifier);
    const bool shift = modifiers.testFlag(Qt::ShiftModifier);
    auto nudge = [this](Micros by) {
        if (remote_)
            return;
        // The sign of the move picks the name the edit is given.
        edit(by < 0 ? QStringLiteral("Nudge In") : QStringLiteral("Nudge Out"),
             [by](const Reel& reel) { return reel.nudgingSelection(by); });
    };
    switch (commandOf(event)) {
    case KeyCommand::none:
        return false;
    case KeyCommand::playFromIn:
        playFromIn();
        break;
    case KeyCommand::playPause:
        playing_ ? pause() : play();
        break;
    case KeyCommand::left:
        // Alt is tested first, so Alt with Shift jumps rather than nudges.
        if (option)
            jumpStart();
        else if (shift)
            nudge(-frameStep(-1));
        else
            step(-frameStep(-1));
        break;
    case KeyCommand::right:
        if (option)
            jumpEnd();
        else if (shift)
            nudge(frameStep());
        else
            step(frameStep());
        break;
    case KeyCommand::down:
        bumpVolume(-volumeStep);
        break;
    case KeyCommand::up:
        bumpVolume(volumeStep);
        break;
    case KeyCommand::in:
        setIn();
        break;
    case KeyCommand::out:
        setOut();
        break;
    case KeyCommand::back:
        shuttle(-1);
        break;
    case KeyCommand::stop:
        pause();
        break;
    case KeyCommand::forward:
        shuttle(1);
        break;
    case KeyCommand::mark:
        addMark();
        break;
    }
    return true;
}

} // namespace vantrel
