// Every edit through the one path: its result, undo name, undo and redo, and the shared clipboard.
#include "DocumentFixture.h"

#include <Media/Renderer.h>
#include <Vantrel/Services/Composer.h>

#include <QUndoStack>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;
using VantrelKit::Scrap;
using VantrelKit::Selection;

namespace {

using testsupport::second;

// A document showing a 10 s movie with a selection from 2 s to 5 s and the playhead at 3 s.
struct Cutting {
    // Declared before the model, which is built from pointers into the desk, so that the desk is
    // destroyed after it.
    Desk desk;
    std::unique_ptr<PlayerModel> model = desk.document();
    QString path = movie("edits-10s.mov", 10);

    Cutting() {
        EXPECT_TRUE(openAndWait(*model, path));
        Reel reel = model->reel();
        reel.selection = Selection{2 * second, 5 * second};
        reel.playhead = 3 * second;
        // Setting the reel directly records no undo step, and the tests below count on starting
        // with an empty history and a clean document.
        model->setReel(reel);
    }
};

// The file need not exist: the tests that use this scrap compare reels and the clipboard, not
// pictures.
Scrap clip() {
    return Scrap::wholeFile("/nonexistent/other.mov", second);
}

// Copies, pastes and inserts give pieces (and newly brought movies) fresh identifiers: compare the rest.
template <class T> T shape(T value) {
    // Renames each movie by its place in the list, 1 for the first, and the pieces that refer to
    // it along with it. Two reels then compare equal when their pieces use the same movies in the
    // same order.
    for (std::size_t i = 0; i < value.media.size(); ++i) {
        std::array<std::uint8_t, 16> bytes{};
        bytes[0] = static_cast<std::uint8_t>(i + 1);
        for (auto& piece : value.pieces)
            if (piece.media == value.media[i].id)
                piece.media = VantrelKit::Uuid(bytes);
        // Comes after the loop over the pieces, which still has to match them against the old id.
        value.media[i].id = VantrelKit::Uuid(bytes);
    }
    // Piece ids carry no meaning for the comparison, so all are blanked; what is left to compare
    // is order, source and times.
    for (auto& piece : value.pieces)
        piece.id = {};
    return value;
}

// An empty value stays empty, so an expected edit that Reel refuses is not mistaken for an
// unchanged reel.
template <class T> std::optional<T> shape(const std::optional<T>& value) {
    return value ? std::optional<T>(shape(*value)) : std::nullopt;
}

} // namespace

