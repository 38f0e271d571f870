// A Halvorin whose chapter step never returns: it opens a movie, marks it, pushes it into a folder and, once
// the chapters are being written, quits by the road of a termination signal. The shell tests time its end.
// Arguments: the movie, the folder, a settings file.
#include <Desktop/RecentDocuments.h>
#include <Desktop/UserDefaults.h>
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
#include <thread>

namespace {

std::atomic<bool> writingChapters{false};

vantrel::Chapters::Written neverReturns(const std::vector<VantrelKit::Mark>&, std::int64_t,
                                        const std::filesystem::path&) {
    writingChapters = true;
    for (;;)
        std::this_thread::sleep_for(std::chrono::hours(1));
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
    QApplication app(argc, argv);
    const QStringList arguments = app.arguments().mid(1);
    if (arguments.size() < 3)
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
    vantrel::ExportEngine::chapterWriter = neverReturns;

    vantrel::VantrelApp application(bench, settings, look, &prompter);
    vantrel::AppShell& shell = application.shell();
    shell.environment = {&settings, &recent, &prompter, nullptr, {}};
    shell.exportJoinLimitMs = 1000;
    vantrel::PlayerModel& model = shell.openPlayer()->model();
    const int before = model.buildGeneration();
    model.open(arguments.at(0));
    if (!waitUntil([&] { return model.buildGeneration() > before && !model.isOpening(); }))
        return 3;
    model.addMark();
    model.pushToFolder(arguments.at(1));
    if (!waitUntil([] { return writingChapters.load(); }))
        return 4;
    QTimer::singleShot(0, &shell, [&shell] { shell.requestQuit(false); });
    return application.exec();
}
