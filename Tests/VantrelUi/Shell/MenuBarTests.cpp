// The menu bar over real documents in real windows: keys reach the focused window's document only, the
// menus follow the active document, typing stays typing, and commands without a document do nothing.
#include <DocumentFixture.h>

#include <VantrelUi/Shell/Actions.h>
#include <VantrelUi/Shell/MenuBar.h>
#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/EditBar.h>
#include <VantrelUi/Window/PlayerWindow.h>
#include <VantrelUi/Window/Stage.h>
#include <VantrelUi/Window/TransportRow.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloColorStyle.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <ScriptedPrompter.h>
#include <TestSupport.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QSlider>
#include <QTest>
#include <QUndoGroup>
#include <QUndoStack>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

using namespace vantrel;
using VantrelKit::Reel;

namespace {

// Each test gets its own bench, prompter and Actions; the hooks only count calls or forward to the
// active document, so a test can see which command reached the shell. Player windows are made by
// the tests through newPlayer and are destroyed in TearDown.
class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(guiapp::ensure(true));
        ShellHooks hooks;
        // Counts even when it opens nothing: with openShows false a test can check that a new
        // player was asked for without a second window taking the active document.
        hooks.newPlayer = [this] {
            ++opened;
            if (openShows)
                newPlayer().show(); // a shown player window makes its document the active one
        };
        hooks.properties = [this] { ++properties; };
        hooks.settings = [this] { ++settingsOpened; };
        // Asks the bench for its active document at the time of the call, so one hook serves
        // whichever window has the focus and does nothing when there is none.
        hooks.cut = [this] {
            if (PlayerModel* a = desk.bench.active())
                a->cut();
        };
        actions = std::make_unique<Actions>(desk.bench, hooks);
    }

    void TearDown() override {
        // The list holds QPointers, so a window that has already been destroyed reads as null and
        // deleting it does nothing. Windows go before the actions and the desk, because they were
        // furnished with those actions and built on that desk's bench.
        for (const QPointer<PlayerWindow>& window : windows)
            delete window.data();
        actions.reset();
    }

    // Returns a furnished window that is not yet shown; the fixture owns it through the windows
    // list. With movie set, its document gets a reel 4'000'000 long that is made directly, without
    // waiting for an open.
    PlayerWindow& newPlayer(bool movie = false) {
        auto* window = new PlayerWindow(desk.bench, desk.environment(), desk.look.get());
        MenuBar::furnish(*actions, *window);
        if (movie) {
            window->model().setReel(Reel::opened("/nowhere/clip.mov", 4'000'000));
            // Puts the playhead in the middle, so Split has material on both sides: 0 to 2'000'000
            // and 2'000'000 to 4'000'000.
            window->model().previewPlayhead(2'000'000);
        }
        windows.push_back(window);
        return *window;
    }

    // Activation is asynchronous, so this waits until the window really is active; keys and the
    // bench's active document depend on it. A failed wait returns from this helper only, and the
    // calling test goes on.
    static void focus(PlayerWindow& window) {
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Looks the menu up by its object name in that window's own bar, and gives null when there is
    // no such menu. Each window has its own QMenu, so results from two windows are different
    // objects.
    static QMenu* menu(PlayerWindow& window, const QString& title) {
        return window.menuBar()->findChild<QMenu*>(title);
    }

    int opened = 0;
    bool openShows = false;
    int properties = 0;
    int settingsOpened = 0;
    // Declared before the members below because the two references bind into it and the actions
    // are built on its bench. Members are destroyed in reverse order, so the desk outlives them.
    docfixture::Desk desk;
    Bench& bench = desk.bench;
    testsupport::ScriptedPrompter& prompter = desk.prompter;
    std::unique_ptr<Actions> actions;
    std::vector<QPointer<PlayerWindow>> windows;
};

