#pragma once

// The table print-out of the analysis windows (statistics, lap times): the page header, the
// window's caption as title and the column headers on every page, then the rows, each cell
// centred in its column of a sixth of the page width. And the print command of a window that
// prints itself on one page (histogram, XY plot, circuit map).

#include "logprog/graphs/PrinterProcs.h"

#include <QString>

#include <functional>
#include <string>

class QPainter;
class QWidget;

namespace qyr::ui {
class PrintableWindow;
}

namespace qyr::graphs {

struct PrintedTable
{
    QString Title;
    int Rows = 0;    // row 0 is the header
    int Columns = 0; // printed from the left edge, each a sixth of the page width
    std::function<std::string(int row, int column)> Cell;
};

// Prints the table with painter on its device from the current (fresh) page on, at dpiY dots
// per inch; newPage starts another page (false ends the print-out); printing says whether
// the job still runs (a cancelled job stops at once). Returns the pages begun.
int PrintTableOn(QPainter& painter, int dpiY, const PrintedTable& table, const PageHeader& header,
                 const std::function<bool()>& newPage, const std::function<bool()>& printing = {});

// The page header the options store holds (Settings\Printing).
PageHeader StoredPageHeader();

// The whole print of a window's table on the current printer: the job, the progress window
// (its Cancel drops the job), the end of the job. False with the reason when the job could
// not be begun or ended; a cancel gives true and prints nothing.
bool PrintTable(QWidget* parent, const PrintedTable& table, std::string& error);

// A window's print command: the printer set-up, then the window on one job of that title in
// its orientation; a job that cannot be begun or ended is said in a box. Nothing is printed
// when the set-up is cancelled or the window went meanwhile.
void PrintWindowJob(QWidget& window, ui::PrintableWindow& printable, const QString& title);

} // namespace qyr::graphs
