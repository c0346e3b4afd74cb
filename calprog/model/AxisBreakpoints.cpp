/*
 * Turns the axis of a table or map into breakpoint values, their texts, and the place of a live
 * raw value between them. A breakpoint is either start plus n steps or a cell of a separate axis
 * table, and an Axis holds the settings that decide which. Option and cell values come from the
 * current image, even where the caller passes its own definition. Failures travel up as an empty
 * Value and end as "Error", ErrorValue or NoAxisPosition.
 */
#include "calprog/model/AxisBreakpoints.h"

#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <optional>

namespace qyr::model {

namespace {

using Definition = Ini<Stdcom>;
using Value = std::optional<float>;

constexpr const char* ErrorText = "Error";

// One axis as the value operations see it.
struct Axis
{
    bool fromTable;
    uint16_t index; // the axis table, or the live parameter
    bool startFromOption;
    bool stepFromOption;
    float startField; // the option index when the start is held by an option
    float stepField;
    float start; // through the enabled axis user scalar
    float step;
    int count;
};

Axis TableAxis(Table<Stdcom>& t)
{
    // AxisFromTable first: it mends a count of 0xFFFF.
    const bool fromTable = t.AxisFromTable();
    return {fromTable,          t.AxisIndex(), t.StartFromOption(),
            t.StepFromOption(), t.AxisStart(), t.AxisStep(),
            t.Start(),          t.Step(),      int(t.Count())};
}

Axis MapXAxis(const Map<Stdcom>& m)
{
    return {m.XAxisFromTable(),  m.XAxisIndex(), m.XStartFromOption(),
            m.XStepFromOption(), m.XAxisStart(), m.XAxisStep(),
            m.XStart(),          m.XStep(),      m.XCount()};
}

Axis MapYAxis(const Map<Stdcom>& m)
{
    return {m.YAxisFromTable(),  m.YAxisIndex(), m.YStartFromOption(),
            m.YStepFromOption(), m.YAxisStart(), m.YAxisStep(),
            m.YStart(),          m.YStep(),      m.YCount()};
}

// The start and step fields are floats that double as option indexes, so a field of 1.0 means
// option 1 once it is cut to an integer.
const Option<Stdcom>* AxisOption(const Definition& d, float field)
{
    return d.GetOption(TruncToInt(field));
}

// Empty when the option is missing, no image is current or the read fails; a caller that gets a
// value therefore knows the option exists.
Value OptionValue(const Option<Stdcom>* option)
{
    const IniMap<Stdcom>* image = CurrentIniMap();
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return std::nullopt;
    return option->RawToDisplayValue(raw);
}

// The option branch needs startField, the stored number, because start has been through the user
// scalar and might no longer be an index.
Value StartValue(const Definition& d, const Axis& axis)
{
    return axis.startFromOption ? OptionValue(AxisOption(d, axis.startField)) : axis.start;
}

Value StepValue(const Definition& d, const Axis& axis)
{
    return axis.stepFromOption ? OptionValue(AxisOption(d, axis.stepField)) : axis.step;
}

// The engineering value of cell n of an axis table in the current image.
Value CellValue(const Table<Stdcom>* table, int n)
{
    const IniMap<Stdcom>* image = CurrentIniMap();
    int raw = 0;
    // A negative n must be refused before the cast, which would turn -1 into the largest unsigned
    // index.
    if (!table || !image || n < 0 || !image->ReadTableCell(*table, unsigned(n), raw))
        return std::nullopt;
    return table->RawToDisplayValue(raw);
}

// Breakpoint n of an axis; the axis table is named by the caller.
std::optional<double> BreakpointValue(const Definition& d, const Axis& axis, int n,
                                      const Table<Stdcom>* axisTable)
{
    if (axis.fromTable)
        return CellValue(axisTable, n);
    const Value start = StartValue(d, axis);
    const Value step = StepValue(d, axis);
    if (!start || !step)
        return std::nullopt;
    // Computed straight from the start, in double, so rounding does not build up along the axis:
    // start 500 and step 250 give 1000 for n = 2.
    return double(*start) + double(*step) * n;
}

std::string WholeText(double v)
{
    return std::to_string(TruncToInt(v));
}

// v with 6 significant digits and the given number of decimals, as the platform's fixed
// form prints it; beyond 6 whole digits it falls back to the exponent form.
std::string FixedText(double v, int decimals)
{
    char text[64];
    if (std::fabs(v) >= 1e6) {
        const auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5);
        return std::string(text, r.ptr);
    }
    // Printing to six significant digits and reading the text back does the rounding; the fixed
    // form then sets the places: 1234.5678 with 3 decimals becomes 1234.57 and prints as 1234.570.
    auto r = std::to_chars(text, text + sizeof text, v, std::chars_format::scientific, 5);
    double rounded = v;
    std::from_chars(text, r.ptr, rounded);
    r = std::to_chars(text, text + sizeof text, rounded, std::chars_format::fixed, decimals);
    return std::string(text, r.ptr);
}

// A constant-step breakpoint shows as many decimals as its first three decimals need.
std::string ConstantStepText(double v)
{
    // The first three decimals are cut out, printed without trailing zeros and counted: 12.25
    // gives 250, then 0.25, whose four characters less the leading "0." make 2 decimals. A whole
    // number prints as "0", and max turns the resulting -1 into 0.
    const double f = std::trunc((v - std::trunc(v)) * 1000);
    const double g = f * 0.001;
    char general[64];
    const auto r =
        std::to_chars(general, general + sizeof general, g, std::chars_format::general, 15);
    const int decimals = std::max(0, int(r.ptr - general) - 2);
    return FixedText(v, decimals);
}

std::string MapAxisText(const Definition* d, int mapIndex, bool xAxis, int n, int axisTableIndex)
{
    const Map<Stdcom>* map = d ? d->GetMap(mapIndex) : nullptr;
    if (!map)
        return ErrorText;
    const Axis axis = xAxis ? MapXAxis(*map) : MapYAxis(*map);
    const auto v = BreakpointValue(*d, axis, n, d->GetTable(axisTableIndex));
    if (!v)
        return ErrorText;
    std::string text;
    return FormatTwoDecimals(float(*v), text);
}

void SetNoPosition(int32_t& index, float& fraction)
{
    index = NoAxisPosition;
    fraction = 0;
}

void PositionByStep(const Definition& d, const Axis& axis, int raw, int32_t& index, float& fraction)
{
    const Param<Stdcom>* param = d.GetParam(axis.index);
    const Value start = StartValue(d, axis);
    const Value step = StepValue(d, axis);
    // A zero step would divide by zero below, and a count of 0 would let the upper limit return
    // index -1.
    if (!param || !start || !step || *step == 0 || axis.count <= 0) {
        SetNoPosition(index, fraction);
        return;
    }
    const float v = param->RawToDisplayValue(raw) - *start;
    const float x = v / *step;
    const int c = axis.count;
    // Beyond either end the position is held a quarter step outside the end breakpoint: with 8
    // breakpoints, x above 7.25 gives index 7 and fraction 0.25.
    if (x < -0.25f) {
        index = 0;
        fraction = -0.25f;
    } else if (x > c - 0.75) {
        index = c - 1;
        fraction = 0.25f;
    } else {
        // Rounds to the nearest breakpoint and keeps the signed distance from it: x = 2.4 gives
        // index 2 and 0.4, x = 2.75 gives index 3 and -0.25. Adding 0.499 leaves an exact half
        // such as 2.5 at the lower breakpoint.
        index = TruncToInt(double(x) + 0.499);
        fraction = x - float(index);
    }
}

// The walk over the axis table's breakpoints expects them ascending; it stops at the end of
// the shorter of the axis table and the axis being positioned.
void PositionByTable(const Definition& d, const Table<Stdcom>* axisTable, int count, int raw,
                     int32_t& index, float& fraction)
{
    const Param<Stdcom>* param = axisTable ? d.GetParam(axisTable->AxisIndex()) : nullptr;
    // An axis of 8 sites over a table of 6 cells stops at cell 5; a missing table or zero count
    // gives -1.
    const int last = axisTable ? std::min(count, int(axisTable->Count())) - 1 : -1;
    if (!param || last < 0) {
        SetNoPosition(index, fraction);
        return;
    }
    const float v = param->RawToDisplayValue(raw);
    float prev = 0;
    float cur = 0;
    int b = 0;
    for (;; ++b) {
        const Value value = CellValue(axisTable, b);
        if (!value) {
            SetNoPosition(index, fraction);
            return;
        }
        // The 0 is a placeholder: when the walk stops at cell 0, one of the two checks after the
        // loop returns before prev is used.
        prev = b == 0 ? 0.0f : cur;
        cur = *value;
        if (cur >= v || b == last)
            break;
    }
    // Outside the table's ends the position sits exactly on the end breakpoint, without the
    // quarter step that PositionByStep allows.
    if (b == 0 && v <= cur) {
        index = 0;
        fraction = 0;
        return;
    }
    if (v > cur) {
        index = b;
        fraction = 0;
        return;
    }
    // From here prev < v <= cur, so f is above 0 and at most 1, and the nearer breakpoint becomes
    // the index. With 1000 and 2000 in cells 0 and 1, a value of 1750 gives index 1 and -0.25, and
    // 1250 gives index 0 and 0.25.
    const float f = cur == prev ? 1.0f : (v - prev) / (cur - prev);
    if (f >= 0.5f) {
        index = b;
        fraction = f - 1;
    } else {
        index = b - 1;
        fraction = f;
    }
}

void MapAxisPosition(int mapIndex, bool xAxis, int raw, int32_t& index, float& fraction)
{
    const Definition* d = CurrentIni();
    const Map<Stdcom>* map = d ? d->GetMap(mapIndex) : nullptr;
    if (!map) {
        SetNoPosition(index, fraction);
        return;
    }
    const Axis axis = xAxis ? MapXAxis(*map) : MapYAxis(*map);
    if (axis.fromTable)
        PositionByTable(*d, d->GetTable(axis.index), axis.count, raw, index, fraction);
    else
        PositionByStep(*d, axis, raw, index, fraction);
}

// Finds the live parameter that drives the axis; an axis read from a table takes it from that axis
// table's own AxisIndex.
int AxisParam(const Definition* d, const Axis& axis)
{
    if (!axis.fromTable)
        return axis.index;
    const Table<Stdcom>* axisTable = d->GetTable(axis.index);
    return axisTable ? axisTable->AxisIndex() : -1;
}

} // namespace