// Runs the same keys against A and then against B. Undo counts are compared with values read just
// before each key, so the steps A gathers in the first pass do not disturb the second.
TEST_F(Menus, KeyEquivalentsReachTheFocusedWindowsDocumentOnly) {
    PlayerWindow& a = newPlayer(true);
    PlayerWindow& b = newPlayer(true);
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
    for (PlayerWindow* target : {&a, &b}) {
        PlayerWindow* other = target == &a ? &b : &a;
        focus(*target);
        ASSERT_EQ(bench.active(), &target->model());
        for (const Case& c : cases) {
            const int others = other->model().undoStack()->count();
            const int before = target->model().undoStack()->count();
            QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
            ASSERT_EQ(target->model().undoStack()->count(), before + 1) << c.undoName.toStdString();
            EXPECT_EQ(target->model().undoStack()->undoText(), c.undoName);
            EXPECT_EQ(other->model().undoStack()->count(), others) << "the other window was untouched";
        }
        // These two need a selection, so they stand apart from the table above. It is set afresh
        // for each key, because Select None takes away the one that Trim would work on.
        for (const Case& c :
             {Case{Qt::CTRL | Qt::Key_B, "Select None"}, Case{Qt::CTRL | Qt::Key_T, "Trim"}}) {
            target->model().previewSelection(0, 1'000'000);
            QTest::keyClick(target, c.key.key(), c.key.keyboardModifiers());
            EXPECT_EQ(target->model().undoStack()->undoText(), c.undoName);
        }
        // Fit comes last on purpose: the target ends at the same size the other window is checked
        // against, so that check still holds when the two swap roles.
        const struct {
            Qt::Key key;
            PictureFit fit;
        } sizes[] = {
            {Qt::Key_0, PictureFit::half}, {Qt::Key_2, PictureFit::double_}, {Qt::Key_3, PictureFit::fit}};
        for (const auto& size : sizes) {
            QTest::keyClick(target, size.key, Qt::ControlModifier);
            EXPECT_EQ(target->model().pictureFit(), size.fit);
            EXPECT_EQ(other->model().pictureFit(), PictureFit::fit) << "the other window keeps its size";
        }
        QTest::keyClick(target, Qt::Key_L, Qt::ControlModifier);
        EXPECT_TRUE(target->model().reel().loop);
        // In the first pass the other window is B, not looped yet, so false is expected; in the
        // second it is A, looped by the first pass and left so, so true is expected.
        EXPECT_EQ(other->model().reel().loop, target == &b) << "only A was looped before B";
    }
    // Undo follows the focus too.
    focus(a);
    const Reel bBefore = b.model().reel();
    QTest::keyClick(&a, Qt::Key_Z, Qt::ControlModifier);
    // The redo text names the step just undone. That it is Trim, although size and loop keys came
    // later, shows that those two put no step on the undo stack.
    EXPECT_EQ(a.model().undoStack()->redoText(), "Trim");
    EXPECT_EQ(b.model().reel(), bBefore);
}

