/*
 * Lists the open windows that can be printed, lets the user tick some, and prints those as one
 * job. PrintableWindows gives each window a row with a code made of its kind and index;
 * FindPrintWindow turns that code back into an operation at print time. The dialog keeps rows and
 * ticked side by side, one flag per row, and grid row r stands for entry r - 1 of both because row
 * 0 is the header. Button1Click opens the job and hands both lists to PrintTicked.
 */
#include "calprog/shell/PrintWnd.h"

#include "calprog/shell/CustomGenericOPWnd.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/StartUp.h"

#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/model/Ini.h"
#include "calprog/model/MessageCaption.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "common/components/DrawGrid.h"
#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/FormFont.h"
#include "platform/ui/Help.h"
#include "platform/ui/Printing.h"
#include "platform/ui/Text.h"
#include "platform/ui/WindowSlot.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <algorithm>

namespace qyr::shell {

namespace model = qyr::model;
using qyr::os::MsgButtons;
using qyr::os::MsgIcon;

namespace {

std::string CaptionOf(const void* view, const QWidget* widget)
{
    return view && widget ? ui::FromQString(widget->windowTitle()) : std::string();
}

// The view tables hold interface pointers, so the widget that carries the caption is reached by a
// cross-cast. A null view, or one that is no widget, gives an empty caption.
template <class View> std::string CaptionOf(const View* view)
{
    return CaptionOf(view, dynamic_cast<const QWidget*>(view));
}

// A window whose kind has no page layout of its own prints as it looks: its caption as the
// heading and its picture fitted to the page below.
void PrintPicture(QWidget& window, QPainter& painter)
{
    QPaintDevice* page = painter.device();
    if (!page)
        return;
    painter.save();
    QFont heading(QStringLiteral("Times New Roman"));
    heading.setPointSize(12);
    heading.setBold(true);
    heading.setUnderline(true);
    painter.setFont(heading);
    painter.setPen(Qt::black);
    const QFontMetrics fm(heading, page);
    const QString title = window.windowTitle();
    // The heading takes the second text line and the picture starts after the third. With a font
    // height of 40, the heading runs from 40 to about 80 and the picture starts at 120.
    painter.drawText((page->width() - fm.horizontalAdvance(title)) / 2, fm.height() + fm.ascent(),
                     title);
    const QPixmap picture = window.grab();
    const int top = 3 * fm.height();
    if (!picture.isNull() && page->height() > top) {
        // The picture grows or shrinks until one side meets its limit. On a page of 2000 x 3000
        // with top at 120, a picture of 800 x 600 becomes 2000 x 1500, since the width allows a
        // factor of 2.5 and the height 4.8.
        const QSize fitted =
            picture.size().scaled(page->width(), page->height() - top, Qt::KeepAspectRatio);
        painter.drawPixmap(QRect(QPoint((page->width() - fitted.width()) / 2, top), fitted),
                           picture);
    }
    painter.restore();
}

// The kind's own print operation where the window has one; else the window's picture.
template <class View> void PrintView(View* view, QPrinter& printer, QPainter& painter)
{
    if (auto* own = dynamic_cast<ui::PrintableWindow*>(view))
        own->PrintWindow(printer, painter);
    else if (auto* widget = dynamic_cast<QWidget*>(view))
        PrintPicture(*widget, painter);
}

// An index outside the table gives null, just as an empty slot does, so callers have a single case
// to handle.
template <class View, std::size_t N> View* Slot(std::array<View*, N>& table, int index)
{
    return index >= 0 && std::size_t(index) < N ? table[std::size_t(index)] : nullptr;
}

} // namespace

// The rows follow a fixed order: options, scalars, option groups, notes, tables, then maps.
// Without a definition the list is empty, even if windows are open.
std::vector<PrintRow> PrintableWindows(const model::Ini<model::Stdcom>* d)
{
    std::vector<PrintRow> rows;
    if (!d)
        return rows;
    for (const model::OptionView* view : model::OptionForms()) {
        if (!view)
            continue;
        const int region = view->RegionIndex();
        // A negative region stands for all options and takes index 0, so real regions are shifted
        // up by one: region 2 gets index 3. FindPrintWindow applies the same shift and must change
        // along with this.
        if (region < 0) {
            rows.push_back({"Options", PrintCode(PrintKind::Options, 0)});
            continue;
        }
        const model::Region<model::Stdcom>* r = d->GetRegion(region);
        rows.push_back({"Options - " + (r ? r->Name() : std::string()),
                        PrintCode(PrintKind::Options, region + 1)});
    }
    const auto& scalars = model::ScalarForms();
    for (std::size_t k = 0; k < scalars.size(); ++k) {
        if (scalars[k])
            rows.push_back(
                {"Options '" + CaptionOf(scalars[k]) + "'", PrintCode(PrintKind::Scalars, int(k))});
    }
    const auto& groups = model::CustGenOPWnd();
    for (std::size_t s = 0; s < groups.size(); ++s) {
        if (groups[s])
            rows.push_back({"Options '" + CaptionOf(groups[s]) + "'",
                            PrintCode(PrintKind::OptionGroup, int(s))});
    }
    if (NotesForm())
        rows.push_back({"Notes", PrintCode(PrintKind::Notes, 0)});
    // Bounded both by the definition and by the number of view slots, because the loop indexes the
    // view arrays directly.
    for (int t = 0; t < d->TableCount() && t < model::TableViewSlots; ++t) {
        const std::string name = d->GetTable(t) ? d->GetTable(t)->Name() : std::string();
        if (model::TableForm()[std::size_t(t)])
            rows.push_back({name + " - table view", PrintCode(PrintKind::TableView, t)});
        if (model::TableGraphForm()[std::size_t(t)])
            rows.push_back({name + " - graphical view", PrintCode(PrintKind::TableGraph, t)});
    }
    for (int m = 0; m < d->MapCount() && m < model::MapViewSlots; ++m) {
        const std::string name = d->GetMap(m) ? d->GetMap(m)->Name() : std::string();
        if (model::MapForm()[std::size_t(m)])
            rows.push_back({name + " - table view", PrintCode(PrintKind::MapView, m)});
        if (model::MapGraphForm()[std::size_t(m)])
            rows.push_back({name + " - graphical view", PrintCode(PrintKind::MapGraph, m)});
    }
    return rows;
}

// Returns an empty operation when no window matches the code, which PrintTicked takes as a row to
// skip. An operation that is returned holds a plain pointer to its window, so it must be run while
// that window still exists.
PrintOperation FindPrintWindow(int code)
{
    // The kind sits above the low 16 bits and the index within them: 0x30005 splits into kind 3
    // and index 5.
    const auto kind = PrintKind(code >> 16);
    const int index = code & 0xFFFF;
    // The kind's own print operation where the window has one; else the generic one.
    const auto generic = [](auto* view) -> PrintOperation {
        if (!view)
            return {};
        return [view](QPrinter& printer, QPainter& painter) { PrintView(view, printer, painter); };
    };
    switch (kind) {
    case PrintKind::Options:
        // The first open window of that region (index 0: of all options).
        for (model::OptionView* view : model::OptionForms()) {
            // The shift used when the rows were listed: a RegionIndex of -1 matches index 0, and
            // region 2 matches index 3.
            if (view && view->RegionIndex() + 1 == index)
                return generic(view);
        }
        return {};
    case PrintKind::Scalars: {
        const auto& scalars = model::ScalarForms();
        return std::size_t(index) < scalars.size() ? generic(scalars[std::size_t(index)])
                                                   : PrintOperation();
    }
    case PrintKind::OptionGroup:
        // The tables hold interface pointers, so the concrete class is tried first for its own
        // Print. Any other class in the slot falls through to the generic operation; the table and
        // map cases below work the same way.
        if (auto* group = dynamic_cast<TCustGenOPWnd*>(Slot(model::CustGenOPWnd(), index)))
            return
                [group](QPrinter& printer, QPainter& painter) { group->Print(printer, painter); };
        return generic(Slot(model::CustGenOPWnd(), index));
    case PrintKind::Notes:
        if (TNotesForm* notes = NotesForm(); notes && index == 0)
            return
                [notes](QPrinter& printer, QPainter& painter) { notes->Print(printer, painter); };
        return {};
    case PrintKind::TableView:
        if (auto* form = dynamic_cast<editors::TTableForm*>(Slot(model::TableForm(), index)))
            return [form](QPrinter& printer, QPainter& painter) { form->Print(printer, painter); };
        return generic(Slot(model::TableForm(), index));
    case PrintKind::TableGraph:
        if (auto* graph =
                dynamic_cast<editors::TTableGraphForm*>(Slot(model::TableGraphForm(), index)))
            return
                [graph](QPrinter& printer, QPainter& painter) { graph->Print(printer, painter); };
        return generic(Slot(model::TableGraphForm(), index));
    case PrintKind::MapView:
        if (auto* form = dynamic_cast<editors::TMapForm*>(Slot(model::MapForm(), index)))
            return [form](QPrinter& printer, QPainter& painter) { form->Print(printer, painter); };
        return generic(Slot(model::MapForm(), index));
    case PrintKind::MapGraph:
        if (auto* form = dynamic_cast<editors::TMapGraphForm*>(Slot(model::MapGraphForm(), index)))
            return [form](QPrinter&, QPainter& painter) { form->Print(painter); };
        return generic(Slot(model::MapGraphForm(), index));
    default:
        return {};
    }
}

// Returns how many windows were printed. Each window is looked up just before its turn, so one
// that is no longer open is passed over without using a page.
int PrintTicked(const std::vector<PrintRow>& rows, const std::vector<uint8_t>& ticked,
                ui::PrintJob& job)
{
    int printed = 0;
    for (std::size_t i = 0; i < rows.size() && i < ticked.size(); ++i) {
        if (!ticked[i])
            continue;
        const PrintOperation print = FindPrintWindow(rows[i].code);
        if (!print)
            continue;
        // The first window goes on the page the job starts with; a new page is asked for only
        // between windows. With three rows ticked and the second window gone, two are printed and
        // one new page is started. A refused page ends the run.
        if (printed > 0 && !job.NewPage())
            break;
        print(job.Printer(), job.Painter());
        ++printed;
    }
    return printed;
}

ui::WindowSlot<TPrintForm>& PrintForm()
{
    static ui::WindowSlot<TPrintForm> form;
    return form;
}

TPrintForm::TPrintForm(QWidget* owner, const model::CalibrationRef& calibration,
                       std::string programTitle)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      programTitle_(std::move(programTitle))
{
    setObjectName("PrintForm");
    ui::SetHelpContext(*this, 3500);
    setWindowTitle("Print Selection");
    setFixedSize(ClientWidth, ClientHeight);

    PrintGrid = new components::TDrawGrid(this);
    PrintGrid->setObjectName("PrintGrid");
    PrintGrid->SetColCount(2);
    PrintGrid->SetFixedCols(0);
    PrintGrid->SetFixedRows(1);
    PrintGrid->SetDefaultRowHeight(RowHeight);
    PrintGrid->SetOptions(components::TDrawGrid::goFixedVertLine |
                          components::TDrawGrid::goFixedHorzLine |
                          components::TDrawGrid::goVertLine | components::TDrawGrid::goHorzLine);
    PrintGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    PrintGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // A plain one-pixel frame, so the two columns fill the grid exactly in every style.
    PrintGrid->setFrameStyle(QFrame::Box | QFrame::Plain);
    PrintGrid->setLineWidth(1);
    const int line = PrintGrid->GridLineWidth();
    const int frame = PrintGrid->frameWidth();
    // Each column and each row brings one grid line with it, and the frame is counted on both
    // sides.
    const int gridWidth = NameWidth + TickWidth + 2 * line + 2 * frame;
    const int gridHeight = GridRows * (RowHeight + line) + 2 * frame;
    PrintGrid->setGeometry((ClientWidth - gridWidth) / 2, 8, gridWidth, gridHeight);

    Panel1 = new QFrame(this);
    Panel1->setObjectName("Panel1");
    Panel1->setFrameShape(QFrame::StyledPanel);
    Panel1->setGeometry(8, 8 + gridHeight + 8, ClientWidth - 16, 92);
    PrinterLabel = new QLabel("No printer selected", Panel1);
    PrinterLabel->setObjectName("PrinterLabel");
    PrinterLabel->setAlignment(Qt::AlignCenter);
    PrinterLabel->setWordWrap(true);
    // Three lines: room for a file's path.
    PrinterLabel->setGeometry(6, 4, Panel1->width() - 12, 50);
    SetupButton = new QPushButton("Setup...", Panel1);
    SetupButton->setObjectName("SetupButton");
    SetupButton->setAutoDefault(false);
    SetupButton->setGeometry((Panel1->width() - 75) / 2, 58, 75, 25);

    Button1 = new QPushButton("&Print", this);
    Button1->setObjectName("Button1");
    Button1->setDefault(true);
    Button2 = new QPushButton("&Cancel", this);
    Button2->setObjectName("Button2");
    Button2->setAutoDefault(false);
    const int buttonsTop = ClientHeight - 8 - 25;
    Button1->setGeometry(ClientWidth / 2 - 8 - 75, buttonsTop, 75, 25);
    Button2->setGeometry(ClientWidth / 2 + 8, buttonsTop, 75, 25);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button2, &QPushButton::clicked, this, &QDialog::reject);
    connect(SetupButton, &QPushButton::clicked, this, [this] { SetupButtonClick(); });
    connect(PrintGrid, &components::TDrawGrid::OnDrawCell, this,
            [this](QPainter* painter, int col, int row, QRect rect, int state) {
                PrintGridDrawCell(*painter, col, row, rect, state);
            });
    // Mouse presses arrive at the viewport and keys at the grid itself, so the filter is needed on
    // both.
    PrintGrid->viewport()->installEventFilter(this);
    PrintGrid->installEventFilter(this);

