/*
 * Names and classifies lap markers, writes a new one into a session's structured file and has the
 * lap list built again. InsertMarkerItem does the writing through a MarkerLibrary, whose default
 * methods pass straight on to the structured-file functions, and takes its time stamp from a
 * MarkerClock. The clock and the library can each be replaced through a slot shared by the whole
 * process. RebuildLaps is a separate step: inserting a marker does not itself rebuild the laps.
 */
#include "logprog/graphs/LapMarkers.h"

#include "logprog/model/VelmoraImport.h"

#include <algorithm>
#include <chrono>
#include <ctime>

namespace qyr::graphs {

namespace vlm = logmodel::vlm;
namespace items = logmodel::dataitems;

std::string MarkerSourceName(uint8_t source)
{
    switch (source) {
    case PowerUpSource:
        return "Power Up";
    case HandMarkerSource:
        return "HandMarker";
    case RecSwitchSource:
        return "Rec Switch";
    case CustomSource:
        return "Custom";
    default:
        return "Beacon " + std::to_string(source);
    }
}

uint8_t DefaultMarkerMode(uint8_t source)
{
    return source <= RecSwitchSource ? NeitherMode : LapMode;
}

uint8_t EffectiveMarkerMode(uint8_t source, bool hasMode, uint8_t storedMode)
{
    if (hasMode && storedMode <= SplitMode)
        return storedMode;
    return DefaultMarkerMode(source);
}

// The chosen beacon is read at the session's cursor, so the result depends on which item is
// current at the call. Without a chosen one, any negative BeaconMode is reported as -1.
int32_t FileBeacon(const logmodel::TDA& tda)
{
    uint8_t chosen = 0;
    if (logmodel::VelmoraLoaded() && vlm::GetU8(items::Beacon, chosen, tda.Session))
        return chosen;
    return tda.BeaconMode < 0 ? -1 : tda.BeaconMode;
}

MarkerClock LocalMarkerClock()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    MarkerClock c;
    // The remainder takes the sign of the count, so a clock set before the epoch gives a negative
    // one: -250 becomes 750.
    c.Millisecond = int32_t(ms < 0 ? ms + 1000 : ms);
    c.Second = std::min(local.tm_sec, 59); // a leap second is stored as the one before
    c.Minute = local.tm_min;
    c.Hour = local.tm_hour;
    c.Day = local.tm_mday;
    // tm_mon counts from 0 and tm_year from 1900, while the marker stores calendar values.
    c.Month = local.tm_mon + 1;
    c.Year = local.tm_year + 1900;
    return c;
}

namespace {

// Held inside a function so that it is built on first use, even if that happens while other static
// objects are still being set up.
std::function<MarkerClock()>& ClockSlot()
{
    static std::function<MarkerClock()> clock;
    return clock;
}

MarkerLibrary*& LibrarySlot()
{
    static MarkerLibrary* library = nullptr;
    return library;
}

} // namespace

void SetMarkerClock(std::function<MarkerClock()> clock)
{
    ClockSlot() = std::move(clock);
}

MarkerClock MarkerClockNow()
{
    return ClockSlot() ? ClockSlot()() : LocalMarkerClock();
}

uint16_t MarkerLibrary::GetItemCount(uint16_t type, int32_t session)
{
    return vlm::GetItemCount(type, session);
}
bool MarkerLibrary::InsertItemBlocks(uint16_t type, uint16_t count, int32_t session)
{
    return vlm::InsertItemBlocks(type, count, session);
}
bool MarkerLibrary::OpenItem(uint16_t type, int32_t index, int32_t session)
{
    return vlm::OpenItem(type, index, session);
}
bool MarkerLibrary::PutU8(uint16_t id, uint8_t value, int32_t session)
{
    return vlm::PutU8(id, value, session);
}
bool MarkerLibrary::PutU16(uint16_t id, uint16_t value, int32_t session)
{
    return vlm::PutU16(id, value, session);
}
bool MarkerLibrary::PutI32(uint16_t id, int32_t value, int32_t session)
{
    return vlm::PutI32(id, value, session);
}
bool MarkerLibrary::CloseItem(int32_t session)
{
    return vlm::CloseItem(session);
}
bool MarkerLibrary::DeleteItem(uint16_t type, int32_t index, int32_t session)
{
    return vlm::DeleteItem(type, index, session);
}
bool MarkerLibrary::AddBookMark(int32_t& mark, int32_t session)
{
    return vlm::AddBookMark(mark, session);
}
bool MarkerLibrary::GotoBookMark(int32_t mark)
{
    return vlm::GotoBookMark(mark);
}
bool MarkerLibrary::RemoveBookMark(int32_t mark)
{
    return vlm::RemoveBookMark(mark);
}
// An empty error text is replaced by a general message, so that a failure still has something to
// show.
std::string MarkerLibrary::LastError()
{
    const std::string text = vlm::GetLastVEStr();
    return text.empty() ? "The marker could not be stored." : text;
}

