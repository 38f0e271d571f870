// The export panel: a file dialog with the Format menu and the estimate caption under its file browser.
#pragma once

#include <Vantrel/Document/ExportAccessory.h>
#include <Vantrel/Document/Prompter.h>

#include <QFileDialog>
#include <QWidget>

#include <memory>
#include <optional>

class QComboBox;
class QLabel;

namespace vantrel {

// The Format menu and the caption; the caption follows the menu at once.
class ExportAccessoryView : public QWidget {
    Q_OBJECT
public:
    explicit ExportAccessoryView(ExportAccessory model, QWidget* parent = nullptr);
    const ExportAccessory& model() const { return model_; }
    QComboBox* menu() const { return menu_; }
    QLabel* caption() const { return caption_; }

signals:
    void deliveryChanged(vantrel::Delivery delivery);

private:
    void showCaption();

    ExportAccessory model_;
    QComboBox* menu_;
    QLabel* caption_;
};

// The dialog, not yet shown: the panel's button, types, folder and proposed name, the accessory at the
// bottom, and the default suffix and type following the chosen format.
std::unique_ptr<QFileDialog> makeExportPanel(const ExportAccessory& model, const SavePanel& panel,
                                             QWidget* parent = nullptr);
// The accessory inside a dialog made by makeExportPanel.
ExportAccessoryView* exportAccessoryOf(const QFileDialog& panel);

// Shows the panel modally; nothing when it was cancelled.
std::optional<ExportChoice> runExportPanel(const ExportAccessory& model, const SavePanel& panel,
                                           QWidget* parent = nullptr);

} // namespace vantrel
