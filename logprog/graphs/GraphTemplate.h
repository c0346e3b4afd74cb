#pragma once

// Graph templates (".dgt"): the layout of a graph window and of the analysis windows it has
// open, as a structured file. The reader takes any file into a plain result (or says why it
// cannot), the writer saves one whole or not at all; between the graph's state and a template
// sit the plain steps of saving and applying its plots, choices and placeholder channels.
#include "logprog/graphs/GraphState.h"

#include "logprog/model/DataFileLookup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qyr::graphs {

// Window kinds of item 140, value 1076.
enum TemplateWindowKind : int32_t
{
    TemplateGraph = 0,
    TemplateLapTimes = 1,
    TemplateStatistics = 2,
    TemplateHistogram = 3,
    TemplateXYPlot = 4,
};

// State 0 maximised, 1 minimised, 2 normal with its place in percent of the main window's
// client area.
struct TemplatePlacement
{
    int32_t State = 2;
    double Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TemplatePlacement&) const = default;
};

// A plot entry: its file (0 the graph's own, n other file n), its channel's name and the
// display choices kept for it.
struct TemplateEntry
{
    int32_t FileRef = 0;
    std::optional<std::string> Name;
    std::optional<int32_t> Colour;
    std::optional<double> Lower, Upper; // both or neither are written
    std::optional<double> Line1, Line2;
    bool operator==(const TemplateEntry&) const = default;
};

struct TemplatePlot
{
    TemplateEntry Base;
    std::vector<TemplateEntry> Overlays;
    bool operator==(const TemplatePlot&) const = default;
};

// A channel condition of the histogram or the XY plot; Join (1 AND, 2 OR) for all but the
// first.
struct TemplateCondition
{
    std::optional<std::string> Channel;
    bool Above = true;
    double Limit = 0;
    int32_t Join = 0;
    bool operator==(const TemplateCondition&) const = default;
};

struct TemplateHistogramSettings
{
    std::optional<std::string> Channel;        // only while its file was open
    std::vector<TemplateCondition> Conditions; // none: the condition is off
    int32_t Bars = 10;
    double AutoStart = 0, AutoEnd = 0;
    bool AutoRanges = true;
    std::vector<double> Bounds; // manual ranges: Bars + 1 bounds
    bool operator==(const TemplateHistogramSettings&) const = default;
};

struct TemplateXYSettings
{
    // Only while its file was open: the x, y and colour channels' names.
    bool HasChannels = false;
    std::optional<std::string> X, Y, Colour;
    std::vector<TemplateCondition> Conditions;
    int32_t Radius = 0;
    std::optional<int32_t> ColourMode; // none: point density
    bool operator==(const TemplateXYSettings&) const = default;
};

struct TemplateWindow
{
    int32_t Kind = TemplateGraph;
    TemplatePlacement Place;
    // The graph window: the number of other data files, and its plots.
    std::optional<int32_t> OtherFiles;
    std::vector<TemplatePlot> Plots;
    TemplateHistogramSettings Histogram;
    TemplateXYSettings XY;
    bool operator==(const TemplateWindow&) const = default;
};

struct GraphTemplate
{
    std::vector<TemplateWindow> Windows;
    bool operator==(const GraphTemplate&) const = default;
};

// The reader's answers, with the texts the window shows for them.
enum class TemplateRead
{
    Ok,
    CannotOpen,   // "Error opening template " + the file's name and the system's reason
    NotATemplate, // "This file does not contain a Vorn99 graph template" and the file's name
};
inline constexpr char NotATemplateText[] = "This file does not contain a Vorn99 graph template";

// Reads a template file. Whatever the file holds, the result is plain and bounded: counts that
// disagree with the items present follow the items, percentages are held to 0..100, a bar count
// to 5..20, a point radius to 0..5, a colour mode to 0..2.
TemplateRead ReadGraphTemplate(const std::string& fileName, GraphTemplate& result);
// The same from a session already open at its root.
TemplateRead ReadGraphTemplateSession(logmodel::SessionHandle session, GraphTemplate& result);

// Writes the template; false with the library's text when any step failed, and then nothing
// is left under fileName (a file there before stays as it was).
bool WriteGraphTemplate(const std::string& fileName, const GraphTemplate& t, std::string& error);

// ---- between a graph and a template ----

// The graph window's plots and choices as a template window (placement left to the caller):
// the sessions of other files numbered by first appearance in plots 1 to NumLines.
void SavePlots(const GraphState& state, logmodel::DataFileLookup& files, TemplateWindow& window);
// The other files' sessions in that numbering.
std::vector<int32_t> OtherFileSessions(const GraphState& state);

// Starts an application: the choices and missing channels emptied, so applying one template
// twice gives the same state.
void BeginTemplate(GraphState& state);
// The channel of that name in the session's file; a name the file lacks is listed in
// MissingChannels and gives its placeholder (-1 for the first, -2 for the next ...); no name,
// or a file not open, gives -1 without a listing.
int32_t ResolveTemplateChannel(GraphState& state, logmodel::DataFileLookup& files, int32_t session,
                               const std::optional<std::string>& name);
// The graph window's plots and choices from a template window; fileMap holds the session
// chosen for each other file (-1 none). An overlay of a file without a session, or with a file
// reference beyond the map, is left out.
void ApplyPlots(GraphState& state, logmodel::DataFileLookup& files, const TemplateWindow& window,
                const std::vector<int32_t>& fileMap);

// The information box's text when a template needs n other files (n >= 1).
std::string OverlayFilesText(int32_t n);

// A placement in percent to pixels of a client area w x h, each rounded to the nearest pixel.
struct PixelPlace
{
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const PixelPlace&) const = default;
};
PixelPlace PlaceInClient(const TemplatePlacement& place, int32_t clientWidth, int32_t clientHeight);
TemplatePlacement PlacementOf(int32_t state, int32_t left, int32_t top, int32_t width,
                              int32_t height, int32_t clientWidth, int32_t clientHeight);

} // namespace qyr::graphs
