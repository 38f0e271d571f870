// The export panel's estimates and captions, the result sentences, the write guard, the short's span and the
// source check: pure rules, tested by tables.
#include <Vantrel/Document/ExportAccessory.h>
#include <Vantrel/Document/ResultSentences.h>
#include <Vantrel/Document/ShortSpan.h>
#include <Vantrel/Document/SourceStamps.h>
#include <Vantrel/Document/WriteGuard.h>

#include "../../Support/TestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <limits>
#include <thread>

using namespace vantrel;
using VantrelKit::Micros;
using VantrelKit::Reel;
namespace fs = std::filesystem;

namespace {

using testsupport::second;

// A reel of pieces (source start, source length, timeline length) of the media named by path.
Reel reelOf(std::vector<std::pair<std::string, std::array<Micros, 3>>> pieces) {
    // Pieces keep the order given, and the caller sets source length and timeline length apart, so
    // a table can describe a piece whose timeline length differs from its source length.
    Reel reel;
    for (const auto& [path, times] : pieces) {
        // Looks the path up among the media already added, so pieces of one file share one media
        // entry and id even when other files come between them. The join and byte-sharing cases
        // below rely on this.
        auto media =
            std::find_if(reel.media.begin(), reel.media.end(), [&](auto& m) { return m.path == path; });
        if (media == reel.media.end()) {
            reel.media.push_back({VantrelKit::Uuid::random(), path, std::nullopt});
            // push_back may reallocate the vector and leaves the old end iterator invalid, so the
            // iterator is taken again before its id is read.
            media = reel.media.end() - 1;
        }
        reel.pieces.push_back({VantrelKit::Uuid::random(), media->id, times[0], times[1], times[2]});
    }
    return reel;
}

// Takes the reel by value and returns the changed copy, so a reel the caller still holds gains no
// mark.
Reel withMark(Reel reel, Micros at) {
    reel.marks.push_back({VantrelKit::Uuid::random(), at, "Mark"});
    return reel;
}

} // namespace