TEST(Edits, EachCommandWithItsNameUndoAndRedo) {
    struct Case {
        const char* name; // the undo name; the command does nothing when empty
        std::function<void(PlayerModel&)> command;
        std::function<std::optional<Reel>(const Reel&)> expected; // nothing: check only that it changed
        bool selection = true;
    };
    const Scrap scrap = clip();
    // The expected reels come from Reel's own operations. The table therefore checks that a
    // command picks the right operation, arguments and name, not the arithmetic inside Reel. Paste
    // appears twice: with a selection it replaces the span, without one it inserts at the
    // playhead.
    const std::vector<Case> cases{
        {"Paste", [](PlayerModel& m) { m.paste(); },
         [&](const Reel& r) { return r.removing(2 * second, 5 * second)->inserting(scrap, 2 * second); }},
        {"Paste", [](PlayerModel& m) { m.paste(); },
         [&](const Reel& r) { return r.inserting(scrap, r.playhead); }, false},
        {"Paste at End", [](PlayerModel& m) { m.pasteAtEnd(); },
         [&](const Reel& r) { return r.inserting(scrap, r.duration()); }},
        {"Fit into Selection", [](PlayerModel& m) { m.fitIntoSelection(); },
         [&](const Reel& r) { return r.fitting(scrap); }},
        {"Delete", [](PlayerModel& m) { m.deleteSelection(); },
         [](const Reel& r) { return r.removing(2 * second, 5 * second); }},
        {"Trim", [](PlayerModel& m) { m.trim(); }, [](const Reel& r) { return r.trimmingToSelection(); }},
        {"Split", [](PlayerModel& m) { m.split(); }, [](const Reel& r) { return r.splittingAtPlayhead(); }},
        {"Set In", [](PlayerModel& m) { m.setIn(); }, [](const Reel& r) { return r.settingIn(r.playhead); }},
        {"Set Out", [](PlayerModel& m) { m.setOut(); },
         [](const Reel& r) { return r.settingOut(r.playhead); }},
        {"Select All", [](PlayerModel& m) { m.selectAll(); }, [](const Reel& r) { return r.selectingAll(); }},
        {"Select None", [](PlayerModel& m) { m.selectNone(); },
         [](const Reel& r) { return r.clearedSelection(); }},
        {"Add Marker", [](PlayerModel& m) { m.addMark(); }, nullptr},
        {"Rotate Right", [](PlayerModel& m) { m.rotate(true); },
         [](Reel r) { return (++r.quarterTurns, std::optional<Reel>(r)); }},
        {"Rotate Left", [](PlayerModel& m) { m.rotate(false); },
         [](Reel r) { return (--r.quarterTurns, std::optional<Reel>(r)); }},
        {"Flip Horizontal", [](PlayerModel& m) { m.flip(true); },
         [](Reel r) { return (r.flipHorizontal = true, std::optional<Reel>(r)); }},
        {"Flip Vertical", [](PlayerModel& m) { m.flip(false); },
         [](Reel r) { return (r.flipVertical = true, std::optional<Reel>(r)); }},
        {"Hide Video", [](PlayerModel& m) { m.setVideoEnabled(false); },
         [](Reel r) { return (r.videoEnabled = false, std::optional<Reel>(r)); }},
        {"Mute Audio", [](PlayerModel& m) { m.setAudioEnabled(false); },
         [](Reel r) { return (r.audioEnabled = false, std::optional<Reel>(r)); }},
        {"", [](PlayerModel& m) { m.setVideoEnabled(true); }, nullptr},
        {"", [](PlayerModel& m) { m.deleteSelection(); }, nullptr, false},
        {"", [](PlayerModel& m) { m.selectNone(); }, nullptr, false},
        {"", [](PlayerModel& m) { m.removeMark(VantrelKit::Uuid::random()); }, nullptr},
    };
    // One document serves all the cases, so the loop puts reel, dirty flag and clipboard back
    // before each command.
    Cutting c;
    const Reel start = c.model->reel();
    for (const Case& k : cases) {
        Reel before = start;
        if (!k.selection)
            before.selection.reset();
        c.model->setReel(before);
        c.model->setDirty(false);
        c.desk.bench.setScrap(scrap);
        // The index and not the count: each case ends with an undo, which leaves its step in the
        // stack as a redo until the next edit drops it.
        const int steps = c.model->undoStack()->index();
        k.command(*c.model);
        const std::string label = std::string(k.name) + (k.selection ? "" : " without a selection");
        // Commands with nothing to do must leave no trace: no change, no undo step and no dirty
        // flag.
        if (!*k.name) {
            EXPECT_EQ(c.model->reel(), before) << label;
            EXPECT_EQ(c.model->undoStack()->index(), steps) << label;
            EXPECT_FALSE(c.model->dirty()) << label;
            continue;
        }
        const Reel after = c.model->reel();
        // A new marker gets an id that cannot be known beforehand, so that case checks only that
        // the reel changed.
        if (k.expected)
            EXPECT_EQ(shape(std::optional<Reel>(after)), shape(k.expected(before))) << label;
        else
            EXPECT_NE(after, before) << label;
        ASSERT_EQ(c.model->undoStack()->index(), steps + 1) << label;
        EXPECT_EQ(c.model->undoStack()->undoText(), k.name) << label;
        EXPECT_TRUE(c.model->dirty()) << label;
        c.model->undo();
        EXPECT_EQ(c.model->reel(), before) << label;
        c.model->redo();
        // Compared with the ids included: redo has to bring back the very same reel, not run the
        // edit again with fresh ids.
        EXPECT_EQ(c.model->reel(), after) << label;
        EXPECT_EQ(c.desk.bench.scrap(), scrap) << label << ": only Cut touches the clipboard";
        // Steps back once more, so the next case finds the history at the index where this one
        // began.
        c.model->undo();
    }
}

