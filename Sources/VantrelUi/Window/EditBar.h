// The edit bar: one button per chosen edit command, in catalogue order, on a grid of equal columns.
#pragma once

#include <Vantrel/Look/EditTool.h>

#include <QList>
#include <QMap>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;

namespace vantrel {

// What the enabling rules of edit commands read of a document.
struct EditState {
    bool hasMovie = false;     // a reel of at least 1 µs, not a stream
    bool canCut = false;       // a selection, not a stream
    bool canPaste = false;     // the bench holds a scrap, not a stream
    bool hasSelection = false; // the reel has a selection (also for a stream)
    bool busy = false;         // a movie is being written
    bool loop = false;
    bool selectionOnly = false;
    friend bool operator==(const EditState&, const EditState&) = default;
};

namespace EditGrid {

inline constexpr const char* offMessage = "The edit buttons are off. Turn them on in Settings.";

// Columns of the grid: at most 8 with captions, at most 13 without; 0 for no tools.
int columns(int toolCount, bool captions);

// The grid's rule for a tool's button.
bool enabled(EditTool tool, const EditState& state);
// Only the two playback toggles are ever drawn on.
bool on(EditTool tool, const EditState& state);
// The tool's title; the two toggles name their state while on.
QString name(EditTool tool, const EditState& state);

} // namespace EditGrid

// "Loop Is On" / "Play Selection Only Is On" while on, else the plain title; any other tool keeps its title.
QString toggleTitle(EditTool tool, bool isOn);

class ControlFace;
class WenloLook;

// The grid of edit buttons, or the line that says they are off. The grid is rebuilt only when the tools or
// the captions change; a new document state only refreshes the buttons it has.
class EditBar : public QWidget {
    Q_OBJECT
public:
    explicit EditBar(QWidget* parent = nullptr, WenloLook* look = nullptr);

    void setTools(const QList<EditTool>& tools, bool captions);
    void setState(const EditState& state);

    const QList<EditTool>& tools() const { return tools_; }
    bool captions() const { return captions_; }
    int columns() const { return EditGrid::columns(static_cast<int>(tools_.size()), captions_); }
    // The tool's button (the size tool's is its menu's face); null when the tool is not shown.
    ControlFace* control(EditTool tool) const { return controls_.value(tool); }

signals:
    void toolTriggered(EditTool tool);
    void pictureChosen(PictureFit fit);

private:
    void rebuild();
    ControlFace* makeControl(EditTool tool);
    ControlFace* makeSizeMenu();
    void refresh(EditTool tool, ControlFace& control) const;

    WenloLook* look_;
    QLabel* off_;
    QWidget* grid_;
    QGridLayout* gridLayout_;
    QList<EditTool> tools_;
    bool captions_ = true;
    bool built_ = false;
    EditState state_;
    QMap<EditTool, ControlFace*> controls_;
};

} // namespace vantrel
