#pragma once

// The plain decisions of the option window (TOptionForm): which rows it shows and in which
// order, which editor an option gets, how the list is laid out and how it falls on printed
// pages. No widgets, so the tests need no display.
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/Ini.h"

#include <functional>
#include <string>
#include <vector>

namespace qyr::setup {

using Definition = qyr::model::Ini<qyr::model::Stdcom>;
using OptionItem = qyr::model::Option<qyr::model::Stdcom>;

// The editor an option gets, by the first test that holds.
enum class OptionKind
{
    Channel,    // holds the comm code of a live parameter: the channel selector
    OnOff,      // a single-bit field: the read-only text editor with the up-down
    Enumerated, // has an option list: the same
    Numeric,    // anything else: the value editor with the up-down
};
OptionKind OptionKindOf(const OptionItem& option);
// A numeric option shown in hexadecimal (radix 1) is edited in hex mode.
bool EditsInHex(const OptionItem& option);

// One row: the name it shows, sorts and is searched by, and the option it stands for.
struct OptionRow
{
    std::string name;
    int option = -1;
};

struct OptionRows
{
    std::vector<OptionRow> rows;
    std::string caption;
};

// The user's own name of an option, empty when there is none.
using UserNameLookup = std::function<std::string(const std::string& optionName)>;

// The option of that index in the calibration's definition; null outside it or without one.
const OptionItem* OptionOf(const model::CalibrationRef& calibration, int optionIndex);

// The rows of the all-options window (group -1) or of region group: options in index order,
// those of a region when their address lies in it. A group the definition does not have gives
// no rows and the plain caption. A user name replaces the option's name in every use.
// sorted: by name, case-insensitively, equal names keep index order.
OptionRows BuildOptionRows(const Definition& definition, int group, bool sorted,
                           const UserNameLookup& userName = {});

// The user names kept in the settings under "OptionNames\<ECU type>\<option name>", value
// "Name", for the definition's ECU type; a type that cannot be a key has none.
UserNameLookup SettingsUserNames(const Definition& definition);

// "SortOptionList" under "Defaults": false when absent.
bool ReadSortOptionList();
void WriteSortOptionList(bool sorted);

// The widths and fonts of the list for a client width.
struct OptionListLayout
{
    int rowHeight = 0;
    int nameWidth = 0;
    int valueWidth = 0;
    int unitsWidth = 0;
    int fontHeight = 0;
};
// scrollBarWidth: 0 when every row is visible; gridLine: the width of one grid line.
OptionListLayout LayoutForWidth(int clientWidth, int scrollBarWidth, int gridLine = 1);

// The font height a cell's text is drawn at: from start down one unit at a time while the text
// is wider than the cell less 4, never below 7. widthAt measures the text at a height.
int FittedFontHeight(int start, int cellWidth, const std::function<int(int height)>& widthAt);

// The live parameters as the channel selector lists them: "------" first (code 0), then every
// parameter's name with its read-request code, sorted by name without regard to case.
struct ChannelEntry
{
    std::string name;
    int code = 0;
};
std::vector<ChannelEntry> ChannelEntries(const Definition& definition);
// The comm code of a parameter's read request.
int ParamCode(const qyr::model::Param<qyr::model::Stdcom>& param);
// The text of a channel value: the parameter's name, or "0x" and at least four hex digits.
std::string ChannelText(const Definition& definition, int raw);
// The text of any option's value, as the value column shows it.
std::string OptionValueText(const Definition& definition, const OptionItem& option, int raw);

// How the rows fall on printed pages, in device pixels.
struct OptionPrintMetrics
{
    int pageWidth = 0;
    int pageHeight = 0;
    int nameWidth = 0;   // N: "XXXXXXXXXXXX"
    int valueWidth = 0;  // V: the same
    int unitsWidth = 0;  // U: "XXXXX"
    int gapWidth = 0;    // G: "XXXXXX"
    int spaceWidth = 0;  // X1 = X2: "X"
    int marginWidth = 0; // M: "XXX"
    int textHeight = 0;  // of "X"
    int dpiY = 0;
};
struct OptionPrintPlan
{
    int blockWidth = 0;   // B
    int blocks = 1;       // C
    int lineHeight = 1;   // L
    int linesPerPage = 0; // H
    int rowsPerPage = 1;  // P
    int pages = 1;
};
// Every count that divides is kept at least 1, so a tiny page still prints.
OptionPrintPlan PlanOptionPrint(const OptionPrintMetrics& metrics, int rows);
// Where a row lands: its page, block and line, and the block's left edge.
struct OptionPrintSpot
{
    int row = -1;
    int x = 0;
    int y = 0;
};
// The rows of one page, block by block, line by line.
std::vector<OptionPrintSpot> OptionPrintSpots(const OptionPrintMetrics& metrics,
                                              const OptionPrintPlan& plan, int rows, int page);

} // namespace qyr::setup
