/*
 * Prints a logger setup with Qt. PrintSetupFile asks for the sections, collects the setup's data,
 * begins a print job and passes LayoutSetupPrint a QtSetupPrintCanvas that turns its measuring and
 * drawing calls into painter calls. The job pointer is shared with the progress form and tested
 * for null throughout, because cancelling drops the job while the layout may still be running.
 */
#include "logprog/shell/SetupPrintJob.h"

#include "logprog/shell/PSetupU.h"

#include "logprog/graphs/PAbort.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Text.h"

#include <QApplication>
#include <QCheckBox>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <memory>

namespace qyr::logshell {

// Defined here so that the header needs no QFont. The unique_ptr to it needs the complete type
// when destroyed, which is why the canvas destructor is also in this file.
struct QtSetupPrintCanvas::Saved
{
    QFont font;
};

QtSetupPrintCanvas::QtSetupPrintCanvas(QPainter& painter, int resolution, graphs::PageHeader header,
                                       std::function<bool()> newPage,
                                       std::function<bool()> printing)
    : painter_(painter), resolution_(resolution), header_(std::move(header)),
      newPage_(std::move(newPage)), printing_(std::move(printing)),
      saved_(std::make_unique<Saved>(Saved{painter.font()}))
{
    painter_.setPen(Qt::black);
}

QtSetupPrintCanvas::~QtSetupPrintCanvas()
{
    if (painter_.isActive())
        painter_.setFont(saved_->font);
}

int QtSetupPrintCanvas::PageWidth() const
{
    return painter_.device()->width();
}

int QtSetupPrintCanvas::PageHeight() const
{
    return painter_.device()->height();
}

// The size is in points, which Qt scales to the device's resolution. The font stays on the
// painter, and the measuring methods and Text all read it from there, so it must be set before
// measuring.
void QtSetupPrintCanvas::SetFont(int size, bool bold, bool underline)
{
    QFont font(QStringLiteral("Times New Roman"));
    font.setPointSize(size);
    font.setBold(bold);
    font.setUnderline(underline);
    painter_.setFont(font);
}

int QtSetupPrintCanvas::TextWidth(const std::string& text)
{
    // Metrics are taken for the painter's device, so widths come in printer units rather than
    // screen pixels.
    return QFontMetrics(painter_.font(), painter_.device()).horizontalAdvance(ui::ToQString(text));
}

// The height belongs to the font, so the text makes no difference.
int QtSetupPrintCanvas::TextHeight(const std::string&)
{
    return QFontMetrics(painter_.font(), painter_.device()).height();
}

void QtSetupPrintCanvas::Text(int x, int y, const std::string& text)
{
    // y is the top of the line, but drawText expects the baseline. With y 100 and an ascent of 40
    // the text is drawn at 140.
    const int ascent = QFontMetrics(painter_.font(), painter_.device()).ascent();
    painter_.drawText(QPoint(x, y + ascent), ui::ToQString(text));
}

void QtSetupPrintCanvas::Image(int left, int top, int right, int bottom, bool tick)
{
    painter_.save();
    // The stroke scales with the resolution: 600 gives a width of 6, while 72 would give 0 and is
    // raised to 1.
    QPen pen(tick ? QColor(0, 128, 0) : QColor(192, 0, 0), std::max(1, resolution_ / 100));
    painter_.setPen(pen);
    const QRect box(QPoint(left, top), QPoint(right, bottom));
    if (tick) {
        // The tick's low point lies two fifths across. QRect counts both corners, so left 0 and
        // right 9 make a width of 10 and put the point at x 4.
        const QPoint low(box.left() + box.width() * 2 / 5, box.bottom());
        painter_.drawLine(QPoint(box.left(), box.center().y()), low);
        painter_.drawLine(low, box.topRight());
    } else {
        painter_.drawLine(box.topLeft(), box.bottomRight());
        painter_.drawLine(box.bottomLeft(), box.topRight());
    }
    painter_.restore();
}

int QtSetupPrintCanvas::PageHeader()
{
    // The caller's font is put back after the header, so the layout can go on without another
    // SetFont.
    const QFont kept = painter_.font();
    const int height = graphs::PrintPageHeader(painter_, PageWidth(), header_);
    painter_.setFont(kept);
    return height;
}

void QtSetupPrintCanvas::CentredTitle(int x1, int x2, const std::string& text, int y)
{
    graphs::PrintCentredTitle(painter_, x1, x2, ui::ToQString(text), y);
}

bool QtSetupPrintCanvas::NewPage()
{
    return newPage_ && newPage_();
}

bool QtSetupPrintCanvas::Printing() const
{
    // Without a callback the canvas counts as still printing, whereas NewPage without one reports
    // failure.
    return !printing_ || printing_();
}

bool PrintSetupFile(QWidget* owner, logsetup::SetupModel& model, logsetup::SetupCells& cells,
                    const std::string& caption, const graphs::PageHeader& header,
                    std::string& error)
{
    TPSetup dialog(owner);
    if (ui::ExecModal(dialog) != QDialog::Accepted)
        return true;
    logsetup::SetupPrintSections sections;
    sections.inputs = dialog.PrintInputs->isChecked();
    sections.scalars = dialog.PrintScalars->isChecked();
    sections.functionTables = dialog.PrintFT->isChecked();
    sections.outputs = dialog.PrintOutputs->isChecked();
    sections.lights = dialog.PrintLights->isChecked();
    sections.notes = dialog.PrintNotes->isChecked();
    const logsetup::SetupPrintSource source = logsetup::CollectSetupPrint(model, cells, caption);

    auto job = std::make_unique<ui::PrintJob>(QStringLiteral("Vorn99 Setup"));
    if (!job->Begun()) {
        error = job->Error().toStdString();
        return false;
    }
    // The form gets the job pointer itself, so its Cancel can empty it.
    graphs::TPAbortForm progress(job, owner);
    progress.show();
    // Lets the form appear before the layout starts.
    QApplication::processEvents();
    {
        QtSetupPrintCanvas canvas(
            job->Painter(), ui::PrinterResolution(job->Printer()), header,
            [&job] { return job && job->NewPage(); }, [&job] { return job != nullptr; });
        logsetup::LayoutSetupPrint(source, sections, canvas);
    }
    progress.hide();
    if (!job) // cancelled: nothing was written
        return true;
    if (!job->End()) {
        error = job->Error().toStdString();
        return false;
    }
    return true;
}

} // namespace qyr::logshell
