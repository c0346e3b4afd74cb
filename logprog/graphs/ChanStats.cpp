/*
 * Shows the statistics of a graph's channels over its zoom range in a grid window, and holds the
 * helpers that keep sub-windows inside the work area. SetSession fills the group list and
 * channels_, Calculate fills the cache, and CellText joins the two for drawing, column fitting,
 * clipboard and printing. Grid row r stands for channels_[r - 1], whose second member is the index
 * into the cached statistics. New figures change the texts, so Calculate comes before FitColumns,
 * and that before the window's width is set.
 */
#include "logprog/graphs/ChanStats.h"

#include "logprog/graphs/GraphModel.h"

#include "common/components/ColumnFit.h"
#include "common/components/DrawGrid.h"
#include "logprog/model/LogMessages.h"
#include "platform/ui/Printing.h"
#include "platform/ui/ScriptedUi.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QChildEvent>
#include <QClipboard>
#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPrinter>
#include <QStyle>
#include <QVBoxLayout>

namespace qyr::graphs {

namespace {

// The narrowest a column gets; each grows to its widest text.
constexpr int ColumnWidth = 70;
// Beside a cell's text: the pixel DrawCellText keeps on either side and a little room.
constexpr int TextMargins = 6;
constexpr int RowHeight = 15;
// Longer channel lists scroll instead of making the window taller.
constexpr int MaxClientHeight = 300;

// Red sits in the lowest byte: 0x0000FF becomes QColor(255, 0, 0).
QColor ToQColor(Colour c)
{
    return QColor(int(c & 0xFF), int(c >> 8 & 0xFF), int(c >> 16 & 0xFF));
}

} // namespace

void DrawCellText(QPainter& painter, const QRect& rect, const QString& text)
{
    // Centred when it fits, else from the left edge (a long name keeps its start); at the top.
    const int width = painter.fontMetrics().horizontalAdvance(text);
    const Qt::Alignment across = width < rect.width() ? Qt::AlignHCenter : Qt::AlignLeft;
    painter.drawText(rect.adjusted(1, 0, -1, 0), int(across | Qt::AlignTop), text);
}

void ShowInWorkArea(QWidget& window)
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(window.parentWidget())) {
        sub->show();
        // Restored before the next call, because KeepInsideWorkArea leaves minimised windows
        // alone.
        if (sub->isMinimized())
            sub->showNormal();
        KeepInsideWorkArea(*sub);
        sub->raise();
    }
    window.show();
}

void KeepInsideWorkArea(QMdiSubWindow& sub)
{
    QMdiArea* area = sub.mdiArea();
    if (!area || sub.isMaximized() || sub.isMinimized())
        return;
    // The work area places a new window after the last one, which can leave most of it outside:
    // it moves back in as far as its size allows, its top left corner always in sight.
    const QRect room = area->viewport()->rect();
    QPoint at = sub.pos();
    // QRect::right() is left + width - 1, hence the + 1. In an area 800 wide, a window 300 wide at
    // x 600 moves to 500; one 900 wide gets -100 from the min, which the max lifts to 0.
    at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - sub.width())));
    at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - sub.height())));
    if (at != sub.pos())
        sub.move(at);
}

namespace {

// Watches a work area and its sub-windows for KeepWindowsInsideWorkArea.
class WorkAreaKeeper : public QObject
{
public:
    // The area is the parent and deletes the keeper. The object name is what
    // KeepWindowsInsideWorkArea searches for, so the two strings must stay the same.
    explicit WorkAreaKeeper(QMdiArea& area)
        : QObject(&area), area_(area), viewport_(area.viewport())
    {
        setObjectName(QStringLiteral("WorkAreaKeeper"));
        area.viewport()->installEventFilter(this);
        for (QMdiSubWindow* sub : area.subWindowList())
            sub->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Compared with the viewport kept: while the area is destroyed its windows leave the
        // viewport, and the area can no longer be asked for it.
        if (watched == viewport_) {
            // Polished, a new sub-window is whole (when added it is still being made) and not
            // yet shown.
            if (event->type() == QEvent::ChildPolished) {
                if (auto* sub =
                        qobject_cast<QMdiSubWindow*>(static_cast<QChildEvent*>(event)->child())) {
                    // A window may already carry the filter from the constructor or an earlier
                    // polish; taking it off first leaves exactly one installation.
                    sub->removeEventFilter(this);
                    sub->installEventFilter(this);
                }
            } else if (event->type() == QEvent::Resize || event->type() == QEvent::Show) {
                // The area places windows added before its first show only in its own show.
                KeepAllLater();
            }
            // False lets the event go on to its receiver: the keeper only watches.
            return false;
        }
        auto* sub = qobject_cast<QMdiSubWindow*>(watched);
        if (sub && (event->type() == QEvent::Show || event->type() == QEvent::Resize))
            KeepLater(sub);
        return false;
    }

private:
    // After the events already posted: the layouts a show or a resize sets off settle first.
    void KeepLater(QMdiSubWindow* sub)
    {
        // Queued calls can outlive their window, so the lambda holds a QPointer and tests it; with
        // the keeper as context, Qt drops the call when the keeper itself is gone.
        QMetaObject::invokeMethod(
            this,
            [sub = QPointer<QMdiSubWindow>(sub)] {
                if (sub && sub->isVisible())
                    KeepInsideWorkArea(*sub);
            },
            Qt::QueuedConnection);
    }
    void KeepAllLater()
    {
        for (QMdiSubWindow* sub : area_.subWindowList())
            KeepLater(sub);
    }

