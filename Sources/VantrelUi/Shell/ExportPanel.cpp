#include <VantrelUi/Shell/ExportPanel.h>

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace vantrel {

ExportAccessoryView::ExportAccessoryView(ExportAccessory model, QWidget* parent)
    : QWidget(parent), model_(std::move(model)), menu_(new QComboBox(this)), caption_(new QLabel(this)) {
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
    menu_->setCurrentIndex(menu_->findData(static_cast<int>(model_.delivery)));

    caption_->setWordWrap(true);
    auto font = caption_->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    caption_->setFont(font);
    caption_->setForegroundRole(QPalette::PlaceholderText);
    caption_->setText(model_.line());
    stack->addWidget(caption_);
    setFixedWidth(340);

    connect(menu_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        model_.delivery = static_cast<Delivery>(menu_->itemData(index).toInt());
        caption_->setText(model_.line());
        emit deliveryChanged(model_.delivery);
    });
}

std::unique_ptr<QFileDialog> makeExportPanel(const ExportAccessory& model, const SavePanel& panel,
                                             QWidget* parent) {
    auto dialog = std::make_unique<QFileDialog>(parent, panel.title, panel.startFolder);
    // Only Qt's own dialog can hold the accessory.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!panel.prompt.isEmpty())
        dialog->setLabelText(QFileDialog::Accept, panel.prompt);
    if (!panel.nameFilters.isEmpty())
        dialog->setNameFilters(panel.nameFilters);
    if (!panel.suggestedName.isEmpty())
        dialog->selectFile(panel.suggestedName);

    auto* view = new ExportAccessoryView(model, dialog.get());
    auto follow = [target = dialog.get()](Delivery delivery) {
        const auto extension = QString::fromStdString(fileExtension(delivery));
        target->setDefaultSuffix(extension);
        for (const auto& filter : target->nameFilters())
            if (filter.contains(QStringLiteral("*.") + extension))
                target->selectNameFilter(filter);
    };
    follow(model.delivery);
    QObject::connect(view, &ExportAccessoryView::deliveryChanged, dialog.get(), follow);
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
