// A prompter for tests: answers from scripts, in order, and records what was asked. Header-only, so test
// support links nothing of the application.
#pragma once

#include <Vantrel/Document/Prompter.h>

#include <QList>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

namespace testsupport {

class ScriptedPrompter : public vantrel::Prompter {
public:
    // Answers still to give; an empty script dismisses the question or cancels the panel.
    std::deque<int> answers;
    std::deque<std::optional<QString>> openPaths;
    std::deque<std::optional<QString>> savePaths;
    // The export panel's answers: the chosen file and the format picked beside it.
    std::deque<std::optional<vantrel::ExportChoice>> exportChoices;

    // Everything asked, in order.
    QList<vantrel::Question> questions;
    QList<vantrel::OpenPanel> openPanels;
    QList<vantrel::SavePanel> savePanels;
    std::vector<vantrel::ExportAccessory> exportAccessories;

    int ask(const vantrel::Question& question) override {
        questions.append(question);
        if (answers.empty())
            return question.dismissed;
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    }

    std::optional<QString> chooseOpen(const vantrel::OpenPanel& panel) override {
        openPanels.append(panel);
        return next(openPaths);
    }

    std::optional<QString> chooseSave(const vantrel::SavePanel& panel) override {
        savePanels.append(panel);
        auto path = next(savePaths);
        if (path)
            return vantrel::withForcedSuffix(*path, panel.forcedSuffix);
        return path;
    }

    std::optional<vantrel::ExportChoice> chooseExport(const vantrel::ExportAccessory& accessory,
                                                      const vantrel::SavePanel& panel) override {
        exportAccessories.push_back(accessory);
        savePanels.append(panel);
        return next(exportChoices);
    }

private:
    template <class T> static std::optional<T> next(std::deque<std::optional<T>>& script) {
        if (script.empty())
            return std::nullopt;
        auto value = script.front();
        script.pop_front();
        return value;
    }
};

} // namespace testsupport