double MapXAxisValue(int mapIndex, int n)
{
    const Definition* d = CurrentIni();
    const Map<Stdcom>* map = d ? d->GetMap(mapIndex) : nullptr;
    if (!map)
        return ComType<Stdcom>::ErrorValue;
    const Axis axis = MapXAxis(*map);
    const auto v = BreakpointValue(*d, axis, n, d->GetTable(axis.index));
    return v ? *v : ComType<Stdcom>::ErrorValue;
}

std::string TableAxisText(const Ini<Stdcom>* d, int tableIndex, int n, int axisTableIndex)
{
    Table<Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    if (!table)
        return ErrorText;
    const Axis axis = TableAxis(*table);
    if (axis.fromTable) {
        const Table<Stdcom>* axisTable = d->GetTable(axisTableIndex);
        const Value v = CellValue(axisTable, n);
        if (!v)
            return ErrorText;
        return axisTable->ShowsDecimals() ? FloatText(*v) : WholeText(*v);
    }
    const auto v = BreakpointValue(*d, axis, n, nullptr);
    if (!v)
        return ErrorText;
    // The option pointer needs no check: v would be empty had StepValue not found the option. The
    // step option decides the decimals even when the start comes from elsewhere.
    if (axis.stepFromOption)
        return AxisOption(*d, axis.stepField)->ShowsDecimals() ? FloatText(float(*v))
                                                               : WholeText(*v);
    return ConstantStepText(*v);
}

