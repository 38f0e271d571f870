// The document's fields, derived texts, the tick, the out point and the end of the item.
#include "DocumentFixture.h"

#include <HangingSound.h>
#include <SoundServer.h>

#include <Media/Player.h>

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QUndoStack>

#include <csignal>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Readout;
using VantrelKit::Reel;

namespace {

// A reel of one piece of a file that is never read (no rebuild runs in these tests).
Reel reelOf(Micros duration) {
    // Times here are whole microseconds, so the 10'000'000 used by most tests is a reel of ten
    // seconds.
    return Reel::opened("/nonexistent/clip.mov", duration);
}

// The player's signal is emitted by hand, so a test picks the exact time reported instead of
// waiting for playback to get there. The settle comes before returning, so callers can check the
// model right away.
void tickAt(PlayerModel& model, Micros time) {
    emit model.player().periodicTime(time);
    settle(5);
}

} // namespace

TEST(DocumentState, NewDocumentTakesTheOpeningPreferences) {
    struct Case {
        Readout readout;
        PictureFit size;
        bool loop, selectionOnly;
    };
    // The two cases differ in all four preferences, so a document that ignored one of them would
    // fail in at least one case.
    for (const Case c : {Case{Readout::clock, PictureFit::fit, false, false},
                         Case{Readout::seconds, PictureFit::double_, true, true}}) {
        Desk desk;
        // The preferences are written before desk.document(), because the test is about what a
        // document takes over when it is made.
        desk.settings->setReadout(c.readout);
        desk.settings->setOpeningSize(c.size);
        desk.settings->setLoopOnOpen(c.loop);
        desk.settings->setSelectionOnlyOnOpen(c.selectionOnly);
        FakeWindow window;
        auto model = desk.document();
        model->setWindow(&window);
        EXPECT_EQ(model->title(), "Halvorin");
        EXPECT_EQ(model->frameRate(), 30);
        EXPECT_EQ(model->pictureSize(), QSizeF(1280, 720));
        EXPECT_EQ(model->volume(), 1);
        EXPECT_FALSE(model->muted());
        EXPECT_FALSE(model->dirty());
        EXPECT_EQ(model->readout(), c.readout);
        EXPECT_EQ(model->pictureFit(), c.size);
        EXPECT_EQ(model->reel().loop, c.loop);
        EXPECT_EQ(model->reel().playSelectionOnly, c.selectionOnly);
        EXPECT_EQ(model->reel().duration(), 0);
        // A default QSize is invalid, so content stays invalid until something gives the window a
        // size.
        EXPECT_FALSE(window.content.isValid()) << "creation never resizes the window";
        EXPECT_TRUE(PlayerModel::living().contains(model.get()));
    }
}

TEST(DocumentState, LivingForgetsADocumentWhenItGoes) {
    Desk desk;
    auto model = desk.document();
    // The raw pointer is kept only to be looked up by its value. After the reset it dangles and
    // must not be dereferenced.
    PlayerModel* raw = model.get();
    model.reset();
    EXPECT_FALSE(PlayerModel::living().contains(raw));
}

