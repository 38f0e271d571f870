// The edit commands a window can show as buttons, and the picture size a window takes.
#pragma once

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace vantrel {

// Declaration order is the catalogue order; the raw value is the case name.
enum class EditTool {
    cut,
    copy,
    paste,
    delete_,
    trim,
    split,
    setIn,
    setOut,
    pasteEnd,
    fit,
    selectAll,
    selectNone,
    frame,
    mark,
    rotateLeft,
    rotateRight,
    flipH,
    flipV,
    loop,
    selection,
    size,
    snap,
    trimSilence,
    beat,
    short_,
    properties,
};

inline constexpr std::array<EditTool, 26> allEditTools{
    EditTool::cut,      EditTool::copy,       EditTool::paste,       EditTool::delete_,
    EditTool::trim,     EditTool::split,      EditTool::setIn,       EditTool::setOut,
    EditTool::pasteEnd, EditTool::fit,        EditTool::selectAll,   EditTool::selectNone,
    EditTool::frame,    EditTool::mark,       EditTool::rotateLeft,  EditTool::rotateRight,
    EditTool::flipH,    EditTool::flipV,      EditTool::loop,        EditTool::selection,
    EditTool::size,     EditTool::snap,       EditTool::trimSilence, EditTool::beat,
    EditTool::short_,   EditTool::properties,
};

// The tool set of a user who never chose one: the first eight commands.
inline constexpr std::array<EditTool, 8> basicEditTools{EditTool::cut,     EditTool::copy,  EditTool::paste,
                                                        EditTool::delete_, EditTool::trim,  EditTool::split,
                                                        EditTool::setIn,   EditTool::setOut};

constexpr int catalogueIndex(EditTool tool) noexcept {
    return static_cast<int>(tool);
}
constexpr bool isBasic(EditTool tool) noexcept {
    return catalogueIndex(tool) < 8;
}

QString rawValue(EditTool tool); // also the tool's id
QString title(EditTool tool);
QString symbol(EditTool tool);
// Exact, case-sensitive match; no trimming.
std::optional<EditTool> editToolFromRawValue(QStringView text);

enum class PictureFit { half, actual, double_, fit };

QString rawValue(PictureFit fit);
std::optional<PictureFit> pictureFitFromRawValue(QStringView text);

} // namespace vantrel
