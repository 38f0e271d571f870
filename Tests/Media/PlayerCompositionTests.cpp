/*
 * Plays movies assembled from pieces of a source, and plain files, through a Player, and checks
 * the picture on show, the time, the ends and the failures. The indexed movie has ten frames a
 * second and frameIndex reads the number of a shown frame, so an expected index is the source time
 * divided by 100 000 µs. A test gives the player an item, seeks, waits for that seek's id in the
 * Recorder, and then may play. The fixture tests move time by hand with advance; the sound test
 * gives its player no such clock.
 */
#include "PlayerTests.h"

#include <Media/Asset.h>
#include <Media/Composition.h>
#include <Media/Player.h>
#include <Media/Renderer.h>
#include <Media/VideoComposition.h>

#include <TestSupport.h>

#include <QUrl>

#include <gtest/gtest.h>

using namespace media;
using namespace playertest;

namespace {

// Pieces of the indexed movie as (source start, source length, timeline length), back to back from 0.
struct Piece {
    // A timeline length different from the source length changes the speed: 500 000 over 1 000 000
    // plays at half speed, 1 000 000 over 500 000 at double.
    Micros start, length, timeline;
};

// Returns null, with the failure already recorded, when the movie cannot be loaded.
std::shared_ptr<PlayerItem> built(const std::vector<Piece>& pieces, bool sound = false,
                                  const std::filesystem::path& movie = indexedMovie()) {
    auto asset = Asset::load(movie.string());
    EXPECT_TRUE(asset.ok());
    if (!asset.ok())
        return nullptr;
    auto composition = std::make_shared<Composition>();
    auto video = std::make_shared<VideoComposition>();
    video->renderSize = {64, 48};
    // A tenth of a second, the same spacing as the indexed movie's own frames, so an unstretched
    // piece gives one source frame per output frame.
    video->frameDuration = {1, 10};
    auto* picture = composition->addMutableTrack(MediaType::video);
    auto* audio = sound ? composition->addMutableTrack(MediaType::audio) : nullptr;
    // The timeline position where the next piece begins, which is also the length built so far.
    Micros at = 0;
    for (const auto& p : pieces) {
        // The piece goes in at its source length first; its retiming follows as a separate step.
        EXPECT_TRUE(
            picture->insertTimeRange({p.start, p.length}, *(*asset)->firstTrack(MediaType::video), at).ok());
        if (audio) {
            const auto track = *(*asset)->firstTrack(MediaType::audio);
            EXPECT_TRUE(audio->insertTimeRange({p.start, p.length}, track, at).ok());
        }
        if (p.timeline != p.length) {
            // The range is given in timeline time and still has the source length, because the
            // piece was inserted unscaled just before. With `at` at 2 000 000, the half second up
            // to 2 500 000 is stretched to end at 3 000 000. This has to happen before the next
            // piece is inserted at the new end.
            EXPECT_TRUE(picture->scaleTimeRange({at, p.length}, p.timeline).ok());
            if (audio) {
                // The sound gets the same change as the picture, or the two would drift apart and
                // later pieces would start at different times.
                EXPECT_TRUE(audio->scaleTimeRange({at, p.length}, p.timeline).ok());
            }
        }
        // The instruction covers the retimed length, so that the instructions follow each other
        // without gaps or overlaps. The empty braces leave the picture unturned and unscaled.
        video->instructions.push_back({{at, p.timeline}, LayerInstruction{picture->trackID(), {}}});
        at += p.timeline;
    }
    return PlayerItem::fromComposition(composition, video);
}

using PlayerCompositionTest = ClockedTest;

TEST_F(PlayerCompositionTest, ExactSeeksFollowThePiecesAndTheirRetiming) {
    Player player(clock);
    Recorder recorder(player);
    // 2.0-3.0 s of the source, then 0-1 s, then 1.0-1.5 s stretched to 1 s.
    auto item = built(
        {{2'000'000, 1'000'000, 1'000'000}, {0, 1'000'000, 1'000'000}, {1'000'000, 500'000, 1'000'000}});
    player.replaceCurrentItem(item);
    // A target is mapped through its piece: 550 000 lies in the first one, at source 2.55 s, so
    // frame 25. In the stretched piece the offset is halved: 2 400 000 is 400 000 in, which is 200
    // 000 of source after 1.0 s, so frame 12. The targets with frameTolerance lie just far enough
    // before a frame change to show the earlier frame.
    struct Case {
        qint64 target;
        int frame;
    } cases[] = {
        {0, 20},         {550'000, 25},   {1'000'000 - frameTolerance - 1, 29}, {1'000'000, 0},
        {1'250'000, 2},  {2'000'000, 10}, {2'400'000 - frameTolerance - 1, 11}, {2'400'000, 12},
        {2'999'999, 14}, {3'000'000, 14}, // the end: last picture
    };
    for (const auto& c : cases) {
        const quint64 id = player.seek(c.target);
        // Seeks finish later and are told apart by their id, so the picture is looked at only once
        // this one is reported done.
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << c.target;
        EXPECT_TRUE(recorder.seekCompleted(id));
        EXPECT_EQ(frameIndex(player.currentVideoFrame()), c.frame) << c.target;
        // The time is the one asked for, not the start of the frame on show.
        EXPECT_EQ(player.currentTime(), c.target);
    }
    EXPECT_EQ(item->duration(), 3'000'000);
    EXPECT_EQ(item->status(), PlayerItem::Status::Ready);
    EXPECT_EQ(qAlpha(player.currentVideoFrame().pixel(1, 1)), 255);
}

TEST_F(PlayerCompositionTest, PlayingCrossesPiecesAndEndsOnce) {
    Player player(clock);
    Recorder recorder(player);
    player.setPeriodicInterval(100'000);
    auto item = built({{2'000'000, 1'000'000, 1'000'000}, {0, 1'000'000, 1'000'000}});
    player.replaceCurrentItem(item);
    const quint64 id = player.seek(800'000);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
    // 800 000 lies in the first piece, at source 2.8 s.
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 28);
    player.play();
    advance(500'000);
    EXPECT_NEAR(double(*player.currentTime()), 1'300'000.0, 1.0);
    // The half second crosses the join at 1 000 000, so 1 300 000 is 0.3 s into the second piece,
    // which starts at the source's beginning.
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 3);
    advance(1'000'000);
    // The advance would reach 2 300 000, past the end at 2 000 000. The time stops at the end, the
    // last picture stays, and the list must hold exactly one entry for this item.
    EXPECT_EQ(recorder.ends, std::vector<quint64>{item->serial()});
    EXPECT_EQ(player.currentTime(), 2'000'000);
    EXPECT_EQ(frameIndex(player.currentVideoFrame()), 9);
    EXPECT_TRUE(recorder.failures.empty());
}

TEST_F(PlayerCompositionTest, TolerantSeeksOnACompositionStayInTheirWindow) {
    Player player(clock);
    Recorder recorder(player);
    // One piece from 0 at its own speed makes timeline time equal to source time. The targets run
    // downwards, so each seek after the first goes back.
    player.replaceCurrentItem(built({{0, 3'000'000, 3'000'000}}));
    expectTolerantSeeks(player, recorder, {2'900'000, 2'866'667, 1'533'333, 1'000'000, 966'667, 100'000});
}

TEST(PlayerCompositionSoundTest, RetimedSoundPlaysWithItsPitchHeldOrNot) {
    ensureApp();
    for (auto pitch : {PitchAlgorithm::timeDomain, PitchAlgorithm::varispeed}) {
        Player player;
        Recorder recorder(player);
        // The first second plays at half speed for 2 s and the next at double speed for 0.5 s, 2.5
        // s in all.
        auto item = built({{0, 1'000'000, 2'000'000}, {1'000'000, 1'000'000, 500'000}}, true);
        // The algorithm is set before the player gets the item, so playing begins with it.
        item->setPitchAlgorithm(pitch);
        EXPECT_EQ(item->pitchAlgorithm(), pitch);
        player.replaceCurrentItem(item);
        // Starting at 1 700 000 leaves 0.8 s to play but still crosses from the slow piece into
        // the fast one at 2 000 000.
        const quint64 id = player.seek(1'700'000);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
        player.play();
        ASSERT_TRUE(waitUntil([&] { return !recorder.ends.empty(); }, 3000));
        // gtest evaluates the streamed message only when the check fails, so failures[0] is read
        // only if there is one.
        EXPECT_TRUE(recorder.failures.empty()) << recorder.failures[0].second.toStdString();
        EXPECT_EQ(player.currentTime(), 2'500'000);
    }
}

} // namespace

TEST_F(PlayerCompositionTest, AMovieCutShortBehindItsIndexSaysSoAndStillSeeksWhereItCanBeRead) {
    // The indexed movie with its index in front, and only the first half of what follows.
    const auto cut = testsupport::cutBehindIndex(
        testsupport::makeMovie("indexed-front.mp4",
                               {"-i", indexedMovie().string(), "-c", "copy", "-movflags", "+faststart"}),
        "indexed-cut-short.mp4");

    Player player(clock);
    Recorder recorder(player);
    auto item = built({{0, 3'000'000, 3'000'000}}, true, cut);
    player.replaceCurrentItem(item);
    const quint64 first = player.seek(0);
    ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(first); }));
    player.play();
    // Goes in steps of 50 000 µs to 200 000 past the end, so that the player runs through the
    // missing part.
    advance(3'200'000, 50'000);
    ASSERT_TRUE(waitUntil([&] { return !recorder.ends.empty(); }));
    // The missing frames are reported once for the whole run, not once per frame, and the end is
    // still reached.
    ASSERT_EQ(recorder.failures.size(), 1u);
    EXPECT_EQ(recorder.failures[0].second.toStdString(),
              "indexed-cut-short.mp4 could not be read: it is cut short and its later frames are missing.");
    player.pause();

    // A seek into what is missing is said again; a seek back to what is there shows it.
    for (auto [target, frame] : {std::pair{2'800'000, -1}, {300'000, 3}, {2'500'000, -1}, {600'000, 6}}) {
        // Counted anew before each seek, so the check asks for exactly one more failure whatever
        // came before.
        const auto failures = recorder.failures.size();
        const quint64 id = player.seek(target);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); })) << target;
        if (frame < 0) {
            EXPECT_FALSE(recorder.seekCompleted(id)) << target;
            EXPECT_EQ(recorder.failures.size(), failures + 1) << target;
        } else {
            EXPECT_TRUE(recorder.seekCompleted(id)) << target;
            EXPECT_EQ(frameIndex(player.currentVideoFrame()), frame) << target;
        }
    }
    // Missing frames fail the seek, but the item itself stays usable.
    EXPECT_EQ(item->status(), PlayerItem::Status::Ready);
}

// The picture on show belongs to the item playing: one without a picture takes the last item's away.
TEST_F(PlayerCompositionTest, AnItemWithoutAPictureShowsNoneEvenWhilePlaying) {
    const auto soundOnly = testsupport::makeMovie(
        "sound-only.m4a",
        {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=2", "-c:a", "aac"});
    // Builds an item with a sound track alone and no video composition, so nothing in it can give
    // a picture.
    const auto pictureOff = [] {
        auto asset = Asset::load(indexedMovie().string());
        EXPECT_TRUE(asset.ok());
        auto composition = std::make_shared<Composition>();
        auto* sound = composition->addMutableTrack(MediaType::audio);
        EXPECT_TRUE(sound->insertTimeRange({0, 2'000'000}, *(*asset)->firstTrack(MediaType::audio), 0).ok());
        return PlayerItem::fromComposition(composition, nullptr);
    };
    struct Case {
        const char* name;
        std::shared_ptr<PlayerItem> item;
        PlayerItem::Status status;
    } cases[] = {
        {"a sound-only file", fileItem(soundOnly), PlayerItem::Status::Ready},
        {"a built movie with its picture switched off", pictureOff(), PlayerItem::Status::Ready},
        {"a file that cannot be opened", fileItem(testsupport::scratchDir() / "missing.mp4"),
         PlayerItem::Status::Failed},
    };
    Player player(clock);
    Recorder recorder(player);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round first puts a real picture on show, frame 5 at 0.5 s; otherwise a null picture
        // at the end would prove nothing.
        player.replaceCurrentItem(fileItem(indexedMovie()));
        const quint64 id = player.seek(500'000);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
        ASSERT_EQ(frameIndex(player.currentVideoFrame()), 5);

        // Taken before the items are changed, so the later comparison counts a signal sent by the
        // change itself.
        const int frames = recorder.frames;
        player.replaceCurrentItem(c.item);
        // Opening ends in either Ready or Failed, so leaving Unknown covers the file that cannot
        // be opened as well.
        ASSERT_TRUE(waitUntil([&] { return c.item->status() != PlayerItem::Status::Unknown; }));
        EXPECT_EQ(c.item->status(), c.status);
        player.play();
        advance(300'000);
        EXPECT_TRUE(player.currentVideoFrame().isNull());
        EXPECT_GT(recorder.frames, frames); // the stage is told
        player.pause();
    }
}

// Phone movies and turned ones are as wide as the scaler does not fill in whole blocks (360, 1000, a turned
// 640 × 360): each plays to its end as the file and as a built movie, every picture whole.
TEST_F(PlayerCompositionTest, PortraitAndTurnedMoviesPlayToTheirEndOnBothRoads) {
    // The size is part of the file name, so the three movies do not overwrite one another.
    const auto counting = [](int width, int height) {
        testsupport::CountingMovie movie;
        movie.width = width, movie.height = height, movie.seconds = 1;
        return testsupport::makeCountingMovie(
            "counting-" + std::to_string(width) + "x" + std::to_string(height) + ".mp4", movie);
    };
    // The movie built as one piece, turned a quarter to the right when `turned`.
    const auto builtFrom = [](const std::filesystem::path& path, bool turned) -> std::shared_ptr<PlayerItem> {
        auto asset = Asset::load(path.string());
        EXPECT_TRUE(asset.ok());
        if (!asset.ok())
            return nullptr;
        const auto track = *(*asset)->firstTrack(MediaType::video);
        const QSize natural = track.naturalSize.toSize();
        auto composition = std::make_shared<Composition>();
        auto video = std::make_shared<VideoComposition>();
        // A quarter turn swaps the sides, so the 640 x 360 movie needs a 360 x 640 canvas.
        video->renderSize = turned ? natural.transposed() : natural;
        video->frameDuration = {1, 25};
        auto* picture = composition->addMutableTrack(MediaType::video);
        EXPECT_TRUE(picture->insertTimeRange({0, 1'000'000}, track, 0).ok());
        // Maps a point (x, y) to (height - y, x). The top left corner goes to (360, 0), the top
        // right of the turned canvas; without the shift by the height the picture would lie left
        // of it.
        const Affine turn = turned ? Affine{0, 1, -1, 0, double(natural.height()), 0} : Affine{};
        video->instructions.push_back({{0, 1'000'000}, LayerInstruction{picture->trackID(), turn}});
        return PlayerItem::fromComposition(composition, video);
    };
    const auto phone = counting(360, 640), wide = counting(640, 360), odd = counting(1000, 562);
    struct Case {
        const char* name;
        std::shared_ptr<PlayerItem> item;
        QSize picture;
    } cases[] = {
        {"a phone movie", fileItem(phone), {360, 640}},
        {"a phone movie built", builtFrom(phone, false), {360, 640}},
        {"a wide movie turned", builtFrom(wide, true), {360, 640}},
        {"a 1000 x 562 movie", fileItem(odd), {1000, 562}},
        {"a 1000 x 562 movie built", builtFrom(odd, false), {1000, 562}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Player player(clock);
        Recorder recorder(player);
        std::vector<int> shown;
        // Runs for every picture announced, so the size is checked on all of them and not just the
        // last.
        QObject::connect(&player, &Player::frameAvailable, [&] {
            const QImage image = player.currentVideoFrame();
            EXPECT_EQ(image.size(), c.picture);
            // Limited-range grey reads back as (luma - 16) * 255 / 219.
            const QRgb centre = image.pixel(image.width() / 2, image.height() / 2);
            // Undoes that formula to get the luma back: 255 * 219 / 255 + 16 = 235, which
            // lumaIndex turns into the frame number.
            shown.push_back(testsupport::lumaIndex(int(std::lround(qGreen(centre) * 219.0 / 255.0)) + 16));
        });
        player.replaceCurrentItem(c.item);
        const quint64 id = player.seek(0);
        ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
        player.play();
        // The clock keeps moving until the end: a player that waited for a late picture (a loaded machine)
        // resumes from where it waited, so a fixed amount of clock time may fall short of the end.
        ASSERT_TRUE(waitUntil([&] {
            // At 25 frames a second a frame lasts 40 000 µs, so time moves by a quarter of a frame
            // per step.
            advance(10'000, 10'000);
            return !recorder.ends.empty();
        }));
        EXPECT_TRUE(recorder.failures.empty());
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(shown.front(), 0);
        EXPECT_EQ(shown.back(), 24);
        // Frames 0 and 24 must be shown and the order must hold, but a picture may be repeated or
        // skipped, as on a slow machine.
        EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    }
}

// Pictures are made at the size the stage shows them, in one pass, for the file and the built movie alike; a
// new box applies to the pictures that follow.
TEST_F(PlayerCompositionTest, PicturesAreMadeAtTheSizeOfThePictureBox) {
    // The 64 x 48 picture is fitted into the box with its shape kept: in 200 x 100 the height
    // limits it, and 100 * 64 / 48 = 133.3 gives 133. No box means the movie's own size, a larger
    // box enlarges, and a side does not fall below one pixel: 0.75 becomes 1.
    struct Case {
        QSize box;
        QSize picture;
    } cases[] = {
        {{}, {64, 48}},   {{32, 32}, {32, 24}},     {{200, 100}, {133, 100}},
        {{1, 1}, {1, 1}}, {{640, 480}, {640, 480}},
    };
    for (const bool direct : {true, false}) {
        Player player(clock);
        Recorder recorder(player);
        player.replaceCurrentItem(direct ? fileItem(indexedMovie()) : built({{0, 3'000'000, 3'000'000}}));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << (direct ? "file " : "built ") << c.box.width() << "x" << c.box.height());
            // The box is set before the seek because it does not change a picture already made.
            // The seek goes to the same time in every round, so it has to make a new picture even
            // though the time is unchanged.
            player.setPictureBox(c.box);
            const quint64 id = player.seek(1'500'000);
            ASSERT_TRUE(waitUntil([&] { return recorder.seekDone(id); }));
            EXPECT_EQ(player.currentVideoFrame().size(), c.picture);
            if (c.picture.width() > 8) { // a single pixel blends in more than the centre
                EXPECT_EQ(frameIndex(player.currentVideoFrame()), 15);
            }
        }
    }
}
