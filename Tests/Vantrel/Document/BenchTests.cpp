// The bench: the active document, parked windows and their labels, pending files.
#include "DocumentFixture.h"

#include <QSignalSpy>

using namespace vantrel;
using namespace docfixture;

namespace {

// The model is given a bare pointer to the window, so the window sits on the heap: its address
// stays the same when a Shown is returned or moved.
struct Shown {
    std::unique_ptr<PlayerModel> model;
    std::unique_ptr<FakeWindow> window = std::make_unique<FakeWindow>();
};

Shown shown(Desk& desk, const QString& title = {}) {
    Shown s{desk.document()};
    s.model->setWindow(s.window.get());
    if (!title.isNull()) {
        VantrelKit::Reel reel = VantrelKit::Reel::opened("/nonexistent/a.mov", 1'000'000);
        s.model->setReel(reel);
    }
    // Both calls are made, as for a window that opens and gets the focus, so the document created
    // last is also the one activated last.
    desk.bench.note(*s.model);
    desk.bench.noteActivated(*s.model);
    return s;
}

// The window hides before the bench is told, so it is no longer shown when the bench looks for
// another document to make active.
void park(Desk& desk, Shown& s) {
    s.window->park();
    desk.bench.shelve(*s.model);
}

} // namespace

TEST(Bench, ParkedLabelsNumberEqualTitlesOldestFirst) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    auto c = shown(desk);
    park(desk, a);
    park(desk, b);
    park(desk, c);
    // Every new document is titled "Halvorin".
    const auto parked = desk.bench.parked();
    ASSERT_EQ(parked.size(), 3);
    EXPECT_EQ(desk.bench.parkedLabel(parked[0]), "Halvorin 1");
    EXPECT_EQ(desk.bench.parkedLabel(parked[2]), "Halvorin 3");
    EXPECT_TRUE(desk.bench.reveal(b.model->id()));
    EXPECT_TRUE(desk.bench.reveal(c.model->id()));
    // With b and c revealed only a is left, so labels are worked out from what is parked now and
    // not stored when parking.
    EXPECT_EQ(desk.bench.parkedLabel(desk.bench.parked()[0]), "Halvorin") << "a lone title has no number";
}

TEST(Bench, ShelvingTheActiveDocumentMovesActiveToTheLastActivatedVisibleWindow) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    auto c = shown(desk);
    desk.bench.noteActivated(*a.model); // activation order now a, c, b
    // Makes c the active document, so that parking it forces a choice between a and b; a wins
    // because it was activated later.
    desk.bench.note(*c.model);
    park(desk, c);
    EXPECT_EQ(desk.bench.active(), a.model.get());
    // Set by hand and not through park(): the window is hidden without being on the parked list,
    // and must still not be chosen.
    a.window->shown = false; // minimised
    desk.bench.note(*b.model);
    park(desk, b);
    EXPECT_EQ(desk.bench.active(), nullptr) << "no visible window is left";
}

TEST(Bench, ParkedDocumentsNeverBecomeActiveByNoting) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    park(desk, a);
    desk.bench.note(*b.model);
    const int tick = desk.bench.tick();
    // A parked document that reports a problem reaches the bench as one tick, but must not take
    // the active place from b.
    a.model->fail("Could not open clip.mov.");
    EXPECT_EQ(desk.bench.active(), b.model.get());
    EXPECT_EQ(desk.bench.tick(), tick + 1);
}

TEST(Bench, ShelvingTwiceListsOnceAtTheEnd) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    park(desk, a);
    park(desk, b);
    // The second call moves a behind b instead of adding it again: a, b becomes b, a.
    park(desk, a);
    ASSERT_EQ(desk.bench.parked().size(), 2);
    EXPECT_EQ(desk.bench.parked()[1].id, a.model->id());
}

TEST(Bench, RevealBringsTheWindowBackOrForgetsAStaleEntry) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    park(desk, a);
    park(desk, b);
    EXPECT_TRUE(desk.bench.revealMostRecent());
    // b was parked last, so it is the most recent.
    EXPECT_EQ(b.window->forwards, 1);
    EXPECT_TRUE(b.window->shown);
    EXPECT_EQ(desk.bench.active(), b.model.get());
    ASSERT_EQ(desk.bench.parked().size(), 1);

    // The document and its bench entry outlive the window here. The failed reveal also removes the
    // entry, which is why the last call finds nothing to bring back.
    a.window.reset(); // the window has gone
    EXPECT_FALSE(desk.bench.reveal(a.model->id()));
    EXPECT_TRUE(desk.bench.parked().isEmpty());
    EXPECT_FALSE(desk.bench.revealMostRecent());
}

TEST(Bench, RevealIfNoneVisible) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    park(desk, a);
    desk.bench.revealIfNoneVisible();
    EXPECT_EQ(a.window->forwards, 0) << "the active window is visible";
    park(desk, b);
    desk.bench.revealIfNoneVisible();
    // Both windows are hidden by now, and the one parked last comes back.
    EXPECT_EQ(b.window->forwards, 1);
    EXPECT_EQ(desk.bench.active(), b.model.get());
}

TEST(Bench, BlankTitlesParkAsTheProductName) {
    Desk desk;
    auto a = shown(desk);
    park(desk, a);
    EXPECT_EQ(desk.bench.parked()[0].title, "Halvorin");
}

TEST(Bench, PendingPathsArriveInOrderWithTheirSignal) {
    Desk desk;
    QSignalSpy added(&desk.bench, &Bench::pendingAdded);
    desk.bench.addPending({"/a.mov", "/b.mov"});
    desk.bench.addPending({"/c.mov"});
    // The signal comes once per call and not per path: three paths, two signals.
    EXPECT_EQ(added.count(), 2);
    EXPECT_EQ(desk.bench.takePending(), "/a.mov");
    EXPECT_EQ(desk.bench.pending(), (QStringList{"/b.mov", "/c.mov"}));
    desk.bench.takePending();
    desk.bench.takePending();
    // Three paths were added and three taken, so the fourth call has nothing to return.
    EXPECT_EQ(desk.bench.takePending(), std::nullopt);
}

TEST(Bench, DroppingTheActiveDocumentForgetsIt) {
    Desk desk;
    auto a = shown(desk);
    auto b = shown(desk);
    park(desk, a);
    desk.bench.drop(*a.model);
    EXPECT_TRUE(desk.bench.parked().isEmpty());
    desk.bench.drop(*b.model);
    // The document is still alive here, so the pointers can be compared; the bench must have let
    // go of it before its owner destroys it.
    EXPECT_NE(desk.bench.active(), b.model.get());
}
