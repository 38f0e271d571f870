// The controls tied to a real document: the document's narrow signals refresh them, a playback tick
// repaints only the time, and the controls' intents reach the document.
#include "MenuText.h"

#include <DocumentFixture.h>

#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/EditBar.h>
#include <VantrelUi/Window/HandoffMenus.h>
#include <VantrelUi/Window/IconControl.h>
#include <VantrelUi/Window/PlayerControls.h>
#include <VantrelUi/Window/ShareMenu.h>
#include <VantrelUi/Window/TransportRow.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>

#include <GuiApplication.h>
#include <ScriptedPrompter.h>
#include <TestSupport.h>

#include <QDeadlineTimer>
#include <QLabel>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QUndoStack>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <atomic>

using namespace vantrel;
using VantrelKit::Reel;

namespace {

using docfixture::settle;

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
public:
    // The counter becomes a child of the widget it watches, so the bare new in the tests needs no
    // matching delete: the counter goes when the widget goes.
    explicit PaintCounter(QWidget* widget) : QObject(widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    // Returning false passes the event on, so the widget still paints itself as usual while it is
    // being counted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

// Builds the controls around one document from a docfixture::Desk, with sources that return empty
// lists and count how often they are asked. Tests change the model, the settings or the bench, or
// emit the widgets' signals by hand, and then read the other side.
class Wired : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here ends SetUp, and gtest then skips the test body, so no test runs
        // with the pointers below still null.
        ASSERT_TRUE(guiapp::ensure(true));
        model = desk.document();
        settings = desk.settings.get();
        look = desk.look.get();

        window = std::make_unique<QWidget>();
        auto* layout = new QVBoxLayout(window.get());
        PlayerControls::Options options;
        options.bench = &desk.bench;
        options.settings = settings;
        options.look = look;
        // All four sources share one counter, so a count of zero means that none of the lists was
        // fetched, whichever menu might have wanted it.
        options.sources.cameras = [this] {
            ++sourceCalls;
            return QList<desktop::CameraDevice>{};
        };
        options.sources.volumes = [this] {
            ++sourceCalls;
            return QList<Handoff::Volume>{};
        };
        options.sources.recents = [this] {
            ++sourceCalls;
            return QStringList{};
        };
        options.sources.services = [this] {
            ++sourceCalls;
            return QList<Handoff::PostService>{};
        };
        controls = new PlayerControls(*model, window.get(), options);
        layout->addWidget(controls->transportRow());
        layout->addWidget(controls->editBar());
    }

    // A reel of a whole movie, without loading it: the rules only read the reel.
    void giveMovie(VantrelKit::Micros duration = 4'000'000) {
        // The default of 4'000'000 microseconds is four seconds, so the selection from 1'000'000
        // to 2'000'000 used in the tests lies inside the movie.
        model->setReel(Reel::opened("/nowhere/clip.mov", duration));
    }

    int sourceCalls = 0;
    // Members are destroyed in reverse order: the window first, then the model, then the desk.
    // Keep the desk above the model and the model above the window, so that widgets never outlive
    // the document and settings they were built on.
    docfixture::Desk desk;
    WenloSettings* settings = nullptr;
    WenloLook* look = nullptr;
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<QWidget> window;
    PlayerControls* controls = nullptr;
};

