// Records 40 channels for one simulated hour at 20 ms with the PC logger and saves the log.
// The values are posted with their times to a window handle and drained into the logger's
// handler, as the link library's values reach it. In the same run a plain loop appends the
// same bytes to 40 std::vectors, the floor of any recording. Prints the recording time (the
// handler alone, and with the posting and draining of the messages), the plain loop's time,
// their ratio and the save time. The handler and the plain loop run in alternating order and
// the best of the rounds counts. The aim: the handler at most 3x the plain loop, the save
// under 1 s.
#include "calprog/logging/PcLogger.h"
#include "calprog/model/DLLInterface.h"
#include "platform/os/TempFile.h"
#include "platform/os/WindowMessages.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::model;
using namespace qyr::logging;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Channels = 40;
constexpr int Ticks = 3600 * 1000 / 20;
constexpr int Rounds = 5;
constexpr uint32_t WmLiveValue = qyr::os::WM_USER + 101;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::unique_ptr<Ini<Stdcom>> Definition()
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRBENCH", "V1.00", 0, 0, 0, 0);
    ini->SetParamCount(Channels);
    for (int i = 0; i < Channels; ++i) {
        ParamConst<Stdcom> p;
        p.Com.Name = "Channel " + std::to_string(i);
        p.Com.Address = Stdcom(0, uint8_t(i), 0, 1, 0, 1);
        p.Com.Scale = 0.5f;
        ini->SetParam(i, std::make_unique<Param<Stdcom>>(p));
    }
    return ini;
}

// Every subscription accepted; the notes are a line.
class Site : public PcLogSite
{
public:
    int AddReadParameter(const uint8_t*, int) override { return 0; }
    int ClearReadParameter(const uint8_t*, int) override { return 0; }
    std::string AskNotes() override { return "Bench"; }
    bool OpenLogOnSave() override { return false; }
};

int32_t ValueAt(int channel, int tick)
{
    return (tick / 7 + channel * 3) & 0xFF;
}

std::vector<LogReader> Rows()
{
    std::vector<LogReader> rows;
    for (int i = 0; i < Channels; ++i)
        rows.push_back({1, i, i});
    return rows;
}

// The handler alone: values as the pump hands them over, one message each.
double HandlerAlone(DLLInterface& dll, const Ini<Stdcom>& definition, Site& site)
{
    PcLogger logger(dll, site);
    logger.SetCalibration(&definition, nullptr);
    logger.StartLog(Rows());
    const auto start = Clock::now();
    for (int tick = 0; tick < Ticks; ++tick)
        for (int c = 0; c < Channels; ++c)
            logger.OnLiveValue(c, ValueAt(c, tick), uint32_t(tick * 20 + c / 8));
    const double time = Since(start);
    logger.StopLog();
    return time;
}

// The floor: the same bytes appended to 40 vectors.
double PlainLoop(std::size_t& bytes)
{
    std::vector<std::vector<uint8_t>> plain(Channels);
    const auto start = Clock::now();
    for (int tick = 0; tick < Ticks; ++tick)
        for (int c = 0; c < Channels; ++c)
            plain[std::size_t(c)].push_back(uint8_t(ValueAt(c, tick)));
    const double time = Since(start);
    bytes = 0;
    for (const auto& v : plain)
        bytes += v.size();
    return time;
}

} // namespace

int main()
{
    const std::string folder = qyr::os::TempFolder() + "/pcloggerbench";
    fs::create_directories(folder);
    auto definition = Definition();
    DLLInterface dll;
    Site site;

    // Posted with their times and drained into the handler.
    double posted = 0;
    double save = 0;
    bool saved = false;
    {
        PcLogger logger(dll, site);
        logger.SetCalibration(definition.get(), nullptr);
        logger.StartLog(Rows());
        const auto window = qyr::os::CreateWindowHandle();
        const auto start = Clock::now();
        qyr::os::WindowMessage message;
        for (int tick = 0; tick < Ticks; ++tick) {
            for (int c = 0; c < Channels; ++c)
                qyr::os::PostMessageAt(window, WmLiveValue, qyr::os::WParam(c), ValueAt(c, tick),
                                       uint32_t(tick * 20 + c / 8));
            while (qyr::os::PeekMessage(message, window, WmLiveValue, WmLiveValue))
                logger.OnLiveValue(int(message.wParam), int32_t(message.lParam), message.time);
        }
        posted = Since(start);
        qyr::os::DestroyWindowHandle(window);
        const auto saving = Clock::now();
        saved = logger.SaveLogAs(folder + "/hour.stf");
        save = Since(saving);
    }

    // The handler and the plain loop in alternating order, best of the rounds: whichever runs
    // after the other finds the memory the other freed, and would otherwise meet no page
    // faults while the first pays them all.
    double handler = 1e300;
    double loop = 1e300;
    std::size_t bytes = 0;
    for (int round = 0; round < Rounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            if ((round + turn) % 2 == 0)
                handler = std::min(handler, HandlerAlone(dll, *definition, site));
            else
                loop = std::min(loop, PlainLoop(bytes));
        }
    }

    std::printf("40 channels, one hour at 20 ms (%zu bytes), best of %d rounds\n", bytes, Rounds);
    std::printf("recording (handler):          %8.1f ms\n", handler);
    std::printf("recording (posted + drained): %8.1f ms\n", posted);
    std::printf("plain loop:                   %8.1f ms\n", loop);
    std::printf("ratio handler / plain:        %8.2f (aim <= 3)\n", handler / loop);
    std::printf("ratio posted / plain:         %8.2f\n", posted / loop);
    std::printf("save:                         %8.1f ms (aim < 1000)%s\n", save,
                saved ? "" : " FAILED");
    fs::remove_all(folder);
    return saved ? 0 : 1;
}
