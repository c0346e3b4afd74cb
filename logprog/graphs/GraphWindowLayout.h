#pragma once

// What the graph window decides about its own geometry and what it reports, as plain
// functions: the panels' sizes, the values panel's rows and columns, the window's first place
// in the main window, and the window's line of the scripted UI's dump.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qyr::graphs {

inline constexpr int32_t SplitterWidth = 3;
// Neither side of the splitter gets narrower than this.
inline constexpr int32_t SplitterMinimum = 70;
inline constexpr int32_t GraphWindowMinWidth = 300;
inline constexpr int32_t GraphWindowMinHeight = 85;
inline constexpr int32_t GWindowMinWidth = 220;
inline constexpr int32_t GWindowMinHeight = 250;
// The graph panel and the values panel have a single border.
inline constexpr int32_t PanelBorder = 1;

// The graph panel's parts for a window client (above the status bar).
struct PanelSizes
{
    int32_t GWindowWidth = 0;
    int32_t GWindowHeight = 0;
    int32_t PaperHeight = 0; // the paper and the y-label strip
    int32_t ScrollWidth = 0; // the scroll box over the paper
    int32_t ScrollHeight = 0;
    bool operator==(const PanelSizes&) const = default;
};

// gWindowWidth: the graph panel's width as the splitter left it; used instead of the values
// panel's width when the splitter has just been moved.
PanelSizes LayoutPanels(int32_t clientWidth, int32_t clientHeight, int32_t valuesWidth,
                        bool splitterMoved = false, int32_t gWindowWidth = 0);

// The values panel: the header grid's rows and the values grid's rows and columns.
struct ValuesLayout
{
    int32_t HeaderRowHeight = 0;
    int32_t HeaderHeight = 0;
    int32_t HeaderColumnWidth = 0;
    int32_t ValuesRowHeight = 0;
    int32_t ValuesColumn0 = 0;
    int32_t ValuesColumn1 = 0;
    bool operator==(const ValuesLayout&) const = default;
};
ValuesLayout VWindowResize(int32_t headerClientWidth, int32_t headerRows,
                           int32_t valuesClientWidth);

// The header grid's rows: time, distance when the file has a distance channel, the lap when it
// has laps, and in a lap plot with absolute times two for the reference and two per lap.
int32_t HeaderRowCount(const GraphState& state, bool hasLaps);

struct Place
{
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const Place&) const = default;
};
// Where a new graph window stands: near the work area's top left, filling it but for a margin.
// The bars are the main window's tool bars and status bar around its client area.
struct MainBars
{
    int32_t Top = 0, Bottom = 0, Status = 0, Left = 0, Right = 0;
};
Place FormShowPlace(int32_t clientWidth, int32_t clientHeight, const MainBars& bars = {});
// The main window may get its final size (maximised by the window manager) only after the
// graph has taken its first place. While the graph still stands where it was placed, a work
// area that grows or shrinks gives it its first place for the new size; once the user has moved
// or sized it (now differs from placed), nothing does.
std::optional<Place> FollowWorkArea(const Place& placed, const Place& now, int32_t clientWidth,
                                    int32_t clientHeight);

// The graph's line of the scripted UI's dump: caption, Ready, Modified, NumLines, each shown
// plot's channels with their y ranges, zoom and drawn ranges, cursor, modes, the zoom depths,
// the time resolution and the status bar's panels; then the open-file
// table (name and use count per file).
std::string GraphDumpLine(const GraphState& state, logmodel::DataFileLookup& files,
                          const std::string& caption,
                          const std::vector<std::pair<std::string, int32_t>>& openFiles,
                          const std::vector<std::string>& statusPanels = {});

} // namespace qyr::graphs
