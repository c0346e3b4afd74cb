/*
 * Turns one table of the calibration into numbers a plot can use, then maps those numbers to
 * pixels. The scale is built first: cell values, axis positions and both ranges are read from the
 * definition and image into a plain struct. The pixel functions work from that struct and a plot
 * rectangle alone, so they see the calibration as it was when the scale was made, and a changed
 * cell needs a new scale.
 */
#include "calprog/editors/TableGraphScale.h"

#include "calprog/model/CalibrationRef.h"
#include "calprog/model/IniMap.h"

#include <algorithm>
#include <cmath>

namespace qyr::editors {

using model::Stdcom;
using model::Table;

namespace {

Table<Stdcom>* TableAt(const model::CalibrationRef& calibration, int index)
{
    const model::Ini<Stdcom>* d = calibration.Definition();
    return d ? d->GetTable(index) : nullptr;
}

// Point n of a table's values; beyond its end (or on a cell that cannot be read) the last
// value read repeats.
std::vector<double> ValuesOf(const model::IniMap<Stdcom>* image, const Table<Stdcom>& table,
                             int points)
{
    // Without an image every entry is 0, and cells that fail before the first good read are 0 too.
    // Cells reading 5, unreadable, 7 with points = 4 give 5, 5, 7, 7.
    std::vector<double> values;
    double last = 0;
    for (int n = 0; n < points; ++n) {
        int raw = 0;
        if (image && n < table.Count() && image->ReadTableCell(table, unsigned(n), raw))
            last = table.RawToDisplayValue(raw);
        values.push_back(last);
    }
    return values;
}

// A computed axis's start or step: its option's value when an option holds it.
double AxisField(const model::CalibrationRef& calibration, bool fromOption, float stored,
                 double plain)
{
    if (!fromOption)
        return plain;
    // The stored float is then an option's index, not a value. A negative index, a missing option
    // or a failed read gives 0.
    const model::Ini<Stdcom>* d = calibration.Definition();
    const model::IniMap<Stdcom>* image = calibration.Image();
    const int index = int(stored);
    const model::Option<Stdcom>* option = d && index >= 0 ? d->GetOption(index) : nullptr;
    int raw = 0;
    if (!option || !image || !image->ReadOption(*option, raw))
        return 0;
    return option->RawToDisplayValue(raw);
}

bool Flat(const PlotRect& plot, double low, double high)
{
    // Callers divide by the range, so this guards them; written as !(high > low), it also catches
    // a NaN limit.
    return plot.bottom <= plot.top || !(high > low);
}

} // namespace

TableGraphScale TableGraphScaleFor(const model::CalibrationRef& calibration, int tableIndex)
{
    TableGraphScale s;
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table)
        return s;
    s.axisFromTable = table->AxisFromTable();
    const Table<Stdcom>* axisTable =
        s.axisFromTable ? TableAt(calibration, table->AxisIndex()) : nullptr;
    const int points =
        axisTable ? std::max<int>(table->Count(), axisTable->Count()) : int(table->Count());
    s.values = ValuesOf(calibration.Image(), *table, points);

    s.ymax = table->Max();
    s.ymin = table->Min();
    // With limits 0 to 65535 and a largest value of 100, the top becomes 100 + 327.675 = 427.675.
    // The min keeps it from rising above the table's own limit.
    if (table->IsWord() && !s.values.empty()) {
        const double largest = std::max(*std::max_element(s.values.begin(), s.values.end()), 0.0);
        s.ymax = std::min(s.ymax, largest + 0.005 * (s.ymax - s.ymin));
    }

    if (axisTable) {
        s.axis = ValuesOf(calibration.Image(), *axisTable, points);
        const auto [low, high] = std::minmax_element(s.axis.begin(), s.axis.end());
        s.xmin = s.axis.empty() ? 0 : *low;
        s.xmax = s.axis.empty() ? 0 : *high;
        // Equal ends leave no width to spread the points over. The early return leaves drawable
        // false.
        if (s.xmin == s.xmax) {
            s.error = "Cannot draw table -- calibrate " + axisTable->Name() + " table first";
            return s;
        }
    } else {
        const double start =
            AxisField(calibration, table->StartFromOption(), table->StoredStart(), table->Start());
        const double step =
            AxisField(calibration, table->StepFromOption(), table->AxisStep(), table->Step());
        s.start = start;
        s.step = step;
        for (int n = 0; n < points; ++n)
            s.axis.push_back(start + n * step);
        s.xmin = start;
        s.xmax = start + (points - 1) * step;
        // A negative step makes the axis run downwards: start 6000, step -500 and 3 points end at
        // 5000, so the ends are swapped to keep xmin the smaller. The axis entries keep their
        // order.
        if (s.xmin > s.xmax)
            std::swap(s.xmin, s.xmax);
    }
    s.drawable = points > 0;
    return s;
}

std::vector<int> GraphPointXs(const TableGraphScale& scale, const PlotRect& plot)
{
    if (!scale.axisFromTable)
        return EvenSitePositions(plot, scale.Points());
    // Equal axis values are refused when the scale is made; none of them reaches here.
    return ValueSitePositions(plot, scale.axis)
        .value_or(std::vector<int>(scale.axis.size(), plot.Middle()));
}

int GraphValueY(const TableGraphScale& scale, const PlotRect& plot, double value)
{
    if (Flat(plot, scale.ymin, scale.ymax))
        return (plot.top + plot.bottom) / 2;
    return ValueY(value, {scale.ymin, scale.ymax}, plot);
}

int GraphZeroLineY(const TableGraphScale& scale, const PlotRect& plot)
{
    if (scale.ymin > 0)
        return plot.bottom;
    if (Flat(plot, scale.ymin, scale.ymax))
        return (plot.top + plot.bottom) / 2;
    // Pixels grow downwards, so the distance is taken from ymax: top 10, bottom 210 and a range of
    // -50 to 150 put zero at 10 + 200 * 150 / 200 = 160.
    return plot.top + int((plot.bottom - plot.top) * scale.ymax / (scale.ymax - scale.ymin));
}

} // namespace qyr::editors
