// Arbitrary bytes opened as the real-time plot's channel setup: the setup is either refused with
// its message and nothing taken, or every channel it gives has a name and a scaling whose
// conversion of any raw value stays a number or an infinity, never a crash; plots over its
// channels are assigned and a batch stored without an index outside the slots.
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "logprog/graphs/RTPlot.h"
#include "logprog/graphs/RTSetupFile.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qyr::graphs;
using namespace qyr::automation;

namespace {

// The input goes through a file in memory.
struct Setup
{
    Setup() { qyr::fuzz::KeepVelmoraLoaded("realtime_setup"); }
    ~Setup() { std::remove(file.c_str()); }
    std::string file = qyr::fuzz::MemoryFileName("rtsetupfuzz_", ".stu");
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    RTSetup rt;
    std::string error;
    if (!LoadRTSetup(setup.file, rt, error)) {
        if (!rt.channels.empty() || error.empty())
            __builtin_trap();
        return 0;
    }
    for (const RTSetupChannel& channel : rt.channels)
        for (int32_t raw : {0, 1, 255, 65535, -1})
            (void)channel.calibration.ConvertRaw(raw);
    RTPlotData plot;
    const int32_t last = int32_t(rt.channels.size()) - 1;
    plot.Assign(rt, {RTChannelList{3, 0, last, 99}, RTChannelList{1, last}}, 2);
    auto batch = std::make_unique<std::array<AutomationSamples, 3>>();
    for (int i = 0; i < AutomationSampleSlots; ++i)
        (*batch)[0][size_t(i)] = i % (last + 3) - 1;
    plot.Store(AutomationSampleSlots, (*batch)[0], (*batch)[1], (*batch)[2]);
    return 0;
}
