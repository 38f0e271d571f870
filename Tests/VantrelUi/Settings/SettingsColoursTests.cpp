/*
 * Clicks through the Colours page and compares the style held by the look, the parts the page
 * shows or hides, and pixels grabbed from painted widgets. A click on a swatch, picker or mode
 * segment changes the look, and the look's change comes back to the pages that use it, even in a
 * second window. Segment 0 is one colour, 1 is rainbow and 2 is by section. A fresh store starts
 * by section with no part colours, and several tests count on that.
 */
#include "SettingsFixture.h"

#include <VantrelUi/Settings/ColoursPage.h>
#include <VantrelUi/Settings/RainbowGrid.h>
#include <VantrelUi/Settings/SwatchRow.h>

#include <QPushButton>

#include <gtest/gtest.h>

using namespace vantrel;
using namespace settingsfixture;

namespace {

using Mode = WenloColorStyle::Mode;

ColoursPage* colours(Window& w) {
    w.window->showPage(SettingsPage::colours);
    return static_cast<ColoursPage*>(w.page(SettingsPage::colours));
}

// The match is case-sensitive, so callers pass the hex in upper case as the swatches hold it. The
// result is null when the row has no such swatch.
SwatchButton* swatch(SwatchRow* row, const char* hex) {
    for (SwatchButton* b : row->swatches())
        if (b->hex() == QLatin1String(hex))
            return b;
    return nullptr;
}

// Returns a list so that a test can tell no ring, one ring and several rings apart.
QStringList ringed(SwatchRow* row) {
    QStringList on;
    for (SwatchButton* b : row->swatches())
        if (b->ringed())
            on << b->hex();
    return on;
}

} // namespace

