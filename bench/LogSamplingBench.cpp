// Live values gathered by a log map window of a 16 x 16 map: 100,000 values of the x axis, the
// y axis and the logged parameter, posted with their message times as the link reads them (one
// read of each a cycle, 2 ms apart, the engine moving across the sites) and pumped to the
// window after each cycle, as the program's pump does when the link keeps pace with it. In the
// same run the peer: a loop that hands the same values, positions and times to LogSampler
// directly. Prints the time per value of each (best of the rounds) and the ratio; the window
// adds draining the queue, the marks and one cell's redraw. The aim: under 20 us a value and a
// ratio of at most 5. A second run of the window paints what it asked for after every cycle
// (the strips' marks and the cells), as the program does when its event loop runs between the
// link's messages.
#include "calprog/logging/LogSampler.h"
#include "calprog/logging/TLogForm.h"

#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

using qyr::logging::LogSampler;
using qyr::logging::TLogForm;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 5;
constexpr int Values = 100000;
constexpr int Sites = 16;

class NoReaders : public qyr::logging::LogLiveReaders
{
public:
    bool AddReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }
    bool RemoveReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int, int, int) override
    {
        return true;
    }
};

struct Value
{
    int key;
    int32_t raw;
    uint32_t time;
};

// The engine sweeps the map: x 0..1500 by 100 a site, y 0..150 by 10, a little off the sites.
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
        values.push_back({2, 900 + (cycle % 50), t + 1});
    }
    values.resize(Values);
    return values;
}

} // namespace

int main(int argc, char** argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("QYR_REGISTRY", "memory:log-sampling-bench", 1);
    QApplication app(argc, argv);
    qyr::model::SetUiThread();
    writes::Calibration cal;
    cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 4096));
    cal.AddParam("Speed");
    cal.AddParam("Load");
    cal.AddParam("Lambda");
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Fuel", writes::Byte(0, 0x100));
    m.XCount = Sites;
    m.YCount = Sites;
    m.XAxisKind = 0;
    m.XAxisStart = 0;
    m.XAxisStep = 100;
    m.XAxisIndex = 0;
    m.YAxisKind = 0;
    m.YAxisStart = 0;
    m.YAxisStep = 10;
    m.YAxisIndex = 1;
    cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    Log& log = cal.AddLog(0);
    log.SetName("Bench");
    log.SetValueParam(2);
    log.SetSettleTime(100);
    log.SetFullTime(300);
    log.SetCaptureWidth(100);
    log.SetFullWeightWidth(20);
    cal.Image();
    const std::vector<Value> values = MakeValues();

    writes::RecordingLink link; // online
    NoReaders readers;
    qyr::logging::LoggingContext context;
    context.readers = &readers;
    auto* form = new TLogForm(0, nullptr, CurrentCalibration(), context);
    form->resize(700, 500);
    form->show();
    QApplication::processEvents();
    if (!form->Subscribed()) {
        std::fprintf(stderr, "the window did not go online\n");
        return 1;
    }

    // paintEachCycle: the strips and cells asked for are painted after every cycle, as a
    // program whose event loop runs between the link's messages paints them; otherwise once a
    // round, as a burst of values is painted once.
    const auto run = [&](bool paintEachCycle) {
        double best = 1e9;
        for (int round = 0; round < Rounds; ++round) {
            // Later times for the second run: its values are as new to the window.
            const uint32_t base = uint32_t(round + (paintEachCycle ? Rounds : 0)) * 1000000u;
            const auto begin = Clock::now();
            for (std::size_t i = 0; i < values.size(); ++i) {
                const Value& v = values[i];
                qyr::os::PostMessageAt(form->LiveHandle(), qyr::link::WM_LIVEVALUE,
                                       qyr::os::WParam(v.key), v.raw, base + v.time);
                if (v.key == 2) {
                    qyr::ui::DrainPostedMessages();
                    if (paintEachCycle) {
                        // The marks placed, then what they asked for painted.
                        QCoreApplication::sendPostedEvents();
                        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
                    }
                }
            }
            qyr::ui::DrainPostedMessages();
            QApplication::processEvents(); // the cells and marks asked for
            best = std::min(
                best, std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        }
        return best;
    };
    const double window = run(false);
    const double painted = run(true);
    const int samples = form->SamplesTaken() / 2;
    delete form;

    double direct = 1e9;
    const auto setup = qyr::logging::MakeLogMapSetup(*cal.d, 0);
    for (int round = 0; round < Rounds; ++round) {
        const uint32_t base = uint32_t(round) * 1000000u;
        LogSampler sampler(0, Sites, Sites, qyr::logging::SamplingOf(*cal.d, *setup),
                           cal.d->GetParam(2));
        IniMap<Stdcom>& image = cal.Image();
        int redraws = 0;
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
                redraws += sampler.Take(image, v.raw, base + v.time).redraw;
                break;
            }
        }
        direct = std::min(direct,
                          std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
        if (redraws < 0)
            std::printf("unreachable\n");
    }

    const double perWindow = window / Values;
    const double perDirect = direct / Values;
    std::printf("%d live values (keys 0..2, %d samples taken) into a %d x %d log map:\n", Values,
                samples / Rounds, Sites, Sites);
    std::printf("  TLogForm      %8.3f us a value  (aim under 20 us: %s)\n", perWindow,
                perWindow < 20 ? "yes" : "no");
    std::printf("  LogSampler    %8.3f us a value\n", perDirect);
    std::printf("  ratio         %8.2f  (aim at most 5: %s)\n", perWindow / perDirect,
                perWindow / perDirect <= 5 ? "yes" : "no");
    std::printf("  painting each cycle: TLogForm %.3f us a value, ratio %.2f\n", painted / Values,
                painted / Values / perDirect);
    return 0;
}
