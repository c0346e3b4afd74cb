#pragma once

// The lap times window of one graph window: the lap markers of the graph's file in time order
// with their time, the time since the previous marker, split and lap times and mode. Clicks
// choose the beacon and cycle a marker's mode, a double click zooms the graph onto a marker's
// span, the popup deletes and re-times custom markers. The graph owns it (at most one). Also
// the custom marker time dialog.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/LapTimesModel.h"
#include "logprog/graphs/TablePrint.h"

#include "platform/ui/Printing.h"

#include <QDialog>
#include <QMdiArea>
#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

class QAction;
class QLineEdit;
class QMenu;
class QToolButton;

namespace qyr::components {
class TDrawGrid;
}

namespace qyr::graphs {

class TLTForm : public QWidget,
                public OwnedByGraph,
                public LapListWindow,
                public ui::PrintableWindow
{
    Q_OBJECT

public:
    // FormCreate: the graph it belongs to; the caption names the graph's file.
    explicit TLTForm(GraphView& graph, QWidget* parent = nullptr);

    void SetSession(logmodel::SessionHandle session) { session_ = session; }
    // Rows for the file's markers and the window's size for them.
    void LayoutGrid();
    // The markers read again, in time order.
    void SortMarkers();
    void CalculateTimes();
    void FormResize();

    std::string CellText(int row, int column) const;
    int RowCount() const { return 1 + int(markers_.size()); }
    const std::vector<LapMarkerRow>& Markers() const { return markers_; }

    // A click on a data row: columns 0-1 choose the row's beacon, column 5 cycles its mode.
    void LTGridClick(int column, int row);
    // A double click zooms the graph onto the row's span (not in lap plot mode).
    void LTGridDblClick(int column, int row);
    // The right button's press on a cell: it becomes the selection.
    void LTGridRightPress(int column, int row);
    void PopupMenu1Popup();
    void Print2Click();
    void CopytoClipboard1Click();
    std::string ClipboardText() const;
    void StayOnTopClick();
    // Between a child of the work area and a tool window above it, keeping its place.
    void ApplyStayOnTop(bool on);
    void DeleteClick();
    void EditCustomMarkerClick();
    PrintedTable Table() const;

    void LapsChanged(GraphView& changed) override;
    void PrintWindow(QPrinter& printer, QPainter& painter) override;
    GraphWindowLink* OwningGraph() const override;
    GraphView* Graph() const { return graph_.get(); }

    components::TDrawGrid* LTGrid = nullptr;
    QMenu* PopupMenu1 = nullptr;
    QAction* Print2 = nullptr;
    QAction* CopytoClipboard1 = nullptr;
    QAction* StayOnTop = nullptr;
    QAction* Delete = nullptr;
    QAction* EditCustomMarker = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The first show reads the stay-on-top setting and applies it.
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void DrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    // After a marker write: laps built again (this window with them), the lap plot and the
    // graph redrawn.
    void MarkersWritten();
    // The columns as wide as their texts need, never narrower than their own widths.
    void FitColumns();
    int ClientWidth(int clientHeight, int rows) const;
    // The file no longer holds the samples read from it: its laps are not shown.
    bool Lost() const;
    void Retitle();

    GraphViewPointer graph_;
    QPointer<QMdiArea> area_;
    logmodel::SessionHandle session_ = -1;
    std::vector<LapMarkerRow> markers_;
    std::vector<LapTimeRow> times_;
    int selectedRow_ = -1;
    bool firstPaint_ = true;
    bool customSelected_ = false;
    bool resizing_ = false;
};

// TMainGraph.ShowLapTimes: made once per graph when its file has markers (else the error
// box), shown always. Null when the file has no markers.
TLTForm* ShowLapTimes(GraphView& graph);

// "Adjust Custom Marker Time": the marker's time with an accelerating up-down.
class TAdjustCMTime : public QDialog
{
    Q_OBJECT

public:
    TAdjustCMTime(int32_t time, int32_t runTime, QWidget* parent = nullptr);
    void UpDownClick(bool up);
    void UpDownMouseUp();
    void ShowTime();
    int32_t Time() const { return stepper_.Time(); }

    QLineEdit* Edit = nullptr;
    QToolButton* UpBtn = nullptr;
    QToolButton* DownBtn = nullptr;

private:
    MarkerTimeStepper stepper_;
};

} // namespace qyr::graphs
