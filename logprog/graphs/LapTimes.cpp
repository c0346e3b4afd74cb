/*
 * Shows the lap markers of a graph's data file as a table of lap times, and lets the user edit,
 * print and copy it. Marker rows are read and sorted into markers_, the times are calculated from
 * them into times_, and CellText serves both to the drawing, the column fitting, the printing and
 * the clipboard. After a change of the markers the order is therefore sort, calculate, lay out.
 * Edits go to the session first and only then is the graph told, a step in which either window may
 * disappear, hence the guarded pointers tested again after such calls. The form lives either in a
 * sub-window of the work area or as a tool window on top.
 */
#include "logprog/graphs/LapTimes.h"

#include "logprog/graphs/ChanStats.h"
#include "logprog/graphs/ChannelStats.h"
#include "logprog/graphs/GraphModel.h"

#include "common/components/DrawGrid.h"
#include "logprog/model/LogMessages.h"
#include "logprog/model/RegFunc.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QClipboard>
#include <QEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace qyr::graphs {

namespace {

// Least widths, one for each column; FitColumns widens a column where a text needs more.
constexpr int ColumnWidths[LapTimesColumns] = {70, 70, 70, 70, 70, 49};
constexpr int RowHeight = 15;
constexpr int MaxClientHeight = 300;
constexpr int PrintedColumns = 5; // not "Mode"
constexpr char NoMarkers[] = "This data file does not have any lap markers to analyse.";

bool StoredStayOnTop()
{
    // The last argument of RegBool tells reading (false) from writing (true, as in
    // StayOnTopClick). Without a stored value the answer is off.
    bool on = false;
    if (logmodel::RegValueExists(logmodel::ProgramName, "Windows", "LapStayOnTop"))
        logmodel::RegBool(logmodel::ProgramName, "Windows", "LapStayOnTop", on, false);
    return on;
}

} // namespace

TLTForm::TLTForm(GraphView& graph, QWidget* parent) : QWidget(parent), graph_(graph)
{
    setObjectName(QStringLiteral("LTForm"));
    // Closing destroys the form, so a pointer to it must not be kept unguarded.
    setAttribute(Qt::WA_DeleteOnClose);
    LTGrid = new components::TDrawGrid(this);
    LTGrid->setObjectName(QStringLiteral("LTGrid"));
    LTGrid->SetColCount(LapTimesColumns);
    LTGrid->SetDefaultRowHeight(RowHeight);
    for (int c = 0; c < LapTimesColumns; ++c)
        LTGrid->SetColWidth(c, ColumnWidths[c]);
    // The header and one blank row, the same minimum that SortMarkers and LayoutGrid keep.
    LTGrid->SetRowCount(2);
    LTGrid->SetFixedRows(1);
    LTGrid->SetFixedCols(0);
    LTGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    LTGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The menu is opened by the handler below, which gives PopupMenu1Popup the chance to set the
    // enabled items first.
    LTGrid->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(LTGrid);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto item = [this](const char* name, const char* text) {
        QAction* action = PopupMenu1->addAction(QString::fromUtf8(text));
        action->setObjectName(QString::fromUtf8(name));
        return action;
    };
    Print2 = item("Print2", "&Print");
    CopytoClipboard1 = item("CopytoClipboard1", "&Copy to Clipboard");
    CopytoClipboard1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    CopytoClipboard1->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Qt matches a shortcut against the widgets its action was added to. Added to the form with
    // this context, Ctrl+C works while the focus is in the form or its grid, and not from other
    // windows.
    addAction(CopytoClipboard1);
    StayOnTop = item("StayOnTop", "&Stay On Top");
    StayOnTop->setCheckable(true);
    PopupMenu1->addSeparator();
    Delete = item("Delete", "&Delete");
    EditCustomMarker = item("EditCustomMarker", "&Edit");
    connect(Print2, &QAction::triggered, this, [this] { Print2Click(); });
    connect(CopytoClipboard1, &QAction::triggered, this, [this] { CopytoClipboard1Click(); });
    connect(StayOnTop, &QAction::triggered, this, [this] { StayOnTopClick(); });
    connect(Delete, &QAction::triggered, this, [this] { DeleteClick(); });
    connect(EditCustomMarker, &QAction::triggered, this, [this] { EditCustomMarkerClick(); });
    connect(LTGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        PopupMenu1Popup();
        PopupMenu1->popup(LTGrid->viewport()->mapToGlobal(at));
    });
    connect(LTGrid, &components::TDrawGrid::OnDrawCell, this, &TLTForm::DrawCell);
    // The grid is a scroll area, whose mouse events arrive at the viewport, so the filter has to
    // sit there and not on the grid.
    LTGrid->viewport()->installEventFilter(this);

    Retitle();
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        for (int row = 0; row < RowCount(); ++row) {
            QStringList fields{QStringLiteral("laptimes")};
            for (int c = 0; c < LapTimesColumns; ++c)
                fields << ui::ToQString(CellText(row, c));
            lines << fields.join(u'|');
        }
        lines << QStringLiteral("laptimes-stay-on-top|%1").arg(StayOnTop->isChecked() ? 1 : 0);
        return lines;
    });
}

