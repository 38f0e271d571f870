/*
 * Builds the colour settings page on top of a shared WenloLook. User choices flow one way, from a
 * control's signal through a lambda into the look; refresh() carries the style the other way, from
 * the look into the controls. refresh() also decides which controls are visible, because each mode
 * needs a different set. The constructor builds the widgets for all modes up front, so a change of
 * mode shows or hides them and creates nothing.
 */
#include <VantrelUi/Settings/ColoursPage.h>

#include <VantrelUi/Settings/RainbowGrid.h>
#include <VantrelUi/Settings/SegmentedControl.h>
#include <VantrelUi/Settings/SettingsRules.h>
#include <VantrelUi/Settings/SwatchRow.h>

#include <Vantrel/Look/WenloLook.h>

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace vantrel {

namespace {

using Mode = WenloColorStyle::Mode;

QString partName(WenloPart part) {
    switch (part) {
    case WenloPart::buttons:
        return QStringLiteral("Buttons");
    case WenloPart::play:
        return QStringLiteral("Play");
    case WenloPart::selection:
        return QStringLiteral("Selection");
    case WenloPart::markers:
        return QStringLiteral("Markers");
    }
    return {};
}

// The enumerator's number doubles as the segment index. The labels given to the mode control must
// therefore follow the enumerator order, and allModes must give the same mode back for that index.
int modeIndex(Mode mode) {
    return static_cast<int>(mode);
}

} // namespace

ColorWell::ColorWell(QWidget* parent) : QWidget(parent), hex_(QString::fromLatin1(fallbackColorText)) {
    setFixedSize(22, 22);
}

// An unchanged text returns early, so refresh() can pass the colour of every part each time
// without causing a repaint.
void ColorWell::setHex(const QString& hex) {
    if (hex_ == hex)
        return;
    hex_ = hex;
    update();
}

void ColorWell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(wenloColor(hex_));
    p.drawRoundedRect(rect(), 5, 5);
}

ColoursPage::ColoursPage(WenloSettings& wenlo, WenloLook& look, QWidget* parent)
    : SettingsPageView(wenlo, look, 14, parent) {
    addIntro(
        QStringLiteral("The buttons, the playhead, the selection, and the markers. The same three choices as "
                       "the other apps."));

    mode_ = new SegmentedControl(
        QStringLiteral("Colours"),
        {QStringLiteral("One colour"), QStringLiteral("Rainbow"), QStringLiteral("By section")}, this);
    mode_->setObjectName(QStringLiteral("mode"));
    column()->addWidget(mode_);
    // The mode is changed on a copy, which is normalised and then handed over whole through
    // setStyle(), since look.style() is read here and not edited in place.
    connect(mode_, &SegmentedControl::chosen, this, [&look](int index) {
        // The single colour and the part colours stay, so switching back restores them.
        WenloColorStyle copy = look.style();
        copy.mode = allModes[std::size_t(index)];
        copy.normalize();
        look.setStyle(copy);
    });

    grid_ = new RainbowGrid(look, this);
    column()->addWidget(grid_);

    // One container holds all the part rows, so refresh() hides them together in rainbow mode.
    parts_ = new QWidget(this);
    auto* rows = new QVBoxLayout(parts_);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    for (WenloPart part : allWenloParts) {
        // The part's number indexes three arrays of four entries, so a fifth part would need
        // larger arrays in the header.
        const std::size_t i = std::size_t(part);
        auto* row = new QHBoxLayout;
        row->setSpacing(8);
        QLabel* name = footnoteLabel(partName(part), parts_);
        // footnoteLabel() turns wrapping on. Here it goes off again, and the fixed width lines up
        // the wells whatever the length of the name.
        name->setWordWrap(false);
        name->setFixedWidth(76);
        row->addWidget(name);
        wells_[i] = new ColorWell(parts_);
        row->addWidget(wells_[i]);
        // The swatches get a box of their own with the 12 pixel gap inside it, so hiding the box
        // removes the gap too and leaves the name and the well in place.
        sectionBoxes_[i] = new QWidget(parts_);
        auto* section = new QHBoxLayout(sectionBoxes_[i]);
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(0);
        section->addSpacing(12);
        sectionRows_[i] = new SwatchRow(true, sectionBoxes_[i]);
        section->addWidget(sectionRows_[i]);
        row->addWidget(sectionBoxes_[i]);
        row->addStretch(1);
        rows->addLayout(row);
        // The part is captured by value because the loop variable is gone when the signal arrives;
        // the look is captured by reference and must outlive the page.
        connect(sectionRows_[i], &SwatchRow::hexChosen, this,
                [&look, part](const QString& hex) { look.setSection(part, hex); });
    }
    column()->addWidget(parts_);

    singleRow_ = new SwatchRow(false, this);
    column()->addWidget(singleRow_);
    connect(singleRow_, &SwatchRow::hexChosen, this, [&look](const QString& hex) { look.setSingle(hex); });

    rainbowNote_ =
        addFootnote(QStringLiteral("Every button has its own colour, even when two of them do the same "
                                   "kind of job. Hiding one does not move the others. The playhead uses "
                                   "Play's colour."));
    addFootnote(QStringLiteral("The floor stays dark. A problem stays red."));

    auto* resets = new QHBoxLayout;
    matchedSet_ = new QPushButton(QStringLiteral("Back to the Matched Set"), this);
    houseReset_ = new QPushButton(QStringLiteral("Wenlo colours"), this);
    for (QPushButton* button : {matchedSet_, houseReset_}) {
        QFont small = button->font();
        // Scales the button's own font, so 10 points become 8.5, the same ratio that
        // footnoteLabel() uses.
        small.setPointSizeF(small.pointSizeF() * 0.85);
        button->setFont(small);
        resets->addWidget(button);
    }
    resets->addStretch(1);
    column()->addLayout(resets);
    connect(matchedSet_, &QPushButton::clicked, this, [&look] { look.clearSections(); });
    connect(houseReset_, &QPushButton::clicked, this, [&look] { look.setStyle(houseStyle()); });

    // Must stay last: refresh() dereferences all the widget pointers set above, and several of
    // them have no initial value before that.
    refresh();
}

// Rainbow shows the grid and its note and hides the part rows. Sections shows the part rows with
// swatches, and single shows the part rows with wells alone, plus the single row. Colours are also
// set on hidden controls, so they are already right when a mode change reveals them.
void ColoursPage::refresh() {
    SettingsPageView::refresh();
    const WenloColorStyle& style = look_.style();
    const bool rainbow = style.mode == Mode::rainbow;
    mode_->setCurrent(modeIndex(style.mode));
    grid_->setVisible(rainbow);
    // The grid keeps no copy of the colours and asks the look while painting, so it has to be told
    // to repaint.
    grid_->update();
    parts_->setVisible(!rainbow);
    for (WenloPart part : allWenloParts) {
        const std::size_t i = std::size_t(part);
        wells_[i]->setHex(style.color(part));
        sectionBoxes_[i]->setVisible(style.mode == Mode::sections);
        sectionRows_[i]->setHex(style.color(part));
    }
    singleRow_->setVisible(style.mode == Mode::single);
    singleRow_->setHex(singleRowHex(style));
    rainbowNote_->setVisible(rainbow);
    // Hidden, not destroyed: a button may be the one whose click brought us here.
    matchedSet_->setVisible(showsMatchedSet(style));
    houseReset_->setVisible(showsHouseReset(style));
}

} // namespace vantrel
