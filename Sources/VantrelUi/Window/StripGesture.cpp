/*
 * Maps pointer positions to times and turns a press, its moves and its release into edits of a
 * Target. The first change keeps a copy of the reel and picks the drag kind; later ones preview.
 * The end commits against that copy, or puts it back and jumps. The copy also marks a gesture as
 * running, so end and cancel both finish by dropping it.
 */
#include <VantrelUi/Window/StripGesture.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace vantrel::strip {

namespace {

constexpr double grabDistance = 8;
constexpr double scrubSlack = 4;

double clampedWidth(double width) {
    return std::max(1.0, width);
}

} // namespace

Micros time(double x, double width, Micros duration) {
    double f = x / clampedWidth(width);
    // NaN fails both range comparisons, so without its own test it would reach llround. At width
    // 400 and duration 10000000, x 100 gives 0.25, so 2500000.
    if (std::isnan(f) || f < 0)
        f = 0;
    if (f > 1)
        f = 1;
    return Micros(std::llround(double(duration) * f));
}

bool near(Micros a, Micros b, double width, Micros duration) {
    const double w = clampedWidth(width);
    return std::abs(w * double(a - b) / double(std::max<Micros>(1, duration))) <= grabDistance;
}

Micros snap(Micros t, double width, const Reel& reel, const std::vector<Micros>& beats) {
    const Micros d = reel.duration();
    if (d < 1)
        return t;
    // A reel of 10000000 on 400 points gives 200000. At least 1, since a short reel on a wide
    // strip would truncate to 0.
    const Micros tolerance = std::max<Micros>(1, Micros(double(d) * grabDistance / clampedWidth(width)));
    Micros best = t;
    // One past the tolerance, so the strict comparison below still takes a candidate exactly at
    // the limit.
    Micros bestDistance = tolerance + 1;
    auto consider = [&](Micros c) {
        const Micros distance = c > t ? c - t : t - c;
        if (distance < bestDistance) {
            best = c;
            bestDistance = distance;
        }
    };
    for (const auto& mark : reel.marks)
        consider(mark.at);
    for (Micros beat : beats)
        consider(beat);
    consider(0);
    consider(d);
    return bestDistance <= tolerance ? best : t;
}

double xOf(Micros t, double width, Micros duration) {
    if (duration < 1)
        return 0;
    return clampedWidth(width) * double(t) / double(duration);
}

void Gesture::change(double startX, double x, double width) {
    const Reel& reel = target_.reel();
    const Micros d = reel.duration();
    if (d < 1 || target_.remote())
        return;
    if (!before_) {
        before_ = reel;
        target_.setScrubbing(true);
        target_.pause();
        // The press point decides the kind, not x, which may already have moved on by the first
        // change.
        const Micros t0 = time(startX, width, d);
        const auto& selection = before_->selection;
        // Start is tested first, so it wins when a short selection puts both edges within reach.
        if (selection && near(t0, selection->start, width, d)) {
            drag_ = DragKind::start;
            fixed_ = selection->end;
        } else if (selection && near(t0, selection->end, width, d)) {
            drag_ = DragKind::end;
            fixed_ = selection->start;
        } else {
            drag_ = DragKind::playhead;
            anchor_ = t0;
        }
    }
    const Micros t = snap(time(x, width, d), width, target_.reel(), target_.beats());
    switch (drag_.value_or(DragKind::playhead)) {
    case DragKind::start:
        target_.previewSelection(t, fixed_);
        break;
    case DragKind::end:
        target_.previewSelection(fixed_, t);
        break;
    case DragKind::range:
        target_.previewSelection(anchor_, t);
        break;
    case DragKind::playhead:
        // Past 4 points a scrub becomes a range and stays one, even if the pointer comes back.
        if (std::abs(x - startX) > scrubSlack) {
            drag_ = DragKind::range;
            target_.previewSelection(anchor_, t);
        } else {
            target_.previewPlayhead(t);
        }
        break;
    }
}

// Needs before_ to be set. With the two fields a gesture moves made equal, whatever still differs
// came from another edit.
bool Gesture::sameEdit() const {
    Reel now = target_.reel();
    now.selection = before_->selection;
    now.playhead = before_->playhead;
    return now == *before_;
}

void Gesture::end(double startX, double endX, double width, bool shift) {
    if (!before_ || target_.reel().duration() <= 0 || !sameEdit()) {
        // Nothing began, the reel emptied, or another edit replaced it meanwhile: neither restore nor commit
        // over it.
        cleanUp();
        return;
    }
    const Reel before = *before_;
    const auto kind = drag_.value_or(DragKind::playhead);
    if (kind == DragKind::range || kind == DragKind::start || kind == DragKind::end) {
        target_.commit("Selection", before);
    } else {
        const Micros t =
            snap(time(endX, width, target_.reel().duration()), width, target_.reel(), target_.beats());
        // Shift selects from the playhead as it was before the gesture, since the previews may
        // have moved it.
        if (shift) {
            target_.previewSelection(before.playhead, t);
            target_.commit("Selection", before);
        } else if (!before.selection || std::abs(endX - startX) > scrubSlack) {
            target_.assignReel(before);
            target_.jump(t);
        } else {
            // A click that stayed within the slack drops the selection as an undoable step; the
            // jump above commits nothing.
            Reel cleared = before;
            cleared.selection.reset();
            cleared.playhead = t;
            target_.assignReel(cleared);
            target_.commit("Select None", before);
        }
    }
    cleanUp();
}

void Gesture::cancel() {
    // An idle gesture has no copy, and sameEdit would read it, so that test comes first.
    if (before_ && sameEdit()) {
        const Reel before = *before_;
        target_.assignReel(before);
        target_.jump(before.playhead);
    }
    cleanUp();
}

void Gesture::cleanUp() {
    target_.setScrubbing(false);
    before_.reset();
    drag_.reset();
}

} // namespace vantrel::strip
