#pragma once

#include <QPageLayout>
#include <QRect>
#include <QString>

#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace qyr::ui {

// Where print jobs go. A machine without a printer (and every test) can still print: when
// QYR_PRINT_PDF names a file, jobs go to that PDF file instead of a printer.
//
// The choice, first match wins: the one accepted in the printer set-up dialog; the PDF file
// QYR_PRINT_PDF names; the system's default printer; none.
struct PrinterChoice
{
    // The system printer's name; empty for a PDF file or for none.
    QString printerName;
    // The PDF file's path; empty for a system printer or for none.
    QString pdfFile;

    bool Selected() const { return !printerName.isEmpty() || !pdfFile.isEmpty(); }
    // What the print windows show as the current printer: the printer's name or the file.
    QString ShownName() const { return pdfFile.isEmpty() ? printerName : pdfFile; }
};

PrinterChoice CurrentPrinter();

// Runs the printer set-up dialog (through the dialog seam) on a printer set to the current
// choice; when it is accepted, what it leaves becomes the current choice. True when accepted.
bool RunPrinterSetup(QWidget* parent);
// Drops the set-up dialog's choice, so the environment and the system decide again.
void ForgetPrinterSetup();

// Qt's print module is loaded with the print support library when a job or the set-up dialog
// first needs it, not at the program's start. Code that holds a job's printer asks these for
// what it would otherwise ask the printer, so it needs no part of that module itself.
// The printer's resolution in dots per inch.
int PrinterResolution(const QPrinter& printer);
// The printable part of the page in device pixels.
QRect PagePixels(const QPrinter& printer);
// Starts a new page; false when it could not be.
bool NewPage(QPrinter& printer);

// One print job on the current printer: begun by the constructor, finished by End. A PDF
// file follows the atomic save's rule: the job is drawn into a temporary file that replaces
// the target only when the job ends, so a failed job leaves an old file as it was. The page
// turns before the job begins: a page turned later keeps its first size on paper while the
// painter is told the new one. A job that went to a PDF file says where when it ends, as a
// printer's queue would show the job.
class PrintJob
{
public:
    explicit PrintJob(const QString& title,
                      QPageLayout::Orientation orientation = QPageLayout::Portrait);
    ~PrintJob(); // a job not ended is dropped: a PDF target stays untouched
    PrintJob(const PrintJob&) = delete;
    PrintJob& operator=(const PrintJob&) = delete;

    // Whether the document was begun; Error() says why not.
    bool Begun() const;
    // The job's printer; there is none only when the print support library cannot be loaded,
    // and then the job is not begun.
    QPrinter& Printer();
    QPainter& Painter();
    bool NewPage();
    // Ends the document; false (Error() says why) when it could not be finished or written.
    bool End();
    const QString& Error() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The message a job that went to a PDF file shows when it ends.
QString PrintedToFileText(const QString& pdfFile);

// A window that prints itself into a job its caller has begun: it draws from the printer's
// current page on and starts any further pages itself with printer.newPage().
class PrintableWindow
{
public:
    virtual ~PrintableWindow() = default;
    virtual void PrintWindow(QPrinter& printer, QPainter& painter) = 0;
    // How the job's page must be turned for this window, set before the job begins.
    virtual QPageLayout::Orientation PrintOrientation() const { return QPageLayout::Portrait; }
};

} // namespace qyr::ui