// Only the pointer is stored, so the caller keeps ownership and the replacement must outlive its
// use. Passing the returned pointer back restores the earlier state.
MarkerLibrary* SetMarkerLibrary(MarkerLibrary* library)
{
    MarkerLibrary* old = LibrarySlot();
    LibrarySlot() = library;
    return old;
}

MarkerLibrary& MarkerLibraryInUse()
{
    static MarkerLibrary structuredFiles;
    return LibrarySlot() ? *LibrarySlot() : structuredFiles;
}

MarkerWrite InsertMarkerItem(int32_t session, int32_t time, const MarkerClock& clock,
                             MarkerLibrary& library)
{
    MarkerWrite result;
    if (!logmodel::VelmoraLoaded()) {
        result.Error = "The structured-file library is not loaded.";
        return result;
    }
    // The item the markers live under: the cursor comes back to it on every way out.
    int32_t home = 0;
    if (!library.AddBookMark(home, session)) {
        result.Error = library.LastError();
        return result;
    }
    // The count is also the index the new item gets: with 4 markers stored as 0 to 3, the new one
    // is item 4.
    const uint16_t before = library.GetItemCount(items::LapMarker, session);
    // Every way out comes back to the home item; a failure also takes away the new item
    // (the last of its type) when it was made, by index from home, never the current item.
    auto fail = [&] {
        // Read first, because the clean-up below makes library calls of its own.
        result.Error = library.LastError();
        library.GotoBookMark(home);
        // If the insertion itself failed, the count has not grown and there is nothing to delete.
        if (library.GetItemCount(items::LapMarker, session) > before)
            library.DeleteItem(items::LapMarker, before, session);
        library.GotoBookMark(home);
        library.RemoveBookMark(home);
        return result;
    };
    if (!library.InsertItemBlocks(items::LapMarker, 1, session))
        return fail();
    // A failed open leaves the cursor on the home item, whose 1018 is the run time: nothing
    // may be written then.
    if (!library.OpenItem(items::LapMarker, 65535, session))
        return fail();
    // A plain cast would wrap, turning 300 into 44; the clamp stores 255.
    auto u8 = [](int32_t v) { return uint8_t(std::clamp(v, 0, 255)); };
    auto u16 = [](int32_t v) { return uint16_t(std::clamp(v, 0, 65535)); };
    // The chain stops at the first call that fails. CloseItem is its last link, so the marker
    // counts as stored only once its item has been closed.
    const bool stored = library.PutU16(items::DateFirst, u16(clock.Millisecond), session) &&
                        library.PutU8(items::DateFirst + 1, u8(clock.Second), session) &&
                        library.PutU8(items::DateFirst + 2, u8(clock.Minute), session) &&
                        library.PutU8(items::DateFirst + 3, u8(clock.Hour), session) &&
                        library.PutU8(items::DateFirst + 4, u8(clock.Day), session) &&
                        library.PutU8(items::DateFirst + 5, u8(clock.Month), session) &&
                        library.PutU16(items::DateFirst + 6, u16(clock.Year), session) &&
                        library.PutU8(items::SourceCode, CustomSource, session) &&
                        library.PutI32(items::Time, time, session) && library.CloseItem(session);
    if (!stored)
        return fail();
    library.GotoBookMark(home);
    library.RemoveBookMark(home);
    result.Ok = true;
    return result;
}

// Asks FileBeacon afresh on each call, so a beacon chosen since the last build takes effect.
bool RebuildLaps(const GraphState& state, logmodel::DataFileLookup& files)
{
    logmodel::TDA* tda = nullptr;
    if (!files.GetDataAccess(state.Session, tda) || !tda)
        return false;
    int32_t beacon = FileBeacon(*tda);
    tda->BuildLapList(beacon);
    return true;
}

} // namespace qyr::graphs
