#pragma once

// The print selection, File > Print: the open windows of the current calibration that print
// themselves, a tick per row, and one print job for the ticked ones, each from a new page.
#include "calprog/model/CalibrationRef.h"
#include "platform/ui/WindowSlot.h"

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QPainter;
class QPrinter;
class QPushButton;

namespace qyr::components {
class TDrawGrid;
}
namespace qyr::ui {
class PrintJob;
}

namespace qyr::shell {

// The kind of a printable window: the high 16 bits of its row's code; the low 16 bits are the
// window's index in its kind's list or slot table.
enum class PrintKind : int
{
    Options = 1,       // index: the window's region + 1, 0 for all options
    Notes = 2,         // index 0
    TableView = 4,     // index: the table
    TableGraph = 8,    // index: the table
    MapView = 16,      // index: the map
    MapGraph = 32,     // index: the map
    OptionGroup = 128, // index: the option-group slot
    Scalars = 256,     // index: the window's place in the scalar windows' list
};

constexpr int PrintCode(PrintKind kind, int index)
{
    return int(kind) * 65536 + index;
}

struct PrintRow
{
    std::string text;
    int code = 0;
};

// The rows of the open printable windows of the definition, in printing order: option
// windows, scalar windows, option groups, notes, then per table its table and graph view and
// per map its table and graph view. None without a definition.
std::vector<PrintRow> PrintableWindows(const model::Ini<model::Stdcom>* definition);

// The print operation of the window a code names: it draws into a job begun with painter, from
// the printer's current page on. Empty when no such window is open any more.
using PrintOperation = std::function<void(QPrinter& printer, QPainter& painter)>;
PrintOperation FindPrintWindow(int code);

// Prints the rows ticked (one flag per row) in order into the job, every window but the first
// from a new page; a row whose window has closed is skipped. Returns the windows printed.
int PrintTicked(const std::vector<PrintRow>& rows, const std::vector<uint8_t>& ticked,
                ui::PrintJob& job);

// "Print Selection": shown modally by the main window while a definition is current.
class TPrintForm : public QDialog
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 293;
    static constexpr int ClientHeight = 363;
    static constexpr int NameWidth = 257;
    static constexpr int TickWidth = 25;
    static constexpr int RowHeight = 24;
    // Rows the grid shows, the header's included.
    static constexpr int GridRows = 8;

    // Lists the printable windows of the calibration's definition; programTitle names the
    // print job.
    TPrintForm(QWidget* owner, const model::CalibrationRef& calibration, std::string programTitle);
    ~TPrintForm() override;

    // The list as it was taken when the window was made; grid row r shows Rows()[r - 1].
    const std::vector<PrintRow>& Rows() const { return rows; }
    bool Ticked(int index) const { return ticked.at(std::size_t(index)) != 0; }

    // Published handlers.
    void Button1Click();
    void SetupButtonClick();
    void PrintGridDrawCell(QPainter& painter, int col, int row, const QRect& rect, int state);
    // A press at a point of the grid's viewport.
    void PrintGridMouseDown(const QPoint& point);
    // True when the key was taken.
    bool PrintGridKeyDown(int key);

    components::TDrawGrid* PrintGrid = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* PrinterLabel = nullptr;
    QPushButton* SetupButton = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Toggle(int row);
    void ShowPrinter();

    std::string programTitle_;
    std::vector<PrintRow> rows;
    std::vector<uint8_t> ticked;
};

// The print selection while it is shown; null otherwise.
ui::WindowSlot<TPrintForm>& PrintForm();

} // namespace qyr::shell