// The clipboard goes through these values: `held`, cut gives `cutCopy`, undo `held`, redo
// `cutCopy`; then the other document copies and gives `otherCopy`, undo `held`, redo `otherCopy`.
// Redo thus restores what the undo found, which need not be what the cut made.
TEST(Edits, CutsUndoAndRedoSwapTheClipboard) {
    Cutting c;
    const Reel before = c.model->reel();
    const Scrap held = clip();
    c.desk.bench.setScrap(held);
    c.model->cut();
    const Reel after = c.model->reel();
    const auto cutCopy = c.desk.bench.scrap();
    EXPECT_EQ(shape(std::optional<Reel>(after)), shape(before.removing(2 * second, 5 * second)));
    EXPECT_EQ(shape(cutCopy), shape(before.copying(2 * second, 5 * second)));
    EXPECT_EQ(c.model->undoStack()->undoText(), "Cut");

    // Undo and redo without anything in between: the clipboard goes back and forth with the edit.
    c.model->undo();
    EXPECT_EQ(c.model->reel(), before);
    EXPECT_EQ(c.desk.bench.scrap(), held);
    c.model->redo();
    EXPECT_EQ(c.model->reel(), after);
    EXPECT_EQ(c.desk.bench.scrap(), cutCopy);

    // Another window copies in between: undoing the cut still puts back what the cut replaced, and redoing
    // it puts back what the clipboard held at the undo.
    auto other = c.desk.document();
    // Both documents come from one desk and so share its bench; copying needs only the reel, not a
    // file that can be opened.
    other->setReel(Reel::opened("/nonexistent/third.mov", 4 * second));
    other->selectAll();
    other->copy();
    const auto otherCopy = c.desk.bench.scrap();
    c.model->undo();
    EXPECT_EQ(c.desk.bench.scrap(), held);
    c.model->redo();
    EXPECT_EQ(c.desk.bench.scrap(), otherCopy);
    // The cut stays below this step in the history, so a clipboard change here could only come
    // from undoing the turn.
    c.model->rotate(true);
    c.model->undo();
    EXPECT_EQ(c.desk.bench.scrap(), otherCopy) << "other steps leave the clipboard alone";
}

TEST(Edits, CopyRecordsNothingAndLeavesTheDocumentClean) {
    Cutting c;
    // Sets the sentence and the problem flag together, so the checks at the end can tell which of
    // the two copy clears.
    c.model->fail("Could not build the movie from these cuts.");
    c.model->copy();
    EXPECT_EQ(shape(c.desk.bench.scrap()), shape(c.model->reel().copying(2 * second, 5 * second)));
    EXPECT_EQ(c.model->undoStack()->count(), 0);
    EXPECT_FALSE(c.model->dirty());
    EXPECT_EQ(c.model->message(), "");
    EXPECT_TRUE(c.model->problem()) << "copy clears the sentence only";
}

TEST(Edits, PasteOfAnEmptyClipboardOverASelectionRemovesNothing) {
    Cutting c;
    const Reel before = c.model->reel();
    // An empty scrap and no scrap at all are different states, and both are tried. Paste over a
    // selection also removes the span from 2 s to 5 s, which must not happen when there is nothing
    // to put in its place.
    c.desk.bench.setScrap(Scrap{});
    c.model->paste();
    EXPECT_EQ(c.model->reel(), before);
    c.desk.bench.setScrap(std::nullopt);
    for (auto command : {&PlayerModel::paste, &PlayerModel::pasteAtEnd, &PlayerModel::fitIntoSelection})
        (c.model.get()->*command)();
    EXPECT_EQ(c.model->reel(), before);
    EXPECT_EQ(c.model->undoStack()->count(), 0);
}

