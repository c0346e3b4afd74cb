// Writes the internal_log_dump fuzz target's seeds with the dump generator:
//   internal_log_dump_seeds fuzz/corpus/internal_log_dump
#include "tools/samples/InternalLogDumpSample.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using qyr::samples::DumpDescription;
using qyr::samples::InternalLogDumpBytes;

namespace {

// Every words-th code, starting with the first, gets 0xE000 and the others 0xC000; i + 1 in the
// low bits keeps them distinct. Codes(15, 3) begins 0xE001, 0xC002, 0xC003, 0xE004, while
// Codes(15, 100) marks only the first.
std::vector<uint16_t> Codes(int n, int words)
{
    std::vector<uint16_t> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(uint16_t((i % words == 0 ? 0xE000 : 0xC000) | (i + 1)));
    return codes;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: internal_log_dump_seeds FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    const auto write = [&](const std::string& name, const std::vector<uint8_t>& bytes) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return bool(out);
    };
    // &= still calls write after a failure, so the remaining seeds are attempted and only the exit
    // code tells.
    bool ok = true;
    // One description is changed from seed to seed, and what isn't set again carries over until d
    // = {} clears it: v2_bytes differs from v1_bytes only in version.
    DumpDescription d;
    d.codes = Codes(15, 100);
    d.blocks = 12;
    d.version = 1;
    ok &= write("v1_bytes", InternalLogDumpBytes(d));
    d.version = 2;
    ok &= write("v2_bytes", InternalLogDumpBytes(d));
    d.codes = Codes(15, 3);
    d.rate = 1;
    ok &= write("v2_words_rate1", InternalLogDumpBytes(d));
    d.codes = Codes(9, 2);
    d.rate = 40;
    d.firstSegment = 5;
    // Twelve entries for the 12 blocks still set from the first seed.
    d.segments = {5, 5, 5, 6, 6, 4, 4, 9, 9, 9, 9, -1};
    d.tail.assign(60, 0xFF);
    ok &= write("v2_segments_end", InternalLogDumpBytes(d));
    d = {};
    d.codes = Codes(8, 4);
    d.blocks = 6;
    d.tail = {1, 2, 3};
    ok &= write("v2_slow_only_cut", InternalLogDumpBytes(d));
    d.version = 1;
    d.timeBase = 32767;
    d.rate = 255;
    ok &= write("v1_longest_period", InternalLogDumpBytes(d));
    d = {};
    d.codes = Codes(15, 100);
    d.blocks = 1;
    ok &= write("v2_one_block", InternalLogDumpBytes(d));
    std::vector<uint8_t> small = InternalLogDumpBytes(d);
    // The fuzz target counts blocks from byte 256, so this cut leaves none.
    small.resize(256);
    ok &= write("header_only", small);
    d.blocks = 3;
    d.headerChannels = 57;
    ok &= write("v2_many_channels", InternalLogDumpBytes(d));
    return ok ? 0 : 1;
}