    rows = PrintableWindows(calibration.Definition());
    // Must stay as long as rows, as the drawing code checks a row against rows and then indexes
    // ticked.
    ticked.assign(rows.size(), 0);
    PrintGrid->SetRowCount(int(rows.size()) + 1);
    PrintGrid->SetColWidth(0, NameWidth);
    PrintGrid->SetColWidth(1, TickWidth);
    // The rows that fit below the header; when some do not, the scroll bar takes its width
    // from the names.
    const int fullRows = (gridHeight - 2 * frame) / (RowHeight + line) - 1;
    if (fullRows + 1 < PrintGrid->RowCount()) {
        const int bar =
            PrintGrid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, PrintGrid);
        PrintGrid->SetColWidth(0, NameWidth - bar - 1);
    }
    // Without fixed columns the view and the current cell start at column 0.
    PrintGrid->SetLeftCol(0);
    // Starting in the tick column lets Space work at once. With no entries there is no row 1 to
    // focus.
    if (PrintGrid->RowCount() > 1)
        PrintGrid->FocusCell(0, 1);
    ShowPrinter();

    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    PrintForm() = this;
}

TPrintForm::~TPrintForm() = default;

// Without a selected printer the label is left alone, so at first it reads "No printer selected".
void TPrintForm::ShowPrinter()
{
    const ui::PrinterChoice printer = ui::CurrentPrinter();
    if (printer.Selected()) {
        PrinterLabel->setText(QStringLiteral("Current printer: ") + printer.ShownName());
        // The tip shows the whole text when it is too long for the label.
        PrinterLabel->setToolTip(PrinterLabel->text());
    }
}