TEST(Edits, WhatRebuildsAndWhatOnlySeeks) {
    Cutting c;
    struct Case {
        const char* what;
        void (PlayerModel::*command)();
        bool rebuilds;
    };
    // The cases run on one document in this order, each on the reel the last one left. Delete can
    // ask for a build only if Set In and Set Out have left a selection.
    for (const Case k :
         {Case{"Add Marker", &PlayerModel::addMark, false}, Case{"Set In", &PlayerModel::setIn, false},
          Case{"Set Out", &PlayerModel::setOut, false}, Case{"Split", &PlayerModel::split, true},
          Case{"Delete", &PlayerModel::deleteSelection, true}}) {
        // The number is compared right after the command with no wait, so it counts builds asked
        // for, not builds installed.
        const int generation = c.model->buildGeneration();
        (c.model.get()->*k.command)();
        EXPECT_EQ(c.model->buildGeneration() != generation, k.rebuilds) << k.what;
    }
    const int generation = c.model->buildGeneration();
    for (int i = 0; i < 4; ++i)
        c.model->rotate(false);
    // Turns are not folded into 0 to 3. Four left turns show the picture as it was, yet count as
    // -4, and each asks for its own build.
    EXPECT_EQ(c.model->reel().quarterTurns, -4);
    EXPECT_EQ(c.model->buildGeneration(), generation + 4);
}

TEST(Edits, OnlyTheNewestRebuildInstallsItsMovie) {
    Cutting c;
    std::vector<int> installed;
    QObject::connect(c.model.get(), &PlayerModel::built, [&](int g) { installed.push_back(g); });
    c.model->rotate(true);
    c.model->deleteSelection(); // while the first rebuild still builds
    // Read after both edits, so it is the number of the second build.
    const int newest = c.model->buildGeneration();
    ASSERT_TRUE(waitUntil([&] { return !installed.empty(); }));
    // Gives the outdated build time to arrive; without the pause the test could pass just because
    // it looked too early.
    settle(300);
    EXPECT_EQ(installed, std::vector<int>{newest});
    // The 64×48 picture after one right turn; the deletion kept the turn that came before it.
    EXPECT_EQ(c.model->pictureSize(), QSizeF(48, 64)) << "the turned picture of the newest build";
    EXPECT_TRUE(waitUntil([&] { return !c.model->peaks().empty(); }));
}

TEST(Edits, ARebuildNeverLandsInsideTheEditThatAskedForIt) {
    // The movie is gone, so each build ends almost at once: still, what it reports comes only after the
    // edit has returned, so two edits in one turn leave only the newer build to install or fail.
    Desk desk;
    auto model = desk.document();
    model->setReel(Reel::opened("/nonexistent/gone.mov", 10 * second));
    int inside = 0;
    int reports = 0;
    // A status change while the problem flag is up is how a failed build shows itself here.
    QObject::connect(model.get(), &PlayerModel::statusTextChanged, [&] {
        if (model->problem())
            ++reports;
    });
    // Whether a build ends before the edit returns is a matter of thread timing, so one round
    // proves little.
    for (int i = 0; i < 200; ++i) {
        model->say("");
        // Zeroed after say(), whose own status change must not be counted.
        reports = 0;
        model->rotate(true);
        // The counter is not reset between the two turns, so a report during the first is added
        // twice; only zero matters at the end.
        inside += reports;
        model->rotate(true);
        inside += reports;
        // Lets this round's build fail before the next round starts, so that it cannot report
        // inside one of that round's edits.
        ASSERT_TRUE(waitUntil([&] { return model->problem(); }));
    }
    EXPECT_EQ(inside, 0) << "builds that reported inside the edit that asked for them";
}

TEST(Edits, UndoAfterSavingKeepsTheDocumentClean) {
    Cutting c;
    c.model->split();
    c.model->setDirty(false); // as saving does
    // The dirty flag is set by edits and cleared by saving; undo does not set it.
    c.model->undo();
    EXPECT_FALSE(c.model->dirty());
    EXPECT_EQ(c.model->message(), "");
}

