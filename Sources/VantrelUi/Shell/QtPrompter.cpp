/*
 * Shows questions and file panels modally and turns their results into plain values. Questions and
 * the open and save panels go through run(), which lists a dialog in shown_ while its nested event
 * loop runs; withdraw(), called from inside such a loop, rejects those still visible. Exports are
 * passed on to runExportPanel.
 */
#include <VantrelUi/Shell/QtPrompter.h>

#include <VantrelUi/Shell/ExportPanel.h>
#include <VantrelUi/Shell/FilePanel.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

namespace vantrel {

QtPrompter::QtPrompter(std::function<QWidget*()> parent) : parent_(std::move(parent)) {}

// Dialogs can nest, so an entry is removed by its pointer and not by its position; null entries
// belong to dialogs destroyed meanwhile.
int QtPrompter::run(QDialog& dialog) {
    shown_.append(&dialog);
    const int result = dialog.exec();
    shown_.removeAll(&dialog);
    shown_.removeAll(nullptr);
    return result;
}

bool QtPrompter::withdraw() {
    bool any = false;
    // The newest first: a panel's own question goes before the panel.
    for (qsizetype i = shown_.size() - 1; i >= 0; --i) {
        if (QDialog* dialog = shown_.at(i); dialog && dialog->isVisible()) {
            // reject() only lets the dialog's exec() finish later, so run() does not shorten the
            // list during this walk.
            dialog->reject();
            any = true;
        }
    }
    return any;
}

QWidget* QtPrompter::parentWidget() const {
    // Asked anew for each dialog, so the parent is the one that fits at that moment.
    QWidget* widget = parent_ ? parent_() : nullptr;
    return widget ? widget : QApplication::activeWindow();
}

int QtPrompter::ask(const Question& question) {
    QMessageBox box(parentWidget());
    box.setIcon(QMessageBox::Warning);
    // The application's shown name, not the lower-case name its files and settings go by.
    box.setWindowTitle(QStringLiteral("Halvorin"));
    box.setWindowModality(Qt::ApplicationModal);
    box.setText(question.message);
    box.setInformativeText(question.informative);
    // Kept in the question's order, since the message box arranges its buttons by role and
    // platform; the answer is an index into this list.
    QList<QAbstractButton*> buttons;
    for (int i = 0; i < question.buttons.size(); ++i) {
        const auto role = i == question.dismissed ? QMessageBox::RejectRole : QMessageBox::AcceptRole;
        QPushButton* button = box.addButton(question.buttons[i], role);
        buttons.append(button);
        if (i == 0)
            box.setDefaultButton(button);
        if (i == question.dismissed)
            box.setEscapeButton(button);
    }
    run(box);
    const int chosen = static_cast<int>(buttons.indexOf(box.clickedButton()));
    // A box rejected by withdraw() has no clicked button, so the index is -1 and the answer is the
    // dismissing one.
    return chosen >= 0 ? chosen : question.dismissed;
}

std::optional<QString> QtPrompter::chooseOpen(const OpenPanel& panel) {
    const auto dialog = makeOpenPanel(panel, parentWidget());
    if (run(*dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    return dialog->selectedFiles().constFirst();
}

std::optional<QString> QtPrompter::chooseSave(const SavePanel& panel) {
    const auto dialog = makeSavePanel(panel, parentWidget());
    for (;;) {
        if (run(*dialog) != QDialog::Accepted || dialog->selectedFiles().isEmpty())
            return std::nullopt;
        const QString path = withForcedSuffix(dialog->selectedFiles().constFirst(), panel.forcedSuffix);
        // Without a forced suffix the dialog has already asked about overwriting. With one, the
        // final path is tested here, and answer 0 means replace.
        if (panel.forcedSuffix.isEmpty() || !QFileInfo::exists(path) ||
            ask(Questions::replace(QFileInfo(path).fileName())) == 0)
            return path;
        // On any other answer the same dialog runs again, offering the name with its suffix.
        dialog->selectFile(QFileInfo(path).fileName());
    }
}

std::optional<ExportChoice> QtPrompter::chooseExport(const ExportAccessory& accessory,
                                                     const SavePanel& panel) {
    return runExportPanel(accessory, panel, parentWidget());
}

} // namespace vantrel
