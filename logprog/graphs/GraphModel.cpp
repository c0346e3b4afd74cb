/*
 * Prepares the state behind a graph window and keeps it consistent: which channels the plots show,
 * the rows of values beside them, the stored preferences and which menu actions apply.
 * ReadGraphSettings loads the stored choices, InitForFile then fits them to the opened file, and
 * ApplyGraphSetup installs a set of plots, rebuilds the rows and stores the choices for the next
 * file. GraphState carries the results from one step to the next, so the order matters:
 * InitForFile caps the line count that ReadGraphSettings left there. Files are looked up by
 * session each time, and a lookup that fails has its own fallback. The window is told of changes
 * through optional hooks.
 */
#include "logprog/graphs/GraphModel.h"

#include "logprog/model/RegFunc.h"

#include <algorithm>
#include <array>
#include <climits>

namespace qyr::graphs {

using logmodel::DataFileLookup;
using logmodel::ProgramName;
using logmodel::TDA;

namespace {

// An unset std::function throws when called, so hooks the window did not supply are skipped here.
void Call(const std::function<void()>& hook)
{
    if (hook)
        hook();
}

// The store's key for a plot's channel name. Callers pass the plot index plus one, so plot 0 is
// kept under PN1; reading and writing must agree on this.
std::string PlotName(int plot)
{
    return "PN" + std::to_string(plot);
}

} // namespace

// The last argument of the registry helpers chooses the direction: false reads, true writes. Each
// variable holds its default before its read.
void ReadGraphSettings(GraphState& state)
{
    int32_t width = 110;
    logmodel::RegInteger(ProgramName, WindowsSection, "VWinSize", width, false);
    state.ValuesWidth = std::max(0, width);
    int32_t lines = 1;
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, false);
    // A stored count out of range falls back to one plot and is not clamped to the nearest bound:
    // 0 gives 1, and so does PlotCount + 1.
    state.NumLines = lines >= 1 && lines <= PlotCount ? lines : 1;
    bool dist = false;
    logmodel::RegBool(ProgramName, GraphSection, "DistPlot", dist, false);
    state.DistPlot = dist;
    bool simple = true;
    logmodel::RegBool(ProgramName, GraphSection, "SimpleValuesGrid", simple, false);
    state.SimpleValuesGrid = simple;
    for (int k = 0; k < MarkKinds; ++k) {
        bool show = true;
        logmodel::RegBool(ProgramName, GraphSection, "Mark" + std::to_string(k), show, false);
        state.ShowMark[size_t(k)] = show;
    }
    state.RealValues = true;
    state.PlotRealShowRaw = false;
    state.CursorTime = 0;
    state.Modified = false;
    // Stays false until ApplyGraphSetup has run once; until then there are no axis choices worth
    // carrying over.
    state.Ready = false;
    state.PendingScroll = -1;
}

// True when the entry's file is available, its channel exists and its samples are not lost. The
// channel is tested against both ChannelCount and the size of Outputs. The out pointer is written
// only on success, so callers must not use it after false.
bool EntryReadable(DataFileLookup& files, const PlotEntry& entry, TDA** out)
{
    TDA* tda = nullptr;
    if (entry.Channel < 0 || !files.GetDataAccess(entry.Session, tda) || !tda)
        return false;
    if (entry.Channel >= tda->ChannelCount || entry.Channel >= int32_t(tda->Outputs.size()))
        return false;
    // What was drawn of a changed file is not drawn again, nor scaled or named as if readable.
    if (SamplesLost(*tda))
        return false;
    if (out)
        *out = tda;
    return true;
}

// Gives a reason only for a readable entry in a standard plot against distance whose own file
// lacks a usable distance channel. An unreadable entry also returns empty, so an empty answer does
// not prove that the entry can be drawn.
std::string NotDrawnReason(const GraphState& state, DataFileLookup& files, const PlotEntry& entry)
{
    TDA* tda = nullptr;
    if (!state.DistPlot || state.LapPlot || !EntryReadable(files, entry, &tda))
        return {};
    const int32_t distance = tda->GetDistanceChannel();
    return distance < 0 || distance >= tda->ChannelCount ? NoDistanceText : std::string();
}

