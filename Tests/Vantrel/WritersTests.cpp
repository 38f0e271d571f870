// Every whole file the application writes (project, settings, feedback note, still), on a full disk and in a
// folder that cannot be written: each says what it says, the older file keeps its bytes, and nothing is left
// beside it.
#include "DocumentFixture.h"

#include <Vantrel/Document/StillFrame.h>
#include <Vantrel/Feedback/FeedbackSender.h>

#include <QImage>
#include <QRandomGenerator>

#include <fstream>
#include <functional>
#include <map>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace vantrel;
namespace fs = std::filesystem;

namespace {

QString text(const fs::path& path) {
    return QString::fromStdString(path.string());
}

// Files may not grow past this while a case writes; every writer below writes more than this.
constexpr rlim_t fullAt = 1000;

// A reel whose project file is several times larger than the disk takes.
VantrelKit::Reel longReel() {
    VantrelKit::Reel reel = VantrelKit::Reel::opened("/movies/long.mov", 60 * testsupport::second);
    for (int i = 0; i < 40; ++i)
        reel.marks.push_back(
            {VantrelKit::Uuid::random(), i * testsupport::second, "Marker " + std::to_string(i)});
    return reel;
}

// A picture whose PNG is far larger than the disk takes: noise does not compress.
QImage noise() {
    QImage picture(64, 64, QImage::Format_RGB32);
    QRandomGenerator random(7);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, random.generate() | 0xFF000000u);
    return picture;
}

// A full disk is a file-size limit here; noByteLeft takes not even a lock file's few bytes, as on a disk with
// 0 bytes free.
enum class Refusal { fullDisk, noByteLeft, readOnlyFolder };

const char* described(Refusal refusal) {
    switch (refusal) {
    case Refusal::fullDisk:
        return " on a full disk";
    case Refusal::noByteLeft:
        return " with no byte left";
    case Refusal::readOnlyFolder:
        return " read-only";
    }
    return "";
}

struct Writer {
    const char* name;
    std::string file; // the target's name in its folder
    // Writes new bytes over the target; what the user is told.
    std::function<QString(const fs::path& target)> write;
};

std::vector<Writer> everyWriter(docfixture::Desk& desk) {
    return {
        {"project", "cut.halvorin",
         [&desk](const fs::path& target) {
             auto model = desk.document();
             model->setReel(longReel());
             model->setDirty(true);
             desk.prompter.savePaths = {text(target)};
             EXPECT_FALSE(model->saveProjectModal());
             EXPECT_TRUE(model->dirty());
             EXPECT_TRUE(model->problem());
             return model->message();
         }},
        {"settings", "settings.json",
         [](const fs::path& target) {
             desktop::UserDefaults defaults(text(target));
             defaults.set(QStringLiteral("feedbackEmail"), QString(4000, u'a'));
             EXPECT_FALSE(defaults.flush());
             return defaults.takeNotice();
         }},
        {"feedback note", "n.json",
         [](const fs::path& target) {
             FeedbackSender::setOutboxForTesting(text(target.parent_path()));
             return FeedbackSender::queue(QByteArray(4000, 'n'), QStringLiteral("n")).value_or(QString());
         }},
        {"still", "cut-frame.png",
         [](const fs::path& target) { return StillFrame::writePng(noise(), target).value_or(QString()); }},
    };
}

const std::string olderBytes = R"({"older": "bytes"})";

// The writer's target in the folder, holding older bytes.
fs::path olderFile(const fs::path& folder, const Writer& writer) {
    fs::create_directories(folder);
    std::ofstream(folder / writer.file, std::ios::binary) << olderBytes;
    return folder / writer.file;
}

// What a writer that was refused must leave: the older file as it was and nothing beside it.
void expectLeftAlone(const fs::path& target) {
    EXPECT_EQ(testsupport::fileBytes(target), olderBytes);
    EXPECT_EQ(testsupport::entries(target.parent_path()),
              std::vector<std::string>{target.filename().string()})
        << "nothing is left beside it";
}

} // namespace

