// The settings window: a sidebar of seven pages and the chosen page, every control writing to the stores at
// once.
#pragma once

#include <VantrelUi/Settings/AppChooser.h>
#include <VantrelUi/Settings/NotesPage.h>
#include <VantrelUi/Settings/SettingsPage.h>

#include <Vantrel/Look/WenloSettings.h>
#include <Vantrel/Services/SocialCatalog.h>

#include <QWidget>

#include <array>

class QLabel;
class QListWidget;
class QScrollArea;

namespace vantrel {

class SettingsPageView;
class WenloLook;

class VantrelSettings : public QWidget {
    Q_OBJECT
public:
    static constexpr int columnWidth = 560; // the controls, never wider
    static constexpr int padding = 24;

    VantrelSettings(WenloSettings& wenlo, WenloLook& look,
                    SocialCatalog::ServiceProbe probe = SocialCatalog::platformService,
                    QWidget* parent = nullptr);

    SettingsPage page() const { return page_; }
    void showPage(SettingsPage page);

    // The panel behind "Add App…"; the Qt one unless another is given.
    void setAppChooser(AppChooser chooser) { chooser_ = std::move(chooser); }
    // The number of notes waiting in the outbox, for the Notes page; none until one is given.
    void setQueuedCount(NotesPage::QueuedCount count);

    SettingsPageView* pageView(SettingsPage page) const { return pages_[std::size_t(page)]; }
    QLabel* heading() const { return heading_; }
    QListWidget* sidebar() const { return sidebar_; }
    QWidget* detailColumn() const { return column_; }

signals:
    // The Notes page's buttons: open the feedback window of that kind, or bring it forward.
    void reportBugRequested();
    void requestFeatureRequested();

private:
    void addApp(WenloSettings::AppList list);
    void refreshPages();
    // The tint, the heading and every page in the colours of the current style.
    void followLook();

    WenloSettings& wenlo_;
    WenloLook& look_;
    SettingsPage page_ = SettingsPage::playback;
    AppChooser chooser_ = chooseAppFile;
    QListWidget* sidebar_;
    QScrollArea* detail_;
    QWidget* column_;
    QLabel* heading_;
    std::array<SettingsPageView*, 7> pages_{};
};

} // namespace vantrel
