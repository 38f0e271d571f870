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

bool sendMail(const QString& filePath) {
    const QString program = xdgEmail();
    if (program.isEmpty())
        return false;
    // No shell; an absolute path cannot be taken for an option.
    return QProcess::startDetached(program,
                                   {QStringLiteral("--attach"), QFileInfo(filePath).absoluteFilePath()});
}

} // namespace desktop
