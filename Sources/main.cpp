// Halvorin: cut, copy, and paste for a movie.
#include <Desktop/UserDefaults.h>
#include <Media/Logging.h>
#include <Vantrel/Document/Bench.h>
#include <Vantrel/Feedback/CrashReports.h>
#include <Vantrel/Feedback/FeedbackSender.h>
#include <Vantrel/Look/Theme.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/SelfTest/SelfTest.h>
#include <VantrelUi/Shell/AppShell.h>
#include <VantrelUi/Shell/QtPrompter.h>
#include <VantrelUi/Shell/SingleInstance.h>
#include <VantrelUi/Shell/TerminationSignals.h>
#include <VantrelUi/Shell/VantrelApp.h>
#include <VantrelUi/Window/FilmGate.h>
#include <VantrelUi/Window/WindowDressing.h>

#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstring>

namespace {

constexpr const char* usage =
    "Usage: halvorin [--help] [--self-test] [FILE...]\n"
    "Cut, copy, and paste for a movie.\n"
    "\n"
    "  --help       show this text and exit\n"
    "  --self-test  check the movie pipeline on movies made for it, print one line and\n"
    "               exit with status 0 when it passed, 1 when it failed\n"
    "  FILE...      movies or projects to open; when Halvorin is already running they open there\n";

// The film gate on the floor, for the window icon.
QIcon applicationIcon() {
    QIcon icon;
    for (int side : {32, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(vantrel::Theme::floor());
        painter.setPen(Qt::NoPen);
        painter.drawRoundedRect(QRectF(0, 0, side, side), side * 0.19, side * 0.19);
        vantrel::FilmGate gate;
        gate.setColors(QColor(0xE0, 0xB1, 0x5A), QColor(0x4E, 0x9A, 0x06));
        const double scale = side * 0.86 / 248.0;
        painter.translate((side - 248 * scale) / 2, (side - 140 * scale) / 2);
        painter.scale(scale, scale);
        gate.render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit is a write error like a full disk, which the writer reports and recovers from; by
    // default the signal would end the process with the partial file left and the edits lost.
    std::signal(SIGXFSZ, SIG_IGN);
    // Before any application object or display exists: the self-test needs neither, and a running
    // Halvorin must never swallow it.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--self-test") == 0)
            return vantrel::SelfTest::run();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(usage, stdout);
            return 0;
        }
    }
    // A crash leaves a report for the next bug note; nothing else on Linux keeps one for us.
    vantrel::CrashReports::install();
    // Broken or odd movies are reported in the window, not as decoder chatter in the terminal.
    media::routeLogging();

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("halvorin"));
    QApplication::setApplicationVersion(QStringLiteral(HALVORIN_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("halvorin"));
    QApplication::setQuitOnLastWindowClosed(false);

    // One Halvorin per user: a later launch hands its files over and ends.
    const QStringList paths =
        vantrel::SingleInstance::absolutePaths(QApplication::arguments().mid(1), QDir::currentPath());
    vantrel::SingleInstance instance;
    if (instance.start(paths) == vantrel::SingleInstance::Role::handed)
        return 0;

    vantrel::Theme::applyHouseStyle(app);
    QApplication::setWindowIcon(applicationIcon());
    vantrel::QtPrompter prompter;
    vantrel::Prompter::install(&prompter);

    vantrel::Bench& bench = vantrel::Bench::shared();
    vantrel::VantrelApp application(bench, vantrel::WenloSettings::shared(), vantrel::WenloLook::shared(),
                                    &prompter);
    vantrel::AppShell& shell = application.shell();
    shell.setSingleInstance(&instance);
    QObject::connect(&instance, &vantrel::SingleInstance::filesHanded, &shell, &vantrel::AppShell::openFiles);
    QObject::connect(&instance, &vantrel::SingleInstance::reopenAsked, &shell,
                     [&shell] { shell.handleReopen(shell.anyPlayerVisible()); });
    // SIGTERM and SIGINT take the road of Quit, without questions: exports stop and their files go.
    vantrel::TerminationSignals termination;
    QObject::connect(&termination, &vantrel::TerminationSignals::received, &shell,
                     [&shell] { shell.requestQuit(false); });
    // Notes kept from earlier launches are sent once the application runs.
    QTimer::singleShot(0, [] { vantrel::FeedbackSender::flushOutbox(); });

    shell.start(paths, desktop::UserDefaults::standard());
    return application.exec([] {
        vantrel::Prompter::install(nullptr);
        // The settings' last changes reach the file before the process ends.
        desktop::UserDefaults::standard().flush();
    });
}
