// A prompter for tests: answers from scripts, in order, and records what was asked. Header-only, so test
// support links nothing of the application.
#pragma once

#include <Vantrel/Document/Prompter.h>

#include <QList>
#include <QString>

#include <deque>
#include <optional>

namespace testsupport {

class ScriptedPrompter : public vantrel::Prompter {
public:
    // Answers still to give; an empty script dismisses the question or cancels the panel.
    std::deque<int> answers;
    std::deque<std::optional<QString>> openPaths;
    std::deque<std::optional<QString>> savePaths;

    // Everything asked, in order.
    QList<vantrel::Question> questions;
    QList<vantrel::OpenPanel> openPanels;
    QList<vantrel::SavePanel> savePanels;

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

private:
    static std::optional<QString> next(std::deque<std::optional<QString>>& script) {
        if (script.empty())
            return std::nullopt;
        auto value = script.front();
        script.pop_front();
        return value;
    }
};

} // namespace testsupport
