/*
 * Prints a table of text cells over as many pages as it needs, and runs the print job of a single
 * plot window. PrintTable opens the job, shows a progress form and hands PrintTableOn two
 * callbacks, one to start a page and one to tell whether the job still exists. PrintTableOn does
 * the layout and knows the job only through them. The job pointer is shared with the progress
 * form, so it has to be tested again after events have run.
 */
#include "logprog/graphs/TablePrint.h"

#include "logprog/graphs/PAbort.h"

#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"

#include "platform/ui/Printing.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QFontMetrics>
#include <QPainter>
#include <QPointer>
#include <QPrinter>

#include <memory>

namespace qyr::graphs {

// Row 0 holds the column headings and is repeated on each page; data starts at row 1, so a table
// with no more than one row draws nothing and returns 0. The result counts the pages begun.
int PrintTableOn(QPainter& painter, int dpiY, const PrintedTable& table, const PageHeader& header,
                 const std::function<bool()>& newPage, const std::function<bool()>& printing)
{
    // An empty callback means the printing can't be cancelled.
    auto running = [&] { return !printing || printing(); };
    const QPaintDevice* device = painter.device();
    const int pageWidth = device->width();
    const int pageHeight = device->height();
    const QFont saved = painter.font();
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(12);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // The row height is the font's height plus a twentieth of an inch, 30 pixels at 600 dpi.
    const int h = QFontMetrics(font, device).height() + dpiY / 20;
    const int w = pageWidth / 6;
    auto row = [&](int r, int y) {
        for (int c = 0; c < table.Columns; ++c)
            painter.drawText(QRect(c * w, y, w, h), int(Qt::AlignHCenter | Qt::AlignTop),
                             ui::ToQString(table.Cell(r, c)));
    };
    int pages = 0;
    int y = pageHeight; // the first row starts a page
    for (int r = 1; r < table.Rows && running(); ++r) {
        if (pageHeight < y + h) {
            // The painter already stands on the first page, so newPage is asked only from the
            // second on. If it fails, the loop ends before that page is counted.
            if (pages > 0 && !newPage())
                break;
            ++pages;
            y = PrintPageHeader(painter, pageWidth, header);
            QFont title = font;
            title.setPointSize(14);
            title.setBold(true);
            title.setUnderline(true);
            painter.setFont(title);
            PrintCentredTitle(painter, 0, pageWidth, table.Title, y);
            y += 2 * h;
            QFont heading = font;
            heading.setUnderline(true);
            painter.setFont(heading);
            row(0, y);
            y += h;
            painter.setFont(font);
        }
        row(r, y);
        y += h;
    }
    painter.setFont(saved);
    return pages;
}

// A value missing from the registry leaves the default of PageHeader in place.
PageHeader StoredPageHeader()
{
    using namespace logmodel;
    PageHeader header;
    const char* section = "Settings\\Printing";
    // Only values that exist are read: a read would leave the section behind.
    if (RegValueExists(ProgramName, section, "HeaderPos"))
        RegInteger(ProgramName, section, "HeaderPos", header.position, false);
    if (RegValueExists(ProgramName, section, "HeaderLogo"))
        RegString(ProgramName, section, "HeaderLogo", header.logo, false);
    if (RegValueExists(ProgramName, section, "HeaderDate"))
        RegBool(ProgramName, section, "HeaderDate", header.date, false);
    if (RegValueExists(ProgramName, section, "HeaderText"))
        RegString(ProgramName, section, "HeaderText", header.text, false);
    return header;
}

// Returns false with error set only when the job can't begin or end; a cancelled print returns
// true and leaves error untouched.
bool PrintTable(QWidget* parent, const PrintedTable& table, std::string& error)
{
    auto job = std::make_unique<ui::PrintJob>(table.Title);
    if (!job->Begun()) {
        error = job->Error().toStdString();
        return false;
    }
    job->Printer().setPageOrientation(QPageLayout::Portrait);
    TPAbortForm progress(job, parent);
    progress.show();
    QApplication::processEvents();
    const PageHeader header = StoredPageHeader();
    // Both callbacks test job first, since cancelling empties it while rows are still being drawn.
    PrintTableOn(
        job->Painter(), ui::PrinterResolution(job->Printer()), table, header,
        [&job] { return job && job->NewPage(); }, [&job] { return job != nullptr; });
    progress.hide();
    // Cancelled: the job is gone and nothing was written.
    if (!job)
        return true;
    if (!job->End()) {
        error = job->Error().toStdString();
        return false;
    }
    return true;
}

void PrintWindowJob(QWidget& window, ui::PrintableWindow& printable, const QString& title)
{
    // Becomes null if the window is destroyed while the set-up runs; printable is then not touched
    // either.
    QPointer<QWidget> alive(&window);
    if (!ui::RunPrinterSetup(&window) || !alive)
        return;
    ui::PrintJob job(title, printable.PrintOrientation());
    if (!job.Begun()) {
        logmodel::ErrorBox(job.Error().toStdString());
        return;
    }
    printable.PrintWindow(job.Printer(), job.Painter());
    if (!job.End())
        logmodel::ErrorBox(job.Error().toStdString());
}

} // namespace qyr::graphs
