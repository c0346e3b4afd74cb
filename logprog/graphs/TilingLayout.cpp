/*
 * Converts between the server's percent and Image1's size in both directions, sharing Usable so
 * that a layout and a later drag measure against the same length.
 */
#include "logprog/graphs/TilingLayout.h"

#include <algorithm>

namespace qyr::graphs {

namespace {

bool Vertical(int side)
{
    return side == 1 || side == 3;
}

int Usable(int side, int width, int height)
{
    // At least 1, because TilingPercentAfterDrag divides by it.
    return std::max(1, (Vertical(side) ? height : width) - TilingSplitterSize);
}

} // namespace

TilingLayout SoundTilingLayout(int style, int side, int percent)
{
    TilingLayout layout;
    layout.style = style >= 0 && style <= 2 ? style : 0;
    layout.side = side >= 0 && side <= 3 ? side : 0;
    layout.percent = std::clamp(percent, 1, 99);
    return layout;
}

TilingPictures LayoutTilingPictures(const TilingLayout& layout, int width, int height)
{
    TilingPictures pictures;
    if (layout.style != 2) {
        pictures.picture1 = layout.style == 1 ? 1 : 0;
        pictures.image1Size = width;
        return pictures;
    }
    pictures.sidesEnabled = true;
    pictures.vertical = Vertical(layout.side);
    // Image1 is always first (left or top); it shows this program for sides 0 and 1.
    const bool ownFirst = layout.side == 0 || layout.side == 1;
    pictures.picture1 = ownFirst ? 0 : 1;
    pictures.picture2 = ownFirst ? 1 : 0;
    const int usable = Usable(layout.side, width, height);
    // At side 0, 30 percent and width 805, usable is 800 and Image1 gets 70 * 800 / 100 = 560.
    pictures.image1Size =
        ownFirst ? (100 - layout.percent) * usable / 100 : usable * layout.percent / 100;
    return pictures;
}

int TilingPercentAfterDrag(int side, int image1Size, int width, int height)
{
    const int usable = Usable(side, width, height);
    const int minimum = Vertical(side) ? TilingMinHeight : TilingMinWidth;
    // In a box smaller than the minimum the lower bound drops to usable, since std::clamp needs
    // its bounds in order.
    const int image1 = std::clamp(image1Size, std::min(minimum, usable), usable);
    // The server's picture: Image2 for sides 0 and 1, Image1 for sides 2 and 3.
    const int server = side == 0 || side == 1 ? usable - image1 : image1;
    // Rounds down: 240 of 800 gives 30, and a server picture squeezed to nothing gives 0.
    return server * 100 / usable;
}

} // namespace qyr::graphs
