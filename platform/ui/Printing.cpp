#include "Printing.h"

#include "Dialogs.h"

#include "os/AtomicFile.h"
#include "os/TempFile.h"

#include <QFile>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>

#include <cstdlib>
#include <optional>

namespace qyr::ui {

namespace {

std::optional<PrinterChoice>& SetupChoice()
{
    static std::optional<PrinterChoice> choice;
    return choice;
}

void Direct(QPrinter& printer, const PrinterChoice& choice, const QString& pdfOutput)
{
    if (!choice.pdfFile.isEmpty()) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(pdfOutput);
    } else {
        printer.setOutputFormat(QPrinter::NativeFormat);
        printer.setPrinterName(choice.printerName);
    }
}

} // namespace

PrinterChoice CurrentPrinter()
{
    if (SetupChoice())
        return *SetupChoice();
    PrinterChoice choice;
    if (const char* pdf = std::getenv("QYR_PRINT_PDF"); pdf && *pdf)
        choice.pdfFile = QString::fromLocal8Bit(pdf);
    else
        choice.printerName = QPrinterInfo::defaultPrinterName();
    return choice;
}

bool RunPrinterSetup(QWidget* parent)
{
    const PrinterChoice current = CurrentPrinter();
    QPrinter printer(QPrinter::HighResolution);
    if (current.Selected())
        Direct(printer, current, current.pdfFile);
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Print Setup"));
    if (ExecModal(dialog) != mrOk)
        return false;
    PrinterChoice chosen;
    if (printer.outputFormat() == QPrinter::PdfFormat)
        chosen.pdfFile = printer.outputFileName();
    else
        chosen.printerName = printer.printerName();
    SetupChoice() = chosen;
    return true;
}

void ForgetPrinterSetup()
{
    SetupChoice().reset();
}

struct PrintJob::Impl
{
    QPrinter printer{QPrinter::HighResolution};
    QPainter painter;
    PrinterChoice choice;
    QString temporary; // the PDF drawn so far, until it replaces the target
    QString error;
    bool ended = false;

    void DropTemporary()
    {
        if (!temporary.isEmpty())
            QFile::remove(temporary);
        temporary.clear();
    }
};

PrintJob::PrintJob(const QString& title) : impl_(std::make_unique<Impl>())
{
    Impl& job = *impl_;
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
    Direct(job.printer, job.choice, job.temporary);
    job.printer.setDocName(title);
    job.printer.setCreator(title);
    if (!job.painter.begin(&job.printer)) {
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
    if (impl_->painter.isActive())
        impl_->painter.end();
    impl_->DropTemporary();
}

bool PrintJob::Begun() const
{
    return impl_->painter.isActive() || impl_->ended;
}

QPrinter& PrintJob::Printer()
{
    return impl_->printer;
}

QPainter& PrintJob::Painter()
{
    return impl_->painter;
}

bool PrintJob::NewPage()
{
    return impl_->painter.isActive() && impl_->printer.newPage();
}

bool PrintJob::End()
{
    Impl& job = *impl_;
    if (!job.painter.isActive())
        return false;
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
    return true;
}

const QString& PrintJob::Error() const
{
    return impl_->error;
}

} // namespace qyr::ui
