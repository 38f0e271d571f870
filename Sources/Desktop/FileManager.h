// Showing files to the user: reveal in the file manager, open a folder, copy a file for pasting.
#pragma once

#include <QString>

#include <functional>

namespace desktop {

// Opens a folder in the user's file manager.
void openFolder(const QString& folderPath);

// Shows the file selected in the file manager (freedesktop FileManager1 over D-Bus); when no file manager
// answers, opens the file's folder instead, through `fallback`. Never waits on the main thread.
void revealInFileManager(const QString& filePath,
                         std::function<void(const QString& folder)> fallback = openFolder);

// Puts the file on the clipboard as a file to paste (file managers paste a copy of it).
void copyFileToClipboard(const QString& filePath);

} // namespace desktop
