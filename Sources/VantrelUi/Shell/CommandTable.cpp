/*
 * Keeps one constant row per menu command and answers every question about a command from it or
 * from a snapshot of the active document. Placement, symbol, key text and divider come straight
 * from the row, which info() finds by its Command value; key() and isBareKey() build on that
 * lookup. Whether a command can be chosen, and the titles of the two playback toggles, are worked
 * out afresh from the EditState passed in. Nothing here changes after start-up or remembers a
 * document, so a caller has to ask again when the document's state changes.
 */
#include <VantrelUi/Shell/CommandTable.h>

#include <QKeyCombination>

namespace vantrel::Commands {

namespace {

using C = Command;
using M = MenuName;

// The Command key is Ctrl here, Option is Alt; a bare letter is a key of its own.
const QList<CommandInfo> commands{
    {C::newPlayer, M::file, "New Player", "plus.rectangle", "Ctrl+N", false},
    {C::open, M::file, "Open\u2026", "folder", "Ctrl+O", false},
    {C::openLocation, M::file, "Open Location\u2026", "globe", "Ctrl+U", true},
    {C::saveProject, M::file, "Save Project\u2026", "square.and.arrow.down", "Ctrl+S", false},
    {C::exportMovie, M::file, "Export Movie\u2026", "film", "Ctrl+E", false},
    {C::exportStill, M::file, "Export Still\u2026", "photo", "Ctrl+Shift+E", true},
    {C::closeWindow, M::file, "Close Window", "", "Ctrl+W", false},
    {C::quit, M::file, "Quit Halvorin", "", "Ctrl+Q", false},

    {C::undo, M::edit, "Undo", "", "Ctrl+Z", false},
    {C::redo, M::edit, "Redo", "", "Ctrl+Shift+Z", true},
    {C::cut, M::edit, "Cut", "", "Ctrl+X", false},
    {C::copy, M::edit, "Copy", "", "Ctrl+C", false},
    {C::paste, M::edit, "Paste", "", "Ctrl+V", false},
    {C::delete_, M::edit, "Delete", "", "", false},
    {C::selectAll, M::edit, "Select All", "", "Ctrl+A", true},
    {C::pasteAtEnd, M::edit, "Paste at End", "plus.rectangle.on.rectangle", "Ctrl+Alt+V", false},
    {C::fitIntoSelection, M::edit, "Fit into Selection", "arrow.left.and.right", "Ctrl+Alt+Shift+V", true},
    {C::selectNone, M::edit, "Select None", "xmark.square", "Ctrl+B", false},
    {C::trim, M::edit, "Trim to Selection", "crop", "Ctrl+T", false},
    {C::split, M::edit, "Split at Playhead", "square.split.2x1", "Ctrl+Y", true},
    {C::copyFrame, M::edit, "Copy Frame", "photo", "Ctrl+Alt+C", true},
    {C::settings, M::edit, "Settings\u2026", "gearshape", "Ctrl+,", false},

    {C::halfSize, M::view, "Half Size", "minus.magnifyingglass", "Ctrl+0", false},
    {C::actualSize, M::view, "Actual Size", "1.circle", "Ctrl+1", false},
    {C::doubleSize, M::view, "Double Size", "plus.magnifyingglass", "Ctrl+2", false},
    {C::fitInWindow, M::view, "Fit in Window", "arrow.up.left.and.arrow.down.right", "Ctrl+3", true},
    {C::loop, M::view, "Loop", "repeat", "Ctrl+L", false},
    {C::selectionOnly, M::view, "Play Selection Only", "play.square", "", true},
    {C::rotateLeft, M::view, "Rotate Left", "rotate.left", "Ctrl+Shift+L", false},
    {C::rotateRight, M::view, "Rotate Right", "rotate.right", "Ctrl+Shift+R", false},
    {C::flipHorizontal, M::view, "Flip Horizontal", "flip.horizontal", "Ctrl+Shift+H", false},
    {C::flipVertical, M::view, "Flip Vertical", "arrow.up.and.down.righttriangle.up.righttriangle.down",
     "Ctrl+Shift+V", false},

    {C::properties, M::movie, "Properties", "info.circle", "Ctrl+J", false},
    {C::addMarker, M::movie, "Add Marker", "bookmark", "M", true},
    {C::setIn, M::movie, "Set In", "arrow.right.to.line", "I", false},
    {C::setOut, M::movie, "Set Out", "arrow.left.to.line", "O", true},
    {C::snapToSilence, M::movie, "Snap to Silence", "waveform", "", false},
    {C::trimSilence, M::movie, "Trim Silence", "waveform.badge.minus", "", false},
    {C::cutOnTheBeat, M::movie, "Cut on the Beat", "metronome", "Ctrl+Alt+B", false},
    {C::makeShort, M::movie, "Make a Short\u2026", "rectangle.portrait", "Ctrl+Alt+E", false},

    {C::reportBug, M::help, "Report a Bug\u2026", "ladybug", "", false},
    {C::requestFeature, M::help, "Request a Feature\u2026", "lightbulb", "", true},
    {C::about, M::help, "About Halvorin", "info.circle", "", false},
};

} // namespace

const QList<CommandInfo>& table() {
    return commands;
}

// A linear search where the first match wins, so a command should have one row only. Every Command
// value must have a row: falling out of the loop is undefined behaviour, not an error a caller can
// catch. The reference points into the constant list and stays good while the program runs.
const CommandInfo& info(Command command) {
    for (const CommandInfo& entry : commands)
        if (entry.command == command)
            return entry;
    Q_UNREACHABLE();
}

// PortableText reads names such as "Ctrl" the same way in every locale, so the table's text must
// not be translated.
QKeySequence key(Command command) {
    return QKeySequence::fromString(QString::fromLatin1(info(command).key), QKeySequence::PortableText);
}

QString menuText(MenuName menu) {
    // Alt with I, O, J, K, L or M is the window's own key, so Edit and Movie take other letters.
    switch (menu) {
    case M::file:
        return QStringLiteral("&File");
    case M::edit:
        return QStringLiteral("E&dit");
    case M::view:
        return QStringLiteral("&View");
    case M::movie:
        return QStringLiteral("Movi&e");
    // No table row names this menu, so walking table() gives it no items.
    case M::window:
        return QStringLiteral("&Window");
    case M::help:
        return QStringLiteral("&Help");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when a new menu has no text.
    return {};
}

// Derived from the menu bar text so the two can't drift apart: "Movi&e" gives "Movie". Every
// ampersand goes, so a name can't contain a literal one.
QString menuTitle(MenuName menu) {
    return menuText(menu).remove(u'&');
}

// Without a document, trim is refused while setIn still passes, because it falls to the default.
bool enabled(Command command, const std::optional<EditState>& a) {
    const bool hasMovie = a && a->hasMovie;
    switch (command) {
    case C::exportMovie:
    case C::makeShort:
        // One export at a time per document: a second one would orphan the first one's partial file.
        return hasMovie && !a->busy;
    // A running export doesn't block these: with a movie loaded and busy set, exportStill is
    // allowed while exportMovie is refused.
    case C::exportStill:
    case C::split:
    case C::copyFrame:
    case C::addMarker:
    case C::snapToSilence:
    case C::trimSilence:
    case C::cutOnTheBeat:
        return hasMovie;
    // Asks for no movie, unlike the group above; canPaste alone decides.
    case C::pasteAtEnd:
        return a && a->canPaste;
    case C::fitIntoSelection:
        return a && a->canPaste && a->hasSelection;
    case C::selectNone:
        return a && a->hasSelection;
    case C::trim:
        return a && a->canCut;
    // A new command is enabled everywhere until it gets a case above, so one that depends on the
    // document must be added there.
    default:
        return true;
    }
}

// The toggles bypass their rows' titles, and without a document they read as switched off. Other
// titles are decoded as UTF-8 because some hold an ellipsis.
QString title(Command command, const std::optional<EditState>& a) {
    if (command == C::loop)
        return toggleTitle(EditTool::loop, a && a->loop);
    if (command == C::selectionOnly)
        return toggleTitle(EditTool::selection, a && a->selectionOnly);
    return QString::fromUtf8(info(command).title);
}

// "M" is one combination without modifiers, so true; "Ctrl+J" is false. The count must be tested
// first, since an empty sequence also reports no modifiers and would pass as a bare key.
bool isBareKey(Command command) {
    const QKeySequence sequence = key(command);
    return sequence.count() == 1 && sequence[0].keyboardModifiers() == Qt::NoModifier;
}

} // namespace vantrel::Commands