// A chosen axis entry wins. Otherwise the plot's single entry without a NotDrawnReason is used,
// and -1 is returned when there is none or more than one. With two entries, the second lacking a
// distance channel, the answer is 0 against distance but -1 against time, where both count.
int32_t ShownAxisEntry(const GraphState& state, DataFileLookup& files, int32_t plot)
{
    if (plot < 0 || plot >= PlotCount)
        return -1;
    const int32_t chosen = state.AxisEntry[size_t(plot)];
    if (chosen >= 0)
        return chosen;
    int32_t drawn = -1;
    const auto& entries = state.Plots[size_t(plot)];
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!NotDrawnReason(state, files, entries[i]).empty())
            continue;
        if (drawn >= 0)
            return -1;
        drawn = int32_t(i);
    }
    return drawn;
}

// CheckSamples is called last, once the file is known to exist; when it fails, SampleError holds
// the text to show. A session with no file gives an empty reason.
std::string ChangedFileReason(DataFileLookup& files, int32_t session)
{
    TDA* tda = nullptr;
    if (session < 0 || !files.GetDataAccess(session, tda) || !tda || tda->CheckSamples())
        return {};
    return tda->SampleError;
}

// The kind of loss is recognised by phrases inside SampleError, so these strings must stay in step
// with the messages that set it. A text matching neither phrase gets the general caption.
std::string SamplesLostMark(const TDA& tda)
{
    if (!SamplesLost(tda))
        return {};
    // Only what the reason says: a disk that failed to read says nothing of a change.
    if (tda.SampleError.find(": changed on disk") != std::string::npos)
        return ChangedOnDiskCaption;
    if (tda.SampleError.find(": could not be read from its disk") != std::string::npos)
        return UnreadableCaption;
    return SamplesLostCaption;
}

std::string FileCaption(const std::string& caption, DataFileLookup& files, int32_t session)
{
    TDA* tda = nullptr;
    if (session < 0 || !files.GetDataAccess(session, tda) || !tda)
        return caption;
    return caption + SamplesLostMark(*tda);
}

// Resets the zoom, caption and plots for the state's session. On false the time ranges and caption
// have already been reset, but the plots are still as they were.
bool InitForFile(GraphState& state, DataFileLookup& files, const GraphHooks& hooks)
{
    const int32_t run = std::max(0, state.RunTime());
    state.RowDistanceChannels.assign(1, -1);
    state.ZoomStart = state.DrawnStart = 0;
    state.ZoomEnd = state.DrawnEnd = run;
    // Slot 1 of the zoom stack holds the whole run, matching ZoomStart and ZoomEnd; the y stacks
    // below get their starting range of 0 to 100 in the same slot.
    state.XStack[1] = {0, run};
    if (hooks.SetCaption)
        hooks.SetCaption(files.GetDataFileName(state.Session));
    TDA* tda = nullptr;
    if (!files.GetDataAccess(state.Session, tda) || !tda)
        return false;
    state.RowDistanceChannels[0] = tda->GetDistanceChannel();
    int32_t beacon = tda->BeaconMode;
    const int32_t laps = tda->BuildLapList(beacon);
    std::array<int32_t, PlotCount> channels;
    channels.fill(-1);
    for (int p = 0; p < PlotCount; ++p) {
        std::string name;
        if (logmodel::RegString(ProgramName, GraphSection, PlotName(p + 1), name, false)) {
            const int32_t found = tda->FindChannel(name);
            // A name an earlier plot took (a store written before repeats were left out) is
            // not taken twice.
            if (found >= 0 && found < tda->ChannelCount &&
                std::find(channels.begin(), channels.end(), found) == channels.end())
                channels[size_t(p)] = found;
        }
    }
    // A plot whose remembered channel the file lacks takes the first channel no plot shows, so
    // the plots of a new kind of file start on different channels.
    int32_t next = 0;
    // The search index only moves forward, so each free channel is handed out once. With three
    // channels and 2, none, none, none remembered, the plots get 2, 0, 1 and then 0, as the
    // channels have run out.
    for (int32_t& channel : channels) {
        if (channel >= 0)
            continue;
        while (next < tda->ChannelCount &&
               std::find(channels.begin(), channels.end(), next) != channels.end())
            ++next;
        channel = next < tda->ChannelCount ? next++ : 0;
    }
    // Past the file's channels a plot repeats the first: the repeats go last, beyond the plots
    // offered.
    std::vector<int32_t> firsts, repeats;
    // Splits the list into first appearances and repeats, keeping the order within each: 0, 0, 0,
    // 1 becomes 0, 1, 0, 0.
    for (int32_t channel : channels)
        (std::find(firsts.begin(), firsts.end(), channel) == firsts.end() ? firsts : repeats)
            .push_back(channel);
    firsts.insert(firsts.end(), repeats.begin(), repeats.end());
    std::copy(firsts.begin(), firsts.end(), channels.begin());
    // The inner minimum can be 0 for a file without channels; the clamp then still leaves one
    // plot.
    state.NumLines = std::clamp(std::min(state.NumLines, tda->ChannelCount), 1, PlotCount);
    for (int p = 0; p < PlotCount; ++p) {
        state.Plots[size_t(p)] = {PlotEntry{state.Session, channels[size_t(p)]}};
        state.TimeShifts[size_t(p)] = {0};
        state.YLow[size_t(p)] = 0;
        state.YHigh[size_t(p)] = 100;
        state.YStack[size_t(p)][1] = {0.0, 100.0};
    }
    if (hooks.SetHeaderRows)
        hooks.SetHeaderRows(state.DistanceChannel() >= 0, laps > 0);
    // A file without a distance channel can only be shown against time, whatever is stored.
    if (state.DistanceChannel() < 0)
        state.DistPlot = false;
    return true;
}

