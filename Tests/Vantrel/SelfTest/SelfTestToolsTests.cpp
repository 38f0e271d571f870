/*
 * Checks the self-test's building blocks one by one, from pure functions to whole movies. Number
 * formatting, colour tests, probe positions and frame painting are compared with tables of values.
 * Movies made by write() and export_() are then read back, partly by ffprobe and the ffmpeg
 * command and partly by the code's own sample() and readChapters(), so a writer and a reader can't
 * agree on the same mistake unnoticed. Failure cases check the domain and text of the error and
 * that no file stays behind. Tests that write movies start from an emptied folder of their own.
 */
#include <Vantrel/SelfTest/SelfTest.h>
#include <Vantrel/SelfTest/SelfTestTools.h>
#include <Vantrel/Services/PlayerError.h>

#include "SelfTestStandIns.h"

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>

using namespace vantrel::SelfTest;
namespace fs = std::filesystem;

TEST(SelfTestTools, NumbersReadBackInTheirShortestForm) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double value;
        const char* text;
    } cases[] = {
        {2.0, "2.0"},
        {3.0, "3.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {1.9666666666666666, "1.9666666666666666"},
        {252.0 / 255.0, "0.9882352941176471"},
        {254.0 / 255.0, "0.996078431372549"},
        {0.0001, "0.0001"},
        {0.00001, "1e-05"},
        {1.5e-7, "1.5e-07"},
        {100000.0, "100000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e+16"},
        {-2.5, "-2.5"},
        {0.1, "0.1"},
        {nan, "nan"},
        {std::numeric_limits<double>::infinity(), "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(number(c.value), c.text) << c.text;
    // A colour is its three numbers in the same form, in the order red, green, blue.
    EXPECT_EQ(text({1.0, 0.0, 252.0 / 255.0}), "(1.0, 0.0, 0.9882352941176471)");
}

// A colour counts as red when red is above 0.55 and more than 0.25 above both others; blue works
// the same way. So 0.56 against 0.3 passes with a margin of 0.26. Comparisons with NaN are false,
// so a NaN in any channel gives neither.
TEST(SelfTestTools, RedAndBlueTestsAreStrict) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        Colour colour;
        bool red;
        bool blue;
    } cases[] = {
        {{0.56, 0.3, 0.3}, true, false},    {{0.55, 0.0, 0.0}, false, false}, // not above 0.55
        {{0.8, 0.55, 0.0}, false, false},                                     // 0.8 is not above 0.55 + 0.25
        {{0.8, 0.0, 0.55}, false, false},   {{252 / 255.0, 0, 0}, true, false},
        {{0.3, 0.3, 0.56}, false, true},    {{0, 0, 0.55}, false, false},
        {{0.0, 0.55, 0.8}, false, false},   {{0.55, 0.0, 0.8}, false, false},
        {{0, 0, 254 / 255.0}, false, true}, {{0, 1, 0}, false, false},
        {{nan, 0, 0}, false, false},        {{0, 0, nan}, false, false},
        {{1, nan, 0}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isRed(c.colour), c.red) << text(c.colour);
        EXPECT_EQ(isBlue(c.colour), c.blue) << text(c.colour);
    }
}

