// Every change to the edit through one path, with undo, and the clipboard all windows share.
#include <Vantrel/Document/PlayerModel.h>

#include <Vantrel/Document/ReelStep.h>
#include <Vantrel/Services/PlayerError.h>

#include <Media/Player.h>
#include <VantrelKit/Saturating.h>

#include <QUndoStack>

#include <algorithm>

namespace vantrel {

using VantrelKit::Micros;
using VantrelKit::Reel;
using VantrelKit::Scrap;

namespace {

QString streamSentence() {
    return QString::fromStdString(PlayerError::stream().errorDescription());
}

// What the player shows or plays differs, so it needs a new item rather than a seek.
bool needsRebuild(const Reel& a, const Reel& b) {
    // Selection, playhead and marks are left out of the comparison, so a change to those alone
    // returns false and the player keeps its item. A new field that alters the picture or the
    // sound has to be added here, or follow would leave the old item playing.
    return a.pieces != b.pieces || a.media != b.media || a.videoEnabled != b.videoEnabled ||
           a.audioEnabled != b.audioEnabled || a.quarterTurns != b.quarterTurns ||
           a.flipHorizontal != b.flipHorizontal || a.flipVertical != b.flipVertical;
}

} // namespace

// ---- The path

void PlayerModel::edit(const QString& name, const Change& change) {
    // A stream is refused with a message before the change runs, so the functions passed in never
    // have to check for one themselves.
    if (remote_) {
        fail(streamSentence());
        return;
    }
    const Reel before = reel_;
    // A change answers nullopt when it cannot apply, and an equal reel when it alters nothing.
    // Both stop here, before the dirty flag, the message or the undo stack is touched. For
    // example, setVideoEnabled(true) on a reel that already shows video returns an equal copy, so
    // no undo step is left.
    auto next = change(before);
    if (!next || *next == before)
        return;
    apply(std::move(*next), name, before, ClipboardUndo::leave());
}

// The common end of edit, commit and cut. It expects a reel that really differs from before, since
// it marks the document dirty and pushes an undo step without comparing the two. The caller says
// through clipboard whether undo also has to put back an earlier scrap.
void PlayerModel::apply(Reel next, const QString& name, const Reel& before, ClipboardUndo clipboard) {
    // Copied before next is moved away, because follow still needs the new state to compare with
    // the old one.
    const Reel after = next;
    putReel(std::move(next));
    setDirty(true);
    putMessage({}, false);
    // Raised here and again in performStep, so it counts changes and not the place in the undo
    // history: an edit, its undo and its redo raise it by three.
    ++editCount_;
    registerInverse(name, before, std::move(clipboard));
    follow(before, after);
    noteToBench();
}

void PlayerModel::registerInverse(const QString& name, const Reel& before, ClipboardUndo clipboard) {
    // The stack takes ownership of the step, drops the steps that could have been redone, and
    // calls the new step's redo() at once. At that moment putReel has already stored the edited
    // reel.
    undoStack_->push(new ReelStep(*this, name, before, std::move(clipboard)));
}

// Puts a stored reel back without pushing a new step. The clipboard argument is read and written:
// where it asks for a restore, its scrap changes places with the one on the bench, ready for the
// opposite direction. If A was on the clipboard and a cut put B there, undo brings back A and
// keeps B, and redo with the same object brings back B and keeps A.
void PlayerModel::performStep(const Reel& target, ClipboardUndo& clipboard) {
    const Reel now = reel_;
    putReel(target);
    if (clipboard.restore) {
        // Read before setScrap replaces it, otherwise the scrap needed for the way back would be
        // lost. Without a bench the stored scrap becomes nullopt.
        auto nowClip = bench_ ? bench_->scrap() : std::nullopt;
        if (bench_)
            bench_->setScrap(clipboard.scrap);
        clipboard.scrap = std::move(nowClip);
    }
    ++editCount_;
    follow(now, target);
    noteToBench();
}

void PlayerModel::follow(const Reel& from, const Reel& to) {
    // A rebuild takes the place of a seek, so a step that changes both the pieces and the playhead
    // does not seek here as well. A step that changes the selection alone does neither.
    if (needsRebuild(from, to)) {
        rebuild();
        return;
    }
    if (from.playhead != to.playhead)
        seekExactly(to.playhead);
}

// For changes already made directly in reel_, where the caller kept the reel from before them.
// However many small moves came between, the undo step goes straight back to before. If the reel
// ended where it began, nothing is recorded.
void PlayerModel::commit(const QString& name, const Reel& before) {
    if (reel_ == before)
        return;
    const Reel after = reel_;
    apply(after, name, before, ClipboardUndo::leave());
    // This seek also happens when follow saw the same playhead in both reels, so the player ends
    // exactly on the committed position.
    seekExactly(after.playhead);
}

// A stream's reel is always empty, so undo and redo wait until the stream is gone.
void PlayerModel::undo() {
    if (!remote_)
        undoStack_->undo();
}

void PlayerModel::redo() {
    if (!remote_)
        undoStack_->redo();
}

// ---- Clipboard

void PlayerModel::cut() {
    // Cut changes the clipboard as well as the reel, so it calls apply directly instead of edit
    // and has to make the stream check itself.
    if (remote_ || !reel_.selection)
        return;
    // The copy and the removal take the same start and end from onFrames, so the scrap covers the
    // very span that leaves the reel. Both results are worked out before anything is stored: if
    // either fails, reel and clipboard stay as they were.
    const auto selection = *onFrames(reel_).selection;
    auto scrap = reel_.copying(selection.start, selection.end);
    if (!scrap)
        return;
    auto next = reel_.removing(selection.start, selection.end);
    if (!next)
        return;
    const Reel before = reel_;
    // The earlier scrap has to be read before setScrap overwrites it. It travels with the undo
    // step, so undoing the cut gives the clipboard back too.
    auto old = bench_ ? bench_->scrap() : std::nullopt;
    if (bench_)
        bench_->setScrap(std::move(scrap));
    apply(std::move(*next), QStringLiteral("Cut"), before, ClipboardUndo::restoring(std::move(old)));
}

void PlayerModel::copy() {
    if (!reel_.selection)
        return;
    const auto selection = *onFrames(reel_).selection;
    auto scrap = reel_.copying(selection.start, selection.end);
    if (!scrap)
        return;
    if (bench_)
        bench_->setScrap(std::move(scrap));
    // Copying leaves the reel alone, so there is no undo step and no dirty flag; just the message
    // text is emptied and the bench told.
    putMessage({}, problem_);
    noteToBench();
}

void PlayerModel::paste() {
    // The scrap is taken once and captured by value, so the change works on the clipboard as it
    // was when the command was called.
    const auto clip = bench_ ? bench_->scrap() : std::nullopt;
    edit(QStringLiteral("Paste"), [this, clip](const Reel& reel) -> std::optional<Reel> {
        if (!clip)
            return std::nullopt;
        if (!reel.selection)
            return reel.inserting(*clip, reel.playhead);
        // With a selection, paste replaces it. An empty scrap would turn that into a plain delete,
        // so it is refused before anything is removed.
        if (clip->duration() < 1)
            return std::nullopt;
        const auto selection = *onFrames(reel).selection;
        const auto start = selection.start;
        auto removed = reel.removing(start, selection.end);
        if (!removed)
            return std::nullopt;
        // The insert point is held between 0 and the length left after the removal. If 6 s to 10 s
        // is removed from a 10 s reel and 6 s remain, the scrap goes in at 6 s, the new end; a
        // start beyond the new end would be pulled back to it.
        return removed->inserting(*clip, std::min(removed->duration(), std::max<Micros>(0, start)));
    });
}

void PlayerModel::pasteAtEnd() {
    const auto clip = bench_ ? bench_->scrap() : std::nullopt;
    edit(QStringLiteral("Paste at End"), [clip](const Reel& reel) -> std::optional<Reel> {
        if (!clip)
            return std::nullopt;
        // Inserts at the full length, whatever the selection or playhead, so nothing already in
        // the reel is replaced.
        return reel.inserting(*clip, reel.duration());
    });
}

void PlayerModel::fitIntoSelection() {
    const auto clip = bench_ ? bench_->scrap() : std::nullopt;
    edit(QStringLiteral("Fit into Selection"), [clip](const Reel& reel) -> std::optional<Reel> {
        if (!clip)
            return std::nullopt;
        return reel.fitting(*clip);
    });
}

// ---- Plain edits

void PlayerModel::deleteSelection() {
    edit(QStringLiteral("Delete"), [this](const Reel& reel) -> std::optional<Reel> {
        if (!reel.selection)
            return std::nullopt;
        // The same frame-aligned span that cut removes, but the clipboard is not touched, neither
        // now nor on undo.
        const auto selection = *onFrames(reel).selection;
        return reel.removing(selection.start, selection.end);
    });
}

void PlayerModel::trim() {
    edit(QStringLiteral("Trim"), [this](const Reel& reel) { return onFrames(reel).trimmingToSelection(); });
}

void PlayerModel::split() {
    edit(QStringLiteral("Split"), [](const Reel& reel) { return reel.splittingAtPlayhead(); });
}

void PlayerModel::setIn() {
    // In and out points are part of the reel, so setting one goes through edit, can be undone and
    // marks the document as changed.
    edit(QStringLiteral("Set In"), [](const Reel& reel) { return reel.settingIn(reel.playhead); });
}

void PlayerModel::setOut() {
    edit(QStringLiteral("Set Out"), [](const Reel& reel) { return reel.settingOut(reel.playhead); });
}

void PlayerModel::selectAll() {
    edit(QStringLiteral("Select All"), [](const Reel& reel) -> std::optional<Reel> {
        if (reel.duration() < 1)
            return std::nullopt;
        return reel.selectingAll();
    });
}

void PlayerModel::selectNone() {
    edit(QStringLiteral("Select None"), [](const Reel& reel) { return reel.clearedSelection(); });
}

void PlayerModel::addMark() {
    edit(QStringLiteral("Add Marker"), [](const Reel& reel) { return reel.addingMark(); });
}

// A window without a movie has no picture to turn or flip: nothing changes, and no undo step is left that
// would make Quit ask to save a project.
void PlayerModel::rotate(bool clockwise) {
    edit(clockwise ? QStringLiteral("Rotate Right") : QStringLiteral("Rotate Left"),
         [clockwise](const Reel& reel) -> std::optional<Reel> {
             if (reel.duration() < 1)
                 return std::nullopt;
             Reel next = reel;
             // The count is not brought back into 0 to 3 here: four right turns from 0 give 4,
             // which differs from the reel before them although the picture stands the same way.
             next.quarterTurns = VantrelKit::detail::add(next.quarterTurns, clockwise ? 1 : -1);
             return next;
         });
}

void PlayerModel::flip(bool horizontal) {
    edit(horizontal ? QStringLiteral("Flip Horizontal") : QStringLiteral("Flip Vertical"),
         [horizontal](const Reel& reel) -> std::optional<Reel> {
             if (reel.duration() < 1)
                 return std::nullopt;
             Reel next = reel;
             if (horizontal)
                 next.flipHorizontal = !next.flipHorizontal;
             else
                 next.flipVertical = !next.flipVertical;
             return next;
         });
}

void PlayerModel::setVideoEnabled(bool on) {
    edit(on ? QStringLiteral("Show Video") : QStringLiteral("Hide Video"), [on](const Reel& reel) {
        Reel next = reel;
        next.videoEnabled = on;
        return std::optional<Reel>(std::move(next));
    });
}

void PlayerModel::setAudioEnabled(bool on) {
    edit(on ? QStringLiteral("Play Audio") : QStringLiteral("Mute Audio"), [on](const Reel& reel) {
        Reel next = reel;
        next.audioEnabled = on;
        return std::optional<Reel>(std::move(next));
    });
}

// ---- Sound commands

// Levels read for another edit would place cuts at the wrong times, so they count as not read yet.
bool PlayerModel::peaksAreCurrent() const {
    // Just pieces and media are compared, so moving the selection, renaming a marker or turning
    // the picture keeps the levels usable.
    return !peaks_.empty() && peaksReel_ && peaksReel_->pieces == reel_.pieces &&
           peaksReel_->media == reel_.media;
}

void PlayerModel::snapToSilence() {
    if (!peaksAreCurrent()) {
        fail(QStringLiteral("Still reading the sound."));
        return;
    }
    const auto peaks = peaks_;
    // Tried on the current reel first because edit drops a nullopt without a word, and the user
    // should hear why nothing happened. The same copy of the levels then serves the real change.
    if (!reel_.snappingToSound(peaks)) {
        fail(QStringLiteral("No quiet edge to snap to."));
        return;
    }
    edit(QStringLiteral("Snap to Silence"),
         [peaks](const Reel& reel) { return reel.snappingToSound(peaks); });
}

void PlayerModel::trimSilence() {
    if (!peaksAreCurrent()) {
        fail(QStringLiteral("Still reading the sound."));
        return;
    }
    const auto peaks = peaks_;
    // A trial run as in snapToSilence, so that a reel without a long enough quiet stretch gets a
    // message.
    if (!reel_.trimmingSilence(peaks)) {
        fail(QStringLiteral("No quiet stretch long enough to cut."));
        return;
    }
    edit(QStringLiteral("Trim Silence"), [peaks](const Reel& reel) { return reel.trimmingSilence(peaks); });
}

void PlayerModel::cutOnTheBeat() {
    if (!peaksAreCurrent()) {
        fail(QStringLiteral("Still reading the sound."));
        return;
    }
    // The beats published with the current peaks, found on the same reel.
    auto beats = beats_;
    // Keeps the beats strictly inside the selection. With a selection from 2 s to 4 s and beats at
    // 2, 3 and 4 s, just the one at 3 s stays. Without a selection every beat is used.
    if (const auto& s = reel_.selection)
        std::erase_if(beats, [&](Micros b) { return !(s->start < b && b < s->end); });
    if (beats.empty()) {
        fail(QStringLiteral("No beat in this span."));
        return;
    }
    edit(QStringLiteral("Cut on the Beat"), [beats](const Reel& reel) { return reel.splitting(beats); });
    // Has to come after edit, because apply empties the message.
    putMessage(QStringLiteral("Cut on %1 beats.").arg(beats.size()), problem_);
}

// ---- Markers

void PlayerModel::removeMark(const VantrelKit::Uuid& id) {
    edit(QStringLiteral("Remove Marker"), [id](const Reel& reel) { return reel.removingMark(id); });
}

void PlayerModel::renameMark(const VantrelKit::Uuid& id, const QString& name) {
    // A rename bypasses edit: it marks the document dirty but leaves no undo step, does not raise
    // editCount_ and does not touch the player.
    auto next = reel_.renamingMark(id, name.toStdString());
    if (!next)
        return;
    // The current playhead is written over whatever renamingMark returned, so a rename cannot move
    // it.
    next->playhead = reel_.playhead;
    putReel(std::move(*next));
    setDirty(true);
    noteToBench();
}

} // namespace vantrel