// One set of actions serves all windows, so texts and enabled states have to be worked out again
// whenever the active document or its state changes. A has a movie and B has none, which makes the
// expected states differ.
TEST_F(Menus, TogglesAndEnablingFollowTheActiveDocument) {
    PlayerWindow& a = newPlayer(true);
    PlayerWindow& b = newPlayer();
    focus(a);
    a.model().toggleLoop();
    EXPECT_EQ(actions->action(Command::loop)->text(), "Loop Is On");
    EXPECT_EQ(actions->action(Command::selectionOnly)->text(), "Play Selection Only");
    EXPECT_TRUE(actions->action(Command::exportMovie)->isEnabled());
    // Trim depends on the selection: off while there is none, and on as soon as one is previewed,
    // without a change of window in between.
    EXPECT_FALSE(actions->action(Command::trim)->isEnabled());
    a.model().previewSelection(0, 1'000'000);
    EXPECT_TRUE(actions->action(Command::trim)->isEnabled());

    focus(b);
    EXPECT_EQ(actions->action(Command::loop)->text(), "Loop");
    // An empty document turns off what needs a movie, here export and markers, while Set In and
    // rotation stay enabled.
    EXPECT_FALSE(actions->action(Command::exportMovie)->isEnabled());
    EXPECT_FALSE(actions->action(Command::addMarker)->isEnabled());
    EXPECT_TRUE(actions->action(Command::setIn)->isEnabled());
    EXPECT_TRUE(actions->action(Command::rotateLeft)->isEnabled());

    // Each window's own bar holds the same actions.
    const auto commands = [](QMenu* menu) {
        // Leaves out separators and returns the QAction pointers themselves. Equal lists therefore
        // mean that both windows share the same action objects in the same order, not merely the
        // same texts.
        QList<QAction*> list;
        for (QAction* action : menu->actions())
            if (!action->isSeparator())
                list << action;
        return list;
    };
    EXPECT_EQ(commands(menu(a, "View")), commands(menu(b, "View")));
    // Separators are written as a dash, so the comparison fixes the grouping of the menu as well
    // as its texts and order.
    QStringList titles;
    for (QAction* action : menu(b, "Movie")->actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(titles,
              QStringList({"Properties", "Add Marker", "-", "Set In", "Set Out", "-", "Snap to Silence",
                           "Trim Silence", "Cut on the Beat", QStringLiteral("Make a Short\u2026")}));
}

// No window is made here, so the bench has no active document. Performing each command must
// neither crash nor ask anything; the empty list of save panels shows that Save Project stopped
// before its panel.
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

TEST_F(Menus, UndoAndRedoAreOffWhileAStreamShows) {
    PlayerWindow& a = newPlayer(true);
    PlayerWindow& b = newPlayer(true);
    // Gives B a step of its own, so that undo can be seen to come back when B is focused while A
    // shows a stream.
    b.model().split();
    focus(a);
    a.model().split();
    a.model().previewPlayhead(1'000'000);
    a.model().split();
    // Two splits and one undo leave A's history with two steps and its index at 1, so there is
    // something to undo and something to redo. Otherwise a disabled action would prove nothing
    // about the stream.
    a.model().undo();
    QAction* undo = actions->action(Command::undo);
    QAction* redo = actions->action(Command::redo);
    ASSERT_TRUE(undo->isEnabled() && redo->isEnabled());
    QUndoStack& history = *a.model().undoStack();
    const int index = history.index();

    prompter.answers = {1}; // Discard
    // No server is needed: remote() is checked straight after the call, so the document must count
    // as a stream before anything has been received.
    a.model().openLocation("http://127.0.0.1:9/live");
    ASSERT_TRUE(a.model().remote());
    EXPECT_FALSE(undo->isEnabled());
    EXPECT_FALSE(redo->isEnabled());
    // A disabled QAction ignores trigger(). The key and perform() are tried as well, because
    // perform() is a separate way in and has to leave the history alone too.
    for (QAction* action : {undo, redo})
        action->trigger();
    QTest::keyClick(&a, Qt::Key_Z, Qt::ControlModifier);
    actions->perform(Command::undo);
    EXPECT_EQ(history.index(), index) << "the history stays where it was";
    focus(b);
    EXPECT_TRUE(undo->isEnabled()) << "the other window's history";
    // Returning to A makes its history the active one again; the stream's block must be applied at
    // that point too, not only at the moment the stream was opened.
    focus(a);
    EXPECT_FALSE(undo->isEnabled()) << "still off when the stream's window comes back";
    EXPECT_EQ(history.index(), index);

    // A movie ends the stream: both come back, with the history as it was.
    ASSERT_TRUE(docfixture::openAndWait(a.model(), docfixture::movie("menus-after-stream.mov", 2)));
    // Opening a movie from a stream must keep the undo history rather than clear it, so the index
    // is still 1 and both directions are available.
    ASSERT_FALSE(a.model().remote());
    EXPECT_TRUE(undo->isEnabled());
    EXPECT_TRUE(redo->isEnabled());
    EXPECT_EQ(history.index(), index);
}

TEST_F(Menus, OpenWithNoWindowOpensOneAndAsksThere) {
    // The hook has to show a real window here: showing it makes its document active, and Open
    // needs an active document to ask for.
    openShows = true;
    actions->perform(Command::open);
    EXPECT_EQ(opened, 1);
    // Runs events that are still queued, so that a panel asked for after the window came up is
    // recorded before the prompter is read.
    QCoreApplication::processEvents();
    ASSERT_EQ(windows.size(), 1u);
    EXPECT_EQ(prompter.openPanels.size(), 1) << "the open panel came up for the new window's document";
}

TEST_F(Menus, BareKeysNeverTakeTyping) {
    PlayerWindow& a = newPlayer(true);
    // A text field inside the player window itself, where the menu's single-letter shortcuts also
    // apply; this is the case in which the two compete for a key.
    auto* field = new QLineEdit(a.centralWidget());
    focus(a);
    field->setFocus();
    QTest::keyClicks(field, "iom");
    EXPECT_EQ(field->text(), "iom");
    EXPECT_EQ(a.model().undoStack()->count(), 0);
    EXPECT_TRUE(a.model().reel().marks.empty());

    // In another window without a text field the same keys are the menu's.
    QWidget settingsWindow;
    // A window that is not furnished gets the shortcuts only through this call. It brings no
    // document with it, so A's stays the active one and receives the marker.
    actions->addShortcutsTo(&settingsWindow);
    settingsWindow.show();
    settingsWindow.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&settingsWindow));
    QTest::keyClick(&settingsWindow, Qt::Key_M);
    EXPECT_EQ(a.model().reel().marks.size(), 1u) << "Add Marker on the active document";
}

