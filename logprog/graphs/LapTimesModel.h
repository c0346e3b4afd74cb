#pragma once

// The lap times table of a graph's data file: its lap markers in time order with the time
// since the previous marker, the split and the lap times, the marker writes its clicks make
// (beacon, mode, time, delete) and the accelerating step of the marker time dialog. Plain code
// over the structured-file library; the lap times window shows what it gives.
#include "logprog/graphs/LapMarkers.h"

#include "logprog/model/VelmoraImport.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::graphs {

// One item 137 as stored.
struct LapMarkerRow
{
    int32_t Item = 0;   // index among the session's items 137
    int32_t Time = 0;   // 1018, ms from the start of the run
    uint8_t Source = 0; // 1074 (missing reads as 0, "Power Up")
    bool HasMode = false;
    uint8_t Mode = 0; // 1097 when HasMode
};

// The session's items 137 in stored order (read at the session's current item, which is left
// current), without those outside a run of runTime ms (logmodel::LapMarkerInRun): the open
// names them and they make no row.
std::vector<LapMarkerRow> ReadMarkerRows(logmodel::SessionHandle session, int32_t runTime);
// The markers ordered by time, markers of equal time in stored order.
std::vector<LapMarkerRow> SortMarkers(std::vector<LapMarkerRow> markers);

// The mode a marker counts as in the table: a missing mode is S/E, a stored mode outside
// 0..2 is OFF.
uint8_t TableMarkerMode(const LapMarkerRow& marker);

// Per row: ms since the previous row, the split and the lap time; -1 for none.
struct LapTimeRow
{
    int32_t Difference = -1;
    int32_t Split = -1;
    int32_t Lap = -1;
    bool operator==(const LapTimeRow&) const = default;
};
// S/E rows get the time since the previous S/E row as lap time, SPLIT rows the time since the
// previous S/E row as split time; every row but the first the time since the one before.
std::vector<LapTimeRow> CalculateLapTimes(const std::vector<LapMarkerRow>& sorted);

// "XmY.YYYs": whole minutes, "m", the seconds with three decimals, "s" (83456 -> 1m23.456s).
std::string LapTimeText(int32_t ms);

inline constexpr int LapTimesColumns = 6;
// "Lap Marker", "Time", "Difference", "Split Time", "Lap Time", "Mode".
std::string LapTimesHeader(int column);
// The cells of data row r (0-based) of the sorted markers.
std::string LapTimesCell(const std::vector<LapMarkerRow>& sorted,
                         const std::vector<LapTimeRow>& times, int r, int column);
// "OFF", "S/E", "SPLIT" (a mode outside 0..2 shows "OFF").
std::string MarkerModeName(const LapMarkerRow& marker);
// The text colour of a marker's source, as 0xRRGGBB: hand markers green, custom ones purple,
// beacons 4 to 10 blue, above 10 red, the rest black.
uint32_t MarkerSourceColour(uint8_t source);
// The mode a click on the Mode column gives: the stored one (missing 0) plus 1, 3 wraps to 0.
uint8_t NextMarkerMode(const LapMarkerRow& marker);

// Writes to the file's markers, each checked: a failed call leaves its library text and the
// session's cursor where it stood.
MarkerWrite WriteMarkerMode(logmodel::SessionHandle session, int32_t item, uint8_t mode,
                            MarkerLibrary& library = MarkerLibraryInUse());
MarkerWrite WriteMarkerTime(logmodel::SessionHandle session, int32_t item, int32_t time,
                            MarkerLibrary& library = MarkerLibraryInUse());
MarkerWrite DeleteMarker(logmodel::SessionHandle session, int32_t item,
                         MarkerLibrary& library = MarkerLibraryInUse());
// The beacon chosen for the file (value 1117, one byte, at the session's current item).
MarkerWrite WriteFileBeacon(logmodel::SessionHandle session, uint8_t beacon,
                            MarkerLibrary& library = MarkerLibraryInUse());

// The marker time dialog's up-down: each click moves the time by step div 10 ms within
// 0 .. the run time, then the step grows by a tenth (1 ms a click for the first ten clicks,
// then 2, ...); releasing the button starts again at 1 ms.
class MarkerTimeStepper
{
public:
    MarkerTimeStepper(int32_t time, int32_t runTime) : time_(time), runTime_(runTime) {}
    void Click(bool up);
    void Release() { step_ = 10; }
    int32_t Time() const { return time_; }
    int32_t Step() const { return step_; }

private:
    int32_t time_;
    int32_t runTime_;
    int32_t step_ = 10;
};

// "2m5.432s": the dialog's text of a time in ms.
std::string MarkerTimeText(int32_t ms);

} // namespace qyr::graphs
