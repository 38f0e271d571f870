// A Halvorin whose chapter step writes a partial and then hangs: it opens a movie, marks it, pushes it into a
// folder and, once the chapters are being written, quits by the road of a termination signal. The shell tests
// time its end and look for what it left.
// Arguments: the movie, the folder, a settings file.
#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>
#include <Media/PartialFile.h>
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/ExportEngine.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <VantrelUi/Shell/VantrelApp.h>
#include <VantrelUi/Window/PlayerWindow.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> writingChapters{false};

// Writes a real partial beside the movie, as the chapter rewrite does, and then hangs until it is cancelled;
// its partial goes as the rewrite's does.
vantrel::Chapters::Written hangs(const std::vector<VantrelKit::Mark>&, std::int64_t,
                                 const std::filesystem::path& path, const std::atomic<bool>* cancel) {
    media::PartialFile partial(path);
    if (std::FILE* file = std::fopen(partial.path().c_str(), "wb")) {
        std::fputs("chapters", file);
        std::fclose(file);
    }
    writingChapters = true;
    while (!cancel || !cancel->load())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return vantrel::Chapters::Failure{"it was stopped"};
}

// Saves into the one file it was given; asks nothing else.
struct SavesInto : vantrel::Prompter {
    QString file;
    int ask(const vantrel::Question& question) override { return question.dismissed; }
    std::optional<QString> chooseOpen(const vantrel::OpenPanel&) override { return std::nullopt; }
    std::optional<QString> chooseSave(const vantrel::SavePanel&) override { return file; }
};

bool waitUntil(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 60'000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return done();
}

} // namespace

int main(int argc, char** argv) {
    // Said only by a process that ends whole: one cut off at the quit's deadline runs no exit handler.
    std::atexit([] {
        std::fputs("whole\n", stdout);
        std::fflush(stdout);
    });
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    // The movie, the folder, a settings file; or "--opening", a project, a settings file and the
    // milliseconds after which it quits while the project opens.
    const bool opening = arguments.value(0) == QStringLiteral("--opening");
    if (arguments.size() < (opening ? 4 : 3))
        return 2;
    desktop::UserDefaults defaults(arguments.at(2));
    vantrel::WenloLook look(defaults);
    vantrel::WenloSettings settings(defaults, look);
    desktop::RecentDocuments recent(defaults);
    SavesInto prompter;
    prompter.file = arguments.at(1) + QStringLiteral("/chaptered.mp4");
    vantrel::Bench bench;
    settings.setWriteChapters(true);
    settings.setHandoffCopies(false); // a copy of the picture gets no chapters
    vantrel::ExportEngine::chapterWriter = hangs;

    vantrel::VantrelApp application(bench, settings, look, &prompter);
    vantrel::AppShell& shell = application.shell();
    shell.environment = {&settings, &recent, &prompter, nullptr, {}};
    shell.exportJoinLimitMs = 1000;
    vantrel::PlayerModel& model = shell.openPlayer()->model();
    // Says when it asks to quit, on the clock every process reads, so the test can time the rest.
    const auto quit = [&shell] {
        QElapsedTimer now;
        now.start();
        std::printf("quit %lld\n", static_cast<long long>(now.msecsSinceReference()));
        std::fflush(stdout);
        shell.requestQuit(false);
    };
    if (opening) {
        model.open(arguments.at(1));
        QTimer::singleShot(arguments.at(3).toInt(), &shell, quit);
        return application.exec();
    }
    const int before = model.buildGeneration();
    model.open(arguments.at(0));
    if (!waitUntil([&] { return model.buildGeneration() > before && !model.isOpening(); }))
        return 3;
    model.addMark();
    model.pushToFolder(arguments.at(1));
    if (!waitUntil([] { return writingChapters.load(); }))
        return 4;
    QTimer::singleShot(0, &shell, quit);
    return application.exec();
}
