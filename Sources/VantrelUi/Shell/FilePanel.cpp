#include <VantrelUi/Shell/FilePanel.h>

#include <QGridLayout>
#include <QLabel>

#include <vector>

namespace vantrel {

namespace {

constexpr const char* messageName = "panelMessage";

// Every item of the dialog's grid moves one row down, and the message takes the top row across it. The
// dialog's own "Look in:" label keeps its text, so the folder chooser beside it keeps its room.
void putMessageAbove(QFileDialog& dialog, const QString& message) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!grid)
        return;
    struct Placed {
        QLayoutItem* item;
        int row, column, rowSpan, columnSpan;
    };
    std::vector<Placed> placed;
    for (int i = grid->count() - 1; i >= 0; --i) {
        Placed p{nullptr, 0, 0, 0, 0};
        grid->getItemPosition(i, &p.row, &p.column, &p.rowSpan, &p.columnSpan);
        p.item = grid->takeAt(i);
        placed.push_back(p);
    }
    for (auto it = placed.rbegin(); it != placed.rend(); ++it)
        grid->addItem(it->item, it->row + 1, it->column, it->rowSpan, it->columnSpan);
    auto* label = new QLabel(message, &dialog);
    label->setObjectName(QLatin1String(messageName));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    grid->addWidget(label, 0, 0, 1, -1);
}

} // namespace

std::unique_ptr<QFileDialog> makeFileDialog(const QString& title, const QString& startFolder,
                                            const QString& prompt, const QString& message,
                                            const QStringList& nameFilters, QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, title, startFolder);
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, prompt);
    if (!message.isEmpty())
        putMessageAbove(*dialog, message);
    if (!nameFilters.isEmpty())
        dialog->setNameFilters(nameFilters);
    return dialog;
}

std::unique_ptr<QFileDialog> makeOpenPanel(const OpenPanel& panel, QWidget* parent) {
    auto dialog = makeFileDialog(panel.title, panel.startFolder, panel.prompt, panel.message,
                                 panel.nameFilters, parent);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    return dialog;
}

std::unique_ptr<QFileDialog> makeSavePanel(const SavePanel& panel, QWidget* parent) {
    auto dialog = makeFileDialog(panel.title, panel.startFolder, panel.prompt, panel.message,
                                 panel.nameFilters, parent);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    if (!panel.forcedSuffix.isEmpty()) {
        dialog->setDefaultSuffix(panel.forcedSuffix);
        // The panel would ask about the name as typed; the prompter asks about the file that is written.
        dialog->setOption(QFileDialog::DontConfirmOverwrite);
    }
    if (!panel.suggestedName.isEmpty())
        dialog->selectFile(panel.suggestedName);
    return dialog;
}

QLabel* panelMessageOf(const QFileDialog& dialog) {
    return dialog.findChild<QLabel*>(QLatin1String(messageName));
}

} // namespace vantrel
