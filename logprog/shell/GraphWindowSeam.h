#pragma once

// What the main window hands every open graph window: the graph colours and the line slots of
// the settings. A graph window (logprog/graphs) implements the receiver; the main window finds
// the open ones among its child windows.
#include "logprog/model/LogSettings.h"

#include <array>
#include <cstdint>

namespace qyr::logshell {

struct GraphColours
{
    uint32_t paper = 0xFFFFFF;
    uint32_t grid = 0xC0C0C0;
    uint32_t axis = 0xC0C0C0;
    uint32_t axisLabel = 0;
    std::array<logmodel::LineSlot, logmodel::LineSlotCount> lines = logmodel::DefaultLineColours();
    bool operator==(const GraphColours&) const = default;
};

inline GraphColours GraphColoursOf(const logmodel::LogSettings& s)
{
    return {s.paperColour, s.gridColour, s.axisColour, s.axisLabelColour, s.lines};
}

class GraphColourReceiver
{
public:
    virtual ~GraphColourReceiver() = default;
    // Takes the colours; the caller repaints the window afterwards.
    virtual void SetLineColours(const GraphColours& colours) = 0;
};

} // namespace qyr::logshell
