/*
 * Builds the file dialog for an export and reads the user's answer back from it. runExportPanel
 * makes the dialog through makeExportPanel, runs it, then finds the accessory by its object name
 * to learn the format chosen last. The accessory keeps its own copy of the model: a menu change
 * updates that copy, then the caption, and then goes out as deliveryChanged, which keeps the
 * dialog's default suffix and name filter in step.
 */
#include <VantrelUi/Shell/ExportPanel.h>

#include <VantrelUi/Shell/FilePanel.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

ExportAccessoryView::ExportAccessoryView(ExportAccessory model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), menu_(new QComboBox(this)), caption_(new QLabel(this)) {
    // exportAccessoryOf searches for this exact name, so the two must change together.
    setObjectName(QStringLiteral("exportAccessory"));
    auto* stack = new QVBoxLayout(this);
    stack->setSpacing(6);
    stack->setContentsMargins(8, 8, 8, 8);
    auto* row = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("Format"), this);
    title->setBuddy(menu_);
    row->addWidget(title);
    row->addWidget(menu_, 1);
    stack->addLayout(row);
    for (const auto delivery : model_.choices)
        menu_->addItem(QString::fromStdString(rawValue(delivery)), static_cast<int>(delivery));
    // The format is found by the value stored with each item, not by its position; a format
    // missing from the choices gives -1 and leaves nothing selected.
    menu_->setCurrentIndex(menu_->findData(static_cast<int>(model_.delivery)));

    caption_->setWordWrap(true);
    auto font = caption_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    caption_->setFont(font);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    stack->addWidget(caption_);
    setFixedWidth(340);
    showCaption();

    // Connected only after the menu is filled and set, so building the view emits no
    // deliveryChanged.
    connect(menu_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        model_.delivery = static_cast<Delivery>(menu_->itemData(index).toInt());
        showCaption();
        emit deliveryChanged(model_.delivery);
    });
}

void ExportAccessoryView::showCaption() {
    caption_->setText(model_.line());
    // The file dialog sizes itself without asking wrapped text for its height: the caption claims every
    // line it needs at the accessory's fixed width.
    const QMargins margins = layout()->contentsMargins();
    // Needs the fixed width and the margins to be set already: 340 less 8 on either side measures
    // the text at 324.
    caption_->setMinimumHeight(caption_->heightForWidth(width() - margins.left() - margins.right()));
}

std::unique_ptr<QFileDialog> makeExportPanel(const ExportAccessory& model, const SavePanel& panel,
                                             QWidget* parent) {
    // Qt's own dialog, the only one that can hold the accessory.
    auto dialog = makeSavePanel(panel, parent);

    auto* view = new ExportAccessoryView(model, dialog.get());
    auto follow = [target = dialog.get()](Delivery delivery) {
        const auto extension = QString::fromStdString(fileExtension(delivery));
        target->setDefaultSuffix(extension);
        for (const auto& filter : target->nameFilters())
            if (filter.contains(QStringLiteral("*.") + extension))
                target->selectNameFilter(filter);
    };
    // Called once by hand, because the signal only reports later changes and the dialog must start
    // out matching the model.
    follow(model.delivery);
    QObject::connect(view, &ExportAccessoryView::deliveryChanged, dialog.get(), follow);
    // rowCount() is the first free row below the dialog's own items, and a column span of -1
    // reaches to the right edge.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog->layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, -1);
    return dialog;
}

ExportAccessoryView* exportAccessoryOf(const QFileDialog& panel) {
    return panel.findChild<ExportAccessoryView*>(QStringLiteral("exportAccessory"));
}

std::optional<ExportChoice> runExportPanel(const ExportAccessory& model, const SavePanel& panel,
                                           QWidget* parent) {
    auto dialog = makeExportPanel(model, panel, parent);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty())
        return std::nullopt;
    const auto* view = exportAccessoryOf(*dialog);
    return ExportChoice{dialog->selectedFiles().constFirst().toStdString(),
                        view ? view->model().delivery : model.delivery};
}

} // namespace vantrel
