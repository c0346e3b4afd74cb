#pragma once

// The seam between the programs and the print support library (libqyrprint.so). Qt's print
// module and what it loads cost the calibration program's every start several milliseconds, yet
// few sessions print: the code that makes printers and their dialog lives in that library, which
// Printing.cpp loads by name when a job or the printer set-up first needs it. Only Printing.cpp
// and the library itself include this header.
#include "platform/ui/Printing.h"

class QDialog;

namespace qyr::ui {

// Every call on a printer that needs Qt's print module. The library gives one object for the
// process; printers it makes are deleted with DeletePrinter.
class PrintSupport
{
public:
    virtual QString DefaultPrinterName() const = 0;
    virtual QPrinter* NewPrinter() const = 0; // of high resolution
    // Directs the printer at the choice: a PDF choice writes to pdfOutput.
    virtual void Direct(QPrinter& printer, const PrinterChoice& choice,
                        const QString& pdfOutput) const = 0;
    virtual void DeletePrinter(QPrinter* printer) const = 0;
    virtual void SetTitle(QPrinter& printer, const QString& title) const = 0;
    virtual bool NewPage(QPrinter& printer) const = 0;
    // The printer's set-up dialog; the caller runs and deletes it.
    virtual QDialog* NewSetupDialog(QPrinter& printer, QWidget* parent) const = 0;
    // Where the printer prints: its PDF file or its printer's name.
    virtual PrinterChoice ChoiceOf(const QPrinter& printer) const = 0;
    virtual int Resolution(const QPrinter& printer) const = 0;
    virtual QRect PagePixels(const QPrinter& printer) const = 0;

protected:
    ~PrintSupport() = default;
};

} // namespace qyr::ui

// The library's one export: its PrintSupport, alive until the process ends.
extern "C" {
using QyrPrintSupportFn = const qyr::ui::PrintSupport* (*)();
const qyr::ui::PrintSupport* qyr_print_support();
}