// Every path ends in done, so the dialog closes after a refusal or a failed job as well as after
// success.
void TPrintForm::Button1Click()
{
    const std::string& caption = model::MessageCaption();
    // Toggle stores nothing but 0 and 1, so looking for a 1 finds any tick.
    if (std::find(ticked.begin(), ticked.end(), uint8_t(1)) == ticked.end()) {
        os::ShowMessage("Nothing selected to print", caption, MsgIcon::None, MsgButtons::Ok);
        done(ui::mrCancel);
        return;
    }
    if (!ui::CurrentPrinter().Selected()) {
        os::ShowMessage("No printer selected", caption, MsgIcon::None, MsgButtons::Ok);
        done(ui::mrCancel);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    ui::PrintJob job(ui::ToQString(programTitle_) + QStringLiteral(" Print Session"));
    // Stays false when the job cannot begin, so that case and a failed End share the error message
    // below.
    bool finished = false;
    if (job.Begun()) {
        PrintTicked(rows, ticked, job);
        finished = job.End();
    }
    // Restored before the message can appear, so the user does not answer it under a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!finished) {
        os::ShowMessage(ui::FromQString(job.Error()), caption, MsgIcon::Error, MsgButtons::Ok);
        done(ui::mrCancel);
        return;
    }
    done(ui::mrOk);
}

