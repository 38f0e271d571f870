/*
 * Rebuilds a menu from the size table; the entries hold their own copies of the callback, and an
 * empty one makes choosing do nothing.
 */
#include <VantrelUi/Window/SizeMenu.h>

#include <VantrelUi/Window/MenuItem.h>

namespace vantrel::SizeMenu {

void fill(QMenu& menu, const std::function<void(PictureFit)>& choose) {
    menu.clear();
    for (const SizeItem& item : sizeItems) {
        const PictureFit fit = item.fit;
        MenuItem::add(menu, QString::fromLatin1(item.title), QString::fromLatin1(item.symbol), [choose, fit] {
            if (choose)
                choose(fit);
        });
    }
}

} // namespace vantrel::SizeMenu