// As the Edit menu's Delete does, in the focused window; a text field keeps both keys.
TEST_F(Menus, DeleteAndBackspaceDeleteTheSelectionWhileAFieldKeepsThem) {
    PlayerWindow& a = newPlayer(true);
    PlayerWindow& b = newPlayer(true);
    auto* field = new QLineEdit(QStringLiteral("words"), a.centralWidget());
    // The second round starts from what the first left: the reel goes from 4'000'000 to 3'000'000
    // with Delete and to 2'000'000 with Backspace, and the field loses one letter each time.
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
        focus(a);
        // The field keeps the focus from the end of the previous round, and it would take the key;
        // the stage has to get it back first.
        a.stage().setFocus();
        a.model().previewSelection(0, 1'000'000);
        // B has the same range selected, so a key that reached the wrong document would leave an
        // undo step there.
        b.model().previewSelection(0, 1'000'000);
        const auto length = a.model().reel().duration();
        const int done = a.model().undoStack()->count();
        QTest::keyClick(&a, key);
        ASSERT_EQ(a.model().undoStack()->count(), done + 1) << key;
        EXPECT_EQ(a.model().undoStack()->undoText(), QStringLiteral("Delete")) << key;
        EXPECT_EQ(a.model().reel().duration(), length - 1'000'000) << key;
        EXPECT_EQ(b.model().undoStack()->count(), 0) << "the other window's selection stays";

        // The selection is made again so that the document has something to delete; only then does
        // an unchanged undo count show that the field kept the key.
        a.model().previewSelection(0, 1'000'000);
        field->setFocus();
        const QString text = field->text();
        // Puts the cursor where the key has a letter to remove: at the start for Delete, at the
        // end for Backspace. So "words" becomes "ords", then "ord".
        QTest::keyClick(field, key == Qt::Key_Delete ? Qt::Key_Home : Qt::Key_End);
        QTest::keyClick(field, key);
        EXPECT_EQ(field->text().size(), text.size() - 1) << key;
        EXPECT_EQ(a.model().undoStack()->count(), done + 1) << key;
    }
}

