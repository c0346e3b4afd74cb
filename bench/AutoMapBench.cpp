// The live correction of auto-mapping on a 16 x 16 map: 100,000 values of the x axis, the y
// axis and the logged parameter at their message times (the engine moving across the sites),
// each logged value weighed by LogSampler and handed to the live correction, which corrects a
// site in the image once its weight reaches the threshold. In the same run the peer: the same
// values through LogSampler alone. Prints the time per value of each (best of the rounds) and
// the ratio. The aim: a ratio of at most 1.5, the correction being a few operations a sample.
#include "calprog/logging/AutoMap.h"
#include "calprog/logging/LogSampler.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/tests/WritesFixture.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using qyr::logging::LiveAutoMap;
using qyr::logging::LogSampler;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 7;
constexpr int Values = 100000;
constexpr int Sites = 16;

struct Value
{
    int key;
    int32_t raw;
    uint32_t time;
};

// The engine sweeps the map: x 0..1500 by 100 a site, y 0..150 by 10, a little off the sites;
// lambda a little lean of its target.
std::vector<Value> MakeValues()
{
    std::vector<Value> values;
    values.reserve(Values);
    for (int cycle = 0; int(values.size()) < Values; ++cycle) {
        const auto t = uint32_t(cycle * 2);
        const int step = cycle / 400; // a new site every 0.8 s
        const int x = (step % Sites) * 100 + (cycle % 7) * 3;
        const int y = ((step / Sites) % Sites) * 10 + (cycle % 3);
        values.push_back({0, x, t});
        values.push_back({1, y, t});
        values.push_back({2, 105 + (cycle % 5), t + 1});
    }
    values.resize(Values);
    return values;
}

// One round: the time in microseconds; corrections counts the cells written.
template <class Sample>
double Round(const std::vector<Value>& values, LogSampler& sampler, uint32_t base, Sample sample)
{
    const auto begin = Clock::now();
    for (const Value& v : values) {
        int32_t site = 0;
        float f = 0;
        switch (v.key) {
        case 0:
            qyr::model::MapXAxisPosition(0, v.raw, site, f);
            sampler.TrackX(site, f, base + v.time);
            break;
        case 1:
            qyr::model::MapYAxisPosition(0, v.raw, site, f);
            sampler.TrackY(site, f, base + v.time);
            break;
        default:
            sample(v.raw, base + v.time);
            break;
        }
    }
    return std::chrono::duration<double, std::micro>(Clock::now() - begin).count();
}

} // namespace

int main()
{
    setenv("QYR_REGISTRY", "memory:automap-bench", 1);
    qyr::model::SetUiThread();
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 4096));
    cal.AddParam("Speed");
    cal.AddParam("Load");
    ParamConst<Stdcom> p;
    p.Com = fixture::Item("Lambda", writes::Byte(0, 0));
    p.Com.Scale = 0.01f;
    p.Com.Decimals = 1;
    cal.d->SetParamCount(3);
    cal.d->SetParam(2, std::make_unique<Param<Stdcom>>(p));
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Fuel", writes::Byte(1, 0));
    m.Com.Scale = 0.1f;
    m.Com.Decimals = 1;
    m.XCount = Sites;
    m.YCount = Sites;
    m.XAxisStart = 0;
    m.XAxisStep = 100;
    m.XAxisIndex = 0;
    m.YAxisStart = 0;
    m.YAxisStep = 10;
    m.YAxisIndex = 1;
    cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    auto log = fixture::MakeLog("Bench", 0, true);
    log->SetValueParam(2);
    log->SetSettleTime(100);
    log->SetFullTime(300);
    log->SetCaptureWidth(100);
    log->SetFullWeightWidth(20);
    cal.d->SetLogCount(1);
    cal.d->SetLog(0, std::move(log));
    IniMap<Stdcom>& image = cal.Image();
    const auto reset = [&] {
        for (unsigned x = 0; x < Sites; ++x)
            for (unsigned y = 0; y < Sites; ++y) {
                image.WriteMapCell(*cal.d->GetMap(0), x, y, 100, 0, -1);
                image.SetLogCell(0, x, y, 0, 0, 0);
                image.SetLogTarget(0, x, y, 100);
            }
    };
    const std::vector<Value> values = MakeValues();
    const auto setup = qyr::logging::MakeLogMapSetup(*cal.d, 0);
    const auto sampling = qyr::logging::SamplingOf(*cal.d, *setup);

    double live = 1e9, direct = 1e9;
    int corrections = 0;
    for (int round = 0; round < Rounds; ++round) {
        const uint32_t base = uint32_t(round) * 1000000u;
        {
            reset();
            LogSampler sampler(0, Sites, Sites, sampling, cal.d->GetParam(2));
            LiveAutoMap automap(0, 0);
            automap.Settings().type = qyr::logging::Percentage;
            automap.Settings().accuracy = 0.01;
            automap.Settings().m = -100;
            automap.Settings().weight = 50;
            automap.Baseline() = qyr::logging::TakeBaseline(*cal.d, image, 0, Sites, Sites);
            automap.SetRunning(true);
            live = std::min(live, Round(values, sampler, base, [&](int32_t raw, uint32_t t) {
                                const auto pending = sampler.Weigh(image, raw, t);
                                if (!pending)
                                    return;
                                if (automap.Step(qyr::model::CurrentCalibration(), nullptr, sampler,
                                                 *pending, t) == qyr::logging::LiveOutcome::NotMine)
                                    sampler.Store(image, *pending);
                            }));
            corrections = automap.Writes();
        }
        {
            reset();
            LogSampler sampler(0, Sites, Sites, sampling, cal.d->GetParam(2));
            direct = std::min(direct, Round(values, sampler, base, [&](int32_t raw, uint32_t t) {
                                  sampler.Take(image, raw, t);
                              }));
        }
    }
    const double perLive = live / Values;
    const double perDirect = direct / Values;
    std::printf("%d live values (keys 0..2) on a %d x %d map, %d cells corrected a round:\n",
                Values, Sites, Sites, corrections);
    std::printf("  live correction  %8.4f us a value\n", perLive);
    std::printf("  LogSampler       %8.4f us a value\n", perDirect);
    std::printf("  ratio            %8.2f  (aim at most 1.5: %s)\n", perLive / perDirect,
                perLive / perDirect <= 1.5 ? "yes" : "no");
    return 0;
}
