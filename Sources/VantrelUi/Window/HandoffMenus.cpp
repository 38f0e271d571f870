/*
 * Builds the Pull, Push and Post buttons and fills their menus each time they open. The free
 * functions in HandoffMenu turn plain choices and callbacks into menu items and know nothing of
 * the widget. The widget's methods of the same names gather the current choices from sources_ and
 * settings_, wrap its signals as callbacks and pass both on. A click thus runs from the menu item
 * through a callback to a signal, and whoever listens does the work.
 */
#include <VantrelUi/Window/HandoffMenus.h>

#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/MenuItem.h>
#include <VantrelUi/Window/ShareMenu.h>

#include <Vantrel/Services/SocialCatalog.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace vantrel::HandoffMenu {

namespace {

// Calling an empty std::function throws, so an item whose callback was left unset does nothing
// instead.
template <typename Sink, typename... Args> void call(const Sink& sink, Args&&... args) {
    if (sink)
        sink(std::forward<Args>(args)...);
}

const QString appSymbol = QStringLiteral("arrow.up.forward.app");

} // namespace

// Shared by the Pull and Push menus. The callback gets the drive's path, or nullopt when no
// starting folder is given. The lambdas hold copies because they run long after this function and
// its arguments are gone.
void addDriveItems(QMenu& menu, const QList<Handoff::Volume>& volumes,
                   const std::function<void(const std::optional<QString>&)>& choose) {
    for (const Handoff::Volume& volume : volumes) {
        const QString path = volume.path;
        QAction* item = MenuItem::add(menu, volume.name, QStringLiteral("externaldrive"), [choose, path] {
            // A drive unmounted while the menu was open: start where "Choose a Folder…" starts.
            call(choose, QFileInfo(path).isDir() ? std::optional(path) : std::nullopt);
        });
        item->setData(path);
    }
    // Without drives the folder item stands alone, with no line above it.
    if (!volumes.isEmpty())
        menu.addSeparator();
    MenuItem::add(menu, QStringLiteral("Choose a Folder\u2026"), QStringLiteral("folder.badge.plus"),
                  [choose] { call(choose, std::nullopt); });
}

void fillPull(QMenu& menu, const PullChoices& choices, const PullSinks& sinks) {
    // The same menu is refilled at each opening, so the items of the last one have to go first or
    // they would pile up.
    menu.clear();
    MenuItem::add(menu, QStringLiteral("File\u2026"), QStringLiteral("folder"),
                  [f = sinks.file] { call(f); });
    MenuItem::add(menu, QStringLiteral("Web Address\u2026"), QStringLiteral("globe"),
                  [f = sinks.location] { call(f); });

    const auto camera = sinks.camera;
    // With one camera or none there is nothing to pick, so a single item stands for it: one camera
    // passes its own id, none passes an empty string. Two or more get a submenu with one item
    // each.
    if (choices.cameras.size() < 2) {
        const QString id = choices.cameras.isEmpty() ? QString() : choices.cameras.first().uniqueID;
        MenuItem::add(menu, QStringLiteral("Camera"), QStringLiteral("video"), [camera, id] {
            call(camera, id);
        })->setData(id);
    } else {
        QMenu* sub = MenuItem::addSubmenu(menu, QStringLiteral("Camera"), QStringLiteral("video"));
        for (const desktop::CameraDevice& device : choices.cameras) {
            const QString id = device.uniqueID;
            MenuItem::add(*sub, device.name, QStringLiteral("video"), [camera, id] {
                call(camera, id);
            })->setData(id);
        }
    }

    MenuItem::add(menu, QStringLiteral("Screen"), QStringLiteral("display"), [f = sinks.screen] { call(f); });
    MenuItem::add(menu, QStringLiteral("Photos"), QStringLiteral("photo.on.rectangle"),
                  [f = sinks.photos] { call(f); });
    addDriveItems(
        *MenuItem::addSubmenu(menu, QStringLiteral("Shared Drive"), QStringLiteral("externaldrive")),
        choices.volumes, sinks.drive);

    // No recent files means no Recent entry, rather than an empty submenu.
    if (!choices.recents.isEmpty()) {
        QMenu* sub =
            MenuItem::addSubmenu(menu, QStringLiteral("Recent"), QStringLiteral("clock.arrow.circlepath"));
        for (const QString& path : choices.recents) {
            // Only the last suffix is dropped from the label, so trip.day1.mov reads "trip.day1";
            // the callback still gets the full path.
            MenuItem::add(*sub, QFileInfo(path).completeBaseName(), QStringLiteral("film"),
                          [f = sinks.recent, path] { call(f, path); })
                ->setData(path);
        }
    }
}