// The first row sets the scale for H.264: 1280 × 720 for 60 s gives 60,000,000 bytes, or 1,000,000
// bytes a second. HEVC comes to 625,000 and ProRes to 10,000,000 at the same size. The 0 × 0 row
// counts as one pixel: 60,000,000 / 921,600 is 65.1, cut to 65. The last row's product is far
// beyond 64 bits and must stop at the largest value instead of wrapping to a small or negative
// one.
TEST(ExportEstimate, ReencodeBytesScaleWithAreaRateAndLength) {
    struct Case {
        Delivery delivery;
        QSize picture;
        Micros duration;
        std::int64_t bytes;
    } cases[] = {
        {Delivery::h264, {1280, 720}, 60 * second, 60'000'000},
        {Delivery::hevc, {1280, 720}, 60 * second, 37'500'000},
        {Delivery::prores, {1280, 720}, 60 * second, 600'000'000},
        {Delivery::h264, {2560, 1440}, 60 * second, 240'000'000}, // four times the area
        {Delivery::h264, {0, 0}, 60 * second, 65},                // area at least 1 pixel
        {Delivery::h264, {1280, 720}, -5 * second, 1},            // at least one byte
        {Delivery::prores,
         {8192, 8192},
         std::numeric_limits<Micros>::max(),
         std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportEstimate::reencodeBytes(c.delivery, c.picture, c.duration), c.bytes)
            << rawValue(c.delivery) << " " << c.picture.width() << " " << c.duration;
}

// Pins both sides of each change of form. Below 100,000 bytes the text counts whole KB, cut down
// and never under 1, so 1,999 is still 1 KB and 99,999 is 99 KB. From there it is MB with one
// decimal, and from 10,000,000 whole MB, both rounded: 550,000 becomes 0.6 and 22,500,000 becomes
// 23, where rounding halves to even would give 22.
TEST(ExportEstimate, SizeTexts) {
    struct Case {
        std::int64_t bytes;
        const char* text;
    } cases[] = {
        {0, "About 1 KB"},           {1'999, "About 1 KB"},       {2'000, "About 2 KB"},
        {99'999, "About 99 KB"},     {100'000, "About 0.1 MB"},   {550'000, "About 0.6 MB"},
        {9'940'000, "About 9.9 MB"}, {10'000'000, "About 10 MB"}, {22'500'000, "About 23 MB"},
        {37'500'000, "About 38 MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExportEstimate::sizeText(c.bytes).toStdString(), c.text) << c.bytes;
}

// A file's share is its size × source time used / its whole length. The big file holds 5,000,000
// bytes a second, so 10 s gives 50,000,000. In the two-piece case the source lengths 10 s and 5 s
// give 75,000,000; the second piece's 20 s on the timeline must not count.
TEST(ExportEstimate, CopiedBytesShareEachFileByTime) {
    // Covers the ways a size can be of no use: gone.mov has a length but no size, and zero.mov is
    // readable but empty. The cases also name nowhere.mov, which is in neither map. When nothing
    // usable is left the estimate is nullopt, not 0.
    std::map<std::string, std::optional<std::int64_t>> sizes{{"/m/big.mov", 500'000'000},
                                                             {"/m/huge.mov", 3'000'000'000},
                                                             {"/m/gone.mov", std::nullopt},
                                                             {"/m/zero.mov", 0}};
    std::map<std::string, Micros> durations{{"/m/big.mov", 100 * second},
                                            {"/m/huge.mov", 3600 * second},
                                            {"/m/gone.mov", 10 * second},
                                            {"/m/zero.mov", 10 * second}};
    // Counts how often each file's length is asked for, so the test can require one read per file
    // however many pieces use it.
    std::map<std::string, int> durationReads;
    // Asks count first because operator[] on a map would insert the missing path.
    auto size = [&](const std::string& p) { return sizes.count(p) ? sizes[p] : std::nullopt; };
    auto duration = [&](const std::string& p) {
        ++durationReads[p];
        return durations.count(p) ? durations[p] : Micros(0);
    };
    // For the hour-long case the product is 3,000,000,000 × 3,600,000,000 µs, about 1.08e19, while
    // a signed 64-bit integer ends near 9.22e18. The division has to work on a wider or split
    // product to return exactly 3,000,000,000.
    struct Case {
        const char* name;
        Reel reel;
        std::optional<std::int64_t> bytes;
    } cases[] = {
        {"a tenth", reelOf({{"/m/big.mov", {0, 10 * second, 10 * second}}}), 50'000'000},
        {"two pieces of one file",
         reelOf({{"/m/big.mov", {0, 10 * second, 10 * second}},
                 {"/m/big.mov", {50 * second, 5 * second, 20 * second}}}),
         75'000'000},
        // size × length passes 64 bits here; the result is still exact
        {"an hour of a 3 GB file", reelOf({{"/m/huge.mov", {0, 3600 * second, 3600 * second}}}),
         3'000'000'000},
        {"unreadable files add nothing",
         reelOf({{"/m/gone.mov", {0, second, second}},
                 {"/m/zero.mov", {0, second, second}},
                 {"/m/nowhere.mov", {0, second, second}}}),
         std::nullopt},
    };
    for (const auto& c : cases) {
        // The counter is shared by all cases, and big.mov appears in two of them; without
        // clearing, the second would inherit the first one's read.
        durationReads.clear();
        EXPECT_EQ(ExportEstimate::copiedBytes(c.reel, size, duration), c.bytes) << c.name;
        for (const auto& [path, reads] : durationReads)
            EXPECT_EQ(reads, 1) << c.name << ": " << path << " read more than once";
    }
}

TEST(ExportAccessory, ChoicesReasonAndCaptions) {
    const auto plain = reelOf({{"/m/a.mp4", {0, 60 * second, 60 * second}}});
    auto turned = plain;
    turned.quarterTurns = 1;
    // Filled by position: whether a copy exists, the copied bytes, the picture size, then the
    // chapter preference as the fifth value and the preferred delivery as the last. copyRefusal
    // keeps its default until a later step sets it.
    ExportEstimate::PanelFacts copyable{true, 500'000, {1280, 720}, 30, true, Delivery::copy};

    // With a copy available it joins the choices at the end and, being preferred, is the one
    // selected. The caption takes its size from the 500,000 copied bytes, hence 0.5 MB.
    auto model = ExportEstimate::accessory(plain, copyable);
    EXPECT_EQ(model.choices, (std::vector{Delivery::h264, Delivery::hevc, Delivery::prores, Delivery::copy}));
    EXPECT_EQ(model.delivery, Delivery::copy);
    EXPECT_EQ(model.line().toStdString(), "Copies the original frames. About 0.5 MB \u00B7 1:00.00.");
    // The caption follows the model's current delivery, so changing the choice is enough and the
    // model is not built again. The size now comes from the re-encode estimate: 720p H.264 for 60
    // s is 60 MB.
    model.delivery = Delivery::h264;
    EXPECT_EQ(model.line().toStdString(), "Makes a new picture. About 60 MB \u00B7 1:00.00.");

    // Copy preferred, but a turned reel cannot be copied: H.264 is chosen and the turn is the reason.
    auto facts = copyable;
    // The preferred delivery in these facts is still Copy, so what follows tests the fallback and
    // not a changed preference.
    facts.copyExists = false;
    model = ExportEstimate::accessory(turned, facts);
    EXPECT_EQ(model.choices, (std::vector{Delivery::h264, Delivery::hevc, Delivery::prores}));
    EXPECT_EQ(model.delivery, Delivery::h264);
    EXPECT_TRUE(model.line().startsWith("A turn makes a new picture. ")) << model.line().toStdString();

    // One movie whose join the copy refuses.
    const auto joined = reelOf(
        {{"/m/a.mp4", {0, 30 * second, 30 * second}}, {"/m/a.mp4", {40 * second, 30 * second, 30 * second}}});
    // The pieces show 0 to 30 s and 40 to 70 s of the same file, so 10 s are missing where they
    // meet. That cut makes it a join even though a single movie is involved.
    model = ExportEstimate::accessory(joined, facts);
    EXPECT_TRUE(model.line().startsWith("This join makes a new picture. ")) << model.line().toStdString();
    // A single untouched piece whose file the copy refuses is no join.
    model = ExportEstimate::accessory(plain, facts);
    EXPECT_EQ(model.choices, (std::vector{Delivery::h264, Delivery::hevc, Delivery::prores}));
    EXPECT_TRUE(model.line().startsWith("Makes a new picture. ")) << model.line().toStdString();

    // The copy planner's reason opens the caption; the edit's own reason comes before it.
    facts.copyRefusal = QStringLiteral("a.mp4 cannot be copied frame for frame: it cannot be searched.");
    // The refusal takes the place of the sentence "Makes a new picture." and the size follows it
    // directly.
    model = ExportEstimate::accessory(plain, facts);
    EXPECT_TRUE(
        model.line().startsWith("a.mp4 cannot be copied frame for frame: it cannot be searched. About "))
        << model.line().toStdString();
    // The facts still carry the refusal set above, so both reasons apply here and the turn has to
    // win.
    model = ExportEstimate::accessory(turned, facts);
    EXPECT_TRUE(model.line().startsWith("A turn makes a new picture. ")) << model.line().toStdString();

    // Small estimates have no KB form in the re-encode caption.
    auto tiny = reelOf({{"/m/a.mp4", {0, 1000, 1000}}});
    model = ExportEstimate::accessory(tiny, copyable);
    model.delivery = Delivery::hevc;
    EXPECT_TRUE(model.line().contains("About 0.0 MB")) << model.line().toStdString();
}

// Each row reads one model twice, first as Copy and then as H.264. A copy leaves markers in the
// project and mentions H.264 only when chapters are wanted; H.264 says it writes them, or says
// nothing when the preference is off. Without marks neither caption speaks of them, even with
// chapters on.
TEST(ExportAccessory, MarkerSentencesFollowTheChapterPreference) {
    const auto marked = withMark(reelOf({{"/m/a.mp4", {0, 10 * second, 10 * second}}}), 2 * second);
    struct Case {
        bool marks, chapters;
        const char* copyEnding;
        const char* h264Ending;
    } cases[] = {
        {true, true, "0:10.00. Markers stay in the project. H.264 writes them as chapters.",
         "0:10.00. Markers are written as chapters."},
        {true, false, "0:10.00. Markers stay in the project.", "0:10.00."},
        {false, true, "0:10.00.", "0:10.00."},
    };
    for (const auto& c : cases) {
        auto reel = c.marks ? marked : reelOf({{"/m/a.mp4", {0, 10 * second, 10 * second}}});
        // The copied size is nullopt here, which the copy caption must still show as its smallest
        // text, About 1 KB.
        auto model = ExportEstimate::accessory(
            reel, {true, std::nullopt, {1280, 720}, 25, c.chapters, Delivery::copy});
        EXPECT_TRUE(model.line().endsWith(c.copyEnding)) << model.line().toStdString();
        EXPECT_TRUE(model.copyNote.startsWith("Copies the original frames. About 1 KB"))
            << model.copyNote.toStdString();
        model.delivery = Delivery::h264;
        EXPECT_TRUE(model.line().endsWith(c.h264Ending)) << model.line().toStdString();
    }
}

// Whole strings are compared, so wording, order and punctuation are all fixed. The flag given to
// finished and made picks between unchanged and modified sources, and a nullopt chapter note adds
// no sentence. The folder's place differs on purpose between two rows: copiedPost names it after
// the sources, chooseService before them.
TEST(ResultSentences, TheStatusLines) {
    using namespace ResultSentences;
    const QString chapters = chaptersWritten;
    struct Case {
        QString got;
        const char* expected;
    } cases[] = {
        {exporting(Delivery::copy), "Exporting Copy the picture\u2026"},
        {exporting(Delivery::hevc), "Exporting HEVC\u2026"},
        {finished("clip.mp4", true, std::nullopt), "Exported clip.mp4. The sources are unchanged."},
        {finished("clip.mp4", false, chapters),
         "Exported clip.mp4. A source file was modified. Markers were written as chapters."},
        {handedOver("Pushed", "clip.mov", unchanged, chaptersFailed),
         "Pushed clip.mov. The sources are unchanged. The open movie was not changed. Chapters could not be "
         "written."},
        {made("clip-Short.mp4", true, std::nullopt), "Made clip-Short.mp4. The sources are unchanged."},
        {postedWith("clip-Halvorin.mp4", "Mail", unchanged),
         "Posted clip-Halvorin.mp4 with Mail. The sources are unchanged. The open movie was not changed."},
        {serviceRefused("Mail", "Videos/Halvorin"),
         "Mail cannot take this movie. It is saved in Videos/Halvorin."},
        {copiedPost("clip-Halvorin.mp4", modified, "Videos/Halvorin"),
         "Copied clip-Halvorin.mp4. A source file was modified. It is in Videos/Halvorin. The open movie was "
         "not changed."},
        {chooseService("clip-Halvorin 2.mp4", unchanged, "Videos/Halvorin"),
         "Choose a service. clip-Halvorin 2.mp4 is in Videos/Halvorin. The sources are unchanged. The open "
         "movie was "
         "not changed."},
        {openedIn("Posted", "clip-Halvorin.mp4", "org.example.Player", unchanged),
         "Posted clip-Halvorin.mp4 to org.example.Player. The sources are unchanged. The open movie was not "
         "changed."},
        {didNotOpen("Player", "It could not be started."), "Player did not open. It could not be started."},
        {notOnThisComputer("Player"), "Player is not on this computer. Remove it in Settings."},
        {alreadyThere("clip.mov"), "clip.mov is already there. Choose another name."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got.toStdString(), c.expected);
}

TEST(WriteGuard, CorrectedTargets) {
    struct Case {
        const char* chosen;
        const char* extension;
        const char* target;
    } cases[] = {
        {"/d/clip-Halvorin.mp4", "mov", "/d/clip-Halvorin.mov"},
        {"/d/clip.MP4", "mp4", "/d/clip.MP4"},
        {"/d/clip", "mp4", "/d/clip.mp4"},
        {"/d/clip.final.mov", "mp4", "/d/clip.final.mp4"},
        {"/d/.hidden", "png", "/d/.hidden.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WriteGuard::correctedTarget(c.chosen, c.extension), fs::path(c.target)) << c.chosen;
}

TEST(WriteGuard, RefusesTakenCorrectedNamesAndOpenSources) {
    const auto dir = testsupport::scratchDir() / "guard";
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete on disk
    // before links to it are made.
    std::ofstream(dir / "source.mp4") << "movie";
    std::ofstream(dir / "taken.mov") << "movie";
    // Both links lead to the open movie under other names. The symlink can be resolved to the
    // source's path, but the hard link is an equal name of its own, so it can be recognised only
    // by file identity. Both calls throw when the name exists, so the folder must not hold links
    // from an earlier run.
    fs::create_symlink(dir / "source.mp4", dir / "link.mp4");
    fs::create_hard_link(dir / "source.mp4", dir / "hard.mp4");
    const std::vector<std::string> inUse{(dir / "source.mp4").string()};
    const std::string overwrite = "That file is a movie Halvorin has open. Choose another name.";
    // Two rules meet in this table. A target that exists is refused when its name differs from the
    // one chosen, because the panel never asked about replacing it. A target that is an open
    // source is refused even when it is the chosen name. In the last row "sub" is never created,
    // so the path must be normalised before it can match the source.
    struct Case {
        fs::path target, chosen;
        std::optional<std::string> refusal;
    } cases[] = {
        {dir / "taken.mov", dir / "taken.mp4", "taken.mov is already there. Choose another name."},
        {dir / "taken.mov", dir / "taken.mov", std::nullopt}, // the panel asked about that name already
        {dir / "new.mov", dir / "new.mp4", std::nullopt},
        {dir / "source.mp4", dir / "source.mp4", overwrite},
        {dir / "link.mp4", dir / "link.mp4", overwrite},
        {dir / "hard.mp4", dir / "hard.mp4", overwrite},
        {dir / "sub" / ".." / "source.mp4", dir / "sub" / ".." / "source.mp4", overwrite},
    };
    for (const auto& c : cases) {
        const auto refusal = WriteGuard::cannotWrite(c.target, c.chosen, inUse);
        // Turns the optional text into an optional std::string, so that "no refusal" and the exact
        // words are checked by one comparison.
        EXPECT_EQ(refusal ? std::optional(refusal->toStdString()) : std::nullopt, c.refusal) << c.target;
    }
}

// The span starts at the selection, or at 0 without one, and lasts for the shortest of what is
// selected, what the movie holds and the limit. The selection from 10 s to 80 s is 70 s long and
// is cut to 60 s; the one from 10 s to 12 s keeps its 2 s although 60 s are allowed.
TEST(ShortSpan, SelectionOrStartUpToTheLimit) {
    struct Case {
        const char* name;
        Micros duration;
        std::optional<std::pair<Micros, Micros>> selection;
        int seconds;
        Micros length; // 0: no short
    } cases[] = {
        {"no selection, 15 s of 40 s", 40 * second, std::nullopt, 15, 15 * second},
        {"a short selection is taken whole", 40 * second, std::pair{10 * second, 12 * second}, 60,
         2 * second},
        {"a long selection is cut to the limit", 90 * second, std::pair{10 * second, 80 * second}, 60,
         60 * second},
        {"a short movie is taken whole", 5 * second, std::nullopt, 15, 5 * second},
        {"an empty movie gives none", 0, std::nullopt, 15, 0},
    };
    for (const auto& c : cases) {
        // A duration of 0 stands for a reel with no pieces at all, not for one piece of no length.
        auto reel = c.duration ? reelOf({{"/m/a.mp4", {0, c.duration, c.duration}}}) : Reel{};
        if (c.selection)
            reel.selection = VantrelKit::Selection{c.selection->first, c.selection->second};
        // Set on each reel to check that the short keeps the turn of the movie it is cut from.
        reel.quarterTurns = 1;
        const auto span = shortSpan(reel, c.seconds);
        // An assertion that stops the test, since the lines below read through the span. The empty
        // movie agrees with its expected 0 and leaves the loop round at the next check.
        ASSERT_EQ(span.has_value(), c.length > 0) << c.name;
        if (!span)
            continue;
        EXPECT_EQ(span->duration(), c.length) << c.name;
        // The reel's one piece starts at source time 0, so timeline and source times are the same
        // and the selection's start can be compared with sourceStart directly.
        EXPECT_EQ(span->pieces.front().sourceStart, c.selection ? c.selection->first : 0) << c.name;
        EXPECT_EQ(span->quarterTurns, 1) << c.name;
    }
    // A stored selection near the end of time does not wrap around.
    auto far = reelOf({{"/m/a.mp4", {0, 10 * second, 10 * second}}});
    // The start is 5 µs below the largest Micros value, so adding the 60 s limit to it would
    // overflow. The selection also lies wholly beyond the 10 s movie, which leaves nothing to
    // take.
    far.selection =
        VantrelKit::Selection{std::numeric_limits<Micros>::max() - 5, std::numeric_limits<Micros>::max()};
    EXPECT_FALSE(shortSpan(far, 60));
}

TEST(SourceStamps, ChangesAreSeenUnreadableFilesAreNot) {
    const auto dir = testsupport::scratchDir() / "stamps";
    fs::create_directories(dir);
    const auto a = dir / "a.mp4", b = dir / "b.mp4";
    std::ofstream(a) << "first";
    std::ofstream(b) << "second";
    const auto reel = reelOf({{a.string(), {0, second, second}},
                              {b.string(), {0, second, second}},
                              {(dir / "missing.mp4").string(), {0, second, second}}});
    // A snapshot to compare with later. The file that was never created gets a stamp too, hence
    // three, which is what lets its later appearance be noticed.
    const auto before = sourceStamps(reel);
    EXPECT_EQ(before.size(), 3u);
    EXPECT_TRUE(sourcesUnchanged(before)) << "a file unreadable both times counts as unchanged";
    EXPECT_TRUE(sourcesUnchanged({})) << "no sources";

    // The same size, a later time.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::ofstream(a) << "FIRST";
    EXPECT_FALSE(sourcesUnchanged(before));
    // New stamps are taken after each change. The old ones already differ because of a.mp4, so
    // comparing with them would give false whatever happened to b.mp4.
    const auto touched = sourceStamps(reel);
    // Appending makes the file one byte longer, so this change shows in the size and needs no
    // pause.
    std::ofstream(b, std::ios::app) << "!";
    EXPECT_FALSE(sourcesUnchanged(touched)) << "a longer file";
    const auto grown = sourceStamps(reel);
    // The file could be read when it was stamped and cannot be now. That counts as a change,
    // unlike a file unreadable both times.
    fs::remove(b);
    EXPECT_FALSE(sourcesUnchanged(grown)) << "a deleted file";
    const auto appears = dir / "appears.mp4";
    // The opposite case: stamped while absent, then created before the check.
    const auto absent = sourceStamps(reelOf({{appears.string(), {0, second, second}}}));
    std::ofstream(appears) << "new";
    EXPECT_FALSE(sourcesUnchanged(absent)) << "a file that was not there";
}
