// The application's prompter: questions as message boxes, panels as file dialogs, each run modally.
#pragma once

#include <Vantrel/Document/Prompter.h>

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

private:
    QWidget* parentWidget() const;

    std::function<QWidget*()> parent_;
};

} // namespace vantrel
