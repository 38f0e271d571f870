// The one way a whole file is written: the new bytes all reach the disk under a hidden name before they take
// the target's, and whatever fails leaves the target as it was and nothing beside it.
#include <Desktop/WholeFile.h>

#include <TestSupport.h>

#include <QFile>

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using desktop::WholeFile::Readers;
namespace fs = std::filesystem;

namespace {

// Gives the permission bits with the set-id and sticky bits (mask 07777), or -1 when stat fails, a
// value no case expects. stat follows links, so a link answers with the mode of its target.
int modeOf(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before its permissions are narrowed. The other order would fail for an owner-read-only file.
// Setting the permissions replaces the whole mode, so the umask has no say in what a case starts
// from.
void makeFile(const fs::path& path, const std::string& bytes, fs::perms perms) {
    std::ofstream(path, std::ios::binary) << bytes;
    fs::permissions(path, perms);
}

const fs::perms readWrite = fs::perms::owner_read | fs::perms::owner_write;
// 0644, the mode the owner-only case must narrow and the link test must find unchanged.
const fs::perms shared = readWrite | fs::perms::group_read | fs::perms::others_read;

// What stands in the way while the file is written. Root writes into read-only folders and files, so those
// cases are skipped for root.
enum class Refusal { none, fullDisk, readOnlyFolder, readOnlyFile };

} // namespace

// Each case prepares a fresh folder, notes what is in it, writes under one kind of refusal and
// compares. A case that expects an error wants the folder and the old bytes as they were; one that
// expects success wants the new bytes, the mode and a single entry.
TEST(WholeFile, WritesTheWholeFileOrLeavesTheOldOne) {
    // Longer than the old "old" and than the 1000 byte limit of the full disk case, so that write
    // is stopped by the limit partway.
    const std::string longer(8000, 'n');
    struct Case {
        const char* name;
        // Prepares the folder; gives the path to write.
        std::function<fs::path(const fs::path& folder)> prepare;
        Readers readers;
        Refusal refusal;
        int error; // 0: written
        int mode;  // of the written file, when it was
    } cases[] = {
        {"over a file",
         [](const fs::path& f) {
             // 0640 is neither the 0600 of an owner-only file nor the 0644 a new file gets under a
             // umask of 022, so finding it afterwards shows that the old file's mode was carried
             // over.
             makeFile(f / "a", "old", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
             return f / "a";
         },
         Readers::usual, Refusal::none, 0, 0640},
        {"owner-only over a shared file",
         [](const fs::path& f) {
             // The old file is 0644 and the result must be 0600: asking for owner-only outweighs
             // the mode of the file being replaced.
             makeFile(f / "a", "old", shared);
             return f / "a";
         },
         Readers::ownerOnly, Refusal::none, 0, 0600},
        {"a new owner-only file", [](const fs::path& f) { return f / "a"; }, Readers::ownerOnly,
         Refusal::none, 0, 0600},
        {"a full disk",
         [](const fs::path& f) {
             // A file size limit plays the full disk, which is why the expected error is EFBIG and
             // not ENOSPC.
             makeFile(f / "a", "old", shared);
             return f / "a";
         },
         Readers::usual, Refusal::fullDisk, EFBIG, 0},
        {"a read-only folder",
         [](const fs::path& f) {
             // The file itself may be written; it is the folder that refuses a new name.
             makeFile(f / "a", "old", shared);
             return f / "a";
         },
         Readers::usual, Refusal::readOnlyFolder, EACCES, 0},
        {"a file its owner made read-only",
         [](const fs::path& f) {
             // The folder stays writable, and a rename needs rights on the folder alone, so it
             // could replace this file. Expecting EACCES means the file's own permission has to be
             // honoured as well.
             makeFile(f / "a", "old", fs::perms::owner_read);
             return f / "a";
         },
         Readers::usual, Refusal::readOnlyFile, EACCES, 0},
        {"a folder by that name",
         [](const fs::path& f) {
             fs::create_directory(f / "a");
             return f / "a";
         },
         Readers::usual, Refusal::none, EISDIR, 0},
        {"no folder", [](const fs::path& f) { return f / "missing" / "a"; }, Readers::usual, Refusal::none,
         ENOENT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if ((c.refusal == Refusal::readOnlyFolder || c.refusal == Refusal::readOnlyFile) &&
            testsupport::writesAnywhere())
            continue;
        const auto folder = testsupport::freshDir("whole");
        const fs::path path = c.prepare(folder);
        // Taken after the case has prepared its folder, so the file or folder it made counts as
        // belonging there.
        const auto before = testsupport::entries(folder);
        // A folder or a missing path has no bytes to read; old then stays empty and the comparison
        // below is passed over.
        const std::string old = fs::is_regular_file(path) ? testsupport::fileBytes(path) : std::string();
        std::optional<desktop::WholeFile::Failure> failure;
        {
            // Both guards live until the end of this block, so the limit and the lock are gone
            // before the folder is inspected and the next case starts. The failure is declared
            // outside to outlast them.
            std::optional<testsupport::FileSizeLimit> full;
            std::optional<testsupport::ReadOnlyFolder> locked;
            if (c.refusal == Refusal::fullDisk)
                full.emplace(1000);
            if (c.refusal == Refusal::readOnlyFolder)
                locked.emplace(folder);
            failure = desktop::WholeFile::write(QString::fromStdString(path.string()),
                                                QByteArray::fromStdString(longer), c.readers);
        }
        EXPECT_EQ(failure ? failure->error : 0, c.error);
        if (c.error) {
            EXPECT_EQ(testsupport::entries(folder), before) << "nothing is left beside it";
            if (fs::is_regular_file(path)) {
                EXPECT_EQ(testsupport::fileBytes(path), old);
            }
            continue;
        }
        EXPECT_EQ(testsupport::fileBytes(path), longer);
        EXPECT_EQ(modeOf(path), c.mode);
        EXPECT_EQ(testsupport::entries(folder), std::vector<std::string>{"a"});
    }
}

TEST(WholeFile, ALinkStaysALinkAndItsFileTakesTheBytes) {
    const auto folder = testsupport::freshDir("linked");
    makeFile(folder / "real", "old", shared);
    // The link's target is relative, so it is resolved from the link's own folder, not from the
    // working directory.
    fs::create_symlink("real", folder / "link");
    // The result is empty when the write succeeded, so false means no failure.
    EXPECT_FALSE(desktop::WholeFile::write(QString::fromStdString((folder / "link").string()), "new"));
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(testsupport::fileBytes(folder / "real"), "new");
    EXPECT_EQ(modeOf(folder / "real"), 0644);
    EXPECT_EQ(testsupport::entries(folder), (std::vector<std::string>{"link", "real"}));
}

TEST(WholeFile, AFailureSaysWhyInTheSystemsWords) {
    // Paired by index with the words below; a new error needs an entry in both arrays.
    const desktop::WholeFile::Failure cases[] = {{ENOSPC}, {EFBIG}, {EACCES}, {EROFS}};
    const char* words[] = {"No space left on device", "File too large", "Permission denied",
                           "Read-only file system"};
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].reason(), QString::fromLatin1(words[i]));
}
