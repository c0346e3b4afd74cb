/*
 * Turns a table of the open definition, the image's cell values and a raw live reading into plain
 * structs of text, states, colours and pixel sizes. The setup comes first: its column count,
 * axis-table flag and live parameter are what the position and marker functions expect as
 * arguments. A live reading then passes through TableLivePositionFor to a site and fraction, and
 * LiveMarkerFor turns that pair into a shape for each column. Nothing is cached between calls, and
 * a lookup that fails yields a default struct or nullopt.
 */
#include "calprog/editors/TableViewState.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/AxisKind.h"
#include "calprog/model/FormatTwoDecimals.h"
#include "calprog/model/IniMap.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace qyr::editors {

using model::Stdcom;
using model::Table;

namespace {

// Null when no definition is open, as well as when the lookup finds no table. A non-null result
// therefore proves there is a definition, and callers rely on that when they use Definition()
// without a test of their own.
Table<Stdcom>* TableAt(const model::CalibrationRef& calibration, int index)
{
    const model::Ini<Stdcom>* d = calibration.Definition();
    return d ? d->GetTable(index) : nullptr;
}

std::string WithUnits(const std::string& name, const std::string& units)
{
    return units.empty() ? name : name + " (" + units + ")";
}

} // namespace

TableViewSetup TableViewSetupFor(const model::CalibrationRef& calibration, int tableIndex)
{
    TableViewSetup s;
    const model::Ini<Stdcom>* d = calibration.Definition();
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table)
        return s;
    s.valid = true;
    s.caption = table->Name() + " table (Table view)";
    s.units = table->GetUnits();
    s.cells = table->Count();
    s.columns = s.cells;
    s.readOnly = table->IsReadOnly();
    s.isAxisTable = model::IsAxisTable(tableIndex);
    s.byteCells = !table->IsWord();
    // Decimals take precedence: a table that shows them gets the float editor even when its radix
    // is 1.
    s.editType = table->ShowsDecimals() ? 1 : table->GetRadix() == 1 ? 2 : 0;
    // This index has two meanings: a table when AxisFromTable() holds, otherwise a parameter. Test
    // axisFromTable before using it.
    s.axisIndex = table->AxisIndex();
    s.axisFromTable = table->AxisFromTable();
    // Both option flags are forced to false for an axis from a table, so they can be true only on
    // a computed axis.
    s.startFromOption = !s.axisFromTable && table->StartFromOption();
    s.stepFromOption = !s.axisFromTable && table->StepFromOption();
    s.axisName = "Site";
    if (s.axisFromTable) {
        const Table<Stdcom>* axis = TableAt(calibration, s.axisIndex);
        // The live parameter is found one step further on, as the axis table's own axis index.
        // Without a valid one the title stays "Site" and the columns stay at the table's own
        // count.
        const int param = axis ? int(axis->AxisIndex()) : -1;
        s.liveParam = axis && d->GetParam(param) ? param : -1;
        if (s.liveParam >= 0) {
            s.axisName = WithUnits(axis->Name(), axis->GetUnits());
            // A table of 8 cells over an axis of 12 gets 12 columns; TableValueCell leaves the
            // last four blank.
            s.columns = std::max<int>(s.cells, axis->Count());
        }
    } else {
        const model::Param<Stdcom>* param = d->GetParam(s.axisIndex);
        s.liveParam = param ? s.axisIndex : -1;
        if (param)
            s.axisName = WithUnits(param->Name(), param->GetUnits());
    }
    return s;
}

TablePopupState TablePopupFor(const model::CalibrationRef& calibration, int tableIndex,
                              bool axisRow)
{
    TablePopupState s;
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table)
        return s;
    const Table<Stdcom>* target = table;
    if (axisRow)
        target = table->AxisFromTable() ? TableAt(calibration, table->AxisIndex()) : nullptr;
    s.copy = target != nullptr;
    // The copy test comes first because target is null on a computed axis row. A read-only shown
    // table blocks edits on its axis row too, even if the axis table itself could be changed.
    s.edits = s.copy && !table->IsReadOnly() && !target->IsReadOnly();
    return s;
}

