// A list of connected applications with their icons, a Remove button each, and "Add App…".
#pragma once

#include <Vantrel/Look/WenloSettings.h>

#include <QIcon>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace vantrel {

// The icon an application entry names: an icon-theme name, or a picture file it points at. A missing entry,
// or an icon path that is no regular picture-sized file, gives the generic application icon.
QIcon applicationIcon(const QString& desktopFilePath);

class AppListView : public QWidget {
    Q_OBJECT
public:
    AppListView(const QString& intro, QWidget* parent = nullptr);

    // Rebuilds the rows when the list differs from the one shown.
    void setApps(const QList<ConnectedApp>& apps);
    const QList<ConnectedApp>& apps() const { return apps_; }
    QLabel* none() const { return none_; }
    QPushButton* addButton() const { return add_; }
    // The row of an application, by its identity; nothing when it is not shown.
    QWidget* row(const QUuid& id) const;

signals:
    void addClicked();
    void removeClicked(const QUuid& id);

private:
    QList<ConnectedApp> apps_;
    QVBoxLayout* rows_;
    QList<QWidget*> rowWidgets_;
    QLabel* none_;
    QPushButton* add_;
};

} // namespace vantrel
