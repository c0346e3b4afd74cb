// Arbitrary bytes as an internal-log dump. The reader must never read past the bytes nor
// write past its buffers, and a dump it takes must be consistent: whole blocks only, stored
// blocks no more than the file holds, at most 255 segment stamps, and every channel resampled
// to the same number of samples of its own size, which a read that leaves the resampling to
// its caller gives the same.
#include "calprog/logging/InternalLogDump.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

using qyr::logging::DumpOutput;
using qyr::logging::InternalLogDump;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "internal_log_dump: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const auto result = InternalLogDump::Read(std::span<const uint8_t>(data, size));
    if (!result)
        return 0;
    const InternalLogDump& dump = *result.dump;
    const size_t stride = size_t(dump.blockSize) + (dump.version == 2 ? 2 : 0);
    Check(dump.blocks >= 1 && 256 + size_t(dump.blocks) * stride <= size, "blocks past the file");
    Check(dump.dataBlocks >= 2 && dump.dataBlocks <= dump.blocks, "stored blocks out of range");
    Check(!dump.stamps.empty() || dump.version == 1, "no first stamp");
    Check(dump.stamps.size() <= 255, "more than 255 stamps");
    Check(dump.runTime > 0 && dump.outputPeriod > 0, "no run time");
    const size_t samples = size_t(dump.runTime / dump.outputPeriod - 1);
    for (const auto& channel : dump.channels)
        Check(channel.output.size() == samples * size_t(channel.size), "output of a wrong size");

    const auto deferred =
        InternalLogDump::Read(std::span<const uint8_t>(data, size), DumpOutput::Deferred);
    Check(bool(deferred) && deferred.dump->outputSamples == int64_t(samples),
          "a deferred read differs");
    std::vector<uint8_t> bytes;
    for (const auto& channel : dump.channels)
        bytes.resize(bytes.size() + channel.output.size());
    std::vector<std::span<uint8_t>> outputs;
    size_t at = 0;
    for (const auto& channel : dump.channels) {
        outputs.emplace_back(bytes.data() + at, channel.output.size());
        at += channel.output.size();
    }
    Check(deferred.dump->ResampleInto(outputs), "resampling refused");
    for (size_t c = 0; c < outputs.size(); ++c)
        for (size_t i = 0; i < outputs[c].size(); ++i)
            Check(outputs[c][i] == dump.channels[c].output[i], "resampled bytes differ");
    return 0;
}
