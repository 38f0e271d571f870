/*
 * Shows the edit tools as a grid of controls, or a message when there are none. The functions in
 * EditGrid turn an EditState into what each tool shows: enabled, on, and its name. A change of
 * tools or captions rebuilds the grid, while a change of state only refreshes the controls in it.
 * Clicks leave as toolTriggered and the size menu's choices as pictureChosen; the bar edits
 * nothing itself.
 */
#include <VantrelUi/Window/EditBar.h>

#include <VantrelUi/Window/ControlFace.h>
#include <VantrelUi/Window/IconControl.h>
#include <VantrelUi/Window/SizeMenu.h>

#include <Vantrel/Look/Theme.h>

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include <algorithm>

namespace vantrel {

QString toggleTitle(EditTool tool, bool isOn) {
    if (isOn && tool == EditTool::loop)
        return QStringLiteral("Loop Is On");
    if (isOn && tool == EditTool::selection)
        return QStringLiteral("Play Selection Only Is On");
    return title(tool);
}

namespace EditGrid {

// Twenty tools give 8 columns with captions, so rows of 8, 8 and 4, and 13 without, so rows of 13
// and 7. No tools give 0.
int columns(int toolCount, bool captions) {
    return std::clamp(toolCount, 0, captions ? 8 : 13);
}

bool enabled(EditTool tool, const EditState& s) {
    switch (tool) {
    case EditTool::cut:
    case EditTool::copy:
    case EditTool::delete_:
    case EditTool::trim:
        return s.canCut;
    case EditTool::paste:
    case EditTool::pasteEnd:
        return s.canPaste;
    // Needs both something to paste and a selection, where plain paste needs only the first.
    case EditTool::fit:
        return s.canPaste && s.hasSelection;
    case EditTool::selectNone:
        return s.hasSelection;
    // The only tool here that is also held back while the state is busy.
    case EditTool::short_:
        return s.hasMovie && !s.busy;
    // These stay enabled without a movie.
    case EditTool::loop:
    case EditTool::selection:
    case EditTool::size:
    case EditTool::properties:
        return true;
    case EditTool::split:
    case EditTool::setIn:
    case EditTool::setOut:
    case EditTool::selectAll:
    case EditTool::frame:
    case EditTool::mark:
    case EditTool::rotateLeft:
    case EditTool::rotateRight:
    case EditTool::flipH:
    case EditTool::flipV:
    case EditTool::snap:
    case EditTool::trimSilence:
    case EditTool::beat:
        return s.hasMovie;
    }
    // Reached only by a value outside the cases above; such a tool stays disabled.
    return false;
}

// Only loop and selection can be on; the other tools are plain commands.
bool on(EditTool tool, const EditState& s) {
    if (tool == EditTool::loop)
        return s.loop;
    if (tool == EditTool::selection)
        return s.selectionOnly;
    return false;
}

QString name(EditTool tool, const EditState& s) {
    return toggleTitle(tool, on(tool, s));
}

} // namespace EditGrid

EditBar::EditBar(QWidget* parent, WenloLook* look) : QWidget(parent), look_(look) {
    setObjectName(QStringLiteral("editBar"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    off_ = new QLabel(QString::fromLatin1(EditGrid::offMessage), this);
    off_->setObjectName(QStringLiteral("editButtonsOff"));
    QFont caption = off_->font();
    caption.setPixelSize(10);
    off_->setFont(caption);
    QPalette palette = off_->palette();
    palette.setColor(QPalette::WindowText, Theme::dim());
    off_->setPalette(palette);
    off_->setAlignment(Qt::AlignLeading | Qt::AlignVCenter);
    off_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout->addWidget(off_);

    grid_ = new QWidget(this);
    gridLayout_ = new QGridLayout(grid_);
    gridLayout_->setContentsMargins(0, 0, 0, 0);
    gridLayout_->setHorizontalSpacing(4);
    gridLayout_->setVerticalSpacing(4);
    layout->addWidget(grid_);

    setTools({basicEditTools.begin(), basicEditTools.end()}, true);
}

void EditBar::setTools(const QList<EditTool>& tools, bool captions) {
    // built_ lets the first call through even if the tools and captions equal the members' initial
    // values.
    if (built_ && tools == tools_ && captions == captions_)
        return;
    tools_ = tools;
    captions_ = captions;
    rebuild();
}

void EditBar::setState(const EditState& state) {
    if (state == state_)
        return;
    // Stored before the refresh, because refresh reads state_ and not the argument.
    state_ = state;
    for (auto it = controls_.cbegin(); it != controls_.cend(); ++it)
        refresh(it.key(), *it.value());
}

void EditBar::rebuild() {
    built_ = true;
    // The old controls are deleted on the spot, so a pointer to one kept from before a rebuild is
    // no longer valid.
    qDeleteAll(controls_);
    controls_.clear();
    // A grid layout does not lose columns when its widgets go. After a change from 13 columns to
    // 8, the last five would otherwise keep their stretch and take up width while empty.
    for (int c = 0; c < gridLayout_->columnCount(); ++c)
        gridLayout_->setColumnStretch(c, 0);

    off_->setVisible(tools_.isEmpty());
    grid_->setVisible(!tools_.isEmpty());
    const int columns = this->columns();
    for (int i = 0; i < tools_.size(); ++i) {
        ControlFace* control = makeControl(tools_[i]);
        controls_.insert(tools_[i], control);
        // Fills row by row: with 8 columns, the tool at index 10 lands in row 1, column 2. Without
        // tools the loop does not run, so nothing is divided by the column count.
        gridLayout_->addWidget(control, i / columns, i % columns);
    }
    for (int c = 0; c < columns; ++c)
        gridLayout_->setColumnStretch(c, 1);
}

ControlFace* EditBar::makeControl(EditTool tool) {
    if (tool == EditTool::size)
        return makeSizeMenu();
    auto* control = new IconControl(symbol(tool), EditGrid::name(tool, state_), rawValue(tool), captions_,
                                    true, grid_, look_);
    control->setObjectName(rawValue(tool));
    // A new control takes the current state here, since setState returns early until the state
    // next changes.
    refresh(tool, *control);
    connect(control, &QAbstractButton::clicked, this, [this, tool] { emit toolTriggered(tool); });
    return control;
}

// Builds the size tool by hand, as it opens a menu instead of sending toolTriggered. Its face
// fills the cell and is tall only when captions are shown.
ControlFace* EditBar::makeSizeMenu() {
    auto* face = new ControlFace(Qt::Vertical, grid_, look_);
    face->setObjectName(rawValue(EditTool::size));
    face->setProperty("symbol", symbol(EditTool::size));
    face->setInk(rawValue(EditTool::size));
    face->setFills(true);
    face->setTall(captions_);
    face->setToolTip(QString::fromLatin1(SizeMenu::label));
    face->setAccessibleName(QString::fromLatin1(SizeMenu::label));

    auto* symbols = new QWidget(face);
    auto* row = new QHBoxLayout(symbols);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // This stretch and the one after the loop keep the symbol and its chevron together in the
    // middle.
    row->addStretch();
    for (auto* symbol : {new FaceSymbol(QStringLiteral("aspectratio"), 14, symbols),
                         new FaceSymbol(QStringLiteral("chevron.down"), 8, symbols)}) {
        symbol->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(symbol, 0, Qt::AlignVCenter);
    }
    row->addStretch();
    face->addContent(symbols, 0, Qt::AlignHCenter);
    if (captions_) {
        auto* caption = new FaceCaption(QStringLiteral("Size"), 10, face);
        face->addContent(caption, 0, Qt::AlignHCenter);
    }

    // Owned by the face, so a rebuild removes the menu along with it.
    auto* menu = new QMenu(face);
    SizeMenu::fill(*menu, [this](PictureFit fit) { emit pictureChosen(fit); });
    face->setMenu(menu);
    face->setPopupMode(QToolButton::InstantPopup);
    return face;
}

void EditBar::refresh(EditTool tool, ControlFace& control) const {
    control.setEnabled(EditGrid::enabled(tool, state_));
    // Only the two toggles have an on state and a name that changes with it, such as "Loop Is On",
    // so the others are finished here.
    if (tool != EditTool::loop && tool != EditTool::selection)
        return;
    control.setOn(EditGrid::on(tool, state_));
    if (auto* icon = qobject_cast<IconControl*>(&control))
        icon->setName(EditGrid::name(tool, state_));
}

} // namespace vantrel
