/*
 * These handlers serve a right click in the values grid and the auto-expand items: they hand the
 * graph's state to plain functions that decide, then repaint. ValuesGridMouseDown stores the
 * clicked plot and entry in PopupPlot and PopupEntry, and the popup's other handlers read their
 * target from there, so it has to run first. The two dialog handlers clear the Ready flag while
 * their dialog is open and change the settings only after it closed with OK and the window still
 * exists.
 */
#include "logprog/graphs/VGPopup.h"

#include "logprog/graphs/GraphView.h"
#include "logprog/graphs/PlotDisplaySettings.h"
#include "logprog/graphs/TCustomBound.h"
#include "logprog/graphs/TCustomMM.h"

#include "platform/os/MessageBox.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Text.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTableWidget>

namespace qyr::graphs {

namespace {

// The graph and its values grid drawn again after a choice changed.
void Redraw(GraphView& graph)
{
    graph.RepaintKeepScroll();
    graph.ValuesGrid()->viewport()->update();
}

// While a dialog runs the graph is not ready: a paint in between draws nothing half-set.
class NotReadyWhile
{
public:
    explicit NotReadyWhile(GraphView& graph) : graph_(graph), window_(&graph.Widget())
    {
        graph.State().Ready = false;
    }
    ~NotReadyWhile()
    {
        // QPointer turns null when the widget is destroyed, so the flag is written only while the
        // window lives. The value written is true, whatever the flag was before.
        if (window_)
            graph_.State().Ready = true;
    }
    bool Alive() const { return !window_.isNull(); }

private:
    GraphView& graph_;
    QPointer<QWidget> window_;
};

} // namespace

void ValuesGridMouseDown(GraphView& graph, int row, const QPoint& global)
{
    const PopupTarget target = ValuesGridTarget(graph.State(), row);
    // Plot 0 means there is no entry under this row: the earlier target stays and no menu opens.
    if (target.Plot == 0)
        return;
    graph.State().PopupPlot = target.Plot;
    graph.State().PopupEntry = target.Number;
    graph.VGPopup()->popup(global);
}

void VGPopupPopup(GraphView& graph, QAction& name, QMenu& colour)
{
    GraphState& state = graph.State();
    name.setText(
        ui::ToQString(EntryCaption(state, graph.Files(), state.PopupPlot, state.PopupEntry)));
    const int chosen = ChannelColour(state, graph.Files(), state.PopupPlot, state.PopupEntry);
    // Every item is set, not just the chosen one, so that the previous check mark goes.
    for (QAction* item : colour.actions())
        item->setChecked(item->property("Tag").toInt() == chosen);
}

void ColourPopupClick(GraphView& graph, int tag)
{
    GraphState& state = graph.State();
    SetChannelColour(state, graph.Files(), state.PopupPlot, state.PopupEntry, tag);
    Redraw(graph);
}

void VGPScaleClick(GraphView& graph)
{
    GraphState& state = graph.State();
    // The target is copied before the dialog runs, so a later change of PopupPlot or PopupEntry
    // cannot redirect the result.
    const int32_t plot = state.PopupPlot, number = state.PopupEntry;
    const LimitsDialogState limits = LimitsDialogFor(state, graph.Files(), plot, number);
    if (!limits.Open)
        return;
    NotReadyWhile busy(graph);
    double lower = 0, upper = 0;
    std::string error;
    bool ok = false;
    {
        TCustomMM dialog(&graph.Widget());
        dialog.SetLimits(limits.Lower, limits.Upper);
        dialog.SetInfo(limits.Info);
        if (ui::ExecModal(dialog) == ui::mrOk)
            ok = dialog.Limits(lower, upper, error);
        else
            error.clear();
    }
    // The window can be destroyed while the dialog runs its own event loop; state and graph must
    // not be touched before this check.
    if (!busy.Alive())
        return;
    // The OK button refuses these itself; a form closed with OK another way gets the same.
    if (!ok && !error.empty())
        os::ShowMessage(error, "Set y-axis limits", os::MsgIcon::Warning);
    if (ok)
        SetCustomLimits(state, graph.Files(), plot, number, lower, upper);
    // Set here because the destructor of busy runs only after Redraw, which would otherwise paint
    // a graph that is not ready.
    state.Ready = true;
    Redraw(graph);
}

void SetBoundaryLines1Click(GraphView& graph)
{
    GraphState& state = graph.State();
    const int32_t plot = state.PopupPlot, number = state.PopupEntry;
    const LimitsDialogState limits = LimitsDialogFor(state, graph.Files(), plot, number);
    if (!limits.Open)
        return;
    NotReadyWhile busy(graph);
    // The same object carries the starting lines into the dialog and the edited ones out. After a
    // cancel ok stays false and they are dropped.
    BoundaryLine lines = BoundaryDialogLines(state, graph.Files(), plot, number, limits);
    std::string error;
    bool ok = false;
    {
        TCustomBound dialog(&graph.Widget());
        dialog.SetChannelLimits(limits.Lower, limits.Upper);
        dialog.SetLines(lines);
        dialog.SetInfo(limits.Info);
        if (ui::ExecModal(dialog) == ui::mrOk)
            ok = dialog.Lines(lines, error);
    }
    if (!busy.Alive())
        return;
    if (!ok && !error.empty())
        os::ShowMessage(error, "Set Boundary Lines", os::MsgIcon::Warning);
    if (ok)
        SetCustomBoundary(state, graph.Files(), plot, number, lines.Line1On, lines.Line2On,
                          lines.Line1, lines.Line2);
    state.Ready = true;
    Redraw(graph);
}

void AutoExpand1Click(GraphView& graph, int plot)
{
    // A false result ends the handler without a repaint and leaves linked windows and zoom actions
    // as they are.
    if (!AutoExpand(graph.State(), graph.Files(), plot))
        return;
    graph.RepaintKeepScroll();
    graph.UpdateLinkedWindows();
    graph.UpdateZoomActions();
}

void AutoExpandAllClick(GraphView& graph)
{
    if (!AutoExpandAll(graph.State(), graph.Files()))
        return;
    graph.RepaintKeepScroll();
    graph.UpdateLinkedWindows();
    graph.UpdateZoomActions();
}

} // namespace qyr::graphs
