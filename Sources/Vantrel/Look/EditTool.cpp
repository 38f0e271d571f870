/*
 * Maps edit tools and picture sizes to their stored names and back, and gives each tool its title
 * and symbol name. Tools are found by position, with the enum value as the index into one table,
 * so the rows must keep the order of the enum. Picture sizes are found by comparing values, so
 * their rows may stand in any order.
 */
#include <Vantrel/Look/EditTool.h>

namespace vantrel {

namespace {

struct ToolRow {
    // The enum name without the underscore that a C++ keyword forces on it: delete_ is "delete",
    // short_ is "short".
    const char* raw;
    const char* title;
    const char* symbol;
};

// Indexed by catalogue position.
constexpr ToolRow toolRows[] = {
    {"cut", "Cut", "scissors"},
    {"copy", "Copy", "doc.on.doc"},
    {"paste", "Paste", "doc.on.clipboard"},
    {"delete", "Delete", "trash"},
    {"trim", "Trim to Selection", "crop"},
    {"split", "Split at Playhead", "square.split.2x1"},
    {"setIn", "Set In", "arrow.right.to.line"},
    {"setOut", "Set Out", "arrow.left.to.line"},
    {"pasteEnd", "Paste at End", "plus.rectangle.on.rectangle"},
    {"fit", "Fit into Selection", "arrow.left.and.right"},
    {"selectAll", "Select All", "rectangle.dashed"},
    {"selectNone", "Select None", "xmark.square"},
    {"frame", "Copy Frame", "photo"},
    {"mark", "Add Marker", "bookmark"},
    {"rotateLeft", "Rotate Left", "rotate.left"},
    {"rotateRight", "Rotate Right", "rotate.right"},
    {"flipH", "Flip Horizontal", "flip.horizontal"},
    {"flipV", "Flip Vertical", "arrow.up.and.down.righttriangle.up.righttriangle.down"},
    {"loop", "Loop", "repeat"},
    {"selection", "Play Selection Only", "play.square"},
    {"size", "Size", "aspectratio"},
    {"snap", "Snap to Silence", "waveform"},
    {"trimSilence", "Trim Silence", "waveform.badge.minus"},
    {"beat", "Cut on the Beat", "metronome"},
    {"short", "Make a Short", "rectangle.portrait"},
    {"properties", "Properties", "info.circle"},
};
// Catches a missing or extra row, but not two rows in the wrong order; that must be kept by hand.
static_assert(std::size(toolRows) == allEditTools.size());

const ToolRow& row(EditTool tool) {
    return toolRows[catalogueIndex(tool)];
}

} // namespace

QString rawValue(EditTool tool) {
    return QString::fromLatin1(row(tool).raw);
}

QString title(EditTool tool) {
    return QString::fromLatin1(row(tool).title);
}

QString symbol(EditTool tool) {
    return QString::fromLatin1(row(tool).symbol);
}

// Goes through the same rows as rawValue(), so the two stay inverse as long as each raw name is
// unique. Text that matches no row, empty text included, gives nothing.
std::optional<EditTool> editToolFromRawValue(QStringView text) {
    for (EditTool tool : allEditTools)
        if (text == QLatin1String(row(tool).raw))
            return tool;
    return std::nullopt;
}

namespace {
constexpr std::array<std::pair<PictureFit, const char*>, 4> fitRows{{
    {PictureFit::half, "half"},
    {PictureFit::actual, "actual"},
    {PictureFit::double_, "double"},
    {PictureFit::fit, "fit"},
}};
} // namespace

QString rawValue(PictureFit fit) {
    for (const auto& [f, raw] : fitRows)
        if (f == fit)
            return QString::fromLatin1(raw);
    // Reached only by a value outside the four rows, such as one cast from an integer.
    return {};
}

std::optional<PictureFit> pictureFitFromRawValue(QStringView text) {
    for (const auto& [f, raw] : fitRows)
        if (text == QLatin1String(raw))
            return f;
    return std::nullopt;
}

} // namespace vantrel
