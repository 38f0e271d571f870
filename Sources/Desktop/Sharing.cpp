#include <Desktop/Sharing.h>

#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace desktop {

namespace {
QString xdgEmail() {
    return QStandardPaths::findExecutable(QStringLiteral("xdg-email"));
}
} // namespace

bool canSendMail() {
    return !xdgEmail().isEmpty();
}

void sendMail(const QString& filePath, std::function<void()> failed) {
    const QString program = xdgEmail();
    if (program.isEmpty()) {
        failed();
        return;
    }
    // No shell; an absolute path cannot be taken for an option. A mail program may keep its launcher
    // running until the message is sent, so the process lives on its own and only its end is heard.
    auto* process = new QProcess;
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::finished, [process, failed](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            failed();
        process->deleteLater();
    });
    QObject::connect(process, &QProcess::errorOccurred, [process, failed](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        failed();
        process->deleteLater();
    });
    process->start(program, {QStringLiteral("--attach"), QFileInfo(filePath).absoluteFilePath()});
}

} // namespace desktop
