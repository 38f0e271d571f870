// The menu bar over real documents in real windows: keys reach the focused window's document only, the
// menus follow the active document, typing stays typing, and commands without a document do nothing.
#include <DocumentFixture.h>

#include <VantrelUi/Shell/Actions.h>
#include <VantrelUi/Shell/MenuBar.h>
#include <VantrelUi/Window/WindowHandle.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <ScriptedPrompter.h>
#include <TestSupport.h>

#include <QAction>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vantrel;
using VantrelKit::Reel;

namespace {

struct Player {
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<QMainWindow> window;
};

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure(true));
        ShellHooks hooks;
        hooks.newPlayer = [this] {
            ++opened;
            if (!openShows)
                return;
            // As a player window does when it is shown: its document becomes the active one.
            Player& p = newPlayer(QStringLiteral("New"));
            p.window->show();
            bench.note(*p.model);
        };
        hooks.properties = [this] { ++properties; };
        actions = std::make_unique<Actions>(bench, hooks);
    }

    void TearDown() override {
        players.clear();
        actions.reset();
    }

    Player& newPlayer(const QString& title, bool movie = false) {
        Player p;
        p.model = desk.document();
        p.window = std::make_unique<QMainWindow>();
        p.window->setWindowTitle(title);
        p.window->setCentralWidget(new QWidget);
        p.window->resize(400, 300);
        p.model->setWindow(new WindowHandle(*p.window));
        MenuBar::install(*actions, p.window.get(), *p.model);
        if (movie) {
            p.model->setReel(Reel::opened(("/nowhere/" + title + ".mov").toStdString(), 4'000'000));
            p.model->previewPlayhead(2'000'000);
        }
        players.push_back(std::move(p));
        return players.back();
    }

    static void focus(Player& p) {
        p.window->show();
        p.window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(p.window.get()));
    }

    QMenu* menu(const Player& p, const QString& title) {
        return p.window->menuBar()->findChild<QMenu*>(title);
    }

    int opened = 0;
    bool openShows = false;
    int properties = 0;
    docfixture::Desk desk;
    Bench& bench = desk.bench;
    testsupport::ScriptedPrompter& prompter = desk.prompter;
    std::unique_ptr<Actions> actions;
    std::deque<Player> players;
};