TEST_F(Menus, AFurnishedWindowHasItsControlsAndTheyOpenTheShellsWindows) {
    PlayerWindow& a = newPlayer(true);
    // The casts give null when a slot is empty or holds another kind of widget, so they check that
    // furnishing put the real controls into the window.
    ASSERT_NE(qobject_cast<TransportRow*>(a.transportRow()), nullptr);
    auto* bar = qobject_cast<EditBar*>(a.editBar());
    ASSERT_NE(bar, nullptr);
    focus(a);
    QTest::mouseClick(a.transportRow()->findChild<ControlFace*>("settings"), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1);
    // Turns the properties tool on in the settings, so that the edit bar has a control for it to
    // click.
    desk.settings->setTool(EditTool::properties, true);
    QTest::mouseClick(bar->control(EditTool::properties), Qt::LeftButton);
    EXPECT_EQ(properties, 1);
}

// Field and document both have something selected, so the result shows which one took the cut. The
// focused field wins even when the command is performed directly and not by a key.
TEST_F(Menus, EditItemsGoToAFocusedTextFieldFirst) {
    PlayerWindow& a = newPlayer(true);
    auto* field = new QLineEdit(QStringLiteral("words"), a.centralWidget());
    focus(a);
    a.model().previewSelection(0, 1'000'000);
    field->setFocus();
    field->selectAll();
    actions->perform(Command::cut);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(a.model().undoStack()->count(), 0);

    // Takes the focus from the field and gives it to the window, so the same cut now goes through
    // the hook to the active document.
    field->clearFocus();
    a.setFocus();
    QTest::keyClick(&a, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(a.model().undoStack()->undoText(), "Cut");
}

// PlayerReopen::open is one closure shared by the whole process. The fixture's Actions exist
// already, so the inner ones take it over, and a call must count in second and leave opened at 0.
TEST_F(Menus, TheReopenClosureIsTheNewestActionsOwnAndGoesWithThem) {
    int second = 0;
    {
        ShellHooks hooks;
        hooks.newPlayer = [&second] { ++second; };
        Actions again(desk.bench, hooks);
        ASSERT_TRUE(PlayerReopen::open);
        PlayerReopen::open();
        EXPECT_EQ(second, 1);
        EXPECT_EQ(opened, 0);
    }
    // The closure is cleared when its owner goes; it does not fall back to the fixture's Actions,
    // which are still alive. Left in place, it would refer to destroyed objects.
    EXPECT_FALSE(PlayerReopen::open) << "no closure outlives the actions that made it";
}

TEST_F(Menus, TheWindowMenuListsParkedWindowsThenNewPlayer) {
    PlayerWindow& a = newPlayer();
    PlayerWindow& b = newPlayer();
    PlayerWindow& c = newPlayer();
    // Each window is shown and activated once before two of them are parked; C stays open.
    for (PlayerWindow* p : {&a, &b, &c})
        focus(*p);
    bench.shelve(a.model());
    bench.shelve(b.model());
    QMenu windowMenu;
    actions->fillWindowMenu(windowMenu);
    QStringList titles;
    for (QAction* action : windowMenu.actions())
        titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
    // Only the last three entries are compared, so whatever the menu lists before them does not
    // matter. The labels come from the bench, which ties the menu's order to that of parked().
    EXPECT_EQ(titles.mid(titles.size() - 3),
              QStringList({bench.parkedLabel(bench.parked()[0]), bench.parkedLabel(bench.parked()[1]),
                           "New Player"}));
    windowMenu.actions().last()->trigger();
    EXPECT_EQ(opened, 1);
}

// Letters that open a menu with Alt and letters that are the window's own keys must not overlap:
// Alt with F, D, V, E, W or H opens a menu, while Alt with M still reaches the document.
TEST_F(Menus, F10AndAltMnemonicsOpenTheMenusWhileAltWithTheWindowsLettersStaysTheWindows) {
    PlayerWindow& window = newPlayer(true);
    focus(window);
    // Escape is the normal way out; if a popup is still up after it, it is closed directly, so
    // that one case cannot leave a menu open for the next.
    const auto closePopup = [] {
        if (QWidget* popup = QApplication::activePopupWidget())
            QTest::keyClick(popup, Qt::Key_Escape);
        if (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
    };
    QTest::keyClick(&window, Qt::Key_F10);
    EXPECT_EQ(QApplication::activePopupWidget(), menu(window, QStringLiteral("File"))) << "F10";
    // The keys come to the window, as the window system sends them, while its menu is open: the arrows walk
    // the menus, never the playhead.
    const auto playhead = window.model().reel().playhead;
    // Sent to the QWindow and not to the widget: this goes through Qt's window system path, where
    // an open popup gets the key first. A key sent to the widget would be delivered to it
    // directly.
    QTest::keyClick(window.windowHandle(), Qt::Key_Right);
    EXPECT_EQ(QApplication::activePopupWidget(), menu(window, QStringLiteral("Edit"))) << "Right";
    QTest::keyClick(window.windowHandle(), Qt::Key_Left);
    EXPECT_EQ(QApplication::activePopupWidget(), menu(window, QStringLiteral("File"))) << "Left";
    EXPECT_EQ(window.model().reel().playhead, playhead);
    closePopup();

    // The letter is not always the first of the title: E belongs to Movie, so Edit opens with D.
    const struct {
        Qt::Key key;
        const char* menu;
    } mnemonics[] = {{Qt::Key_F, "File"},  {Qt::Key_D, "Edit"},   {Qt::Key_V, "View"},
                     {Qt::Key_E, "Movie"}, {Qt::Key_W, "Window"}, {Qt::Key_H, "Help"}};
    for (const auto& m : mnemonics) {
        QTest::keyClick(&window, m.key, Qt::AltModifier);
        EXPECT_EQ(QApplication::activePopupWidget(), menu(window, QString::fromLatin1(m.menu))) << m.menu;
        closePopup();
    }

    // Alt with a letter of the window's own keys is still the window's: M adds a marker.
    focus(window);
    // Closing a menu with Escape can leave the focus on the menu bar, so the stage is given the
    // keys before the window's own letter is tried.
    window.stage().setFocus();
    QTest::keyClick(&window, Qt::Key_M, Qt::AltModifier);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    EXPECT_EQ(window.model().undoStack()->undoText(), QStringLiteral("Add Marker"));
}

// Escape closes a menu opened from the keyboard and leaves the keys with the menu bar: its title is marked in
// the highlight colour, in every colour style, while Right walks the titles; a second Escape gives the keys
// back to the window.
TEST_F(Menus, AMenuBarThatHoldsTheKeysShowsItsTitleInEveryColourStyle) {
    auto& app = *qobject_cast<QApplication*>(QCoreApplication::instance());
    // Style and palette belong to the whole application. The palette is kept before the house
    // style changes it and put back at the end, so that later tests in this process do not inherit
    // it.
    const QPalette palette = QApplication::palette();
    Theme::applyHouseStyle(app);
    PlayerWindow& window = newPlayer(true);
    QMenuBar* bar = window.menuBar();
    const QColor highlight = bar->palette().color(QPalette::Highlight);
    // A point of the title's face left of its text.
    const auto marked = [&](const QString& title) {
        QAction* action = menu(window, title)->menuAction();
        const QRect r = bar->actionGeometry(action);
        const QColor c = bar->grab().toImage().pixelColor(r.left() + 3, r.center().y());
        return std::abs(c.red() - highlight.red()) + std::abs(c.green() - highlight.green()) +
                   std::abs(c.blue() - highlight.blue()) <
               40;
    };
    // Sends the key through the window, as the window system would, and lets the events it causes
    // run before the bar is looked at.
    const auto key = [&](Qt::Key k) {
        QTest::keyClick(window.windowHandle(), k);
        QApplication::processEvents();
    };
    for (const auto mode :
         {WenloColorStyle::Mode::single, WenloColorStyle::Mode::rainbow, WenloColorStyle::Mode::sections}) {
        // Changes only the mode in a copy of the current style, so the rounds differ in nothing
        // else.
        WenloColorStyle style = desk.look->style();
        style.mode = mode;
        desk.look->setStyle(style);
        focus(window);
        window.stage().setFocus();
        // The title must start unmarked; otherwise the later checks could pass on a bar that is
        // painted in the highlight colour anyway.
        EXPECT_FALSE(marked(QStringLiteral("File"))) << "mode " << int(mode);

        key(Qt::Key_F10);
        ASSERT_EQ(QApplication::activePopupWidget(), menu(window, QStringLiteral("File")));
        EXPECT_TRUE(marked(QStringLiteral("File"))) << "mode " << int(mode) << ", the menu open";
        QTest::keyClick(QApplication::activePopupWidget(), Qt::Key_Escape);
        QApplication::processEvents();
        ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
        // This is the state under test: no menu is open, yet the bar has the focus, so the user
        // has to see which title the next key acts on.
        ASSERT_EQ(QApplication::focusWidget(), bar) << "the bar keeps the keys";
        EXPECT_TRUE(marked(QStringLiteral("File"))) << "mode " << int(mode) << ", the menu closed";

        const auto playhead = window.model().reel().playhead;
        key(Qt::Key_Right);
        EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
        EXPECT_TRUE(marked(QStringLiteral("Edit"))) << "mode " << int(mode);
        EXPECT_FALSE(marked(QStringLiteral("File"))) << "mode " << int(mode);
        // Right belongs to the bar while it holds the keys, so it moves the mark from File to
        // Edit, opens nothing and leaves the playhead alone.
        EXPECT_EQ(window.model().reel().playhead, playhead);

        key(Qt::Key_Escape);
        EXPECT_NE(QApplication::focusWidget(), bar);
        EXPECT_FALSE(marked(QStringLiteral("Edit"))) << "mode " << int(mode);
        key(Qt::Key_Space);
        EXPECT_TRUE(window.model().playing()) << "mode " << int(mode) << ": Space is the window's again";
        // Playback has to stop here: the next round compares the playhead before and after a key
        // and checks that Space starts playing.
        window.model().pause();
    }
    QApplication::setStyle(QStringLiteral("Fusion"));
    QApplication::setPalette(palette);
}

TEST_F(Menus, TabReachesEveryButtonWithAVisibleFocusAndSpacePressesIt) {
    PlayerWindow& window = newPlayer(true);
    // A fixed size gives the rows a known room to lay out in, which the check of their order by
    // position depends on.
    window.resize(1040, 900);
    focus(window);
    Stage* stage = &window.stage();
    ASSERT_EQ(QApplication::focusWidget(), stage) << "the stage holds the keys at first";

    // Every shown, enabled button and the volume are reached with Tab, and Tab comes back to the stage.
    QList<QWidget*> wanted;
    // Collects the expected stops from the window itself, so a button added later is covered
    // without a change here. Hidden and disabled controls are left out, since Tab skips them.
    for (QWidget* w : window.findChildren<QWidget*>())
        if ((qobject_cast<ControlFace*>(w) || qobject_cast<QSlider*>(w)) && w->isVisibleTo(&window) &&
            w->isEnabled())
            wanted.append(w);
    // Guards against an empty or nearly empty list, with which the loop over the wanted widgets
    // would pass without checking anything.
    ASSERT_GE(wanted.size(), 10);
    QList<QWidget*> reached;
    // Follows Tab from the stage until it returns there. The limit of 200 ends the walk if it
    // never does, and the focus check after the loop then fails.
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        if (QApplication::focusWidget() == stage)
            break;
        reached.append(QApplication::focusWidget());
    }
    EXPECT_EQ(QApplication::focusWidget(), stage);
    for (QWidget* w : wanted)
        EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString() << " is never reached";
    // In reading order: along each row from the left, and a row only after the one above it.
    const auto centre = [&](QWidget* w) { return w->mapTo(&window, w->rect().center()); };
    for (int i = 1; i < reached.size(); ++i) {
        const QPoint a = centre(reached[i - 1]), b = centre(reached[i]);
        // Centres up to 10 apart in height count as one row. From y 100 to y 108 the next must lie
        // further right; from y 100 to y 111 it is a new row and may start anywhere.
        EXPECT_TRUE(b.y() > a.y() + 10 || (std::abs(b.y() - a.y()) <= 10 && b.x() > a.x()))
            << reached[i]->objectName().toStdString() << " comes after "
            << reached[i - 1]->objectName().toStdString();
    }

    // The focused button wears a ring in the highlight colour, just inside its edge.
    auto* settings = window.findChild<ControlFace*>(QStringLiteral("settings"));
    ASSERT_NE(settings, nullptr);
    for (int i = 0; i < 200 && QApplication::focusWidget() != settings; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), settings);
    // One pixel in from the left edge at half height, where the focus ring runs and the button's
    // symbol does not reach.
    const QPoint edge(1, settings->height() / 2);
    const QColor ring = settings->grab().toImage().pixelColor(edge);
    const QColor highlight = settings->palette().color(QPalette::Highlight);
    EXPECT_LE(std::abs(ring.red() - highlight.red()) + std::abs(ring.green() - highlight.green()) +
                  std::abs(ring.blue() - highlight.blue()),
              60)
        << ring.name().toStdString();

    // Space presses it; the window's other keys still reach the document.
    const int before = settingsOpened;
    QTest::keyClick(settings, Qt::Key_Space);
    EXPECT_EQ(settingsOpened, before + 1);
    // Space is also the window's play key, so this shows that the focused button used it up and
    // did not pass it on.
    EXPECT_FALSE(window.model().playing());
    QTest::keyClick(settings, Qt::Key_I);
    EXPECT_EQ(window.model().undoStack()->undoText(), QStringLiteral("Set In"));

    // A click on the stage takes the focus back there, and Space plays again.
    QTest::mouseClick(stage, Qt::LeftButton, {}, stage->rect().center());
    EXPECT_EQ(QApplication::focusWidget(), stage);
    QTest::keyClick(stage, Qt::Key_Space);
    EXPECT_TRUE(window.model().playing());
    window.model().pause();
}

