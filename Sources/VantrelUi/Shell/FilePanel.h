// The file dialogs the prompter shows, made but not yet run: Qt's own dialog (the accessory of the export
// panel needs it), modal to the application, with the panel's message on a line of its own above the files.
#pragma once

#include <Vantrel/Document/Prompter.h>

#include <QFileDialog>

#include <memory>

class QLabel;

namespace vantrel {

// A dialog with the title, the starting folder, the default button's title, the message and the name filters.
std::unique_ptr<QFileDialog> makeFileDialog(const QString& title, const QString& startFolder,
                                            const QString& prompt, const QString& message,
                                            const QStringList& nameFilters = {}, QWidget* parent = nullptr);
std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanel& panel, QWidget* parent = nullptr);
std::unique_ptr<QFileDialog> makeSavePanel(const SavePanel& panel, QWidget* parent = nullptr);
// The message line of a dialog made here; null when the panel has no message.
QLabel* panelMessageOf(const QFileDialog& dialog);

} // namespace vantrel