void TPrintForm::SetupButtonClick()
{
    if (ui::RunPrinterSetup(this))
        ShowPrinter();
}

void TPrintForm::PrintGridDrawCell(QPainter& painter, int col, int row, const QRect& rect,
                                   int state)
{
    if (col == 0) {
        painter.setFont(ui::FormFont(painter.font()));
        painter.setPen(palette().color((state & components::TDrawGrid::gdSelected)
                                           ? QPalette::HighlightedText
                                           : QPalette::Text));
        // Row 0 is the heading, which leaves grid row 1 to show the first entry.
        const QString text = row == 0 ? QStringLiteral("Print...")
                                      : ui::ToQString(rows.at(std::size_t(row - 1)).text);
        // drawText places the baseline, so the ascent is added to the top; 11 / 2 is integer
        // division and gives 5 pixels of space above the text.
        painter.drawText(rect.left() + 4, rect.top() + 11 / 2 + painter.fontMetrics().ascent(),
                         text);
        return;
    }
    // The heading cell of the tick column stays blank, and rows without an entry draw nothing.
    if (col != 1 || row < 1 || std::size_t(row) > rows.size())
        return;
    // A tick or a cross drawn in a 17 x 20 cell from (left + 4, top + 2), where a symbol font
    // would have put its glyph.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(Qt::black);
    pen.setWidthF(2.5);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const QPointF at(rect.left() + 4, rect.top() + 2);
    // For a cell at (200, 40) the origin is (204, 42), and the tick runs from (206, 52) down to
    // (210.5, 57.5) and up to (219, 45.5).
    if (ticked[std::size_t(row - 1)]) {
        const QPointF tick[] = {at + QPointF(2, 10), at + QPointF(6.5, 15.5),
                                at + QPointF(15, 3.5)};
        painter.drawPolyline(tick, 3);
    } else {
        painter.drawLine(at + QPointF(3.5, 4.5), at + QPointF(13.5, 15.5));
        painter.drawLine(at + QPointF(13.5, 4.5), at + QPointF(3.5, 15.5));
    }
    painter.restore();
}