TEST(DocumentState, StatusAndTimeTexts) {
    Desk desk;
    auto model = desk.document();
    EXPECT_EQ(model->statusText(), "Open a movie, or drop one on the window.");
    EXPECT_EQ(model->timeText(), "0:00.00 / 0:00.00");

    Reel reel = reelOf(10'000'000);
    model->setReel(reel);
    // With a reel but no selection the status is a single space, not an empty string, and the
    // comparison is exact.
    EXPECT_EQ(model->statusText(), " ");
    reel.selection = VantrelKit::Selection{2'000'000, 5'000'000};
    reel.playhead = 2'000'000;
    model->setReel(reel);
    // The expected texts come from the same Clock::text, at the 30 frames per second of a new
    // document. The test thus checks which times are shown and in which readout, not how a time is
    // spelled.
    const auto text = [](Micros t, Readout r) {
        return QString::fromStdString(VantrelKit::Clock::text(t, 30, r));
    };
    // The status gives the length of the selection, not its ends: 5 s less 2 s is 3 s. The time
    // text below pairs the playhead with the length of the whole reel.
    EXPECT_EQ(model->statusText(), "Selection " + text(3'000'000, Readout::clock));
    EXPECT_EQ(model->timeText(), text(2'000'000, Readout::clock) + " / " + text(10'000'000, Readout::clock));

    model->cycleReadout();
    EXPECT_EQ(model->readout(), Readout::frames);
    EXPECT_EQ(model->statusText(), "Selection " + text(3'000'000, Readout::frames));
    // The readouts go from clock to frames to seconds and back to clock, so two more steps after
    // frames close the circle.
    model->cycleReadout();
    model->cycleReadout();
    EXPECT_EQ(model->readout(), Readout::clock) << "seconds wraps to clock";

    // A failure's sentence takes the place of the selection text, although the selection is still
    // there.
    model->fail("Could not build the movie from these cuts.");
    EXPECT_EQ(model->statusText(), "Could not build the movie from these cuts.");
    EXPECT_TRUE(model->problem());
    model->play();
    EXPECT_EQ(model->message(), "");
    EXPECT_TRUE(model->problem()) << "play clears the sentence, not the flag";
    model->pause();
}

TEST(DocumentState, FailNotesTheDocumentToTheBench) {
    Desk desk;
    auto model = desk.document();
    // The counter is read first and compared by difference, so the test does not depend on where
    // the bench's count stands once the document is made.
    const int tick = desk.bench.tick();
    model->fail("No beat in this span.");
    EXPECT_EQ(desk.bench.tick(), tick + 1);
    EXPECT_EQ(desk.bench.active(), model.get());
}

