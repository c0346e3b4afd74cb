#include "EditorPalette.h"

#include "EditorHost.h"
#include "model/CellStateColour.h"
#include "model/ProgramServices.h"

namespace qyr::editors {

ViewPalette CurrentViewPalette()
{
    ViewPalette palette;
    palette.paper = model::Services().cellColours.paper;
    if (const EditorHost* host = model::Services().editorHost) {
        palette.text = host->TextColour();
        palette.grid = host->GridColour();
    }
    return palette;
}

} // namespace qyr::editors
