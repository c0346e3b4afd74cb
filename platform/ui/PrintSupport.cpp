// The print support library: everything that needs Qt's print module, loaded on first use.
#include "platform/ui/PrintSupport.h"

#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

namespace qyr::ui {
namespace {

// It holds no data: each call works on the printer passed in, so one const object serves the whole
// process.
class QtPrintSupport final : public PrintSupport
{
public:
    QString DefaultPrinterName() const override { return QPrinterInfo::defaultPrinterName(); }

    QPrinter* NewPrinter() const override { return new QPrinter(QPrinter::HighResolution); }

    void Direct(QPrinter& printer, const PrinterChoice& choice,
                const QString& pdfOutput) const override
    {
        // The choice decides the format, but pages go to pdfOutput: a print job passes its
        // temporary file there, the set-up dialog the chosen path itself.
        if (!choice.pdfFile.isEmpty()) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfOutput);
        } else {
            printer.setOutputFormat(QPrinter::NativeFormat);
            printer.setPrinterName(choice.printerName);
        }
    }

    void DeletePrinter(QPrinter* printer) const override { delete printer; }

    void SetTitle(QPrinter& printer, const QString& title) const override
    {
        printer.setDocName(title);
        printer.setCreator(title);
    }

    bool NewPage(QPrinter& printer) const override { return printer.newPage(); }

    QDialog* NewSetupDialog(QPrinter& printer, QWidget* parent) const override
    {
        // The dialog keeps a pointer to the printer and edits it, so the printer must outlive it.
        return new QPrintDialog(&printer, parent);
    }

    PrinterChoice ChoiceOf(const QPrinter& printer) const override
    {
        PrinterChoice choice;
        // Just one field is filled, so ShownName and the tests on pdfFile can tell paper from
        // file.
        if (printer.outputFormat() == QPrinter::PdfFormat)
            choice.pdfFile = printer.outputFileName();
        else
            choice.printerName = printer.printerName();
        return choice;
    }

    int Resolution(const QPrinter& printer) const override { return printer.resolution(); }

    QRect PagePixels(const QPrinter& printer) const override
    {
        // Pixels follow the printer's own resolution: at 1200 dpi a one-inch left margin puts the
        // rectangle's left edge at x = 1200.
        return printer.pageLayout().paintRectPixels(printer.resolution());
    }
};

} // namespace
} // namespace qyr::ui

// C linkage keeps the name unmangled, so the lookup by the string "qyr_print_support" finds it.
extern "C" __attribute__((visibility("default"))) const qyr::ui::PrintSupport* qyr_print_support()
{
    static const qyr::ui::QtPrintSupport support;
    return &support;
}
