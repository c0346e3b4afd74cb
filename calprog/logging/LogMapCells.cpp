/*
 * Turns one log of a definition into a displayable grid: its size, titles and live parameters
 * first, then the value, text and state of single cells read from an image. MakeLogMapSetup does
 * the checking, and its result is handed to the cell, style and input functions, which look the
 * map up again by the index it holds. Grid rows run opposite to the map's sites, so the row
 * functions convert with rows - 1 - gridRow.
 */
#include "calprog/logging/LogMapCells.h"

#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/Log.h"
#include "calprog/model/detail/RealToInt.h"

#include <algorithm>
#include <cmath>

namespace qyr::logging {

using model::Stdcom;

namespace {

bool Within(int index, int count)
{
    return index >= 0 && index < count;
}

// The map's 16-bit axis field, -1 for none.
int AxisField(uint16_t field)
{
    // The signed cast turns 0xFFFF into -1; plain widening would give 65535 and slip past the
    // tests for -1.
    return int(int16_t(field));
}

struct AxisSetup
{
    // A table index or a parameter index, depending on where the axis comes from; param is the
    // live parameter in both cases.
    int index = -1;
    int param = -1;
    int count = 0;
    std::string title;
};

// One axis of the map: its table or live parameter, how many sites it shows and its title
// (units in brackets on the x axis, after a space on the y axis).
std::optional<AxisSetup> MakeAxis(const Definition& d, int index, bool fromTable, int siteCount,
                                  bool bracketUnits)
{
    AxisSetup axis;
    axis.index = index;
    axis.count = siteCount;
    const model::ComType<Stdcom>* named = nullptr;
    if (index != -1 && fromTable) {
        const auto* table = Within(index, d.TableCount()) ? d.GetTable(index) : nullptr;
        if (!table)
            return std::nullopt;
        axis.param = AxisField(table->AxisIndex());
        if (axis.param != -1) {
            // A table that names a live parameter caps the axis at its own length: a 16-site map
            // over a 12-cell table shows 12.
            axis.count = std::min(siteCount, int(table->Count()));
            // Such an axis takes its name and units from the table, not from the parameter it
            // follows.
            named = table;
        }
    } else if (index != -1) {
        axis.param = index;
    }
    // A live parameter the definition lacks is no live input: the axis is shown by its sites.
    if (axis.param != -1 && !Within(axis.param, d.ParamCount())) {
        axis.param = -1;
        named = nullptr;
    }
    if (axis.param != -1 && !named)
        named = d.GetParam(axis.param);
    if (axis.param == -1) {
        axis.title = "Site";
        return axis;
    }
    // An index within range can still yield no parameter, and then the whole setup is refused.
    if (!named)
        return std::nullopt;
    const std::string& units = named->GetUnits();
    if (bracketUnits)
        axis.title = units.empty() ? named->Name() : named->Name() + " (" + units + ")";
    else
        axis.title = named->Name() + " " + units;
    return axis;
}

float OptionValue(const Definition& d, const Image& image, float stored)
{
    // The stored float is itself an option index: 3.0 selects option 3, whose value is then read
    // from the image. A missing or unreadable option counts as 0.
    const auto* option = d.GetOption(model::TruncToInt(stored));
    int raw = 0;
    if (!option || !image.ReadOption(*option, raw))
        return 0;
    return option->RawToDisplayValue(raw);
}

// A table axis cell's display value and state; 0 and state 0 when it cannot be read.
LogCell TableAxisCell(const Definition& d, const Image& image, int tableIndex, int n)
{
    LogCell cell;
    const auto* table = d.GetTable(tableIndex);
    int raw = 0;
    int state = 0;
    if (table && image.ReadTableCell(*table, unsigned(n), raw, &state)) {
        cell.value = table->RawToDisplayValue(raw);
        cell.state = state;
    }
    return cell;
}

std::string WholeText(float value)
{
    return std::to_string(model::TruncToInt(value));
}

// A computed axis value as the axis's user scalar shows it.
std::string ComputedText(bool decimals, float value)
{
    return decimals ? model::FloatText(value) : WholeText(value);
}

} // namespace

std::optional<LogMapSetup> MakeLogMapSetup(const Definition& d, int logIndex)
{
    const model::Log* log = Within(logIndex, d.LogCount()) ? d.GetLog(logIndex) : nullptr;
    if (!log)
        return std::nullopt;
    const int mapIndex = log->MapIndex();
    const auto* map = Within(mapIndex, d.MapCount()) ? d.GetMap(mapIndex) : nullptr;
    if (!map)
        return std::nullopt;
    const auto x =
        MakeAxis(d, AxisField(map->XAxisIndex()), map->XAxisFromTable(), map->XCount(), true);
    const auto y =
        MakeAxis(d, AxisField(map->YAxisIndex()), map->YAxisFromTable(), map->YCount(), false);
    // Refusing an axis without sites guarantees at least one row and column, so rows - 1 is a
    // valid site for the functions that use the setup.
    if (!x || !y || x->count <= 0 || y->count <= 0)
        return std::nullopt;
    LogMapSetup s;
    s.logIndex = logIndex;
    s.mapIndex = mapIndex;
    s.xAxisIndex = x->index;
    s.yAxisIndex = y->index;
    s.xParam = x->param;
    s.yParam = y->param;
    s.columns = x->count;
    s.rows = y->count;
    s.xTitle = x->title;
    s.yTitle = y->title;
    s.loggedParam = log->ValueParam();
    // -1 is accepted and makes MapCell show plain numbers. Any other index outside the parameters
    // rejects the log, while a bad gate is merely dropped.
    if (s.loggedParam != -1 && !Within(s.loggedParam, d.ParamCount()))
        return std::nullopt;
    // A gate on a parameter the definition lacks never opens; without it nothing is gated.
    s.gateParam = log->HasFilterParam() ? log->FilterParam() : -1;
    if (!Within(s.gateParam, d.ParamCount()))
        s.gateParam = -1;
    s.autoMapping = log->Extended();
    s.caption = log->Name() + " log map";
    return s;
}

bool LogMapOffered(const Definition& definition, int logIndex)
{
    // Runs the full setup and discards it, so the answer agrees with what MakeLogMapSetup accepts.
    return MakeLogMapSetup(definition, logIndex).has_value();
}

LogCell MapCell(const Definition& d, const Image& image, const LogMapSetup& setup, int column,
                int gridRow)
{
    LogCell cell;
    float weight = 0;
    // With 8 rows, grid row 0 reads log row 7. A failed read returns before any text is set,
    // unlike a cell of zero weight, which shows a dash.
    if (!image.GetLogCell(setup.logIndex, unsigned(column), unsigned(setup.rows - 1 - gridRow),
                          cell.value, weight, &cell.state))
        return cell;
    if (weight == 0) {
        cell.text = "-";
        return cell;
    }
    // Only the text is made from the integer; cell.value keeps the number as read from the log.
    const int raw = model::TruncToInt(cell.value);
    const auto* param = setup.loggedParam == -1 ? nullptr : d.GetParam(setup.loggedParam);
    cell.text = param ? param->ValueText(raw) : std::to_string(raw);
    return cell;
}

LogCell XAxisCell(const Definition& d, const Image& image, const LogMapSetup& setup, int column)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return {};
    LogCell cell;
    switch (map->XAxisKind()) {
    case 0:
        // A start of 500 and a step of 250 give 1250 in column 3.
        cell.value = map->XStart() + map->XStep() * float(column);
        cell.text = ComputedText(map->XAxisShowsDecimals(), cell.value);
        return cell;
    case 1:
        // Here the stored start and step are option numbers, not values, so the axis follows
        // whatever the image holds for those two options.
        cell.value = OptionValue(d, image, map->StoredXStart()) +
                     OptionValue(d, image, map->StoredXStep()) * float(column);
        break;
    case 2:
        cell = TableAxisCell(d, image, setup.xAxisIndex, column);
        break;
    default:
        // An unknown kind skips the formatting below, leaving the cell without text.
        return cell;
    }
    model::FormatTwoDecimals(cell.value, cell.text);
    return cell;
}