// Line numbers are unique across plots and stay with an entry as long as it remains in the same
// plot; moved to another plot, it counts as new. The same entry listed twice in one plot shares
// one number.
void KeepLineNumbers(GraphState& state)
{
    std::vector<GraphState::LineNumber> kept;
    const auto numbered = [&](int32_t plot, const PlotEntry& entry) {
        return std::any_of(kept.begin(), kept.end(), [&](const GraphState::LineNumber& line) {
            return line.Plot == plot && line.Entry == entry;
        });
    };
    // Surviving numbers are collected from every plot before new ones are given out. In a single
    // pass, a new entry in an early plot could take the number of an old entry in a later one.
    for (int32_t p = 0; p < PlotCount; ++p) {
        for (const PlotEntry& entry : state.Plots[size_t(p)]) {
            const auto old = std::find_if(state.LineNumbers.begin(), state.LineNumbers.end(),
                                          [&](const GraphState::LineNumber& line) {
                                              return line.Plot == p && line.Entry == entry;
                                          });
            if (old != state.LineNumbers.end() && !numbered(p, entry))
                kept.push_back(*old);
        }
    }
    for (int32_t p = 0; p < PlotCount; ++p) {
        for (const PlotEntry& entry : state.Plots[size_t(p)]) {
            if (numbered(p, entry))
                continue;
            // The lowest free number is taken: with 0 and 2 kept, a new entry gets 1 and the next
            // gets 3.
            int32_t number = 0;
            while (std::any_of(kept.begin(), kept.end(), [&](const GraphState::LineNumber& line) {
                return line.Number == number;
            }))
                ++number;
            kept.push_back({p, entry, number});
        }
    }
    state.LineNumbers = std::move(kept);
}

// Remembers the chosen entry itself and not its index, since the index may point to another entry
// once the plots are replaced. Plots without a valid choice stay empty.
AxisEntries RememberAxisEntries(const GraphState& state)
{
    AxisEntries remembered;
    for (size_t p = 0; p < size_t(PlotCount); ++p) {
        const int32_t entry = state.AxisEntry[p];
        if (entry >= 0 && size_t(entry) < state.Plots[p].size())
            remembered[p] = state.Plots[p][size_t(entry)];
    }
    return remembered;
}

// Must run after RebuildRows, which overwrites AxisEntry. If the remembered entry has left its
// plot, or the plot is no longer listed, the value already there stands.
void RestoreAxisEntries(GraphState& state, const AxisEntries& remembered)
{
    for (size_t p = 0; p < size_t(PlotCount); ++p) {
        if (!remembered[p] || int32_t(p) >= state.NumLines)
            continue;
        const auto& plot = state.Plots[p];
        const auto found = std::find(plot.begin(), plot.end(), *remembered[p]);
        if (found != plot.end())
            state.AxisEntry[p] = int32_t(found - plot.begin());
    }
}

