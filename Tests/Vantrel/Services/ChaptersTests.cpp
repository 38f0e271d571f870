/*
 * Checks how a list of marks becomes chapters, first as plain arithmetic on times, then by writing
 * them into real movies and reading those back with ffprobe. Times are whole microseconds
 * throughout. The writing tests take a generated movie, copy it into an emptied folder and let the
 * writer change that copy, so the shared source stays as it was for the next case. The folder
 * listing afterwards shows whether the writer left an extra file behind. Refused or pointless
 * requests are checked by comparing the file's bytes before and after.
 */
#include <Vantrel/Services/Chapters.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>

using namespace vantrel;
using VantrelKit::Mark;
using VantrelKit::Uuid;

namespace {

// The id is random, so two marks with the same time and name still differ, and the expected
// chapters can depend on time, name and list position alone.
Mark mark(std::int64_t at, std::string name = {}) {
    return Mark{Uuid::random(), at, std::move(name)};
}

} // namespace

// A chapter runs from its mark to the next mark in time, or to the end. Marks at 3 s and 1 s with
// an end of 5 s sort to 1 s and 3 s, and both chapters last 2'000'000. Marks at one time keep
// their list order, and the earlier one gets a length of 1 instead of 0.
TEST(Chapters, TimingFollowsTheMarksInTimeOrder) {
    using C = Chapters::Chapter;
    struct Case {
        const char* label;
        std::vector<Mark> marks;
        // The end is exclusive: a mark at 4'999'999 of 5'000'000 still yields a chapter of length
        // 1, while one at 5'000'000 yields none.
        std::int64_t end;
        std::vector<C> chapters;
    } cases[] = {
        {"none", {}, 5'000'000, {}},
        {"one at zero", {mark(0, "Open")}, 5'000'000, {{0, 5'000'000, "Open"}}},
        {"out of order",
         {mark(3'000'000, "b"), mark(1'000'000, "a")},
         5'000'000,
         {{1'000'000, 2'000'000, "a"}, {3'000'000, 2'000'000, "b"}}},
        {"same time keeps the given order",
         {mark(2'000'000, "first"), mark(2'000'000, "second")},
         5'000'000,
         {{2'000'000, 1, "first"}, {2'000'000, 3'000'000, "second"}}},
        {"empty name", {mark(0)}, 10, {{0, 10, "Mark"}}},
        {"at the end is dropped", {mark(1, "in"), mark(5'000'000, "out")}, 5'000'000, {{1, 4'999'999, "in"}}},
        {"past the end is dropped", {mark(9'000'000, "late")}, 5'000'000, {}},
        {"before the start is dropped", {mark(-1, "early"), mark(0, "start")}, 100, {{0, 100, "start"}}},
        {"the last one ends at the end", {mark(4'999'999, "x")}, 5'000'000, {{4'999'999, 1, "x"}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Chapters::chapters(c.marks, c.end), c.chapters) << c.label;
}

namespace {

namespace fs = std::filesystem;

// 64 × 48 picture and sound, 2 s.
fs::path sourceMovie() {
    // A keyframe at least every 10 frames gives the 2 s clip several keyframes, so the flags in
    // the packet listing vary along the file.
    return testsupport::makeMovie("chapter-source.mp4",
                                  {"-f", "lavfi", "-i", "testsrc2=size=64x48:rate=25:duration=2", "-f",
                                   "lavfi", "-i", "sine=frequency=440:duration=2", "-c:v", "libx264", "-g",
                                   "10", "-c:a", "aac", "-shortest"});
}

// Has no video stream, which the writer must refuse because chapters need a picture to attach to.
fs::path soundMovie() {
    return testsupport::makeMovie("chapter-sound.m4a",
                                  {"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "aac"});
}

std::string bytes(const fs::path& path) {
    // Binary mode keeps line-end translation out of the comparison.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A fresh copy of `source` alone in a folder of its own, named `name`.
fs::path copyOf(const fs::path& source, const std::string& folder, const std::string& name) {
    auto dir = testsupport::scratchDir() / folder;
    // The loops reuse one folder name. Without this removal copy_file would throw on an existing
    // file, and leftovers of the previous case would spoil the count of files in the folder.
    fs::remove_all(dir);
    fs::create_directories(dir);
    fs::copy_file(source, dir / name);
    return dir / name;
}

// "start-end,title" per chapter as ffprobe reads them back, in µs.
std::vector<std::string> chaptersOf(const fs::path& path) {
    // ffprobe gives chapter times in ticks of the container's time base. A base of 1/1000 means
    // 1000 µs a tick; any other base is read as microseconds already.
    auto perTick = [](const std::string& base) { return base == "1/1000" ? 1000LL : 1LL; };
    std::vector<std::string> lines;
    std::istringstream chapters(testsupport::ffprobe(
        path, {"-show_entries", "chapter=time_base,start,end:chapter_tags=title", "-of", "csv=p=0"}));
    for (std::string line; std::getline(chapters, line);) {
        // The fields arrive as time base, start, end, title, and the title is whatever follows the
        // third comma. "1/1000,500,1500,a" becomes "500000-1500000,a".
        auto first = line.find(','), second = line.find(',', first + 1), third = line.find(',', second + 1);
        const auto tick = perTick(line.substr(0, first));
        lines.push_back(std::to_string(std::stoll(line.substr(first + 1, second - first - 1)) * tick) + "-" +
                        std::to_string(std::stoll(line.substr(second + 1, third - second - 1)) * tick) + "," +
                        line.substr(third + 1));
    }
    return lines;
}

// Every picture and sound packet, in file order.
std::string packets(const fs::path& path) {
    // Equal listings mean the same timing, sizes and keyframe flags packet by packet, which
    // encoding the streams again would hardly reproduce.
    return testsupport::ffprobe(
        path, {"-show_entries", "packet=stream_index,pts,dts,duration,size,flags", "-of", "csv=p=0"});
}

} // namespace

// Unlike the timing list, the written chapters may not overlap: of two marks at 300'000 the first
// ends at 300'001 and the second starts there, still ending at 2'000'000.
TEST(Chapters, WritesChaptersThatReadBackAtTheirMarks) {
    struct Case {
        const char* label;
        std::vector<Mark> marks;
        // Length of the reel, which may differ from the 2 s of the movie. The shorter of the two
        // ends the last chapter, so with 5'000'000 here a mark at 250'000 ends at 2'000'000 and a
        // mark at 2'000'000 is dropped.
        std::int64_t duration;
        std::vector<std::string> chapters;
    } cases[] = {
        {"one at the start", {mark(0, "Open")}, 2'000'000, {"0-2000000,Open"}},
        {"out of order, exact starts",
         {mark(1'500'000, "b"), mark(500'000, "a")},
         2'000'000,
         {"500000-1500000,a", "1500000-2000000,b"}},
        {"two at one time",
         {mark(300'000, "first"), mark(300'000, "second")},
         2'000'000,
         {"300000-300001,first", "300001-2000000,second"}},
        {"a reel shorter than the movie ends the last chapter early",
         {mark(200'000, "x")},
         1'000'000,
         {"200000-1000000,x"}},
        {"an empty name and one at the end",
         {mark(250'000), mark(2'000'000, "gone")},
         5'000'000,
         {"250000-2000000,Mark"}},
        {"unicode titles",
         {mark(0, "Caf\xC3\xA9 \xE2\x80\x94 Szene 1")},
         2'000'000,
         {"0-2000000,Caf\xC3\xA9 \xE2\x80\x94 Szene 1"}},
    };
    const auto before = packets(sourceMovie());
    for (const auto& c : cases) {
        // The writer replaces the movie in place, so a copy used twice would already carry the
        // chapters of the case before.
        auto movie = copyOf(sourceMovie(), "chapters-ok", "clip.mp4");
        auto written = Chapters::writeNow(c.marks, c.duration, movie);
        ASSERT_TRUE(written) << c.label << ": " << written.error().errorDescription;
        EXPECT_EQ(chaptersOf(movie), c.chapters) << c.label;
        // The loop variable is a reference into the array, so comparing addresses picks out the
        // first case. One packet comparison is enough, as the source is the same for the others.
        if (&c == &cases[0]) {
            EXPECT_EQ(packets(movie), before) << "picture and sound are copied unchanged";
        }
        // Exactly one entry, the movie itself, may remain once the write has finished.
        EXPECT_EQ(std::distance(fs::directory_iterator(movie.parent_path()), fs::directory_iterator()), 1)
            << c.label << ": nothing left beside the movie";
    }
}

// A mov extension in either letter case gives a QuickTime file; m4v and a name without an
// extension both give the MP4 family.
TEST(Chapters, ChoosesTheContainerByExtension) {
    struct Case {
        const char* name;
        const char* brand;
    } cases[] = {{"clip.MOV", "qt"}, {"clip.mov", "qt"}, {"clip.m4v", "isom"}, {"clip", "isom"}};
    for (const auto& c : cases) {
        // The copied data is the same MP4 whatever the name, so a change of brand can come from
        // the extension alone.
        auto movie = copyOf(sourceMovie(), "chapters-container", c.name);
        ASSERT_TRUE(Chapters::writeNow({mark(0, "Open")}, 2'000'000, movie)) << c.name;
        auto brand =
            testsupport::ffprobe(movie, {"-show_entries", "format_tags=major_brand", "-of", "csv=p=0"});
        // Compares the beginning only, because brands are four characters padded with spaces and
        // ffprobe ends its output with a newline.
        EXPECT_EQ(brand.substr(0, std::string(c.brand).size()), c.brand) << c.name;
    }
}

// Two outcomes are told apart. With no marks or no positive duration there is nothing to do, and
// the call succeeds; with marks that cannot be written it returns an error with a fixed sentence.
// The file must be byte for byte the same in both.
TEST(Chapters, FailuresLeaveTheFileAsItWas) {
    // One past the limit. In its case a valid title comes first, so a single bad title must stop
    // the whole write.
    const std::string tooLong(Chapters::longestTitle + 1, 'x');
    struct Case {
        const char* label;
        fs::path source;
        std::vector<Mark> marks;
        std::int64_t duration;
        std::optional<std::string> reason; // nothing: returns at once without reading
    } cases[] = {
        {"no marks", sourceMovie(), {}, 2'000'000, std::nullopt},
        {"no duration", sourceMovie(), {mark(0)}, 0, std::nullopt},
        {"negative duration", sourceMovie(), {mark(0)}, -4, std::nullopt},
        {"every mark past the end",
         sourceMovie(),
         {mark(2'000'000), mark(3'000'000)},
         9'000'000,
         "a marker sat past the end of the movie"},
        {"every mark past the reel",
         sourceMovie(),
         {mark(1'500'000)},
         1'000'000,
         "a marker sat past the end of the movie"},
        {"sound only", soundMovie(), {mark(0)}, 1'000'000, "the export had no picture to attach chapters to"},
        {"a title too long",
         sourceMovie(),
         {mark(0, "ok"), mark(1, tooLong)},
         2'000'000,
         "a chapter title is too long"},
    };
    for (const auto& c : cases) {
        // Keeps the source's extension, so the sound file stays an m4a and is not presented as a
        // movie of another kind.
        auto movie = copyOf(c.source, "chapters-fail", "clip" + c.source.extension().string());
        auto before = bytes(movie);
        auto written = Chapters::writeNow(c.marks, c.duration, movie);
        if (c.reason) {
            ASSERT_FALSE(written) << c.label;
            EXPECT_EQ(written.error().errorDescription, *c.reason) << c.label;
        } else {
            EXPECT_TRUE(written) << c.label;
        }
        EXPECT_EQ(bytes(movie), before) << c.label;
        EXPECT_EQ(std::distance(fs::directory_iterator(movie.parent_path()), fs::directory_iterator()), 1)
            << c.label;
    }

    // A movie that is not there, and one that is not a movie: the media engine's own sentence.
    auto dir = testsupport::scratchDir() / "chapters-missing";
    fs::create_directories(dir);
    auto missing = Chapters::writeNow({mark(0)}, 1'000'000, dir / "gone.mp4");
    ASSERT_FALSE(missing);
    // The wording belongs to the media engine, so just the file name is looked for.
    EXPECT_NE(missing.error().errorDescription.find("gone.mp4"), std::string::npos)
        << missing.error().errorDescription;
    EXPECT_FALSE(fs::exists(dir / "gone.mp4"));
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the writer opens it.
    std::ofstream(dir / "junk.mp4") << "junk";
    EXPECT_FALSE(Chapters::writeNow({mark(0)}, 1'000'000, dir / "junk.mp4"));
    EXPECT_EQ(bytes(dir / "junk.mp4"), "junk");
}

// The limit is inclusive: a title of exactly that length is stored whole. Waiting on result()
// blocks until the worker is done, and only then may the movie be read.
TEST(Chapters, TheLongestTitleFitsAndWritingRunsOnAWorker) {
    auto movie = copyOf(sourceMovie(), "chapters-long", "clip.mp4");
    const std::string longest(Chapters::longestTitle, 'y');
    auto written = Chapters::write({mark(0, longest)}, 2'000'000, movie).result();
    ASSERT_TRUE(written) << written.error().errorDescription;
    auto titles = testsupport::ffprobe(movie, {"-show_entries", "chapter_tags=title", "-of", "csv=p=0"});
    // The newline is ffprobe's own line end, not part of the title.
    EXPECT_EQ(titles, longest + "\n");
}