TEST(Edits, CommitOfADragIsOneStep) {
    Cutting c;
    const Reel before = c.model->reel();
    // The reel still equals `before`, so there is nothing to record: a click without a drag leaves
    // no step.
    c.model->commit("Selection", before);
    EXPECT_EQ(c.model->undoStack()->count(), 0);
    EXPECT_FALSE(c.model->dirty());
    c.model->setScrubbing(true);
    // Previews change the reel as the pointer moves, without a step. By the time of the commit the
    // old state is gone from the model, which is why the caller keeps `before` and passes it in.
    c.model->previewSelection(6 * second, 8 * second);
    c.model->setScrubbing(false);
    const Reel dragged = c.model->reel();
    c.model->commit("Selection", before);
    EXPECT_EQ(c.model->undoStack()->count(), 1);
    EXPECT_EQ(c.model->undoStack()->undoText(), "Selection");
    EXPECT_TRUE(c.model->dirty());
    c.model->undo();
    EXPECT_EQ(c.model->reel(), before);
    c.model->redo();
    EXPECT_EQ(c.model->reel(), dragged);
}

TEST(Edits, RenamingAMarkerIsNotUndoable) {
    Cutting c;
    c.model->addMark();
    const auto id = c.model->reel().marks.at(0).id;
    // A sentence for the rename to leave alone; the dirty flag is cleared next, so that only the
    // rename can set it again.
    c.model->say("Cut on 3 beats.");
    c.model->setDirty(false);
    const int steps = c.model->undoStack()->count();
    c.model->renameMark(id, "Chorus");
    EXPECT_EQ(c.model->reel().marks.at(0).name, "Chorus");
    EXPECT_EQ(c.model->undoStack()->count(), steps);
    EXPECT_TRUE(c.model->dirty());
    EXPECT_EQ(c.model->message(), "Cut on 3 beats.");
    // Removing the marker is an ordinary edit with its own undo step, unlike renaming it.
    c.model->removeMark(id);
    EXPECT_TRUE(c.model->reel().marks.empty());
    EXPECT_EQ(c.model->undoStack()->undoText(), "Remove Marker");
}

TEST(Edits, AStreamRefusesEveryEditAndKeepsItsHistory) {
    Cutting c;
    // Leaves an unsaved edit, so that opening the stream has to ask first, and a step in the
    // history for the undo calls further down.
    c.model->split();
    c.desk.prompter.answers = {1}; // Discard the split
    // The spaces and the capital scheme are part of the test: the address must still count as a
    // stream, and the title shows the host without the port.
    c.model->openLocation("  HTTP://127.0.0.1:9/live  ");
    ASSERT_TRUE(c.model->remote());
    EXPECT_EQ(c.model->title(), "127.0.0.1");
    EXPECT_EQ(c.model->message(), "A stream can play. Save a file before cutting it.");
    EXPECT_FALSE(c.model->problem());
    EXPECT_EQ(c.model->reel(), Reel{});
    for (auto command :
         {&PlayerModel::addMark, &PlayerModel::setIn, &PlayerModel::selectAll, &PlayerModel::paste}) {
        // Empties the sentence, so that each command has to bring the refusal back itself.
        c.model->say("");
        (c.model.get()->*command)();
        EXPECT_EQ(c.model->message(), "A stream can play. Save a file before cutting it.");
        EXPECT_TRUE(c.model->problem());
    }
    // The split is still in the history; undoing it would put the reel of the earlier movie under
    // a stream.
    c.model->undo();
    c.model->undoStack()->undo(); // also straight through the history, as the Edit menu does
    EXPECT_EQ(c.model->reel(), Reel{}) << "a stream's reel stays empty";
    EXPECT_FALSE(c.model->hasMovie());
    EXPECT_FALSE(c.model->canCut());
    // With a clip on the clipboard, only the stream can be the reason that pasting is refused.
    c.desk.bench.setScrap(clip());
    EXPECT_FALSE(c.model->canPaste());
    EXPECT_TRUE(waitUntil([&] { return c.model->message() == "Could not play that stream."; }))
        << "a stream that cannot be reached says so";
}

