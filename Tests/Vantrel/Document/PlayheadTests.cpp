// The playhead the document sets stands against the player's late reports: quick frame steps, In and Out
// after them, and quick undo and redo, on a real player and a movie whose frames show their index.
#include "DocumentFixture.h"

#include <Media/Player.h>

#include <QKeyEvent>
#include <QMetaObject>

#include <cmath>
#include <optional>
#include <vector>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;

namespace {

constexpr Micros frameStep = 33'333; // 30 fps
constexpr int frameCount = 52;       // frames of the counting movie, 0 to 51

// Microseconds of the middle of frame f: the picture there is frame f whichever way an edge rounds.
constexpr Micros midFrame(int f) {
    return (2 * f + 1) * 1'000'000 / 60;
}

QString countingMovie() {
    testsupport::CountingMovie movie;
    movie.rate = 30;
    movie.seconds = frameCount / 30.0;
    movie.sound = true;
    return QString::fromStdString(testsupport::makeCountingMovie("playhead-counting.mp4", movie).string());
}

// How commands follow each other: all in one turn of the event loop; about 12 ms apart through the event
// loop, as a held key repeats; or each just as the player lands on the one before, so that it falls between
// the player's report of the landing and the document's tick.
enum class Pace { together, heldKey, onLanding };

const char* nameOf(Pace pace) {
    switch (pace) {
    case Pace::together:
        return "together";
    case Pace::heldKey:
        return "12 ms apart";
    case Pace::onLanding:
        return "on each landing";
    }
    return "";
}

void send(PlayerModel& model, const std::vector<std::function<void()>>& commands, Pace pace) {
    if (pace == Pace::together) {
        for (const auto& command : commands)
            command();
        return;
    }
    if (pace == Pace::heldKey) {
        for (const auto& command : commands) {
            command();
            settle(12);
        }
        return;
    }
    // A command that moves the playhead waits for the player's landing; any other is followed at once. The
    // queue is shared: a landing reported after the last command finds nothing more to send.
    struct Queue {
        std::vector<std::function<void()>> commands;
        size_t next = 0;
        PlayerModel* model;
        void sendNext() {
            while (next < commands.size()) {
                const Micros before = model->reel().playhead;
                commands[next++]();
                if (model->reel().playhead != before)
                    return;
            }
        }
    };
    auto queue = std::make_shared<Queue>(Queue{commands, 0, &model});
    const auto connection = QObject::connect(
        &model.player(), &media::Player::seekFinished, &model, [queue](quint64, bool completed) {
            if (completed)
                QMetaObject::invokeMethod(
                    queue->model, [queue] { queue->sendNext(); }, Qt::QueuedConnection);
        });
    queue->sendNext();
    EXPECT_TRUE(waitUntil([&] { return queue->next == commands.size(); }, 30'000)) << "sent " << queue->next;
    QObject::disconnect(connection);
}

// A document with the counting movie open, which follows its builds to know when the newest is installed.
struct Counting {
    Desk desk;
    std::unique_ptr<PlayerModel> model = desk.document();
    int installed = 0;

    explicit Counting(const QString& movie = countingMovie()) {
        QObject::connect(model.get(), &PlayerModel::built, model.get(), [this](int g) { installed = g; });
        EXPECT_TRUE(openAndWait(*model, movie));
        waitForLanding();
    }

    // Waits until the newest build is installed and the player has landed where the document's playhead is,
    // then lets late reports arrive.
    void waitForLanding() {
        EXPECT_TRUE(waitUntil([&] {
            return installed == model->buildGeneration() &&
                   model->player().currentTime() == model->reel().playhead &&
                   shownIndex(model->player()) >= 0;
        }));
        settle(300);
    }

    std::function<void()> press(Qt::Key key, Qt::KeyboardModifiers modifiers = {}) {
        return [this, key, modifiers] { model->handle(QKeyEvent(QEvent::KeyPress, key, modifiers)); };
    }
};

} // namespace

TEST(Playhead, QuickStepsKeepEveryStepAndInAndOutLandWhereKeyed) {
    for (const Pace pace : {Pace::together, Pace::heldKey, Pace::onLanding}) {
        SCOPED_TRACE(nameOf(pace));
        Counting doc;
        doc.model->jump(midFrame(20));
        doc.waitForLanding();

        std::vector<std::function<void()>> keys{doc.press(Qt::Key_Left, Qt::AltModifier)};
        keys.insert(keys.end(), 30, doc.press(Qt::Key_Right));
        keys.push_back(doc.press(Qt::Key_I));
        keys.insert(keys.end(), 15, doc.press(Qt::Key_Right));
        keys.push_back(doc.press(Qt::Key_O));
        send(*doc.model, keys, pace);
        doc.waitForLanding();

        const Reel& reel = doc.model->reel();
        EXPECT_EQ(reel.playhead, 45 * frameStep);
        ASSERT_TRUE(reel.selection);
        EXPECT_EQ(reel.selection->start, 30 * frameStep);
        EXPECT_EQ(reel.selection->end, 45 * frameStep);
    }
}

TEST(Playhead, QuickStepsOverAFittedPieceLoseNone) {
    // Frames 0 to 20 fitted into 10 frames' time: steps there are half a frame of the timeline. Keys sent
    // together each start from the playhead the one before set, so where they end is where every pace ends.
    std::optional<Micros> together;
    for (const Pace pace : {Pace::together, Pace::heldKey, Pace::onLanding}) {
        SCOPED_TRACE(nameOf(pace));
        Counting doc;
        PlayerModel& model = *doc.model;
        Reel reel = model.reel();
        reel.selection = VantrelKit::Selection{0, midFrame(20)};
        model.setReel(reel);
        model.copy();
        reel.selection = VantrelKit::Selection{midFrame(30), midFrame(40)};
        model.setReel(reel);
        model.fitIntoSelection();
        doc.waitForLanding();
        ASSERT_GT(model.reel().pieces.size(), 1u);

        std::vector<std::function<void()>> keys{doc.press(Qt::Key_Left, Qt::AltModifier)};
        keys.insert(keys.end(), 60, doc.press(Qt::Key_Right));
        send(model, keys, pace);
        doc.waitForLanding();

        if (!together) {
            together = model.reel().playhead;
            EXPECT_GT(*together, midFrame(40)) << "the steps crossed the fitted piece";
            EXPECT_LT(*together, model.reel().duration());
        } else {
            EXPECT_EQ(model.reel().playhead, *together);
        }
    }
}

namespace {

// 24 frames at 29.97 fps; a phone's 30 fps whose frames sit up to 8 ms off their places, with holes of 50 and
// 100 ms, on a 90 kHz clock; 50 and 60 fps Matroskas whose sound starts 21 ms, more than a frame, before
// their picture (at 60 fps the millisecond clock puts frames up to half a millisecond after their places).
struct SteppedMovie {
    const char* name;
    QString path;
};

std::vector<SteppedMovie> steppedMovies() {
    const auto movie = [](const std::string& name, const std::string& rate, std::vector<std::string> extra,
                          double soundSeconds = 0) {
        extra.insert(extra.end(), {"-frames:v", "24"});
        return QString::fromStdString(
            testsupport::makeCountingMovie(name, {.exactRate = rate,
                                                  .seconds = soundSeconds > 0 ? soundSeconds : 3,
                                                  .sound = soundSeconds > 0,
                                                  .extra = extra})
                .string());
    };
    return {
        {"29.97", movie("steps-2997.mp4", "30000/1001", {})},
        {"phone", movie("steps-phone.mp4", "30",
                        {"-vf",
                         "settb=1/90000,setpts='(N/30+0.008*sin(N*0.7)+if(gte(N,8),0.05,0)+"
                         "if(gte(N,14),0.1,0))/TB'",
                         "-fps_mode", "vfr", "-enc_time_base", "1/90000"})},
        {"50-sound-first", movie("steps-50-sound-first.mkv", "50", {}, 0.48)},
        {"60-sound-first", movie("steps-60-sound-first.mkv", "60", {}, 0.48)},
    };
}

} // namespace

TEST(Playhead, EachRightShowsTheNextSourceFrame) {
    const auto cases = steppedMovies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counting doc(c.path);
        std::vector<int> shown{shownIndex(doc.model->player())}, expected{0};
        for (int frame = 1; frame < 24; ++frame) {
            doc.press(Qt::Key_Right)();
            waitUntil(
                [&] {
                    return doc.model->player().currentTime() == doc.model->reel().playhead &&
                           shownIndex(doc.model->player()) == frame;
                },
                1000);
            shown.push_back(shownIndex(doc.model->player()));
            expected.push_back(frame);
        }
        EXPECT_EQ(shown, expected);
    }
}

TEST(Playhead, ACutTakesTheFrameOnTheStageAtTheSelectionsStart) {
    // Right ×10, Shift+Right ×3, Ctrl+X: the stage showed frame 10 at the selection's start and 13 at its
    // end, so the edit then shows frames 0 to 9 and 13 on. A phone's step lands anywhere inside a frame.
    const auto cases = steppedMovies();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Counting doc(c.path);
        // The picture once the player is where the document's playhead is and the picture holds still.
        const auto landed = [&] {
            waitUntil([&] { return doc.model->player().currentTime() == doc.model->reel().playhead; }, 5000);
            int shown = shownIndex(doc.model->player()), same = 0;
            for (int look = 0; look < 60 && same < 3; ++look) {
                settle(50);
                const int now = shownIndex(doc.model->player());
                same = now == shown ? same + 1 : 0;
                shown = now;
            }
            return shown;
        };
        doc.press(Qt::Key_Left, Qt::AltModifier)();
        landed();
        for (int i = 0; i < 10; ++i)
            doc.press(Qt::Key_Right)();
        ASSERT_EQ(landed(), 10);
        for (int i = 0; i < 3; ++i)
            doc.press(Qt::Key_Right, Qt::ShiftModifier)();
        ASSERT_EQ(landed(), 13);
        doc.model->cut();
        doc.waitForLanding();

        doc.press(Qt::Key_Left, Qt::AltModifier)();
        std::vector<int> shown{landed()}, expected{0};
        for (int frame = 1; frame < 24; ++frame)
            if (frame < 10 || frame >= 13)
                expected.push_back(frame);
        while (shown.size() < expected.size()) {
            doc.press(Qt::Key_Right)();
            shown.push_back(landed());
        }
        EXPECT_EQ(shown, expected);
    }
}

