// A parked window keeps its document (edit, undo, playhead) and lets its media go: the player's item with its
// decoders and picture, the filmstrip's thumbnails and the sound device. They come back when it is shown.
#include "DocumentFixture.h"

#include <Media/Player.h>
#include <Media/PlayerItem.h>
#include <Media/SoundOutput.h>
#include <Vantrel/Document/CloseGuard.h>

#include <QThreadPool>
#include <QUndoStack>

#include <atomic>

using namespace vantrel;
using namespace docfixture;
using VantrelKit::Reel;

namespace {

// Sound devices that only count how many of them are open.
class CountedSound {
public:
    media::SoundDeviceMaker maker() const {
        return [open = open_] { return std::make_unique<Device>(open); };
    }
    int open() const { return open_->load(); }

private:
    class Device final : public media::SoundDevice {
    public:
        explicit Device(std::shared_ptr<std::atomic<int>> open) : open_(std::move(open)) {}
        ~Device() override {
            if (opened_)
                --*open_;
        }
        int open(Pull) override {
            opened_ = true;
            ++*open_;
            return 1024;
        }
        void setPaused(bool) override {}

    private:
        std::shared_ptr<std::atomic<int>> open_;
        bool opened_ = false;
    };

    std::shared_ptr<std::atomic<int>> open_ = std::make_shared<std::atomic<int>>(0);
};

// Microseconds of the middle of frame f of the counting movie at 25 fps.
constexpr Micros middleOf(int f) {
    return (2 * f + 1) * 1'000'000 / 50;
}

QString parkingMovie() {
    testsupport::CountingMovie movie;
    movie.seconds = 2; // 50 frames
    movie.sound = true;
    return QString::fromStdString(testsupport::makeCountingMovie("parking-counting.mp4", movie).string());
}

struct Parkable {
    CountedSound sound;
    Desk desk;
    FakeWindow window;
    std::unique_ptr<PlayerModel> model;
    CloseGuard guard;

    Parkable() {
        DocumentEnvironment environment = desk.environment();
        environment.sound = sound.maker();
        model = std::make_unique<PlayerModel>(environment);
        model->setBench(&desk.bench);
        model->setWindow(&window);
        desk.bench.note(*model);
        guard = CloseGuard(model.get(), &desk.bench);
    }

    // Closed with nothing to lose: parked, not closed.
    void park() { EXPECT_FALSE(guard.windowShouldClose(&window)); }

    bool holdsNoMedia() const {
        return model->player().currentItem() == nullptr && model->player().currentVideoFrame().isNull() &&
               model->frames().isEmpty() && sound.open() == 0;
    }

    // The movie shows again, at frame `at`, with its thumbnails and its sound device.
    bool showsAgain(int at) const {
        return model->player().currentItem() != nullptr && shownIndex(model->player()) == at &&
               model->player().currentTime() == model->reel().playhead && !model->frames().isEmpty() &&
               sound.open() == 1;
    }
};

} // namespace

TEST(Parking, AParkedWindowLetsItsMediaGoAndTakesThemBackAtItsPlayhead) {
    Parkable p;
    PlayerModel& model = *p.model;
    ASSERT_TRUE(openAndWait(model, parkingMovie()));
    // Cuts with undo history, a marker and a selection; then saved, so closing loses nothing.
    model.jump(middleOf(10));
    model.setIn();
    model.jump(middleOf(40));
    model.setOut();
    model.jump(middleOf(20));
    model.split();
    model.jump(middleOf(30));
    model.addMark();
    model.jump(middleOf(27));
    ASSERT_TRUE(waitUntil([&] { return p.showsAgain(27); })) << "shows frame " << shownIndex(model.player());
    model.setDirty(false);
    const Reel before = model.reel();
    const int steps = model.undoStack()->count();
    const int index = model.undoStack()->index();
    ASSERT_GE(steps, 4);

    p.park();
    EXPECT_TRUE(waitUntil([&] { return p.holdsNoMedia(); }, 5000))
        << "parked, it still holds: item " << (model.player().currentItem() != nullptr) << ", picture "
        << !model.player().currentVideoFrame().isNull() << ", thumbnails " << model.frames().size()
        << ", sound devices " << p.sound.open();
    settle(300);
    EXPECT_TRUE(p.holdsNoMedia()) << "nothing comes back while parked";
    EXPECT_EQ(model.reel(), before);
    EXPECT_EQ(model.undoStack()->count(), steps);
    EXPECT_FALSE(model.dirty());

    ASSERT_TRUE(p.desk.bench.reveal(model.id()));
    EXPECT_TRUE(waitUntil([&] { return p.showsAgain(27); }))
        << "shows frame " << shownIndex(model.player()) << ", thumbnails " << model.frames().size()
        << ", sound devices " << p.sound.open();
    EXPECT_EQ(model.reel(), before) << "the same edit, selection, markers and playhead";
    EXPECT_EQ(model.undoStack()->count(), steps);
    EXPECT_EQ(model.undoStack()->index(), index);
    model.undo();
    EXPECT_TRUE(model.reel().marks.empty()) << "the history still undoes the marker";
    EXPECT_EQ(model.reel().selection, before.selection);
}