TEST(SelfTestTools, ProbeStaysOffTheOuterEdge) {
    struct Case {
        double fraction;
        int size;
        int index;
    } cases[] = {
        {0.5, 160, 80},
        {0.0, 160, 1},
        {1.0, 160, 158},
        {0.001, 160, 1},
        {0.25, 160, 40},
        {0.75, 160, 120},
        {0.5, 90, 45},
        {0.999, 90, 88},
        {-3.0, 90, 1},
        {7.0, 90, 88},
        {0.5, 2, 0},
        {0.5, 1, -1}, // no pixel: the probe refuses it rather than read outside
        {std::numeric_limits<double>::quiet_NaN(), 160, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probeIndex(c.fraction, c.size), c.index) << c.fraction << " of " << c.size;
}

namespace {

// The fill value 7 is one the painters don't write, so an untouched byte can be told from a
// painted one. With width 16 and padding 12 a row takes 76 bytes, which shows a painter that steps
// by width * 4 instead of bytesPerRow.
media::PixelBuffer buffer(int width, int height, int padding) {
    media::PixelBuffer b;
    b.width = width;
    b.height = height;
    b.bytesPerRow = width * 4 + padding;
    b.bytes.assign(std::size_t(b.bytesPerRow) * std::size_t(height), 7);
    return b;
}

// The colour of every painted pixel of a column, or "mixed"; the padding must stay untouched.
std::string column(const media::PixelBuffer& b, int x) {
    std::string found;
    for (int r = 0; r < b.height; ++r) {
        const auto* p = b.row(r) + x * 4;
        // The bytes of a pixel are blue, green, red, alpha, so red is 0, 0, 255, 255. A wrong
        // alpha counts as "other".
        std::string name = p[0] == 0 && p[1] == 0 && p[2] == 255 && p[3] == 255   ? "red"
                           : p[0] == 0 && p[1] == 255 && p[2] == 0 && p[3] == 255 ? "green"
                           : p[0] == 255 && p[1] == 0 && p[2] == 0 && p[3] == 255 ? "blue"
                                                                                  : "other";
        if (!found.empty() && found != name)
            return "mixed";
        found = name;
        // Looks at the bytes between the last pixel and the start of the next row, which belong to
        // no pixel.
        for (int k = b.width * 4; k < b.bytesPerRow; ++k)
            if (b.row(r)[k] != 7)
                return "padding painted";
    }
    return found;
}

} // namespace

// At 30 frames per second, frames 0 to 29 are red and 30 to 59 green. From 60 on the colour stays
// blue, even at frame 500, beyond the third second.
TEST(SelfTestTools, BarsChangeColourEverySecond) {
    struct Case {
        std::int64_t frame;
        const char* colour;
    } cases[] = {{0, "red"},   {29, "red"},  {30, "green"}, {59, "green"},
                 {60, "blue"}, {89, "blue"}, {500, "blue"}};
    for (const auto& c : cases) {
        // A fresh buffer per case keeps the colours of an earlier frame from hiding pixels that
        // weren't painted.
        auto b = buffer(16, 6, 12);
        paintBars(b, c.frame);
        for (int x : {0, 7, 15})
            EXPECT_EQ(column(b, x), c.colour) << "frame " << c.frame << " column " << x;
    }
}

TEST(SelfTestTools, SplitFrameIsRedLeftOfHalfAndBlueFromIt) {
    // Half of 161 is cut to 80, so both widths change colour between columns 79 and 80.
    for (int width : {160, 161}) {
        auto b = buffer(width, 3, 20);
        paintSplit(b, 12);
        EXPECT_EQ(column(b, 0), "red");
        EXPECT_EQ(column(b, 79), "red");
        EXPECT_EQ(column(b, 80), "blue");
        EXPECT_EQ(column(b, width - 1), "blue");
    }
}

TEST(SelfTestTools, PaintingAnEmptyOrShortBufferTouchesNothing) {
    media::PixelBuffer empty;
    empty.width = 4;
    empty.height = 4;
    empty.bytesPerRow = 16;
    // The size fields promise 64 bytes but there are none. Nothing can be compared afterwards; the
    // call just must not write.
    paintBars(empty, 0); // no bytes at all
    paintSplit(empty, 0);
    auto shortOne = buffer(4, 4, 0);
    // Four rows of 16 bytes need 64. The 20 left would hold the first row, yet that must stay
    // unpainted too: the size is judged for the whole picture, not row by row.
    shortOne.bytes.resize(20);
    paintBars(shortOne, 0);
    for (auto byte : shortOne.bytes)
        EXPECT_EQ(byte, 7);
}

// The form is domain, code, colon, sentence. A Failure carries the self-test's own domain and code
// 1, while converted media and system errors keep their own code.
TEST(SelfTestTools, DetailShowsDomainCodeAndSentence) {
    EXPECT_EQ(detail(Failure("no frame buffer")), "Halvorin.SelfTest 1: no frame buffer");
    EXPECT_EQ(detail(fromMedia({"bars.mov could not be written: I/O error.", -5})),
              "FFmpeg -5: bars.mov could not be written: I/O error.");
    EXPECT_EQ(detail(fromSystem(std::make_error_code(std::errc::not_a_directory))),
              "POSIX 20: Not a directory");
    // what() gives the sentence without domain and code.
    EXPECT_STREQ(Failure("no pixel").what(), "no pixel");
}

TEST(SelfTestTools, FailureTextsOfTheTurnAndTheChapter) {
    EXPECT_EQ(
        clockwiseFailure({0, 0, 254 / 255.0}, {1, 0, 0}),
        "clockwise turn: top (0.0, 0.0, 0.996078431372549), bottom (1.0, 0.0, 0.0). Expected red on top and "
        "blue below.");
    EXPECT_EQ(missingChapterFailure({}), "the marker was not written as a chapter (titles [], locales [], "
                                         "associations [], metadata tracks 0, text tracks 0)");
    // The two counts differ so that swapping them would show: 1 is the metadata tracks and 2 the
    // text tracks.
    ChapterFacts facts{{"One", "Two"}, {"eng"}, {"chap", "tmcd"}, 1, 2};
    EXPECT_EQ(missingChapterFailure(facts),
              "the marker was not written as a chapter (titles [\"One\", \"Two\"], locales [\"eng\"], "
              "associations [\"chap\", \"tmcd\"], metadata tracks 1, text tracks 2)");
}

// Replaces the movie reader with a function that records where it is asked and answers with chosen
// colours, so no file is opened.
TEST(SelfTestTools, ClockwiseCheckProbesTopThenBottom) {
    std::vector<std::pair<double, double>> asked;
    const auto colours = [&](Colour top, Colour bottom) {
        // The colours are captured by value because they are parameters of the outer lambda and
        // are gone when the probe is called. The list is captured by reference so that the test
        // sees the entries.
        return [&asked, top, bottom](const fs::path&, double at, double x, double y) {
            EXPECT_EQ(at, 0.1);
            asked.emplace_back(x, y);
            return y < 0.5 ? top : bottom;
        };
    };
    EXPECT_NO_THROW(expectClockwise("turned.mov", colours({1, 0, 0}, {0, 0, 1})));
    // An assertion that ends the test, since the next lines index into the list.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0], std::make_pair(0.5, 0.25));
    EXPECT_EQ(asked[1], std::make_pair(0.5, 0.75));
    try {
        expectClockwise("turned.mov", colours({0, 0, 1}, {1, 0, 0})); // turned the other way
        ADD_FAILURE() << "a counter-clockwise turn passed";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), clockwiseFailure({0, 0, 1}, {1, 0, 0}));
    }
    // Red on top isn't enough; the lower half must be blue as well.
    EXPECT_THROW(expectClockwise("turned.mov", colours({1, 0, 0}, {1, 0, 0})), Error);
}