TEST(WholeFiles, EveryWriterLeavesTheOlderFileAndSaysWhy) {
    docfixture::Desk desk;
    const auto writers = everyWriter(desk);
    struct Case {
        const char* writer;
        Refusal refusal;
        QString sentence;
    } cases[] = {
        {"project", Refusal::fullDisk, "Could not save the project. File too large."},
        {"project", Refusal::noByteLeft, "Could not save the project. File too large."},
        {"project", Refusal::readOnlyFolder, "Could not save the project. Permission denied."},
        {"settings", Refusal::fullDisk, "The settings could not be saved: File too large."},
        {"settings", Refusal::noByteLeft, "The settings could not be saved: File too large."},
        {"settings", Refusal::readOnlyFolder, "The settings could not be saved: Permission denied."},
        {"feedback note", Refusal::fullDisk, "The note could not be saved: File too large."},
        {"feedback note", Refusal::noByteLeft, "The note could not be saved: File too large."},
        {"feedback note", Refusal::readOnlyFolder, "The note could not be saved: Permission denied."},
        {"still", Refusal::fullDisk, "cut-frame.png could not be written: File too large."},
        {"still", Refusal::noByteLeft, "cut-frame.png could not be written: File too large."},
        {"still", Refusal::readOnlyFolder, "cut-frame.png could not be written: Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writer) + described(c.refusal));
        if (c.refusal == Refusal::readOnlyFolder && testsupport::writesAnywhere())
            continue;
        const auto writer = std::find_if(writers.begin(), writers.end(),
                                         [&](const Writer& w) { return std::string(w.name) == c.writer; });
        ASSERT_NE(writer, writers.end());
        const auto folder = testsupport::freshDir("writers");
        const fs::path target = olderFile(folder, *writer);
        QString said;
        {
            std::optional<testsupport::FileSizeLimit> full;
            std::optional<testsupport::ReadOnlyFolder> locked;
            if (c.refusal == Refusal::readOnlyFolder)
                locked.emplace(folder);
            else
                full.emplace(c.refusal == Refusal::fullDisk ? fullAt : 0);
            said = writer->write(target);
        }
        EXPECT_EQ(said.toStdString(), c.sentence.toStdString());
        expectLeftAlone(target);
    }
}

// A disk with no byte free, for real: a small memory file system, filled up, in a mount namespace of a child
// run of this test (where the system lets a process have one). Every writer names the full disk; the
// settings do not blame a lock held by another program.
TEST(WholeFiles, OnADiskWithNoByteFreeEveryWriterSaysSo) {
    constexpr const char* inside = "HALVORIN_FULL_DISK";
    if (const char* mounted = std::getenv(inside)) {
        docfixture::Desk desk;
        const auto writers = everyWriter(desk);
        std::vector<fs::path> targets;
        for (const Writer& writer : writers)
            targets.push_back(olderFile(fs::path(mounted) / "folders" / writer.file, writer));
        {
            const int filler =
                ::open((fs::path(mounted) / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_GE(filler, 0);
            const std::string block(4096, '\0');
            while (::write(filler, block.data(), block.size()) > 0) {
            }
            EXPECT_EQ(errno, ENOSPC);
            ::close(filler);
        }
        const std::map<std::string, std::string> sentences{
            {"project", "Could not save the project. No space left on device."},
            {"settings", "The settings could not be saved: No space left on device."},
            {"feedback note", "The note could not be saved: No space left on device."},
            {"still", "cut-frame.png could not be written: the disk is full."},
        };
        for (std::size_t i = 0; i < writers.size(); ++i) {
            SCOPED_TRACE(writers[i].name);
            EXPECT_EQ(writers[i].write(targets[i]).toStdString(), sentences.at(writers[i].name));
            expectLeftAlone(targets[i]);
        }
        return;
    }
    const auto self = fs::read_symlink("/proc/self/exe");
    const auto mountPoint = testsupport::freshDir("no-byte-free");
    const auto child = testsupport::run(
        "/bin/sh", {"-c",
                    "unshare -rm true 2>/dev/null || exit 77\n"
                    "exec unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs \"$1\" || exit 77\n"
                    "HALVORIN_FULL_DISK=\"$1\" exec \"$2\" --gtest_filter=WholeFiles.OnADiskWithNoByteFree*' "
                    "sh \"$1\" \"$2\"",
                    "sh", mountPoint.string(), self.string()});
    if (child.status == 77)
        GTEST_SKIP() << "no mount namespace here for a disk to fill";
    EXPECT_EQ(child.status, 0) << child.out << child.err;
}
