// The one way a document or the shell asks the user something: a question with buttons, an open panel or a
// save panel. The widgets layer gives the real one; tests script their own. Nothing else runs a dialog.
#pragma once

#include <Vantrel/Document/ExportAccessory.h>

#include <QString>
#include <QStringList>

#include <optional>

namespace vantrel {

// An alert that asks: its message, the smaller informative text and the buttons, first one the default.
struct Question {
    QString message;
    QString informative;
    QStringList buttons;
    // The index answered when the alert is dismissed without a button (Escape, the close box).
    int dismissed = -1;
    friend bool operator==(const Question&, const Question&) = default;
};

// A panel that chooses one existing file (or an application entry).
struct OpenPanel {
    QString title;
    QString prompt;  // the default button's title; empty: the toolkit's own
    QString message; // a line shown above the files; may be empty
    QString startFolder;
    QStringList nameFilters;   // e.g. "Movies (*.mov *.mp4)"; empty: every file
    bool applications = false; // choose an application entry rather than a document
    friend bool operator==(const OpenPanel&, const OpenPanel&) = default;
};

// A panel that chooses where a new file goes.
struct SavePanel {
    QString title;
    QString prompt;
    QString message;
    QString startFolder;
    QString suggestedName;
    QStringList nameFilters;
    // Without a dot, e.g. "halvorin". When set, a chosen name that does not end in it gets it appended, so a
    // save never lands on a file of another kind.
    QString forcedSuffix;
    friend bool operator==(const SavePanel&, const SavePanel&) = default;
};

class Prompter {
public:
    virtual ~Prompter() = default;

    // The index of the chosen button, or question.dismissed.
    virtual int ask(const Question& question) = 0;
    // An absolute path, or nothing when cancelled.
    virtual std::optional<QString> chooseOpen(const OpenPanel& panel) = 0;
    // An absolute path, or nothing when cancelled. The forced suffix is already applied.
    virtual std::optional<QString> chooseSave(const SavePanel& panel) = 0;
    // The export panel: a save panel with the Format menu and its caption under the files. The chosen file
    // and format, or nothing when cancelled (also by a prompter that has no such panel).
    virtual std::optional<ExportChoice> chooseExport(const ExportAccessory& accessory,
                                                     const SavePanel& panel) {
        (void)accessory;
        (void)panel;
        return std::nullopt;
    }

    // Takes away the questions and panels now shown, as if each were dismissed: their asker no longer needs
    // the answer and knows why (a quit whose reason went, a termination signal). True when one was shown.
    virtual bool withdraw() { return false; }

    // The application's prompter; documents use it unless they were given their own. Without one, every
    // question is dismissed and every panel cancelled.
    static Prompter* installed();
    static void install(Prompter* prompter);
};

// The application's own questions, in the order of their buttons.
namespace Questions {

// Before the cuts of a window are replaced: Save Project, Discard, Cancel.
Question discard();
// Before a window with cuts is closed: Save Project, Don't Save, Cancel.
Question close();
// Quitting while a movie is being written: Keep Writing, Quit.
Question quitWhileWriting();
// Before a save panel's file replaces the one of that name already there: Replace, Cancel.
Question replace(const QString& name);

} // namespace Questions

// The application's own panels.
namespace Panels {

// Movies and projects.
OpenPanel openMovie(const QString& startFolder = {});
// A project file named after the window's title.
SavePanel saveProject(const QString& title, const QString& startFolder = {});
// An application entry (.desktop) to open a movie with.
OpenPanel chooseApplication(const QString& prompt, const QString& message);

} // namespace Panels

// Appends "." + suffix unless the path's last suffix already is it (ignoring case).
QString withForcedSuffix(const QString& path, const QString& suffix);

} // namespace vantrel