TEST(SettingsColours, ModesShowTheirOwnDisplay) {
    Window w;
    ColoursPage* page = colours(w);
    struct Case {
        int segment;
        Mode mode;
        bool grid, parts, sectionRows, singleRow, rainbowNote;
    };
    // The window starts by section, so this order makes each click a real change of mode.
    const Case cases[] = {
        {1, Mode::rainbow, true, false, false, false, true},
        {0, Mode::single, false, true, false, true, false},
        {2, Mode::sections, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        page->mode()->button(c.segment)->click();
        EXPECT_EQ(w.look->style().mode, c.mode);
        EXPECT_EQ(!page->grid()->isHidden(), c.grid) << c.segment;
        EXPECT_EQ(!page->parts()->isHidden(), c.parts) << c.segment;
        // The window is not shown here, so isVisible would be false throughout. isVisibleTo also
        // counts hidden parents between the row and the page, which the row's own hidden flag
        // would miss.
        EXPECT_EQ(page->sectionRow(WenloPart::play)->isVisibleTo(page), c.sectionRows) << c.segment;
        EXPECT_EQ(!page->singleRow()->isHidden(), c.singleRow) << c.segment;
        EXPECT_EQ(!page->rainbowNote()->isHidden(), c.rainbowNote) << c.segment;
    }
}

TEST(SettingsColours, SwitchingModesKeepsTheColours) {
    Window w(prefsfixture::storeWith(
        R"({"vantrel.colors": {"mode": "sections", "single": "#2a78d6", "sections": {"play": "#E34948", "floor": "#000000", "markers": "junk"}}})"));
    // The store holds a lower-case single colour, a readable colour under the name "floor" and
    // junk under "markers". Writing the mode turns the single into #2A78D6 and leaves "play" as
    // the one part colour.
    ColoursPage* page = colours(w);
    page->mode()->button(0)->click();
    // Unreadable entries go when the mode is written; the colours themselves stay for switching back.
    const WenloColorStyle expected{Mode::single, "#2A78D6", {{"play", "#E34948"}}};
    EXPECT_EQ(w.look->style(), expected);
    page->mode()->button(2)->click();
    EXPECT_EQ(w.look->style().sections, expected.sections);
    EXPECT_EQ(w.stored().value("vantrel.colors").toObject().value("mode"), "sections");
}

TEST(SettingsColours, ResetButtonsComeAndGo) {
    Window w;
    ColoursPage* page = colours(w);
    EXPECT_TRUE(page->matchedSet()->isHidden());
    EXPECT_TRUE(page->houseReset()->isHidden());

    swatch(page->sectionRow(WenloPart::play), "#2A78D6")->click();
    EXPECT_EQ(w.look->style().sections.value("play"), "#2A78D6");
    EXPECT_FALSE(page->matchedSet()->isHidden());
    EXPECT_FALSE(page->houseReset()->isHidden());
    // Clearing the part colours is enough to hide both buttons: the mode is still by section and
    // the single colour was never changed, so the style equals the house style again.
    page->matchedSet()->click();
    EXPECT_TRUE(w.look->style().sections.isEmpty());
    EXPECT_TRUE(page->matchedSet()->isHidden());
    EXPECT_TRUE(page->houseReset()->isHidden());

    // Rainbow differs from the house style by its mode alone. There are no part colours to clear,
    // so just the house reset appears.
    page->mode()->button(1)->click();
    EXPECT_FALSE(page->houseReset()->isHidden());
    EXPECT_TRUE(page->matchedSet()->isHidden());
    page->houseReset()->click();
    EXPECT_EQ(w.look->style(), (WenloColorStyle{Mode::sections, "#E0B15A", {}}));
    EXPECT_TRUE(page->houseReset()->isHidden());
    EXPECT_EQ(page->mode()->current(), 2);
}

TEST(SettingsColours, SwatchRowsWriteAndRing) {
    Window w;
    ColoursPage* page = colours(w);
    page->mode()->button(0)->click();
    SwatchRow* single = page->singleRow();
    EXPECT_EQ(ringed(single), QStringList{"#E0B15A"});

    swatch(single, "#9B59B6")->click();
    EXPECT_EQ(w.look->style().single, "#9B59B6");
    EXPECT_EQ(ringed(single), QStringList{"#9B59B6"});

    // A free colour matching no swatch rings none; one written in lower case elsewhere still rings its
    // swatch.
    single->picker()->pick(QColor(1, 2, 3));
    EXPECT_EQ(w.look->style().single, "#010203");
    EXPECT_TRUE(ringed(single).isEmpty());
    // The style is copied whole and one field changed, because setStyle takes the complete style
    // and would otherwise drop the mode and part colours.
    WenloColorStyle lower = w.look->style();
    lower.single = "#1ba39c";
    w.look->setStyle(lower);
    EXPECT_EQ(ringed(single), QStringList{"#1BA39C"});

    // Per part: the part's row writes that part only.
    page->mode()->button(2)->click();
    page->sectionRow(WenloPart::markers)->picker()->pick(QColor(0xAB, 0xCD, 0xEF));
    EXPECT_EQ(w.look->style().sections, (QMap<QString, QString>{{"markers", "#ABCDEF"}}));
    EXPECT_TRUE(ringed(page->sectionRow(WenloPart::markers)).isEmpty());
    // Play has no entry in the stored parts, yet its row rings a swatch, so a row falls back to
    // the default colour of its part.
    EXPECT_EQ(ringed(page->sectionRow(WenloPart::play)), QStringList{"#4E9A06"});
}

TEST(SettingsColours, RainbowGridStartsWithPlayInItsInk) {
    Window w;
    ColoursPage* page = colours(w);
    page->mode()->button(1)->click();
    RainbowGrid* grid = page->grid();
    // The indexes below reach 34, so the test stops here if the grid is shorter.
    ASSERT_EQ(grid->ids().size(), 35);
    EXPECT_EQ(grid->ids().first(), "play");
    // Cells 0 to 17 fill the top row and cell 18 starts the second, which leaves 17 cells there.
    EXPECT_EQ(grid->cellRect(17).y(), 0);
    EXPECT_GT(grid->cellRect(18).y(), 0);
    EXPECT_EQ(grid->idAt(grid->cellRect(34).center()), "size");

    const QImage shot = grid->grab().toImage();
    // Samples the first cell, the start of the second row and the last cell. Cell rectangles are
    // used directly as image pixels, which holds at a device pixel ratio of 1.
    for (int i : {0, 18, 34}) {
        const QPoint c = grid->cellRect(i).center();
        EXPECT_EQ(shot.pixelColor(c).rgb(), w.look->buttonInk(grid->ids()[i], false).rgb()) << i;
    }
    // The loop compares the paint with the look's own answer. This fixed value also catches a
    // change in that answer.
    EXPECT_EQ(shot.pixelColor(grid->cellRect(0).center()).rgb(), QColor("#CC4E4E").rgb());
}

// Every open window follows a colour edit at once: the part wells and the heading of this window and of
// another window on the same look.
TEST(SettingsColours, AColourEditRepaintsOpenWindows) {
    Window w;
    // Declared after w, so it is destroyed before the settings and look it refers to.
    VantrelSettings other(*w.wenlo, *w.look, onlyMail);
    ColoursPage* page = colours(w);
    other.showPage(SettingsPage::colours);
    auto* otherPage = static_cast<ColoursPage*>(other.pageView(SettingsPage::colours));
    w.window->show();
    other.show();

    // Read before the edit, so the checks below prove a change and not a colour that was there
    // from the start.
    EXPECT_EQ(centreColour(otherPage->well(WenloPart::buttons)).rgb(), QColor("#E0B15A").rgb());
    swatch(page->sectionRow(WenloPart::buttons), "#E34948")->click();
    EXPECT_EQ(centreColour(page->well(WenloPart::buttons)).rgb(), QColor("#E34948").rgb());
    EXPECT_EQ(centreColour(otherPage->well(WenloPart::buttons)).rgb(), QColor("#E34948").rgb());
    EXPECT_EQ(centreColour(otherPage->well(WenloPart::play)).rgb(), QColor("#4E9A06").rgb());
    EXPECT_EQ(other.heading()->palette().color(QPalette::WindowText).rgb(), QColor("#E34948").rgb());
    EXPECT_EQ(other.palette().color(QPalette::Highlight).rgb(), QColor("#E34948").rgb());

    // Painted text of the heading carries the new colour.
    const QImage heading = other.heading()->grab().toImage();
    // Letter edges are blended with the background, so one pixel of the exact colour is enough,
    // and both loops stop once it is found.
    bool found = false;
    for (int y = 0; y < heading.height() && !found; ++y)
        for (int x = 0; x < heading.width() && !found; ++x)
            found = heading.pixelColor(x, y).rgb() == QColor("#E34948").rgb();
    EXPECT_TRUE(found);
}
