#pragma once

// What the values panel beside the paper shows at the cursor, as plain functions: the texts
// and colours of the values grid's cells (standard plot, all channels, lap plot and the
// difference rows), the header grid's rows, where the plot separator lines go and the fonts by
// row height. The window paints what these decide.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

// A value beyond a file's run, before its start, or of a channel the file lacks.
inline constexpr char NoValueText[] = "----------------";
// The header's distance or lap row of a file that is not open.
inline constexpr char NotOpenText[] = "---";
inline constexpr Colour FastestLapColour = 0x0000FF;

struct ValueCell
{
    std::string Text;
    Colour TextColour = 0;
    // The text is why the entry is not on the paper, not a value: too long for the value
    // column, it takes the row beside the name.
    bool Reason = false;
    bool operator==(const ValueCell&) const = default;
};

// The text and colour of the values grid's cell at row, column (0: name, 1: value). A row
// beyond the rows of the state is an empty cell.
ValueCell ValuesCellText(GraphState& state, logmodel::DataFileLookup& files, int32_t row,
                         int32_t column);

// Whether row is the last row of plot 1, 2 or 3 (a separator line runs under it).
bool IsPlotLastRow(const GraphState& state, int32_t row);

// One row of the header grid. The text is centred as Sample would be, so it stands still
// while its digits change; an empty Sample centres the text on its own width.
struct HeaderCell
{
    std::string Text;
    Colour TextColour = 0;
    std::string Sample;
    bool operator==(const HeaderCell&) const = default;
};

// The header grid's rows: time, distance (with a distance channel), the lap (with laps) and
// in a lap plot with absolute times and distances two for the reference and two per lap.
// lapRow: the header has a lap row (the file had laps when its rows were set).
std::vector<HeaderCell> HeaderTexts(GraphState& state, logmodel::DataFileLookup& files,
                                    bool lapRow);

// The lap text of the header at time t of a file: "Out Lap" before the first lap, "In Lap"
// after the last, "Lap n: <time>" inside lap n, "---" between two laps that do not touch.
// fastest is set for the file's fastest lap.
std::string LapRowText(const logmodel::TDA& tda, int32_t t, bool* fastest = nullptr);

// The fonts of both grids by their row height: the face and its pixel height.
struct GridFont
{
    std::string Name;
    int32_t Height = 0;
    bool operator==(const GridFont&) const = default;
};
GridFont ValuesGridFont(int32_t rowHeight);
GridFont HeaderGridFont(int32_t rowHeight);
// A text of the values panel, name or number, shrinks its font until it fits its cell, but
// never below this height, where it could no longer be read (a number's digits would run into
// blots that read as another value): still too long, it is cut with an ellipsis, which says so,
// and shown whole under the mouse (a wider panel shows it whole).
inline constexpr int32_t SmallestReadableFont = 9;

// The name of an overlay's file (without folder) under the mouse at values-grid row, column:
// only over the name of a standard plot's entry of another file; empty elsewhere.
std::string OverlayFileNameAt(const GraphState& state, logmodel::DataFileLookup& files, int32_t row,
                              int32_t column);

} // namespace qyr::graphs
