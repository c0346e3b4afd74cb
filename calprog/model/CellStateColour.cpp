/*
 * Chooses the colour of a cell from its state and the program's colour settings, and separately
 * shifts a text colour until it stands out from its background. The shift is steered by a contrast
 * ratio computed from the luminance of both colours. Colours carry red in the low byte throughout.
 */
#include "calprog/model/CellStateColour.h"
#include "calprog/model/ProgramServices.h"

#include <algorithm>
#include <cmath>

namespace qyr::model {

uint32_t CellStateColour(unsigned state, uint8_t use)
{
    if (state > 6)
        return 0;
    const bool background = (use & 2) != 0;
    const bool selected = (use & 4) != 0;
    const CellColours& colours = model::Services().cellColours;
    // Use 0 (text) and 6 (selected background) take the state's colour; 2 and 4 take the paper.
    if (background != selected)
        return colours.paper;
    return colours.state[state];
}

namespace {

constexpr double ReadableContrast = 3.0;

double Channel(uint32_t colour, int shift)
{
    const double c = double((colour >> shift) & 0xFF) / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double Luminance(uint32_t colour)
{
    return 0.2126 * Channel(colour, 0) + 0.7152 * Channel(colour, 8) + 0.0722 * Channel(colour, 16);
}

// Each channel of from moved the fraction t of the way to to.
uint32_t Mix(uint32_t from, uint32_t to, double t)
{
    uint32_t mixed = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const double a = double((from >> shift) & 0xFF);
        const double b = double((to >> shift) & 0xFF);
        mixed |= uint32_t(std::lround(a + (b - a) * t)) << shift;
    }
    return mixed;
}

} // namespace

double ContrastRatio(uint32_t a, uint32_t b)
{
    const double la = Luminance(a & 0xFFFFFF);
    const double lb = Luminance(b & 0xFFFFFF);
    // The 0.05 keeps black from dividing by zero: white on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

uint32_t ReadableTextColour(uint32_t text, uint32_t background)
{
    text &= 0xFFFFFF;
    background &= 0xFFFFFF;
    if (ContrastRatio(text, background) >= ReadableContrast)
        return text;
    const uint32_t toward =
        ContrastRatio(0x000000, background) >= ContrastRatio(0xFFFFFF, background) ? 0x000000
                                                                                   : 0xFFFFFF;
    for (int step = 1; step <= 20; ++step) {
        const uint32_t moved = Mix(text, toward, step / 20.0);
        if (ContrastRatio(moved, background) >= ReadableContrast)
            return moved;
    }
    // The better of black and white reaches at least about 4.58 on any background, so step 20
    // returns this colour at the latest.
    return toward;
}

} // namespace qyr::model
