// Converts a full 512 KB internal-log dump (version 2, 15 channels: two 2-byte fast channels,
// the rest 1 byte, rate 10, three logging segments) into a log data file, from the file on
// disk to the saved log: reading, resampling, matching every channel to its parameter and
// writing. In the same run it writes the same resampled samples through the log layout alone
// (no reading, no matching), the floor the conversion stands on. Prints both times and their
// ratio, and beside them the dump's reading alone (resampled into buffers, and as the
// conversion reads it, leaving the resampling to the writing) and the conversion's writing half
// alone (on the dump already read), which tell where a difference comes from. The aim: under
// 200 ms, and a ratio of at most 1.5.
#include "calprog/logging/InternalLogDump.h"
#include "calprog/logging/LogLayout.h"
#include "calprog/logging/ProcessLog.h"
#include "calprog/model/DLLInterface.h"
#include "platform/os/TempFile.h"
#include "tools/samples/InternalLogDumpSample.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace qyr::model;
using namespace qyr::logging;

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t LogMemory = 0x80000;
constexpr int Channels = 15;
constexpr int Rounds = 5;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

uint16_t Code(int i)
{
    return uint16_t((i == 0 || i == 5 ? 0xE000 : 0xC000) | (2 * i + 1));
}

std::vector<uint8_t> FullDump()
{
    qyr::samples::DumpDescription d;
    for (int i = 0; i < Channels; ++i)
        d.codes.push_back(Code(i));
    const size_t stride = 8 * 9 + 8 + 2;
    d.blocks = int((LogMemory - 258) / stride);
    for (int block = 0; block < d.blocks; ++block)
        d.segments.push_back(int16_t(block * 3 / d.blocks));
    d.sample = [](int channel, int sample) {
        return uint16_t((sample * 2654435761u + channel * 40503u) >> 9);
    };
    return qyr::samples::InternalLogDumpBytes(d);
}

// A parameter per channel, and a bit field beside each word as a definition would have.
std::unique_ptr<Ini<Stdcom>> Definition()
{
    auto ini = std::make_unique<Ini<Stdcom>>("QYRBENCH", "V1.00", 0, 0, 0, 0);
    ini->SetParamCount(Channels + 2);
    int n = 0;
    for (int i = 0; i < Channels; ++i) {
        ParamConst<Stdcom> p;
        p.Com.Name = "Channel " + std::to_string(i);
        p.Com.Address = Stdcom(uint8_t(Code(i) >> 8), uint8_t(Code(i)));
        p.Com.Scale = 0.5f;
        p.Com.Offset = -10.0f;
        ini->SetParam(n++, std::make_unique<Param<Stdcom>>(p));
        if (Code(i) & 0x2000) {
            p.Com.Name += " bit";
            p.Com.BitField = 1;
            p.Com.Mask = 0x10;
            ini->SetParam(n++, std::make_unique<Param<Stdcom>>(p));
        }
    }
    return ini;
}

// The same items and samples through the layout, from a dump already read.
bool LayoutAlone(DLLInterface& dll, const Ini<Stdcom>& definition, const InternalLogDump& dump,
                 const std::vector<int>& params, const std::string& file)
{
    std::vector<LogSource> sources;
    for (int c = 0; c < Channels; ++c)
        sources.push_back({params[size_t(c)], dump.fastIndex, dump.channels[size_t(c)].code,
                           dump.channels[size_t(c)].size});
    std::vector<uint32_t> stamps(dump.stamps.begin(), dump.stamps.end());
    LogLayout layout(dll);
    if (!layout.Build(definition, sources, {}, stamps))
        return false;
    for (int c = 0; c < Channels; ++c)
        if (!layout.StoreSamples(c, dump.channels[size_t(c)].output))
            return false;
    return layout.SetRunTime(uint32_t(dump.writtenRunTime)) &&
           layout.AddNotesText(InternalLogNotes("QYRBENCH", "V1.00", {}, dump.segments, "")) &&
           layout.Save(file);
}

} // namespace

int main()
{
    std::string pattern = qyr::os::TempFolder() + "/processlogbenchXXXXXX";
    if (!mkdtemp(pattern.data()))
        return 1;
    const fs::path root = pattern;
    const std::string dumpFile = (root / "QyrRawLog.bin").string();
    {
        const auto bytes = FullDump();
        std::ofstream(dumpFile, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    const auto definition = Definition();
    const auto read = InternalLogDump::ReadFile(dumpFile);
    if (!read) {
        std::printf("the dump could not be read: %s\n", DumpErrorText(read.error).c_str());
        return 1;
    }
    const std::vector<int> params = MatchDumpChannels(*definition, read.dump->channels);

    DLLInterface dll;
    double reading = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = Clock::now();
        const auto again = InternalLogDump::ReadFile(dumpFile);
        reading = std::min(reading, Since(start));
        if (!again)
            return 1;
    }
    double deferred = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = Clock::now();
        const auto again = InternalLogDump::ReadFile(dumpFile, DumpOutput::Deferred);
        deferred = std::min(deferred, Since(start));
        if (!again)
            return 1;
    }
    double written = 1e300;
    for (int round = 0; round < Rounds; ++round) {
        const auto start = Clock::now();
        TProcessLogForm form(dumpFile, definition.get(), {}, (root / "written.stf").string());
        if (!form.Write(*read.dump, dll))
            return 1;
        written = std::min(written, Since(start));
    }
    double conversion = 1e300;
    double layout = 1e300;
    bool failed = false;
    for (int round = 0; round < Rounds; ++round) {
        // Alternating which goes first, so neither always meets a cold or a warm cache.
        for (int turn = 0; turn < 2; ++turn) {
            const auto start = Clock::now();
            if ((round + turn) % 2 == 0) {
                TProcessLogForm form(dumpFile, definition.get(), {},
                                     (root / "converted.stf").string());
                failed |= !form.Convert();
                conversion = std::min(conversion, Since(start));
            } else {
                failed |= !LayoutAlone(dll, *definition, *read.dump, params,
                                       (root / "layout.stf").string());
                layout = std::min(layout, Since(start));
            }
        }
    }
    const auto size =
        fs::exists(root / "converted.stf") ? fs::file_size(root / "converted.stf") : 0;
    std::printf("512 KB dump, %d channels, %d blocks, %d segments (%.1f MB file), best of %d "
                "runs:\n",
                Channels, read.dump->dataBlocks, read.dump->segments, double(size) / 1e6, Rounds);
    std::printf("  dump read alone      %8.1f ms\n", reading);
    std::printf("  read as converted    %8.1f ms\n", deferred);
    std::printf("  conversion's writing %8.1f ms\n", written);
    std::printf("  log layout alone     %8.1f ms\n", layout);
    std::printf("  conversion           %8.1f ms  ratio %.2f  (aim under 200 ms: %s, ratio at "
                "most 1.5: %s)%s\n",
                conversion, conversion / layout, conversion < 200 ? "yes" : "no",
                conversion / layout <= 1.5 ? "yes" : "no", failed ? "  [a run failed]" : "");
    fs::remove_all(root);
    return failed ? 1 : 0;
}
