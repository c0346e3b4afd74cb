#pragma once

// The alarm report of one graph window: every span during which an alarm of the current alarm
// file held over the graph's data file, as a grid of name, reason, start, duration, minimum
// and maximum. A double click moves the graph to the span. The graph owns it (at most one).
#include "logprog/graphs/AlarmEvaluation.h"
#include "logprog/graphs/GraphWindowLink.h"

#include "logprog/model/DataFileLookup.h"

#include <QPointer>
#include <QWidget>

#include <string>
#include <vector>

namespace qyr::components {
class TDrawGrid;
}

namespace qyr::graphs {

class TMainGraph;

class TAlarmForm : public QWidget, public OwnedByGraph
{
    Q_OBJECT

public:
    // FormCreate: the graph it belongs to, its data file's table and session.
    TAlarmForm(TMainGraph& graph, logmodel::DataFileLookup& files, logmodel::SessionHandle session,
               QWidget* parent = nullptr);

    // Rebuilds the spans and the grid from the alarm file; true when any span was found.
    // A file the reader refuses gives false and its reason; no alarm file, or a data file
    // changed on disk since its samples were read, gives false alone.
    bool Evaluate(const std::string& alarmFile, std::string& error);
    // The data file changed on disk since its samples were read: no span is shown, and the
    // caption says so. The report looks itself before it shows or hands out its spans (a paint,
    // the dump): the window that found the change may not be its graph.
    void FollowChangedFile();
    const std::vector<TActiveAlarm>& Spans() const { return spans_; }
    std::string CellText(int row, int column) const;

    // Moves the graph to the span of a data row (its cursor centred on the span's start).
    void ARGridDblClick(int row);
    // The client width: the columns, their grid lines and a scroll bar when rows are hidden.
    void FormResize();

    GraphWindowLink* OwningGraph() const override;
    TMainGraph* Graph() const { return graph_; }

    components::TDrawGrid* ARGrid = nullptr;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void DrawCell(QPainter* painter, int col, int row, QRect rect, int state);
    void Retitle();

    QPointer<TMainGraph> graph_;
    logmodel::DataFileLookup& files_;
    logmodel::SessionHandle session_;
    std::vector<TActiveAlarm> spans_;
};

// TMainGraph.ShowAlarms: the graph's report evaluated over the alarm file; shown (made when
// the graph has none) when a span was found, else closed, the graph maximised again when it
// was. False with the reason when the reader refused the file.
bool ShowAlarms(TMainGraph& graph, const std::string& alarmFile, std::string& error);
// The graph's open report evaluated again and repainted; true when it has none.
bool RefreshAlarmReport(TMainGraph& graph, const std::string& alarmFile, std::string& error);

} // namespace qyr::graphs