    QMdiArea& area_;
    // Only compared as an address, never dereferenced, so it may be used while the area is being
    // torn down.
    const QObject* viewport_;
};

} // namespace

void KeepWindowsInsideWorkArea(QMdiArea& area)
{
    // A second call for the same area finds the first keeper and does nothing. Only direct
    // children count, so the keeper of an area nested deeper is not mistaken for this one's.
    if (!area.findChild<QObject*>(QStringLiteral("WorkAreaKeeper"), Qt::FindDirectChildrenOnly))
        new WorkAreaKeeper(area);
}

void ResizeClient(QWidget& form, QSize client)
{
    // The sub-window's frame and title bar are its contents margins.
    if (auto* sub = qobject_cast<QMdiSubWindow*>(form.parentWidget())) {
        // A maximised window (opened so beside a maximised one) fills the work area: its
        // form keeps the sub-window's size, or it would be drawn small in the corner.
        if (sub->isMaximized())
            return;
        const QMargins frame = sub->contentsMargins();
        // With margins of 4 left and right, a client 400 wide needs an outer width of 408. If the
        // area is only 350 wide, the outer width becomes 350 and the form gets 342, since client
        // is worked out again from the bounded size.
        const QSize around(frame.left() + frame.right(), frame.top() + frame.bottom());
        QSize outer = client + around;
        // Never larger than the area: a window past its edge hides its last rows and frame.
        if (QMdiArea* area = sub->mdiArea())
            outer = outer.boundedTo(area->viewport()->size());
        sub->resize(outer);
        KeepInsideWorkArea(*sub);
        client = outer - around;
    }
    form.resize(client);
}

void AddOwnedWindow(GraphView& graph, OwnedWindow kind, QWidget* window)
{
    QMdiSubWindow* graphWindow = graph.SubWindow();
    // Without a work area the window stays a plain one and is only recorded with the graph.
    if (QMdiArea* area = graphWindow ? graphWindow->mdiArea() : nullptr) {
        QMdiSubWindow* sub = area->addSubWindow(window);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        // While it is active the graph's commands stay enabled for its graph.
        GraphViewPointer owner(graph);
        // The window is the connection's context, so the connection ends with it; the graph can go
        // earlier, which is why owner is tested on each activation.
        QObject::connect(area, &QMdiArea::subWindowActivated, window,
                         [owner, sub](QMdiSubWindow* active) {
                             if (active == sub && owner)
                                 owner->EnableActions(true);
                         });
    }
    graph.SetOwnedWindow(kind, window);
}

