#pragma once

// "Lap Plot Setup": a tool window over a graph in lap plot mode that lists every lap of every
// open data file in a tree, where the user picks the base lap and the laps to add. Each choice
// is applied to the graph at once. The decisions are LapPlotSetup's; this window shows them.
#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/GraphWindowLink.h"
#include "logprog/graphs/LapPlotSetup.h"

#include "logprog/model/DataFileLookup.h"

#include <QPointer>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QMenu;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qyr::graphs {

class TLPSetup : public QWidget, public OwnedByGraph, public LapListWindow
{
    Q_OBJECT

public:
    // The sessions of the open data files in table order.
    using OpenSessions = std::function<std::vector<int32_t>()>;

    // graph: the graph it belongs to (its parent); baseSession: the graph's own file. Without
    // openSessions the program's open-file table is listed. FormCreate runs here.
    TLPSetup(GraphView& graph, logmodel::DataFileLookup& files, int32_t baseSession,
             OpenSessions openSessions = {});

    GraphWindowLink* OwningGraph() const override { return Graph(); }
    // The markers of a file changed: its laps are listed again.
    void LapsChanged(GraphView&) override { FillTree(); }

    void FormShow();
    void FillTree();
    void AddLapNodes(int32_t session, QTreeWidgetItem* root);
    void ApplyLapPlot(bool setRange);
    void IncludeLap(int32_t session, int32_t lap);
    void ExcludeLap(int32_t session, int32_t lap);
    void UpdateButtons();
    void BuildRecentMenu();
    // Opens a data file into the open-file table and lists its laps in every open setup.
    bool OpenLapFile(const std::string& fileName);

    // Handlers.
    void LPTreeViewDblClick();
    void LPTreeViewChange();
    // Space includes or excludes the selected lap, "B" or "b" makes it the base; false for a
    // key left to the tree.
    bool LPTreeViewKeyDown(int key, const QString& text);
    void SetBaseClick();
    void AddLapBtnClick();
    void DelLapClick();
    void FOpenClick();
    void LPSDROClick(const QString& caption);
    void ShowTDClick();

    const LapChoice& Choice() const { return choice_; }
    // The node of a tree item, as the decisions take it.
    LapNode NodeOf(const QTreeWidgetItem* item) const;
    // Line colour of lap number n in the graph.
    Colour LapColour(int32_t lapNumber) const;
    int Beeps() const { return beeps_; }
    // Captions of the tree, a file's laps indented under it.
    QStringList TreeCaptions() const;

    QToolBar* ToolBar1 = nullptr;
    QToolButton* FOpen = nullptr;
    QToolButton* SetBase = nullptr;
    QToolButton* AddLapBtn = nullptr;
    QToolButton* DelLap = nullptr;
    QToolButton* ShowTD = nullptr;
    QMenu* LPSDRO = nullptr;
    QTreeWidget* LPTreeView = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FormCreate();
    void Beep();
    QTreeWidgetItem* SelectedLapItem() const;
    void RefreshImages();
    // The selected lap put into the plotted laps, taken out or flipped; the lap plot applied
    // when that changed them.
    enum class LapChange
    {
        Include,
        Exclude,
        Toggle,
    };
    void ChangeSelectedLap(LapChange change);

    // The graph while its window lives.
    GraphView* Graph() const { return graph_.get(); }

    GraphViewPointer graph_;
    logmodel::DataFileLookup& files_;
    OpenSessions openSessions_;
    LapChoice choice_;
    bool firstFill_ = true;
    int beeps_ = 0;
};

// The graph's "&Lap Plot..." road: the setup shown (made when there is none); false when the
// file has no laps (after the warning) or the setup was already open.
bool OpenLapPlotSetup(GraphView& graph);
// The files open changed: the lap plot setups of the other graphs (and of this one with
// includeOwn) list them again.
void RefillLapPlotSetups(GraphView& changed, bool includeOwn = false);

} // namespace qyr::graphs