TableCellLook TableValueCell(const model::CalibrationRef& calibration, int tableIndex, int column)
{
    TableCellLook look;
    const Table<Stdcom>* table = TableAt(calibration, tableIndex);
    const model::IniMap<Stdcom>* image = calibration.Image();
    // A column beyond the table (its axis table is longer) has nothing to show or edit.
    if (!table || !image || column < 0 || column >= table->Count())
        return look;
    int raw = 0;
    int state = 0;
    // A failed read returns the untouched look, so raw and state never reach the cell half filled.
    if (!image->ReadTableCell(*table, unsigned(column), raw, &state))
        return look;
    look.text = table->ValueText(raw);
    look.state = state;
    look.editable = true;
    look.empty = false;
    return look;
}

TableCellLook TableAxisCell(const model::CalibrationRef& calibration, int tableIndex, int column)
{
    TableCellLook look;
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    const model::IniMap<Stdcom>* image = calibration.Image();
    if (!table || !image || column < 0)
        return look;
    if (table->AxisFromTable()) {
        const Table<Stdcom>* axis = TableAt(calibration, table->AxisIndex());
        int raw = 0;
        int state = 0;
        // The column is checked against the axis table's count, not the shown table's, since the
        // two may differ in length. It must precede the read, which takes the column as unsigned.
        if (!axis || column >= axis->Count() ||
            !image->ReadTableCell(*axis, unsigned(column), raw, &state))
            return look;
        look.text = model::FloatText(axis->RawToDisplayValue(raw));
        look.state = state;
        look.editable = true;
        look.empty = false;
        return look;
    }
    const std::string text =
        model::TableAxisText(calibration.Definition(), tableIndex, column, table->AxisIndex());
    // TableAxisText reports failure through this text, which becomes an empty cell instead of
    // being drawn.
    if (text == "Error")
        return look;
    look.text = text;
    // A computed breakpoint carries no state of its own: -1 draws it in the Text colour.
    look.state = -1;
    // The option flag alone is not enough: the matching AxisStart() or AxisStep() must also be
    // non-negative.
    look.editable = (column == 0 ? table->StartFromOption() : table->StepFromOption()) &&
                    (column == 0 ? table->AxisStart() : table->AxisStep()) >= 0;
    look.empty = false;
    return look;
}

std::optional<TableLivePosition> TableLivePositionFor(const model::CalibrationRef& calibration,
                                                      int tableIndex, bool isAxisTable, int raw,
                                                      int columns)
{
    // Starting from NoAxisPosition means that a position call which leaves site alone ends in
    // nullopt.
    int32_t site = model::NoAxisPosition;
    float fraction = 0;
    Table<Stdcom>* table = TableAt(calibration, tableIndex);
    if (!table)
        return std::nullopt;
    if (isAxisTable && !table->AxisFromTable()) {
        // The live value is placed among the axis table's own values: through a table that
        // takes its axis from it, the longest one.
        const model::Ini<Stdcom>* d = calibration.Definition();
        int user = -1;
        int longest = -1;
        for (int t = 0; t < d->TableCount(); ++t) {
            Table<Stdcom>* other = d->GetTable(t);
            // The strict comparison keeps the first of equally long tables: with users of 8, 12
            // and 12 cells, the first 12 is taken.
            if (other && other->AxisFromTable() && other->AxisIndex() == tableIndex &&
                other->Count() > longest) {
                user = t;
                longest = other->Count();
            }
        }
        // Only maps over it (the demo's site tables): among its own cells. Its own axis
        // (0, 1, 2, ...) is no place for an engine speed, which would pin the marker at the end.
        if (user >= 0)
            model::TableAxisTablePosition(user, raw, site, fraction);
        else
            model::AxisTableOwnPosition(tableIndex, raw, site, fraction);
    } else if (table->AxisFromTable()) {
        model::TableAxisTablePosition(tableIndex, raw, site, fraction);
    } else {
        model::TableAxisPosition(tableIndex, raw, site, fraction);
    }
    // A site outside the axis is no position: no marker, no follow.
    if (site == model::NoAxisPosition || site < 0 || site >= columns || !std::isfinite(fraction))
        return std::nullopt;
    // The fraction is finite here, which LiveMarkerFor needs because it converts a product of it
    // to int.
    return TableLivePosition{int(site), fraction};
}

