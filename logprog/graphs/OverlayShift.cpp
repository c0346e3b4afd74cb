/*
 * Turns a horizontal drag in pixels into a change of shift and writes it to state.TimeShifts,
 * which runs parallel to state.Plots: shift e of plot p belongs to entry e. Dragging and resetting
 * reach the shown plots alone, while RememberShifts and RestoreShifts walk all PlotCount plots, so
 * shifts of hidden plots are carried too. RememberShifts has to run before the entry lists change
 * and RestoreShifts after it, as shifts are matched by session and not by position.
 */
#include "logprog/graphs/OverlayShift.h"

#include "logprog/graphs/Rounding.h"

#include <algorithm>

namespace qyr::graphs {

using logmodel::TDA;

namespace {

int32_t ShownPlots(const GraphState& state)
{
    // The clamp keeps plot indexes inside the arrays whatever NumLines holds; 0 counts as one
    // plot.
    return std::clamp(state.NumLines, 1, PlotCount);
}

// Calls f(shift) for every entry of the shown plots that belongs to session.
template <typename F> void ForEntriesOf(GraphState& state, int32_t session, F f)
{
    for (int p = 0; p < ShownPlots(state); ++p) {
        const auto& plot = state.Plots[size_t(p)];
        auto& shifts = state.TimeShifts[size_t(p)];
        // The shift list may be shorter than the entry list: missing shifts start at 0, and
        // surplus ones are cut.
        shifts.resize(plot.size(), 0);
        for (size_t e = 0; e < plot.size(); ++e) {
            if (plot[e].Session == session)
                f(shifts[e]);
        }
    }
}

int32_t Clamped(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

} // namespace

int32_t OverlayShiftDelta(const GraphState& state, logmodel::DataFileLookup& files, int32_t pixels)
{
    const int64_t w = int64_t(state.PlotRight) - state.PlotLeft;
    if (w <= 0)
        return 0;
    // 50 pixels on a plot 1000 wide that shows 20000 ms give 50 x 20000 / 1000 = 1000 ms.
    if (!state.DistPlot)
        return Clamped(int64_t(pixels) * (int64_t(state.DrawnEnd) - state.DrawnStart) / w);
    TDA* tda = nullptr;
    const int32_t d = state.DistanceChannel();
    if (d < 0 || !files.GetDataAccess(state.Session, tda) || !tda || d >= tda->ChannelCount)
        return 0;
    const int32_t period = std::max(1, tda->GetRatePeriod(d));
    // Both ends go down to a multiple of the distance channel's period: with period 100, a start
    // of 1250 is read at 1200.
    const double d0 = tda->GetRealValue(d, state.DrawnStart - state.DrawnStart % period);
    const double d1 = tda->GetRealValue(d, state.DrawnEnd - state.DrawnEnd % period);
    // The sign is opposite to the time branch: 50 pixels over a distance of 2000 at width 1000
    // give -100, which ApplyOverlayShift subtracts, so the shift grows by 100.
    return Clamped(-WholeDiv(RoundToWhole(double(pixels) * (d1 - d0)), w));
}

bool ApplyOverlayShift(GraphState& state, logmodel::DataFileLookup& files, int32_t session,
                       int32_t pixels)
{
    if (pixels == 0)
        return false;
    const int32_t delta = OverlayShiftDelta(state, files, pixels);
    if (delta == 0)
        return false;
    ForEntriesOf(state, session,
                 [delta](int32_t& shift) { shift = Clamped(int64_t(shift) - delta); });
    return true;
}

void ResetOverlayShifts(GraphState& state, int32_t session)
{
    ForEntriesOf(state, session, [](int32_t& shift) { shift = 0; });
}

std::vector<int32_t> OverlaySessions(const GraphState& state)
{
    std::vector<int32_t> sessions;
    for (int p = 0; p < ShownPlots(state); ++p) {
        for (const PlotEntry& entry : state.Plots[size_t(p)]) {
            if (entry.Session != state.Session &&
                std::find(sessions.begin(), sessions.end(), entry.Session) == sessions.end())
                sessions.push_back(entry.Session);
        }
    }
    return sessions;
}

std::vector<std::pair<int32_t, int32_t>> RememberShifts(const GraphState& state)
{
    std::vector<std::pair<int32_t, int32_t>> remembered;
    for (int p = 0; p < PlotCount; ++p) {
        const auto& plot = state.Plots[size_t(p)];
        const auto& shifts = state.TimeShifts[size_t(p)];
        for (size_t e = 0; e < plot.size(); ++e) {
            const int32_t session = plot[e].Session;
            const bool known = std::any_of(remembered.begin(), remembered.end(),
                                           [session](const auto& r) { return r.first == session; });
            // The first entry met speaks for its session, and an entry past the end of the shift
            // list counts as 0.
            if (!known)
                remembered.emplace_back(session, e < shifts.size() ? shifts[e] : 0);
        }
    }
    return remembered;
}

void RestoreShifts(GraphState& state, const std::vector<std::pair<int32_t, int32_t>>& shifts)
{
    for (int p = 0; p < PlotCount; ++p) {
        const auto& plot = state.Plots[size_t(p)];
        auto& list = state.TimeShifts[size_t(p)];
        list.resize(plot.size(), 0);
        for (size_t e = 0; e < plot.size(); ++e) {
            for (const auto& [session, shift] : shifts) {
                if (plot[e].Session == session)
                    list[e] = shift;
            }
        }
    }
}

Rect PlotBand(int32_t plot, int32_t plots, int32_t top, int32_t bottom)
{
    Rect band{0, top, 0, bottom};
    if (plots == 2) {
        const int32_t m = (top + bottom) / 2;
        if (plot == 1)
            band.bottom = m - bottom / 35;
        else
            band.top = m + bottom / 35;
    } else if (plots == 3) {
        // With top 0 and bottom 840, d is 280, and the bands are 0 to 256, 301 to 539 and 584 to
        // 840.
        const int32_t d = (bottom - top) / 3;
        if (plot == 1) {
            band.bottom = top + d - bottom / 35;
        } else if (plot == 2) {
            band.top = top + d + bottom / 40;
            band.bottom = top + 2 * d - bottom / 40;
        } else {
            band.top = top + 2 * d + bottom / 35;
        }
    }
    return band;
}

} // namespace qyr::graphs
