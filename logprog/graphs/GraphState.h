#pragma once

// The state of one graph window: the plots of its data file and of overlaid files, the zoom
// window and the range drawn, the zoom stacks, the cursor, the modes and the per-channel
// display choices. A plain value: the window holds one, the operations of GraphModel change
// it, the drawing reads it. Times are ms from the start of the run, colours 0x00BBGGRR.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qyr::graphs {

using Colour = uint32_t;

// One entry of a plot: a session of an open data file and a channel of it. A negative channel
// is a placeholder for a channel the file lacks: element (-channel - 1) of MissingChannels.
struct PlotEntry
{
    int32_t Session = -1;
    int32_t Channel = 0;

    bool Missing() const { return Channel < 0; }
    bool operator==(const PlotEntry&) const = default;
};

// A lap overlaid in lap plot mode: the session holding it and the lap's index there.
struct PlotLap
{
    int32_t Session = -1;
    int32_t Lap = 0;
    bool operator==(const PlotLap&) const = default;
};

struct ColourChoice
{
    std::string ChannelName;
    int32_t Session = -1;
    int32_t ColourIndex = 0; // into the colour table
};

struct YLimit
{
    std::string ChannelName;
    int32_t Session = -1;
    double Lower = 0;
    double Upper = 0;
};

struct BoundaryLine
{
    std::string ChannelName;
    int32_t Session = -1;
    bool Line1On = false;
    double Line1 = 0;
    bool Line2On = false;
    double Line2 = 0;
};

class TraceSummaries;

inline constexpr int PlotCount = 3;
inline constexpr int ZoomStackSize = 5;
inline constexpr int MarkKinds = 6;

struct GraphState
{
    int32_t Session = -1;
    std::vector<int32_t> RunTimes; // element 0: the own file's run time
    bool Modified = false;
    bool Ready = false;
    int32_t NumLines = 1; // 1 to 3

    // Index 0 is plot 1.
    std::array<std::vector<PlotEntry>, PlotCount> Plots;
    std::array<std::vector<int32_t>, PlotCount> TimeShifts; // parallel to Plots
    // The running number of each entry's line colour (LineColour), kept by RebuildRows while
    // the entry stays in its plot, so a trace keeps its colour when another is laid over it.
    struct LineNumber
    {
        int32_t Plot = 0; // 0 is plot 1
        PlotEntry Entry;
        int32_t Number = 0;
    };
    std::vector<LineNumber> LineNumbers;
    std::array<int32_t, PlotCount> AxisEntry{0, 0, 0}; // -1: a percent scale
    std::array<double, PlotCount> YLow{0, 0, 0};
    std::array<double, PlotCount> YHigh{100, 100, 100};
    // Entry 1 (index 1) is always (0, 100); entry 0 is unused, as the stacks count from 1.
    std::array<std::array<std::pair<double, double>, ZoomStackSize + 1>, PlotCount> YStack{};
    std::array<int32_t, PlotCount> YDepth{0, 0, 0};

    int32_t ZoomStart = 0;
    int32_t ZoomEnd = 0;
    int32_t DrawnStart = 0;
    int32_t DrawnEnd = 0;
    // Entry 1 is the whole run.
    std::array<std::pair<int32_t, int32_t>, ZoomStackSize + 1> XStack{};
    int32_t XDepth = 0;
    int32_t CursorTime = 0;
    int32_t TimeResolution = 1;

    std::vector<int32_t> RowRunTimes;
    std::vector<int32_t> RowDistanceChannels; // element 0: the own file's distance channel

    bool DistPlot = false;
    bool RealValues = true;
    bool PlotRealShowRaw = false;
    bool LapPlot = false;
    bool SimpleValuesGrid = true;
    bool ShowDifferenceBand = false;
    bool AbsTD = false;
    bool StretchDist = false;
    std::array<bool, MarkKinds> ShowMark{true, true, true, true, true, true};

    std::vector<PlotLap> PlotLaps;
    std::vector<int32_t> LapTimeOffsets;
    std::vector<int32_t> LapDistanceOffsets;
    std::vector<std::vector<int32_t>> StretchTimes;
    std::vector<std::vector<int32_t>> DifferenceCurves;
    std::vector<std::string> MissingChannels;
    std::vector<ColourChoice> ColourChoices;
    std::vector<YLimit> YLimits;
    std::vector<BoundaryLine> BoundaryLines;
    std::vector<Colour> ColourCycle;

    Colour PlotColour = 0xFFFFFF;
    Colour GridColour = 0xC0C0C0;
    Colour WindowColour = 0xC0C0C0;
    Colour TextColour = 0x000000;
    int32_t ValuesWidth = 110;

    // The plot area and cursor column as last drawn on the paper.
    int32_t PlotLeft = 0, PlotRight = 0, PlotTop = 0, PlotBottom = 0, CursorX = 0;
    std::vector<int32_t> MarkerX; // -11 for a marker not drawn
    int32_t PendingScroll = -1;
    int32_t PopupPlot = 0;
    int32_t PopupEntry = 0;
    int32_t BaseLap = 0;
    std::vector<int32_t> PlaybackIds;
    // The extremes of the drawn channels by level, kept between redraws so a zoom, scroll or
    // resize does not read every sample again; copies of the state share them. Made by the
    // painter on first use.
    std::shared_ptr<TraceSummaries> Summaries;

    int32_t RunTime() const { return RunTimes.empty() ? 0 : RunTimes[0]; }
    // The own file's distance channel; negative when there is none.
    int32_t DistanceChannel() const
    {
        return RowDistanceChannels.empty() ? -1 : RowDistanceChannels[0];
    }
};

} // namespace qyr::graphs
