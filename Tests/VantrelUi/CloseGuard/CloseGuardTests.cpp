// Closing a real top-level widget through the close guard: cancel keeps it, giving the cuts up closes it for
// good, and a document that loses nothing parks its hidden window on the bench.
#include <GuiApplication.h>
#include <ScriptedPrompter.h>
#include <TestSupport.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/CloseGuard.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <VantrelUi/Window/WindowHandle.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <QCloseEvent>
#include <QWidget>

#include <gtest/gtest.h>

using namespace vantrel;

namespace {

// A window whose close event asks the guard, as the player window does.
class GuardedWindow : public QWidget {
public:
    // Public so that tests can take its document away or hook into the handing over.
    CloseGuard guard;
    WindowHandle* handle = new WindowHandle(*this);

    // The guard is given bare pointers, so the model and the bench have to outlive the window.
    GuardedWindow(PlayerModel& model, Bench& bench) : guard(&model, &bench) { model.setWindow(handle); }

protected:
    void closeEvent(QCloseEvent* event) override {
        // An ignored event makes QWidget::close() return false. That holds for a parked window
        // too, although it is hidden by then, so the tests check visibility as well as the return
        // value.
        if (guard.windowShouldClose(handle)) {
            guard.windowWillClose();
            event->accept();
        } else {
            event->ignore();
        }
    }
};

// A document with its window and the services around it. The order of the members matters: they
// are destroyed from the bottom up, so the window goes before its model, and the model before the
// bench, the prompter and the settings it was given pointers to.
struct Desk {
    std::unique_ptr<desktop::UserDefaults> defaults;
    std::unique_ptr<WenloLook> look;
    std::unique_ptr<WenloSettings> settings;
    std::unique_ptr<desktop::RecentDocuments> recent;
    testsupport::ScriptedPrompter prompter;
    Bench bench;
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<GuardedWindow> window;

    Desk() {
        // Qt needs its application object before a widget is made.
        guiapp::ensure(true);
        defaults = std::make_unique<desktop::UserDefaults>(
            QString::fromStdString((testsupport::freshDir("guard") / "settings.json").string()));
        look = std::make_unique<WenloLook>(*defaults);
        settings = std::make_unique<WenloSettings>(*defaults, *look);
        recent = std::make_unique<desktop::RecentDocuments>(*defaults);
        model = std::make_unique<PlayerModel>(
            DocumentEnvironment{settings.get(), recent.get(), &prompter, nullptr, {}});
        model->setBench(&bench);
        window = std::make_unique<GuardedWindow>(*model, bench);
        window->show();
        bench.note(*model);
    }
};

} // namespace

TEST(CloseGuard, TheThreeAnswers) {
    struct Case {
        const char* what;
        bool dirty;
        std::deque<int> answers;
        bool visibleAfter, parked, closedForGood;
    };
    // The answers are button indexes: 1 is Don't Save, 2 is Cancel. The clean document gets none,
    // since it should close without a question.
    for (const Case& c : {Case{"clean: parked", false, {}, false, true, false},
                          Case{"Cancel: kept", true, {2}, true, false, false},
                          Case{"Don't Save: closed for good", true, {1}, false, false, true}}) {
        Desk desk;
        desk.model->setDirty(c.dirty);
        desk.prompter.answers = c.answers;
        // Playing beforehand gives the pause check something to prove: parking has to stop the
        // playback.
        desk.model->play();
        const bool closed = desk.window->close();
        EXPECT_EQ(closed, c.closedForGood) << c.what;
        EXPECT_EQ(desk.window->isVisible(), c.visibleAfter) << c.what;
        EXPECT_EQ(desk.bench.parked().size(), c.parked ? 1 : 0) << c.what;
        // Only parking takes a window off the list; one closed for good still answers true here.
        EXPECT_EQ(desk.window->handle->isListed(), !c.parked) << c.what;
        if (c.parked) {
            EXPECT_FALSE(desk.model->playing()) << "a parked window is paused";
            EXPECT_NE(desk.bench.active(), desk.model.get());
            EXPECT_TRUE(desk.bench.reveal(desk.model->id()));
            EXPECT_TRUE(desk.window->isVisible());
            EXPECT_TRUE(desk.window->handle->isListed());
            EXPECT_EQ(desk.bench.active(), desk.model.get());
        }
        if (c.closedForGood) {
            EXPECT_FALSE(desk.bench.reveal(desk.model->id())) << "cannot be revealed";
        }
        // A window that was kept has not been paused by parking, so playback is stopped before the
        // desk goes.
        desk.model->pause();
    }
}

TEST(CloseGuard, ClosingAgainAfterRevealingMovesTheEntryToTheEnd) {
    Desk desk;
    auto second = std::make_unique<PlayerModel>(
        DocumentEnvironment{desk.settings.get(), desk.recent.get(), &desk.prompter, nullptr, {}});
    // Declared after the desk and the second model, so it is destroyed before both.
    GuardedWindow secondWindow(*second, desk.bench);
    secondWindow.show();
    desk.window->close();
    secondWindow.close();
    ASSERT_EQ(desk.bench.parked().size(), 2);
    // Revealing takes the entry out of the parked list, which leaves the second document at index
    // 0. Closing again appends it, so it lands at index 1 instead of its old place.
    desk.bench.reveal(desk.model->id());
    desk.window->close();
    ASSERT_EQ(desk.bench.parked().size(), 2);
    EXPECT_EQ(desk.bench.parked()[1].id, desk.model->id());
}

TEST(CloseGuard, WhileQuittingAWindowClosesForGood) {
    Desk desk;
    // The flag is shared by the whole process, so it is put back below; otherwise later tests
    // would run as if quitting. With it set, even a clean document, which would normally be
    // parked, closes for good.
    PlayerReopen::terminating = true;
    EXPECT_TRUE(desk.window->close());
    EXPECT_TRUE(desk.bench.parked().isEmpty());
    PlayerReopen::terminating = false;
}

TEST(CloseGuard, ACancelledQuestionStopsAQuit) {
    Desk desk;
    PlayerReopen::terminating = true;
    desk.model->setDirty(true);
    desk.prompter.answers = {2};
    EXPECT_FALSE(desk.window->close());
    // Cancel clears the flag itself, which is why nothing resets it at the end.
    EXPECT_FALSE(PlayerReopen::terminating);
    EXPECT_TRUE(desk.window->isVisible());
}

TEST(CloseGuard, ASecondCloseWhileHandingOverIsLetThrough) {
    Desk desk;
    desk.model->setDirty(true);
    desk.prompter.answers = {1};
    int nested = 0;
    // The hook runs while the first close is still handing over, and asks the guard again from
    // inside. That inner call has to answer yes without a new question, as the prompter holds one
    // answer only.
    desk.window->guard.wrapped = [&] {
        EXPECT_TRUE(desk.window->guard.windowShouldClose(desk.window->handle));
        ++nested;
    };
    EXPECT_TRUE(desk.window->close());
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(desk.prompter.questions.size(), 1) << "asked once";
}

TEST(CloseGuard, AWindowWithoutADocumentIsHiddenButNotListed) {
    Desk desk;
    // Only the guard loses its document; the desk still owns the model.
    desk.window->guard.model = nullptr;
    EXPECT_FALSE(desk.window->close());
    EXPECT_FALSE(desk.window->isVisible());
    EXPECT_TRUE(desk.bench.parked().isEmpty());
}