TEST(Edits, TurnsAndFlipsOfAWindowWithoutAMovieChangeNothing) {
    const struct {
        const char* what;
        bool triedToOpen; // a movie that could not be opened leaves the window as empty as before
    } windows[] = {{"an empty window", false}, {"a window whose movie could not be opened", true}};
    for (const auto& w : windows) {
        SCOPED_TRACE(w.what);
        Desk desk;
        auto model = desk.document();
        if (w.triedToOpen) {
            // The wait is for the end of the attempt; the problem flag then confirms that it
            // failed.
            ASSERT_TRUE(waitFor(model->open(testsupport::freshFolder("no-movie") + "/gone.mov")));
            ASSERT_TRUE(model->problem());
        }
        // Covers right, left, horizontal and vertical. A right and a left turn add up to 0 in the
        // reel, so it is the undo count below that would show turns wrongly recorded.
        for (auto turn : {&PlayerModel::rotate, &PlayerModel::flip})
            for (bool way : {true, false})
                (model.get()->*turn)(way);
        EXPECT_EQ(model->reel(), Reel{});
        EXPECT_FALSE(model->dirty()) << "nothing to save";
        EXPECT_EQ(model->undoStack()->count(), 0);
    }
}

TEST(Edits, SoundCommandsNeedTheLevelsOfThisEdit) {
    Cutting c;
    // The levels must have arrived once, or the refusals below would prove only that none were
    // read yet.
    ASSERT_TRUE(waitUntil([&] { return !c.model->peaks().empty(); }));
    // The commands follow without a wait, so the levels of the shortened movie have had no turn of
    // the event loop in which to arrive.
    c.model->deleteSelection(); // the levels now belong to the edit before
    for (auto command :
         {&PlayerModel::snapToSilence, &PlayerModel::trimSilence, &PlayerModel::cutOnTheBeat}) {
        c.model->say("");
        (c.model.get()->*command)();
        EXPECT_EQ(c.model->message(), "Still reading the sound.");
        EXPECT_TRUE(c.model->problem());
    }
}

TEST(Edits, CutOnTheBeat) {
    // Clicks twice a second over silence: a beat at every click.
    Desk desk;
    // The sound is a 50 ms tone at the start of each half second, so 6 s hold 12 clicks, at 0,
    // 0.5, 1.0 and so on.
    const QString path = QString::fromStdString(
        testsupport::makeMovie("beats.mov",
                               {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=6", "-f", "lavfi",
                                "-i", "aevalsrc='if(lt(mod(t,0.5),0.05),0.9*sin(2*PI*880*t),0)':d=6", "-c:v",
                                "libx264", "-preset", "ultrafast", "-c:a", "pcm_s16le", "-shortest"})
            .string());
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, path));
    ASSERT_TRUE(waitUntil([&] { return !model->peaks().empty(); }));
    EXPECT_FALSE(model->beats().empty());

    Reel reel = model->reel();
    // A span of 20 ms, from 1.00 s to 1.02 s, in which the command is expected to find no beat and
    // say so.
    reel.selection = Selection{1'000'000, 1'020'000};
    model->setReel(reel);
    model->cutOnTheBeat();
    EXPECT_EQ(model->message(), "No beat in this span.");

    reel.selection.reset();
    model->setReel(reel);
    // A copy, since the cuts change the reel that these beats belong to.
    const auto beats = model->beats(); // published for this very edit
    model->cutOnTheBeat();
    EXPECT_EQ(model->undoStack()->undoText(), "Cut on the Beat");
    // Cutting one piece at n inner places gives n + 1 pieces, but a beat at the very start adds
    // none; hence "at least" and not an exact count.
    EXPECT_GE(model->reel().pieces.size(), beats.size());
    EXPECT_EQ(model->message(), QStringLiteral("Cut on %1 beats.").arg(beats.size()));
    EXPECT_FALSE(model->problem());
}

