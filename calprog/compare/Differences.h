#pragma once

// What the calibration compare window decides, without widgets: which entries differ between
// the current calibration and a second image of the same definition, what the grid of an entry
// holds, and the copy of chosen rows into the current calibration through the write services.
//
// Item i of the current side is always compared with item i of the compare side, and two values
// differ when their display texts differ, so a difference below the display resolution is none.
#include "calprog/model/IniMap.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::compare {

using Definition = model::Ini<model::Stdcom>;
using Image = model::IniMap<model::Stdcom>;

// One code per entry of the window's list.
namespace EntryCode {
inline constexpr int32_t Options = 0;
inline constexpr int32_t Checksums = 1;
inline constexpr int32_t DataStream = 2;
// + the table's index; table indexes stay below 128 and map indexes below 32, so the ranges
// never meet.
inline constexpr int32_t Table = 0x2000;
inline constexpr int32_t Map = 0x4000;
} // namespace EntryCode

inline bool IsTableCode(int32_t code)
{
    return (code & EntryCode::Table) != 0;
}
inline bool IsMapCode(int32_t code)
{
    return (code & EntryCode::Map) != 0;
}

// The two calibrations compared: the current one (the one copies go into) and the other one.
// In Verify both share the current definition.
struct CompareSides
{
    Definition* currentDef = nullptr;
    const Image* currentImage = nullptr;
    Definition* compareDef = nullptr;
    const Image* compareImage = nullptr;
};

struct DiffEntry
{
    int32_t code = 0;
    std::string text; // "Options", "<t> table", "<m> map", "DataStream", "Checksums"
};

// The entries that differ, in list order: options, tables, maps, data stream, checksums. The
// values are compared as the scalars show them: callers compare base values by holding
// BaseValues for the call.
std::vector<DiffEntry> CompareCalibrations(const CompareSides& sides);

// While it lives, every user scalar of both definitions passes values through unchanged; at its
// end each scalar has the enabled flag it had before.
class BaseValues
{
public:
    explicit BaseValues(const CompareSides& sides);
    ~BaseValues();
    BaseValues(const BaseValues&) = delete;
    BaseValues& operator=(const BaseValues&) = delete;

private:
    struct Saved
    {
        model::User* scalar;
        bool enabled;
    };
    std::vector<Saved> saved;
};

// A file compare shows both sides with the user's unit settings: every user scalar of the
// compare definition that is not variable takes the current one's multiplier, offset and
// decimals, and every one the current one's enabled flag.
void TakeUserSettings(const Definition& current, Definition& compare);

// One difference row of an entry's grid and what it stands for: the option, table cell, stream
// entry or region (item), or the map cell (x, y).
struct DiffRow
{
    std::vector<std::string> cells;
    int item = -1;
    int x = -1;
    int y = -1;
};

// What the grid of an entry shows: a fixed header row, then one row per difference.
struct EntryGrid
{
    std::vector<std::string> header;
    std::vector<DiffRow> rows;
    bool infoVisible = false;
    std::string info; // "Units : " and the item's units
    // Neither Copy nor the grid's popup does anything for these entries.
    bool copyable = true;
    // A cross-version pair of another size: one row "Different sizes" and no header.
    bool differentSizes = false;
};

// The grid of the entry with this code, built afresh from both images; labels head the two
// value columns.
EntryGrid BuildEntryGrid(const CompareSides& sides, int32_t code, const std::string& compareLabel,
                         const std::string& currentLabel);

// The value text of a table axis site: the axis table's cell, start and step from options, or
// the table's own AxisValue; empty for an axis kind this window does not know.
std::string TableSiteText(const Definition& definition, const Image& image, int tableIndex, int n);

// The 16-bit value of data-stream entry n; a second byte beyond the end of its region reads
// as 0, an entry outside every region as 0.
int StreamWord(const Definition& definition, const Image& image, int n);

// The name of the first live parameter of the definition whose one-byte read request is value,
// "Undefined" when none is.
std::string StreamParamName(const Definition& definition, int value);

// The grid column width for a client width and a column count: the width shared out, less 1.
int DefaultColumnWidth(int clientWidth, int columns);

} // namespace qyr::compare
