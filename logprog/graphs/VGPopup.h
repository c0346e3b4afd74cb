#pragma once

// The values grid's popup of a graph window ("Name", "Colour", "Set y axis limits", "Set
// Boundary Lines") and the graph popup's Auto Expand items: the handlers that run the dialogs
// and copy what the plain operations of PlotDisplaySettings decide into the graph.
#include <QPoint>

namespace qyr::graphs {

class TMainGraph;

// Connects the items of both popups to the handlers below (once, when the graph is built).
void ConnectPlotDisplayItems(TMainGraph& graph);

// A right click on the values grid at row: the popup's target, then the popup at global.
void ValuesGridMouseDown(TMainGraph& graph, int row, const QPoint& global);
// Before the popup shows: the "Name" item and the colour item checked.
void VGPopupPopup(TMainGraph& graph);
// A colour item (tag: its colour index, -1 "Auto").
void ColourPopupClick(TMainGraph& graph, int tag);
// "Set y axis limits" and "Set Boundary Lines": their dialogs on the popup's target.
void VGPScaleClick(TMainGraph& graph);
void SetBoundaryLines1Click(TMainGraph& graph);
// "Auto Expand 1".."3" (plot) and "Auto Expand All".
void AutoExpand1Click(TMainGraph& graph, int plot);
void AutoExpandAllClick(TMainGraph& graph);

} // namespace qyr::graphs
