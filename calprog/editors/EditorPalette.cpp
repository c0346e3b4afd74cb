#include "EditorPalette.h"

#include "EditorHost.h"
#include "model/CellStateColour.h"

namespace qyr::editors {

ViewPalette CurrentViewPalette()
{
    ViewPalette palette;
    palette.paper = model::CellStateColours().paper;
    if (const EditorHost* host = EditorHostLink()) {
        palette.text = host->TextColour();
        palette.grid = host->GridColour();
    }
    return palette;
}

} // namespace qyr::editors
