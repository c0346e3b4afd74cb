/*
 * Prints a setup in two stages. CollectSetupPrint first copies the wanted cells, lights, function
 * tables and notes into a SetupPrintSource as text, and LayoutSetupPrint then draws the chosen
 * sections from that copy without going back to the model. Layout carries the drawing position and
 * the page count from section to section, and each section starts on a page of its own. Drawing
 * stops as soon as the canvas reports that it is no longer printing.
 */
#include "logprog/setup/SetupPrint.h"

#include "logprog/setup/FunctionTablePoints.h"
#include "logprog/setup/SetupCells.h"
#include "logprog/setup/SetupLights.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace qyr::logsetup {

namespace {

// Input rows 9 to 16 show their flag as a tick or a cross in the fifth column.
constexpr int FirstMarkedInput = 9, LastMarkedInput = 16, MarkColumn = 4;

std::string HeaderText(const std::vector<std::string>& headers, int col)
{
    return size_t(col) < headers.size() ? headers[size_t(col)] : std::string();
}

PrintedColumns Columns(SetupCells& cells, SetupPage page, int columns, int rows)
{
    PrintedColumns table;
    table.columns = columns;
    const std::vector<std::string> headers = cells.Columns(page);
    std::vector<std::string> header;
    for (int c = 0; c < columns; ++c)
        header.push_back(HeaderText(headers, c));
    // Row 0 holds the headings, so the index of each later row equals its grid row.
    table.rows.push_back(header);
    for (int r = 1; r <= rows; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c)
            row.push_back(cells.CellText(page, r, c));
        table.rows.push_back(row);
    }
    return table;
}

// The general number format with 6 significant digits.
std::string General6(const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Text that does not start with a number is passed on unchanged. Otherwise 1234.5678 becomes
    // 1234.57 and 1234567 becomes 1.23457e+06.
    if (end == text.c_str())
        return text;
    char out[40];
    std::snprintf(out, sizeof out, "%.6g", value);
    return out;
}

// Keeps y_ as the top of the next line, q_ as the height of a body line and pages_ as the number
// of pages begun. Header is the one place that starts a page.
class Layout
{
public:
    Layout(const SetupPrintSource& source, SetupPrintCanvas& canvas)
        : source_(source), canvas_(canvas), W_(canvas.PageWidth()), H_(canvas.PageHeight())
    {
        // The font is set first because the line height is measured in it. At least 1 is kept, as
        // a height of 0 would draw all lines on top of each other.
        canvas_.SetFont(12, false, false);
        q_ = std::max(1, canvas_.TextHeight("X"));
    }

    int Pages() const { return pages_; }

    void ColumnSection(const PrintedColumns& table, const std::string& suffix)
    {
        // Starting at the foot of the page makes the first row call Header, so a section without
        // rows prints no page. With H_ 1000 and q_ 30, a row at 970 still fits and one at 971
        // starts a new page.
        y_ = H_;
        for (size_t r = 1; r < table.rows.size() && Running(); ++r) {
            if (y_ + q_ > H_ && !Header(suffix, &table))
                return;
            Row(table, r);
            y_ += q_;
        }
    }

    void FunctionTables()
    {
        y_ = H_;
        for (const PrintedFunctionTable& table : source_.functionTables) {
            if (!Running())
                return;
            // The left side needs four lines, the right side a heading and one line per point: 2
            // points take 4 lines, 6 points take 7. Two blank lines are added after the block.
            const int lines = std::max(4, int(table.points.size()) + 1);
            if (y_ + q_ * lines > H_ && !Header(" - Function Tables", nullptr, 3))
                return;
            Block(table);
            y_ += (lines + 2) * q_;
        }
    }

    void Notes()
    {
        y_ = H_;
        const int margin = W_ / 10;
        // Must come before WrapNotes, which measures in the current font. Header returns to the
        // same font, so the measured widths still hold on later pages.
        canvas_.SetFont(12, false, false);
        const auto lines =
            WrapNotes(source_.notes, W_ - 2 * margin,
                      [this](const std::string& text) { return canvas_.TextWidth(text); });
        for (const std::string& line : lines) {
            if (!Running())
                return;
            if (y_ + q_ > H_ && !Header(" - Notes", nullptr))
                return;
            canvas_.Text(margin, y_, line);
            y_ += q_;
        }
    }

private:
    bool Running() const { return canvas_.Printing(); }

