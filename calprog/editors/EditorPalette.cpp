#include "calprog/editors/EditorPalette.h"

#include "calprog/editors/EditorHost.h"
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"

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
