#include "CellStateColour.h"

namespace qyr::model {

CellColours& CellStateColours()
{
    static CellColours colours;
    return colours;
}

uint32_t CellStateColour(unsigned state, uint8_t use)
{
    if (state > 6)
        return 0;
    const bool background = (use & 2) != 0;
    const bool selected = (use & 4) != 0;
    const CellColours& colours = CellStateColours();
    if (background != selected)
        return colours.paper;
    return colours.state[state];
}

} // namespace qyr::model