TEST(Edits, DirtyFollowsTheEdits) {
    Cutting c;
    EXPECT_FALSE(c.model->dirty()) << "opening leaves it clean";
    // Looping belongs to what is saved, so switching it makes the document dirty.
    c.model->toggleLoop();
    EXPECT_TRUE(c.model->dirty());
    c.model->setDirty(false);
    c.model->jump(7 * second);
    // 40,000 microseconds are one frame at 25 fps.
    c.model->step(40'000);
    c.model->previewPlayhead(second);
    EXPECT_FALSE(c.model->dirty()) << "moving the playhead is no edit";
}

namespace {

// The index each picture of the reel shows, one per frame of its build, as every export writes them.
std::vector<int> shownFrames(const Reel& reel) {
    // Builds the reel afresh, apart from the model's own rebuilds, so the result depends on the
    // reel alone.
    auto built = Composer::buildNow(reel);
    // ASSERT macros cannot be used in a function that returns a value, so each check is an EXPECT
    // followed by a return.
    EXPECT_TRUE(built && built->frames);
    if (!built || !built->frames)
        return {};
    auto frames = built->frames->settle();
    EXPECT_TRUE(frames);
    if (!frames)
        return {};
    media::Renderer renderer(built->composition, built->video);
    std::vector<int> shown;
    // One picture per frame time of the build. If one fails, the shorter list makes the comparison
    // fail as well.
    for (const Micros t : (*frames)->times()) {
        auto picture = renderer.picture(t);
        EXPECT_TRUE(picture) << "at " << t;
        if (!picture)
            return shown;
        const AVFrame* f = picture->get();
        // The luma lookup below holds only for this layout, with one byte per pixel in the first
        // plane.
        if (f->format != AV_PIX_FMT_YUV420P) {
            ADD_FAILURE() << "a picture of format " << f->format;
            return shown;
        }
        // Reads the middle of the picture, clear of the white corner: row 24, column 32 of 64×48.
        // Rows are `linesize` bytes apart, which may be more than the width.
        shown.push_back(testsupport::lumaIndex(f->data[0][(f->height / 2) * f->linesize[0] + f->width / 2]));
    }
    return shown;
}

} // namespace

TEST(Edits, ACutBeforeTheRebuildLandsTakesTheFramesOfTheEditItCuts) {
    // 24 frames at 30 fps; 0.2 s to 0.6 s of them replaced by as long a clip of 10 frames at 25 fps that
    // show 30 to 39. Cut at once, before the paste's build lands, from the start of the clip's frame 2 to
    // that of its frame 7: frames of the 30 fps movie start elsewhere, and a cut snapped to them would keep
    // slivers of frames 1 and 6 of the clip.
    const auto movie = QString::fromStdString(
        testsupport::makeCountingMovie("paste-over-30.mp4", {.rate = 30, .seconds = 0.8}).string());
    // Adding 120 to the luma moves the index by 120 / 4 = 30: the clip's first frame has 24 + 120
    // = 144 and reads as 30, its tenth reads as 39.
    const auto clipOf25 = testsupport::makeCountingMovie(
        "paste-over-25.mp4", {.rate = 25, .seconds = 0.4, .extra = {"-vf", "lutyuv=y=val+120"}});
    Desk desk;
    auto model = desk.document();
    int installed = 0;
    QObject::connect(model.get(), &PlayerModel::built, [&](int g) { installed = g; });
    ASSERT_TRUE(openAndWait(*model, movie));
    // Ten frames of 40,000 microseconds each.
    desk.bench.setScrap(Scrap::wholeFile(clipOf25.string(), 400'000));
    Reel reel = model->reel();
    reel.selection = Selection{200'000, 600'000};
    model->setReel(reel);
    model->paste();
    ASSERT_EQ(model->reel().duration(), 800'000) << "a paste over a selection of its own length";
    reel = model->reel();
    // The clip starts at 200,000, so its frame 2 starts at 200,000 + 2·40,000 = 280,000 and its
    // frame 7 at 480,000. The nearest frame starts at 30 fps would be about 266,667 and 466,667.
    reel.selection = Selection{280'000, 480'000};
    model->setReel(reel);
    // No event loop runs between paste and cut, so the paste's build cannot have been installed
    // yet.
    model->cut();
    ASSERT_TRUE(waitUntil([&] { return installed == model->buildGeneration(); }));

    // Frames 0 to 5 fill the first 0.2 s at 30 fps; 30 and 31 are the clip before the cut, 37 to
    // 39 the clip after it; the movie goes on at 0.6 s with frame 0.6·30 = 18.
    std::vector<int> expected{0, 1, 2, 3, 4, 5, 30, 31, 37, 38, 39, 18, 19, 20, 21, 22, 23};
    EXPECT_EQ(shownFrames(model->reel()), expected);
}