// Takes a grid row, not an index into ticked. The header and rows past the end are ignored, and
// just the changed tick cell is repainted.
void TPrintForm::Toggle(int row)
{
    if (row < 1 || std::size_t(row) > ticked.size())
        return;
    uint8_t& flag = ticked[std::size_t(row - 1)];
    flag = flag ? 0 : 1;
    PrintGrid->viewport()->update(PrintGrid->CellRect(1, row));
}

void TPrintForm::PrintGridMouseDown(const QPoint& point)
{
    const QPoint cell = PrintGrid->MouseToCell(point);
    // A click on a name selects the row without changing its tick.
    if (cell.x() == 1 && cell.y() >= 1)
        Toggle(cell.y());
}

// Returns whether the key was used up. Space is consumed in either column, though it toggles only
// in the tick column, so the grid does not act on it as well.
bool TPrintForm::PrintGridKeyDown(int key)
{
    if (key != Qt::Key_Space)
        return false;
    if (PrintGrid->Col() == 1 && PrintGrid->Row() >= 1)
        Toggle(PrintGrid->Row());
    return true;
}

// A mouse press is handled here and then passed on, so the grid can still move its current cell. A
// key that PrintGridKeyDown has used stops here.
bool TPrintForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == PrintGrid->viewport() && event->type() == QEvent::MouseButtonPress) {
        PrintGridMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint());
    } else if (watched == PrintGrid && event->type() == QEvent::KeyPress) {
        if (PrintGridKeyDown(static_cast<QKeyEvent*>(event)->key()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace qyr::shell