GraphWindowLink* TLTForm::OwningGraph() const
{
    return graph_.get();
}

bool TLTForm::Lost() const
{
    // False also when the graph is gone or its file cannot be reached.
    logmodel::TDA* tda = nullptr;
    return graph_ && graph_->Files().GetDataAccess(session_, tda) && tda && SamplesLost(*tda);
}

void TLTForm::Retitle()
{
    const std::string name = graph_ ? GraphRangeText(graph_->State(), graph_->Files(), false) : "";
    setWindowTitle(ui::ToQString(
        graph_ ? FileCaption("Lap Times - " + name, graph_->Files(), graph_->Session())
               : "Lap Times - "));
}

void TLTForm::LayoutGrid()
{
    // The rows the markers make (none for those outside the run), read whether or not they
    // were read into the table yet.
    const int n =
        logmodel::VelmoraLoaded()
            ? int(ReadMarkerRows(session_, graph_ ? graph_->Files().GetRunTime(session_) : 0)
                      .size())
            : 0;
    // A table without markers keeps one blank row under the header.
    LTGrid->SetRowCount(1 + std::max(1, n));
    FitColumns();
    const int line = LTGrid->GridLineWidth();
    // With a grid line of 1 pixel, 10 markers need 16 * 11 + 10 = 186 pixels; 20 would need 346
    // and are held at 300, the rest reached by scrolling.
    const int height = std::min(MaxClientHeight, (RowHeight + line) * (n + 1) + 10);
    // The resize comes back through resizeEvent; the flag keeps FormResize from starting another
    // one inside it.
    resizing_ = true;
    ResizeClient(*this, QSize(ClientWidth(height, n + 1), height));
    resizing_ = false;
}

void TLTForm::FitColumns()
{
    // Each column at least its own width, and wider where a text needs it (a long marker name
    // is shown whole, not cut).
    const QFontMetrics metrics(LTGrid->viewport()->font());
    for (int c = 0; c < LapTimesColumns; ++c) {
        int width = ColumnWidths[c];
        // The texts come from markers_ and times_, so a fit made before these are filled can
        // measure little more than the header. That is why the layout has to run again afterwards.
        // The 4 pixels are room beside the text.
        for (int row = 0; row < RowCount(); ++row)
            width = std::max(width, metrics.horizontalAdvance(ui::ToQString(CellText(row, c))) + 4);
        LTGrid->SetColWidth(c, width);
    }
}

int TLTForm::ClientWidth(int clientHeight, int rows) const
{
    const int line = LTGrid->GridLineWidth();
    int client = 5 + 2 * LTGrid->frameWidth();
    for (int c = 0; c < LapTimesColumns; ++c)
        client += LTGrid->ColWidth(c) + line;
    // The rows passed in include the header. At a height of 300 with a frame of 1 and a line of 1,
    // 298 / 16 gives 18 whole rows, so a table of 21 rows gets the scroll bar's width added.
    const int visible = (clientHeight - 2 * LTGrid->frameWidth()) / (RowHeight + line);
    if (rows > visible)
        client += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return client;
}

