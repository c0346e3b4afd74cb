/*
 * Holds the table graph's decisions apart from its window: what a table's labels and live
 * parameter are, how keys move the selection, what the readouts say and where the live marker
 * stands. Nothing is kept between calls; each function takes the calibration, selection or scale
 * it needs and returns a result. The setup comes first, since the live marker depends on the
 * parameter found there, and it must describe the same table as the scale passed with it. Bad
 * indexes and unreadable cells come back as empty results or repeated values, not as errors.
 */
#include "calprog/editors/TableGraphState.h"

#include "calprog/editors/EditorKeys.h"
#include "calprog/editors/TableViewState.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

using model::Stdcom;
using model::Table;

namespace {

// Refuses negative indexes, so a SignedIndex result of -1 can be passed straight in and gives
// null.
Table<Stdcom>* TableAt(const model::CalibrationRef& calibration, int index)
{
    const model::Ini<Stdcom>* d = calibration.Definition();
    return d && index >= 0 ? d->GetTable(index) : nullptr;
}

std::string WithUnits(const std::string& name, const std::string& units)
{
    return units.empty() ? name : name + " (" + units + ")";
}

// The item fields hold -1 as 0xFFFF.
int SignedIndex(uint16_t index)
{
    return int(int16_t(index));
}

// An axis start or step kept in an option stores that option's index as a float; a negative one
// means no option here.
const model::Option<Stdcom>* AxisOption(const model::CalibrationRef& calibration, float stored)
{
    const model::Ini<Stdcom>* d = calibration.Definition();
    const int index = int(stored);
    return d && index >= 0 ? d->GetOption(index) : nullptr;
}

} // namespace

TableGraphSetup TableGraphSetupFor(const model::CalibrationRef& calibration, int tableIndex)
{
    TableGraphSetup s;
    const model::Ini<Stdcom>* d = calibration.Definition();
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    // A table is found only through a definition, so past this point d is not null and is used
    // unchecked.
    if (!table)
        return s;
    s.valid = true;
    s.name = table->Name();
    s.caption = s.name + " table (Graphical view)";
    s.units = table->GetUnits();
    s.tableLabel = WithUnits(s.name, s.units);
    s.readOnly = table->IsReadOnly();
    s.isAxisTable = model::IsAxisTable(tableIndex);
    s.byteCells = !table->IsWord();
    s.axisFromTable = table->AxisFromTable();
    s.axisIndex = SignedIndex(table->AxisIndex());
    s.points = table->Count();
    s.axisTitle = "Site";
    // An axis table that cannot be found leaves the title "Site" and the live parameter unset.
    if (s.axisFromTable) {
        if (const Table<Stdcom>* axis = TableAt(calibration, s.axisIndex)) {
            s.axisTitle = WithUnits(axis->Name(), axis->GetUnits());
            s.points = std::max<int>(s.points, axis->Count());
            // With an axis table the live parameter is one step further away: the axis table's own
            // axis index names it. It is kept only if the definition has such a parameter.
            const int param = SignedIndex(axis->AxisIndex());
            s.liveParam = d->GetParam(param) ? param : -1;
        }
    } else if (const model::Param<Stdcom>* param = d->GetParam(s.axisIndex)) {
        s.axisTitle = WithUnits(param->Name(), param->GetUnits());
        s.liveParam = s.axisIndex;
    }
    return s;
}

// The current point is the anchor of a shifted selection. While it is the last point, Shift+Left
// grows the range at its left end; otherwise the range lies to the anchor's right and shrinks.
// With the anchor at 3, 3..5 becomes 3..4, and 3..3 becomes 2..3. Without Shift the range
// collapses to the point before its first, so 3..5 becomes 2.
GraphSelection MoveGraphSelectionLeft(GraphSelection s, bool shift)
{
    if (!shift) {
        s.first = std::max(s.first - 1, 0);
        s.last = s.current = s.first;
    } else if (s.last == s.current) {
        s.first = std::max(s.first - 1, 0);
    } else {
        s.last = std::max(s.last - 1, 0);
    }
    return s;
}

// Mirror of the left move: with the anchor at 3, 2..3 shrinks to 3..3 and the next Shift+Right
// grows it to 3..4. An empty table gives an end of 0, so the indexes never go negative through the
// limit.
GraphSelection MoveGraphSelectionRight(GraphSelection s, bool shift, int count)
{
    const int end = std::max(count - 1, 0);
    if (!shift) {
        s.last = std::min(s.last + 1, end);
        s.first = s.current = s.last;
    } else if (s.first == s.current) {
        s.last = std::min(s.last + 1, end);
    } else {
        s.first = std::min(s.first + 1, end);
    }
    return s;
}