    // The page header, the caption and title, and for a table its header row; false when the
    // job was dropped. linesAfterTitle: the lines between the title's foot and what follows.
    bool Header(const std::string& suffix, const PrintedColumns* table, int linesAfterTitle = 2)
    {
        // The first header uses the page the job already stands on; NewPage is needed from the
        // second on, across all sections.
        if (pages_ > 0 && !canvas_.NewPage())
            return false;
        ++pages_;
        y_ = canvas_.PageHeader();
        canvas_.SetFont(14, true, true);
        const std::string title = source_.caption + suffix;
        canvas_.CentredTitle(0, W_, title, y_);
        y_ += canvas_.TextHeight(title) + linesAfterTitle * q_;
        if (table && !table->rows.empty()) {
            canvas_.SetFont(12, true, true);
            Row(*table, 0);
            y_ += q_;
        }
        // ColumnSection relies on this reset, since it draws its rows without choosing a font.
        canvas_.SetFont(12, false, false);
        return true;
    }

    void Centred(int left, int right, const std::string& text, int y)
    {
        // Between 100 and 300, a text 80 wide starts at 160. A text wider than its column sticks
        // out evenly on both sides.
        canvas_.Text(left + (right - left - canvas_.TextWidth(text)) / 2, y, text);
    }

    void Row(const PrintedColumns& table, size_t r)
    {
        const int n = std::max(1, table.columns);
        const auto& cells = table.rows[r];
        for (int c = 0; c < n && size_t(c) < cells.size(); ++c) {
            // Multiplying before dividing lets neighbouring columns share an edge and the last one
            // end at W_: three columns on 1000 give 0, 333, 666 and 1000.
            const int left = c * W_ / n, right = (c + 1) * W_ / n;
            // Tables without marks, such as the scalars, get -1 here and print their text.
            const int mark = r < table.marks.size() ? table.marks[r] : -1;
            if (r > 0 && c == table.markColumn && mark >= 0) {
                const int centre = (left + right) / 2;
                canvas_.Image(centre - q_, y_, centre + q_, y_ + q_, mark == 1);
                continue;
            }
            Centred(left, right, cells[size_t(c)], y_);
        }
    }

    void Block(const PrintedFunctionTable& table)
    {
        canvas_.SetFont(12, false, false);
        const std::pair<const char*, const std::string*> left[] = {{"Name: ", &table.name},
                                                                   {"Gain: ", &table.gain},
                                                                   {"Min: ", &table.min},
                                                                   {"Max: ", &table.max}};
        for (int k = 0; k < 4; ++k)
            canvas_.Text(0, y_ + k * q_, left[k].first + *left[k].second);
        const int half = W_ / 2, quarter = W_ / 4;
        canvas_.SetFont(12, true, true);
        Centred(half, half + quarter, "Input", y_);
        Centred(half + quarter, W_, "Output", y_);
        canvas_.SetFont(12, false, false);
        int line = 1;
        for (const auto& [input, output] : table.points) {
            Centred(half, half + quarter, input, y_ + line * q_);
            Centred(half + quarter, W_, output, y_ + line * q_);
            ++line;
        }
    }

    const SetupPrintSource& source_;
    SetupPrintCanvas& canvas_;
    int W_, H_;
    int q_ = 1;
    int y_ = 0;
    int pages_ = 0;
};

} // namespace

