/*
 * Writes small movies with MovieWriter, reads them back through the support helpers and compares
 * codec, size, frame count, length, brand, pixels and chapters with fixed expectations. A writer
 * goes through make, makeBuffer, append for pictures, appendSound where there is sound, and
 * finish; addChapters then works on a finished movie and writes a second file. The refusal tests
 * compare the whole error sentence and look for files left behind. The movies lie in one scratch
 * folder, so the file names must differ between tests.
 */
#include "WriterChecks.h"

#include <Media/MovieWriter.h>
#include <Media/QuickTimeBoxes.h>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

using namespace media;
using namespace testsupport;
using namespace writerchecks;

namespace {

// Writes pixels in the order blue, green, red, alpha, with alpha at 255.
void fill(PixelBuffer& b, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            // The start comes from row(y) for every line, so nothing here assumes that rows lie
            // next to each other without padding.
            auto* p = b.row(y) + x * 4;
            p[0] = blue, p[1] = green, p[2] = red, p[3] = 255;
        }
}

// Red for the first second, then green, then blue.
std::filesystem::path writeBars(const std::string& name, int frames, int width, int height,
                                MovieWriter::Settings settings = {}) {
    const auto path = scratchDir() / name;
    // The settings are a copy, and a width or height the caller put in them is overwritten here.
    settings.width = width;
    settings.height = height;
    auto writer = MovieWriter::make(path.string(), settings);
    EXPECT_TRUE(writer) << writer.error().text;
    // gtest's ASSERT macros need a function returning void, so the failure is recorded by EXPECT
    // and the way out is written by hand; going on would use a writer that does not exist.
    if (!writer)
        return path;
    auto buffer = (*writer)->makeBuffer();
    for (int i = 0; i < frames; ++i) {
        // Integer division picks the colour: frames 0 to 29 give 0 (red), 30 to 59 give 1 (green),
        // and from 60 on it is blue. This matches seconds only at 30 frames a second, which the
        // first test confirms for the default settings.
        const int second = i / 30;
        fill(buffer, second >= 2 ? 255 : 0, second == 1 ? 255 : 0, second == 0 ? 255 : 0);
        // The second argument is the picture's time in ticks of the time base. With the default
        // settings one tick is one frame, so 90 pictures last 3 s.
        auto appended = (*writer)->append(buffer, i);
        EXPECT_TRUE(appended.ok()) << appended.error().text;
    }
    auto finished = (*writer)->finish();
    EXPECT_TRUE(finished.ok()) << finished.error().text;
    return path;
}

// Encoding is lossy and goes through another colour space, so a channel may be off by up to 24:
// 231 passes for 255, 230 does not.
bool near(std::array<int, 3> got, std::array<int, 3> want) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(got[i] - want[i]) > 24)
            return false;
    return true;
}

} // namespace

TEST(MovieWriter, WritesColourBarsAtTheChosenSizeRateAndTiming) {
    const auto movie = writeBars("bars.mov", 90, 160, 120);
    auto facts = streamFacts(movie, "v:0");
    EXPECT_EQ(facts["codec_name"], "h264");
    EXPECT_EQ(facts["width"], "160");
    EXPECT_EQ(facts["height"], "120");
    EXPECT_EQ(facts["r_frame_rate"], "30/1");
    EXPECT_EQ(facts["nb_read_frames"], "90");
    EXPECT_NEAR(duration(movie), 3.0, 0.001);
    EXPECT_EQ(brand(movie), "qt  ");
    // The probes are the first and last frame of each colour, so a movie shifted by a single frame
    // fails at 29/30 or 59/60.
    struct Probe {
        int frame;
        std::array<int, 3> rgb;
    } probes[] = {{0, {255, 0, 0}},  {29, {255, 0, 0}}, {30, {0, 255, 0}},
                  {59, {0, 255, 0}}, {60, {0, 0, 255}}, {89, {0, 0, 255}}};
    for (const auto& p : probes) {
        // Column 80 and row 60 are the middle of the 160 x 120 picture.
        auto got = pixel(movie, p.frame, 80, 60, 160);
        EXPECT_TRUE(near(got, p.rgb))
            << "frame " << p.frame << ": " << got[0] << "," << got[1] << "," << got[2];
    }
}

