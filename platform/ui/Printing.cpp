/*
 * Decides where pages go, runs the printer set-up and carries a print job from its first page to
 * paper or a PDF file. Whatever needs Qt's print module goes through Support(), which loads the
 * library on first use. An accepted set-up is kept for the process and read through
 * CurrentPrinter; a job copies that choice when it is constructed, so a later set-up does not
 * redirect it. A PDF job draws into a temporary file, and End finishes the painter, reads the file
 * back and writes the target in one step.
 */
#include "platform/ui/Printing.h"

#include "platform/ui/Dialogs.h"
#include "platform/ui/PrintSupport.h"

#include "platform/os/AtomicFile.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <QDialog>
#include <QFile>
#include <QPainter>
#include <QPrinter> // the type only: its code is in the print support library

#include <cstdlib>
#include <memory>
#include <optional>

namespace qyr::ui {

namespace {

// Empty until a set-up is accepted and again after ForgetPrinterSetup; while it holds a choice,
// the environment and the default printer are not consulted.
std::optional<PrinterChoice>& SetupChoice()
{
    static std::optional<PrinterChoice> choice;
    return choice;
}

// The print support library, loaded on the first call and kept to the end of the process; null
// (with why) when it cannot be loaded.
const PrintSupport* Support(QString* why = nullptr)
{
    static os::DynamicLibrary library;
    static const PrintSupport* support = nullptr;
    static std::string failure;
    // Once a failure text is stored the load is not tried again, and later callers get the same
    // text through why.
    if (!support && failure.empty()) {
        if (!library.Load("qyrprint"))
            failure = library.Error();
        else if (auto entry = library.Function<QyrPrintSupportFn>("qyr_print_support"))
            support = entry();
        else
            failure = library.Error();
    }
    if (!support && why)
        *why = QStringLiteral("Cannot load the print support: ") + QString::fromStdString(failure);
    return support;
}

struct PrinterDeleter
{
    // Support() needs no null test: a printer can only have come from the loaded library, and
    // unique_ptr skips the deleter for a null pointer.
    void operator()(QPrinter* printer) const { Support()->DeletePrinter(printer); }
};
using PrinterPtr = std::unique_ptr<QPrinter, PrinterDeleter>;

} // namespace

PrinterChoice CurrentPrinter()
{
    if (SetupChoice())
        return *SetupChoice();
    PrinterChoice choice;
    // An empty variable counts as unset. With QYR_PRINT_PDF=out.pdf the choice has pdfFile
    // "out.pdf" and no printer name, and the library is not loaded for it.
    if (const char* pdf = std::getenv("QYR_PRINT_PDF"); pdf && *pdf)
        choice.pdfFile = QString::fromLocal8Bit(pdf);
    else if (const PrintSupport* support = Support())
        choice.printerName = support->DefaultPrinterName();
    return choice;
}

bool RunPrinterSetup(QWidget* parent)
{
    QString why;
    const PrintSupport* support = Support(&why);
    if (!support) {
        os::ShowMessage(why.toStdString(), "Print Setup", os::MsgIcon::Error, os::MsgButtons::Ok);
        return false;
    }
    const PrinterChoice current = CurrentPrinter();
    const PrinterPtr printer(support->NewPrinter());
    // With nothing selected the new printer keeps its own defaults.
    if (current.Selected())
        support->Direct(*printer, current, current.pdfFile);
    // Declared after the printer, so it is destroyed first, while the printer it points to still
    // exists.
    const std::unique_ptr<QDialog> dialog(support->NewSetupDialog(*printer, parent));
    dialog->setWindowTitle(QStringLiteral("Print Setup"));
    if (ExecModal(*dialog) != mrOk)
        return false;
    // Read back from the printer, which the accepted dialog has changed; a cancelled one returned
    // above and left the earlier choice alone.
    SetupChoice() = support->ChoiceOf(*printer);
    return true;
}

void ForgetPrinterSetup()
{
    SetupChoice().reset();
}

int PrinterResolution(const QPrinter& printer)
{
    // The caller already holds a printer, so the library is loaded and Support() is not null.
    return Support()->Resolution(printer);
}

QRect PagePixels(const QPrinter& printer)
{
    return Support()->PagePixels(printer);
}

bool NewPage(QPrinter& printer)
{
    return Support()->NewPage(printer);
}

struct PrintJob::Impl
{
    // The printer stands before the painter because members are destroyed in reverse order: the
    // painter must go before the device it paints on.
    PrinterPtr printer;
    QPainter painter;
    PrinterChoice choice;
    QString temporary; // the PDF drawn so far, until it replaces the target
    QString error;
    bool ended = false;

