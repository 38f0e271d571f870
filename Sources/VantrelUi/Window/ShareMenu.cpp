/*
 * Offers a file's sharing actions in a menu that opens at a one-pixel widget. setShareFile fills
 * the menu, pops it up, and on the next turn of the event loop forgets the path and emits
 * shareCleared.
 */
#include <VantrelUi/Window/ShareMenu.h>

#include <VantrelUi/Window/MenuItem.h>

#include <Desktop/Sharing.h>

#include <QTimer>

namespace vantrel {

namespace ShareMenu {

void fill(QMenu& menu, const QString& path, bool mailAvailable, const Sinks& sinks) {
    menu.clear();
    const auto item = [&](const QString& title, const char* symbol,
                          const std::function<void(const QString&)>& sink) {
        // The sink and the path are captured as copies, since an item is chosen after fill has
        // returned. An item whose sink is empty still appears but does nothing.
        MenuItem::add(menu, title, QString::fromLatin1(symbol), [sink, path] {
            if (sink)
                sink(path);
        });
    };
    item(QStringLiteral("Open With\u2026"), "arrow.up.forward.app", sinks.openWith);
    item(QStringLiteral("Show in Folder"), "folder", sinks.showInFolder);
    item(QStringLiteral("Copy File"), "doc.on.doc", sinks.copyFile);
    if (mailAvailable)
        item(QStringLiteral("Email\u2026"), "envelope", sinks.email);
}

} // namespace ShareMenu

ShareAnchor::ShareAnchor(QWidget* parent) : QWidget(parent), mailAvailable_(desktop::canSendMail) {
    setObjectName(QStringLiteral("shareAnchor"));
    setFixedSize(1, 1);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    menu_ = new QMenu(this);
}

void ShareAnchor::setShareFile(const std::optional<QString>& path) {
    // Besides a missing or empty path, this ignores a repeat of the same path until the timer
    // below has cleared it.
    if (!path || path->isEmpty() || shown_ == path)
        return;
    shown_ = path;
    ShareMenu::fill(*menu_, *path, mailAvailable_ && mailAvailable_(), sinks_);
    menu_->popup(mapToGlobal(QPoint(0, 1)));
    emit menuShown(*path);
    // popup does not wait for the menu to close, so the request is cleared while the menu may
    // still be open. After that the same file can be shared again.
    QTimer::singleShot(0, this, [this] {
        shown_.reset();
        emit shareCleared();
    });
}

} // namespace vantrel
