#pragma once

// The values grid's popup of a graph window ("Name", "Colour", "Set y axis limits", "Set
// Boundary Lines") and the graph popup's Auto Expand items: the handlers that run the dialogs
// and copy what the plain operations of PlotDisplaySettings decide into the graph.
#include <QPoint>

class QAction;
class QMenu;

namespace qyr::graphs {

class GraphView;

// A right click on the values grid at row: the popup's target, then the popup at global.
void ValuesGridMouseDown(GraphView& graph, int row, const QPoint& global);
// Before the popup shows: the "Name" item's text and the colour menu's item checked (items
// tagged by colour index, -1 "Auto").
void VGPopupPopup(GraphView& graph, QAction& name, QMenu& colour);
// A colour item (tag: its colour index, -1 "Auto").
void ColourPopupClick(GraphView& graph, int tag);
// "Set y axis limits" and "Set Boundary Lines": their dialogs on the popup's target.
void VGPScaleClick(GraphView& graph);
void SetBoundaryLines1Click(GraphView& graph);
// "Auto Expand 1".."3" (plot) and "Auto Expand All".
void AutoExpand1Click(GraphView& graph, int plot);
void AutoExpandAllClick(GraphView& graph);

} // namespace qyr::graphs
