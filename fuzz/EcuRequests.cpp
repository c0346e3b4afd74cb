// Arbitrary request bytes to the simulated ECU. The input is a set-up (byte order, log table,
// dump data, programming block size, a checksummed region, a password, a fault, the line's
// rate) and then the byte stream the ECU hears, taken request by request. Each answered
// request must consume bytes it was given, and no answer may exceed the longest the protocol
// has (a dump block and its sum).
#include "tools/ecusim/EcuSimulator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <vector>

using namespace qyr::ecusim;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "ecu_requests: %s\n", what);
        std::abort();
    }
}

constexpr size_t kSetup = 16;
constexpr uint32_t kRates[] = {38400, 115200, 9600, 57600};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::array<uint8_t, kSetup> s{};
    std::copy_n(data, std::min(size, kSetup), s.begin());
    const uint8_t* stream = data + std::min(size, kSetup);
    const size_t streamSize = size - std::min(size, kSetup);

    EcuSimulator ecu;
    ecu.SetBigEndian(s[0] & 1);
    ecu.SetLogTable(static_cast<uint16_t>((s[1] << 8) | s[2]), s[3] % 18);
    std::vector<uint8_t> dump(static_cast<size_t>(s[4]) * 8);
    for (size_t i = 0; i < dump.size(); ++i)
        dump[i] = static_cast<uint8_t>(i * 5 + s[5]);
    ecu.SetDumpData(s[5], dump); // selectors outside 0x40..0x4F are the ECU's to refuse
    ecu.SetIspBlockSize(s[6] % 130);
    if (s[0] & 2)
        ecu.AddRegion({static_cast<uint16_t>(s[7] << 5), s[8], static_cast<uint16_t>(s[9] << 4)});
    if (s[0] & 4)
        ecu.SetPassword({0x10, 0x11, 0x12, 0x13, 0x14, 0x15}, {1, 2, 3, 4, 5, 6},
                        static_cast<uint16_t>(s[10] << 5), s[11]);
    if (s[0] & 8) {
        const auto fault = static_cast<Fault>(s[12] % 7);
        const int count = static_cast<int8_t>(s[13]) % 4;
        if (s[12] & 0x80)
            ecu.InjectFault(fault, count, static_cast<SimRequest>((s[12] >> 3) % 10));
        else
            ecu.InjectFault(fault, count);
    }
    if (s[0] & 0x10)
        ecu.SetIspAnswer(s[14] % 4, s[15]);
    if (s[0] & 0x20)
        ecu.AnswerOnlyAtBaud(kRates[(s[0] >> 6) % 4]);
    const uint32_t baud = kRates[s[14] % 4];

    // The ECU is handed what the line holds, at most a window just longer than the longest
    // request (a programming block of at most 129 bytes and its sum).
    constexpr size_t kWindow = 136;
    std::vector<uint8_t> input(stream, stream + streamSize);
    size_t taken = 0;
    while (taken < input.size()) {
        const size_t end = std::min(input.size(), taken + kWindow);
        std::vector<uint8_t> rest(input.begin() + static_cast<ptrdiff_t>(taken),
                                  input.begin() + static_cast<ptrdiff_t>(end));
        auto handled = ecu.Handle(rest, baud);
        if (!handled)
            break; // the rest is the start of a request still coming
        Check(handled->consumed >= 1 && handled->consumed <= rest.size(),
              "consumed bytes it was not given");
        Check(handled->reply.size() <= 257, "an answer longer than a dump block and its sum");
        taken += handled->consumed;
    }
    Check(ecu.Memory().size() == kMemorySize, "the memory changed size");
    Check(ecu.RequestCount() <= input.size(), "more requests logged than bytes heard");
    return 0;
}
