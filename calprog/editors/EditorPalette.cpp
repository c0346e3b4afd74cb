/*
 * Starts from the defaults of ViewPalette and overwrites only what the host and the cell colours
 * supply, so either pointer may be null on its own.
 */
#include "calprog/editors/EditorPalette.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/CellStateColour.h"

namespace qyr::editors {

ViewPalette CurrentViewPalette(const EditorHost* host, const model::CellColours* colours)
{
    ViewPalette palette;
    if (colours)
        palette.paper = colours->paper;
    if (host) {
        palette.text = host->TextColour();
        palette.grid = host->GridColour();
    }
    return palette;
}

} // namespace qyr::editors
