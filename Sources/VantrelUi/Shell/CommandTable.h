// Every command of the menu bar: where it sits, its title, symbol and key, and when it can be chosen.
#pragma once

#include <VantrelUi/Window/EditBar.h>

#include <QKeySequence>
#include <QList>
#include <QString>

#include <optional>

namespace vantrel {

enum class Command {
    // File
    newPlayer,
    open,
    openLocation,
    saveProject,
    exportMovie,
    exportStill,
    closeWindow,
    quit,
    // Edit
    undo,
    redo,
    cut,
    copy,
    paste,
    delete_,
    selectAll,
    pasteAtEnd,
    fitIntoSelection,
    selectNone,
    trim,
    split,
    copyFrame,
    settings,
    // View
    halfSize,
    actualSize,
    doubleSize,
    fitInWindow,
    loop,
    selectionOnly,
    rotateLeft,
    rotateRight,
    flipHorizontal,
    flipVertical,
    // Movie
    properties,
    addMarker,
    setIn,
    setOut,
    snapToSilence,
    trimSilence,
    cutOnTheBeat,
    makeShort,
    // Help
    reportBug,
    requestFeature,
    about,
};

enum class MenuName { file, edit, view, movie, window, help };

struct CommandInfo {
    Command command;
    MenuName menu;
    const char* title;
    const char* symbol; // empty: the item shows no symbol
    const char* key;    // portable text ("Ctrl+Alt+V"); empty: no key
    bool dividerAfter;
};

namespace Commands {

// In menu order, menu by menu.
const QList<CommandInfo>& table();
const CommandInfo& info(Command command);
QKeySequence key(Command command);
QString menuTitle(MenuName menu);
// The title as the menu bar shows it, with its Alt mnemonic.
QString menuText(MenuName menu);

// Whether the command can be chosen with this active document (nothing: no document). Commands that
// open windows need no document.
bool enabled(Command command, const std::optional<EditState>& active);
// The title, which for the two playback toggles follows the active document.
QString title(Command command, const std::optional<EditState>& active);

// Commands whose key is a letter without a modifier: they must never take a letter typed into a text field.
bool isBareKey(Command command);

} // namespace Commands

} // namespace vantrel