TStats::TStats(GraphView& graph, QWidget* parent) : QWidget(parent), graph_(graph)
{
    setObjectName(QStringLiteral("Stats"));
    setAttribute(Qt::WA_DeleteOnClose);
    GroupPanel = new QWidget(this);
    GroupPanel->setObjectName(QStringLiteral("GroupPanel"));
    auto* panelLayout = new QHBoxLayout(GroupPanel);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    panelLayout->addWidget(new QLabel(QStringLiteral("Show "), GroupPanel));
    OPGroupBox = new QComboBox(GroupPanel);
    OPGroupBox->setObjectName(QStringLiteral("OPGroupBox"));
    OPGroupBox->addItem(QStringLiteral("All"));
    panelLayout->addWidget(OPGroupBox, 1);

    StatGrid = new components::TDrawGrid(this);
    StatGrid->setObjectName(QStringLiteral("StatGrid"));
    StatGrid->SetColCount(StatsColumns);
    StatGrid->SetDefaultColWidth(ColumnWidth);
    StatGrid->SetDefaultRowHeight(RowHeight);
    for (int c = 0; c < StatsColumns; ++c)
        StatGrid->SetColWidth(c, ColumnWidth);
    // One header row and one data row; LayoutGrid sets the real count once the channels are known.
    StatGrid->SetRowCount(2);
    StatGrid->SetFixedRows(1);
    StatGrid->SetFixedCols(1);
    StatGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    StatGrid->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    StatGrid->setContextMenuPolicy(Qt::CustomContextMenu);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(GroupPanel);
    layout->addWidget(StatGrid, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    QAction* print = PopupMenu1->addAction(QStringLiteral("Print"));
    print->setObjectName(QStringLiteral("Print"));
    QAction* copy = PopupMenu1->addAction(QStringLiteral("&Copy to Clipboard"));
    copy->setObjectName(QStringLiteral("Paste1"));
    copy->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Added to the window as well as the menu, so that the shortcut works while the window or one
    // of its children has the focus and the menu is closed.
    addAction(copy);
    connect(print, &QAction::triggered, this, [this] { PrintClick(); });
    connect(copy, &QAction::triggered, this, [this] { Paste1Click(); });
    connect(StatGrid, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        // PopupMenu1Popup: a minimised window comes back first.
        if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget()); sub && sub->isMinimized())
            sub->showNormal();
        raise();
        PopupMenu1->popup(StatGrid->viewport()->mapToGlobal(at));
    });

    connect(StatGrid, &components::TDrawGrid::OnDrawCell, this, &TStats::DrawCell);
    connect(OPGroupBox, &QComboBox::currentIndexChanged, this, &TStats::OPGroupBoxChange);
    // Mouse events of a scrolling widget arrive at its viewport, so the filter for double clicks
    // goes there and not on the grid.
    StatGrid->viewport()->installEventFilter(this);
    Retitle();
    ui::AddDumpLines(this, [this] {
        QStringList lines;
        // Each line is the word stats and the row's cells joined by a bar, the header row first.
        for (int row = 0; row < RowCount(); ++row) {
            QStringList fields{QStringLiteral("stats")};
            for (int c = 0; c < StatsColumns; ++c)
                fields << ui::ToQString(CellText(row, c));
            lines << fields.join(u'|');
        }
        return lines;
    });
}

GraphWindowLink* TStats::OwningGraph() const
{
    return graph_.get();
}

void TStats::Retitle()
{
    if (!graph_) {
        setWindowTitle(ui::ToQString("Statistics - "));
        return;
    }
    // A changed file's distances would read as zeros: its caption names no range.
    logmodel::TDA* tda = nullptr;
    const bool lost = graph_->Files().GetDataAccess(session_, tda) && tda && SamplesLost(*tda);
    const std::string range = GraphRangeText(graph_->State(), graph_->Files(), !lost);
    setWindowTitle(ui::ToQString(FileCaption("Statistics - " + range, graph_->Files(), session_)));
}

// Leaves the statistics as they were: a caller must follow with Calculate, as ShowStatistics does,
// or the cells have no figures for the new session.
void TStats::SetSession(logmodel::SessionHandle session)
{
    session_ = session;
    {
        // Clearing and refilling the box changes its current index, and each change would run
        // OPGroupBoxChange on a half-filled list. FillChannels runs once below instead.
        const QSignalBlocker quiet(OPGroupBox);
        OPGroupBox->clear();
        // Index 0 is all channels and the output groups start at 1. FillChannelList and the cache
        // are given this index as it stands, so the order of the entries matters.
        OPGroupBox->addItem(QStringLiteral("All"));
        logmodel::TDA* tda = nullptr;
        if (graph_ && graph_->Files().GetDataAccess(session_, tda) && tda)
            for (const std::string& name : OutputGroupNames(session_))
                OPGroupBox->addItem(ui::ToQString(name));
        OPGroupBox->setCurrentIndex(0);
    }
    FillChannels();
    Retitle();
}

void TStats::FillChannels()
{
    // Emptied first, so a file that cannot be reached leaves no channels and LayoutGrid hides the
    // grid.
    channels_.clear();
    logmodel::TDA* tda = nullptr;
    if (graph_ && graph_->Files().GetDataAccess(session_, tda) && tda)
        logmodel::FillChannelList(*tda, channels_, OPGroupBox->currentIndex(), session_);
    LayoutGrid();
}