// Rebuilds the per-row run times and distance channels, in plot and entry order, and returns the
// number of rows in the values grid. Time shifts return to zero and the axis choices of the listed
// plots are reset, so a caller that wants to keep the choices must save them first.
int32_t RebuildRows(GraphState& state, DataFileLookup& files, const GraphHooks& hooks)
{
    KeepLineNumbers(state);
    state.RowRunTimes.clear();
    state.RowDistanceChannels.clear();
    int32_t entries = 0;
    for (int p = 0; p < PlotCount; ++p) {
        auto& plot = state.Plots[size_t(p)];
        // Every plot keeps one shift per entry, listed or not, so the lists stay parallel.
        state.TimeShifts[size_t(p)].assign(plot.size(), 0);
        if (p >= state.NumLines)
            continue;
        // A plot with at most one entry uses entry 0; with overlays, -1 leaves the choice to
        // ShownAxisEntry.
        state.AxisEntry[size_t(p)] = plot.size() < 2 ? 0 : -1;
        for (const PlotEntry& entry : plot) {
            state.RowRunTimes.push_back(files.GetRunTime(entry.Session));
            TDA* tda = nullptr;
            state.RowDistanceChannels.push_back(
                files.GetDataAccess(entry.Session, tda) && tda ? tda->GetDistanceChannel() : -1);
            ++entries;
        }
    }
    int32_t rows = entries;
    if (state.LapPlot) {
        const int32_t laps = int32_t(state.PlotLaps.size());
        // Each entry has a row of its own plus one per lap, and the difference band adds one more
        // per lap: 2 entries and 3 laps give 2 * 4 + 3 = 11. The row lists still hold only one
        // item per entry.
        rows = entries * (1 + laps) + (state.ShowDifferenceBand ? laps : 0);
    } else if (!state.SimpleValuesGrid) {
        TDA* tda = nullptr;
        if (files.GetDataAccess(state.Session, tda) && tda) {
            // The channel rows of the full grid repeat the values of the first listed row, so both
            // lists grow by one item per channel along with the row count.
            const int32_t runTime = state.RowRunTimes.empty() ? 0 : state.RowRunTimes[0];
            const int32_t distance =
                state.RowDistanceChannels.empty() ? -1 : state.RowDistanceChannels[0];
            for (int32_t c = 0; c < tda->ChannelCount; ++c) {
                state.RowRunTimes.push_back(runTime);
                state.RowDistanceChannels.push_back(distance);
            }
            rows += tda->ChannelCount;
        }
    }
    ComputeTimeResolution(state, files);
    Call(hooks.RowsRebuilt);
    return rows;
}

// Takes the shortest sample period among the own file's channels and the readable entries of every
// plot, listed or not: own periods of 10 and 20 with an overlay at 5 give 5. The result is at
// least 1, also when the file is missing or has no channels.
void ComputeTimeResolution(GraphState& state, DataFileLookup& files)
{
    TDA* tda = nullptr;
    if (!files.GetDataAccess(state.Session, tda) || !tda) {
        state.TimeResolution = 1;
        return;
    }
    int32_t resolution = INT32_MAX;
    for (int32_t c = 0; c < tda->ChannelCount; ++c)
        resolution = std::min(resolution, tda->GetRatePeriod(c));
    for (const auto& plot : state.Plots) {
        for (const PlotEntry& entry : plot) {
            TDA* other = nullptr;
            if (EntryReadable(files, entry, &other))
                resolution = std::min(resolution, other->GetRatePeriod(entry.Channel));
        }
    }
    state.TimeResolution = resolution == INT32_MAX ? 1 : std::max(1, resolution);
}