TEST(MovieWriter, OtherCodecsSizesAndSound) {
    // The odd 33 x 17 picture is expected as 34 x 18: both sides go up to the next even number,
    // while the even sizes stay as they are.
    struct Case {
        std::string name;
        std::string codec;
        FileType type;
        int width, height;
        std::string codecName;
        std::string expectWidth, expectHeight;
    } cases[] = {
        {"tiny.mp4", "libx264", FileType::mpeg4, 16, 16, "h264", "16", "16"},
        {"odd-bars.mov", "libx264", FileType::quickTimeMovie, 33, 17, "h264", "34", "18"},
        {"pro.mov", "prores_ks", FileType::quickTimeMovie, 64, 48, "prores", "64", "48"},
    };
    for (const auto& c : cases) {
        MovieWriter::Settings settings;
        settings.codec = c.codec;
        settings.fileType = c.type;
        const auto movie = writeBars(c.name, 15, c.width, c.height, settings);
        auto facts = streamFacts(movie, "v:0");
        EXPECT_EQ(facts["codec_name"], c.codecName) << c.name;
        EXPECT_EQ(facts["width"], c.expectWidth) << c.name;
        EXPECT_EQ(facts["height"], c.expectHeight) << c.name;
        EXPECT_EQ(facts["nb_read_frames"], "15") << c.name;
        // 15 frames at 30 a second make 0.5 s.
        EXPECT_NEAR(duration(movie), 0.5, 0.001) << c.name;
    }

    MovieWriter::Settings settings;
    settings.width = 64;
    settings.height = 48;
    settings.sound = AudioEncoding{};
    const auto path = scratchDir() / "sound.mov";
    auto writer = MovieWriter::make(path.string(), settings);
    ASSERT_TRUE(writer) << writer.error().text;
    auto buffer = (*writer)->makeBuffer();
    // 48 000 samples a second over 30 pictures is 1600 per picture, times two for the interleaved
    // channels. Thirty rounds therefore give one second of both picture and sound.
    std::vector<float> tone(1600 * 2);
    // Dividing the index by two gives both channels of a sample pair the same value, and the wave
    // starts again with each picture's block.
    for (std::size_t i = 0; i < tone.size(); ++i)
        tone[i] = 0.25f * std::sin(float(i / 2) * 0.05f);
    for (int i = 0; i < 30; ++i) {
        fill(buffer, 0, 0, 255);
        ASSERT_TRUE((*writer)->append(buffer, i).ok());
        ASSERT_TRUE((*writer)->appendSound(tone).ok());
    }
    ASSERT_TRUE((*writer)->finish().ok());
    auto sound = streamFacts(path, "a:0");
    EXPECT_EQ(sound["codec_name"], "aac");
    EXPECT_EQ(sound["sample_rate"], "48000");
    EXPECT_EQ(sound["channels"], "2");
    // The margin is wider than for silent movies because AAC works in packets of 1024 samples: 48
    // 000 samples are 46.875 packets, so the sound need not end exactly at 1 s.
    EXPECT_NEAR(duration(path), 1.0, 0.05);
}

TEST(MovieWriter, RefusesBadInputWithASentenceAndLeavesNoFile) {
    MovieWriter::Settings settings;
    settings.width = 64;
    settings.height = 48;
    // A folder that cannot exist: its parent is a file.
    const auto blocker = scratchDir() / "blocker";
    // The temporary stream is closed at the end of this statement, so the file exists before make
    // is asked to write below it.
    std::ofstream(blocker) << "x";
    auto inFile = MovieWriter::make((blocker / "a.mov").string(), settings);
    ASSERT_FALSE(inFile);
    EXPECT_EQ(inFile.error().text, "a.mov could not be written: Not a directory.");

    // The same settings are reused, with one thing made wrong at a time, so each sentence has a
    // single cause.
    settings.codec = "no-such-encoder";
    auto noCodec = MovieWriter::make((scratchDir() / "none.mov").string(), settings);
    ASSERT_FALSE(noCodec);
    EXPECT_EQ(noCodec.error().text,
              "none.mov could not be written: the no-such-encoder encoder is not available.");

    settings.codec = "prores_ks";
    settings.fileType = FileType::mpeg4;
    auto proresInMp4 = MovieWriter::make((scratchDir() / "p.mp4").string(), settings);
    ASSERT_FALSE(proresInMp4);
    // The sentence names the codec, prores, and not the encoder prores_ks that was asked for.
    EXPECT_EQ(proresInMp4.error().text, "p.mp4 could not be written: this file type cannot hold prores.");

    // Clears the ProRes and MPEG-4 choices left from the case above, which would make this writer
    // fail at once.
    settings = {};
    settings.width = 64;
    settings.height = 48;
    const auto path = scratchDir() / "abandoned.mov";
    {
        // The writer belongs to this inner block, so it is destroyed, unfinished, before the
        // folder is examined.
        auto writer = MovieWriter::make(path.string(), settings);
        ASSERT_TRUE(writer);
        auto buffer = (*writer)->makeBuffer();
        // The first time need not be 0, but later ones may not go back: 2 after 3 is refused.
        ASSERT_TRUE((*writer)->append(buffer, 3).ok());
        auto backwards = (*writer)->append(buffer, 2);
        ASSERT_FALSE(backwards.ok());
        auto small = (*writer)->makeBuffer();
        // Only the stated width changes, to 10 against the movie's 64. Time 4 would be in order
        // after 3, so the size is what is wrong with this picture.
        small.width = 10;
        EXPECT_FALSE((*writer)->append(small, 4).ok());
    } // never finished
    EXPECT_FALSE(std::filesystem::exists(path));
    // The search covers the whole scratch folder, so a partial file left by one of the refused
    // writers above would be found too.
    for (const auto& entry : std::filesystem::directory_iterator(scratchDir()))
        EXPECT_EQ(entry.path().filename().string().find(".halvorin-writing-"), std::string::npos)
            << entry.path();
}