void TLTForm::FormResize()
{
    if (resizing_)
        return;
    // The width follows from the columns, so a user's resize keeps only its height. The width
    // still changes with the height when the scroll bar comes or goes.
    const int client = ClientWidth(height(), RowCount());
    if (client == width())
        return;
    resizing_ = true;
    ResizeClient(*this, QSize(client, height()));
    resizing_ = false;
}

void TLTForm::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

void TLTForm::SortMarkers()
{
    const int32_t runTime = graph_ ? graph_->Files().GetRunTime(session_) : 0;
    // The qualified name is needed: inside the class the method of the same name hides the free
    // function. times_ belongs to the old rows until CalculateTimes has run.
    markers_ = graphs::SortMarkers(ReadMarkerRows(session_, runTime));
    LTGrid->SetRowCount(1 + std::max<int>(1, int(markers_.size())));
}

void TLTForm::CalculateTimes()
{
    times_ = CalculateLapTimes(markers_);
}

std::string TLTForm::CellText(int row, int column) const
{
    if (row == 0)
        return LapTimesHeader(column);
    // When samples were lost the header stays and the cells are blank.
    if (Lost())
        return "";
    return LapTimesCell(markers_, times_, row - 1, column);
}

void TLTForm::DrawCell(QPainter* painter, int col, int row, QRect rect, int)
{
    if (!painter)
        return;
    QColor text(Qt::black);
    if (row == 0) {
        painter->fillRect(rect, QColor(0xC0, 0xC0, 0xC0));
    } else {
        painter->fillRect(rect, Qt::white);
        // The blank row of an empty table has no marker behind it and is drawn in black.
        if (row - 1 < int(markers_.size()))
            text = QColor::fromRgb(MarkerSourceColour(markers_[size_t(row - 1)].Source));
    }
    painter->setPen(text);
    DrawCellText(*painter, rect, ui::ToQString(CellText(row, col)));
    painter->setPen(Qt::black);
}

void TLTForm::MarkersWritten()
{
    // The calls below can lead to this form or the graph being destroyed. The local graph pointer
    // can still be tested when the form, and graph_ with it, no longer exists.
    QPointer<TLTForm> self(this);
    if (!graph_)
        return;
    GraphViewPointer graph = graph_;
    graph->LapMarkersChanged();
    if (graph)
        graph->RefreshLapPlot();
    if (graph) {
        graph->InvalidatePaper();
        graph->Widget().update();
    }
    if (self)
        LTGrid->viewport()->update();
}

void TLTForm::LTGridClick(int column, int row)
{
    if (!graph_ || row < 1 || row > int(markers_.size()))
        return;
    const LapMarkerRow marker = markers_[size_t(row - 1)];
    MarkerWrite written{true, {}};
    bool rebuild = false;
    // The first two columns write the clicked marker's beacon number for the whole file, the last
    // one moves this marker to its next mode. Both bear on the laps, so the graph has to be told
    // through MarkersWritten.
    if (column == 0 || column == 1) {
        written = WriteFileBeacon(session_, logmodel::NormaliseBeaconNumber(marker.Source));
        rebuild = true;
    } else if (column == 5) {
        written = WriteMarkerMode(session_, marker.Item, NextMarkerMode(marker));
        rebuild = true;
    }
    if (!written.Ok) {
        // Nothing was kept: the laps and the changed flag stay as they were.
        logmodel::ErrorBox(written.Error);
        return;
    }
    // Held locally because the form itself may be gone after MarkersWritten; no member may be used
    // from there on.
    GraphViewPointer graph = graph_;
    if (rebuild)
        MarkersWritten();
    if (graph)
        graph->SetModified(true);
}