std::string MapXAxisText(const Ini<Stdcom>* d, int mapIndex, int xIndex, int /*yIndex*/,
                         int xAxisTableIndex, int /*yAxisTableIndex*/)
{
    return MapAxisText(d, mapIndex, true, xIndex, xAxisTableIndex);
}

std::string MapYAxisText(const Ini<Stdcom>* d, int mapIndex, int /*xIndex*/, int yIndex,
                         int /*xAxisTableIndex*/, int yAxisTableIndex)
{
    return MapAxisText(d, mapIndex, false, yIndex, yAxisTableIndex);
}

int TableAxisParam(int tableIndex)
{
    const Definition* d = CurrentIni();
    Table<Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    return table ? AxisParam(d, TableAxis(*table)) : -1;
}

int MapXAxisParam(int mapIndex)
{
    const Definition* d = CurrentIni();
    const Map<Stdcom>* map = d ? d->GetMap(mapIndex) : nullptr;
    return map ? AxisParam(d, MapXAxis(*map)) : -1;
}

int MapYAxisParam(int mapIndex)
{
    const Definition* d = CurrentIni();
    const Map<Stdcom>* map = d ? d->GetMap(mapIndex) : nullptr;
    return map ? AxisParam(d, MapYAxis(*map)) : -1;
}

