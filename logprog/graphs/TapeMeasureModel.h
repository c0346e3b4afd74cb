#pragma once

// What the tape measure decides without a window: the reference it takes at a time (one value
// per values-grid row), the texts of its grid (the time from the reference, and per row the
// change of the row's value since the reference), where its reference line stands on the
// paper, and the search for the time a file's distance first reaches a target.
#include "logprog/graphs/GraphState.h"
#include "logprog/graphs/ValuesPanel.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace qyr::graphs {

inline constexpr char NoOutputText[] = "No Output";
inline constexpr Colour TapeLineColour = 0xFF00FF; // magenta (red and blue 255)

// A values-grid row as the tape measure reads it.
struct MeasureRow
{
    bool Valid = false;   // a channel row (not a difference row, not past the rows)
    bool LapRow = false;  // a row of the lap plot
    int32_t Slot = 0;     // lap slot: 0 the base lap, k the lap PlotLaps[k - 1]
    int32_t Session = -1; // the row's file
    int32_t Channel = -1; // -1: the lap's file has no channel of that name
    std::string Name;
    bool OtherFile = false; // a standard plot's entry of another file than the graph's
    Colour TextColour = 0;
};
MeasureRow MeasureRowOf(GraphState& state, logmodel::DataFileLookup& files, int32_t row);
// The number of values-grid rows the state gives (as RebuildRows counts them).
int32_t ValuesGridRows(const GraphState& state, logmodel::DataFileLookup& files);

// The first time t = 0, step, 2 step ... at which a channel reaches target, as a walk in
// steps reads it: the walk stops at the first t whose value is at least target or once t
// passes runTime (the t returned then lies beyond it); -1 when the value at runTime is below
// target. The plain walk, kept as the reference of the fast search.
int32_t FirstReachWalk(const logmodel::TDA& tda, int32_t channel, int32_t runTime, double target,
                       int32_t step);

// The same answer: for a channel whose samples never decrease a binary search over them and a
// walk within one sample period; else the walk. The check of the samples is remembered per
// channel and sample block, as the tape measure asks the same files again at every reference.
class FirstReachSearch
{
public:
    int32_t Find(const logmodel::TDA& tda, int32_t channel, int32_t runTime, double target,
                 int32_t step);
    bool NeverDecreases(const logmodel::TDA& tda, int32_t channel);
    void Clear() { checked_.clear(); }

private:
    std::map<std::tuple<const logmodel::TDA*, int32_t, const void*, int32_t>, bool> checked_;
};

// The tape measure's own state beside the graph's.
struct TapeMeasureState
{
    int32_t ReferenceTime = 0;
    int32_t CurrentTime = 0;
    std::vector<double> ReferenceValues; // one per data row
    FirstReachSearch Search;
};

// The time of a data row at the graph's time graphTime (the own file's time): in a time plot
// the same (plus the lap's time offset); in a distance plot the first time the row's file
// reaches the own distance there (less the lap's distance offset). -1 when there is none.
int32_t MeasureRowTime(TapeMeasureState& tape, GraphState& state, logmodel::DataFileLookup& files,
                       const MeasureRow& row, int32_t graphTime);

// Takes the reference at referenceTime for dataRows rows (the values grid's rows): a row
// whose channel cannot be read keeps the value it had.
void StartMeasure(TapeMeasureState& tape, GraphState& state, logmodel::DataFileLookup& files,
                  int32_t dataRows, int32_t referenceTime);

// The header's time text: the time from the reference to the current time, "-" before it.
std::string MeasureHeaderText(const TapeMeasureState& tape);
// A difference as the grid shows it: real values with 4 to 0 decimals by its size, raw ones
// whole.
std::string DifferenceText(double difference, bool realValues);
// A data row's cell (column 0 the name, 1 the difference at the current time).
ValueCell MeasureCellText(TapeMeasureState& tape, GraphState& state,
                          logmodel::DataFileLookup& files, int32_t dataRow, int32_t column);

// The reference's column on the paper between left and right.
int32_t MeasureReferenceX(const TapeMeasureState& tape, GraphState& state,
                          logmodel::DataFileLookup& files, int32_t right, int32_t left);

// The grid's layout for a client width: the default row height and both column widths.
struct MeasureLayout
{
    int32_t RowHeight = 0;
    int32_t Column0 = 0;
    int32_t Column1 = 0;
    bool operator==(const MeasureLayout&) const = default;
};
MeasureLayout MeasureGridLayout(int32_t clientWidth);

} // namespace qyr::graphs