SetupPrintSource CollectSetupPrint(SetupModel& model, SetupCells& cells, const std::string& caption)
{
    SetupPrintSource source;
    source.caption = caption;
    const uint16_t type = model.LoggerType();
    const bool wide =
        model.LoggerItemType() == logger::Zoki || type == logger::ZokiL2 || type == logger::ZokiS;
    source.inputs =
        Columns(cells, SetupPage::Inputs, wide ? 5 : 2, cells.ItemCount(SetupPage::Inputs));
    if (wide) {
        source.inputs.markColumn = MarkColumn;
        // One entry per row including the headings, so marks and rows share an index. -1 means
        // text, 1 and 0 choose the image.
        source.inputs.marks.assign(source.inputs.rows.size(), -1);
        for (size_t r = 1; r < source.inputs.rows.size(); ++r) {
            std::string& cell = source.inputs.rows[r][MarkColumn];
            if (int(r) >= FirstMarkedInput && int(r) <= LastMarkedInput)
                source.inputs.marks[r] = cell == "1" ? 1 : 0;
            else
                cell = "-";
        }
    }
    source.scalars = Columns(cells, SetupPage::Scalars, 6, int(model.ScalarList.size()));
    source.outputs = Columns(cells, SetupPage::Outputs, 4, int(model.OutputList.size()));

    // Every light the setup has, as EnsureLights makes them (16 for some loggers).
    const int lights = LightCount(type);
    source.lights.columns = 8;
    // Light 0 fills row 0, which Header prints as the headings.
    for (int light = 0; light <= lights; ++light) {
        std::vector<std::string> row;
        for (int c = 0; c < 8; ++c)
            row.push_back(LightCellText(model, light, c));
        source.lights.rows.push_back(row);
    }

    for (size_t r = 1; r <= model.FunctionList.size(); ++r) {
        PrintedFunctionTable table;
        table.name = cells.FunctionCellText(int(r), 0);
        table.gain = cells.FunctionCellText(int(r), 1);
        table.min = cells.FunctionCellText(int(r), 2);
        table.max = cells.FunctionCellText(int(r), 3);
        // Takes the item's index from the list, whereas the cell calls above take the grid row.
        FunctionTablePoints points(model, model.FunctionList[r - 1].object);
        const int count = points.Count();
        for (int p = 1; p <= count; ++p)
            table.points.emplace_back(points.CellText(p, 0), General6(points.CellText(p, 1)));
        source.functionTables.push_back(std::move(table));
    }
    cells.LoadNotes(source.notes);
    return source;
}

// The sections come in a fixed order. The count returned includes pages begun before a job was
// dropped.
int LayoutSetupPrint(const SetupPrintSource& source, const SetupPrintSections& sections,
                     SetupPrintCanvas& canvas)
{
    Layout layout(source, canvas);
    if (sections.inputs)
        layout.ColumnSection(source.inputs, " - Inputs");
    if (sections.scalars && canvas.Printing())
        layout.ColumnSection(source.scalars, " - Scalars");
    if (sections.functionTables && canvas.Printing())
        layout.FunctionTables();
    if (sections.outputs && canvas.Printing())
        layout.ColumnSection(source.outputs, " - Outputs");
    if (sections.lights && canvas.Printing())
        layout.ColumnSection(source.lights, " - Lights");
    if (sections.notes && canvas.Printing())
        layout.Notes();
    return layout.Pages();
}

std::vector<std::string> WrapNotes(const std::string& text, int width,
                                   const std::function<int(const std::string&)>& textWidth)
{
    std::vector<std::string> lines;
    std::string line, word;
    // The word goes on the line, or the line is printed and the word starts the next one.
    const auto place = [&] {
        // A word keeps its trailing space, which counts in the width. At 10 characters, "one two
        // three four" gives "one two " and "three four". A word too wide for any line is not split
        // but gets a line to itself.
        if (!line.empty() && textWidth(line + word) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line += word;
        }
        word.clear();
    };
    char previous = 0;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        // Notes typed in this program's editor end their lines with LF alone.
        const bool lineEnd = c == '\r' || (c == '\n' && previous != '\r');
        previous = c;
        // Compared as unsigned, so bytes above 127 are kept where char is signed. Control
        // characters such as tabs are dropped.
        if (u > 31) {
            word += c;
            if (c == ' ')
                place();
        } else if (lineEnd) {
            place();
            lines.push_back(line);
            line.clear();
        }
    }
    // Places the rest of a text that does not finish with a line end. After a final line end both
    // are empty, so no extra blank line is added.
    if (!word.empty() || !line.empty()) {
        if (!line.empty() && textWidth(line + word) > width) {
            lines.push_back(line);
            line = word;
        } else {
            line += word;
        }
        lines.push_back(line);
    }
    return lines;
}

} // namespace qyr::logsetup
