// Loads a binary definition file at full capacities (V3.13: 1024 parameters, 2048 options, 128
// tables, 32 maps, every other list full, some lookup tables) from disk, and in the same run
// reads the same file with one plain read, the floor any reader stands on. Prints both times
// and their ratio. The aim: the load well under 50 ms.
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "tools/samples/ZinWriter.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

using namespace qyr::model;

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double LoadDefinition(const std::filesystem::path& path)
{
    const auto start = Clock::now();
    std::ifstream in(path, std::ios::binary);
    Ini<Stdcom> ini(nullptr, nullptr, 0, 0, 0, 0);
    const bool ok = ReadIniFile(ini, in);
    const double ms = Since(start);
    if (!ok || ini.OptionCount() != 2048)
        std::printf("the definition did not load\n");
    return ms;
}

double PlainRead(const std::filesystem::path& path, size_t size)
{
    const auto start = Clock::now();
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes(size);
    in.read(bytes.data(), std::streamsize(size));
    const double ms = Since(start);
    if (size_t(in.gcount()) != size)
        std::printf("short plain read\n");
    return ms;
}

} // namespace

int main()
{
    const std::string file = WriteZin(ZinFullDefinition(), 313);
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "qyr_zin_bench_full.zin";
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(file.data(), std::streamsize(file.size()));
    }
    double load = LoadDefinition(path);
    double plain = PlainRead(path, file.size());
    for (int round = 0; round < 19; ++round) {
        load = std::min(load, LoadDefinition(path));
        plain = std::min(plain, PlainRead(path, file.size()));
    }
    std::filesystem::remove(path);
    std::printf("full-capacity V3.13 definition: %zu bytes\n", file.size());
    std::printf("ReadIniFile:          %8.3f ms\n", load);
    std::printf("one plain read:       %8.3f ms\n", plain);
    std::printf("ratio load / read: %.1f (aim: load well under 50 ms: %s)\n", load / plain,
                load < 50.0 ? "yes" : "no");
    return 0;
}
