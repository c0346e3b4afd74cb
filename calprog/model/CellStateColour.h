#pragma once

#include <array>
#include <cstdint>

namespace qyr::model {

// The state kept per calibration-image byte and per log cell. Reads report 7 for any stored
// value above 6.
struct CellState
{
    enum : uint8_t
    {
        Unchanged = 0,
        Calibrated = 1,
        Changed = 2,
        Calculated = 3,
        Pasted = 4,
        Optimised = 5,
        Undone = 6,
    };
};

// The state argument of an image write that keeps the stored state.
constexpr int KeepState = 100;

// The colour settings of the main window, in 0x00BBGGRR order: the paper colour and one
// colour per cell state. The main window loads them from and saves them to its settings.
struct CellColours
{
    uint32_t paper = 0xFFFFFF;
    std::array<uint32_t, 7> state = {0x0000FF, 0x008000, 0xBFBF00, 0xFF0000,
                                     0xFF00FF, 0x00BFBF, 0xBFBFBF};
};

// use bit 2 marks a background, bit 4 a selected cell: a selected cell swaps the state's
// colour and the paper colour. States above 6 give 0.
uint32_t CellStateColour(unsigned state, uint8_t use);

// Text of colour text (0x00BBGGRR) as drawn on background: the same colour when it reads well
// there (a contrast ratio of at least 3:1), else the colour moved toward black or white,
// whichever reads better, just far enough to reach it. The state colours stay the user's;
// only a pairing that cannot be read is mended.
uint32_t ReadableTextColour(uint32_t text, uint32_t background);
// The contrast ratio of two colours, 1 (none) to 21 (black on white).
double ContrastRatio(uint32_t a, uint32_t b);

// The colour a line drawn with a not-xor pen of the pen colour leaves on a pixel of the
// background colour, both 0x00BBGGRR: how the editors' cursor lines look over each cell.
constexpr uint32_t NotXorColour(uint32_t pen, uint32_t background)
{
    return ~(pen ^ background) & 0xFFFFFF;
}

} // namespace qyr::model
