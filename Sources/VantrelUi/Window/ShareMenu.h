// The share menu that stands in for a system share picker: it opens by itself beside the hand-off menus
// whenever the document publishes a new movie to share.
#pragma once

#include <QMenu>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel {

namespace ShareMenu {

struct Sinks {
    std::function<void(const QString&path)> openWith, showInFolder, copyFile, email;
};

// Open With…, Show in Folder, Copy File, and Email… when mail can be sent here.
void fill(QMenu& menu, const QString& path, bool mailAvailable, const Sinks& sinks);

} // namespace ShareMenu

// A 1×1 anchor: given a file to share it pops the share menu up below itself, once per file given, and on
// the next turn of the event loop asks for the file to be cleared.
class ShareAnchor : public QWidget {
    Q_OBJECT
public:
    explicit ShareAnchor(QWidget* parent = nullptr);

    void setSinks(ShareMenu::Sinks sinks) { sinks_ = std::move(sinks); }
    void setMailProbe(std::function<bool()> probe) { mailAvailable_ = std::move(probe); }

    // Nothing, or the same file again before the clearing ran, shows nothing.
    void setShareFile(const std::optional<QString>& path);
    QMenu* menu() const { return menu_; }

signals:
    void menuShown(const QString& path);
    // The document's file to share should be cleared now.
    void shareCleared();

private:
    ShareMenu::Sinks sinks_;
    std::function<bool()> mailAvailable_;
    std::optional<QString> shown_;
    QPointer<QMenu> menu_;
};

} // namespace vantrel
