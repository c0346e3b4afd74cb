#pragma once

// The colours every editor draws with (0x00BBGGRR): paper from the model's cell-state colours,
// grid and text from the editor host, their defaults without one.
#include <cstdint>

namespace qyr::editors {

struct ViewPalette
{
    uint32_t paper = 0xFFFFFF;
    uint32_t text = 0;
    uint32_t grid = 0x00FFFF;
};

ViewPalette CurrentViewPalette();

} // namespace qyr::editors
