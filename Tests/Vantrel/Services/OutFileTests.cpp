#include <Media/EncodeMux.h>
#include <Vantrel/Services/OutFile.h>

#include <TestSupport.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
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

// Partials left by a crash or a kill go the next time anything writes into their folder: the engine's
// writers and the document's alike, by one name pattern; a partial being written is locked and stays.
TEST(OutFile, WritingIntoAFolderRemovesOldUnlockedPartialsOfOursOnly) {
    const std::string uuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
    const auto stale = std::chrono::file_clock::now() - std::chrono::hours(25);
    struct Writer {
        std::string name;
        std::function<void(const fs::path& folder)> write;
    } writers[] = {
        {"partial name", [](const fs::path& dir) { OutFile::partial(dir / "cut.mp4"); }},
        {"engine writer",
         [](const fs::path& dir) {
             media::VideoEncoding video;
             video.width = 64;
             video.height = 48;
             auto mux =
                 media::EncodeMux::open((dir / "movie.mp4").string(), media::FileType::mpeg4, video, {});
             ASSERT_TRUE(mux) << mux.error().text;
         }},
    };
    for (const auto& writer : writers) {
        SCOPED_TRACE(writer.name);
        const auto dir = folder("sweep");
        struct Entry {
            std::string name;
            bool old;
            bool removed;
        } entries[] = {
            {".halvorin-" + uuid + ".mp4", true, true},
            {".halvorin-" + uuid.substr(0, 35) + "1", true, true},
            {".halvorin-" + uuid.substr(0, 35) + "2.mov", false, false}, // may still be written
            {".halvorin-" + uuid.substr(0, 35) + "3.mp4", true, false},  // locked below: being written
            {".halvorin-0f8fad5b-d9cb-469f-a165-70867728950e.mp4", true, false},
            {".halvorin-notes.mp4", true, false},
            {"clip.mp4", true, false},
        };
        for (const auto& e : entries) {
            write(dir / e.name, "half a movie");
            if (e.old)
                fs::last_write_time(dir / e.name, stale);
        }
        // A link or a folder with our name is never ours to remove.
        fs::create_directory(dir / (".halvorin-" + uuid.substr(0, 35) + "4"));
        fs::create_symlink(dir / "clip.mp4", dir / (".halvorin-" + uuid.substr(0, 35) + "5.mp4"));
        const int held = ::open((dir / entries[3].name).c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(::flock(held, LOCK_EX), 0);

        writer.write(dir);
        ::close(held);
        for (const auto& e : entries)
            EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
        EXPECT_TRUE(fs::is_directory(dir / (".halvorin-" + uuid.substr(0, 35) + "4")));
        EXPECT_TRUE(fs::is_symlink(dir / (".halvorin-" + uuid.substr(0, 35) + "5.mp4")));
    }
}

TEST(OutFile, APartialIsLockedWhileItIsWrittenAndFollowsThePattern) {
    const auto dir = folder("locked");
    const auto lockedByOthers = [](const fs::path& path) {
        const int fd = ::open(path.c_str(), O_RDONLY);
        const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) != 0;
        if (fd >= 0)
            ::close(fd);
        return locked;
    };
    const auto named = [&](const fs::path& partial, const std::string& extension) {
        const auto name = partial.filename().string();
        EXPECT_EQ(name.rfind(".halvorin-", 0), 0u) << name;
        EXPECT_EQ(name.size(), 46 + extension.size()) << name;
        EXPECT_EQ(name.substr(46), extension) << name;
    };
    {
        media::OutputFile file((dir / "engine.mov").string());
        ASSERT_TRUE(fs::exists(file.writingPath()));
        EXPECT_TRUE(lockedByOthers(file.writingPath()));
        named(file.writingPath(), ".mov");
        ASSERT_TRUE(file.commit().ok());
        EXPECT_TRUE(fs::exists(dir / "engine.mov"));
    }
    {
        OutFile::Writing writing(dir / "document.mp4");
        EXPECT_TRUE(lockedByOthers(writing.path()));
        named(writing.path(), ".mp4");
        write(writing.path(), "a movie");
        OutFile::place(writing.path(), dir / "document.mp4");
        EXPECT_EQ(read(dir / "document.mp4"), "a movie");
    }
    EXPECT_EQ(entries(dir), 2u) << "nothing else is left";
}
