// Application entries of the XDG applications folders (`.desktop` files), and starting one on a file.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace desktop {

struct DesktopEntry {
    QString filePath; // the .desktop file
    QString id;       // its desktop file id, e.g. "org.example.Player.desktop"
    QString name;     // Name, localized when the file has the user's language
    QString exec;     // Exec, unescaped once
    QString tryExec;
    QString workingDirectory; // Path
    QString icon;
    QStringList mimeTypes;
    bool noDisplay = false;
    bool hidden = false;
    bool terminal = false;
};

// Reads the [Desktop Entry] group of an application entry; nothing for other types or unreadable text.
std::optional<DesktopEntry> parseDesktopEntry(const QByteArray& text, const QString& filePath = {},
                                              const QString& locale = {});
std::optional<DesktopEntry> readDesktopEntry(const QString& filePath);

// The name an application is shown under: its entry's Name, else the file name without its extension.
QString applicationName(const QString& filePath);

// Splits an Exec value into arguments by its quoting rules; nothing when the quoting is broken.
std::optional<QStringList> splitExec(const QString& exec);

// The program and arguments that open one file in the application: field codes %f %F %u %U take the file
// as one argument (the path, or its file URL for %u %U); without one, the file is added at the end.
// Nothing when the Exec value is unusable.
std::optional<QStringList> launchArguments(const DesktopEntry& entry, const QString& filePath);

// Starts the application with the file, without a shell; false when it could not be started.
bool openWith(const QString& desktopFilePath, const QString& filePath);

// The applications a user can choose, from the XDG applications folders (earlier folders win), by name.
QList<DesktopEntry> applications(const QStringList& folders = {});

} // namespace desktop