void TableAxisPosition(int tableIndex, int raw, int32_t& index, float& fraction)
{
    const Definition* d = CurrentIni();
    Table<Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    if (!table) {
        SetNoPosition(index, fraction);
        return;
    }
    const Axis axis = TableAxis(*table);
    if (axis.fromTable)
        PositionByTable(*d, d->GetTable(axis.index), axis.count, raw, index, fraction);
    else
        PositionByStep(*d, axis, raw, index, fraction);
}

void MapXAxisPosition(int mapIndex, int raw, int32_t& index, float& fraction)
{
    MapAxisPosition(mapIndex, true, raw, index, fraction);
}

void MapYAxisPosition(int mapIndex, int raw, int32_t& index, float& fraction)
{
    MapAxisPosition(mapIndex, false, raw, index, fraction);
}

// Leaves index and fraction untouched when the table is missing or its axis has a constant step,
// so the caller keeps its earlier values; the other position functions write NoAxisPosition on
// failure.
void TableAxisTablePosition(int tableIndex, int raw, int32_t& index, float& fraction)
{
    const Definition* d = CurrentIni();
    Table<Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    if (!table || !table->AxisFromTable())
        return;
    PositionByTable(*d, d->GetTable(table->AxisIndex()), table->Count(), raw, index, fraction);
}

// Places the raw value among the table's own cells, converted through the parameter its AxisIndex
// names.
void AxisTableOwnPosition(int tableIndex, int raw, int32_t& index, float& fraction)
{
    const Definition* d = CurrentIni();
    Table<Stdcom>* table = d ? d->GetTable(tableIndex) : nullptr;
    if (!table) {
        SetNoPosition(index, fraction);
        return;
    }
    PositionByTable(*d, table, table->Count(), raw, index, fraction);
}

bool IsAxisTable(int32_t index)
{
    const Definition* d = CurrentIni();
    if (index < 0 || !d || index >= d->TableCount())
        return false;
    for (int t = 0; t < d->TableCount(); ++t) {
        Table<Stdcom>* table = d->GetTable(t);
        // The flag must be tested with the index: a constant-step axis keeps a parameter index in
        // the same field, and parameter 2 is not table 2.
        if (table && table->AxisFromTable() && table->AxisIndex() == index)
            return true;
    }
    for (int m = 0; m < d->MapCount(); ++m) {
        const Map<Stdcom>* map = d->GetMap(m);
        if (!map)
            continue;
        if ((map->XAxisFromTable() && map->XAxisIndex() == index) ||
            (map->YAxisFromTable() && map->YAxisIndex() == index))
            return true;
    }
    return false;
}

} // namespace qyr::model