void TLTForm::LTGridDblClick(int column, int row)
{
    // The last column is left out, as a click there changes the marker's mode. A graph already
    // showing a lap plot is not moved.
    if (!graph_ || row < 1 || row > int(markers_.size()) || column < 0 || column > 4 ||
        graph_->State().LapPlot)
        return;
    const int32_t runTime = graph_->State().RunTime();
    // std::clamp needs a lower bound no greater than the upper one, which the inner max ensures
    // for a negative run time.
    const auto clampToRun = [runTime](int32_t t) { return std::clamp(t, 0, std::max(0, runTime)); };
    const int32_t t1 = clampToRun(markers_[size_t(row - 1)].Time);
    // Rows count from 1, so markers_[row] is the marker after the clicked one; the last marker's
    // range ends with the run. With markers at 60000 and 150000 in a run of 200000, row 1 shows
    // 60000 to 150000 and row 2 shows 150000 to 200000.
    const int32_t t2 =
        size_t(row) < markers_.size() ? clampToRun(markers_[size_t(row)].Time) : runTime;
    // A graph outside a work area has no sub-window; it then only gets the focus and the new
    // range.
    if (QMdiSubWindow* sub = graph_->SubWindow()) {
        sub->showNormal();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    graph_->Widget().setFocus();
    graph_->GotoTime(t1, t2);
}

void TLTForm::LTGridRightPress(int column, int row)
{
    // Cleared first, so that a press on the header or below the rows leaves Delete and Edit
    // disabled instead of acting on an earlier row.
    customSelected_ = false;
    selectedRow_ = -1;
    if (row < 1 || row > int(markers_.size()))
        return;
    // The column is clamped so that a press outside the columns still picks the row.
    LTGrid->FocusCell(std::clamp(column, 0, LapTimesColumns - 1), row);
    selectedRow_ = row;
    customSelected_ = markers_[size_t(row - 1)].Source == CustomSource;
}

void TLTForm::PopupMenu1Popup()
{
    Delete->setEnabled(customSelected_);
    EditCustomMarker->setEnabled(customSelected_);
}

PrintedTable TLTForm::Table() const
{
    // The cell callback holds this form, so the table must not outlive it.
    return {windowTitle(), RowCount(), PrintedColumns,
            [this](int r, int c) { return CellText(r, c); }};
}

void TLTForm::Print2Click()
{
    if (!ui::RunPrinterSetup(this))
        return;
    std::string error;
    if (!PrintTable(this, Table(), error))
        logmodel::ErrorBox(error);
}

void TLTForm::PrintWindow(QPrinter& printer, QPainter& painter)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    PrintTableOn(painter, ui::PrinterResolution(printer), Table(), StoredPageHeader(),
                 [&printer] { return printer.newPage(); });
}

std::string TLTForm::ClipboardText() const
{
    // Takes all columns, unlike the printed table, which stops before the last.
    return TableClipboardText(windowTitle().toStdString(), RowCount(), LapTimesColumns,
                              [this](int r, int c) { return CellText(r, c); });
}

void TLTForm::CopytoClipboard1Click()
{
    QGuiApplication::clipboard()->setText(ui::ToQString(ClipboardText()));
}

void TLTForm::StayOnTopClick()
{
    // The action toggled its check mark already.
    bool on = StayOnTop->isChecked();
    // Stored as well as applied, because showEvent of the next lap times window reads it.
    logmodel::RegBool(logmodel::ProgramName, "Windows", "LapStayOnTop", on, true);
    ApplyStayOnTop(on);
}