namespace {

// The y-axis cell's value and state: the table cell's on a table axis, else computed.
LogCell YAxisValue(const Definition& d, const Image& image, const LogMapSetup& setup,
                   const model::Map<Stdcom>& map, int gridRow)
{
    const int site = setup.rows - 1 - gridRow;
    if (map.YAxisFromTable())
        return TableAxisCell(d, image, setup.yAxisIndex, site);
    // Start and step are chosen separately, so one may be fixed while the other follows an option.
    // The x axis settles both at once by its kind.
    const float start =
        map.YStartFromOption() ? OptionValue(d, image, map.StoredYStart()) : map.YStart();
    const float step =
        map.YStepFromOption() ? OptionValue(d, image, map.StoredYStep()) : map.YStep();
    LogCell cell;
    cell.value = start + step * float(site);
    return cell;
}

} // namespace

LogCell YAxisCell(const Definition& d, const Image& image, const LogMapSetup& setup, int gridRow)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return {};
    LogCell cell = YAxisValue(d, image, setup, *map, gridRow);
    // Every kind except 0 gets two decimals here. TargetYAxisCell decides by whether the axis is a
    // table instead, so the two can format the same value differently.
    if (map->YAxisKind() == 0)
        cell.text = ComputedText(map->YAxisShowsDecimals(), cell.value);
    else
        model::FormatTwoDecimals(cell.value, cell.text);
    return cell;
}