TEST(Playhead, QuickUndoAndRedoPutThePlayheadWhereTheHistorySays) {
    enum class Ends { beforeCut, afterCut };
    struct Case {
        const char* what;
        int pairs;              // undo and redo pairs first
        std::vector<bool> then; // true: undo, false: redo
        Ends ends;
    };
    const std::vector<Case> cases{
        {"undo", 0, {true}, Ends::beforeCut},
        {"undo, redo", 0, {true, false}, Ends::afterCut},
        {"ten pairs, then undo", 10, {true}, Ends::beforeCut},
        {"ten pairs, then undo and redo", 10, {true, false}, Ends::afterCut},
    };
    for (const Case& c : cases) {
        for (const Pace pace : {Pace::together, Pace::heldKey, Pace::onLanding}) {
            SCOPED_TRACE(std::string(c.what) + ", " + nameOf(pace));
            Counting doc;
            PlayerModel& model = *doc.model;
            Reel reel = model.reel();
            reel.selection = VantrelKit::Selection{midFrame(10), midFrame(30)};
            model.setReel(reel);
            model.jump(midFrame(40));
            doc.waitForLanding();
            const Reel beforeCut = model.reel();
            model.cut();
            doc.waitForLanding();
            const Reel afterCut = model.reel();
            // Where frame 30 now follows frame 9: the start of frame 10, which the cut took whole.
            ASSERT_EQ(afterCut.playhead, 333'333);

            std::vector<std::function<void()>> commands;
            for (int i = 0; i < c.pairs; ++i) {
                commands.push_back([&] { model.undo(); });
                commands.push_back([&] { model.redo(); });
            }
            for (const bool undo : c.then)
                commands.push_back([&, undo] { undo ? model.undo() : model.redo(); });
            send(model, commands, pace);
            doc.waitForLanding();

            const bool before = c.ends == Ends::beforeCut;
            EXPECT_EQ(model.reel(), before ? beforeCut : afterCut)
                << "playhead " << model.reel().playhead << ", length " << model.reel().duration();
            const int under = before ? 40 : 30; // the frame under the playhead
            EXPECT_TRUE(waitUntil([&] { return shownIndex(model.player()) == under; }, 10'000))
                << "the stage shows frame " << shownIndex(model.player()) << ", not " << under;
        }
    }
}

TEST(Playhead, APauseLeavesThePlayheadInThePictureOnTheStage) {
    // Play stops anywhere inside a frame; what In, Out or a cut then take is the picture the stage shows.
    Counting doc;
    PlayerModel& model = *doc.model;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        doc.press(Qt::Key_Space)();
        settle(200 + 11 * round);
        doc.press(Qt::Key_Space)();
        settle(300);
        ASSERT_FALSE(model.playing());
        const Micros at = model.reel().playhead;
        EXPECT_EQ(std::optional<qint64>(at), model.player().currentTime());
        EXPECT_EQ(shownIndex(model.player()), int(at * 30 / 1'000'000)) << "playhead " << at;
        doc.press(Qt::Key_Left, Qt::AltModifier)();
        doc.waitForLanding();
    }
}
