#pragma once

// The statistics window of one graph window: minimum with its time, maximum with its time and
// average of every channel of the graph's file (or of one output group) over the graph's zoom
// range. The graph owns it (at most one) and refreshes it after every zoom and cursor move.
#include "logprog/graphs/ChannelStats.h"
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/TablePrint.h"

#include "platform/ui/Printing.h"

#include <QMdiSubWindow>
#include <QPointer>
#include <QWidget>

#include <string>
#include <utility>
#include <vector>

class QComboBox;
class QMdiArea;
class QMenu;

namespace qyr::components {
class TDrawGrid;
}

namespace qyr::graphs {

class TStats : public QWidget, public OwnedByGraph, public LinkedWindow, public ui::PrintableWindow
{
    Q_OBJECT

public:
    // FormCreate: the graph it belongs to (and its owner); the caption names its range.
    explicit TStats(GraphView& graph, QWidget* parent = nullptr);

    // The file's session: the group list ("All" and the output groups), the channels of all.
    void SetSession(logmodel::SessionHandle session);
    void SetPlots(const std::array<std::vector<PlotEntry>, PlotCount>& plots) { plots_ = plots; }
    // The statistics over the graph's zoom range (from the cache when nothing changed).
    void Calculate();
    // The channels of the chosen group, then the grid laid out for them.
    void FillChannels();
    void LayoutGrid();
    void FormResize();
    void OPGroupBoxChange(int index);

    std::string CellText(int row, int column) const;
    // The colour of a row's texts (0x00BBGGRR).
    Colour RowColour(int row) const;
    int RowCount() const;
    // Double click: columns 1-2 go to the minimum's time, 3-4 to the maximum's.
    void StatGridDblClick(int column, int row);
    // Popup "Print": the printer set-up, then the table on the chosen printer.
    void PrintClick();
    // "&Copy to Clipboard".
    void Paste1Click();
    std::string ClipboardText() const;
    PrintedTable Table() const;

    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    void RefreshFromGraph(GraphView& graph) override;
    GraphWindowLink* OwningGraph() const override;
    GraphView* Graph() const { return graph_.get(); }
    const StatsCache& Cache() const { return cache_; }
    const std::vector<std::pair<std::string, int32_t>>& Channels() const { return channels_; }

    QWidget* GroupPanel = nullptr;
    QComboBox* OPGroupBox = nullptr;
    components::TDrawGrid* StatGrid = nullptr;
    QMenu* PopupMenu1 = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void Retitle();
    // Each column as wide as its widest text, head and cells.
    void FitColumns();
    // The client width for that client height: the columns, and a scroll bar when rows hide.
    int ClientWidth(int clientHeight) const;

    GraphViewPointer graph_;
    logmodel::SessionHandle session_ = -1;
    std::array<std::vector<PlotEntry>, PlotCount> plots_;
    std::vector<std::pair<std::string, int32_t>> channels_;
    StatsCache cache_;
    bool laying_ = false;
};

// TMainGraph.ShowStatistics: made once per graph (session, plots, statistics), shown always.
TStats* ShowStatistics(GraphView& graph);

// A grid cell's text: centred at the top, from the left edge when it is wider than the cell.
void DrawCellText(QPainter& painter, const QRect& rect, const QString& text);
// Shows an owned window, in the work area its sub-window, in front and inside the area.
void ShowInWorkArea(QWidget& window);
// Moves a sub-window back inside its work area as far as its size allows.
void KeepInsideWorkArea(QMdiSubWindow& sub);
// From now on the windows of the area stay inside it: one shown or resized (placed by the area
// at its own first show, grown by a late layout) moves back in once its size is settled, and
// all of them when the area shrinks (the main window maximised after they were placed).
void KeepWindowsInsideWorkArea(QMdiArea& area);
// Sizes a window's client area, in the work area its sub-window around it (kept inside, no
// larger than the area).
void ResizeClient(QWidget& form, QSize client);

// An owned window put into the graph's work area beside it: its own sub-window, which closes
// with the window; the graph's record of it empties itself when the window goes.
void AddOwnedWindow(GraphView& graph, OwnedWindow kind, QWidget* window);

} // namespace qyr::graphs
