#pragma once

// A logger setup printed on the current printer: "Print Setup File Info" chooses the sections,
// then the job "Vorn99 Setup" runs under "Preparing Print Job" (its Cancel drops the job). The
// layout is the setup model's (logprog/setup/SetupPrint.h); this draws it with Qt.
#include "logprog/graphs/PrinterProcs.h"
#include "logprog/setup/SetupPrint.h"

#include <functional>
#include <memory>
#include <string>

class QPainter;
class QWidget;

namespace qyr::logsetup {
class SetupCells;
class SetupModel;
} // namespace qyr::logsetup

namespace qyr::logshell {

// The print canvas on a painter: Times New Roman, the page header given, the tick and cross
// drawn as strokes. newPage starts another page (false when the job was dropped); printing
// says whether the job still runs.
class QtSetupPrintCanvas : public logsetup::SetupPrintCanvas
{
public:
    QtSetupPrintCanvas(QPainter& painter, int resolution, graphs::PageHeader header,
                       std::function<bool()> newPage, std::function<bool()> printing = {});
    ~QtSetupPrintCanvas() override; // the painter's font comes back

    int PageWidth() const override;
    int PageHeight() const override;
    int Resolution() const override { return resolution_; }
    void SetFont(int size, bool bold, bool underline) override;
    int TextWidth(const std::string& text) override;
    int TextHeight(const std::string& text) override;
    void Text(int x, int y, const std::string& text) override;
    void Image(int left, int top, int right, int bottom, bool tick) override;
    int PageHeader() override;
    void CentredTitle(int x1, int x2, const std::string& text, int y) override;
    bool NewPage() override;
    bool Printing() const override;

private:
    QPainter& painter_;
    int resolution_;
    graphs::PageHeader header_;
    std::function<bool()> newPage_;
    std::function<bool()> printing_;
    struct Saved;
    std::unique_ptr<Saved> saved_;
};

// The whole print of the editor's setup, the dialogs owned by owner. False with the reason when
// the job could not be begun or ended; a cancelled dialog or job gives true and prints nothing.
bool PrintSetupFile(QWidget* owner, logsetup::SetupModel& model, logsetup::SetupCells& cells,
                    const std::string& caption, const graphs::PageHeader& header,
                    std::string& error);

} // namespace qyr::logshell
