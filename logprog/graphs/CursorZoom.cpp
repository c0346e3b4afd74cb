/*
 * Decides how a graph's zoom window, y ranges and cursor change in answer to keys, clicks and menu
 * actions, and works out status bar texts and hit areas. Lasting results go into GraphState, while
 * GraphInteraction holds the half-finished gesture. A two-click zoom begins in StartXZoom or
 * StartYZoom, has its first edge stored in GraphInteraction by the caller, and ends in a Complete
 * function or CancelZoom. Completing pushes the current range onto a stack, from which ZoomOut and
 * ContractLine take it back. Entry 1 of each stack has to be filled before any zoom, because
 * ResetZoom and the jumps read it even at depth 0.
 */
#include "logprog/graphs/CursorZoom.h"

#include "logprog/graphs/GraphDrawing.h"
#include "logprog/graphs/Rounding.h"

#include <algorithm>

namespace qyr::graphs {

namespace {

// Plots count from 1 and the arrays from 0. Plot 0 would wrap to a huge index, so callers check
// ValidPlot first.
size_t P(int32_t plot)
{
    return size_t(plot - 1);
}

bool ValidPlot(int32_t plot)
{
    return plot >= 1 && plot <= PlotCount;
}

// The stack rule shared by both kinds: the new depth, and the entry the current range goes
// into (0: none). Past 5 the entries 3..5 move down to 2..4 and the newest goes to 5.
template <typename Entry> int32_t Push(std::array<Entry, ZoomStackSize + 1>& stack, int32_t& depth)
{
    // Keeps the index inside the array whatever depth the state arrives with.
    depth = std::clamp(depth, 0, ZoomStackSize);
    if (depth + 1 > ZoomStackSize) {
        // Entry 1 stays in place because ResetZoom returns to it. The depth stays at its limit, so
        // the zoom that was in entry 2 can no longer be reached by zooming out.
        for (int i = 2; i < ZoomStackSize; ++i)
            stack[size_t(i)] = stack[size_t(i + 1)];
        return ZoomStackSize;
    }
    ++depth;
    return depth;
}

std::string TwoDigits(int32_t n)
{
    std::string s = std::to_string(n);
    return s.size() == 1 ? "0" + s : s;
}

} // namespace

// Unlike the y stacks, a push from depth 0 does write entry 1: the window shown at that moment
// becomes the one ResetZoom returns to.
void PushXStack(GraphState& state)
{
    const int32_t into = Push(state.XStack, state.XDepth);
    state.XStack[size_t(into)] = {state.ZoomStart, state.ZoomEnd};
}

void PushYStack(GraphState& state, int32_t plot)
{
    if (!ValidPlot(plot))
        return;
    auto& stack = state.YStack[P(plot)];
    int32_t& depth = state.YDepth[P(plot)];
    const int32_t into = Push(stack, depth);
    // Entry 1 is (0, 100) for good: a push to depth 1 stores nothing.
    if (into > 1)
        stack[size_t(into)] = {state.YLow[P(plot)], state.YHigh[P(plot)]};
}

int32_t HoldCursorTime(const GraphState& state, int64_t t)
{
    const int64_t resolution = std::max(1, state.TimeResolution);
    // Truncation comes before the clamp, so a drawn edge that is no multiple of the resolution can
    // still be reached. With resolution 20 and a drawn range of 1000 to 5000, 3456 becomes 3440.
    t -= t % resolution;
    return int32_t(
        std::clamp<int64_t>(t, state.DrawnStart, std::max(state.DrawnStart, state.DrawnEnd)));
}

int32_t CursorTimeAtX(const GraphState& state, int32_t x)
{
    const int64_t span = int64_t(state.PlotRight) - state.PlotLeft;
    if (span <= 0)
        return HoldCursorTime(state, state.DrawnStart);
    const int64_t held = std::clamp<int64_t>(x, state.PlotLeft, state.PlotRight);
    // With the plot from column 100 to 600 and 0 to 10000 drawn, column 350 gives 250 * 10000 /
    // 500 = 5000.
    const int64_t t = state.DrawnStart +
                      (held - state.PlotLeft) * (int64_t(state.DrawnEnd) - state.DrawnStart) / span;
    return HoldCursorTime(state, t);
}

int32_t CursorTimeAtX(GraphState& state, logmodel::DataFileLookup& files, int32_t x)
{
    const int32_t d = state.DistanceChannel();
    logmodel::TDA* tda = nullptr;
    const int64_t span = int64_t(state.PlotRight) - state.PlotLeft;
    // Whatever distance mode lacks, be it the channel, the open file or a plot width, the time
    // mode result is used instead.
    if (!state.DistPlot || d < 0 || span <= 0 || !files.GetDataAccess(state.Session, tda) || !tda ||
        d >= tda->ChannelCount)
        return CursorTimeAtX(state, x);
    const int32_t period = std::max(1, tda->GetRatePeriod(d));
    // Times are rounded down to the channel's own sample period before reading; the max above
    // keeps the remainder from dividing by zero.
    auto distance = [&](int32_t t) { return tda->GetRealValue(d, t - t % period); };
    const double d0 = distance(state.DrawnStart);
    const double d1 = distance(state.DrawnEnd);
    const double held = std::clamp<int64_t>(x, state.PlotLeft, state.PlotRight);
    // In this mode columns are linear in distance, not in time. With 100 at the left edge and 500
    // at the right, a quarter of the way across aims at 200, and the painter then finds the time
    // belonging to it.
    const double target = d0 + (held - state.PlotLeft) / double(span) * (d1 - d0);
    GraphPainter painter(state, files);
    return HoldCursorTime(
        state, painter.TimeAtDistance(state.DrawnStart, state.DrawnEnd, *tda, target, d));
}

GraphKey GraphKeyOf(int qtKey, bool keypad)
{
    switch (qtKey) {
    case qtkey::Escape:
        return GraphKey::Escape;
    case qtkey::Space:
        return GraphKey::Space;
    case qtkey::Left:
        return GraphKey::Left;
    case qtkey::Right:
        return GraphKey::Right;
    case qtkey::Up:
        return GraphKey::Up;
    case qtkey::Down:
        return GraphKey::Down;
    case qtkey::Plus:
        return keypad ? GraphKey::KeypadPlus : GraphKey::None;
    case qtkey::Minus:
        return keypad ? GraphKey::KeypadMinus : GraphKey::None;
    default:
        return GraphKey::None;
    }
}

KeyResult GraphKeyDown(GraphState& state, GraphInteraction& in, GraphKey key,
                       const KeyContext& context)
{
    KeyResult r;
    if (!state.Ready)
        return r;
    const int32_t k = context.Shift ? 10 : 1;
    switch (key) {
    case GraphKey::Escape:
        r.CancelZoom = true;
        CancelZoom(in);
        break;
    case GraphKey::Space:
        r.TapeStart = true;
        break;
    case GraphKey::Left:
        if (context.Ctrl) {
            r.Scrolled = true;
            // Ctrl scrolls by 5, or by 50 with Shift. The step factor plays no part in the amount,
            // though it still grows below.
            r.ScrollTo = std::max(0, context.ScrollPosition - 5 * k);
        } else {
            // The factor is in tenths and divided as a whole number, so 10 to 19 moves one step
            // and 20 moves two. Starting at 10 and growing by 2, the sixth press in a row is the
            // first double step; Right grows by 1 and gets there on the eleventh.
            const int64_t step =
                int64_t(in.LeftStepFactor / 10) * k * std::max(1, state.TimeResolution);
            state.CursorTime =
                int32_t(std::max<int64_t>(state.CursorTime - step, state.DrawnStart));
            r.CursorMoved = true;
        }
        in.LeftStepFactor += 2;
        // Turning round starts the other direction at single steps again.
        in.RightStepFactor = 10;
        break;
    case GraphKey::Right:
        if (context.Ctrl) {
            r.Scrolled = true;
            // The outer max gives 0 when ScrollMax is negative.
            r.ScrollTo = std::max(0, std::min(context.ScrollPosition + 5 * k, context.ScrollMax));
        } else {
            const int64_t step =
                int64_t(in.RightStepFactor / 10) * k * std::max(1, state.TimeResolution);
            state.CursorTime = int32_t(std::min<int64_t>(state.CursorTime + step, state.DrawnEnd));
            r.CursorMoved = true;
        }
        in.RightStepFactor += 1;
        in.LeftStepFactor = 10;
        break;
    case GraphKey::Up:
        // Up and Down ask for a jump only while the matching jump is marked visible in the
        // context.
        r.JumpRight = context.JumpRightVisible;
        break;
    case GraphKey::Down:
        r.JumpLeft = context.JumpLeftVisible;
        break;
    case GraphKey::KeypadPlus:
        r.Trigger = context.Ctrl ? KeyResult::Action::Expand : KeyResult::Action::ZoomIn;
        break;
    case GraphKey::KeypadMinus:
        r.Trigger = KeyResult::Action::ZoomOut;
        break;
    case GraphKey::None:
        break;
    }
    return r;
}

void GraphKeyUp(GraphInteraction& in)
{
    in.LeftStepFactor = 10;
    in.RightStepFactor = 10;
}

void StartXZoom(GraphInteraction& in)
{
    in.ZoomMode = true;
    in.AwaitStart = true;
    in.YZoomPlot = 0;
}

void StartYZoom(GraphInteraction& in)
{
    in.YZoomPlot = 4;
    in.AwaitStart = true;
    in.ZoomMode = true;
}

// Only the gesture needs clearing: the zoom stacks and ranges are not touched until a zoom is
// completed.
void CancelZoom(GraphInteraction& in)
{
    in.ZoomMode = false;
    in.AwaitStart = false;
    in.YZoomPlot = 0;
}

void CompleteXZoom(GraphState& state, GraphInteraction& in)
{
    // The push has to come before the edges are set, since it saves the window being left and the
    // equal-edges case reads it back.
    PushXStack(state);
    // The clicks may come in either order: first edge 8000 and cursor 3000 give 3000 to 8000.
    const int32_t a = std::min(in.XZoomFirst, state.CursorTime);
    const int32_t b = std::max(in.XZoomFirst, state.CursorTime);
    if (a == b) {
        const auto& entry = state.XStack[size_t(std::clamp(state.XDepth, 1, ZoomStackSize))];
        state.ZoomStart = entry.first;
        state.ZoomEnd = entry.second;
    } else {
        state.ZoomStart = a;
        state.ZoomEnd = b;
    }
    in.ZoomMode = false;
    in.AwaitStart = false;
}

int32_t YZoomPlotAt(int32_t plots, int32_t top, int32_t bottom, int32_t y)
{
    if (plots <= 1)
        return 1;
    if (plots == 2)
        return y > (top + bottom) / 2 ? 2 : 1;
    // A line exactly on a boundary belongs to the upper plot: from 0 to 300 with three plots, y
    // 200 is plot 2 and y 201 is plot 3.
    if (y > top + 2 * (bottom - top) / 3)
        return 3;
    if (y > top + (bottom - top) / 3)
        return 2;
    return 1;
}

double BandPercent(int32_t bandTop, int32_t bandBottom, int32_t y)
{
    // A band without height would divide by zero below.
    if (bandBottom == bandTop)
        return 100;
    return 100.0 - double(y - bandTop) * 100.0 / double(bandBottom - bandTop);
}

void CompleteYZoom(GraphState& state, GraphInteraction& in, int32_t plot, double endPct)
{
    if (ValidPlot(plot)) {
        PushYStack(state, plot);
        // Both percentages are relative to this entry: (0, 100) at depth 1, otherwise the range
        // just pushed. Within 20 to 60, edges at 25 and 75 percent give 30 to 50.
        const auto [lo, hi] =
            state.YStack[P(plot)][size_t(std::clamp(state.YDepth[P(plot)], 1, ZoomStackSize))];
        double low = lo + (hi - lo) * in.YZoomStartPct / 100.0;
        double high = lo + (hi - lo) * endPct / 100.0;
        if (high < low)
            std::swap(low, high);
        // Never an empty range: one edge goes back to the entry's.
        if (low == high) {
            // In the entry (0, 100), two edges at 50 give 0 to 50, and two edges at 0 give 0 to
            // 100.
            if (low > lo)
                low = lo;
            else
                high = hi;
        }
        state.YLow[P(plot)] = low;
        state.YHigh[P(plot)] = high;
    }
    // The gesture ends even when the plot number is not valid and no range has changed.
    in.YZoomPlot = 0;
    in.ZoomMode = false;
    in.AwaitStart = false;
}

bool ZoomOut(GraphState& state)
{
    if (state.XDepth <= 0)
        return false;
    // Push raises the depth before storing, so the entry at the current depth is the latest one;
    // it is read before the depth goes down.
    const auto& entry = state.XStack[size_t(std::min(state.XDepth, ZoomStackSize))];
    state.ZoomStart = entry.first;
    state.ZoomEnd = entry.second;
    --state.XDepth;
    return true;
}

bool ContractLine(GraphState& state, int32_t plot)
{
    if (!ValidPlot(plot) || state.YDepth[P(plot)] <= 0)
        return false;
    // A reference, so the decrement below changes the depth kept in the state.
    int32_t& depth = state.YDepth[P(plot)];
    const auto& entry = state.YStack[P(plot)][size_t(std::min(depth, ZoomStackSize))];
    state.YLow[P(plot)] = entry.first;
    state.YHigh[P(plot)] = entry.second;
    --depth;
    return true;
}

void ResetZoom(GraphState& state)
{
    state.ZoomStart = state.XStack[1].first;
    state.ZoomEnd = state.XStack[1].second;
    // The stack entries stay as they are; depth 0 is what makes the later ones unreachable until
    // they are overwritten.
    state.XDepth = 0;
    for (int p = 0; p < PlotCount; ++p) {
        state.YLow[size_t(p)] = state.YStack[size_t(p)][1].first;
        state.YHigh[size_t(p)] = state.YStack[size_t(p)][1].second;
        state.YDepth[size_t(p)] = 0;
    }
}

void JumpLeft(GraphState& state)
{
    // The width must be taken before either edge moves. A zoom of 4000 to 6000 in a drawn range of
    // 3000 to 7000 becomes 3000 to 5000, with entry 1's end as the limit.
    const int32_t width = state.ZoomEnd - state.ZoomStart;
    state.ZoomStart = state.DrawnStart;
    state.ZoomEnd = std::min(state.DrawnStart + width, state.XStack[1].second);
}

void JumpRight(GraphState& state)
{
    const int32_t width = state.ZoomEnd - state.ZoomStart;
    state.ZoomEnd = state.DrawnEnd;
    // The same zoom of 4000 to 6000 drawn to 7000 becomes 5000 to 7000, not starting before entry
    // 1 does.
    state.ZoomStart = std::max(state.DrawnEnd - width, state.XStack[1].first);
}

bool GotoTimeZoom(GraphState& state, int32_t t, int32_t e)
{
    bool changed = false;
    int32_t start = t, end = e;
    if (e < -1) {
        // A time outside the current window cannot be centred in it, so the window first goes back
        // to entry 1 and the depth to 0.
        if (t < state.ZoomStart || t > state.ZoomEnd) {
            state.ZoomStart = state.XStack[1].first;
            state.ZoomEnd = state.XStack[1].second;
            state.XDepth = 0;
            changed = true;
        }
        // A fifth on each side: in a window of 0 to 10000, time 4000 gives 2000 to 6000, while
        // time 1000 is cut at the edge and gives 0 to 3000.
        const int32_t q = (state.ZoomEnd - state.ZoomStart) / 5;
        start = std::max(t - q, state.ZoomStart);
        end = std::min(t + q, state.ZoomEnd);
    } else if (t > state.RunTime() || e > state.RunTime()) {
        // With a time past the end of the run the range becomes empty, so the test below fails and
        // only the cursor moves.
        end = t;
    }
    // Ranges of 100 or less are not zoomed to. An e of -1 also ends here for times from 0 up, as
    // the difference is negative. After a reset above, the result is still true.
    if (int64_t(end) - start > 100) {
        PushXStack(state);
        state.ZoomStart = start;
        state.ZoomEnd = end;
        changed = true;
    }
    state.CursorTime = t;
    return changed;
}

ZoomActions UpdateZoomActions(const GraphState& state, const GraphInteraction& in)
{
    ZoomActions a;
    // During a mouse zoom every action stays disabled, so none can change the stacks between the
    // two clicks.
    if (in.ZoomMode)
        return a;
    a.GraphSetup = a.LapPlot = a.ZoomIn = a.Expand = true;
    a.AutoExpand = {true, state.NumLines > 1, state.NumLines > 2};
    a.AutoExpandAll = true;
    a.ZoomOut = state.XDepth > 0;
    a.Reset = a.ZoomOut;
    for (int p = 0; p < PlotCount; ++p) {
        a.Contract[size_t(p)] = state.YDepth[size_t(p)] > 0;
        // Reset is offered as soon as the x stack or one of the y stacks has something to undo.
        a.Reset = a.Reset || a.Contract[size_t(p)];
    }
    return a;
}

void CycleYAxisEntry(GraphState& state, int32_t plot)
{
    if (!ValidPlot(plot))
        return;
    int32_t& entry = state.AxisEntry[P(plot)];
    const int32_t entries = int32_t(state.Plots[P(plot)].size());
    ++entry;
    // Three entries cycle through 0, 1, 2, -1 and back to 0. With one entry or none the result
    // stays 0, so the percent scale is not offered.
    if (entry >= entries)
        entry = entries < 2 ? 0 : -1;
}

std::array<std::string, 7> StatusPanelTexts(const GraphState& state)
{
    std::array<std::string, 7> t;
    t[0] = state.DistPlot ? "Plot vs. Distance" : "Plot vs. Time";
    // Raw values win over PlotRealShowRaw, which matters only while real values are shown.
    t[1] = !state.RealValues ? "Raw Values" : state.PlotRealShowRaw ? "RealP RawV" : "Real Values";
    t[2] = state.LapPlot ? "Lap Plot" : "Standard";
    if (state.SimpleValuesGrid)
        t[3] = state.LapPlot ? "Show Values" : "Show Plotted";
    else
        t[3] = state.LapPlot ? "Show Differences" : "Show All";
    // Stretching applies only to a lap plot over distance; otherwise panel 5 stays empty, as
    // panels 4 and 6 do here.
    if (state.LapPlot && state.DistPlot)
        t[5] = state.StretchDist ? "Stretched" : "UnStretched";
    return t;
}

std::array<std::string, 7> InitialStatusPanelTexts()
{
    return {"Plot vs. Time", "Real Values", "Lap Plot?", "Values Grid Type", "", "", ""};
}

StatusTarget StatusTargetAt(int32_t x)
{
    StatusTarget target;
    int32_t edge = 0;
    for (int32_t panel = 0; panel < 6; ++panel) {
        const int32_t left = edge;
        // edge becomes the panel's right border, which still belongs to it: x 90 is panel 0, and x
        // 100 passes 90 but not 160, so it is panel 1.
        edge += StatusPanelWidths[size_t(panel)];
        if (x > edge)
            continue;
        target.Panel = panel;
        if (panel == 4) {
            // The offset within the panel picks the kind. Panel 4 starts at 320, so x 335 is
            // offset 15 and kind 1; offsets past 58 leave MarkKind at -1.
            const int32_t g = x - left;
            static constexpr std::pair<int32_t, int32_t> kinds[] = {
                {1, 11}, {12, 22}, {23, 34}, {35, 46}, {47, 58}};
            for (int32_t k = 0; k < 5; ++k) {
                if (g >= kinds[k].first && g <= kinds[k].second)
                    target.MarkKind = k;
            }
        }
        return target;
    }
    return target;
}

void StepValueMode(GraphState& state)
{
    if (state.RealValues && !state.PlotRealShowRaw) {
        state.PlotRealShowRaw = true;
    } else if (state.RealValues) {
        state.RealValues = false;
        // Cleared here so that the next step, back to real values, lands on plain real rather than
        // real with raw shown.
        state.PlotRealShowRaw = false;
    } else {
        state.RealValues = true;
    }
}

int32_t MarkerAt(const GraphState& state, int32_t x, int32_t y)
{
    if (!(y > state.PlotBottom - 15 && y < state.PlotBottom - 5))
        return -1;
    // Where marker pictures overlap, the one with the lowest index is returned.
    for (size_t i = 0; i < state.MarkerX.size(); ++i) {
        const int32_t m = state.MarkerX[i];
        if (m != MarkerNotDrawn && m < x && x < m + 10)
            return int32_t(i);
    }
    return -1;
}

std::string LMTimeText(int32_t hours, int32_t minutes, int32_t seconds, int32_t millis)
{
    // Hundredths are cut, not rounded, so 999 ms gives 99 and never carries into the seconds: 1,
    // 2, 3, 456 becomes "1:02:03.45".
    return std::to_string(hours) + ":" + TwoDigits(minutes) + ":" + TwoDigits(seconds) + "." +
           TwoDigits(millis / 10);
}

std::string LMDateText(int32_t day, int32_t month, int32_t year)
{
    static const char* const months[] = {"Jan ", "Feb ", "Mar ", "Apr ", "May ", "Jun ",
                                         "Jul ", "Aug ", "Sep ", "Oct ", "Nov ", "Dec "};
    std::string text = std::to_string(day) + " ";
    // The month names bring their own space, so a month out of range leaves no gap: day 5, month
    // 0, year 2004 gives "5 2004".
    if (month >= 1 && month <= 12)
        text += months[month - 1];
    text += (year <= 9 ? "0" : "") + std::to_string(year);
    return text;
}

bool CircuitMapRange(GraphState& state, logmodel::DataFileLookup& files, double& from, double& to)
{
    const int32_t d = state.DistanceChannel();
    logmodel::TDA* tda = nullptr;
    // On this return from and to keep the caller's values.
    if (d < 0 || !files.GetDataAccess(state.Session, tda) || !tda || d >= tda->ChannelCount)
        return false;
    const int32_t period = std::max(1, tda->GetRatePeriod(d));
    auto distance = [&](int32_t t) { return tda->GetRealValue(d, t - t % period); };
    from = distance(state.ZoomStart);
    to = distance(state.ZoomEnd);
    // The map counts from the start line: both ends from the start of the lap that holds the
    // zoom window's start, so a window spanning laps stays one stretch of track.
    for (const auto& lap : tda->Laps) {
        // The end is exclusive, so a zoom starting exactly where two laps meet counts from the
        // later lap.
        if (state.ZoomStart >= lap.StartTime && state.ZoomStart < lap.EndTime) {
            const double start = distance(lap.StartTime);
            // Both ends lose the same amount: 5200 and 8200 in a lap starting at 5000 become 200
            // and 3200, even if the second lies in a later lap.
            from -= start;
            to -= start;
            break;
        }
    }
    return true;
}

} // namespace qyr::graphs
