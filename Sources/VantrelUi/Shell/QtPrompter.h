// The application's prompter: questions as message boxes, panels as file dialogs, each run modally.
#pragma once

#include <Vantrel/Document/Prompter.h>

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace vantrel {

class QtPrompter : public Prompter {
public:
    // The widget the dialogs belong to: the active window when it returns null.
    explicit QtPrompter(std::function<QWidget*()> parent = {});

    int ask(const Question& question) override;
    std::optional<QString> chooseOpen(const OpenPanel& panel) override;
    std::optional<QString> chooseSave(const SavePanel& panel) override;
    std::optional<ExportChoice> chooseExport(const ExportAccessory& accessory,
                                             const SavePanel& panel) override;
    bool withdraw() override;

private:
    QWidget* parentWidget() const;
    // Runs a dialog modally, listed for withdraw() while it is shown.
    int run(QDialog& dialog);

    std::function<QWidget*()> parent_;
    QList<QPointer<QDialog>> shown_;
};

} // namespace vantrel
