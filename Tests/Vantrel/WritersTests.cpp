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

enum class Refusal { fullDisk, readOnlyFolder };

} // namespace

TEST(WholeFiles, EveryWriterLeavesTheOlderFileAndSaysWhy) {
    docfixture::Desk desk;
    const QByteArray largeNote(4000, 'n');
    struct Writer {
        const char* name;
        std::string file; // the target's name in its folder
        // Writes new bytes over the target; what the user is told.
        std::function<QString(const fs::path& target)> write;
    };
    const Writer writers[] = {
        {"project", "cut.halvorin",
         [&](const fs::path& target) {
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
         [&](const fs::path& target) {
             desktop::UserDefaults defaults(text(target));
             defaults.set(QStringLiteral("feedbackEmail"), QString(4000, u'a'));
             EXPECT_FALSE(defaults.flush());
             return defaults.takeNotice();
         }},
        {"feedback note", "n.json",
         [&](const fs::path& target) {
             FeedbackSender::setOutboxForTesting(text(target.parent_path()));
             FeedbackSender::queue(largeNote, QStringLiteral("n"));
             return QString(); // a note that cannot be kept says nothing
         }},
        {"still", "cut-frame.png",
         [&](const fs::path& target) { return StillFrame::writePng(noise(), target).value_or(QString()); }},
    };
    struct Case {
        const char* writer;
        Refusal refusal;
        QString sentence;
    } cases[] = {
        {"project", Refusal::fullDisk, "Could not save the project."},
        {"project", Refusal::readOnlyFolder, "Could not save the project."},
        {"settings", Refusal::fullDisk, "The settings could not be saved: File too large."},
        {"settings", Refusal::readOnlyFolder, "The settings could not be saved: Permission denied."},
        {"feedback note", Refusal::fullDisk, ""},
        {"feedback note", Refusal::readOnlyFolder, ""},
        {"still", Refusal::fullDisk, "cut-frame.png could not be written: File too large."},
        {"still", Refusal::readOnlyFolder, "cut-frame.png could not be written: Permission denied."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.writer) +
                     (c.refusal == Refusal::fullDisk ? " on a full disk" : " read-only"));
        if (c.refusal == Refusal::readOnlyFolder && testsupport::writesAnywhere())
            continue;
        const auto writer = std::find_if(std::begin(writers), std::end(writers),
                                         [&](const Writer& w) { return std::string(w.name) == c.writer; });
        ASSERT_NE(writer, std::end(writers));
        const auto folder = testsupport::freshDir("writers");
        const fs::path target = folder / writer->file;
        const std::string old = R"({"older": "bytes"})";
        std::ofstream(target, std::ios::binary) << old;
        QString said;
        {
            std::optional<testsupport::FileSizeLimit> full;
            std::optional<testsupport::ReadOnlyFolder> locked;
            if (c.refusal == Refusal::fullDisk)
                full.emplace(fullAt);
            else
                locked.emplace(folder);
            said = writer->write(target);
        }
        EXPECT_EQ(said.toStdString(), c.sentence.toStdString());
        EXPECT_EQ(testsupport::fileBytes(target), old);
        EXPECT_EQ(testsupport::entries(folder), std::vector<std::string>{writer->file})
            << "nothing is left beside it";
    }
}
