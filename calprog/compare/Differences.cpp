/*
 * Compares two calibrations item by item and turns each difference into display rows.
 * CompareCalibrations tests each kind of entry in turn and hands back codes; BuildEntryGrid takes
 * one such code and reads both images again, so no result is kept between the two calls. Both go
 * through the same reading helpers, which makes the list and the grids agree as long as images and
 * scalar settings stay unchanged in between. User scalars take part in making the texts, so
 * BaseValues or TakeUserSettings has to act before the call it is meant to affect.
 */
#include "calprog/compare/Differences.h"

#include "calprog/model/AnsiToOem.h"
#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <array>

namespace qyr::compare {

namespace {

using model::ComType;
using model::Stdcom;

// What the compare side cannot read (an address outside every region, a cell outside the
// item) reads as 0.
int OptionRaw(const Image* image, const model::Option<Stdcom>* option)
{
    // A failed read returns a literal 0, so whatever the read left in raw does not matter.
    int raw = 0;
    if (!image || !option || !image->ReadOption(*option, raw))
        return 0;
    return raw;
}

int TableRaw(const Image* image, const model::Table<Stdcom>* table, int n)
{
    // n is tested before the cast, because -1 as unsigned would become a huge cell index.
    int raw = 0;
    if (!image || !table || n < 0 || !image->ReadTableCell(*table, unsigned(n), raw))
        return 0;
    return raw;
}

int MapRaw(const Image* image, const model::Map<Stdcom>* map, int x, int y)
{
    // x and y must not be negative, as the casts would turn them into huge indexes; the loops here
    // count both up from 0.
    int raw = 0;
    if (!image || !map || !image->ReadMapCell(*map, unsigned(x), unsigned(y), raw))
        return 0;
    return raw;
}

// Reads the byte stored at region r's checksum address; nothing is summed here. A missing image,
// definition or region gives 0, so a region absent on one side shows as a difference unless the
// other side stores 0 too.
uint8_t ChecksumByte(const Image* image, const Definition* definition, int r)
{
    const model::Region<Stdcom>* region = definition ? definition->GetRegion(r) : nullptr;
    uint8_t byte = 0;
    if (!image || !region || !image->ReadByteAndState(region->ChecksumAddress(), byte))
        return 0;
    return byte;
}

// A missing compare item is shown with the current item's conversion.
const ComType<Stdcom>& Or(const ComType<Stdcom>* item, const ComType<Stdcom>& fallback)
{
    return item ? *item : fallback;
}

// A table of 0xFFFF cells is the file's way of saying one cell.
int CellCount(const model::Table<Stdcom>& table)
{
    return table.Count() == 0xFFFF ? 1 : int(table.Count());
}

// One value as both sides display it. Comparing texts lets two items with different conversions be
// compared, which their raw numbers would not allow.
struct Pair
{
    std::string compare;
    std::string current;
    bool Differs() const { return compare != current; }
};

// The current option must exist, since it is dereferenced; callers test GetOption(i) first. A
// missing compare option becomes raw 0 in the current option's conversion, so it differs only if
// the current value displays otherwise than raw 0 does.
Pair OptionTexts(const CompareSides& s, int i)
{
    const auto* current = s.currentDef->GetOption(i);
    const auto* other = s.compareDef ? s.compareDef->GetOption(i) : nullptr;
    return {Or(other, *current).ValueText(OptionRaw(s.compareImage, other)),
            current->ValueText(OptionRaw(s.currentImage, current))};
}

// The current table must exist. The same n indexes both tables, and a cell the compare table lacks
// is shown as its raw 0.
Pair TableTexts(const CompareSides& s, int t, int n)
{
    const auto* current = s.currentDef->GetTable(t);
    const auto* other = s.compareDef ? s.compareDef->GetTable(t) : nullptr;
    return {Or(other, *current).ValueText(TableRaw(s.compareImage, other, n)),
            current->ValueText(TableRaw(s.currentImage, current, n))};
}

// The current map must exist; x and y address the same cell position in both maps.
Pair MapTexts(const CompareSides& s, int m, int x, int y)
{
    const auto* current = s.currentDef->GetMap(m);
    const auto* other = s.compareDef ? s.compareDef->GetMap(m) : nullptr;
    return {Or(other, *current).ValueText(MapRaw(s.compareImage, other, x, y)),
            current->ValueText(MapRaw(s.currentImage, current, x, y))};
}

bool OptionsDiffer(const CompareSides& s)
{
    for (int i = 0; i < s.currentDef->OptionCount(); ++i)
        if (s.currentDef->GetOption(i) && OptionTexts(s, i).Differs())
            return true;
    return false;
}

// The current table's cell count sets the range, and the first differing cell ends the search. A
// table index without a table counts as equal, which CompareCalibrations relies on when it asks
// for the name.
bool TableDiffers(const CompareSides& s, int t)
{
    const auto* table = s.currentDef->GetTable(t);
    if (!table)
        return false;
    for (int n = 0; n < CellCount(*table); ++n)
        if (TableTexts(s, t, n).Differs())
            return true;
    return false;
}

// Walks the current map's cells row by row and stops at the first difference; a missing map counts
// as equal, as in TableDiffers.
bool MapDiffers(const CompareSides& s, int m)
{
    const auto* map = s.currentDef->GetMap(m);
    if (!map)
        return false;
    for (int y = 0; y < map->YCount(); ++y)
        for (int x = 0; x < map->XCount(); ++x)
            if (MapTexts(s, m, x, y).Differs())
                return true;
    return false;
}

// Both the definition's flag and the stream itself are needed; without either the count is 0 and
// the stream loops do not run.
int StreamEntries(const Definition& d)
{
    const auto* stream = d.GetDataStream();
    return d.HasDataStream() && stream ? int(stream->EntryCount()) : 0;
}

// StreamWord takes references, so the null tests have to happen here.
int StreamWordOrZero(const Definition* d, const Image* image, int n)
{
    return d && image && d->GetDataStream() ? StreamWord(*d, *image, n) : 0;
}

// Compares the words, not the parameter names. Two different words that match no parameter are
// therefore a difference, although the grid shows "Undefined" on both sides.
bool StreamDiffers(const CompareSides& s)
{
    for (int n = 0; n < StreamEntries(*s.currentDef); ++n)
        if (StreamWordOrZero(s.currentDef, s.currentImage, n) !=
            StreamWordOrZero(s.compareDef, s.compareImage, n))
            return true;
    return false;
}

bool ChecksumsDiffer(const CompareSides& s)
{
    for (int r = 0; r < s.currentDef->RegionCount(); ++r)
        if (ChecksumByte(s.currentImage, s.currentDef, r) !=
            ChecksumByte(s.compareImage, s.compareDef, r))
            return true;
    return false;
}

std::string Units(const ComType<Stdcom>& item)
{
    return model::OemToAnsi(item.GetUnits());
}

std::string ParamName(const Definition& d, int index)
{
    const auto* param = d.GetParam(index);
    return param ? param->Name() : std::string();
}

// The live parameter that positions an axis: its own, or that of its axis table.
std::string AxisHeader(const Definition& d, bool fromTable, uint16_t index, const char* none)
{
    // The index is unsigned, so 0xFFFF has to be cast to 16 bits signed to be seen as -1, the mark
    // for no index.
    if (int16_t(index) == -1)
        return none;
    if (!fromTable)
        return ParamName(d, index);
    // Follows one step: the axis table's own index is taken as a parameter, even if that table has
    // a table axis itself. A missing axis table gives an empty header, not the "none" text.
    const auto* axisTable = d.GetTable(index);
    if (!axisTable)
        return {};
    if (int16_t(axisTable->AxisIndex()) == -1)
        return none;
    return ParamName(d, axisTable->AxisIndex());
}

// The option's index is held in a float field, so 12.0 names option 12. A missing option counts as
// 0.
float OptionValue(const Definition& d, const Image& image, float indexField)
{
    const auto* option = d.GetOption(model::TruncToInt(indexField));
    return option ? option->RawToDisplayValue(OptionRaw(&image, option)) : 0.0f;
}

std::string Text(float value)
{
    std::string text;
    return model::FormatTwoDecimals(value, text);
}

EntryGrid OptionsGrid(const CompareSides& s, const std::string& compareLabel,
                      const std::string& currentLabel)
{
    EntryGrid grid;
    grid.header = {"Option", compareLabel, currentLabel, "Units"};
    // Only differing options get a row, so row numbers and option indexes drift apart. If options
    // 3 and 7 differ, rows 0 and 1 carry items 3 and 7, and the item is what identifies the
    // option.
    for (int i = 0; i < s.currentDef->OptionCount(); ++i) {
        const auto* option = s.currentDef->GetOption(i);
        if (!option)
            continue;
        const Pair texts = OptionTexts(s, i);
        if (texts.Differs())
            grid.rows.push_back(
                {{option->Name(), texts.compare, texts.current, Units(*option)}, i});
    }
    return grid;
}

EntryGrid TableGrid(const CompareSides& s, int t, const std::string& compareLabel,
                    const std::string& currentLabel)
{
    EntryGrid grid;
    const auto* table = s.currentDef->GetTable(t);
    if (!table)
        return grid;
    grid.infoVisible = true;
    grid.info = "Units : " + Units(*table);
    grid.header = {AxisHeader(*s.currentDef, model::AxisKindFromTable(table->AxisKind()),
                              table->AxisIndex(), "Site"),
                   compareLabel, currentLabel};
    // The site text comes from the current side alone; the compare side adds its value column and
    // nothing else. The cell index n is kept as the row's item.
    for (int n = 0; n < CellCount(*table); ++n) {
        const Pair texts = TableTexts(s, t, n);
        if (texts.Differs())
            grid.rows.push_back({{TableSiteText(*s.currentDef, *s.currentImage, t, n),
                                  texts.compare, texts.current},
                                 n});
    }
    return grid;
}

EntryGrid MapGrid(const CompareSides& s, int m, const std::string& compareLabel,
                  const std::string& currentLabel)
{
    EntryGrid grid;
    const auto* map = s.currentDef->GetMap(m);
    if (!map)
        return grid;
    grid.infoVisible = true;
    grid.info = "Units : " + Units(*map);
    grid.header = {AxisHeader(*s.currentDef, map->XAxisFromTable(), map->XAxisIndex(), "X Site"),
                   AxisHeader(*s.currentDef, map->YAxisFromTable(), map->YAxisIndex(), "Y Site"),
                   compareLabel, currentLabel};
    const int xTable = map->XAxisIndex();
    const int yTable = map->YAxisIndex();
    // Rows run through x within each y. A map row leaves item at -1 and is identified by its x and
    // y.
    for (int y = 0; y < map->YCount(); ++y) {
        for (int x = 0; x < map->XCount(); ++x) {
            const Pair texts = MapTexts(s, m, x, y);
            if (!texts.Differs())
                continue;
            // The axis texts read the current image, which is the current side's.
            grid.rows.push_back({{model::MapXAxisText(s.currentDef, m, x, y, xTable, yTable),
                                  model::MapYAxisText(s.currentDef, m, x, y, xTable, yTable),
                                  texts.compare, texts.current},
                                 -1,
                                 x,
                                 y});
        }
    }
    return grid;
}

EntryGrid StreamGrid(const CompareSides& s, const std::string& compareLabel,
                     const std::string& currentLabel)
{
    EntryGrid grid;
    grid.copyable = false;
    grid.header = {"Index", compareLabel, currentLabel};
    for (int n = 0; n < StreamEntries(*s.currentDef); ++n) {
        const int compare = StreamWordOrZero(s.compareDef, s.compareImage, n);
        const int current = StreamWordOrZero(s.currentDef, s.currentImage, n);
        // The test is on the words, as in StreamDiffers, so a stream listed as different has at
        // least one row here.
        if (compare != current)
            grid.rows.push_back({{std::to_string(n), StreamParamName(*s.currentDef, compare),
                                  StreamParamName(*s.currentDef, current)},
                                 n});
    }
    return grid;
}

EntryGrid ChecksumGrid(const CompareSides& s, const std::string& compareLabel,
                       const std::string& currentLabel)
{
    EntryGrid grid;
    grid.copyable = false;
    grid.header = {"Region", compareLabel, currentLabel};
    for (int r = 0; r < s.currentDef->RegionCount(); ++r) {
        const int compare = ChecksumByte(s.compareImage, s.compareDef, r);
        const int current = ChecksumByte(s.currentImage, s.currentDef, r);
        if (compare == current)
            continue;
        const auto* region = s.currentDef->GetRegion(r);
        grid.rows.push_back({{region ? region->Name() : std::string(), std::to_string(compare),
                              std::to_string(current)},
                             r});
    }
    return grid;
}

void AddScalars(std::vector<model::User*>& to, Definition* d)
{
    if (!d)
        return;
    // A scalar already listed is skipped. Were one listed twice, BaseValues would save it first as
    // enabled and then, already switched off, as disabled; restoring in order would leave it off.
    for (int i = 0; i < d->UserCount(); ++i)
        if (model::User* u = d->GetUser(i); u && std::find(to.begin(), to.end(), u) == to.end())
            to.push_back(u);
}

} // namespace

std::vector<DiffEntry> CompareCalibrations(const CompareSides& s)
{
    std::vector<DiffEntry> entries;
    // A null compareDef is allowed, and its items then read as 0; the other three pointers are
    // required.
    if (!s.currentDef || !s.currentImage || !s.compareImage)
        return entries;
    if (OptionsDiffer(s))
        entries.push_back({EntryCode::Options, "Options"});
    for (int t = 0; t < s.currentDef->TableCount(); ++t)
        if (TableDiffers(s, t))
            entries.push_back({EntryCode::Table + t, s.currentDef->GetTable(t)->Name() + " table"});
    for (int m = 0; m < s.currentDef->MapCount(); ++m)
        if (MapDiffers(s, m))
            entries.push_back({EntryCode::Map + m, s.currentDef->GetMap(m)->Name() + " map"});
    if (StreamDiffers(s))
        entries.push_back({EntryCode::DataStream, "DataStream"});
    if (ChecksumsDiffer(s))
        entries.push_back({EntryCode::Checksums, "Checksums"});
    return entries;
}

BaseValues::BaseValues(const CompareSides& sides)
{
    std::vector<model::User*> scalars;
    AddScalars(scalars, sides.currentDef);
    AddScalars(scalars, sides.compareDef);
    // The flag has to be saved before it is cleared. Just the enabled flag changes, so multiplier,
    // offset and decimals need no saving.
    for (model::User* u : scalars) {
        saved.push_back({u, u->IsEnabled()});
        u->SetEnabled(0);
    }
}

BaseValues::~BaseValues()
{
    // The saved pointers are not owned, so both definitions must outlive this object.
    for (const Saved& s : saved)
        s.scalar->SetEnabled(s.enabled ? 1 : 0);
}

void TakeUserSettings(const Definition& current, Definition& compare)
{
    // Scalars pair by index up to the smaller count: with 5 current and 3 compare scalars, the
    // last 2 current ones are ignored.
    const int count = std::min(current.UserCount(), compare.UserCount());
    for (int i = 0; i < count; ++i) {
        const model::User* from = current.GetUser(i);
        model::User* to = compare.GetUser(i);
        if (!from || !to)
            continue;
        to->SetEnabled(from->IsEnabled() ? 1 : 0);
        // A variable scalar keeps what its own calibration's options make of it.
        if (from->IsVariable())
            continue;
        to->SetMultiplier(from->Multiplier());
        to->SetOffset(from->Offset());
        to->SetShowDecimals(from->ShowsDecimals() ? 1 : 0);
    }
}

EntryGrid BuildEntryGrid(const CompareSides& s, int32_t code, const std::string& compareLabel,
                         const std::string& currentLabel)
{
    if (!s.currentDef || !s.currentImage)
        return {};
    // The three fixed codes have neither the table nor the map bit, so they are matched whole. For
    // the ranges the base is subtracted again: 0x2005 gives table 5, 0x4003 gives map 3. A code
    // that fits nothing yields an empty grid.
    if (code == EntryCode::Options)
        return OptionsGrid(s, compareLabel, currentLabel);
    if (code == EntryCode::DataStream)
        return StreamGrid(s, compareLabel, currentLabel);
    if (code == EntryCode::Checksums)
        return ChecksumGrid(s, compareLabel, currentLabel);
    if (IsTableCode(code))
        return TableGrid(s, code - EntryCode::Table, compareLabel, currentLabel);
    if (IsMapCode(code))
        return MapGrid(s, code - EntryCode::Map, compareLabel, currentLabel);
    return {};
}

std::string TableSiteText(const Definition& d, const Image& image, int tableIndex, int n)
{
    const auto* table = d.GetTable(tableIndex);
    if (!table)
        return {};
    const int kind = table->AxisKind();
    // The order of the tests matters: an axis table wins over start and step options, and these
    // win over the table's own axis. Site n is cell n of the axis table.
    if (model::AxisKindFromTable(kind)) {
        const auto* axisTable = d.GetTable(table->AxisIndex());
        if (!axisTable)
            return {};
        return Text(axisTable->RawToDisplayValue(TableRaw(&image, axisTable, n)));
    }
    if (table->StartFromOption() || table->StepFromOption()) {
        // With StartFromOption set, AxisStart holds an option index instead of a value, and
        // AxisStep likewise. Option values are cut to whole numbers, while the table's own Start
        // and Step keep their fractions. A start of 500 and a step of 250 put site 3 at 500 + 3 *
        // 250 = 1250.
        const float start =
            table->StartFromOption()
                ? float(model::TruncToInt(OptionValue(d, image, table->AxisStart())))
                : table->Start();
        const float step = table->StepFromOption()
                               ? float(model::TruncToInt(OptionValue(d, image, table->AxisStep())))
                               : table->Step();
        return Text(start + float(n) * step);
    }
    // An old kind word beyond 2 names an axis this window does not know.
    if (!(kind & 0x1000) && (kind & 0xFF) > 2)
        return {};
    return Text(table->AxisValue(n));
}

int StreamWord(const Definition& d, const Image& image, int n)
{
    const auto* stream = d.GetDataStream();
    int value = 0;
    if (!stream || n < 0)
        return 0;
    if (image.ReadStreamWord(*stream, n, value))
        return value;
    // The last entry of a region has no second byte inside it: only the first byte counts.
    model::Stdcom entry(stream->Address());
    // A single byte found here is the high one: 0x12 gives 0x1200, that is 4608.
    entry.Add(n);
    uint8_t high = 0;
    return image.ReadByteAndState(entry, high) ? high * 256 : 0;
}

std::string StreamParamName(const Definition& d, int value)
{
    for (int i = 0; i < d.ParamCount(); ++i) {
        const auto* param = d.GetParam(i);
        if (!param)
            continue;
        // Builds the read request of each parameter and takes its first two bytes as one number,
        // high byte first: 0x01 and 0x0C make 268. The scan stops at the first match, so of
        // parameters with equal requests the lowest index gives the name.
        std::array<uint8_t, 8> frame{};
        param->Address().ReadByteCommand(frame.data());
        if (frame[0] * 256 + frame[1] == value)
            return param->Name();
    }
    return "Undefined";
}

int DefaultColumnWidth(int clientWidth, int columns)
{
    // A width of 400 over 4 columns gives 99. Without columns the client width comes back whole,
    // which avoids dividing by zero.
    return columns > 0 ? clientWidth / columns - 1 : clientWidth;
}

} // namespace qyr::compare
