/*
 * Supplies the real services behind the self-test. real() fills a Road with the tools' functions
 * and with export_() fixed at the highest quality. export_() composes the reel, hands the parts to
 * an export session and blocks until that session has ended. run() joins this Road with the
 * system's temporary folder and the standard streams.
 */
#include <Vantrel/SelfTest/SelfTest.h>
#include <Vantrel/Services/Composer.h>

#include <Media/ExportSession.h>

#include <QDir>

#include <future>

namespace vantrel::SelfTest {

namespace fs = std::filesystem;

void export_(const VantrelKit::Reel& reel, const fs::path& path, media::Preset preset,
             media::FileType fileType) {
    auto built = Composer::buildNow(reel);
    if (!built)
        throw fromBuild(built.error());
    auto session = media::ExportSession::make(built->composition, preset);
    if (!session)
        throw Failure("no export session");
    session->outputPath = path.string();
    session->outputFileType = fileType;
    session->videoComposition = built->video;
    session->frameGrid = built->frames;
    std::promise<void> ended;
    // The callback holds a reference to `ended` on this stack, so the function must not return
    // before the wait below is over.
    session->exportAsynchronously([&ended] { ended.set_value(); });
    ended.get_future().wait();
    const auto status = session->status();
    if (status == media::ExportStatus::completed)
        return;
    // Any status but completed is a failure, even when the session gives no error.
    const auto error = session->error();
    throw Failure("status " + std::to_string(static_cast<int>(status)) + ": " +
                  (error ? detail(fromMedia(*error)) : std::string("no error")));
}

Road Road::real() {
    Road road;
    road.exportMovie = [](const VantrelKit::Reel& reel, const fs::path& path, media::FileType type) {
        export_(reel, path, media::Preset::highestQuality, type);
    };
    road.writeChapters = SelfTest::writeChapters;
    road.place = SelfTest::place;
    road.same = SelfTest::same;
    road.sample = SelfTest::sample;
    road.hasPicture = SelfTest::hasPicture;
    return road;
}

int run() {
    return run(Road::real(), QDir::tempPath().toStdString(), stdout, stderr);
}

} // namespace vantrel::SelfTest