    // Clearing the name makes a second call do nothing, so both End and the destructor may call
    // it; a paper job has no name to remove.
    void DropTemporary()
    {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        temporary.clear();
    }
};

PrintJob::PrintJob(const QString& title, QPageLayout::Orientation orientation)
    : impl_(std::make_unique<Impl>())
{
    Impl& job = *impl_;
    const PrintSupport* support = Support(&job.error);
    if (!support)
        return;
    job.printer.reset(support->NewPrinter());
    job.choice = CurrentPrinter();
    if (!job.choice.Selected()) {
        job.error = QStringLiteral("No printer selected");
        return;
    }
    if (!job.choice.pdfFile.isEmpty()) {
        job.temporary = QFile::decodeName(os::MakeTempFile("qyrprint").c_str());
        if (job.temporary.isEmpty()) {
            job.error = QStringLiteral("Cannot create a temporary file");
            return;
        }
    }
    // The printer is given the temporary path, never the target's; for a paper job that path is
    // empty and unused.
    support->Direct(*job.printer, job.choice, job.temporary);
    support->SetTitle(*job.printer, title);
    job.printer->setPageOrientation(orientation);
    if (!job.painter.begin(job.printer.get())) {
        job.error = QStringLiteral("Cannot print to ") + job.choice.ShownName();
        job.DropTemporary();
        return;
    }
    // Pictures go to the page pixel for pixel, as the screen shows them: the PDF engine would
    // otherwise store them as JPEG, blurring the hard edges of markers, grids and bitmaps.
    job.painter.setRenderHint(QPainter::LosslessImageRendering);
}

PrintJob::~PrintJob()
{
    // The painter ends first, so the print engine has finished with the temporary file before it
    // is removed.
    if (impl_->painter.isActive())
        impl_->painter.end();
    impl_->DropTemporary();
}

bool PrintJob::Begun() const
{
    // End leaves the painter inactive, so the flag keeps this true for a job that has finished.
    return impl_->painter.isActive() || impl_->ended;
}

QPrinter& PrintJob::Printer()
{
    return *impl_->printer;
}

QPainter& PrintJob::Painter()
{
    return impl_->painter;
}

bool PrintJob::NewPage()
{
    // The painter is tested first: without the library it is never active, and the null Support()
    // is not reached.
    return impl_->painter.isActive() && Support()->NewPage(*impl_->printer);
}

bool PrintJob::End()
{
    Impl& job = *impl_;
    // A job that never began, or a second call, stops here and keeps the error text it had.
    if (!job.painter.isActive())
        return false;
    // The PDF is complete only once the painter has ended, so this comes before the file is read.
    const bool drawn = job.painter.end();
    job.ended = true;
    if (job.temporary.isEmpty())
        return drawn;
    QFile file(job.temporary);
    if (!drawn || !file.open(QIODevice::ReadOnly)) {
        job.error = QStringLiteral("Cannot print to ") + job.choice.pdfFile;
        job.DropTemporary();
        return false;
    }
    // The whole document is in memory from here, so the temporary file can go before the write,
    // whether that succeeds or not.
    const QByteArray bytes = file.readAll();
    file.close();
    job.DropTemporary();
    std::string why;
    if (!os::AtomicWriteFile(QFile::encodeName(job.choice.pdfFile).toStdString(), bytes.constData(),
                             std::size_t(bytes.size()), &why)) {
        job.error = QStringLiteral("Cannot write ") + job.choice.pdfFile + QStringLiteral(": ") +
                    QString::fromLocal8Bit(why);
        return false;
    }
    // Nothing else shows that the pages went to a file and not to paper.
    os::ShowMessage(PrintedToFileText(job.choice.pdfFile).toStdString(), "Print",
                    os::MsgIcon::Information, os::MsgButtons::Ok);
    return true;
}

QString PrintedToFileText(const QString& pdfFile)
{
    return QStringLiteral("The pages were printed to the file ") + pdfFile;
}

const QString& PrintJob::Error() const
{
    return impl_->error;
}

} // namespace qyr::ui