void TLTForm::ApplyStayOnTop(bool on)
{
    // setChecked does not emit triggered, so this cannot run StayOnTopClick again.
    StayOnTop->setChecked(on);
    // The parent tells the present state: a sub-window means the form is in the work area. Asking
    // for the state it is already in therefore moves nothing.
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (on && sub) {
        area_ = sub->mdiArea();
        // The place on the screen is taken before setParent, which moves the form out of the
        // sub-window and hides it; this is also why show is needed afterwards.
        const QRect place(sub->mapToGlobal(QPoint(0, 0)), size());
        QWidget* top = area_ ? area_->window() : nullptr;
        setParent(top, Qt::Tool | Qt::WindowStaysOnTopHint);
        // Deleted only after the form has left it, or the form would go with it as its child. The
        // deletion waits for the event loop.
        sub->deleteLater();
        setGeometry(place);
        show();
    } else if (!on && !sub && area_) {
        const QRect place = geometry();
        QMdiSubWindow* child = area_->addSubWindow(this);
        child->setAttribute(Qt::WA_DeleteOnClose);
        child->move(area_->viewport()->mapFromGlobal(place.topLeft()));
        // The sub-window's frame is added so that the form keeps its size: a form of 400 by 200 in
        // a sub-window of 408 by 230 adds 8 and 30.
        child->resize(place.size() + (child->size() - size()));
        show();
    }
}

void TLTForm::DeleteClick()
{
    if (!customSelected_ || selectedRow_ < 1 || selectedRow_ > int(markers_.size()))
        return;
    const MarkerWrite written = DeleteMarker(session_, markers_[size_t(selectedRow_ - 1)].Item);
    if (!written.Ok) {
        logmodel::ErrorBox(written.Error);
        return;
    }
    // Reset before the graph is told: the row number may name another marker after the deletion,
    // and the form may not survive the call.
    customSelected_ = false;
    MarkersWritten();
}

void TLTForm::EditCustomMarkerClick()
{
    if (!graph_ || !customSelected_ || selectedRow_ < 1 || selectedRow_ > int(markers_.size()))
        return;
    // A copy, because the dialog runs its own event loop, in which markers_ can be read anew and a
    // reference would dangle.
    const LapMarkerRow marker = markers_[size_t(selectedRow_ - 1)];
    TAdjustCMTime dialog(marker.Time, graph_->Files().GetRunTime(session_), this);
    // Leaving the dialog by any way other than OK writes nothing.
    if (ui::ExecModal(dialog) != ui::mrOk)
        return;
    const MarkerWrite written = WriteMarkerTime(session_, marker.Item, dialog.Time());
    if (!written.Ok) {
        logmodel::ErrorBox(written.Error);
        return;
    }
    MarkersWritten();
}

void TLTForm::LapsChanged(GraphView&)
{
    // The order matters: the times need the sorted rows, and the layout measures the finished
    // texts.
    SortMarkers();
    CalculateTimes();
    LayoutGrid();
    Retitle();
    LTGrid->viewport()->update();
}

void TLTForm::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!firstPaint_)
        return;
    // ApplyStayOnTop shows the form again and so comes back here; with the flag cleared first, the
    // stored setting is applied once only.
    firstPaint_ = false;
    // Applied once the window is up: it may leave the work area.
    const bool on = StoredStayOnTop();
    StayOnTop->setChecked(on);
    // Queued, so the form is not given a new parent in the middle of its own show event. The check
    // mark is read when the call runs, so a change made in between counts, and Qt drops the call
    // if the form is gone.
    if (on)
        QMetaObject::invokeMethod(
            this, [this] { ApplyStayOnTop(StayOnTop->isChecked()); }, Qt::QueuedConnection);
}

bool TLTForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == LTGrid->viewport()) {
        const auto type = event->type();
        if (type == QEvent::MouseButtonDblClick || type == QEvent::MouseButtonPress ||
            type == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            const QPoint cell = LTGrid->MouseToCell(mouse->position().toPoint());
            if (type == QEvent::MouseButtonDblClick) {
                LTGridDblClick(cell.x(), cell.y());
                // The double-click ends here and does not reach the grid.
                return true;
            }
            if (type == QEvent::MouseButtonPress && mouse->button() == Qt::RightButton) {
                LTGridRightPress(cell.x(), cell.y());
                // The press goes on to its usual handling; the row is already chosen when the menu
                // is asked for.
                return false;
            }
            if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton)
                LTGridClick(cell.x(), cell.y());
        }
    }
    return QWidget::eventFilter(watched, event);
}

