/*
 * Turns the command table into one QAction per command and carries each out. A triggered action
 * goes to perform, which picks a shell hook, the focused text field or the bench's active
 * document. State flows the other way: signals from the bench and the followed document lead to
 * refresh, which sets what is enabled and how it is titled. Undo and redo stand apart, as the undo
 * group makes and updates their actions and follow chooses its active stack. Each document window
 * must be passed to attach, or its shortcuts and undo stack stay unknown here.
 */
#include <VantrelUi/Shell/Actions.h>

#include <VantrelUi/Window/KeyFilter.h>
#include <VantrelUi/Window/MenuItem.h>
#include <VantrelUi/Window/NewMovieSheet.h>
#include <VantrelUi/Window/PlayerControls.h>

#include <Vantrel/Document/Bench.h>
#include <Vantrel/Document/PlayerModel.h>

#include <QAction>
#include <QApplication>
#include <QChildEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QUndoGroup>
#include <QUndoStack>

namespace vantrel {

namespace {

// The actions whose closure PlayerReopen holds; it goes with them.
const Actions* reopenOwner = nullptr;

QWidget* focusedTextField() {
    QWidget* focus = QApplication::focusWidget();
    return KeyFilter::editsText(focus) ? focus : nullptr;
}

} // namespace

// A group passed in stays with its owner; without one, a new group is made as a child of this
// object.
Actions::Actions(Bench& bench, ShellHooks hooks, QUndoGroup* undoGroup, QObject* parent)
    : QObject(parent), bench_(bench), hooks_(std::move(hooks)),
      undo_(undoGroup ? undoGroup : new QUndoGroup(this)) {
    PlayerReopen::open = hooks_.newPlayer;
    reopenOwner = this;

    for (const CommandInfo& entry : Commands::table()) {
        QAction* action = nullptr;
        if (entry.command == Command::undo)
            action = undo_->createUndoAction(this);
        else if (entry.command == Command::redo)
            action = undo_->createRedoAction(this);
        else {
            action = new QAction(QString::fromUtf8(entry.title), this);
            // Copied for the closure, which outlives the loop's reference to the table entry.
            const Command command = entry.command;
            connect(action, &QAction::triggered, this, [this, command] { perform(command); });
        }
        // The symbol is a C string, and an empty one means the command has no icon.
        if (*entry.symbol)
            MenuItem::setSymbol(*action, QString::fromLatin1(entry.symbol));
        action->setShortcut(Commands::key(entry.command));
        // A window shortcut fires only in windows that hold the action, which is why attach adds
        // them all to each window.
        action->setShortcutContext(Qt::WindowShortcut);
        // Keeps the table's title as a fixed name, while refresh may change the visible text with
        // the state.
        action->setObjectName(QString::fromUtf8(entry.title));
        actions_.insert(static_cast<int>(entry.command), action);
    }

    connect(&bench_, &Bench::tickChanged, this, [this] {
        // The undo stack and the document's signals are switched first, then the actions are
        // brought up to date.
        follow(bench_.active());
        refresh();
    });
    connect(&bench_, &Bench::scrapChanged, this, &Actions::refresh);
    connect(&bench_, &Bench::parkedChanged, this, &Actions::refresh);
    follow(bench_.active());
    refresh();
}

Actions::~Actions() {
    // If a later Actions has put its own closure in PlayerReopen, that one is left alone.
    if (reopenOwner == this) {
        PlayerReopen::open = nullptr;
        reopenOwner = nullptr;
    }
}

// Makes a window's keys and undo history work with the shared actions. The stack joins the group
// before follow runs, so that it can become the active one if its document is active. A document
// without a stack is accepted and adds none.
void Actions::attach(QWidget* window, PlayerModel& model) {
    if (QUndoStack* stack = model.undoStack())
        undo_->addStack(stack);
    addShortcutsTo(window);
    window->installEventFilter(this);
    follow(bench_.active());
}

bool Actions::eventFilter(QObject* watched, QEvent* event) {
    // A sheet is modal for its window, whose keys it takes: Close Window and Quit go on working there.
    if (event->type() == QEvent::ChildPolished)
        if (auto* sheet = qobject_cast<SheetDialog*>(static_cast<QChildEvent*>(event)->child()))
            sheet->addActions({action(Command::closeWindow), action(Command::quit)});
    // The filter only listens: every event still goes on to the window. It waits for ChildPolished
    // because on ChildAdded the sheet may not be fully constructed, and the cast would then fail.
    return QObject::eventFilter(watched, event);
}

void Actions::addShortcutsTo(QWidget* window) const {
    for (QAction* action : actions_)
        window->addAction(action);
}

void Actions::follow(PlayerModel* model) {
    // Set before the early return on purpose. A document can change its undo target while staying
    // the followed one, and the remoteChanged handler below calls follow with the same model just
    // to pick up the new target.
    undo_->setActiveStack(model ? model->undoTarget() : nullptr);
    if (model == followed_)
        return;
    // Drops the previous document's signals, or a background document would go on triggering
    // refreshes.
    for (const auto& connection : followConnections_)
        disconnect(connection);
    followConnections_.clear();
    followed_ = model;
    if (!model)
        return;
    // The reel's narrow signal: a playhead moving while playing is not a change of the reel.
    followConnections_ << connect(model, &PlayerModel::reelChanged, this, &Actions::refresh)
                       << connect(model, &PlayerModel::remoteChanged, this,
                                  [this] {
                                      follow(followed_);
                                      refresh();
                                  })
                       << connect(model, &PlayerModel::busyChanged, this, &Actions::refresh);
}

// No active document gives an empty state, which Commands receives as such and decides on.
std::optional<EditState> Actions::activeState() const {
    if (PlayerModel* a = bench_.active())
        return editState(*a);
    return std::nullopt;
}

void Actions::refresh() {
    const std::optional<EditState> state = activeState();
    for (const CommandInfo& entry : Commands::table()) {
        if (entry.command == Command::undo || entry.command == Command::redo)
            continue; // the undo group keeps these
        QAction* action = this->action(entry.command);
        action->setEnabled(Commands::enabled(entry.command, state));
        action->setText(Commands::title(entry.command, state));
    }
}

// Returns true when a text field has the focus and the command is one of the five edit commands,
// which tells perform to leave the document alone. Slots are called by name, so the field's class
// need not be known. A failed call is ignored and still counts as handled.
bool Actions::forwardToText(Command command) const {
    QWidget* field = focusedTextField();
    if (!field)
        return false;
    // Fields without such a slot (spin boxes) keep the command to themselves all the same.
    switch (command) {
    case Command::cut:
        QMetaObject::invokeMethod(field, "cut");
        return true;
    case Command::copy:
        QMetaObject::invokeMethod(field, "copy");
        return true;
    case Command::paste:
        QMetaObject::invokeMethod(field, "paste");
        return true;
    case Command::selectAll:
        QMetaObject::invokeMethod(field, "selectAll");
        return true;
    case Command::delete_: {
        // Delete is sent as a key press, so the field does what its own key does, such as removing
        // the character after the cursor when nothing is selected. sendEvent returns after
        // delivery, so the event can live on the stack.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
        QApplication::sendEvent(field, &press);
        return true;
    }
    default:
        return false;
    }
}

// Every command not listed falls through to selectAll, so call this only with the five edit
// commands that perform groups together.
const std::function<void()>& Actions::editHook(Command command) const {
    switch (command) {
    case Command::cut:
        return hooks_.cut;
    case Command::copy:
        return hooks_.copy;
    case Command::paste:
        return hooks_.paste;
    case Command::delete_:
        return hooks_.delete_;
    default:
        return hooks_.selectAll;
    }
}

// Runs an action on a document, finding or making one first. It tries a hidden window that can be
// brought back, then a new player, and takes whichever document is active after each step.
void Actions::onDocumentOrNew(const std::function<void(PlayerModel&)>& run) {
    bench_.revealIfNoneVisible();
    if (PlayerModel* a = bench_.active()) {
        run(*a);
        return;
    }
    // Nothing to bring back: a new window, whose document notes itself when it is shown.
    if (!hooks_.newPlayer)
        return;
    hooks_.newPlayer();
    if (PlayerModel* a = bench_.active()) {
        run(*a);
        return;
    }
    // A new window's document may become active only once the window is shown, so one more look is
    // taken when the event loop runs again. The closure holds a copy of run, as the caller's
    // reference is gone by then. If there is still no document, the command is dropped.
    QTimer::singleShot(0, this, [this, run] {
        if (PlayerModel* a = bench_.active())
            run(*a);
    });
}

// Works in two stages. The first switch handles what can run without a document and returns;
// everything else breaks out of it and needs the active document, without which nothing happens. A
// new document command therefore belongs in the second switch. An unset hook does nothing.
void Actions::perform(Command command) {
    const auto hook = [](const std::function<void()>& f) {
        if (f)
            f();
    };
    switch (command) {
    case Command::newPlayer:
        return hook(hooks_.newPlayer);
    case Command::settings:
        return hook(hooks_.settings);
    case Command::properties:
        return hook(hooks_.properties);
    case Command::about:
        return hook(hooks_.about);
    case Command::reportBug:
        return hook(hooks_.reportBug);
    case Command::requestFeature:
        return hook(hooks_.requestFeature);
    case Command::quit:
        return hook(hooks_.quit);
    // Acts on the application's active window, whichever it is, and not on the bench's active
    // document.
    case Command::closeWindow:
        // A sheet closes by its own Cancel, as its close box and Escape close it.
        if (auto* sheet = qobject_cast<SheetDialog*>(QApplication::activeWindow()))
            sheet->reject();
        else if (QWidget* window = QApplication::activeWindow())
            window->close();
        return;
    case Command::open:
        return onDocumentOrNew([](PlayerModel& m) { m.openPanel(); });
    case Command::openLocation:
        return onDocumentOrNew([](PlayerModel& m) { m.setShowLocation(true); });
    // The group's own actions do not pass through here; these two cases serve callers that pass
    // the command directly.
    case Command::undo:
        return undo_->undo();
    case Command::redo:
        return undo_->redo();
    case Command::cut:
    case Command::copy:
    case Command::paste:
    case Command::delete_:
    case Command::selectAll:
        // A focused text field takes them first, as its own keys would.
        if (!forwardToText(command))
            hook(editHook(command));
        return;
    default:
        break;
    }

    PlayerModel* a = bench_.active();
    if (!a)
        return;
    switch (command) {
    case Command::saveProject:
        a->saveProjectModal();
        break;
    case Command::exportMovie:
        a->exportInteractive();
        break;
    case Command::exportStill:
        a->exportStillInteractive();
        break;
    case Command::pasteAtEnd:
        a->pasteAtEnd();
        break;
    case Command::fitIntoSelection:
        a->fitIntoSelection();
        break;
    case Command::selectNone:
        a->selectNone();
        break;
    case Command::trim:
        a->trim();
        break;
    case Command::split:
        a->split();
        break;
    case Command::copyFrame:
        a->copyFrame();
        break;
    case Command::halfSize:
        a->applyPicture(PictureFit::half);
        break;
    case Command::actualSize:
        a->applyPicture(PictureFit::actual);
        break;
    case Command::doubleSize:
        a->applyPicture(PictureFit::double_);
        break;
    case Command::fitInWindow:
        a->applyPicture(PictureFit::fit);
        break;
    case Command::loop:
        a->toggleLoop();
        break;
    case Command::selectionOnly:
        a->toggleSelectionOnly();
        break;
    case Command::rotateLeft:
        a->rotate(false);
        break;
    case Command::rotateRight:
        a->rotate(true);
        break;
    case Command::flipHorizontal:
        a->flip(true);
        break;
    case Command::flipVertical:
        a->flip(false);
        break;
    case Command::addMarker:
        a->addMark();
        break;
    case Command::setIn:
        a->setIn();
        break;
    case Command::setOut:
        a->setOut();
        break;
    case Command::snapToSilence:
        a->snapToSilence();
        break;
    case Command::trimSilence:
        a->trimSilence();
        break;
    case Command::cutOnTheBeat:
        a->cutOnTheBeat();
        break;
    case Command::makeShort:
        a->makeShort();
        break;
    default:
        break;
    }
}

// Rebuilds the menu from nothing on each call: shown windows, parked ones, then New Player. Two
// shown windows and one parked give two checkable entries, a separator, the parked entry and New
// Player.
void Actions::fillWindowMenu(QMenu& menu) {
    menu.clear();
    bool listed = false;
    for (PlayerModel* model : PlayerModel::living()) {
        DocumentWindow* window = model->window();
        // Documents without a window, and windows that are unlisted or not shown, get no entry.
        if (!window || !window->isListed() || !window->isShown())
            continue;
        QAction* item = menu.addAction(model->title());
        item->setCheckable(true);
        item->setChecked(model == bench_.active());
        // With the window as context, the connection ends when the window is destroyed, so the
        // captured pointer is not used after that.
        connect(item, &QAction::triggered, window, [window] { window->bringForward(); });
        listed = true;
    }
    if (listed)
        menu.addSeparator();
    for (const ParkedWindow& entry : bench_.parked()) {
        // The closure keeps the id, not the entry, because the parked list may change before the
        // item is chosen.
        const VantrelKit::Uuid id = entry.id;
        QAction* item = menu.addAction(bench_.parkedLabel(entry));
        connect(item, &QAction::triggered, &bench_, [this, id] { bench_.reveal(id); });
    }
    QAction* open = menu.addAction(QStringLiteral("New Player"));
    // Reads PlayerReopen::open when the item is chosen, not when the menu is built, so a closure
    // replaced or cleared in between is respected.
    connect(open, &QAction::triggered, this, [] {
        if (PlayerReopen::open)
            PlayerReopen::open();
    });
}

} // namespace vantrel