void TStats::OPGroupBoxChange(int)
{
    // FillChannels already fits the columns, but with the cache still holding the former group's
    // figures. They are fitted again after Calculate, and FormResize then follows the new widths.
    FillChannels();
    Calculate();
    FitColumns();
    FormResize();
    StatGrid->viewport()->update();
}

void TStats::Calculate()
{
    logmodel::TDA* tda = nullptr;
    // A file no longer open keeps what was calculated; one changed on disk shows none of it
    // (CellText), and its samples would read as zeros.
    if (!graph_ || !graph_->Files().GetDataAccess(session_, tda) || !tda || SamplesLost(*tda))
        return;
    const GraphState& state = graph_->State();
    // The range, the real-values setting and the group go in together because each affects the
    // result. The figures are read later through cache_.Stats().
    cache_.Get(*tda, state.ZoomStart, state.ZoomEnd, state.RealValues, OPGroupBox->currentIndex());
}

void TStats::FitColumns()
{
    components::FitGridColumns(
        *StatGrid, [this](int column, int row) { return ui::ToQString(CellText(row, column)); },
        TextMargins, std::vector<int>(StatsColumns, ColumnWidth));
}

void TStats::LayoutGrid()
{
    // With no channels the grid still keeps one row below its header, while RowCount gives 1; the
    // grid is hidden then.
    StatGrid->SetRowCount(1 + std::max<int>(1, int(channels_.size())));
    FitColumns();
    StatGrid->setVisible(!channels_.empty());
    const int line = StatGrid->GridLineWidth();
    const int rows = 1 + int(channels_.size());
    const int panel = GroupPanel->sizeHint().height();
    // With a grid line of 1 and a panel 26 high, 10 channels give 16 * 11 + 26 + 10 = 212. 20
    // channels would give 372 and are held at 300.
    const int height = std::min(MaxClientHeight, (RowHeight + line) * rows + panel + 10);
    ResizeClient(*this, QSize(ClientWidth(height), height));
}

int TStats::ClientWidth(int clientHeight) const
{
    const int line = StatGrid->GridLineWidth();
    int client = components::GridColumnsWidth(*StatGrid) + 5 * line + 2 * StatGrid->frameWidth();
    const int rows = 1 + int(channels_.size());
    const int gridHeight = clientHeight - GroupPanel->sizeHint().height();
    // Whole rows that fit. At a client height of 300, with a panel of 26, a frame of 1 and a line
    // of 1, that is 272 / 16 = 17, so 21 rows need the scroll bar. Its width is added because the
    // horizontal bar is off and a covered last column could not be scrolled to.
    const int visible = (gridHeight - 2 * StatGrid->frameWidth()) / (RowHeight + line);
    if (rows > visible)
        client += style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    return client;
}

void TStats::FormResize()
{
    if (laying_)
        return;
    // The height is kept and only the width follows, since the height decides whether a scroll bar
    // takes up room.
    const int client = ClientWidth(height());
    if (client == width())
        return;
    // ResizeClient can come straight back here through resizeEvent; the flag ends that inner call.
    laying_ = true;
    ResizeClient(*this, QSize(client, height()));
    laying_ = false;
}

void TStats::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    FormResize();
}

int TStats::RowCount() const
{
    return 1 + int(channels_.size());
}

std::string TStats::CellText(int row, int column) const
{
    if (row == 0)
        return StatsHeader(column);
    if (row < 1 || row > int(channels_.size()) || column < 0 || column >= StatsColumns)
        return "";
    const auto& [name, channel] = channels_[size_t(row - 1)];
    logmodel::TDA* tda = nullptr;
    // Names need an open file, figures only the cache. A closed file therefore keeps its figures
    // and loses its names, while one changed on disk keeps its names and loses its figures.
    const bool open = graph_ && graph_->Files().GetDataAccess(session_, tda) && tda;
    if (column == 0)
        return open ? name : "";
    const auto& stats = cache_.Stats();
    // The statistics are indexed by channel number, not by row. They may still be empty, as when
    // SetSession lays out the grid before the first Calculate.
    if (channel < 0 || size_t(channel) >= stats.size() || (open && SamplesLost(*tda)))
        return "";
    return StatsRowTexts(name, stats[size_t(channel)])[size_t(column)];
}

Colour TStats::RowColour(int row) const
{
    if (row < 1 || row > int(channels_.size()) || !graph_)
        return 0x000000;
    // A copy, so the graph's own state stays untouched. The plots put into it are those last
    // handed over by SetPlots or RefreshFromGraph, so colours change only with the next of these
    // calls.
    GraphState state = graph_->State();
    state.Plots = plots_;
    return StatsRowColour(state, graph_->Files(), channels_[size_t(row - 1)].second);
}

