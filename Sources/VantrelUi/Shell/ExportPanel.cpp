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

std::unique_ptr<QFileDialog> makeExportPanel(const ExportAccessory& model, const QString& proposedName,
                                             const QString& folder, QWidget* parent) {
    auto panel = std::make_unique<QFileDialog>(parent);
    // Only Qt's own dialog can hold the accessory.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setWindowModality(Qt::ApplicationModal);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Export"));
    panel->setNameFilters(
        {QStringLiteral("MPEG-4 movie (*.mp4)"), QStringLiteral("QuickTime movie (*.mov)")});
    if (!folder.isEmpty())
        panel->setDirectory(folder);
    panel->selectFile(proposedName);

    auto* view = new ExportAccessoryView(model, panel.get());
    auto follow = [dialog = panel.get()](Delivery delivery) {
        const auto extension = QString::fromStdString(fileExtension(delivery));
        dialog->setDefaultSuffix(extension);
        dialog->selectNameFilter(fileType(delivery) == MovieFileType::mpeg4 ? dialog->nameFilters().at(0)
                                                                            : dialog->nameFilters().at(1));
    };
    follow(model.delivery);
    QObject::connect(view, &ExportAccessoryView::deliveryChanged, panel.get(), follow);
    if (auto* grid = qobject_cast<QGridLayout*>(panel->layout()))
        grid->addWidget(view, grid->rowCount(), 0, 1, -1);
    return panel;
}

ExportAccessoryView* exportAccessoryOf(const QFileDialog& panel) {
    return panel.findChild<ExportAccessoryView*>(QStringLiteral("exportAccessory"));
}

std::optional<ExportChoice> runExportPanel(const ExportAccessory& model, const QString& proposedName,
                                           const QString& folder, QWidget* parent) {
    auto panel = makeExportPanel(model, proposedName, folder, parent);
    if (panel->exec() != QDialog::Accepted || panel->selectedFiles().isEmpty())
        return std::nullopt;
    const auto* view = exportAccessoryOf(*panel);
    return ExportChoice{panel->selectedFiles().first().toStdString(),
                        view ? view->model().delivery : model.delivery};
}

} // namespace vantrel