TEST_F(Menus, KeyEquivalentsReachTheFocusedWindowsDocumentOnly) {
    Player& a = newPlayer("A", true);
    Player& b = newPlayer("B", true);
    struct Case {
        QKeyCombination key;
        QString undoName; // empty: checked through the reel
    };
    const Case cases[] = {
        {Qt::CTRL | Qt::SHIFT | Qt::Key_L, "Rotate Left"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_R, "Rotate Right"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_H, "Flip Horizontal"},
        {Qt::CTRL | Qt::SHIFT | Qt::Key_V, "Flip Vertical"},
        {Qt::CTRL | Qt::Key_Y, "Split"},
    };
    for (Player* target : {&a, &b}) {
        Player* other = target == &a ? &b : &a;
        focus(*target);
        ASSERT_EQ(bench.active(), target->model.get());
        for (const Case& c : cases) {
            const int others = other->model->undoStack()->count();
            const int before = target->model->undoStack()->count();
            QTest::keyClick(target->window.get(), c.key.key(), c.key.keyboardModifiers());
            ASSERT_EQ(target->model->undoStack()->count(), before + 1) << c.undoName.toStdString();
            EXPECT_EQ(target->model->undoStack()->undoText(), c.undoName);
            EXPECT_EQ(other->model->undoStack()->count(), others) << "the other window was untouched";
        }
        QTest::keyClick(target->window.get(), Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(target->model->reel().loop);
        EXPECT_EQ(other->model->reel().loop, target == &b) << "only A was looped before B";
    }
    // Undo follows the focus too.
    focus(a);
    const Reel bBefore = b.model->reel();
    QTest::keyClick(a.window.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(a.model->undoStack()->redoText(), "Split");
    EXPECT_EQ(b.model->reel(), bBefore);
}

TEST_F(Menus, TogglesAndEnablingFollowTheActiveDocument) {
    Player& a = newPlayer("A", true);
    Player& b = newPlayer("B");
    focus(a);
    a.model->toggleLoop();
    EXPECT_EQ(actions->action(Command::loop)->text(), "Loop Is On");
    EXPECT_EQ(actions->action(Command::selectionOnly)->text(), "Play Selection Only");
    EXPECT_TRUE(actions->action(Command::exportMovie)->isEnabled());
    EXPECT_FALSE(actions->action(Command::trim)->isEnabled());
    a.model->previewSelection(0, 1'000'000);
    EXPECT_TRUE(actions->action(Command::trim)->isEnabled());

    focus(b);
    EXPECT_EQ(actions->action(Command::loop)->text(), "Loop");
    EXPECT_FALSE(actions->action(Command::exportMovie)->isEnabled());
    EXPECT_FALSE(actions->action(Command::addMarker)->isEnabled());
    EXPECT_TRUE(actions->action(Command::setIn)->isEnabled());
    EXPECT_TRUE(actions->action(Command::rotateLeft)->isEnabled());

    // Each window's own bar holds the same actions.
    const auto commands = [](QMenu* menu) {
        QList<QAction*> list;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                list << action;
        return list;
    };
    EXPECT_EQ(commands(menu(a, "View")), commands(menu(b, "View")));
    QStringList titles;
    for (QAction* action : menu(b, "Movie")->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              QStringList({"Properties", "Add Marker", "-", "Set In", "Set Out", "-", "Snap to Silence",
                           "Trim Silence", "Cut on the Beat", QStringLiteral("Make a Short\u2026")}));
}

TEST_F(Menus, WithoutADocumentCommandsDoNothingAndUndoIsOff) {
    ASSERT_EQ(bench.active(), nullptr);
    for (Command command :
         {Command::setIn, Command::setOut, Command::rotateLeft, Command::halfSize, Command::loop,
          Command::undo, Command::redo, Command::saveProject, Command::cut, Command::paste})
        actions->perform(command);
    EXPECT_FALSE(actions->action(Command::undo)->isEnabled());
    EXPECT_FALSE(actions->action(Command::redo)->isEnabled());
    EXPECT_TRUE(prompter.savePanels.isEmpty());
    actions->perform(Command::properties);
    EXPECT_EQ(properties, 1) << "opening a window needs no document";
}

TEST_F(Menus, OpenWithNoWindowOpensOneAndAsksThere) {
    openShows = true;
    actions->perform(Command::open);
    EXPECT_EQ(opened, 1);
    QCoreApplication::processEvents();
    ASSERT_EQ(players.size(), 1u);
    EXPECT_EQ(prompter.openPanels.size(), 1) << "the open panel came up for the new window's document";
}

TEST_F(Menus, BareKeysNeverTakeTyping) {
    Player& a = newPlayer("A", true);
    auto* field = new QLineEdit(a.window->centralWidget());
    focus(a);
    field->setFocus();
    QTest::keyClicks(field, "iom");
    EXPECT_EQ(field->text(), "iom");
    EXPECT_EQ(a.model->undoStack()->count(), 0);
    EXPECT_TRUE(a.model->reel().marks.empty());

    // In another window without a text field the same keys are the menu's.
    QWidget settingsWindow;
    actions->addShortcutsTo(&settingsWindow);
    settingsWindow.show();
    settingsWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsWindow));
    QTest::keyClick(&settingsWindow, Qt::Key_M);
    EXPECT_EQ(a.model->reel().marks.size(), 1u) << "Add Marker on the active document";
}

TEST_F(Menus, TheWindowMenuListsParkedWindowsThenNewPlayer) {
    Player& a = newPlayer("Clip");
    Player& b = newPlayer("Clip");
    Player& c = newPlayer("Other");
    for (Player* p : {&a, &b, &c})
        focus(*p);
    bench.shelve(*a.model);
    bench.shelve(*b.model);
    QMenu windowMenu;
    actions->fillWindowMenu(windowMenu);
    QStringList titles;
    for (QAction* action : windowMenu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles.mid(titles.size() - 3),
              QStringList({bench.parkedLabel(bench.parked()[0]), bench.parkedLabel(bench.parked()[1]),
                           "New Player"}));
    windowMenu.actions().last()->trigger();
    EXPECT_EQ(opened, 1);
}

} // namespace
