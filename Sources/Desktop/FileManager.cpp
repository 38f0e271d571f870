/*
 * Passes files and folders to the desktop through Qt's URL opener, a D-Bus call and the clipboard.
 * revealInFileManager does not wait for the reply: its fallback runs at once when there is no
 * session bus, and otherwise later from the event loop if the call fails.
 */
#include <Desktop/FileManager.h>

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace desktop {

void openFolder(const QString& folderPath) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(folderPath));
}

void revealInFileManager(const QString& filePath, std::function<void(const QString& folder)> fallback) {
    const QFileInfo info(filePath);
    const QString absolute = info.absoluteFilePath();
    const QString folder = info.absolutePath();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        if (fallback)
            fallback(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(absolute).toString(QUrl::FullyEncoded)} << QString();
    // The limit of 5000 ms turns a silent file manager into an error, which starts the fallback.
    // The watcher has no parent and outlives this function, so its handler holds its own copies
    // and deletes it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [folder, fallback = std::move(fallback)](QDBusPendingCallWatcher* w) {
                         if (w->isError() && fallback)
                             fallback(folder);
                         w->deleteLater();
                     });
}

void copyFileToClipboard(const QString& filePath) {
    // The clipboard needs a GUI application; under a plain QCoreApplication the cast gives null
    // and nothing is copied.
    auto* guiApp = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!guiApp)
        return;
    const QUrl url = QUrl::fromLocalFile(QFileInfo(filePath).absoluteFilePath());
    auto* data = new QMimeData;
    data->setUrls({url});
    // The form GNOME-style file managers read to paste a copy.
    data->setData(QStringLiteral("x-special/gnome-copied-files"), "copy\n" + url.toEncoded());
    // The clipboard takes ownership of the data, so it is not deleted here.
    QGuiApplication::clipboard()->setMimeData(data);
}

} // namespace desktop