void fillPush(QMenu& menu, const PushChoices& choices, const PushSinks& sinks) {
    menu.clear();
    addDriveItems(
        *MenuItem::addSubmenu(menu, QStringLiteral("Shared Drive"), QStringLiteral("externaldrive")),
        choices.volumes, sinks.drive);
    // The app is captured by value, since the choices are a temporary of the caller and are gone
    // by the time of the click.
    for (const ConnectedApp& app : choices.apps)
        MenuItem::add(menu, app.name, appSymbol, [f = sinks.app, app] { call(f, app); })->setData(app.id);
    MenuItem::add(menu, QStringLiteral("Another App\u2026"), appSymbol, [f = sinks.anotherApp] { call(f); });
    menu.addSeparator();
    MenuItem::add(menu, QStringLiteral("Settings\u2026"), QStringLiteral("gearshape"),
                  [f = sinks.settings] { call(f); });
}

// No set at all means no restriction, while an empty set offers nothing. The result keeps the
// order of the services, not that of the set: services A, B, C with the set {C, A} give A, C.
QList<Handoff::PostService> offeredServices(const QList<Handoff::PostService>& services,
                                            const std::optional<QSet<QString>>& socials) {
    QList<Handoff::PostService> offered;
    for (const Handoff::PostService& service : services)
        if (!socials || socials->contains(service.name))
            offered.append(service);
    return offered;
}

void fillPost(QMenu& menu, const PostChoices& choices, const PostSinks& sinks) {
    menu.clear();
    // Kept in a variable because the separator rule further down also needs to know whether any
    // service passed the filter.
    const QList<Handoff::PostService> offered = offeredServices(choices.services, choices.socials);
    for (const Handoff::PostService& service : offered) {
        const QString name = service.name;
        MenuItem::add(menu, service.title, SocialCatalog::symbol(name), [f = sinks.service, name] {
            call(f, name);
        })->setData(name);
    }
    for (const ConnectedApp& app : choices.apps)
        MenuItem::add(menu, app.name, appSymbol, [f = sinks.app, app] { call(f, app); })->setData(app.id);
    if (choices.copy)
        MenuItem::add(menu, QStringLiteral("Copy the File"), QStringLiteral("doc.on.doc"),
                      [f = sinks.copy] { call(f); });
    if (choices.other) {
        // The line divides "Other Service…" from the items above it, so it is added only when at
        // least one service, app or copy item is there.
        if (choices.copy || !offered.isEmpty() || !choices.apps.isEmpty())
            menu.addSeparator();
        MenuItem::add(menu, QStringLiteral("Other Service\u2026"), QStringLiteral("ellipsis.circle"),
                      [f = sinks.other] { call(f); });
    }
    menu.addSeparator();
    MenuItem::add(menu, QStringLiteral("Settings\u2026"), QStringLiteral("gearshape"),
                  [f = sinks.settings] { call(f); });
}

} // namespace vantrel::HandoffMenu