// A window parked while its movie is still opening: the opening ends, and the media wait for the window.
TEST(Parking, AnOpeningThatEndsWhileParkedTakesNoMedia) {
    Parkable p;
    PlayerModel& model = *p.model;
    auto opening = model.open(parkingMovie());
    p.park();
    ASSERT_TRUE(waitFor(opening));
    settle(300);
    EXPECT_GT(model.reel().duration(), 1'900'000) << "the movie is open in the parked document";
    EXPECT_TRUE(p.holdsNoMedia()) << "item " << (model.player().currentItem() != nullptr) << ", thumbnails "
                                  << model.frames().size() << ", sound devices " << p.sound.open();

    ASSERT_TRUE(p.desk.bench.reveal(model.id()));
    EXPECT_TRUE(waitUntil([&] { return p.showsAgain(0); }))
        << "shows frame " << shownIndex(model.player()) << ", thumbnails " << model.frames().size()
        << ", sound devices " << p.sound.open();
}

// A parked stream lets its item go too, and plays the same location again when its window is shown.
TEST(Parking, AParkedStreamComesBackAsTheSameStream) {
    Parkable p;
    PlayerModel& model = *p.model;
    const QUrl stream("http://127.0.0.1:9/parked");
    model.openLocation(stream.toString());
    ASSERT_TRUE(model.remote());
    ASSERT_NE(model.player().currentItem(), nullptr);
    p.park();
    EXPECT_FALSE(model.player().currentItem()) << "parked, it still holds the stream";
    ASSERT_TRUE(p.desk.bench.reveal(model.id()));
    ASSERT_NE(model.player().currentItem(), nullptr);
    EXPECT_EQ(model.player().currentItem()->url(), stream);
    EXPECT_TRUE(model.remote());
}

// Reading where the frames of a long Matroska lie belongs to the window that shows them: parked or closed, it
// stops, and no worker of the application is left waiting for it (a quit waits for them all).
TEST(Parking, AFrameReadStopsWithTheWindowThatNeedsIt) {
    const auto movie = testsupport::millionFrames("parking-long.mkv");
    const auto size = std::filesystem::file_size(movie);
    for (const bool closed : {false, true}) {
        SCOPED_TRACE(closed ? "closed" : "parked");
        // Written again, as far as the frames remembered know: read anew.
        std::filesystem::last_write_time(movie, std::filesystem::file_time_type::clock::now() +
                                                    std::chrono::seconds(closed ? 2 : 1));
        testsupport::waitForQuietReads();
        const auto before = testsupport::bytesRead();
        Parkable p;
        ASSERT_TRUE(openAndWait(*p.model, QString::fromStdString(movie.string())));
        if (closed)
            p.model.reset();
        else
            p.park();
        EXPECT_TRUE(QThreadPool::globalInstance()->waitForDone(60'000));
        testsupport::waitForQuietReads();
        const auto read = testsupport::bytesRead() - before;
        EXPECT_LT(read, size / 2) << read << " bytes read of a file of " << size;
    }
}