void TStats::DrawCell(QPainter* painter, int col, int row, QRect rect, int state)
{
    if (!painter)
        return;
    painter->fillRect(rect, (state & components::TDrawGrid::gdFixed) ? palette().button()
                                                                     : palette().base());
    // RowColour gives black for the header row; in a channel's row the name and the figures share
    // one colour.
    painter->setPen(ToQColor(RowColour(row)));
    DrawCellText(*painter, rect, ui::ToQString(CellText(row, col)));
}

void TStats::StatGridDblClick(int column, int row)
{
    if (!graph_ || row < 1 || row > int(channels_.size()))
        return;
    const auto& stats = cache_.Stats();
    const int32_t channel = channels_[size_t(row - 1)].second;
    // The same bounds as in CellText: a row can be listed before its figures exist.
    if (channel < 0 || size_t(channel) >= stats.size())
        return;
    const int32_t t = StatsGotoTime(stats[size_t(channel)], column);
    // A negative time means the column has nowhere to go, and the graph is left as it is.
    if (t < 0)
        return;
    // The graph's window is restored and activated before it takes the focus, so the jump happens
    // in sight.
    if (QMdiSubWindow* sub = graph_->SubWindow()) {
        sub->showNormal();
        if (QMdiArea* area = sub->mdiArea())
            area->setActiveSubWindow(sub);
    }
    graph_->Widget().setFocus();
    graph_->GotoTime(t);
}

std::string TStats::ClipboardText() const
{
    return TableClipboardText(windowTitle().toStdString(), RowCount(), StatsColumns,
                              [this](int r, int c) { return CellText(r, c); });
}

void TStats::Paste1Click()
{
    QGuiApplication::clipboard()->setText(ui::ToQString(ClipboardText()));
}

PrintedTable TStats::Table() const
{
    // The table holds a function that reads this window's cells when asked, not a copy of the
    // texts, so it must not outlive the window.
    return {windowTitle(), RowCount(), StatsColumns,
            [this](int r, int c) { return CellText(r, c); }};
}

void TStats::PrintClick()
{
    // Leaving the printer set-up without accepting prints nothing and shows no message.
    if (!ui::RunPrinterSetup(this))
        return;
    std::string error;
    if (!PrintTable(this, Table(), error))
        logmodel::ErrorBox(error);
}

void TStats::PrintWindow(QPrinter& printer, QPainter& painter)
{
    printer.setPageOrientation(QPageLayout::Portrait);
    // The printing routine asks for each further page through this function, so it needs no
    // knowledge of the printer.
    PrintTableOn(painter, ui::PrinterResolution(printer), Table(), StoredPageHeader(),
                 [&printer] { return printer.newPage(); });
}

void TStats::RefreshFromGraph(GraphView& graph)
{
    // Taken before the repaint, because RowColour works from this copy. The channel list is not
    // filled again here; a new session has to come through SetSession.
    plots_ = graph.State().Plots;
    Calculate();
    FitColumns();
    FormResize();
    StatGrid->viewport()->update();
    Retitle();
}

bool TStats::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == StatGrid->viewport() && event->type() == QEvent::MouseButtonDblClick) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const QPoint cell = StatGrid->MouseToCell(mouse->position().toPoint());
        // The cell's x is the column and its y the row. Header clicks and rows past the last
        // channel are turned away in StatGridDblClick.
        StatGridDblClick(cell.x(), cell.y());
        // True keeps the double click from the grid's own handling.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

TStats* ShowStatistics(GraphView& graph)
{
    // An existing window is only brought to the front and laid out again; its figures are kept
    // current by RefreshFromGraph.
    auto* stats = qobject_cast<TStats*>(graph.OwnedWindowOf(OwnedWindow::Statistics));
    if (!stats) {
        stats = new TStats(graph);
        // Placed in the work area before SetSession, whose layout sizes the sub-window around the
        // form; without one, ResizeClient would size the form alone.
        AddOwnedWindow(graph, OwnedWindow::Statistics, stats);
        stats->SetSession(graph.Session());
        stats->SetPlots(graph.State().Plots);
        stats->Calculate();
    }
    ShowInWorkArea(*stats);
    // Sized once shown: the sub-window lays its form out at its first show.
    stats->LayoutGrid();
    stats->StatGrid->viewport()->update();
    return stats;
}

} // namespace qyr::graphs