namespace vantrel {

// The three faces are stored by position, and setDocument relies on it: 0 is Pull, 1 is Push, 2 is
// Post.
HandoffMenus::HandoffMenus(WenloSettings& settings, HandoffSources sources, QWidget* parent, WenloLook* look)
    : QWidget(parent), settings_(settings), sources_(std::move(sources)), look_(look) {
    setObjectName(QStringLiteral("handoffMenus"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    faces_[0] = makeFace(QStringLiteral("Pull"), QStringLiteral("tray.and.arrow.down"),
                         QStringLiteral("pull"), &HandoffMenus::fillPull);
    faces_[1] = makeFace(QStringLiteral("Push"), QStringLiteral("tray.and.arrow.up"), QStringLiteral("push"),
                         &HandoffMenus::fillPush);
    faces_[2] = makeFace(QStringLiteral("Post"), QStringLiteral("square.and.arrow.up"),
                         QStringLiteral("post"), &HandoffMenus::fillPost);
    for (ControlFace* face : faces_)
        layout->addWidget(face, 0, Qt::AlignVCenter);
    anchor_ = new ShareAnchor(this);
    layout->addWidget(anchor_, 0, Qt::AlignVCenter);
    // Comes last because it goes through all three faces, which must exist by then. The bar starts
    // as if no movie were open and nothing were being written.
    setDocument(false, false);
}

// The ink string serves twice, as the object name and as the face's ink. The fill argument is the
// member function that will fill this face's menu.
ControlFace* HandoffMenus::makeFace(const QString& title, const QString& symbol, const QString& ink,
                                    void (HandoffMenus::*fill)(QMenu&)) {
    auto* face = new ControlFace(Qt::Horizontal, this, look_);
    face->setObjectName(ink);
    face->setInk(ink);
    face->setProperty("symbol", symbol);
    face->setToolTip(title);
    face->setAccessibleName(title);
    face->contentLayout()->setSpacing(4);
    face->addContent(new FaceSymbol(symbol, 14, face), 0, Qt::AlignVCenter);
    face->addContent(new QLabel(title, face), 0, Qt::AlignVCenter);
    face->addContent(new FaceSymbol(QStringLiteral("chevron.down"), 8, face), 0, Qt::AlignVCenter);
    face->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* menu = new QMenu(face);
    // Filling on aboutToShow rather than once here means a drive, camera or setting that has
    // changed since the last opening shows up without any update call.
    connect(menu, &QMenu::aboutToShow, this, [this, menu, fill] { (this->*fill)(*menu); });
    face->setMenu(menu);
    face->setPopupMode(QToolButton::InstantPopup);
    return face;
}

// Pull depends only on busy, so it can be offered with no movie open; Push and Post are also told
// whether there is one.
void HandoffMenus::setDocument(bool hasMovie, bool busy) {
    faces_[0]->setEnabled(HandoffMenu::pullEnabled(busy));
    faces_[1]->setEnabled(HandoffMenu::pushEnabled(hasMovie, busy));
    faces_[2]->setEnabled(HandoffMenu::postEnabled(hasMovie, busy));
}

void HandoffMenus::fillPull(QMenu& menu) {
    HandoffMenu::PullSinks sinks;
    sinks.file = [this] { emit pullFile(); };
    sinks.location = [this] { emit pullLocation(); };
    sinks.camera = [this](const QString& id) { emit pullCamera(id); };
    sinks.screen = [this] { emit pullScreen(); };
    sinks.photos = [this] { emit pullPhotos(); };
    sinks.drive = [this](const std::optional<QString>& folder) {
        // The signal carries a plain string, so an empty one stands for "no starting folder".
        emit pullDrive(folder.value_or(QString()));
    };
    sinks.recent = [this](const QString& path) { emit pullRecent(path); };
    // The choices are filled by position: cameras, volumes, recents. A change in the order of the
    // struct's fields has to be followed here, and likewise in the Push and Post versions.
    HandoffMenu::fillPull(menu, {sources_.cameras(), sources_.volumes(), sources_.recents()}, sinks);
}

void HandoffMenus::fillPush(QMenu& menu) {
    HandoffMenu::PushSinks sinks;
    sinks.drive = [this](const std::optional<QString>& folder) {
        emit pushDrive(folder.value_or(QString()));
    };
    // Listeners get the app's path and name; its id stays in the menu item's data.
    sinks.app = [this](const ConnectedApp& app) { emit pushApp(app.path, app.name); };
    sinks.anotherApp = [this] { emit pushAnotherApp(); };
    sinks.settings = [this] { emit settingsRequested(); };
    HandoffMenu::fillPush(menu, {sources_.volumes(), settings_.pushApps()}, sinks);
}

void HandoffMenus::fillPost(QMenu& menu) {
    HandoffMenu::PostSinks sinks;
    sinks.service = [this](const QString& name) { emit postService(name); };
    sinks.app = [this](const ConnectedApp& app) { emit postApp(app.path, app.name); };
    sinks.copy = [this] { emit postCopy(); };
    sinks.other = [this] { emit postOther(); };
    // Push and Post share this one signal, so a listener cannot tell which menu asked for the
    // settings.
    sinks.settings = [this] { emit settingsRequested(); };
    // The socials are handed over as they are, unset or not, and fillPost does the filtering.
    HandoffMenu::fillPost(menu,
                          {sources_.services(), settings_.socials(), settings_.postApps(),
                           settings_.postCopy(), settings_.postOther()},
                          sinks);
}

} // namespace vantrel