LogCell TargetYAxisCell(const Definition& d, const Image& image, const LogMapSetup& setup,
                        int gridRow)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return {};
    LogCell cell = YAxisValue(d, image, setup, *map, gridRow);
    if (map->YAxisFromTable())
        model::FormatTwoDecimals(cell.value, cell.text);
    else
        cell.text = ComputedText(map->YAxisShowsDecimals(), cell.value);
    return cell;
}

bool XAxisIsTable(const Definition& d, const LogMapSetup& setup)
{
    const auto* map = d.GetMap(setup.mapIndex);
    return map && map->XAxisFromTable();
}

bool YAxisIsTable(const Definition& d, const LogMapSetup& setup)
{
    const auto* map = d.GetMap(setup.mapIndex);
    return map && map->YAxisFromTable();
}

bool XAxisCellEditable(const Definition& d, const LogMapSetup& setup, int column)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return false;
    if (map->XAxisFromTable())
        return true;
    // Column 0 shows the start alone, so the start's option decides whether it can be edited;
    // later columns depend on the step's option.
    return column == 0 ? map->XStartFromOption() : map->XStepFromOption();
}

bool YAxisCellEditable(const Definition& d, const LogMapSetup& setup, int gridRow)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return false;
    if (map->YAxisFromTable())
        return true;
    // Site 0 is the last grid row: with 8 rows, row 7 depends on the start and rows 0 to 6 on the
    // step.
    return setup.rows - 1 - gridRow == 0 ? map->YStartFromOption() : map->YStepFromOption();
}

AxisStyle LogAxisStyle(const Definition& d, const LogMapSetup& setup, bool xAxis, int index)
{
    // Tables must be tested first, because the editable checks also return true for them and would
    // turn the style into Editable.
    if (xAxis ? XAxisIsTable(d, setup) : YAxisIsTable(d, setup))
        return AxisStyle::Table;
    const bool editable =
        xAxis ? XAxisCellEditable(d, setup, index) : YAxisCellEditable(d, setup, index);
    return editable ? AxisStyle::Editable : AxisStyle::Plain;
}

AxisStyle TargetAxisStyle(const Definition& d, const LogMapSetup& setup, bool xAxis)
{
    const auto* map = d.GetMap(setup.mapIndex);
    if (!map)
        return AxisStyle::Blank;
    // The kind gives one style for the whole axis, whereas LogAxisStyle can differ between the
    // first site and the rest.
    switch (xAxis ? map->XAxisKind() : map->YAxisKind()) {
    case 0:
        return AxisStyle::Plain;
    case 1:
        return AxisStyle::Editable;
    case 2:
        return AxisStyle::Table;
    default:
        return AxisStyle::Blank;
    }
}

std::vector<LiveInput> LiveInputsOf(const LogMapSetup& setup)
{
    std::vector<LiveInput> inputs;
    // The order must match the key values from XAxisKey to GateKey, because the loop uses each key
    // as an index. A parameter with two roles is listed once under each key.
    const int params[] = {setup.xParam, setup.yParam, setup.loggedParam, setup.gateParam};
    for (int key = XAxisKey; key <= GateKey; ++key)
        if (params[key] != -1)
            inputs.push_back({key, params[key]});
    return inputs;
}

} // namespace qyr::logging