// The written movies, checked with ffprobe and the ffmpeg command.
TEST(SelfTestWrite, BarsAreThreeSecondsOfRedGreenBlue) {
    const auto folder = selftesting::temporaryFolder("bars");
    const auto path = folder / "bars.mov";
    // write() has to replace a file that already exists, even one that is no movie.
    std::ofstream(path) << "an older file in the way";
    // 90 frames at 30 per second make the 3'000'000 microseconds expected below.
    write(path, 90, {160, 90}, paintBars);

    EXPECT_NE(
        testsupport::ffprobe(path, {"-show_entries", "format=format_name", "-of", "csv=p=0"}).find("mov"),
        std::string::npos);
    // ffprobe decodes the stream to count its frames, so the last 90 is a real count and not a
    // number taken from the header.
    EXPECT_EQ(testsupport::ffprobe(path, {"-select_streams", "v:0", "-count_frames", "-show_entries",
                                          "stream=codec_name,codec_tag_string,width,height,nb_read_frames",
                                          "-of", "csv=p=0"}),
              "h264,avc1,160,90,90\n");
    EXPECT_EQ(loadDuration(path), 3'000'000);
    // Every frame decoded by the ffmpeg command: a flat colour that changes exactly at frames 30 and 60.
    const auto frames = selftesting::framesWithCommand(path);
    // framesWithCommand() returns an empty list when it can't read the picture size, so the count
    // must be settled before the loop means anything.
    ASSERT_EQ(frames.size(), 90u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const auto want = i < 30 ? "red" : i < 60 ? "green" : "blue";
        // Two opposite corners and the centre stand for a flat picture; 159 and 89 are the last
        // column and row.
        for (auto [x, y] : {std::pair{0, 0}, {80, 45}, {159, 89}})
            EXPECT_EQ(selftesting::colourName(frames[i].at(x, y)), want)
                << "frame " << i << " at " << x << "," << y;
    }
    // Nothing else may remain, such as a temporary file used while writing.
    EXPECT_EQ(selftesting::leftovers(folder), std::vector<std::string>{"bars.mov"});
}

