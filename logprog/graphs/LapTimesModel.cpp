/*
 * Reads a session's lap markers into rows, orders them by time, works out the times between them
 * and turns the rows into table text and colours. Data runs from ReadMarkerRows through
 * SortMarkers to CalculateLapTimes, whose result LapTimesCell pairs with the sorted markers by
 * index. The marker writes take the stored item index a row carries, not its place in the sorted
 * list, and hand back the library's error text on failure. MarkerTimeStepper stands apart and
 * touches no file.
 */
#include "logprog/graphs/LapTimesModel.h"

#include "logprog/model/DataAccess.h"

#include <algorithm>
#include <cstdio>

namespace qyr::graphs {

namespace vlm = logmodel::vlm;
namespace items = logmodel::dataitems;

// The result is empty when the library is not loaded or the bookmark cannot be set. An item that
// fails to open keeps the row's defaults, time 0 and no mode, and still goes through the run
// check.
std::vector<LapMarkerRow> ReadMarkerRows(logmodel::SessionHandle session, int32_t runTime)
{
    std::vector<LapMarkerRow> markers;
    if (!logmodel::VelmoraLoaded())
        return markers;
    int32_t home = 0;
    if (!vlm::AddBookMark(home, session))
        return markers;
    const uint16_t count = vlm::GetItemCount(items::LapMarker, session);
    for (uint16_t k = 0; k < count; ++k) {
        // Every open starts from the bookmarked item, not from the marker the previous round left
        // open.
        vlm::GotoBookMark(home);
        LapMarkerRow row;
        // Taken before filtering and sorting, so a later write still reaches the right stored
        // item.
        row.Item = k;
        if (vlm::OpenItem(items::LapMarker, k, session)) {
            vlm::GetI32(items::Time, row.Time, session);
            vlm::GetU8(items::SourceCode, row.Source, session);
            // The return value keeps a missing mode apart from a stored 0.
            row.HasMode = vlm::GetU8(items::MarkerMode, row.Mode, session);
        }
        if (logmodel::LapMarkerInRun(row.Time, runTime))
            markers.push_back(row);
    }
    vlm::GotoBookMark(home);
    vlm::RemoveBookMark(home);
    return markers;
}

std::vector<LapMarkerRow> SortMarkers(std::vector<LapMarkerRow> markers)
{
    std::stable_sort(markers.begin(), markers.end(),
                     [](const LapMarkerRow& a, const LapMarkerRow& b) { return a.Time < b.Time; });
    return markers;
}

uint8_t TableMarkerMode(const LapMarkerRow& marker)
{
    if (!marker.HasMode)
        return LapMode;
    return marker.Mode <= SplitMode ? marker.Mode : uint8_t(NeitherMode);
}

// Needs the markers already sorted. With S/E at 10000, SPLIT at 40000 and S/E at 95000, the second
// row gets split 30000 and the third gets lap 85000 and difference 55000. A SPLIT or OFF row does
// not move the S/E time that later rows count from.
std::vector<LapTimeRow> CalculateLapTimes(const std::vector<LapMarkerRow>& sorted)
{
    std::vector<LapTimeRow> rows(sorted.size());
    bool havePrevious = false;
    int32_t previous = 0; // the last S/E time
    for (size_t i = 0; i < sorted.size(); ++i) {
        const int32_t t = sorted[i].Time;
        switch (TableMarkerMode(sorted[i])) {
        case LapMode:
            if (havePrevious)
                rows[i].Lap = t - previous;
            previous = t;
            havePrevious = true;
            break;
        case SplitMode:
            if (havePrevious)
                rows[i].Split = t - previous;
            break;
        default:
            break;
        }
        if (i >= 1)
            rows[i].Difference = t - sorted[i - 1].Time;
    }
    return rows;
}

std::string LapTimeText(int32_t ms)
{
    // The remainder is at most 59999 ms, so the seconds never round up to 60.000.
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%dm%.3fs", ms / 60000, double(ms % 60000) / 1000.0);
    return buffer;
}

std::string MarkerTimeText(int32_t ms)
{
    return LapTimeText(ms);
}

std::string LapTimesHeader(int column)
{
    static const char* const headers[LapTimesColumns] = {"Lap Marker", "Time",     "Difference",
                                                         "Split Time", "Lap Time", "Mode"};
    return column >= 0 && column < LapTimesColumns ? headers[column] : "";
}

std::string MarkerModeName(const LapMarkerRow& marker)
{
    switch (TableMarkerMode(marker)) {
    case LapMode:
        return "S/E";
    case SplitMode:
        return "SPLIT";
    default:
        return "OFF";
    }
}

std::string LapTimesCell(const std::vector<LapMarkerRow>& sorted,
                         const std::vector<LapTimeRow>& times, int r, int column)
{
    // Both lists are checked because they are separate arguments and may differ in length.
    if (r < 0 || size_t(r) >= sorted.size() || size_t(r) >= times.size())
        return "";
    const LapMarkerRow& marker = sorted[size_t(r)];
    const LapTimeRow& row = times[size_t(r)];
    // The first row has nothing before it and shows a dash, as does -1; a true 0 between markers
    // of equal time shows as 0m0.000s.
    auto optional = [r](int32_t value) { return r == 0 || value < 0 ? "-" : LapTimeText(value); };
    switch (column) {
    case 0:
        return MarkerSourceName(marker.Source);
    case 1:
        return LapTimeText(marker.Time);
    case 2:
        return optional(row.Difference);
    case 3:
        return optional(row.Split);
    case 4:
        return optional(row.Lap);
    case 5:
        return MarkerModeName(marker);
    default:
        return "";
    }
}

uint32_t MarkerSourceColour(uint8_t source)
{
    // The two named sources are tested before the ranges, so they keep their own colours whatever
    // their numbers are.
    if (source == HandMarkerSource)
        return 0x008000;
    if (source == CustomSource)
        return 0x800080;
    if (source >= 4 && source <= 10)
        return 0x0000FF;
    if (source > 10)
        return 0xFF0000;
    return 0x000000;
}

uint8_t NextMarkerMode(const LapMarkerRow& marker)
{
    // Counted in int, so a stored 255 becomes 256 and goes to 0 like any other value above 1.
    const int next = (marker.HasMode ? marker.Mode : 0) + 1;
    return uint8_t(next > 2 ? 0 : next);
}

namespace {

// Opens the marker, runs write on it and closes it again; the cursor ends where it began.
template <typename Write>
MarkerWrite OnMarker(logmodel::SessionHandle session, int32_t item, MarkerLibrary& library,
                     Write write)
{
    MarkerWrite result;
    int32_t home = 0;
    if (!library.AddBookMark(home, session)) {
        result.Error = library.LastError();
        return result;
    }
    // The write runs only if the open succeeded, otherwise it would land on whichever item is
    // current. The error text is fetched before the bookmark calls below, which are library calls
    // too.
    if (!library.OpenItem(items::LapMarker, item, session) || !write()) {
        result.Error = library.LastError();
    } else {
        result.Ok = true;
    }
    library.GotoBookMark(home);
    library.RemoveBookMark(home);
    return result;
}

} // namespace

MarkerWrite WriteMarkerMode(logmodel::SessionHandle session, int32_t item, uint8_t mode,
                            MarkerLibrary& library)
{
    return OnMarker(session, item, library,
                    [&] { return library.PutU8(items::MarkerMode, mode, session); });
}

MarkerWrite WriteMarkerTime(logmodel::SessionHandle session, int32_t item, int32_t time,
                            MarkerLibrary& library)
{
    return OnMarker(session, item, library,
                    [&] { return library.PutI32(items::Time, time, session); });
}

// Rows read before a successful delete hold old item indexes, so they must be read again before
// the next write.
MarkerWrite DeleteMarker(logmodel::SessionHandle session, int32_t item, MarkerLibrary& library)
{
    MarkerWrite result;
    if (library.DeleteItem(items::LapMarker, item, session))
        result.Ok = true;
    else
        result.Error = library.LastError();
    return result;
}

// Opens no marker: the value goes to the current item, which is why the other functions here
// return to their bookmark.
MarkerWrite WriteFileBeacon(logmodel::SessionHandle session, uint8_t beacon, MarkerLibrary& library)
{
    MarkerWrite result;
    if (library.PutU8(items::Beacon, beacon, session))
        result.Ok = true;
    else
        result.Error = library.LastError();
    return result;
}

void MarkerTimeStepper::Click(bool up)
{
    // With step 10 to 19 the integer division gives 1 ms, at 20 it gives 2 ms. The sum is 64-bit
    // so that it cannot overflow before the clamp.
    const int64_t moved = int64_t(time_) + (up ? 1 : -1) * (step_ / 10);
    // A negative run time counts as 0, because std::clamp needs its upper bound not below the
    // lower one.
    time_ = int32_t(std::clamp<int64_t>(moved, 0, std::max(0, runTime_)));
    // Held long enough, the step stops growing before it could overflow.
    step_ = std::min(step_ + step_ / 10, 1000000000);
}

} // namespace qyr::graphs
