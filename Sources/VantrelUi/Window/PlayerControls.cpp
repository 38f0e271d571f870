/*
 * Ties one document to the transport row, the edit bar and the hand-off menus, in both directions.
 * Document signals refresh what the controls show, and control signals become calls on the
 * document or requests emitted for whoever owns the window. Wiring also pushes the present values
 * once, because signals report only later changes. The three controls have to exist before wiring
 * begins, since the menus sit in the transport row and an editing refresh reaches both the edit
 * bar and the menus.
 */
#include <VantrelUi/Window/PlayerControls.h>

#include <VantrelUi/Window/ShareMenu.h>
#include <VantrelUi/Window/TransportRow.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>
#include <Vantrel/Document/Prompter.h>
#include <Vantrel/Look/WenloLook.h>
#include <Vantrel/Look/WenloSettings.h>

#include <Desktop/DesktopEntry.h>
#include <Desktop/FileManager.h>

namespace vantrel {

// A snapshot taken by value: it does not follow the document, so refreshEditing() asks for a new
// one at each change.
EditState editState(const PlayerModel& model) {
    const auto& reel = model.reel();
    return {.hasMovie = model.hasMovie(),
            .canCut = model.canCut(),
            .canPaste = model.canPaste(),
            .hasSelection = reel.selection.has_value(),
            .busy = model.busy(),
            .loop = reel.loop,
            .selectionOnly = reel.playSelectionOnly};
}

PlayerControls::PlayerControls(PlayerModel& model, QWidget* window)
    : PlayerControls(model, window, Options{}) {}

// The bench is looked for in order: the one in the options, then the document's own, then the
// shared one. Settings fall back to the document's. Both are kept as references, so they must
// outlive this object.
PlayerControls::PlayerControls(PlayerModel& model, QWidget* window, Options options)
    : QObject(window), model_(&model), bench_(options.bench   ? *options.bench
                                              : model.bench() ? *model.bench()
                                                              : Bench::shared()),
      settings_(options.settings ? *options.settings : model.settings()) {
    transport_ = new TransportRow(window, options.look);
    editBar_ = new EditBar(window, options.look);
    // Only the sources member is moved from, so options.look can still be read in the same call.
    handoff_ = new HandoffMenus(settings_, std::move(options.sources), transport_, options.look);
    transport_->setHandoffMenus(handoff_);

    wireTransport();
    wireEditBar();
    wireHandoff();
    wireShare();
}

void PlayerControls::wireTransport() {
    PlayerModel& m = *model_;
    // The document is held by a QPointer and may go before the row does, so the refreshers test it
    // first. Mute and volume share one refresher because the row takes them together.
    const auto sound = [this] {
        if (model_)
            transport_->setSound(model_->muted(), model_->volume());
    };
    const auto time = [this] {
        if (model_)
            transport_->setTimeText(model_->timeText());
    };
    connect(&m, &PlayerModel::playingChanged, transport_, &TransportRow::setPlaying);
    connect(&m, &PlayerModel::mutedChanged, transport_, sound);
    connect(&m, &PlayerModel::volumeChanged, transport_, sound);
    connect(&m, &PlayerModel::timeTextChanged, transport_, time);
    transport_->setPlaying(m.playing());
    sound();
    time();

    // With the document as context object, Qt drops this connection when the document is
    // destroyed, so the captured reference is not used after that.
    connect(transport_, &TransportRow::playPauseClicked, &m, [&m] { m.playing() ? m.pause() : m.play(); });
    connect(transport_, &TransportRow::muteClicked, &m, &PlayerModel::toggleMute);
    connect(transport_, &TransportRow::volumeEdited, &m, &PlayerModel::setVolume);
    connect(transport_, &TransportRow::timeClicked, &m, &PlayerModel::cycleReadout);
    connect(transport_, &TransportRow::settingsClicked, this, &PlayerControls::settingsRequested);
    connect(transport_, &TransportRow::bugClicked, this, &PlayerControls::bugRequested);
    connect(transport_, &TransportRow::featureClicked, this, &PlayerControls::featureRequested);
}

void PlayerControls::wireEditBar() {
    PlayerModel& m = *model_;
    const auto tools = [this] { editBar_->setTools(settings_.shownTools(), settings_.toolWords()); };
    connect(&settings_, &WenloSettings::changed, editBar_, tools);
    tools();

    // The rules read the reel (not its playhead), the stream flag, the busy flag and the shared clipboard.
    connect(&m, &PlayerModel::reelChanged, this, &PlayerControls::refreshEditing);
    connect(&m, &PlayerModel::remoteChanged, this, &PlayerControls::refreshEditing);
    connect(&m, &PlayerModel::busyChanged, this, &PlayerControls::refreshEditing);
    connect(&bench_, &Bench::scrapChanged, this, &PlayerControls::refreshEditing);
    refreshEditing();

    // Properties opens a window rather than editing, so it leaves as a signal and does not go
    // through perform(), whose case for it does nothing.
    connect(editBar_, &EditBar::toolTriggered, this, [this](EditTool tool) {
        if (tool == EditTool::properties)
            emit propertiesRequested();
        else if (model_)
            perform(*model_, tool);
    });
    connect(editBar_, &EditBar::pictureChosen, &m, &PlayerModel::applyPicture);
}

void PlayerControls::refreshEditing() {
    if (!model_)
        return;
    const EditState state = editState(*model_);
    editBar_->setState(state);
    handoff_->setDocument(state.hasMovie, state.busy);
}

// Only routes: the document decides whether a command applies (a busy document, an empty clipboard).
void PlayerControls::perform(PlayerModel& m, EditTool tool) {
    // There is no default case, so a compiler that checks enum switches can point out a tool added
    // without a route.
    switch (tool) {
    case EditTool::cut:
        return m.cut();
    case EditTool::copy:
        return m.copy();
    case EditTool::paste:
        return m.paste();
    case EditTool::delete_:
        return m.deleteSelection();
    case EditTool::trim:
        return m.trim();
    case EditTool::split:
        return m.split();
    case EditTool::setIn:
        return m.setIn();
    case EditTool::setOut:
        return m.setOut();
    case EditTool::pasteEnd:
        return m.pasteAtEnd();
    case EditTool::fit:
        return m.fitIntoSelection();
    case EditTool::selectAll:
        return m.selectAll();
    case EditTool::selectNone:
        return m.selectNone();
    case EditTool::frame:
        return m.copyFrame();
    case EditTool::mark:
        return m.addMark();
    // The flag is the direction: true turns right in rotate() and means horizontal in flip().
    case EditTool::rotateLeft:
        return m.rotate(false);
    case EditTool::rotateRight:
        return m.rotate(true);
    case EditTool::flipH:
        return m.flip(true);
    case EditTool::flipV:
        return m.flip(false);
    case EditTool::loop:
        return m.toggleLoop();
    case EditTool::selection:
        return m.toggleSelectionOnly();
    case EditTool::snap:
        return m.snapToSilence();
    case EditTool::trimSilence:
        return m.trimSilence();
    case EditTool::beat:
        return m.cutOnTheBeat();
    case EditTool::short_:
        return m.makeShort();
    case EditTool::size:
    case EditTool::properties:
        return; // a menu, and a window the shell opens
    }
}

void PlayerControls::wireHandoff() {
    PlayerModel& m = *model_;
    // An empty string from the menus stands for no particular place or camera. The document takes
    // an optional, so "" becomes nullopt and "/media/stick" stays that path.
    const auto folder = [](const QString& path) {
        return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    };
    HandoffMenus* h = handoff_;
    connect(h, &HandoffMenus::pullFile, &m, &PlayerModel::openPanel);
    // Raises a flag only; the window watching the document makes the sheet.
    connect(h, &HandoffMenus::pullLocation, &m, [&m] { m.setShowLocation(true); });
    connect(h, &HandoffMenus::pullCamera, &m, [&m, folder](const QString& id) { m.beginCamera(folder(id)); });
    connect(h, &HandoffMenus::pullScreen, &m, &PlayerModel::pullScreen);
    connect(h, &HandoffMenus::pullPhotos, &m, &PlayerModel::pullPhotos);
    connect(h, &HandoffMenus::pullDrive, &m,
            [&m, folder](const QString& path) { m.pullFromVolume(folder(path)); });
    connect(h, &HandoffMenus::pullRecent, &m, [&m](const QString& path) { m.open(path); });
    connect(h, &HandoffMenus::pushDrive, &m,
            [&m, folder](const QString& path) { m.pushToFolder(folder(path)); });
    connect(h, &HandoffMenus::pushApp, &m, &PlayerModel::pushToSavedApp);
    connect(h, &HandoffMenus::pushAnotherApp, &m, &PlayerModel::pushToApp);
    connect(h, &HandoffMenus::postService, &m, &PlayerModel::post);
    connect(h, &HandoffMenus::postApp, &m, &PlayerModel::postToSavedApp);
    connect(h, &HandoffMenus::postCopy, &m, &PlayerModel::postCopy);
    connect(h, &HandoffMenus::postOther, &m, &PlayerModel::postOther);
    connect(h, &HandoffMenus::settingsRequested, this, &PlayerControls::settingsRequested);
}

void PlayerControls::wireShare() {
    PlayerModel& m = *model_;
    ShareAnchor* anchor = handoff_->shareAnchor();
    ShareMenu::Sinks sinks;
    // The sinks are moved into the anchor and are not connections, so nothing drops them when the
    // document goes. They hold a QPointer copy and test it instead of capturing m.
    QPointer<PlayerModel> model = model_;
    sinks.openWith = [model](const QString& path) {
        if (!model)
            return;
        Prompter* prompter = model->prompter();
        // A missing prompter and a panel without an answer both end as nullopt, which does
        // nothing; a failure is told only when an app was chosen and did not start.
        const auto app =
            prompter ? prompter->chooseOpen(Panels::chooseApplication(QStringLiteral("Choose App"), {}))
                     : std::nullopt;
        if (app && !desktop::openWith(*app, path))
            model->fail(desktop::applicationName(*app) + QStringLiteral(" could not be opened."));
    };
    sinks.showInFolder = [](const QString& path) { desktop::revealInFileManager(path); };
    sinks.copyFile = [](const QString& path) { desktop::copyFileToClipboard(path); };
    sinks.email = [model](const QString& path) {
        if (model)
            model->mailPosted(path);
    };
    anchor->setSinks(std::move(sinks));

    // An empty URL is not a local file, so clearing the share URL below does not come back to the
    // anchor as a new file.
    const auto show = [anchor](const QUrl& url) {
        if (url.isLocalFile())
            anchor->setShareFile(url.toLocalFile());
    };
    connect(&m, &PlayerModel::shareURLChanged, anchor, show);
    connect(anchor, &ShareAnchor::shareCleared, &m, [&m] { m.setShareURL(QUrl()); });
    show(m.shareURL());
}

} // namespace vantrel
