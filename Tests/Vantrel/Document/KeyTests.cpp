// The window's keys, the shuttle and frame steps.
#include "DocumentFixture.h"

#include <Media/Player.h>

#include <QKeyEvent>
#include <QUndoStack>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;
using VantrelKit::Selection;

namespace {

using testsupport::second;

struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers{};
    QString text{};
    QKeyEvent event() const { return QKeyEvent(QEvent::KeyPress, key, modifiers, text); }
};

Key key(Qt::Key k, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    return {k, modifiers, text};
}

QKeyEvent keyEvent(Qt::Key k, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
    return QKeyEvent(QEvent::KeyPress, k, modifiers, text);
}

Reel tenSeconds() {
    Reel reel = Reel::opened("/nonexistent/clip.mov", 10 * second);
    reel.playhead = 5 * second;
    return reel;
}

} // namespace

TEST(Keys, MapToTheirCommands) {
    struct Case {
        const char* what;
        Key event;
        bool selectionOnly;
        Micros playhead;      // after the key
        const char* undoName; // "" when none
    };
    const std::vector<Case> cases{
        {"Left steps back a frame", key(Qt::Key_Left), false, 5 * second - 33'333, ""},
        {"Right steps forward", key(Qt::Key_Right), false, 5 * second + 33'333, ""},
        {"Alt-Left jumps to the start", key(Qt::Key_Left, Qt::AltModifier), false, 0, ""},
        {"Alt-Right jumps to the end", key(Qt::Key_Right, Qt::AltModifier), false, 10 * second, ""},
        {"Alt-Left under selection-only", key(Qt::Key_Left, Qt::AltModifier), true, 2 * second, ""},
        {"Alt-Right under selection-only", key(Qt::Key_Right, Qt::AltModifier), true, 6 * second, ""},
        {"Alt-Shift-Left jumps, no nudge", key(Qt::Key_Left, Qt::AltModifier | Qt::ShiftModifier), false, 0,
         ""},
        {"Shift-Left nudges", key(Qt::Key_Left, Qt::ShiftModifier), false, 6 * second - 33'333, "Nudge In"},
        {"Shift-Right nudges", key(Qt::Key_Right, Qt::ShiftModifier), false, 6 * second + 33'333,
         "Nudge Out"},
        {"i sets In", key(Qt::Key_I, {}, "i"), false, 5 * second, "Set In"},
        {"Shift-I sets In too", key(Qt::Key_I, Qt::ShiftModifier, "I"), false, 5 * second, "Set In"},
        {"o sets Out", key(Qt::Key_O, {}, "o"), false, 5 * second, "Set Out"},
        {"m adds a marker", key(Qt::Key_M, Qt::MetaModifier, "m"), false, 5 * second, "Add Marker"},
        {"Return plays from In", key(Qt::Key_Return), false, 2 * second, ""},
        {"keypad Enter plays from In", key(Qt::Key_Enter, Qt::KeypadModifier), false, 2 * second, ""},
    };
    for (const Case& c : cases) {
        Desk desk;
        auto model = desk.document();
        Reel reel = tenSeconds();
        reel.selection = Selection{2 * second, 6 * second};
        reel.playSelectionOnly = c.selectionOnly;
        model->setReel(reel);
        EXPECT_TRUE(PlayerModel::isDocumentKey(c.event.event())) << c.what;
        EXPECT_TRUE(model->handle(c.event.event())) << c.what;
        EXPECT_EQ(model->reel().playhead, c.playhead) << c.what;
        EXPECT_EQ(model->undoStack()->undoText(), c.undoName) << c.what;
        model->pause();
    }
}

TEST(Keys, OtherKeysAreNotUsed) {
    Desk desk;
    auto model = desk.document();
    for (const Key& k : {key(Qt::Key_X, {}, "x"), key(Qt::Key_Shift), key(Qt::Key_F5),
                         key(Qt::Key(0x0418), {}, QStringLiteral("\u0438"))}) {
        EXPECT_FALSE(PlayerModel::isDocumentKey(k.event()));
        EXPECT_FALSE(model->handle(k.event()));
    }
}

TEST(Keys, ShuttleSpeedsDoubleUpToEight) {
    struct Case {
        std::vector<char> keys;
        double speed;
        bool playing;
    };
    for (const Case& c :
         {Case{{'l'}, 1, true}, Case{{'l', 'l', 'l', 'l'}, 8, true}, Case{{'l', 'l', 'l', 'l', 'l'}, 8, true},
          Case{{'p', 'l'}, 2, true}, Case{{'l', 'l', 'j'}, -1, true},
          Case{{'j', 'j', 'j', 'j', 'j'}, -8, true}, Case{{'j', 'j', 'l'}, 1, true},
          Case{{'l', 'k'}, 0, false}, Case{{'j', 'k'}, 0, false}, Case{{'j', ' '}, 0, false}}) {
        Desk desk;
        auto model = desk.document();
        model->setReel(tenSeconds());
        for (char k : c.keys) {
            if (k == 'p')
                model->play();
            else if (k == ' ')
                model->handle(keyEvent(Qt::Key_Space, {}, " "));
            else
                model->handle(keyEvent(Qt::Key(Qt::Key_A + (k - 'a')), {}, QString(QChar(k))));
        }
        EXPECT_EQ(model->shuttleSpeed(), c.speed) << std::string(c.keys.begin(), c.keys.end());
        EXPECT_EQ(model->playing(), c.playing) << std::string(c.keys.begin(), c.keys.end());
        if (c.speed > 0) {
            EXPECT_EQ(model->player().rate(), c.speed);
        } else if (c.speed < 0) {
            EXPECT_EQ(model->player().rate(), 0) << "backward keeps the player paused";
        }
        model->pause();
    }
}

TEST(Keys, ReverseShuttleWalksBackAndStopsAtTheStart) {
    Desk desk;
    auto model = desk.document();
    Reel reel = tenSeconds();
    reel.playhead = 200'000;
    model->setReel(reel);
    model->handle(keyEvent(Qt::Key_J, {}, "j"));
    ASSERT_TRUE(waitUntil([&] { return model->reel().playhead < 200'000; }, 2000));
    EXPECT_EQ((200'000 - model->reel().playhead) % 33'333, 0) << "whole frame steps";
    ASSERT_TRUE(waitUntil([&] { return !model->playing(); }, 3000));
    EXPECT_EQ(model->reel().playhead, 0);
    EXPECT_EQ(model->shuttleSpeed(), 0);
}

TEST(Keys, VolumeKeysStepByFiveHundredths) {
    Desk desk;
    auto model = desk.document();
    model->toggleMute();
    model->handle(keyEvent(Qt::Key_Up));
    EXPECT_EQ(model->volume(), 1);
    EXPECT_FALSE(model->muted());
    model->setVolume(0.5);
    model->handle(keyEvent(Qt::Key_Down));
    EXPECT_DOUBLE_EQ(model->volume(), 0.45);
}

TEST(Keys, StepsClampToTheReel) {
    Desk desk;
    auto model = desk.document();
    Reel reel = tenSeconds();
    reel.playhead = 10'000;
    model->setReel(reel);
    model->handle(keyEvent(Qt::Key_Left));
    EXPECT_EQ(model->reel().playhead, 0);
    reel.playhead = 10 * second;
    model->setReel(reel);
    model->handle(keyEvent(Qt::Key_Right));
    EXPECT_EQ(model->reel().playhead, 10 * second);
}

TEST(Keys, FrameStepFollowsTheRateAndRetimedPieces) {
    Desk desk;
    auto model = desk.document();
    EXPECT_EQ(model->frameStep(), 33'333) << "an empty reel at the default rate";
    Reel reel = Reel::opened("/nonexistent/clip.mov", 2 * second);
    reel.pieces[0].timelineDuration = 4 * second; // fitted to twice its length
    model->setReel(reel);
    EXPECT_EQ(model->frameStep(), 66'666);
    reel.playhead = 4 * second; // at the very end: the piece that ends there
    model->setReel(reel);
    EXPECT_EQ(model->frameStep(), 66'666);
    reel.pieces[0].timelineDuration = std::numeric_limits<Micros>::max(); // a hostile stored piece
    model->setReel(reel);
    EXPECT_GE(model->frameStep(), 1) << "no overflow";
}

TEST(Keys, NudgeKeysDoNothingOnAStream) {
    Desk desk;
    auto model = desk.document();
    model->openLocation("https://example.invalid/live.m3u8");
    ASSERT_TRUE(model->remote());
    EXPECT_TRUE(model->handle(keyEvent(Qt::Key_Left, Qt::ShiftModifier)));
    EXPECT_FALSE(model->problem()) << "no sentence for the nudge";
    EXPECT_TRUE(model->handle(keyEvent(Qt::Key_I, {}, "i")));
    EXPECT_EQ(model->message(), "A stream can play. Save a file before cutting it.");
    EXPECT_TRUE(model->problem());
}
