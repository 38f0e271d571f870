// Opens the feedback window and tells how many notes wait to be sent.
#pragma once

#include <VantrelUi/Settings/SettingsPageView.h>

#include <functional>

class QLabel;

namespace vantrel {

class NotesPage : public SettingsPageView {
    Q_OBJECT
public:
    // How many notes wait in the outbox; read each time the page is drawn.
    using QueuedCount = std::function<qint64()>;

    NotesPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent = nullptr);
    void setQueuedCount(QueuedCount count);
    void refresh() override;
    QLabel* waiting() const { return waiting_; }

signals:
    void reportBugRequested();
    void requestFeatureRequested();

protected:
    void showEvent(QShowEvent* event) override;

private:
    QueuedCount count_;
    QLabel* waiting_;
};

} // namespace vantrel
