#pragma once

// Printing a logger setup, section by section: inputs, scalars, function tables, outputs, lights
// and notes, each from a new page, with the page header, the caption and section title centred,
// the column header row repeated on every page a section fills, function-table blocks and the
// notes word-wrapped. The layout is plain code over a print canvas; the log program draws it on
// a printer (or on a recording page in tests).
#include "logprog/setup/SetupModel.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qyr::logsetup {

class SetupCells;

// The six boxes of "Print Setup File Info".
struct SetupPrintSections
{
    bool inputs = true, scalars = true, functionTables = true, outputs = true, lights = true,
         notes = true;
};

// Where the layout draws. Coordinates are device pixels; y is a text's top.
class SetupPrintCanvas
{
public:
    virtual ~SetupPrintCanvas() = default;
    virtual int PageWidth() const = 0;
    virtual int PageHeight() const = 0;
    virtual int Resolution() const = 0;
    // Times New Roman at size points, with its style.
    virtual void SetFont(int size, bool bold, bool underline) = 0;
    virtual int TextWidth(const std::string& text) = 0;
    virtual int TextHeight(const std::string& text) = 0;
    virtual void Text(int x, int y, const std::string& text) = 0;
    // The tick (true) or the cross stretched into the rectangle.
    virtual void Image(int left, int top, int right, int bottom, bool tick) = 0;
    // The page header at the top of the page; the height it took.
    virtual int PageHeader() = 0;
    // One line centred between x1 and x2, its top at y.
    virtual void CentredTitle(int x1, int x2, const std::string& text, int y) = 0;
    // Starts another page; false when the job was dropped.
    virtual bool NewPage() = 0;
    // The job still runs (a cancelled job stops the layout).
    virtual bool Printing() const = 0;
};

// A table section: row 0 the column headers; marks, where given, put a tick (1) or a cross (0)
// in column markColumn of that row instead of its text (-1 for none).
struct PrintedColumns
{
    int columns = 0;
    std::vector<std::vector<std::string>> rows;
    int markColumn = -1;
    std::vector<int> marks;
};

struct PrintedFunctionTable
{
    std::string name, gain, min, max;
    std::vector<std::pair<std::string, std::string>> points; // input, output texts
};

// Everything the print-out shows, read from the setup.
struct SetupPrintSource
{
    std::string caption;
    PrintedColumns inputs, scalars, outputs, lights;
    std::vector<PrintedFunctionTable> functionTables;
    std::string notes; // CR separates lines
};

// Reads the sections from the editor's setup: inputs in 5 columns for logger item type 3 and
// logger types 12 and 16 (the tick or cross for rows 9 to 16, "-" for the others), else 2;
// scalars in 6, outputs in 4, every light of the setup in 8; the function tables with their
// points; the notes (1007, else 1135).
SetupPrintSource CollectSetupPrint(SetupModel& model, SetupCells& cells,
                                   const std::string& caption);

// Lays the chosen sections out on the canvas from its first page on (the first header starts
// it; each later one begins a new page). Returns the pages begun; a dropped job stops at once.
int LayoutSetupPrint(const SetupPrintSource& source, const SetupPrintSections& sections,
                     SetupPrintCanvas& canvas);

// Word wrapping of the notes at width: the lines printed, in order. Characters above 31 join
// the word, a blank included; a word is tried on the line after a blank or a line end; a CR (or
// a LF without one) ends the line; other control characters are ignored. A word longer than the
// line stands alone.
std::vector<std::string> WrapNotes(const std::string& text, int width,
                                   const std::function<int(const std::string&)>& textWidth);

} // namespace qyr::logsetup
