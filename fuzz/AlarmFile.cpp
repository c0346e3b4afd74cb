// Arbitrary bytes opened as an alarm file: read by the reader the editor and the report share,
// every grid text and reason made, the alarms written again and read back, which must give the
// same alarms. Nothing may crash or hang, and the reader leaves no session open.
#include "logprog/graphs/AlarmFile.h"
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "logprog/graphs/AlarmEvaluation.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::graphs;
using namespace qyr::logmodel;

namespace {

// The input goes through a file in memory.
struct Setup
{
    Setup() { qyr::fuzz::KeepVelmoraLoaded("alarm_file"); }
    ~Setup()
    {
        std::remove(file.c_str());
        std::remove(again.c_str());
    }
    std::string file = qyr::fuzz::MemoryFileName("alarmfuzz_", ".alm");
    std::string again = qyr::fuzz::MemoryFileName("alarmfuzz_", "_again.alm");
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

// Equal as stored: a limit is compared by its bits, so a NaN read back is the same NaN.
bool SameAs(const std::vector<AlarmDefinition>& a, const std::vector<AlarmDefinition>& b)
{
    auto bits = [](const std::optional<double>& v) {
        return v ? std::optional<uint64_t>(std::bit_cast<uint64_t>(*v)) : std::nullopt;
    };
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].name != b[i].name || a[i].conditions.size() != b[i].conditions.size())
            return false;
        for (size_t j = 0; j < a[i].conditions.size(); ++j) {
            const AlarmCondition& x = a[i].conditions[j];
            const AlarmCondition& y = b[i].conditions[j];
            if (x.channel != y.channel || x.direction != y.direction || x.join != y.join ||
                bits(x.limit) != bits(y.limit))
                return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    {
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // Sessions are never reused: one made after the read must follow the one made before it.
    SessionHandle before = -1, after = -1;
    vlm::NewSession(before);
    std::vector<AlarmDefinition> alarms;
    std::string error;
    const bool read = ReadAlarmFile(setup.file, alarms, error);
    vlm::NewSession(after);
    for (SessionHandle h = before + 1; h < after; ++h)
        if (vlm::CloseSession(h))
            std::abort(); // the reader left it open
    vlm::CloseSession(before);
    vlm::CloseSession(after);
    if (!read)
        return 0;
    for (const AlarmDefinition& alarm : alarms) {
        for (int column = 0; column < AlarmColumns; ++column)
            AlarmCellText(alarm, column);
        AlarmReason(alarm);
    }
    if (!WriteAlarmFile(alarms, setup.again, error))
        return 0;
    std::vector<AlarmDefinition> back;
    if (!ReadAlarmFile(setup.again, back, error) || !SameAs(back, alarms))
        std::abort();
    return 0;
}
