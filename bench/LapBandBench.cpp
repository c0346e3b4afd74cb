// The lap plot's difference band in distance mode: the time-difference curves of 10 laps of
// 5 km against a reference lap, distance sampled every 10 ms, against, in the same run, a
// peer that fills the same entries by one forward walk over each lap's distance samples.
// Prints both times (best of five) and the ratio. Aim: under 10 ms and at most 2 times the
// walk.
#include "bench/BenchClock.h"
#include "bench/GraphBenchSupport.h"

#include "logprog/graphs/LapPlotDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

using namespace qyr;
using namespace qyr::graphs;

namespace {

constexpr int32_t Laps = 11; // the reference and the 10 laps added
constexpr int32_t LapMetres = 5000;
constexpr int32_t Period = 10;

// A run of 11 laps of 5 km in whole metres, each lap at its own pace; the lap start times.
std::vector<int32_t> AddRun(bench::MemoryRuns& runs, int32_t& session)
{
    std::vector<int32_t> metres, starts{0};
    double d = 0;
    for (int32_t n = 0; int32_t(d) < Laps * LapMetres; ++n) {
        const int32_t lap = int32_t(d) / LapMetres;
        const double speed = 48 + 6 * std::sin(d * 0.004) + 0.3 * lap; // m/s
        metres.push_back(int32_t(d));
        d += speed * Period / 1000;
        if (int32_t(d) / LapMetres != lap && int32_t(d) / LapMetres < Laps)
            starts.push_back((n + 1) * Period);
    }
    const int32_t runTime = int32_t(metres.size()) * Period;
    session = runs.Add(runTime);
    runs.AddChannel(session, "Speed", 3, false, false, int64_t(metres.size()), 1);
    // The distance channel: the generated samples replaced by the metres, 16 bits, gain 1.
    const int32_t distance =
        runs.AddChannel(session, "Distance", 3, false, false, int64_t(metres.size()), 2);
    logmodel::TOutput& out = runs.Tda(session).Outputs[size_t(distance)];
    auto* data = const_cast<uint8_t*>(out.Data);
    for (size_t i = 0; i < metres.size(); ++i) {
        data[2 * i] = uint8_t(metres[i] >> 8);
        data[2 * i + 1] = uint8_t(metres[i]);
    }
    out.Stages.front().Gain = 1;
    out.Maximum = 65535;
    runs.Tda(session).DistanceChannel = distance;
    starts.push_back(runTime);
    return starts;
}

// The peer: per lap, one walk forward over both runs' distance samples.
void Walk(const logmodel::TDA& tda, int32_t channel, const GraphState& state,
          std::vector<std::vector<int32_t>>& curves)
{
    auto d = [&](int32_t t) { return tda.GetRealValue(channel, t); };
    const int32_t a0 = int32_t(std::lround(d(state.DrawnStart)));
    const int32_t a1 = int32_t(std::lround(d(state.DrawnEnd)));
    curves.assign(state.PlotLaps.size(), std::vector<int32_t>(size_t(a1 - a0 + 100), 0));
    for (size_t k = 0; k < state.PlotLaps.size(); ++k) {
        int32_t tO = state.DrawnStart;
        int32_t tL = state.DrawnStart + state.LapTimeOffsets[k];
        for (int32_t j = a0; j <= a1; ++j) {
            while (d(tO) < j && tO < state.RunTimes[0])
                tO += Period;
            while (d(tL) + state.LapDistanceOffsets[k] < j && tL < state.RunTimes[0])
                tL += Period;
            curves[k][size_t(j - a0)] = state.LapTimeOffsets[k] + tO - tL;
        }
    }
}

} // namespace

int main()
{
    bench::MemoryRuns runs;
    int32_t session = -1;
    const std::vector<int32_t> starts = AddRun(runs, session);
    const int32_t distance = runs.Tda(session).DistanceChannel;
    GraphState state;
    state.Session = session;
    state.RunTimes = {runs.GetRunTime(session)};
    state.RowDistanceChannels = {distance};
    state.DistPlot = true;
    state.LapPlot = true;
    state.ShowDifferenceBand = true;
    state.TimeResolution = Period;
    state.XStack[1] = {starts[0], starts[1]};
    state.ZoomStart = state.DrawnStart = starts[0];
    state.ZoomEnd = state.DrawnEnd = starts[1] - Period;
    logmodel::TDA& tda = runs.Tda(session);
    for (int32_t k = 1; k < Laps; ++k) {
        logmodel::TLT lap;
        lap.StartTime = starts[size_t(k)];
        lap.EndTime = starts[size_t(k) + 1];
        lap.LapTime = lap.EndTime - lap.StartTime;
        tda.Laps.push_back(lap);
        state.PlotLaps.push_back({session, k - 1});
        state.LapTimeOffsets.push_back(lap.StartTime - starts[0]);
        state.LapDistanceOffsets.push_back(int32_t(std::lround(
            tda.GetRealValue(distance, starts[0]) - tda.GetRealValue(distance, lap.StartTime))));
    }

    GraphPainter painter(state, runs);
    LapPlotPainter laps(painter, state, runs);
    DifferenceBand band;
    const double searched = bench::BestOf([&] { band = laps.ComputeDifferenceBand(); });
    std::vector<std::vector<int32_t>> walked;
    const double walk = bench::BestOf([&] { Walk(tda, distance, state, walked); });

    // Both find the same crossings to within a sample.
    int32_t worst = 0;
    for (size_t k = 0; k < walked.size(); ++k)
        for (int32_t j = 1; j < band.Entries; ++j)
            worst = std::max(worst, std::abs(band.Curves[k][size_t(j)] - walked[k][size_t(j)]));
    std::printf("difference band, %d laps of %d m at %d ms: %.2f ms\n", Laps - 1, LapMetres, Period,
                searched);
    std::printf("forward walk peer: %.2f ms\n", walk);
    std::printf("ratio band / walk: %.2f (largest difference %d ms)\n", searched / walk, worst);
    return worst <= 2 * Period ? 0 : 1;
}
