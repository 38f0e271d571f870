// The Pull, Push and Post menus: what they list is asked for when a menu opens, never while it is closed.
#pragma once

#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/Handoff.h>

#include <Desktop/Cameras.h>

#include <QList>
#include <QMenu>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

namespace vantrel::HandoffMenu {

struct PullChoices {
    QList<desktop::CameraDevice> cameras = {};
    QList<Handoff::Volume> volumes = {};
    QStringList recents = {}; // paths, in the order shown
};

struct PushChoices {
    QList<Handoff::Volume> volumes = {};
    QList<ConnectedApp> apps = {};
};

struct PostChoices {
    QList<Handoff::PostService> services = {}; // those that exist here, in catalogue order
    std::optional<QSet<QString>> socials = {}; // nothing: every service
    QList<ConnectedApp> apps = {};
    bool copy = true;
    bool other = true;
};

// What choosing an item asks for. A drive item hands over its folder, or nothing for "Choose a Folder…"
// (and for a drive that was unmounted while the menu was open).
struct PullSinks {
    std::function<void()> file, location, screen, photos;
    std::function<void(const QString& cameraID)> camera; // "" for the default camera
    std::function<void(const std::optional<QString>& folder)> drive;
    std::function<void(const QString& path)> recent;
};

struct PushSinks {
    std::function<void(const std::optional<QString>& folder)> drive;
    std::function<void(const ConnectedApp& app)> app;
    std::function<void()> anotherApp, settings;
};

struct PostSinks {
    std::function<void(const QString& serviceName)> service;
    std::function<void(const ConnectedApp& app)> app;
    std::function<void()> copy, other, settings;
};

// Each replaces the menu's items.
void fillPull(QMenu& menu, const PullChoices& choices, const PullSinks& sinks);
void fillPush(QMenu& menu, const PushChoices& choices, const PushSinks& sinks);
void fillPost(QMenu& menu, const PostChoices& choices, const PostSinks& sinks);
// The drive items Pull and Push share: one per volume, a divider when there is one, "Choose a Folder…".
void addDriveItems(QMenu& menu, const QList<Handoff::Volume>& volumes,
                   const std::function<void(const std::optional<QString>&)>& choose);

// The services Post offers: those whose name the user's set holds, all of them when there is no set.
QList<Handoff::PostService> offeredServices(const QList<Handoff::PostService>& services,
                                            const std::optional<QSet<QString>>& socials);

// Which menus can open.
inline bool pullEnabled(bool busy) {
    return !busy;
}
inline bool pushEnabled(bool hasMovie, bool busy) {
    return hasMovie && !busy;
}
inline bool postEnabled(bool hasMovie, bool busy) {
    return hasMovie && !busy;
}

} // namespace vantrel::HandoffMenu

namespace vantrel {

class ControlFace;
class ShareAnchor;
class WenloLook;

// Where the menus learn what exists when they open; each can be replaced (tests, other desktops).
struct HandoffSources {
    std::function<QList<desktop::CameraDevice>()> cameras = Handoff::cameras;
    std::function<QList<Handoff::Volume>()> volumes = Handoff::volumes;
    std::function<QStringList()> recents = Handoff::recentMovies;
    std::function<QList<Handoff::PostService>()> services = [] { return Handoff::postServices(); };
};

// Pull, Push and Post as faces with pull-down menus, and the share anchor beside them. Each menu is filled
// when it is about to show, from the sources and the preferences as they are then.
class HandoffMenus : public QWidget {
    Q_OBJECT
public:
    explicit HandoffMenus(WenloSettings& settings, HandoffSources sources = {}, QWidget* parent = nullptr,
                          WenloLook* look = nullptr);

    void setDocument(bool hasMovie, bool busy);

    ControlFace* pullFace() const { return faces_[0]; }
    ControlFace* pushFace() const { return faces_[1]; }
    ControlFace* postFace() const { return faces_[2]; }
    ShareAnchor* shareAnchor() const { return anchor_; }

    // The functions each menu runs when it is about to show.
    void fillPull(QMenu& menu);
    void fillPush(QMenu& menu);
    void fillPost(QMenu& menu);

signals:
    void pullFile();
    void pullLocation();
    void pullCamera(const QString& cameraID); // "" for the default camera
    void pullScreen();
    void pullPhotos();
    void pullDrive(const QString& folder); // "" for no folder
    void pullRecent(const QString& path);
    void pushDrive(const QString& folder); // "" for no folder
    void pushApp(const QString& path, const QString& name);
    void pushAnotherApp();
    void postService(const QString& serviceName);
    void postApp(const QString& path, const QString& name);
    void postCopy();
    void postOther();
    void settingsRequested();

private:
    ControlFace* makeFace(const QString& title, const QString& symbol, const QString& ink,
                          void (HandoffMenus::*fill)(QMenu&));

    WenloSettings& settings_;
    HandoffSources sources_;
    WenloLook* look_;
    ControlFace* faces_[3] = {};
    ShareAnchor* anchor_ = nullptr;
};

} // namespace vantrel