TLTForm* ShowLapTimes(GraphView& graph)
{
    // A graph has at most one such form; a second request shows the existing one again with its
    // rows as they are.
    auto* form = qobject_cast<TLTForm*>(graph.OwnedWindowOf(OwnedWindow::LapTimes));
    if (!form) {
        const logmodel::SessionHandle session = graph.Session();
        if (!logmodel::VelmoraLoaded()) {
            logmodel::ErrorBox(NoMarkers);
            return nullptr;
        }
        // Markers outside the run (named at the open) make no row; a file with no other has
        // none to analyse.
        if (ReadMarkerRows(session, graph.Files().GetRunTime(session)).empty()) {
            logmodel::ErrorBox(NoMarkers);
            return nullptr;
        }
        form = new TLTForm(graph);
        AddOwnedWindow(graph, OwnedWindow::LapTimes, form);
        // The session must be set before the layout and the sort, as both read the marker rows
        // through it.
        form->SetSession(session);
        form->LayoutGrid();
        form->SortMarkers();
        form->CalculateTimes();
    }
    ShowInWorkArea(*form);
    // Sized once shown: the sub-window lays its form out at its first show.
    form->LayoutGrid();
    form->LTGrid->viewport()->update();
    return form;
}

// ---- the custom marker time dialog ----

TAdjustCMTime::TAdjustCMTime(int32_t time, int32_t runTime, QWidget* parent)
    : QDialog(parent), stepper_(time, runTime)
{
    setObjectName(QStringLiteral("AdjustCMTime"));
    setWindowTitle(QString());
    auto* label = new QLabel(QStringLiteral("Adjust Custom Marker Time"), this);
    Edit = new QLineEdit(this);
    Edit->setObjectName(QStringLiteral("Edit"));
    // The time can be changed only through the buttons, so the stepper, which is given the run
    // time, sees every change.
    Edit->setReadOnly(true);
    UpBtn = new QToolButton(this);
    UpBtn->setObjectName(QStringLiteral("UpBtn"));
    UpBtn->setArrowType(Qt::UpArrow);
    DownBtn = new QToolButton(this);
    DownBtn->setObjectName(QStringLiteral("DownBtn"));
    DownBtn->setArrowType(Qt::DownArrow);
    for (QToolButton* button : {UpBtn, DownBtn}) {
        // Held down, the button repeats and the step grows.
        button->setAutoRepeat(true);
        button->setAutoRepeatDelay(300);
        // The first repeat comes after 300 ms, then 20 follow each second.
        button->setAutoRepeatInterval(50);
        connect(button, &QToolButton::clicked, this,
                [this, button] { UpDownClick(button == UpBtn); });
        connect(button, &QToolButton::released, this, [this, button] {
            // Auto-repeat releases between repeats too; only the real release counts.
            if (!button->isDown())
                UpDownMouseUp();
        });
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OKBtn"));
    // Enter accepts. There is no cancel button: closing the dialog or pressing Escape rejects it.
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);

    auto* upDown = new QVBoxLayout;
    upDown->setSpacing(0);
    upDown->addWidget(UpBtn);
    upDown->addWidget(DownBtn);
    auto* row = new QHBoxLayout;
    row->addWidget(Edit, 1);
    row->addLayout(upDown);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addLayout(row);
    layout->addWidget(ok, 0, Qt::AlignCenter);
    ShowTime();
}

void TAdjustCMTime::UpDownClick(bool up)
{
    // The stepper holds the time and the text is only its display, so ShowTime has to follow each
    // step.
    stepper_.Click(up);
    ShowTime();
}

void TAdjustCMTime::UpDownMouseUp()
{
    // Ends the run of repeated clicks, so that the next press does not go on with the grown step.
    stepper_.Release();
}

void TAdjustCMTime::ShowTime()
{
    Edit->setText(ui::ToQString(MarkerTimeText(stepper_.Time())));
}

} // namespace qyr::graphs
