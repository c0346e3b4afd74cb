// The text import on a generated 250 MB table (one hour at 1 ms, 20 columns of whole numbers):
// read, parsed and resampled with rows growing geometrically, against, in the same run, the
// same parser growing its rows by 1000 at a time with a copy each time. Prints MB/s of both
// and the ratio. Aim: at least 30 MB/s, and the whole file in under 10 s.
#include "logprog/model/CsvImport.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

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

} // namespace

// An optional argument gives the table's length in minutes (60 unless told).
int main(int argc, char** argv)
{
    if (argc > 1)
        Rows = std::max(1, std::atoi(argv[1])) * 60 * 1000;
    const std::string file = WriteTable();
    const double megabytes = double(std::filesystem::file_size(file)) / 1e6;
    std::printf("table: %.0f MB, %d rows, %d columns\n", megabytes, Rows, Columns);
    double quickCpu = 0, literalCpu = 0;
    const double quick = Import(file, false, quickCpu);
    std::printf("geometric growth:    %7.2f s  %7.1f MB/s  (CPU %.2f s, %.1f MB/s)\n", quick,
                megabytes / quick, quickCpu, megabytes / quickCpu);
    std::fflush(stdout);
    const double literal = Import(file, true, literalCpu);
    std::remove(file.c_str());
    std::printf("growth by 1000 rows: %7.2f s  %7.1f MB/s  (CPU %.2f s, %.1f MB/s)\n", literal,
                megabytes / literal, literalCpu, megabytes / literalCpu);
    std::printf("ratio: %.1f (CPU %.1f)\n", literal / quick, literalCpu / quickCpu);
    return 0;
}