LiveMarkerLook LiveMarkerFor(const TableLivePosition& at, int column, int columns, int firstVisible,
                             int lastVisible, int cellWidth)
{
    LiveMarkerLook look;
    const float f = at.fraction;
    const float distance = std::fabs(f);
    look.colour = distance <= 0.125f   ? MarkerLime
                  : distance <= 0.25f  ? MarkerYellow
                  : distance <= 0.375f ? MarkerRed
                                       : MarkerBlack;
    // Beyond the ends of the axis the value is as near as it can be shown.
    const bool beyondEnd = (at.site == 0 && f < 0) || (at.site == columns - 1 && f > 0);
    // Past either end, red and black are replaced by yellow. With 16 columns, site 15 and a
    // fraction of 0.4 give yellow, while the same fraction at site 14 gives black.
    if (beyondEnd && distance > 0.25f)
        look.colour = MarkerYellow;
    if (beyondEnd && distance <= 0.125f)
        look.colour = MarkerLime;
    // With the site scrolled out of view, just the edge column on that side carries a triangle, in
    // the colour chosen above. For site 2 and first visible column 4, column 4 points left and the
    // others stay empty.
    if (at.site < firstVisible) {
        if (column == firstVisible)
            look.shape = LiveMarkerLook::LeftTriangle;
        return look;
    }
    if (at.site > lastVisible) {
        if (column == lastVisible)
            look.shape = LiveMarkerLook::RightTriangle;
        return look;
    }
    if (column != at.site)
        return look;
    // Fractions from -0.5 to 0.5 span the cell: in a width of 40, -0.5 gives x 0, 0 gives 20 and
    // 0.25 gives 30.
    look.shape = LiveMarkerLook::Site;
    // (0.5 - f) x left + (f + 0.5) x right, from the cell's left edge.
    look.x = int((f + 0.5f) * float(cellWidth));
    look.circle = look.colour == MarkerLime || look.colour == MarkerYellow;
    look.radius = cellWidth / 6;
    return look;
}

TableViewLayout TableLayoutFor(int clientWidth, int columnWidth, int columns, int rowHeight,
                               int hScroll)
{
    TableViewLayout l;
    const int w = columnWidth * std::max(columns, 1);
    l.scrollBar = clientWidth < w;
    // Without a scroll bar the window shrinks to the grid: 16 columns of 40 make 640, so a client
    // width of 700 becomes 640, while 500 stays 500 and gets the bar.
    l.clientWidth = std::max(l.scrollBar ? clientWidth : w, TableMinClientWidth);
    l.gridHeight = 3 * rowHeight + 3 + (l.scrollBar ? hScroll : 0);
    l.controlsTop = 96 + (l.scrollBar ? hScroll : 0);
    l.clientHeight = 115 + (l.scrollBar ? hScroll : 0);
    l.maxClientWidth = std::max(w, TableMinClientWidth);
    l.maxClientHeight = 115 + hScroll;
    return l;
}

TablePrintPlan TablePrintPlanFor(int pageHeight, int textHeight, int dpiY, int cells)
{
    TablePrintPlan plan;
    // A tenth of an inch is added to the text height. The minimum of 1 also keeps the divisions by
    // rowHeight below from dividing by zero.
    plan.rowHeight = std::max(textHeight + dpiY / 10, 1);
    // The heading and the column titles take seven rows; a page with no room beyond them
    // still prints one row.
    plan.rowsPerPage = std::max(pageHeight / plan.rowHeight - 7, 1);
    // Rounds up: at 34 rows a page, 34 cells fit on one page and 35 need two. An empty table still
    // counts as one page.
    plan.pages = cells > 0 ? (cells - 1) / plan.rowsPerPage + 1 : 1;
    return plan;
}

} // namespace qyr::editors