TEST_F(Wired, APlaybackTickRepaintsTheTimeAndNothingElse) {
    settings->showEveryTool();
    giveMovie();
    window->resize(1040, 300);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    // Settle before the counters are attached, or the paints caused by showing the window would be
    // counted as paints of the tick.
    settle();

    EditBar* bar = controls->editBar();
    // A QPointer turns null when its control is deleted, so a grid that was rebuilt during
    // playback is noticed instead of leaving dangling pointers.
    QList<QPointer<ControlFace>> grid;
    QList<PaintCounter*> gridPaints;
    for (EditTool tool : allEditTools) {
        grid << bar->control(tool);
        gridPaints << new PaintCounter(bar->control(tool));
    }
    auto* playPaints = new PaintCounter(controls->transportRow()->playButton());
    auto* timePaints = new PaintCounter(controls->transportRow()->timeLabel());
    auto* pullPaints = new PaintCounter(controls->handoffMenus()->pullFace());
    const QString before = controls->transportRow()->timeLabel()->text();

    // Ten steps from 0.1 s to 1.0 s, well inside the four-second movie. The pause after each step
    // gives the event loop a chance to paint before the next one.
    for (int frame = 1; frame <= 10; ++frame) {
        model->previewPlayhead(frame * 100'000);
        settle(5);
    }
    settle();

    EXPECT_NE(controls->transportRow()->timeLabel()->text(), before);
    // Only "more than none" is asked for, because Qt may merge several update requests into one
    // paint event; ten steps need not give ten paints.
    EXPECT_GT(timePaints->paints, 0);
    for (int i = 0; i < grid.size(); ++i) {
        // This must stay ahead of the count: the counter is a child of the control, so if the
        // control is gone, gridPaints[i] is gone too.
        ASSERT_FALSE(grid[i].isNull()) << "the grid was rebuilt";
        EXPECT_EQ(gridPaints[i]->paints, 0) << rawValue(allEditTools[i]).toStdString();
    }
    EXPECT_EQ(playPaints->paints, 0);
    EXPECT_EQ(pullPaints->paints, 0);
    EXPECT_EQ(sourceCalls, 0) << "no menu was built";
}

// Each step supplies what the next tool needs: a movie for split, a selection for cut, a scrap for
// paste. Nothing settles in between, so the controls have to be refreshed before each setter
// returns.
TEST_F(Wired, TheDocumentsChangesReachTheGridAndTheMenus) {
    EditBar* bar = controls->editBar();
    auto* menus = controls->handoffMenus();
    EXPECT_FALSE(bar->control(EditTool::split)->isEnabled());
    EXPECT_FALSE(menus->pushFace()->isEnabled());
    EXPECT_TRUE(menus->pullFace()->isEnabled());

    giveMovie();
    EXPECT_TRUE(bar->control(EditTool::split)->isEnabled());
    EXPECT_FALSE(bar->control(EditTool::cut)->isEnabled());
    EXPECT_TRUE(menus->pushFace()->isEnabled());

    model->previewSelection(1'000'000, 2'000'000);
    EXPECT_TRUE(bar->control(EditTool::cut)->isEnabled());
    EXPECT_FALSE(bar->control(EditTool::paste)->isEnabled());

    // The scrap is set on the bench and not through the document, so the news has to come from the
    // bench for paste to become enabled.
    desk.bench.setScrap(model->reel().copying(0, 1'000'000));
    EXPECT_TRUE(bar->control(EditTool::paste)->isEnabled()) << "the shared clipboard is watched";

    settings->setToolWords(false);
    EXPECT_FALSE(bar->control(EditTool::cut)->tall());
    settings->setTool(EditTool::loop, true);
    // The control is looked up only after the settings have switched the tool on, and a null
    // result stops the test before it is used.
    ASSERT_NE(bar->control(EditTool::loop), nullptr);
    model->toggleLoop();
    EXPECT_EQ(qobject_cast<IconControl*>(bar->control(EditTool::loop))->name(), "Loop Is On");
}

// The cases run on one document and in this order. Cut uses the selection made above, and paste
// uses the scrap that cut leaves behind; without a scrap it would add no undo step.
TEST_F(Wired, ToolButtonsRunTheirEditsOnTheirOwnDocument) {
    settings->showEveryTool();
    giveMovie();
    model->previewSelection(1'000'000, 2'000'000);
    EditBar* bar = controls->editBar();
    struct Case {
        EditTool tool;
        QString undoName; // empty: no undo step
    };
    const Case cases[] = {
        {EditTool::split, "Split"},
        {EditTool::cut, "Cut"},
        {EditTool::paste, "Paste"},
        {EditTool::selectAll, "Select All"},
        {EditTool::selectNone, "Select None"},
        {EditTool::setIn, "Set In"},
        {EditTool::rotateLeft, "Rotate Left"},
        {EditTool::flipV, "Flip Vertical"},
        {EditTool::mark, "Add Marker"},
    };
    for (const Case& c : cases) {
        const int before = model->undoStack()->count();
        emit bar->toolTriggered(c.tool);
        // A fatal check, since later cases build on the edits of the earlier ones.
        ASSERT_EQ(model->undoStack()->count(), before + 1) << rawValue(c.tool).toStdString();
        EXPECT_EQ(model->undoStack()->undoText(), c.undoName);
    }
    emit bar->toolTriggered(EditTool::loop);
    EXPECT_TRUE(model->reel().loop);
}

TEST_F(Wired, ClipboardButtonsDoNothingWithoutAScrap) {
    giveMovie();
    const Reel before = model->reel();
    // Calls perform directly and so goes past the disabled buttons: the edits themselves have to
    // leave the reel and the undo stack alone when there is no scrap.
    for (EditTool tool : {EditTool::paste, EditTool::pasteEnd, EditTool::fit})
        PlayerControls::perform(*model, tool);
    EXPECT_EQ(model->reel(), before);
    EXPECT_EQ(model->undoStack()->count(), 0);
}

TEST_F(Wired, TransportAndMenuIntentsReachTheDocument) {
    TransportRow* row = controls->transportRow();
    emit row->muteClicked();
    EXPECT_TRUE(model->muted());
    EXPECT_EQ(row->muteButton()->name(), "Sound On");
    emit row->volumeEdited(0.3);
    EXPECT_DOUBLE_EQ(model->volume(), 0.3);
    EXPECT_TRUE(model->muted()) << "moving the slider while muted keeps the sound off";

    const QString time = row->timeLabel()->text();
    // No movie is open and the playhead does not move here, so a different text can only come from
    // the click.
    emit row->timeClicked();
    EXPECT_NE(row->timeLabel()->text(), time);

    auto* menus = controls->handoffMenus();
    emit menus->pullLocation();
    EXPECT_TRUE(model->showLocation());
    emit menus->pullScreen();
    EXPECT_TRUE(model->showScreen());
}

TEST_F(Wired, APublishedShareFileOpensTheShareMenuOnceAndIsCleared) {
    window->show();
    ShareAnchor* anchor = controls->handoffMenus()->shareAnchor();
    QSignalSpy shown(anchor, &ShareAnchor::menuShown);
    // The menu must open within this call, since the count is read at once. The URL is cleared by
    // the time the events have settled.
    model->setShareURL(QUrl::fromLocalFile("/v/Halvorin/Post.mov"));
    EXPECT_EQ(shown.count(), 1);
    settle();
    EXPECT_TRUE(model->shareURL().isEmpty());
    anchor->menu()->hide();
}

} // namespace
