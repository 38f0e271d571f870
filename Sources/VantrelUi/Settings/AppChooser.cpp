/*
 * Runs a modal file dialog for one existing .desktop entry and returns its path, or an empty text
 * when nothing was accepted.
 */
#include <VantrelUi/Settings/AppChooser.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QStandardPaths>

namespace vantrel {

QString chooseAppFile(QWidget* parent) {
    // The system's applications folder, as the platform's own panel starts there.
    QString start = QDir::homePath();
    // There is no break, so the last folder that exists wins. Qt lists the user's own folder first
    // and the system's after it; home remains when none exists.
    for (const QString& folder : QStandardPaths::standardLocations(QStandardPaths::ApplicationsLocation))
        if (QFileInfo(folder).isDir())
            start = folder;
    QFileDialog dialog(parent);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add"));
    dialog.setNameFilter(QStringLiteral("Applications (*.desktop)"));
    dialog.setDirectory(start);
    auto* message = new QLabel(
        QStringLiteral("Halvorin writes a movie, then opens it in this app. It does not sign in."), &dialog);
    message->setWordWrap(true);
    // Qt's own dialog has a grid layout, which a native panel would not offer. The message gets a
    // new bottom row across all columns.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
        grid->addWidget(message, grid->rowCount(), 0, 1, grid->columnCount());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

} // namespace vantrel