TEST(DocumentState, TickWritesThePlayheadOnlyBeyondTwentyMilliseconds) {
    struct Case {
        Micros playhead, tick, expected;
    };
    // The limit is strict in both directions: 20'000 away is ignored, 20'001 away is written. In
    // the last case the tick is held to the reel's 10 s, only 10 ms from the playhead at 9.99 s,
    // yet it is written. The distance must therefore be taken from the raw 12 s, before the clamp.
    // Nothing plays here, so a paused document follows ticks too.
    for (const Case c : {Case{1'000'000, 1'020'000, 1'000'000}, Case{1'000'000, 1'020'001, 1'020'001},
                         Case{1'000'000, 980'000, 1'000'000}, Case{1'000'000, 979'999, 979'999},
                         Case{9'990'000, 12'000'000, 10'000'000}}) {
        Desk desk;
        auto model = desk.document();
        Reel reel = reelOf(10'000'000);
        reel.playhead = c.playhead;
        model->setReel(reel);
        // The spy is made after setReel, so the change made by the setup is not counted.
        QSignalSpy reelSpy(model.get(), &PlayerModel::reelChanged);
        tickAt(*model, c.tick);
        EXPECT_EQ(model->reel().playhead, c.expected) << c.tick;
        EXPECT_EQ(reelSpy.count(), 0) << "a playhead tick is not a reel change";
    }
}

TEST(DocumentState, APlaybackTickEmitsOnlyThePlayheadAndTime) {
    Desk desk;
    auto model = desk.document();
    model->setReel(reelOf(10'000'000));
    model->play();
    // Starting to play may change more than the playhead, so the test settles before any spy
    // exists and counts only what the tick itself emits.
    settle();
    std::vector<std::unique_ptr<QSignalSpy>> quiet;
    // A QSignalSpy is a QObject and can't be copied or moved, so the vector holds pointers. The
    // parameter is auto so that signals with different signatures can go through the same helper.
    auto watch = [&](auto signal) { quiet.push_back(std::make_unique<QSignalSpy>(model.get(), signal)); };
    watch(&PlayerModel::reelChanged);
    watch(&PlayerModel::titleChanged);
    watch(&PlayerModel::statusTextChanged);
    watch(&PlayerModel::movieChanged);
    watch(&PlayerModel::framesChanged);
    watch(&PlayerModel::peaksChanged);
    watch(&PlayerModel::dirtyChanged);
    watch(&PlayerModel::readoutChanged);
    watch(&PlayerModel::sheetsChanged);
    watch(&PlayerModel::remoteChanged);
    QSignalSpy playhead(model.get(), &PlayerModel::playheadChanged);
    QSignalSpy time(model.get(), &PlayerModel::timeTextChanged);
    // Half a second is well past the 20 ms limit, so this tick has to write the playhead.
    tickAt(*model, 500'000);
    EXPECT_EQ(playhead.count(), 1);
    EXPECT_EQ(time.count(), 1);
    for (const auto& spy : quiet)
        EXPECT_EQ(spy->count(), 0) << spy->signal().constData();
    model->pause();
}

TEST(DocumentState, TickWhileScrubbingChangesNothing) {
    Desk desk;
    auto model = desk.document();
    model->setReel(reelOf(10'000'000));
    model->play();
    settle();
    model->setScrubbing(true);
    // The model is paused first and the player then started behind its back. The player runs while
    // the model holds that it doesn't, and the tick must not bring the two together during a
    // scrub.
    model->pause();
    model->player().play(); // the player runs, but the tick must not even look
    // Without the scrub this tick would be taken, since 4 s is far beyond the 20 ms limit and
    // ticks count even in a paused document.
    tickAt(*model, 4'000'000);
    EXPECT_EQ(model->reel().playhead, 0);
    EXPECT_FALSE(model->playing());
    model->player().pause();
}

TEST(DocumentState, OutPointOfSelectionOnlyPlayback) {
    struct Case {
        bool loop, selectionOnly, selection;
        Micros playheadAfter; // after a tick at 6 s while playing
        bool playingAfter;
    };
    // Only the third case stops: selection-only is on, there is a selection and loop is off. The
    // playhead is then put on the out point at 5 s, not left at the 6 s of the tick.
    // Selection-only without a selection plays on as if it were off, and with loop on this tick
    // neither stops playback nor sends it back.
    for (const Case c :
         {Case{false, false, true, 6'000'000, true}, Case{false, true, false, 6'000'000, true},
          Case{false, true, true, 5'000'000, false}, Case{true, true, true, 6'000'000, true}}) {
        Desk desk;
        auto model = desk.document();
        Reel reel = reelOf(10'000'000);
        reel.loop = c.loop;
        reel.playSelectionOnly = c.selectionOnly;
        if (c.selection)
            reel.selection = VantrelKit::Selection{2'000'000, 5'000'000};
        // 3 s lies inside the selection, so play starts from there and does not first move to the
        // in point.
        reel.playhead = 3'000'000;
        model->setReel(reel);
        model->play();
        settle();
        tickAt(*model, 6'000'000);
        EXPECT_EQ(model->reel().playhead, c.playheadAfter) << c.loop << c.selectionOnly << c.selection;
        EXPECT_EQ(model->playing(), c.playingAfter) << c.loop << c.selectionOnly << c.selection;
        model->pause();
    }
}

TEST(DocumentState, PlayMovesIntoTheSelectionUnderSelectionOnly) {
    Desk desk;
    auto model = desk.document();
    Reel reel = reelOf(10'000'000);
    reel.playSelectionOnly = true;
    reel.selection = VantrelKit::Selection{2'000'000, 5'000'000};
    reel.playhead = 5'000'000; // exactly at the end counts as outside
    model->setReel(reel);
    model->play();
    // Checked without a settle: the playhead has to be at the in point by the time play returns.
    EXPECT_EQ(model->reel().playhead, 2'000'000);
    EXPECT_TRUE(model->playing());
    model->pause();
}

TEST(DocumentState, EndOfTheItem) {
    // Without an installed item the serial is 0 and nothing is done; with loop the player seeks to the In
    // point of a selection-only selection, else to 0.
    Desk desk;
    auto model = desk.document();
    Reel reel = reelOf(10'000'000);
    model->setReel(reel);
    model->play();
    // The signal is emitted by hand with a serial that can't match, as the reel's file is never
    // read and no item is installed.
    emit model->player().reachedEnd(12345);
    settle();
    EXPECT_TRUE(model->playing()) << "another item's end is ignored";
    model->pause();
}

TEST(DocumentState, ToggleSelectionOnlyMovesThePlayheadOnlyWhenTurningOn) {
    Desk desk;
    auto model = desk.document();
    Reel reel = reelOf(10'000'000);
    reel.selection = VantrelKit::Selection{2'000'000, 5'000'000};
    reel.playhead = 3'000'000;
    model->setReel(reel);
    model->toggleSelectionOnly();
    EXPECT_EQ(model->reel().playhead, 3'000'000) << "inside stays";
    // The toggle marks the document dirty although it leaves no undo step, so the undo stack alone
    // can't tell whether there is something to save.
    EXPECT_TRUE(model->dirty());
    model->toggleSelectionOnly();
    // The reel is taken back from the model, so that setReel changes only the playhead and keeps
    // what the toggles left.
    reel = model->reel();
    reel.playhead = 8'000'000;
    model->setReel(reel);
    // 8 s is outside the selection of 2 s to 5 s, so turning the mode on moves the playhead to the
    // in point.
    model->toggleSelectionOnly();
    EXPECT_EQ(model->reel().playhead, 2'000'000);
    model->toggleSelectionOnly();
    EXPECT_EQ(model->reel().playhead, 2'000'000) << "turning off never moves it";
    model->toggleLoop();
    EXPECT_TRUE(model->reel().loop);
    EXPECT_EQ(model->undoStack()->count(), 0) << "toggles record no undo";
}

TEST(DocumentState, VolumeAndMute) {
    Desk desk;
    auto model = desk.document();
    model->setVolume(0.98);
    model->toggleMute();
    // Muting silences the player and leaves the document's own volume alone, which is why the next
    // step can start from 0.98.
    EXPECT_EQ(model->player().volume(), 0);
    // 0.98 + 0.05 would be 1.03 and is held to 1. A bump also ends the mute, so the player gets
    // the new volume at once.
    model->bumpVolume(0.05);
    EXPECT_EQ(model->volume(), 1);
    EXPECT_FALSE(model->muted());
    EXPECT_EQ(model->player().volume(), 1);
    model->setVolume(0.02);
    // 0.02 - 0.05 would be -0.03 and is held to 0.
    model->bumpVolume(-0.05);
    EXPECT_EQ(model->volume(), 0);
}

TEST(DocumentState, PreviewsMoveWithoutUndoOrDirt) {
    Desk desk;
    auto model = desk.document();
    model->setReel(reelOf(10'000'000));
    // A preview past the end is held to the reel's length, so 12 s becomes 10 s.
    model->previewPlayhead(12'000'000);
    EXPECT_EQ(model->reel().playhead, 10'000'000);
    // The ends may come in either order and are stored sorted, as 3 s to 7 s. The playhead goes to
    // 7 s, which here is both the first argument and the later end.
    model->previewSelection(7'000'000, 3'000'000);
    ASSERT_TRUE(model->reel().selection);
    EXPECT_EQ(*model->reel().selection, (VantrelKit::Selection{3'000'000, 7'000'000}));
    EXPECT_EQ(model->reel().playhead, 7'000'000);
    const Reel before = model->reel();
    // The whole reel is compared, so an empty span must neither clear the selection of 3 s to 7 s
    // nor move the playhead to 4 s.
    model->previewSelection(4'000'000, 4'000'000);
    EXPECT_EQ(model->reel(), before) << "an empty selection changes nothing";
    EXPECT_FALSE(model->dirty());
    EXPECT_EQ(model->undoStack()->count(), 0);
}

TEST(DocumentState, HoldsPitchOnlyForRetimedPiecesWithThePreference) {
    Desk desk;
    auto model = desk.document();
    Reel reel = reelOf(4'000'000);
    EXPECT_FALSE(model->holdsPitch(reel));
    // The piece now spreads 2 s of source over 4 s of the reel, which is what makes it retimed.
    reel.pieces[0].sourceDuration = 2'000'000;
    desk.settings->setHoldPitch(true);
    EXPECT_TRUE(model->holdsPitch(reel));
    // The preference is read at each call: the same document and the same reel give another answer
    // as soon as the setting changes.
    desk.settings->setHoldPitch(false);
    EXPECT_FALSE(model->holdsPitch(reel));
}

TEST(DocumentState, WindowSizeForThePicture) {
    struct Case {
        QSizeF picture;
        PictureFit fit;
        double scale;
        std::optional<QSize> content;
    };
    // The picture is scaled by the fit and divided by the screen scale, then 200 is added to its
    // height. 1920x1080 at scale 2 gives 960x540 and so 960x740. Half of 1280x720 is 640x360,
    // whose width is raised to 800. A scale below 1 counts as 1, or the fifth case would give
    // 2560x1640. Fit and a picture of 1x1 give no size, which leaves the window as it is.
    for (const Case& c : {Case{{1920, 1080}, PictureFit::actual, 2, QSize(960, 740)},
                          Case{{1280, 720}, PictureFit::half, 1, QSize(800, 560)},
                          Case{{1080, 1920}, PictureFit::actual, 1, QSize(1080, 2120)},
                          Case{{1280, 720}, PictureFit::double_, 1, QSize(2560, 1640)},
                          Case{{1280, 720}, PictureFit::actual, 0.5, QSize(1280, 920)},
                          Case{{1280, 720}, PictureFit::fit, 1, std::nullopt},
                          Case{{1, 1}, PictureFit::actual, 1, std::nullopt}})
        EXPECT_EQ(PlayerModel::contentSizeFor(c.picture, c.fit, c.scale), c.content) << c.picture.width();

    Desk desk;
    FakeWindow window;
    auto model = desk.document();
    model->setWindow(&window);
    model->applyPicture(PictureFit::fit);
    EXPECT_EQ(model->pictureFit(), PictureFit::fit);
    EXPECT_FALSE(window.content.isValid());
    // The picture of a new document is 1280x720, so this is the second case above, now carried
    // through to the window.
    model->applyPicture(PictureFit::half);
    EXPECT_EQ(window.content, QSize(800, 560));
}

TEST(DocumentPlayback, TheEndOfAMovieLoopsOrStops) {
    struct Case {
        bool loop, selectionOnly;
        Micros restart; // where a loop starts again
    };
    for (const Case c : {Case{false, false, 0}, Case{true, false, 0}, Case{true, true, 400'000}}) {
        Desk desk;
        auto model = desk.document();
        ASSERT_TRUE(openAndWait(*model, movie("loop-1s.mov", 1)));
        Reel reel = model->reel();
        reel.loop = c.loop;
        reel.playSelectionOnly = c.selectionOnly;
        // With the out point on the last moment of the movie, the out point and the end of the
        // item fall together, and the loop must still return to the in point at 0.4 s rather than
        // to 0.
        if (c.selectionOnly)
            reel.selection = VantrelKit::Selection{400'000, reel.duration()}; // out point at the very end
        // Starting 200 ms before the end keeps the test short. It also puts the start, about 0.8
        // s, above the limits of 0.3 s and 0.7 s that the loop cases wait for below, so those
        // waits can't be met before the movie has gone round.
        reel.playhead = reel.duration() - 200'000;
        model->setReel(reel);
        model->jump(reel.playhead);
        model->play();
        if (!c.loop) {
            EXPECT_TRUE(waitUntil([&] { return !model->playing(); }, 10'000));
            // Playback without loop stays at the end, with 80 ms allowed, and does not go back to
            // the start.
            EXPECT_GE(model->reel().playhead, reel.duration() - 80'000);
            continue;
        }
        // Back near the start, still playing.
        EXPECT_TRUE(waitUntil([&] { return model->reel().playhead < c.restart + 300'000; }, 10'000))
            << c.selectionOnly;
        EXPECT_TRUE(model->playing());
        // The lower bound tells a restart at the in point from one at 0: in the selection case the
        // playhead must be at 0.36 s or later.
        EXPECT_GE(model->reel().playhead, c.restart - 40'000);
        model->pause();
    }
}

// A device that takes its time to open (Bluetooth, HDMI, a busy sound server) is opened once for the
// document's life: a burst of edits while it opens neither reopens it nor says it did not answer, and the
// edit plays with its sound.
TEST(DocumentPlayback, ABurstOfEditsWhileTheSoundDeviceOpensKeepsTheSound) {
    testsupport::HangingSound slow(testsupport::HangingSound::Hangs::aWhileInOpening);
    Desk desk;
    DocumentEnvironment environment = desk.environment();
    // The sound maker has to be in the environment before the document is built from it, which is
    // why this test does not use desk.document().
    environment.sound = slow.maker();
    auto model = std::make_unique<PlayerModel>(environment);
    QStringList said;
    // Each message is kept as the status changes, from before the movie opens. A sentence that
    // came and went during the edits would be missed by a look at the final message alone.
    QObject::connect(model.get(), &PlayerModel::statusTextChanged, [&] { said << model->message(); });
    ASSERT_TRUE(openAndWait(*model, movie("loop-1s.mov", 1)));
    // Each round rotates and takes it back: eight changes about 40 ms apart, after which the reel
    // is as it was opened.
    for (int i = 0; i < 4; ++i) {
        model->rotate(true);
        settle(40);
        model->undo();
        settle(40);
    }
    model->play();
    EXPECT_TRUE(waitUntil([&] { return slow.heard() > 0; }, 10'000)) << "the edit plays with its sound";
    EXPECT_EQ(slow.made(), 1) << "one device for the document's life";
    EXPECT_FALSE(said.contains("The sound device did not answer. The movie plays without sound."));
    EXPECT_FALSE(model->problem());
    model->pause();
}

// No sound server running: the status line says why the movie plays silent, in the device's own words; each
// play tries the device again, and the sound comes back with the server.
TEST(DocumentPlayback, AMissingSoundServerIsSaidAndTriedAgainAtPlay) {
    testsupport::HangingSound sound(testsupport::HangingSound::Hangs::never);
    // The server is gone before the document exists, so its very first try at the device fails,
    // and the reason given here is the one expected in brackets in the sentence.
    sound.vanish("Connection refused");
    const std::string said =
        "The sound device could not be opened (Connection refused). The movie plays without sound.";
    Desk desk;
    DocumentEnvironment environment = desk.environment();
    environment.sound = sound.maker();
    auto model = std::make_unique<PlayerModel>(environment);
    ASSERT_TRUE(openAndWait(*model, movie("tone-3s.mov", 3)));
    EXPECT_TRUE(waitUntil([&] { return model->message().toStdString() == said; }));
    EXPECT_TRUE(model->problem());
    const int made = sound.made();
    model->play();
    EXPECT_TRUE(waitUntil([&] { return model->reel().playhead >= 300'000; }, 10'000)) << "the picture plays";
    // Play clears the sentence when it starts, so finding it here means that a second try was made
    // and failed too. The count of devices made confirms it.
    EXPECT_EQ(model->message().toStdString(), said) << "tried again and said again";
    EXPECT_GT(sound.made(), made);
    model->pause();
    sound.comeBack();
    model->play();
    EXPECT_TRUE(waitUntil([&] { return sound.heard() > 0; }, 10'000)) << "the sound came back";
    EXPECT_TRUE(model->message().isEmpty());
    model->pause();
}

// Two windows on one sound server that stalls and later goes away: each window says its sound is gone, and
// the sentence goes in each when its own sound returns: after the stall by itself, after the server came
// back when the window's loop starts play again. The problem flag goes with it even when play cleared the
// sentence before; a failure said after the sound's stays.
TEST(DocumentPlayback, WhatEachWindowSaysOfItsSoundGoesWhenItsSoundReturns) {
    testsupport::HangingSound sound(testsupport::HangingSound::Hangs::never);
    Desk desk;
    DocumentEnvironment environment = desk.environment();
    environment.sound = sound.maker();
    std::vector<std::unique_ptr<PlayerModel>> windows;
    for (int i = 0; i < 2; ++i) {
        windows.push_back(std::make_unique<PlayerModel>(environment));
        PlayerModel& model = *windows.back();
        ASSERT_TRUE(openAndWait(model, movie("loop-1s.mov", 1)));
        Reel reel = model.reel();
        // With loop on, the one-second movie keeps playing through the whole test, and each
        // restart is another chance to open the device once the server has gone.
        reel.loop = true;
        model.setReel(reel);
        model.play();
    }
    ASSERT_TRUE(waitUntil([&] { return sound.heard() > 0; }, 10'000));
    const auto each = [&](const std::function<bool(PlayerModel&)>& holds) {
        return std::all_of(windows.begin(), windows.end(), [&](const auto& model) { return holds(*model); });
    };
    const auto says = [&](const QString& words) {
        // The words are captured by value, because the returned check outlives the call that
        // received them by reference.
        return [words](PlayerModel& model) { return model.message() == words && model.problem(); };
    };
    const auto playsOn = [&] {
        std::vector<Micros> at;
        for (const auto& model : windows)
            at.push_back(model->reel().playhead);
        settle(300);
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i]->reel().playhead == at[i])
                return false;
        return true;
    };

    sound.stall();
    const QString unanswered = "The sound device did not answer. The movie plays without sound.";
    ASSERT_TRUE(waitUntil([&] { return each(says(unanswered)); }, 5000))
        << windows[0]->message().toStdString();
    EXPECT_TRUE(playsOn()) << "the picture waited for the sound";
    // The windows are now put in two different states: the first has the flag without its
    // sentence, the second has a sentence that is not about sound. When the sound returns, the
    // first must lose its flag and the second must keep both.
    windows[0]->play(); // clears the sentence, not the flag
    EXPECT_TRUE(windows[0]->problem());
    const QString later = "Could not build the movie from these cuts.";
    windows[1]->fail(later);
    sound.resume();
    QElapsedTimer back;
    back.start();
    // The wait is longer than the 1.5 s allowed below, so a late return shows up as a time that is
    // too long and not as a flag that stayed.
    EXPECT_TRUE(waitUntil([&] { return windows[0]->message().isEmpty() && !windows[0]->problem(); }, 3000))
        << "the flag stayed";
    EXPECT_LT(back.elapsed(), 1500);
    EXPECT_TRUE(playsOn());
    EXPECT_EQ(windows[1]->message(), later) << "only the sound's sentence goes";
    EXPECT_TRUE(windows[1]->problem());

    // Gone: each window says so, and says again that the device could not be opened each time its loop
    // starts play again, until the server is back.
    sound.vanish("connection lost");
    // Either sentence will do: the first is said when the device is lost, the second once a loop
    // has tried to open it again, and which one a window shows depends on where its loop stands.
    const auto soundGone = [](PlayerModel& model) {
        return model.problem() &&
               (model.message() ==
                    "The sound device went away (connection lost). The movie plays without sound." ||
                model.message() ==
                    "The sound device could not be opened (connection lost). The movie plays without sound.");
    };
    // Both windows must speak of the sound here, so the second one's earlier sentence has been
    // replaced and can be cleared with the rest further down.
    ASSERT_TRUE(waitUntil([&] { return each(soundGone); }, 5000)) << windows[1]->message().toStdString();
    sound.comeBack();
    // The count still holds what was heard before the loss, so the return is shown by its growth
    // and not by a value above 0.
    const long heard = sound.heard();
    EXPECT_TRUE(waitUntil([&] { return sound.heard() > heard + 8192; }, 5000)) << "the sound came back";
    EXPECT_TRUE(waitUntil(
        [&] { return each([](PlayerModel& m) { return m.message().isEmpty() && !m.problem(); }); }, 3000))
        << "still saying: " << windows[0]->message().toStdString() << " / "
        << windows[1]->message().toStdString();
    EXPECT_TRUE(playsOn());
    for (const auto& model : windows)
        model->pause();
}

// A real sound server stopped for 3 s while a movie plays: the window says the device did not answer before
// it answers again, and the sentence goes within a second of the sound reaching the sink again.
TEST(DocumentPlayback, ASoundServerStoppedForThreeSecondsIsSaidThenUnsaid) {
    if (!testsupport::SoundServer::installed())
        GTEST_SKIP() << "pulseaudio and parec are not installed";
    Desk desk;
    const QString path = movie("tone-14s.mov", 14);
    testsupport::SoundServer server(testsupport::freshDir("document-sound-server"));
    std::string log;
    ASSERT_TRUE(server.start(log)) << log;
    testsupport::SoundServerClient client(server);
    // The document is declared after the server and its client, so it is destroyed before them and
    // never outlives the server it plays to.
    auto model = desk.document();
    ASSERT_TRUE(openAndWait(*model, path));
    settle(2500); // a new null sink takes its time to start its first stream
    model->play();
    ASSERT_TRUE(waitUntil([&] { return server.heardSince(); }, 5000)) << "the tone reaches the sink";
    EXPECT_TRUE(model->message().isEmpty());

    // SIGSTOP freezes the process without ending it, so its connections stay open. The document
    // sees a device that falls silent, not one that went away, hence the sentence about no answer.
    server.signal(SIGSTOP);
    QElapsedTimer stopped;
    stopped.start();
    const QString unanswered = "The sound device did not answer. The movie plays without sound.";
    // The limit is just under the 3 s of the stop, so the sentence must come while the server is
    // still frozen.
    EXPECT_TRUE(waitUntil([&] { return model->message() == unanswered; }, 2900))
        << "a 3 s stop passed unsaid";
    EXPECT_TRUE(model->problem());
    const Micros playhead = model->reel().playhead;
    while (stopped.elapsed() < 3000)
        settle(20);
    // The picture needs 300 ms of progress between the sentence and the end of the stop, so in
    // effect the sentence has to come by about 2.7 s.
    EXPECT_GT(model->reel().playhead, playhead + 300'000) << "the picture waited for a stopped server";
    // The checks since SIGSTOP are all EXPECT, so a failed one still gets here and the server is
    // not left frozen.
    server.signal(SIGCONT);
    settle(300); // what the sink held from before the stop
    // The result is dropped on purpose: the call uses up what was heard so far, so that the wait
    // below is met only by newer sound.
    server.heardSince();
    ASSERT_TRUE(waitUntil([&] { return server.heardSince(); }, 5000)) << "the sound came back";
    // The clock starts when the sound is heard again, so it measures the document's delay in
    // clearing the sentence and not the server's in waking up.
    QElapsedTimer back;
    back.start();
    EXPECT_TRUE(waitUntil([&] { return model->message().isEmpty() && !model->problem(); }, 3000))
        << "still saying: " << model->message().toStdString();
    EXPECT_LT(back.elapsed(), 1200);
    model->pause();
}

// A sound device that hangs in opening leaves the picture playing and the status line saying why it is
// silent; the document still ends at once.
TEST(DocumentPlayback, ASoundDeviceThatHangsPlaysSilentWithASentence) {
    testsupport::HangingSound hanging;
    Desk desk;
    DocumentEnvironment environment = desk.environment();
    environment.sound = hanging.maker();
    auto model = std::make_unique<PlayerModel>(environment);
    ASSERT_TRUE(openAndWait(*model, movie("loop-1s.mov", 1)));
    // Nothing has been played yet: opening the movie is enough to try the device and to report it.
    EXPECT_TRUE(waitUntil([&] {
        return model->message() == "The sound device did not answer. The movie plays without sound.";
    }));
    EXPECT_TRUE(model->problem());
    model->play();
    EXPECT_TRUE(waitUntil([&] { return model->reel().playhead >= 400'000; }, 10'000));
    EXPECT_FALSE(model->player().currentVideoFrame().isNull());
    // An edit's item is not held back for the device given up on: its picture moves at once.
    model->pause();
    model->jump(0);
    model->rotate(true);
    // A frame taller than it is wide is taken as the sign that the rotated item is on show.
    // Waiting for it keeps the time to build the edit out of the measurement below.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QImage shown = model->player().currentVideoFrame();
            return !shown.isNull() && shown.height() > shown.width();
        },
        10'000));
    QElapsedTimer moving;
    moving.start();
    model->play();
    EXPECT_TRUE(waitUntil([&] { return model->reel().playhead >= 300'000; }, 10'000));
    // 300 ms of movie has to pass within 1.5 s, which leaves at most 1.2 s for play to get going.
    EXPECT_LT(moving.elapsed(), 1500) << "the picture waited for the device";
    QElapsedTimer ending;
    ending.start();
    // The document is destroyed while its device still hangs, and the time taken shows that its
    // end does not wait for the opening to finish.
    model.reset();
    EXPECT_LT(ending.elapsed(), 5000);
}