// Takes no Ctrl state, because Ctrl changes the size of a step and not whether the key steps.
bool IsGraphStepKey(int code)
{
    return IsPlusMinusKey(code) || code == VkPageUp || code == VkPageDown;
}

// Ctrl multiplies the step by ten and is ignored for the other keys. An unlisted key gets a
// default GraphKey.
GraphKey TableGraphKeyFor(int code, bool ctrl)
{
    const int size = ctrl ? 10 : 1;
    switch (code) {
    case VkPageUp:
    case VkAddPad:
    case VkPlus:
        return {GraphKeyAction::Step, size};
    case VkPageDown:
    case VkSubtractPad:
    case VkMinus:
        return {GraphKeyAction::Step, -size};
    case VkLeft:
        return {GraphKeyAction::Left, 0};
    case VkRight:
        return {GraphKeyAction::Right, 0};
    case 'F':
        return {GraphKeyAction::TickFineAdjust, 0};
    case 'R':
        return {GraphKeyAction::UntickFineAdjust, 0};
    case 'S':
        return {GraphKeyAction::ShowTable, 0};
    default:
        return {};
    }
}

std::string GraphAxisText(const model::CalibrationRef& calibration, int tableIndex, int point)
{
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    const model::IniMap<Stdcom>* image = calibration.Image();
    if (!table || !image || point < 0)
        return {};
    double value = 0;
    bool decimals = false;
    if (table->AxisFromTable()) {
        const Table<Stdcom>* axis = TableAt(calibration, SignedIndex(table->AxisIndex()));
        int raw = 0;
        // A point past the axis table's end has no axis value of its own, so its text is empty
        // even though the scale repeats the last value there.
        if (!axis || point >= axis->Count() || !image->ReadTableCell(*axis, unsigned(point), raw))
            return {};
        value = axis->RawToDisplayValue(raw);
        decimals = axis->ShowsDecimals();
    } else {
        const TableGraphScale scale = TableGraphScaleFor(calibration, tableIndex);
        if (point >= int(scale.axis.size()))
            return {};
        value = scale.axis[std::size_t(point)];
        const model::Option<Stdcom>* start =
            table->StartFromOption() ? AxisOption(calibration, table->StoredStart()) : nullptr;
        const model::Option<Stdcom>* step =
            table->StepFromOption() ? AxisOption(calibration, table->AxisStep()) : nullptr;
        // One option that shows decimals is enough, since each axis value is a sum of start and
        // steps and carries the decimals of either.
        decimals = (start && start->ShowsDecimals()) || (step && step->ShowsDecimals());
    }
    if (decimals)
        return model::FloatText(float(value));
    const double whole = std::trunc(value);
    // Sums of float steps can miss a whole number slightly: 2000.000004 reads as 2000, while 12.5
    // goes to FloatText.
    if (std::fabs(value - whole) < 0.00001)
        return std::to_string(static_cast<long long>(whole));
    return model::FloatText(float(value));
}

// An empty result keeps a failed read apart from a cell that really holds 0.
std::optional<int> GraphCellRaw(const model::CalibrationRef& calibration, int tableIndex, int cell)
{
    const Table<Stdcom>* table = TableAt(calibration, tableIndex);
    const model::IniMap<Stdcom>* image = calibration.Image();
    int raw = 0;
    if (!table || !image || cell < 0 || cell >= table->Count() ||
        !image->ReadTableCell(*table, unsigned(cell), raw))
        return std::nullopt;
    return raw;
}

// The raw value is the caller's, not read from the image, so a value not yet written can be shown.
// The cell is used only for the range check.
std::string GraphValueText(const model::CalibrationRef& calibration, int tableIndex, int cell,
                           int raw)
{
    const Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table || cell < 0 || cell >= table->Count())
        return {};
    return table->ValueText(raw);
}

// Repeats the last state read, as the scale repeats values, so that states and points stay the
// same length. Points before the first good read have state 0.
std::vector<int> GraphCellStates(const model::CalibrationRef& calibration, int tableIndex,
                                 int points)
{
    const Table<Stdcom>* table = TableAt(calibration, tableIndex);
    const model::IniMap<Stdcom>* image = calibration.Image();
    std::vector<int> states;
    int last = 0;
    for (int n = 0; n < points; ++n) {
        int raw = 0;
        int state = 0;
        if (table && image && n < table->Count() &&
            image->ReadTableCell(*table, unsigned(n), raw, &state))
            last = state;
        states.push_back(last);
    }
    return states;
}

