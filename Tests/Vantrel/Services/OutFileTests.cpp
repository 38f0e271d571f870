#include <Vantrel/Services/OutFile.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

// A folder of its own for each test.
fs::path folder(const std::string& name) {
    auto path = testsupport::scratchDir() / ("outfile-" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

void write(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

size_t entries(const fs::path& dir) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

} // namespace

TEST(OutFile, PartialIsAHiddenNewSiblingWithTheDestinationsExtension) {
    struct Case {
        fs::path destination;
        std::string extension;
    } cases[] = {
        {"/movies/clip.mp4", ".mp4"}, {"/movies/clip.MOV", ".MOV"}, {"/movies/archive.tar.gz", ".gz"},
        {"/movies/plain", ""},        {"/movies/dotted.", ""},
    };
    for (const auto& c : cases) {
        std::set<std::string> names;
        for (int i = 0; i < 3; ++i) {
            auto partial = OutFile::partial(c.destination);
            EXPECT_EQ(partial.parent_path(), c.destination.parent_path());
            auto name = partial.filename().string();
            ASSERT_EQ(name.size(), 10 + 36 + c.extension.size()) << name;
            EXPECT_EQ(name.substr(0, 10), ".halvorin-");
            auto id = name.substr(10, 36);
            for (size_t k = 0; k < id.size(); ++k) {
                bool hyphen = k == 8 || k == 13 || k == 18 || k == 23;
                if (hyphen)
                    EXPECT_EQ(id[k], '-') << name;
                else
                    EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(id[k])) ||
                                (id[k] >= 'A' && id[k] <= 'F'))
                        << name;
            }
            EXPECT_EQ(name.substr(46), c.extension);
            names.insert(name);
        }
        EXPECT_EQ(names.size(), 3u) << "every call makes a new name";
    }
    auto dir = folder("partial");
    OutFile::partial(dir / "clip.mp4");
    EXPECT_EQ(entries(dir), 0u) << "nothing is created";
}

TEST(OutFile, PlaceMovesOrReplacesAndLeavesNoPartialBehind) {
    auto dir = folder("place");
    auto destination = dir / "clip.mp4";

    auto first = OutFile::partial(destination);
    write(first, "first");
    OutFile::place(first, destination);
    EXPECT_EQ(read(destination), "first");
    EXPECT_FALSE(fs::exists(first));

    auto second = OutFile::partial(destination);
    write(second, "second");
    fs::permissions(second, fs::perms::owner_read | fs::perms::owner_write);
    fs::permissions(destination, fs::perms::all);
    OutFile::place(second, destination);
    EXPECT_EQ(read(destination), "second");
    EXPECT_FALSE(fs::exists(second));
    EXPECT_EQ(fs::status(destination).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write)
        << "the new file's metadata only";
    EXPECT_EQ(entries(dir), 1u);
}

TEST(OutFile, PlaceOfAMissingPartialThrowsAndKeepsTheDestination) {
    auto dir = folder("missing");
    auto destination = dir / "older.mp4";
    write(destination, "older");
    auto partial = OutFile::partial(destination);
    try {
        OutFile::place(partial, destination);
        FAIL() << "placing a partial that was never written must throw";
    } catch (const FileError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "older.mp4 could not be put in place: No such file or directory.");
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
    EXPECT_EQ(read(destination), "older");

    // Into a folder that is gone: the partial stays for the caller to delete.
    auto stray = dir / "stray.mp4";
    write(stray, "stray");
    EXPECT_THROW(OutFile::place(stray, dir / "gone" / "clip.mp4"), FileError);
    EXPECT_EQ(read(stray), "stray");
}

TEST(OutFile, PlaceReplacesALinkItselfNeverWritingThroughIt) {
    auto dir = folder("links");
    auto elsewhere = folder("links-elsewhere");
    write(elsewhere / "source.mov", "source");

    // A link to another file: the link is replaced, the file it pointed to is untouched.
    auto linked = dir / "linked.mov";
    fs::create_symlink(elsewhere / "source.mov", linked);
    auto partial = OutFile::partial(linked);
    write(partial, "new");
    OutFile::place(partial, linked);
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(read(linked), "new");
    EXPECT_EQ(read(elsewhere / "source.mov"), "source");

    // A dangling link counts as a file that exists: it is replaced, and nothing appears where it pointed.
    auto dangling = dir / "dangling.mov";
    fs::create_symlink(elsewhere / "nowhere.mov", dangling);
    partial = OutFile::partial(dangling);
    write(partial, "fresh");
    OutFile::place(partial, dangling);
    EXPECT_FALSE(fs::is_symlink(dangling));
    EXPECT_EQ(read(dangling), "fresh");
    EXPECT_FALSE(fs::exists(elsewhere / "nowhere.mov"));

    // A folder under the chosen name is not replaced.
    fs::create_directories(dir / "folder.mov" / "inside");
    partial = OutFile::partial(dir / "folder.mov");
    write(partial, "x");
    EXPECT_THROW(OutFile::place(partial, dir / "folder.mov"), FileError);
    EXPECT_TRUE(fs::exists(dir / "folder.mov" / "inside"));
}

TEST(OutFile, SameByResolvedPathOrFileIdentity) {
    auto dir = folder("same");
    fs::create_directories(dir / "sub");
    write(dir / "a.mov", "movie");
    write(dir / "copy.mov", "movie");
    fs::create_hard_link(dir / "a.mov", dir / "hard.mov");
    fs::create_symlink(dir / "a.mov", dir / "link.mov");
    fs::create_directory_symlink(dir, dir / "alias"); // a folder reached through a link
    fs::create_symlink(dir / "gone.mov", dir / "dangling.mov");

    struct Case {
        fs::path a, b;
        bool same;
    } cases[] = {
        {dir / "a.mov", dir / "a.mov", true},
        {dir / "a.mov", dir / "link.mov", true},
        {dir / "alias" / "a.mov", dir / "a.mov", true},
        {dir / "sub" / ".." / "a.mov", dir / "a.mov", true},
        {dir / "." / "a.mov", dir / "a.mov", true},
        {dir / "a.mov", dir / "hard.mov", true},
        {dir / "link.mov", dir / "hard.mov", true},
        {dir / "a.mov", dir / "copy.mov", false},
        {dir / "none1.mov", dir / "none2.mov", false},
        {dir / "sub" / ".." / "none.mov", dir / "none.mov",
         true}, // by cleaning alone, nothing needs to exist
        {dir / "a.mov", dir / "none.mov", false},
        {dir / "dangling.mov", dir / "gone.mov", false},
        {dir / "dangling.mov", dir / "a.mov", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(OutFile::same(c.a, c.b), c.same) << c.a << " vs " << c.b;
        EXPECT_EQ(OutFile::same(c.b, c.a), c.same) << c.b << " vs " << c.a;
    }
}
