// Arbitrary bytes as a request body to the automation stand-in: a malformed request gets a
// failed reply, a well-formed one its answer; the reply always decodes. Files the stand-in
// would write go to one scratch file, and SaveLog is told to refuse, so no input names a path
// that is written.
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "platform/os/TempFile.h"
#include "tools/vo95sim/Vo95Service.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace qyr;

namespace {

vo95sim::SimOptions Options()
{
    vo95sim::SimOptions options;
    const std::string shm = "/dev/shm";
    const std::string base = std::filesystem::is_directory(shm) ? shm : os::TempFolder();
    options.configurationFile = base + "/fuzz-automation-" + std::to_string(::getpid()) + ".stu";
    options.saveFails = true;
    options.requests = {{1, 0, 0, 0}, {2, 1, 0, 0}};
    return options;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The stand-in loads the structured-file library for a request and frees it after; kept
    // loaded here, its coverage counters stay mapped while the fuzzer reads them.
    static const bool loaded = (qyr::fuzz::KeepVelmoraLoaded("automation_requests"), true);
    (void)loaded;
    static const vo95sim::SimOptions options = Options();
    vo95sim::Vo95Simulator simulator(options);
    vo95sim::Vo95Service service(simulator, {}, "", 10);
    std::vector<uint8_t> body(data, data + size);
    // Two rounds: the second call meets the state the first one left.
    for (int round = 0; round < 2; ++round) {
        const auto reply = service.Handle(body);
        if (!reply)
            __builtin_trap();
        automation::AutomationReply decoded;
        std::string error;
        if (!automation::DecodeReply(reply->data() + 4, reply->size() - 4, decoded, error))
            __builtin_trap();
    }
    return 0;
}
