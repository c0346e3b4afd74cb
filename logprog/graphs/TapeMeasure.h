#pragma once

// The tape measure of a graph window ("Measure"): a stay-on-top tool window whose grid shows
// the time from a reference to the graph's cursor and, per values-grid row, how much the
// row's value changed since the reference. The graph owns it, draws its reference line on
// the paper and refreshes it as the cursor moves.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/TapeMeasureModel.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QPainter;

namespace qyr::components {
class TDrawGrid;
}

namespace qyr::graphs {

inline constexpr char MeasureHintText[] =
    "Click the graph to start the tape there, then drag or move the cursor: each row shows "
    "the change since the start. Space starts it again at the cursor.";
// Pixels kept clear at a cell's right, between a name and its value.
inline constexpr int MeasureCellGap = 6;

class TMeasure : public QWidget, public OwnedByGraph, public LinkedWindow
{
    Q_OBJECT

public:
    // FormCreate: the graph it measures, which owns it.
    explicit TMeasure(GraphView& graph);

    // Takes the reference at that time: the grid sized to the values grid, one value per row.
    void Start(int32_t referenceTime);
    // Column 0 or 1 of a data row.
    ValueCell CellText(int32_t dataRow, int32_t column);
    // The header's time text.
    std::string HeaderText() const { return MeasureHeaderText(tape_); }
    int32_t ReferenceX(int32_t right, int32_t left);
    // Repaints the grid with the graph's current cursor time.
    void Repaint();
    void FormResize();
    // Erases the reference line and leaves the graph without an open tape measure; the
    // window closes (and goes).
    void FormClose();
    // Shown and started: the graph draws its line from now on.
    void MarkOpen() { open_ = true; }
    bool IsOpen() const { return open_; }

    void RefreshFromGraph(GraphView& graph) override;
    GraphWindowLink* OwningGraph() const override;
    GraphView* Graph() const { return graph_.get(); }
    const TapeMeasureState& Tape() const { return tape_; }
    // The grid's texts as shown, row by row ("Time" first).
    QStringList GridTexts();

    components::TDrawGrid* MeasureGrid = nullptr;
    QLabel* Hint = nullptr;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void MeasureGridDrawCell(QPainter* painter, int col, int row, QRect rect, int state);

    GraphViewPointer graph_;
    TapeMeasureState tape_;
    bool open_ = false;
};

// The graph's ShowTapeMeasure: a tape measure made and started at the cursor when the graph
// has none open; an open one is left as it is.
TMeasure* ShowTapeMeasure(GraphView& graph);
// The graph's open tape measure, or null.
TMeasure* OpenTapeMeasure(const GraphView& graph);

} // namespace qyr::graphs