TEST(SelfTestWrite, SplitFrameIsHalfASecondOfRedLeftAndBlueRight) {
    const auto folder = selftesting::temporaryFolder("half");
    const auto path = folder / "half.mov";
    write(path, 15, {160, 90}, paintSplit);
    // 15 frames at 30 per second last half a second.
    EXPECT_EQ(loadDuration(path), 500'000);
    const auto frames = selftesting::framesWithCommand(path);
    ASSERT_EQ(frames.size(), 15u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Colour is kept at half resolution, so the two columns at the seam may blend.
        for (int x : {0, 40, 78})
            EXPECT_EQ(selftesting::colourName(frames[i].at(x, 45)), "red")
                << "frame " << i << " column " << x;
        for (int x : {81, 120, 159})
            EXPECT_EQ(selftesting::colourName(frames[i].at(x, 45)), "blue")
                << "frame " << i << " column " << x;
    }
}

// One case fails on the path and the other on the picture size, so errors from different causes
// are covered.
TEST(SelfTestWrite, FailuresPassTheWritersOwnErrorAndLeaveNoFile) {
    const auto folder = selftesting::temporaryFolder("write-errors");
    struct Case {
        fs::path path;
        QSize size;
    } cases[] = {
        {folder / "missing" / "bars.mov", {160, 90}}, // no such folder
        {folder / "none.mov", {0, 0}},
    };
    for (const auto& c : cases) {
        try {
            write(c.path, 3, c.size, paintBars);
            ADD_FAILURE() << c.path << " was written";
        } catch (const Error& error) {
            EXPECT_FALSE(error.description().empty()) << c.path;
            // The self-test's own domain would mean that the cause had been replaced by a general
            // failure.
            EXPECT_NE(error.domain(), "Halvorin.SelfTest") << detail(error);
        }
    }
    EXPECT_TRUE(selftesting::leftovers(folder).empty());
}

// Both outcomes are accepted, a written file or an error with a text. What counts is that nothing
// else is left in the folder.
TEST(SelfTestWrite, ZeroFramesEndsCleanly) {
    const auto folder = selftesting::temporaryFolder("zero");
    try {
        write(folder / "empty.mov", 0, {160, 90}, paintBars);
    } catch (const Error& error) {
        EXPECT_FALSE(error.description().empty());
    }
    for (const auto& name : selftesting::leftovers(folder))
        EXPECT_EQ(name, "empty.mov"); // no hidden half-written sibling
}

TEST(SelfTestChapters, ReadsTitlesAndTheTrackThatCarriesThem) {
    const auto folder = selftesting::temporaryFolder("chapters");
    const auto plain = folder / "plain.mp4";
    // The half-second movie is only the source; the chapters are tested on an mp4 exported from
    // it.
    write(folder / "half.mov", 15, {160, 90}, paintSplit);
    ASSERT_NO_THROW(selftesting::exportMovie(
        VantrelKit::Reel::opened((folder / "half.mov").string(), 500'000), plain, media::FileType::mpeg4));

    const auto none = readChapters(plain);
    EXPECT_TRUE(none.titles.empty());
    EXPECT_TRUE(none.associations.empty());
    EXPECT_EQ(none.textTracks, 0);
    // The first 57 characters end inside the word "locales", so the test doesn't depend on the
    // values after the titles.
    EXPECT_EQ(missingChapterFailure(none).substr(0, 57),
              "the marker was not written as a chapter (titles [], local");

    const auto marked = folder / "marked.mp4";
    // writeChapters() changes the file it is given, so it works on a copy of the plain movie.
    fs::copy_file(plain, marked);
    writeChapters({{VantrelKit::Uuid::random(), 0, "Open"}}, 500'000, marked);
    const auto facts = readChapters(marked);
    EXPECT_EQ(facts.titles, std::vector<std::string>{"Open"});
    // The same movie had no association and no text track before, so both must come from
    // writeChapters().
    EXPECT_EQ(facts.associations, std::vector<std::string>{"chap"});
    EXPECT_EQ(facts.textTracks, 1);
    EXPECT_EQ(facts.metadataTracks, 0);

    try {
        readChapters(folder / "nothing.mp4");
        ADD_FAILURE() << "a missing movie was read";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "FFmpeg");
    }
}

TEST(SelfTestServices, ThrowTheirOwnErrorsAndEveryCommandHasAPicture) {
    const auto folder = selftesting::temporaryFolder("services");
    // Plain text under a movie's name: its content is easy to compare, and it serves below as a
    // file that can't take chapters.
    std::ofstream(folder / "older.mp4") << "older";
    try {
        place(folder / ".halvorin-never-written.mp4", folder / "older.mp4");
        ADD_FAILURE() << "a file that was never written was placed";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "POSIX");
        EXPECT_EQ(error.code(), ENOENT);
    }
    // Read back after the failed call, because the error alone doesn't show that the destination
    // was left as it was.
    std::ifstream in(folder / "older.mp4");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "older");

    try {
        writeChapters({{VantrelKit::Uuid::random(), 0, "Open"}}, 1'000'000, folder / "older.mp4");
        ADD_FAILURE() << "chapters went into a file that is no movie";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Halvorin.Chapters");
        EXPECT_FALSE(error.description().empty());
    }
    // The file still isn't a movie, so this passes only if an empty list of marks raises no
    // complaint about the content.
    EXPECT_NO_THROW(writeChapters({}, 1'000'000, folder / "older.mp4")); // no marks: nothing to do

    // The paths are spelled differently but lead to one file, which a comparison of the paths as
    // text would miss.
    EXPECT_TRUE(same(folder / "older.mp4", folder / "." / "older.mp4"));
    // A file that doesn't exist gives false rather than an error.
    EXPECT_FALSE(same(folder / "older.mp4", folder / "missing.mp4"));
    for (auto tool : vantrel::allEditTools)
        EXPECT_TRUE(hasPicture(tool)) << title(tool).toStdString();
}

// The times lie on both sides of the colour changes. 0.99 still falls in frame 29, which is shown
// from about 0.967 to 1.0, while 1.0 is already frame 30 and green, so neither red nor blue.
TEST(SelfTestProbe, ReadsTheFrameShownAtATimeTurnedAsTheTrackSays) {
    const auto folder = selftesting::temporaryFolder("probe");
    const auto bars = folder / "bars.mov";
    write(bars, 90, {160, 90}, paintBars);
    struct Case {
        double at, x, y;
        bool red, blue;
    } cases[] = {
        {0.25, 0.5, 0.5, true, false}, {0.99, 0.0, 1.0, true, false}, {1.0, 0.5, 0.5, false, false},
        {1.5, 1.0, 0.0, false, false}, {2.0, 0.5, 0.5, false, true},  {2.99, 0.9, 0.1, false, true},
    };
    for (const auto& c : cases) {
        const auto colour = sample(bars, c.at, c.x, c.y);
        EXPECT_EQ(isRed(colour), c.red) << c.at << " " << text(colour);
        EXPECT_EQ(isBlue(colour), c.blue) << c.at << " " << text(colour);
    }

    // A split frame whose track says "turn a quarter clockwise" reads red on top.
    const auto half = folder / "half.mov";
    write(half, 15, {160, 90}, paintSplit);
    // Unturned, the colours meet at a vertical line, so top and bottom look alike and the check
    // must refuse the movie.
    EXPECT_THROW(expectClockwise(half, sample), Error);
    const auto turned = folder / "turned.mov";
    fs::copy_file(half, turned);
    // The matrix sends a stored point (x, y) to (90 - y, x), so the red left half becomes the top.
    // The 90 is the stored height and moves the turned picture back into view.
    testsupport::setDisplayMatrix(turned, 0, 1, -1, 0, 90, 0);
    EXPECT_NO_THROW(expectClockwise(turned, sample));
}

TEST(SelfTestProbe, FailuresPassUnchangedOrSayNoPixel) {
    const auto folder = selftesting::temporaryFolder("probe-errors");
    try {
        sample(folder / "missing.mov", 0.1, 0.5, 0.5);
        ADD_FAILURE() << "a missing movie was probed";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "FFmpeg");
        // The message has to name the file, so that a report shows which movie was missing.
        EXPECT_NE(error.description().find("missing.mov"), std::string::npos) << error.description();
    }
    // One pixel wide: no column lies off the edge.
    const auto thin = testsupport::makeMovie(
        "selftest-thin.mov",
        {"-f", "lavfi", "-i", "color=c=red:s=2x16:r=30:d=0.2,format=rgb24,crop=1:16:0:0", "-c:v", "png"});
    try {
        // With one column the highest allowed position is 1 - 2 = -1, so there is no pixel to read
        // although the movie itself can be decoded.
        sample(thin, 0.1, 0.5, 0.5);
        ADD_FAILURE() << "a pixel outside the picture was read";
    } catch (const Error& error) {
        EXPECT_EQ(error.description(), "no pixel");
    }
}

TEST(SelfTestExport, AnEmptyReelFailsInTheComposerAndWritesNothing) {
    const auto folder = selftesting::temporaryFolder("export-empty");
    try {
        export_(VantrelKit::Reel{}, folder / "empty.mp4", media::Preset::highestQuality,
                media::FileType::mpeg4);
        ADD_FAILURE() << "an empty reel was exported";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Halvorin.Player");
        // The composer's own error must come through with its wording, not wrapped as a failed
        // export.
        EXPECT_EQ(error.description(), vantrel::PlayerError::empty().errorDescription());
    }
    EXPECT_TRUE(selftesting::leftovers(folder).empty());
}

TEST(SelfTestExport, ASessionThatFailsGivesItsStatusAndError) {
    const auto folder = selftesting::temporaryFolder("export-failed");
    const auto half = folder / "half.mov";
    write(half, 15, {160, 90}, paintSplit);
    const auto reel = VantrelKit::Reel::opened(half.string(), loadDuration(half));
    try {
        // The reel is good here and only the destination is wrong, so the failure comes from
        // writing.
        export_(reel, folder / "missing" / "out.mp4", media::Preset::highestQuality, media::FileType::mpeg4);
        ADD_FAILURE() << "a movie went into a folder that does not exist";
    } catch (const Error& error) {
        EXPECT_EQ(error.domain(), "Halvorin.SelfTest");
        // Unlike the empty reel, this error has the self-test's domain, and the FFmpeg error sits
        // inside its text after the status.
        EXPECT_EQ(error.description().rfind("status 4: FFmpeg ", 0), 0u) << error.description();
    }
    // A whole export: the picture's size and length, turned when the reel says so.
    auto turned = reel;
    // One quarter turn swaps the sides, so 160 by 90 becomes 90 by 160, and the probe then finds
    // the red half on top.
    turned.quarterTurns = 1;
    export_(turned, folder / "turned.mov", media::Preset::highestQuality, media::FileType::quickTimeMovie);
    EXPECT_EQ(
        testsupport::ffprobe(folder / "turned.mov", {"-select_streams", "v:0", "-show_entries",
                                                     "stream=codec_name,width,height", "-of", "csv=p=0"}),
        "h264,90,160\n");
    EXPECT_NO_THROW(expectClockwise(folder / "turned.mov", sample));
}
