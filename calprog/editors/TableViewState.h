#pragma once

// The table view's decisions as plain code: what the window shows of a table (caption, units,
// axis title, columns, live parameter), the text and state of each cell, where the live
// position stands and how its marker looks, the layout of the window and of a printed table.
// The window copies these into its controls and draws them.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qyr::editors {

constexpr int TableColumnWidth = 40;

// What the window is built with (its Init).
struct TableViewSetup
{
    bool valid = false;
    std::string caption;  // "<name> table (Table view)"
    std::string units;    // the table's units
    std::string axisName; // the label under the grid
    int columns = 0;      // grid columns
    int cells = 0;        // the table's own cells
    int axisIndex = -1;   // the axis table, or the parameter that positions the axis
    int liveParam = -1;   // the parameter subscribed for the live position, -1 for none
    bool axisFromTable = false;
    // A computed axis: its start (step) is held by an option.
    bool startFromOption = false;
    bool stepFromOption = false;
    bool readOnly = false;
    bool isAxisTable = false;
    bool byteCells = false;
    // The in-place editor: 0 integer, 1 float, 2 hexadecimal with "0x".
    int editType = 0;
};

TableViewSetup TableViewSetupFor(const model::CalibrationRef& calibration, int tableIndex);

// One cell as drawn: its text and cell state; an empty text for a cell with nothing to show
// (a column beyond the table, or a cell that could not be read). editable: a value the in-place
// editor may hold.
struct TableCellLook
{
    std::string text;
    int state = 0;
    bool editable = false;
    bool empty = true;
};

// Row 0: the table's cell at column.
TableCellLook TableValueCell(const model::CalibrationRef& calibration, int tableIndex, int column);
// Row 2: the axis value under column: the axis table's cell with its state, or the computed
// breakpoint; editable when its start (column 0) or step (other columns) comes from an option.
TableCellLook TableAxisCell(const model::CalibrationRef& calibration, int tableIndex, int column);

// The popup menu's items for the active row: Copy wherever the row has cells (the values
// row, or an axis from a table), the value-changing items there when neither the table nor
// that row's table is read-only, the two resets always.
struct TablePopupState
{
    bool copy = false;
    bool edits = false;
    bool resets = true;
};

TablePopupState TablePopupFor(const model::CalibrationRef& calibration, int tableIndex,
                              bool axisRow);

// The live position: a breakpoint (site) and the fraction of a spacing beside it.
struct TableLivePosition
{
    int site = 0;
    float fraction = 0;
};

// The position of a live raw value on the table's axis; nothing when the axis gives none or
// the site lies outside the columns (no marker, no follow).
std::optional<TableLivePosition> TableLivePositionFor(const model::CalibrationRef& calibration,
                                                      int tableIndex, bool isAxisTable, int raw,
                                                      int columns);

// How the live marker is drawn in a row-1 cell.
struct LiveMarkerLook
{
    enum Shape
    {
        None,
        LeftTriangle,
        RightTriangle,
        Site
    } shape = None;
    uint32_t colour = 0; // 0x00BBGGRR
    // Site: the x of the line inside the cell (from its left edge) and whether a circle goes
    // round it (lime and yellow) of half width radius.
    int x = 0;
    bool circle = false;
    int radius = 0;
};

constexpr uint32_t MarkerLime = 0x00FF00;
constexpr uint32_t MarkerYellow = 0x00FFFF;
constexpr uint32_t MarkerRed = 0x0000FF;
constexpr uint32_t MarkerBlack = 0x000000;
constexpr uint32_t MarkerPurple = 0x800080;

// The marker in column's row-1 cell of width cellWidth, firstVisible..lastVisible being the
// columns in view when the position was computed; None for any other column.
LiveMarkerLook LiveMarkerFor(const TableLivePosition& at, int column, int columns, int firstVisible,
                             int lastVisible, int cellWidth);

// The window's layout for a client width: the client size, the grid height and the top of the
// controls under it. hScroll: the height of a horizontal scroll bar.
struct TableViewLayout
{
    int clientWidth = 0;
    int clientHeight = 0;
    int gridHeight = 0;
    int controlsTop = 0;
    bool scrollBar = false;
    int maxClientWidth = 0;
    int maxClientHeight = 0;
};

constexpr int TableGridTop = 18;
constexpr int TableMinClientWidth = 100;
constexpr int TableMinClientHeight = 115;

TableViewLayout TableLayoutFor(int clientWidth, int columnWidth, int columns, int rowHeight,
                               int hScroll);

// The printed table: t, the height of a printed row, and the rows of each page.
struct TablePrintPlan
{
    int rowHeight = 1;
    int rowsPerPage = 1;
    int pages = 1;
};

// textHeight: the height of "X" in the printer font; dpiY: the printer's vertical resolution.
// At least one row a page, however small the page.
TablePrintPlan TablePrintPlanFor(int pageHeight, int textHeight, int dpiY, int cells);

} // namespace qyr::editors
