/*
 * Shows connected applications as rows with an icon, a name, a path and a Remove button, and finds
 * the icon that a desktop entry names. The view never edits its list: the buttons only emit
 * signals, and the rows change when setApps() is called with a different list. Each row carries
 * its application's id as object name, which is how row() finds it.
 */
#include <VantrelUi/Settings/AppListView.h>

#include <VantrelUi/Settings/SettingsPageView.h>

#include <Desktop/DesktopEntry.h>
#include <Vantrel/Look/Icons.h>
#include <Vantrel/Look/Theme.h>

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {
constexpr int iconSize = 28;
// An icon file larger than this is no icon; reading it would stall the window.
constexpr qint64 largestIconFile = 4 * 1024 * 1024;
} // namespace

QIcon applicationIcon(const QString& desktopFilePath) {
    QIcon generic = QIcon::fromTheme(QStringLiteral("application-x-executable"));
    // The icon theme may lack the generic icon, so a drawn one stands in.
    if (generic.isNull())
        generic = Icons::icon(u"arrow.up.forward.app", Theme::dim(), iconSize);
    const auto entry = desktop::readDesktopEntry(desktopFilePath);
    if (!entry || entry->icon.isEmpty())
        return generic;
    const QString& icon = entry->icon;
    if (QFileInfo(icon).isAbsolute()) {
        // Only a plain file of a sensible size: never a device, a pipe or a folder.
        const QFileInfo file(icon);
        // The limit is inclusive: a file of exactly 4,194,304 bytes is still used.
        if (file.isFile() && file.size() <= largestIconFile)
            return QIcon(file.absoluteFilePath());
        return generic;
    }
    // A relative path is neither a theme name nor a place that can be resolved here.
    if (icon.contains(QLatin1Char('/')))
        return generic;
    return QIcon::fromTheme(icon, generic);
}

AppListView::AppListView(const QString& intro, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(introLabel(intro, this));
    none_ = introLabel(QStringLiteral("None yet."), this);
    column->addWidget(none_);
    rows_ = new QVBoxLayout;
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(10);
    column->addLayout(rows_);
    add_ = new QPushButton(Icons::icon(u"plus", palette().color(QPalette::ButtonText), 16),
                           QStringLiteral("Add App\u2026"), this);
    add_->setObjectName(QStringLiteral("addApp"));
    connect(add_, &QPushButton::clicked, this, &AppListView::addClicked);
    auto* addRow = new QHBoxLayout;
    addRow->addWidget(add_);
    addRow->addStretch(1);
    column->addLayout(addRow);
    none_->setVisible(true);
}

QWidget* AppListView::row(const QUuid& id) const {
    for (QWidget* w : rowWidgets_)
        if (w->objectName() == id.toString(QUuid::WithoutBraces))
            return w;
    return nullptr;
}

void AppListView::setApps(const QList<ConnectedApp>& apps) {
    none_->setVisible(apps.isEmpty());
    // An equal list keeps its rows, which saves reading the desktop entries and icons again.
    if (apps == apps_ && rowWidgets_.size() == apps.size())
        return;
    apps_ = apps;
    // Later, not now: the Remove button being clicked may be in one of these rows.
    for (QWidget* old : rowWidgets_) {
        // Deletion waits for the event loop, so the old row is hidden and taken out of the layout
        // now. Otherwise it would show beside the new rows for a moment.
        old->hide();
        rows_->removeWidget(old);
        old->deleteLater();
    }
    rowWidgets_.clear();
    for (const ConnectedApp& app : apps_) {
        auto* row = new QWidget(this);
        row->setObjectName(app.id.toString(QUuid::WithoutBraces));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        auto* icon = new QLabel(row);
        icon->setFixedSize(iconSize, iconSize);
        icon->setPixmap(applicationIcon(app.path).pixmap(iconSize, iconSize));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto* words = new QVBoxLayout;
        words->setSpacing(2);
        auto* name = new QLabel(app.name, row);
        // Without this, QLabel would guess the format and could render markup in an application's
        // name.
        name->setTextFormat(Qt::PlainText);
        name->setObjectName(QStringLiteral("name"));
        QLabel* path = footnoteLabel(app.path, row);
        path->setObjectName(QStringLiteral("path"));
        path->setWordWrap(false);
        path->setToolTip(app.path);
        // With a minimum of 1 and an ignored width, a long path is cut off instead of widening the
        // page. The tooltip shows it in full.
        path->setMinimumWidth(1);
        path->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        words->addWidget(name);
        words->addWidget(path);
        line->addLayout(words, 1);
        auto* remove = new QPushButton(Icons::icon(u"trash", palette().color(QPalette::ButtonText), 16),
                                       QStringLiteral("Remove"), row);
        remove->setObjectName(QStringLiteral("remove"));
        // The click comes long after this loop, and by then app may refer to a replaced list, so
        // the handler keeps its own copy of the id.
        const QUuid id = app.id;
        connect(remove, &QPushButton::clicked, this, [this, id] { emit removeClicked(id); });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        rows_->addWidget(row);
        rowWidgets_.append(row);
    }
}

} // namespace vantrel
