// What every settings page shares: a column of controls that read the stores when drawn and write back at
// once.
#pragma once

#include <QColor>
#include <Vantrel/Look/WenloSettings.h>

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <utility>

class QBoxLayout;
class QCheckBox;
class QComboBox;
class QLabel;
class QVBoxLayout;

namespace vantrel {

class AppListView;
class WenloLook;

// The buttons colour of the current style: headings and the window's tint.
QColor headingColor(const WenloLook& look);

// Body text in the dim colour; the caption-sized form is a footnote. Plain text, never markup.
QLabel* introLabel(const QString& text, QWidget* parent = nullptr);
QLabel* footnoteLabel(const QString& text, QWidget* parent = nullptr);

class SettingsPageView : public QWidget {
    Q_OBJECT
public:
    SettingsPageView(WenloSettings& wenlo, WenloLook& look, int spacing, QWidget* parent = nullptr);

    // Reads the stores into every control; a page that changes shape does so here.
    virtual void refresh();

signals:
    // "Add App…" was pressed under one of the two application lists.
    void addAppRequested(WenloSettings::AppList list);

protected:
    QVBoxLayout* column() const { return column_; }
    void onRefresh(std::function<void()> reader) { readers_.append(std::move(reader)); }

    QLabel* addIntro(const QString& text);
    QLabel* addFootnote(const QString& text);
    // A headline in the heading colour, which follows the style.
    QLabel* addHeading(const QString& text);
    // A check box with a symbol; `id` names it among the page's controls.
    QCheckBox* addToggle(const QString& id, const QString& text, const QString& symbol,
                         std::function<bool()> read, std::function<void(bool)> write,
                         QBoxLayout* into = nullptr);
    // A titled pop-up of choices, each standing for a whole number.
    QComboBox* addPicker(const QString& id, const QString& title,
                         const QList<std::pair<QString, int>>& choices, std::function<int()> read,
                         std::function<void(int)> write);

    // The applications of one list with their Remove buttons and "Add App…", following the store.
    AppListView* addAppList(WenloSettings::AppList list, const QString& intro);

    WenloSettings& wenlo_;
    WenloLook& look_;

private:
    QVBoxLayout* column_;
    QList<std::function<void()>> readers_;
};

} // namespace vantrel
