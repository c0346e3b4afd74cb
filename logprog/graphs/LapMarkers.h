#pragma once

// The lap markers of a data file (items 137 under the logger item): their source names and
// kinds, the mode a marker takes when it has none, the beacon that decides whether laps are
// built, and the insertion of a custom marker at the cursor. Plain code over the structured
// file library; the graph window calls it and shows what it reports.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <functional>
#include <string>

namespace qyr::graphs {

// Source codes of value 1074.
enum MarkerSource : uint8_t
{
    PowerUpSource = 0,
    HandMarkerSource = 1,
    RecSwitchSource = 2,
    CustomSource = 3,
};

// Modes of value 1097.
enum MarkerMode : uint8_t
{
    NeitherMode = 0,
    LapMode = 1, // "S/E"
    SplitMode = 2,
};

// "Power Up", "HandMarker", "Rec Switch", "Custom", else "Beacon " and the number.
std::string MarkerSourceName(uint8_t source);
// The mode of a marker stored without one: neither for sources 0 to 2, a lap marker above.
uint8_t DefaultMarkerMode(uint8_t source);
// The mode a marker counts as: its stored mode when it is one of the known ones, else the
// default of its source (a damaged file's mode 9 is no reason to read past a table).
uint8_t EffectiveMarkerMode(uint8_t source, bool hasMode, uint8_t storedMode);

// The beacon laps are built with: the file's chosen one (value 1117 at the session's current
// item) when it has one, else the file's current beacon (-1 while none was found).
int32_t FileBeacon(const logmodel::TDA& tda);

// The local clock of a marker: as stored in values 1067 to 1073.
struct MarkerClock
{
    int32_t Millisecond = 0, Second = 0, Minute = 0, Hour = 0, Day = 1, Month = 1, Year = 2000;
    bool operator==(const MarkerClock&) const = default;
};
// The local time of day now, to the millisecond.
MarkerClock LocalMarkerClock();
// The clock new markers take their time from; tests set a fixed one (an empty function
// restores the local clock).
void SetMarkerClock(std::function<MarkerClock()> clock);
MarkerClock MarkerClockNow();

// The library calls that writing a marker makes. The program uses the structured-file
// library itself; tests replace single calls to make them fail.
class MarkerLibrary
{
public:
    virtual ~MarkerLibrary() = default;
    virtual uint16_t GetItemCount(uint16_t type, int32_t session);
    virtual bool InsertItemBlocks(uint16_t type, uint16_t count, int32_t session);
    virtual bool OpenItem(uint16_t type, int32_t index, int32_t session);
    virtual bool PutU8(uint16_t id, uint8_t value, int32_t session);
    virtual bool PutU16(uint16_t id, uint16_t value, int32_t session);
    virtual bool PutI32(uint16_t id, int32_t value, int32_t session);
    virtual bool CloseItem(int32_t session);
    virtual bool DeleteItem(uint16_t type, int32_t index, int32_t session);
    virtual bool AddBookMark(int32_t& mark, int32_t session);
    virtual bool GotoBookMark(int32_t mark);
    virtual bool RemoveBookMark(int32_t mark);
    virtual std::string LastError();
};
// The library markers are written through; null restores the structured-file library.
// Returns the one replaced.
MarkerLibrary* SetMarkerLibrary(MarkerLibrary* library);
MarkerLibrary& MarkerLibraryInUse();

struct MarkerWrite
{
    bool Ok = false;
    std::string Error; // the library's error text when not Ok
};

// Adds a custom marker (source 3) at time with the clock's fields to the session's current
// item. Every library call is checked: when one fails the half-made item is deleted, nothing
// is written onto the current item and the library's error text is returned. The session's
// cursor is left where it stood.
MarkerWrite InsertMarkerItem(int32_t session, int32_t time, const MarkerClock& clock,
                             MarkerLibrary& library = MarkerLibraryInUse());

// Builds the graph's file's lap list again from its markers; false when the file is not open.
bool RebuildLaps(const GraphState& state, logmodel::DataFileLookup& files);

} // namespace qyr::graphs