// The axis choices must be saved before Plots is replaced and restored after RebuildRows has reset
// them. The RowsRebuilt hook runs inside RebuildRows, so it sees the reset choices.
int32_t ApplyGraphSetup(GraphState& state, DataFileLookup& files, int32_t numLines,
                        const std::array<std::vector<PlotEntry>, PlotCount>& plots,
                        const GraphHooks& hooks)
{
    // The first setup of a graph has shown nothing yet.
    const AxisEntries axes = state.Ready ? RememberAxisEntries(state) : AxisEntries{};
    state.NumLines = std::clamp(numLines, 1, PlotCount);
    state.Plots = plots;
    const int32_t rows = RebuildRows(state, files, hooks);
    RestoreAxisEntries(state, axes);
    // A file of fewer channels than the plots remembered is shown in fewer: that number is the
    // file's, not a choice for the next file.
    int32_t stored = 1;
    logmodel::RegInteger(ProgramName, GraphSection, "NumLines", stored, false);
    TDA* own = nullptr;
    // With 4 stored and a file of 2 channels, showing 2 plots leaves the 4 in the store; choosing
    // 1 plot there is a real choice and is written.
    const bool fileLimit = files.GetDataAccess(state.Session, own) && own &&
                           state.NumLines == own->ChannelCount && stored > state.NumLines;
    int32_t lines = state.NumLines;
    if (!fileLimit)
        logmodel::RegInteger(ProgramName, GraphSection, "NumLines", lines, true);
    // Only the first entry of each listed plot is remembered. A plot skipped here keeps its
    // earlier stored name, which is why InitForFile must still refuse repeats.
    std::vector<std::string> remembered;
    for (int p = 0; p < state.NumLines; ++p) {
        const auto& plot = state.Plots[size_t(p)];
        TDA* tda = nullptr;
        if (plot.empty() || !EntryReadable(files, plot[0], &tda))
            continue;
        // A channel shown in two plots is remembered once: the next file's other plot starts
        // on a channel of its own.
        std::string name = tda->GetChannelName(plot[0].Channel);
        if (std::find(remembered.begin(), remembered.end(), name) != remembered.end())
            continue;
        remembered.push_back(name);
        logmodel::RegString(ProgramName, GraphSection, PlotName(p + 1), name, true);
    }
    state.Ready = true;
    return rows;
}

// When not enabled, the actions are returned as default-constructed. Otherwise most are simply
// switched on, and the rest follow the file, the plot mode, unsaved changes or the main window's
// own items.
GraphActions EnableActions(const GraphState& state, DataFileLookup& files, bool enabled,
                           const MainWindowItems& items)
{
    GraphActions a;
    if (!enabled)
        return a;
    a.GraphSetup = a.Statistics = a.LapTimes = a.Overlays = true;
    a.Time = a.Real = a.AD = a.StandardPlot = a.PlotRealShowRaw = a.LapPlot = true;
    a.TapeMeasure = a.Histogram = a.XYPlot = a.Notes = a.TemplateButtons = true;
    a.SetupEdit = a.SetupExtract = a.ExportText = a.Abstract = a.TrackCreate = true;
    a.FileSave = a.FileSaveAs = a.AutoExportRun = a.Print = true;
    TDA* tda = nullptr;
    // The own file must have a distance channel, the same condition under which InitForFile lets
    // DistPlot stand.
    a.Distance = files.GetDataAccess(state.Session, tda) && tda && tda->GetDistanceChannel() >= 0;
    a.ShowAbsoluteTD = state.LapPlot;
    a.StretchDistance = state.LapPlot && state.DistPlot;
    a.InsertMarker = !state.LapPlot;
    a.UpdateLogFile = state.Modified;
    a.MathsRecalculate = items.MathsEditEnabled;
    a.AlarmShowForCurrent = items.AlarmEditEnabled;
    return a;
}

// Time and Distance, Real and AD, and StandardPlot and LapPlot are each set from one flag and its
// negation, so exactly one of each pair is checked.
ModeChecks CheckModeActions(const GraphState& state)
{
    ModeChecks m;
    m.Time = !state.DistPlot;
    m.Distance = state.DistPlot;
    m.Real = state.RealValues;
    m.AD = !state.RealValues;
    m.PlotRealShowRaw = state.PlotRealShowRaw;
    m.StandardPlot = !state.LapPlot;
    m.LapPlot = state.LapPlot;
    m.ShowAbsoluteTD = state.AbsTD;
    m.StretchDistance = state.StretchDist;
    return m;
}

} // namespace qyr::graphs