// Inverse of GraphValueY, up to pixel rounding: with top 10, bottom 210 and a range of 0 to 100, y
// = 60 gives 150 * 100 / 200 = 75. Nothing is clamped, so a y above the plot gives a value over
// ymax.
double GraphValueAtY(const TableGraphScale& scale, const PlotRect& plot, int y)
{
    if (plot.bottom <= plot.top || !(scale.ymax > scale.ymin))
        return scale.ymin;
    return scale.ymin +
           double(plot.bottom - y) * (scale.ymax - scale.ymin) / double(plot.bottom - plot.top);
}

std::optional<GraphLivePoint> GraphLiveMarker(const model::CalibrationRef& calibration,
                                              int tableIndex, const TableGraphSetup& setup,
                                              const TableGraphScale& scale, const PlotRect& plot,
                                              int32_t raw)
{
    const model::Ini<Stdcom>* d = calibration.Definition();
    const int points = scale.Points();
    // The strict test on the x range also protects the division in xAt.
    if (!d || !scale.drawable || points == 0 || !(scale.xmax > scale.xmin) || setup.liveParam < 0)
        return std::nullopt;
    const model::Param<Stdcom>* param = d->GetParam(setup.liveParam);
    if (!param)
        return std::nullopt;
    // A reading beyond the axis is held at its nearest end, so the marker stays inside the plot.
    const double v = std::clamp(double(param->RawToDisplayValue(raw)), scale.xmin, scale.xmax);
    // As the points are placed, so a value on a breakpoint lands on its point.
    const auto xAt = [&](double value) {
        return plot.left +
               int((value - scale.xmin) * (plot.right - plot.left) / (scale.xmax - scale.xmin));
    };
    const auto xOfPlace = [&](double place) {
        if (points == 1)
            return plot.Middle();
        // The conversion to int below truncates, so a place of 2.9999999999 could land one pixel
        // left of point 3. Near-whole places are snapped first.
        if (std::fabs(place - std::round(place)) < 1e-9)
            place = std::round(place);
        return plot.left + int(place * (plot.right - plot.left) / (points - 1));
    };
    const auto V = [&](int n) { return scale.values[std::size_t(n)]; };

    if (setup.axisFromTable) {
        int32_t site = model::NoAxisPosition;
        float f = 0;
        // Works from the raw reading, not the clamped v. The site is preset to NoAxisPosition so
        // that a call that leaves it untouched counts as no position.
        model::TableAxisPosition(tableIndex, raw, site, f);
        if (site == model::NoAxisPosition || site < 0 || site >= points)
            return std::nullopt;
        // A positive f leans towards the next site, a negative one towards the previous. Heights
        // 10 and 20 with f = 0.25 at the first give 7.5 + 5 = 12.5; with f = -0.25 at the second,
        // 15 + 2.5 = 17.5. At either end of the curve the site's own height is kept.
        double height = V(site);
        if (f > 0 && site + 1 < points)
            height = V(site) * (1 - f) + V(site + 1) * f;
        else if (f < 0 && site > 0)
            height = V(site) * (1 + f) - V(site - 1) * f;
        return GraphLivePoint{xAt(v), GraphValueY(scale, plot, height)};
    }
    if (setup.isAxisTable) {
        // An axis table holds the breakpoints themselves: the live value is placed among them
        // and the curve there is the value itself.
        const std::optional<TableLivePosition> at =
            TableLivePositionFor(calibration, tableIndex, true, raw, points);
        if (!at)
            return std::nullopt;
        const double place = std::clamp(double(at->site) + at->fraction, 0.0, double(points - 1));
        return GraphLivePoint{xOfPlace(place), GraphValueY(scale, plot, v)};
    }
    if (scale.step == 0)
        return std::nullopt;
    // Start and step may run downwards: start 6000, step -500 and v = 5250 give t = 1.5, halfway
    // between points 1 and 2.
    double t = std::clamp((v - scale.start) / scale.step, 0.0, double(points - 1));
    if (std::fabs(t - std::round(t)) < 1e-9)
        t = std::round(t);
    const int F = int(t);
    double height = V(F);
    // On the last point there is no next value to blend with, so its own height stands.
    if (t > F && F + 1 < points)
        height = (F + 1 - t) * V(F) + (t - F) * V(F + 1);
    return GraphLivePoint{xOfPlace(t), GraphValueY(scale, plot, height)};
}

} // namespace qyr::editors
