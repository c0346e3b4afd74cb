#pragma once

// What a log map window shows, as plain code: which map, axes and live inputs a log names, how
// many columns and rows it shows, the axis titles and the text, value and state of every cell
// of the map grid and the two axis grids. Grid column c is x site c; grid row r is y site
// rows - 1 - r, so the highest y site is the top row.
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Stdcom.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::logging {

using Definition = model::Ini<model::Stdcom>;
using Image = model::IniMap<model::Stdcom>;

// The live-value keys of a log map window.
enum LiveKey
{
    XAxisKey = 0,
    YAxisKey = 1,
    LoggedKey = 2,
    GateKey = 3,
};

struct LogMapSetup
{
    int logIndex = -1;
    int mapIndex = -1;
    // The axis table when the axis is a table, else the axis's live parameter; -1 for none.
    int xAxisIndex = -1;
    int yAxisIndex = -1;
    // The live parameter of each axis; -1 for none.
    int xParam = -1;
    int yParam = -1;
    int loggedParam = -1;
    // Only when the log's gate is enabled.
    int gateParam = -1;
    bool autoMapping = false; // the log's auto-mapping flag
    int columns = 0;
    int rows = 0;
    std::string caption;
    std::string xTitle;
    std::string yTitle;
};

// The log's window as it would be made; none for a log that cannot show a map: an index
// outside the definition's logs, no map or one outside the definition, a map (or an axis table
// shorter than it) that leaves no column or no row, an axis table or a logged parameter outside
// the definition. An axis or gate parameter outside the definition counts as none.
std::optional<LogMapSetup> MakeLogMapSetup(const Definition& definition, int logIndex);
// Whether the View menu and the window templates offer a window for the log.
bool LogMapOffered(const Definition& definition, int logIndex);

struct LogCell
{
    std::string text;
    float value = 0;
    int state = 0;
};

// Map cell (column, grid row): "-" for a site weight of exactly 0, else the logged
// parameter's text of the logged value truncated toward zero.
LogCell MapCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                int column, int gridRow);
// The x-axis cell of the column and the y-axis cell of the grid row, by the axis's kind.
LogCell XAxisCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                  int column);
LogCell YAxisCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                  int gridRow);

// Whether an axis cell can be edited: every cell of a table axis; on a computed axis the
// first site when its start comes from an option, the others when the step does. A cell that
// cannot be edited never holds the selection and is drawn in the plain colours.
bool XAxisCellEditable(const Definition& definition, const LogMapSetup& setup, int column);
bool YAxisCellEditable(const Definition& definition, const LogMapSetup& setup, int gridRow);
// Whether the axis is a table, whose cells show their states.
bool XAxisIsTable(const Definition& definition, const LogMapSetup& setup);
bool YAxisIsTable(const Definition& definition, const LogMapSetup& setup);

// How an axis grid draws a cell: plain text that cannot be edited, an editable cell (selection
// colours), a table cell coloured by its state, or nothing at all.
enum class AxisStyle
{
    Plain,
    Editable,
    Table,
    Blank,
};

// The log map window's style of an axis cell: by the table flag, then by the start and step
// option flags (AxisCellEditable above).
AxisStyle LogAxisStyle(const Definition& definition, const LogMapSetup& setup, bool xAxis,
                       int index);
// The target grid's: by the axis kind alone (the kind word's low byte): 0 plain, 1 every cell
// editable, 2 the table's states, any other kind nothing.
AxisStyle TargetAxisStyle(const Definition& definition, const LogMapSetup& setup, bool xAxis);
// The target grid's y-axis cell: a table axis shows the table cell's value with two decimals;
// any other the computed value start + step x site (from the options when the axis takes them
// there), with decimals when the axis's user scalar shows them, else as a whole number.
LogCell TargetYAxisCell(const Definition& definition, const Image& image, const LogMapSetup& setup,
                        int gridRow);

struct LiveInput
{
    int key = 0;
    int parameter = -1;
};

// The inputs a window subscribes while online, in key order: those whose parameter is not -1.
std::vector<LiveInput> LiveInputsOf(const LogMapSetup& setup);

} // namespace qyr::logging
