#pragma once

// The colours every editor draws with (0x00BBGGRR): paper from the cell-state colours, grid
// and text from the editor host, their defaults without either.
#include <cstdint>

namespace qyr::model {
struct CellColours;
} // namespace qyr::model

namespace qyr::editors {

class EditorHost;

struct ViewPalette
{
    uint32_t paper = 0xFFFFFF;
    uint32_t text = 0;
    uint32_t grid = 0x00FFFF;
};

ViewPalette CurrentViewPalette(const EditorHost* host, const model::CellColours* colours);

} // namespace qyr::editors
