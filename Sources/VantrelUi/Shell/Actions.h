// One set of menu actions for the whole application. Every player window's menu bar shows the same
// actions; they act on the bench's active document, which is the focused player window's.
#pragma once

#include <VantrelUi/Shell/CommandTable.h>

#include <QHash>
#include <QList>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QUndoGroup;
class QWidget;

namespace vantrel {

class Bench;
class PlayerModel;

// What the menus open that belongs to the shell, and the standard Edit items, which the shell forwards to
// the active document. An empty hook leaves its item doing nothing.
struct ShellHooks {
    std::function<void()> newPlayer, settings, properties, about, reportBug, requestFeature, quit;
    std::function<void()> cut, copy, paste, delete_, selectAll;
};

class Actions : public QObject {
    Q_OBJECT
public:
    // Without a group the actions keep one of their own.
    Actions(Bench& bench, ShellHooks hooks, QUndoGroup* undoGroup = nullptr, QObject* parent = nullptr);
    ~Actions() override;

    QAction* action(Command command) const { return actions_.value(static_cast<int>(command)); }
    QUndoGroup& undoGroup() const { return *undo_; }

    // A player window and its document: its undo history joins the group and the keys work there. The
    // window itself makes its document the active one when it is activated. Its sheets take Close Window
    // (their Cancel) and Quit, which they would otherwise hold off while they are shown.
    void attach(QWidget* window, PlayerModel& model);
    // Any other window of the application: the key equivalents work there too.
    void addShortcutsTo(QWidget* window) const;

    // Runs a command as choosing its menu item does.
    void perform(Command command);
    // Enabled states and the toggles' titles, from the active document as it is now.
    void refresh();
    // The Window menu: the open player windows, the parked ones, then "New Player".
    void fillWindowMenu(QMenu& menu);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<EditState> activeState() const;
    void follow(PlayerModel* model);
    // Runs on the active document; without one, first brings back a parked window or opens a new one.
    void onDocumentOrNew(const std::function<void(PlayerModel&)>& run);
    bool forwardToText(Command command) const;
    const std::function<void()>& editHook(Command command) const;

    Bench& bench_;
    ShellHooks hooks_;
    QUndoGroup* undo_;
    QHash<int, QAction*> actions_;
    QPointer<PlayerModel> followed_;
    QList<QMetaObject::Connection> followConnections_;
};

} // namespace vantrel
