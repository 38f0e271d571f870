/*
 * Builds the page that chooses which edit commands appear as buttons and whether they carry words.
 * The controls write straight to the settings, and the functions given to onRefresh() and
 * addToggle() read them back, so the page holds no copy of the choices. refresh() comes last,
 * after those functions are registered.
 */
#include <VantrelUi/Settings/ButtonsPage.h>

#include <VantrelUi/Settings/SegmentedControl.h>
#include <VantrelUi/Settings/SettingsRules.h>

#include <Vantrel/Look/WenloSettings.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

ButtonsPage::ButtonsPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 14, parent) {
    addIntro(
        QStringLiteral("The controller starts with the basic edits, so the row stays open. Add any command "
                       "you want on the window. The menus keep every one."));

    words_ = new SegmentedControl(QStringLiteral("Each button shows"),
                                  {QStringLiteral("Picture and word"), QStringLiteral("Picture only")}, this);
    words_->setObjectName(QStringLiteral("toolWords"));
    column()->addWidget(words_);
    // Index 0 is "Picture and word", so it stores true. The refresh function below maps it back
    // the same way, and both depend on the order of the labels.
    connect(words_, &SegmentedControl::chosen, this, [&wenlo](int index) { wenlo.setToolWords(index == 0); });
    wordsNote_ = addFootnote({});
    onRefresh([this] {
        words_->setCurrent(wenlo_.toolWords() ? 0 : 1);
        wordsNote_->setText(wenlo_.toolWords()
                                ? QStringLiteral("The word is the command.")
                                : QStringLiteral("The name shows when the pointer rests on the picture."));
    });

    auto* sets = new QHBoxLayout;
    auto* basic = new QPushButton(QStringLiteral("Basic set"), this);
    basic->setObjectName(QStringLiteral("showBasicTools"));
    auto* every = new QPushButton(QStringLiteral("Every command"), this);
    every->setObjectName(QStringLiteral("showEveryTool"));
    connect(basic, &QPushButton::clicked, this, [&wenlo] { wenlo.showBasicTools(); });
    connect(every, &QPushButton::clicked, this, [&wenlo] { wenlo.showEveryTool(); });
    sets->addWidget(basic);
    sets->addWidget(every);
    sets->addStretch(1);
    column()->addLayout(sets);

    // This helper runs only inside the constructor, so it may capture by reference. The functions
    // it hands on live longer: they copy the tool and refer to the settings, which must outlive
    // the page.
    auto addTools = [&](const QString& heading, bool basicOnes) {
        addHeading(heading);
        for (EditTool tool : allEditTools) {
            // Two passes over the same list put each tool under exactly one heading, in the list's
            // own order.
            if (isBasic(tool) != basicOnes)
                continue;
            addToggle(
                rawValue(tool), title(tool), symbol(tool),
                [&wenlo, tool] { return toolToggleOn(wenlo.toolIDs(), tool); },
                [&wenlo, tool](bool on) { wenlo.setTool(tool, on); });
        }
    };
    addTools(QStringLiteral("Basic"), true);
    addTools(QStringLiteral("More"), false);
    refresh();
}

} // namespace vantrel