TEST(MovieWriter, ChaptersStartAtTheirTimesWithTheirTitles) {
    const auto source = writeBars("for-chapters.mov", 90, 64, 48);
    struct Case {
        std::string name;
        // Chapters go in as start, length and title in microseconds, and are read back as start
        // and end in seconds.
        std::vector<Chapter> chapters;
        // A chapter ends where the next one starts, whatever its own length: in exact.mov the
        // first would end at 1.123457 but is read to 2.500001. The last keeps its own end. Two
        // chapters at the same time are set apart by a microsecond, so B starts at 0.500001 and
        // still ends at 1.5.
        std::vector<ReadChapter> expected;
    } cases[] = {
        {"at-zero.mov",
         {{0, 1'000'000, "Open"}, {1'000'000, 2'000'000, "Middle"}},
         {{0, 1, "Open"}, {1, 3, "Middle"}}},
        {"late.mp4",
         {{1'000'000, 500'000, "One"}, {1'500'000, 1'500'000, "Two"}},
         {{1, 1.5, "One"}, {1.5, 3, "Two"}}},
        {"exact.mov",
         {{123'457, 1'000'000, "µs"}, {2'500'001, 100, ""}},
         {{0.123457, 2.500001, "µs"}, {2.500001, 2.500101, ""}}},
        {"same-time.mov",
         {{500'000, 1, "A"}, {500'000, 1'000'000, "B"}},
         {{0.5, 0.500001, "A"}, {0.500001, 1.5, "B"}}},
    };
    for (const auto& c : cases) {
        const auto out = scratchDir() / c.name;
        auto added = MovieWriter::addChapters(source.string(), out.string(), c.chapters);
        ASSERT_TRUE(added.ok()) << c.name << ": " << added.error().text;
        auto read = chapters(out);
        // The loop below indexes the expected list by the number of chapters read, so the sizes
        // must agree first.
        ASSERT_EQ(read.size(), c.expected.size()) << c.name;
        for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_DOUBLE_EQ(read[i].start, c.expected[i].start) << c.name << " " << i;
            EXPECT_DOUBLE_EQ(read[i].end, c.expected[i].end) << c.name << " " << i;
            EXPECT_EQ(read[i].title, c.expected[i].title) << c.name << " " << i;
        }
        // The picture is copied, not re-encoded.
        EXPECT_EQ(frameHashes(out), frameHashes(source)) << c.name;
        EXPECT_NEAR(duration(out), 3.0, 0.001) << c.name;
        // The brand follows the name of the new file, not the source, which is a .mov in all four
        // cases.
        EXPECT_EQ(brand(out), c.name.ends_with(".mov") ? "qt  " : "isom") << c.name;
        auto movie = quicktime::readMovie(out.string());
        ASSERT_TRUE(movie);
        // A tick of one microsecond is what lets a start such as 0.123457 s be stored exactly.
        EXPECT_EQ(movie->timescale, 1'000'000u) << c.name;
        // One chapter list only: the text track, no Nero chapter box.
        std::ifstream file(out, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        EXPECT_EQ(bytes.find("chpl"), std::string::npos) << c.name;
    }
}

TEST(MovieWriter, ChaptersOfALongMovieCountMilliseconds) {
    // 40 minutes of one still picture: one frame every 10 s keeps the fixture tiny.
    const auto source = scratchDir() / "long.mov";
    MovieWriter::Settings settings;
    settings.width = 32;
    settings.height = 32;
    // One tick is one second here and a picture lasts ten, so 240 pictures at times 0, 10, 20 and
    // so on make 2400 s.
    settings.timeBase = {1, 1};
    settings.frameRate = {1, 10};
    {
        auto writer = MovieWriter::make(source.string(), settings);
        ASSERT_TRUE(writer) << writer.error().text;
        auto buffer = (*writer)->makeBuffer();
        for (int i = 0; i < 240; ++i)
            ASSERT_TRUE((*writer)->append(buffer, i * 10).ok());
        ASSERT_TRUE((*writer)->finish().ok());
    }
    const auto out = scratchDir() / "long-chapters.mov";
    // 2200 s in microseconds is above 2 147 483 647, the largest signed 32-bit number. The second
    // chapter ends near 2300 s, still inside the movie's 2400 s.
    const Micros long_ = 2'200'000'000; // longer than 32 bits of microseconds
    auto added = MovieWriter::addChapters(source.string(), out.string(),
                                          {{1'500, 100'000'000, "First"}, {100'001'500, long_, "Second"}});
    ASSERT_TRUE(added.ok()) << added.error().text;
    auto read = chapters(out);
    ASSERT_EQ(read.size(), 2u);
    // 1500 µs is 1.5 ms and is stored as 2 ms; 100 001 500 µs likewise becomes 100 002 ms.
    EXPECT_DOUBLE_EQ(read[0].start, 0.002); // rounded to the millisecond
    EXPECT_DOUBLE_EQ(read[1].start, 100.002);
    EXPECT_EQ(read[1].title, "Second");
    auto movie = quicktime::readMovie(out.string());
    ASSERT_TRUE(movie);
    // The short movies above get 1 000 000 ticks a second; this one gets 1000, which is why its
    // chapter times are rounded.
    EXPECT_EQ(movie->timescale, 1'000u);
}

TEST(MovieWriter, ChapterFailuresLeaveNoFile) {
    const auto source = writeBars("chapter-source.mov", 30, 64, 48);
    const auto soundOnly =
        makeMovie("sound-only.m4a", {"-f", "lavfi", "-i", "sine=duration=1", "-c:a", "aac"});
    struct Case {
        std::string source;
        std::vector<Chapter> chapters;
        std::string text;
    } cases[] = {
        {soundOnly.string(),
         {{0, 1000, "A"}},
         "out.mov could not be written: the movie has no picture to attach chapters to."},
        {source.string(),
         {{0, 1000, std::string(65'536, 'x')}},
         "out.mov could not be written: a chapter title is too long."},
        {source.string(), {}, "out.mov could not be written: there are no chapters to write."},
        {(scratchDir() / "missing.mov").string(),
         {{0, 1000, "A"}},
         "missing.mov could not be read: No such file or directory."},
        // Names that look like protocols are only (missing) files: nothing reads standard input or
        // follows a concat list to the real movie.
        {"pipe:0", {{0, 1000, "A"}}, "pipe:0 could not be read: No such file or directory."},
        {"concat:" + source.string(),
         {{0, 1000, "A"}},
         "chapter-source.mov could not be read: No such file or directory."},
    };
    const auto out = scratchDir() / "out.mov";
    for (const auto& c : cases) {
        auto added = MovieWriter::addChapters(c.source, out.string(), c.chapters);
        ASSERT_FALSE(added.ok());
        // The sentence names the file at fault by the last part of its path: out.mov when writing
        // is refused, the source when it cannot be read.
        EXPECT_EQ(added.error().text, c.text);
        // The cases share one output name, so this holds only while no successful write to out.mov
        // comes before them.
        EXPECT_FALSE(std::filesystem::exists(out));
    }
    // Stopped (a quit): a failure, with neither the movie nor the rewrite's partial left in its folder.
    const auto folder = freshDir("chapters-stopped");
    // The flag is set before the call, so the rewrite meets the stop request without any timing
    // between threads.
    const std::atomic<bool> stop{true};
    auto stopped =
        MovieWriter::addChapters(source.string(), (folder / "out.mov").string(), {{0, 1000, "A"}}, &stop);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().text, "out.mov could not be written: it was stopped.");
    // A fresh folder is needed here: the scratch folder already holds other movies and could not
    // be empty.
    EXPECT_TRUE(std::filesystem::is_empty(folder));
    // The longest title that fits is written whole.
    auto added =
        MovieWriter::addChapters(source.string(), out.string(), {{0, 1000, std::string(65'535, 'y')}});
    // 65 535 bytes is the largest length a 16-bit count can hold, one less than the title refused
    // above.
    ASSERT_TRUE(added.ok()) << added.error().text;
    EXPECT_EQ(chapters(out).at(0).title.size(), 65'535u);
}