TEST_F(Menus, AClickOnTheVolumeLeavesHomeAndEndToTheWindow) {
    PlayerWindow& window = newPlayer(true);
    window.resize(1040, 900);
    focus(window);
    auto* volume = window.findChild<QSlider*>(QStringLiteral("volume"));
    ASSERT_NE(volume, nullptr);
    // The middle of the slider gives a level between its ends, so both Home and End would change
    // it visibly if the slider took them.
    QTest::mouseClick(volume, Qt::LeftButton, {}, QPoint(volume->width() / 2, volume->height() / 2));
    const double level = window.model().volume();
    // At zero, a Home key taken by the slider would change nothing and the test could not notice
    // it.
    ASSERT_GT(level, 0.0);
    for (Qt::Key key : {Qt::Key_Home, Qt::Key_End, Qt::Key_Home}) {
        // The key goes to whatever has the focus after the click, as it would for a user, and not
        // to a widget chosen by the test.
        QTest::keyClick(QApplication::focusWidget(), key);
        EXPECT_DOUBLE_EQ(window.model().volume(), level) << "key " << key;
    }
    // Tab may put the focus on the volume, but a click must not leave it there, since a focused
    // QSlider uses Home and End for its own range.
    EXPECT_NE(QApplication::focusWidget(), volume);
}

} // namespace
