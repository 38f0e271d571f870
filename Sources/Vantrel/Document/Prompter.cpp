/*
 * Keeps the application's one prompter and builds the fixed questions and panels it is given to
 * show. The builders return plain values and show nothing themselves; a caller passes the value to
 * a prompter and acts on the index or path it gets back. Button order is therefore part of the
 * contract, and each question's dismissed index points at the answer that loses nothing.
 */
#include <Vantrel/Document/Prompter.h>

#include <Vantrel/Services/Handoff.h>

#include <QFileInfo>

namespace vantrel {

namespace {

// Null until something is installed. The reference lets install assign through it. The prompter is
// not owned here, so it must outlive its use or be replaced before it is destroyed.
Prompter*& installedPrompter() {
    static Prompter* prompter = nullptr;
    return prompter;
}

} // namespace

Prompter* Prompter::installed() {
    return installedPrompter();
}

void Prompter::install(Prompter* prompter) {
    installedPrompter() = prompter;
}

namespace Questions {

Question discard() {
    return {QStringLiteral("Save this project before opening another movie?"),
            QStringLiteral("The movie files stay where they are. Discard forgets the cuts in this window."),
            {QStringLiteral("Save Project"), QStringLiteral("Discard"), QStringLiteral("Cancel")},
            2};
}

// PlayerModel::confirmClose switches on these positions: 0 saves, 1 drops the edit, and anything
// else keeps the window open. Reordering the buttons means changing that switch too.
Question close() {
    return {QStringLiteral("Save this project before closing?"),
            QStringLiteral("The movie files stay where they are. Closing without saving forgets the cuts."),
            {QStringLiteral("Save Project"), QStringLiteral("Don't Save"), QStringLiteral("Cancel")},
            2};
}

// Dismissing answers 0, Keep Writing, so Escape does not stop the export.
Question quitWhileWriting() {
    return {QStringLiteral("A movie is still being written."),
            QStringLiteral("Quitting now stops it, and the unfinished file is removed."),
            {QStringLiteral("Keep Writing"), QStringLiteral("Quit")},
            0};
}

// Dismissing answers 1, Cancel, so the existing file is kept.
Question replace(const QString& name) {
    return {QStringLiteral("%1 already exists.").arg(name),
            QStringLiteral("Do you want to replace it?"),
            {QStringLiteral("Replace"), QStringLiteral("Cancel")},
            1};
}

} // namespace Questions

namespace Panels {

OpenPanel openMovie(const QString& startFolder) {
    OpenPanel panel;
    panel.title = QStringLiteral("Open");
    panel.startFolder = startFolder;
    const auto types = Handoff::movieTypes();
    panel.nameFilters = {Handoff::nameFilter(types)};
    return panel;
}

SavePanel saveProject(const QString& title, const QString& startFolder) {
    SavePanel panel;
    panel.title = QStringLiteral("Save Project");
    panel.prompt = QStringLiteral("Save Project");
    panel.startFolder = startFolder;
    // The title is used whole: "clip.mov" suggests "clip.mov.halvorin".
    panel.suggestedName = title + QStringLiteral(".halvorin");
    panel.nameFilters = {QStringLiteral("Halvorin project (*.halvorin)")};
    // Must stay equal to ProjectFile::extension, or isProjectPath would not recognise the files
    // saved through this panel.
    panel.forcedSuffix = QStringLiteral("halvorin");
    return panel;
}

OpenPanel chooseApplication(const QString& prompt, const QString& message) {
    OpenPanel panel;
    panel.title = prompt;
    panel.prompt = prompt;
    panel.message = message;
    panel.startFolder = QStringLiteral("/usr/share/applications");
    panel.nameFilters = {QStringLiteral("Applications (*.desktop)")};
    panel.applications = true;
    return panel;
}

} // namespace Panels

QString withForcedSuffix(const QString& path, const QString& suffix) {
    // "cut.mov" becomes "cut.mov.halvorin", while "cut.HALVORIN" stays as it is. Applying it twice
    // adds nothing more, so saveProjectModal can run it on a path the prompter has already
    // completed.
    if (suffix.isEmpty() || QFileInfo(path).suffix().compare(suffix, Qt::CaseInsensitive) == 0)
        return path;
    return path + QLatin1Char('.') + suffix;
}

} // namespace vantrel
