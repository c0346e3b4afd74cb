// The text import on a generated 315 MB table (one hour at 1 ms, 20 columns of whole numbers;
// shorter when asked): read, parsed and resampled, against, in the same run, a plain peer doing
// the same work (std::getline, std::from_chars into one vector per column, the same resampling
// loop), the two alternated round by round, and once the same parser growing its rows by 1000
// at a time with a copy each time (a regression guard). Prints MB/s of each and the ratios, and
// the import's peak memory against the run data it makes (the table is read line by line, never
// whole). Aims: at least 30 MB/s, the whole hour in under 10 s, at most 1.2 times the plain
// peer.
#include "logprog/model/CsvImport.h"
#include "logprog/model/Vorn99Procs.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using namespace qyr::logmodel;

namespace {

int Rows = 3600 * 1000;
constexpr int Columns = 20;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_csv_import: %s\n", what);
    std::exit(1);
}

std::string WriteTable()
{
    const std::string file = (std::filesystem::temp_directory_path() /
                              ("csv_import_bench_" + std::to_string(getpid()) + ".csv"))
                                 .string();
    std::ofstream out(file, std::ios::binary);
    out << "Time";
    for (int c = 0; c < Columns; ++c)
        out << ",Channel " << c + 1;
    out << "\r\n";
    std::string row;
    char number[32];
    for (int r = 0; r < Rows; ++r) {
        row.clear();
        std::snprintf(number, sizeof number, "%d.%03d", r / 1000, r % 1000);
        row += number;
        for (int c = 0; c < Columns; ++c) {
            row += ',';
            row += std::to_string((r / (c + 1) + c * 37) % 1000);
        }
        row += "\r\n";
        out << row;
    }
    if (!out.flush())
        Fail("cannot write the table");
    return file;
}

// Wall-clock seconds; cpu gets the process's CPU seconds (a loaded machine stretches the
// first, not the second).
double Import(const std::string& file, bool literal, double& cpu)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    CsvImport csv;
    if (!csv.Load(file))
        Fail("cannot read the table");
    CsvImportOptions options;
    options.literalGrowth = literal;
    if (!csv.Parse(options))
        Fail(csv.Error().c_str());
    if (!csv.Resample() || csv.SampleCount() != Rows)
        Fail("the resampled run is not one sample per row");
    cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plain peer: the same rows, times and samples, by the most direct code.
double Plain(const std::string& file, double& cpu)
{
    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::vector<int64_t> times;
    std::vector<std::vector<uint16_t>> columns(Columns);
    times.reserve(size_t(Rows));
    for (auto& column : columns)
        column.reserve(size_t(Rows));
    int64_t smallest = 300000000;
    while (std::getline(in, line)) {
        const char* p = line.data();
        const char* end = p + line.size();
        double seconds = 0;
        p = std::from_chars(p, end, seconds).ptr;
        const int64_t t = std::llround(seconds * 1000.0);
        if (!times.empty())
            smallest = std::min(smallest, t - times.back());
        times.push_back(t);
        for (auto& column : columns) {
            int value = 0;
            p = std::from_chars(p + 1, end, value).ptr;
            column.push_back(uint16_t(value));
        }
    }
    int64_t period = 1;
    for (const int32_t p : RatePeriods)
        period = p < smallest ? p : period;
    const int64_t count = times.back() / period + 1;
    std::vector<uint32_t> rowOf(static_cast<size_t>(count));
    size_t row = 0;
    for (int64_t k = 0; k < count; ++k) {
        while (row + 1 < times.size() && times[row] < k * period)
            ++row;
        rowOf[size_t(k)] = uint32_t(row);
    }
    std::vector<std::vector<uint16_t>> samples(Columns);
    for (int c = 0; c < Columns; ++c) {
        samples[size_t(c)].resize(rowOf.size());
        for (size_t k = 0; k < rowOf.size(); ++k)
            samples[size_t(c)][k] = columns[size_t(c)][rowOf[k]];
    }
    if (int64_t(samples[0].size()) != Rows)
        Fail("the plain peer's run is not one sample per row");
    cpu = double(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

} // namespace

// Optional arguments: the table's length in minutes (60 unless told) and the rounds of the
// import and the plain peer, alternated so that the load and the heap's state meet both
// alike (5 unless told); the best round of each counts.
int main(int argc, char** argv)
{
    if (argc > 1)
        Rows = std::max(1, std::atoi(argv[1])) * 60 * 1000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const std::string file = WriteTable();
    const double megabytes = double(std::filesystem::file_size(file)) / 1e6;
    std::printf("table: %.0f MB, %d rows, %d columns\n", megabytes, Rows, Columns);
    // Times (8 bytes), row values and samples (2 bytes each) of every column.
    const double runData = double(Rows) * (8 + 2 * 2 * Columns) / 1048576.0;
    double quick = 1e300, quickCpu = 1e300, plain = 1e300, plainCpu = 1e300;
    for (int round = 0; round < rounds; ++round) {
        double cpu = 0;
        const double before = PeakMegabytes();
        const double wall = Import(file, false, cpu);
        // The first import meets a fresh heap: its peak is the import's own.
        if (round == 0)
            std::printf("peak memory: %.0f MB over the start's %.0f MB; run data %.0f MB\n",
                        PeakMegabytes() - before, before, runData);
        quick = std::min(quick, wall);
        quickCpu = std::min(quickCpu, cpu);
        double peerCpu = 0;
        const double peer = Plain(file, peerCpu);
        plain = std::min(plain, peer);
        plainCpu = std::min(plainCpu, peerCpu);
        std::printf("round %d: import %.3f s (CPU %.3f), plain peer %.3f s (CPU %.3f): %.2f "
                    "(CPU %.2f)\n",
                    round + 1, wall, cpu, peer, peerCpu, wall / peer, cpu / peerCpu);
        std::fflush(stdout);
    }
    double literalCpu = 0;
    const double literal = Import(file, true, literalCpu);
    std::remove(file.c_str());
    std::printf("best of %d rounds each:\n", rounds);
    std::printf("geometric growth:    %7.3f s  %7.1f MB/s  (CPU %.3f s, %.1f MB/s)\n", quick,
                megabytes / quick, quickCpu, megabytes / quickCpu);
    std::printf("plain peer:          %7.3f s  %7.1f MB/s  (CPU %.3f s, %.1f MB/s)\n", plain,
                megabytes / plain, plainCpu, megabytes / plainCpu);
    std::printf("growth by 1000 rows: %7.3f s  %7.1f MB/s  (CPU %.3f s, %.1f MB/s; one run)\n",
                literal, megabytes / literal, literalCpu, megabytes / literalCpu);
    std::printf("ratio to growth by 1000 rows: %.1f (CPU %.1f)\n", literal / quick,
                literalCpu / quickCpu);
    std::printf("ratio to the plain peer: %.2f (CPU %.2f; aim at most 1.2)\n", quick / plain,
                quickCpu / plainCpu);
    return 0;
}
