/*
 * Works out graph window geometry and formats a one-line text report of a graph, keeping no state
 * between calls. The sizing functions turn client sizes into pixel sizes by integer arithmetic and
 * hand them back for the caller to apply. The first placement also serves as the yardstick when
 * the work area changes size: a window is given a new place only if it still stands exactly at the
 * old one. The report reads the graph state and looks up channel names through the open data
 * files.
 */
#include "logprog/graphs/GraphWindowLayout.h"

#include <algorithm>
#include <sstream>

namespace qyr::graphs {

PanelSizes LayoutPanels(int32_t clientWidth, int32_t clientHeight, int32_t valuesWidth,
                        bool splitterMoved, int32_t gWindowWidth)
{
    PanelSizes s;
    // With a client 800 wide and values 200 wide this gives 800 - 3 - 200 = 597, and ScrollWidth
    // below becomes 595 - 35 = 560.
    s.GWindowWidth = splitterMoved ? gWindowWidth : clientWidth - SplitterWidth - valuesWidth;
    // The minimum also overrides a width left by the splitter, so in a narrow client the panel can
    // take room meant for the values.
    s.GWindowWidth = std::max(s.GWindowWidth, GWindowMinWidth);
    s.GWindowHeight = std::max(clientHeight, GWindowMinHeight);
    const int32_t innerWidth = s.GWindowWidth - 2 * PanelBorder;
    const int32_t innerHeight = s.GWindowHeight - 2 * PanelBorder;
    s.PaperHeight = std::max(0, innerHeight - 3);
    s.ScrollWidth = std::max(0, innerWidth - 35);
    s.ScrollHeight = std::max(0, s.PaperHeight - 1);
    return s;
}

ValuesLayout VWindowResize(int32_t headerClientWidth, int32_t headerRows, int32_t valuesClientWidth)
{
    ValuesLayout v;
    // Divides left to right in whole pixels: a width of 200 gives 600, 120, then 30. The floor of
    // 1 keeps a row height positive while the panel has no width yet.
    v.HeaderRowHeight = std::max(1, headerClientWidth * 3 / 5 / 4);
    v.HeaderHeight = v.HeaderRowHeight * std::max(0, headerRows);
    v.HeaderColumnWidth = headerClientWidth;
    v.ValuesRowHeight = valuesClientWidth / 2 / 4 + 1;
    // Both columns round down, so 200 splits into 133 and 66 and one pixel stays unused.
    v.ValuesColumn0 = valuesClientWidth * 2 / 3;
    v.ValuesColumn1 = valuesClientWidth / 3;
    return v;
}

int32_t HeaderRowCount(const GraphState& state, bool hasLaps)
{
    int32_t rows = state.DistanceChannel() >= 0 ? 2 : 1;
    if (hasLaps)
        ++rows;
    // Three laps add 2 * 3 + 2 = 8 rows.
    if (state.LapPlot && state.AbsTD)
        rows += 2 * int32_t(state.PlotLaps.size()) + 2;
    return rows;
}

Place FormShowPlace(int32_t clientWidth, int32_t clientHeight, const MainBars& bars)
{
    Place p;
    p.Left = 2;
    p.Top = 2;
    p.Height =
        std::max(GraphWindowMinHeight, clientHeight - bars.Top - bars.Bottom - bars.Status - 10);
    p.Width = std::max(GraphWindowMinWidth, clientWidth - bars.Left - bars.Right - 10);
    return p;
}

std::optional<Place> FollowWorkArea(const Place& placed, const Place& now, int32_t clientWidth,
                                    int32_t clientHeight)
{
    // Compares all four fields, so moving the window by a single pixel ends the following.
    if (now != placed)
        return std::nullopt;
    // Smaller too: a window kept at the larger size would run past the area's edge (the area
    // grows while the toolbars are laid out again, then shrinks back).
    const Place next = FormShowPlace(clientWidth, clientHeight);
    if (next == placed)
        return std::nullopt;
    return next;
}

namespace {

// Fields are separated by "|": a name holding one (or a line end) is written escaped.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (char c : text) {
        // The backslash is escaped too, so that a name containing a backslash and an n stays
        // distinct from a line end.
        if (c == '|' || c == '\\')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

std::string Number(double value)
{
    std::ostringstream text;
    // The classic locale keeps the decimal point a point whatever the user's settings. Default
    // precision is six significant digits, so 1234.5678 is written 1234.57.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

} // namespace

std::string GraphDumpLine(const GraphState& state, logmodel::DataFileLookup& files,
                          const std::string& caption,
                          const std::vector<std::pair<std::string, int32_t>>& openFiles,
                          const std::vector<std::string>& statusPanels)
{
    std::ostringstream line;
    line.imbue(std::locale::classic());
    line << "graph|" << Escaped(caption) << "|Ready=" << state.Ready
         << "|Modified=" << state.Modified << "|NumLines=" << state.NumLines;
    // PlotCount bounds the loop as well, as NumLines alone does not guarantee a valid index into
    // Plots.
    for (int p = 0; p < state.NumLines && p < PlotCount; ++p) {
        line << "|plot" << p + 1 << "=";
        const auto& plot = state.Plots[size_t(p)];
        for (size_t e = 0; e < plot.size(); ++e) {
            if (e)
                line << ",";
            logmodel::TDA* tda = nullptr;
            const PlotEntry& entry = plot[e];
            // A missing channel's negative number encodes its place in MissingChannels: -1 is
            // index 0, -3 is index 2.
            if (entry.Missing() && size_t(-entry.Channel - 1) < state.MissingChannels.size())
                line << Escaped(state.MissingChannels[size_t(-entry.Channel - 1)]) << "(missing)";
            else if (files.GetDataAccess(entry.Session, tda) && tda && entry.Channel >= 0 &&
                     entry.Channel < tda->ChannelCount)
                line << Escaped(tda->GetChannelName(entry.Channel));
            else
                line << "?";
        }
        line << " y=" << Number(state.YLow[size_t(p)]) << ".." << Number(state.YHigh[size_t(p)]);
    }
    line << "|zoom=" << state.ZoomStart << ".." << state.ZoomEnd << "|drawn=" << state.DrawnStart
         << ".." << state.DrawnEnd << "|cursor=" << state.CursorTime
         << "|mode=" << (state.DistPlot ? "distance" : "time") << ","
         << (state.RealValues ? (state.PlotRealShowRaw ? "real-show-raw" : "real") : "a-d") << ","
         << (state.LapPlot ? "lap" : "standard") << "|xdepth=" << state.XDepth
         << "|ydepth=" << state.YDepth[0] << "," << state.YDepth[1] << "," << state.YDepth[2]
         << "|resolution=" << state.TimeResolution;
    // Without panels the status field is left out altogether, whereas the files field is written
    // even when empty.
    if (!statusPanels.empty()) {
        line << "|status=";
        for (size_t i = 0; i < statusPanels.size(); ++i)
            line << (i ? ";" : "") << Escaped(statusPanels[i]);
    }
    line << "|files=";
    for (size_t i = 0; i < openFiles.size(); ++i) {
        if (i)
            line << ",";
        line << Escaped(openFiles[i].first) << ":" << openFiles[i].second;
    }
    return line.str();
}

} // namespace qyr::graphs
