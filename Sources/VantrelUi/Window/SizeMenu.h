// The picture sizes a window can take, as the grid's size menu and the View menu offer them.
#pragma once

#include <Vantrel/Look/EditTool.h>

#include <QMenu>

#include <array>
#include <functional>

namespace vantrel {

struct SizeItem {
    const char* title;
    const char* symbol;
    PictureFit fit;
};

inline constexpr std::array<SizeItem, 4> sizeItems{{
    {"Half Size", "minus.magnifyingglass", PictureFit::half},
    {"Actual Size", "1.circle", PictureFit::actual},
    {"Double Size", "plus.magnifyingglass", PictureFit::double_},
    {"Fit in Window", "arrow.up.left.and.arrow.down.right", PictureFit::fit},
}};

namespace SizeMenu {
inline constexpr const char* label = "Picture Size"; // tooltip and accessible name of the grid's menu

// Replaces the menu's items by the four sizes; choosing one hands its fit to `choose`.
void fill(QMenu& menu, const std::function<void(PictureFit)>& choose);
} // namespace SizeMenu

} // namespace vantrel
