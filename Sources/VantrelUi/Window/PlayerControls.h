// The transport row, the edit bar and the hand-off menus of one player window, tied to its document: the
// document's narrow signals refresh what each shows, and the controls' intents become document operations.
#pragma once

#include <VantrelUi/Window/EditBar.h>
#include <VantrelUi/Window/HandoffMenus.h>

#include <QObject>
#include <QPointer>

namespace vantrel {

class Bench;
class PlayerModel;
class TransportRow;
class WenloLook;
class WenloSettings;

// What the edit rules read of a document now.
EditState editState(const PlayerModel& model);

class PlayerControls : public QObject {
    Q_OBJECT
public:
    struct Options {
        Bench* bench = nullptr;            // null: the application's bench
        WenloSettings* settings = nullptr; // null: the application's preferences
        WenloLook* look = nullptr;         // null: the application's look
        HandoffSources sources;
    };

    // The controls are made as children of `window`; put transportRow() and editBar() in its layout.
    PlayerControls(PlayerModel& model, QWidget* window);
    PlayerControls(PlayerModel& model, QWidget* window, Options options);

    TransportRow* transportRow() const { return transport_; }
    EditBar* editBar() const { return editBar_; }
    HandoffMenus* handoffMenus() const { return handoff_; }

    // Runs an edit tool's button on the document, as a click does.
    static void perform(PlayerModel& model, EditTool tool);

signals:
    void settingsRequested();
    void bugRequested();
    void featureRequested();
    void propertiesRequested();

private:
    void wireTransport();
    void wireEditBar();
    void wireHandoff();
    void wireShare();
    void refreshEditing();

    QPointer<PlayerModel> model_;
    Bench& bench_;
    WenloSettings& settings_;
    TransportRow* transport_;
    EditBar* editBar_;
    HandoffMenus* handoff_;
};

} // namespace vantrel
