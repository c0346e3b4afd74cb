// Text tables of 250, 1,000 and 5,000 columns (a label row, then 60 s at 100 ms: 601 rows)
// imported as the import window imports them (Load, Parse, Resample, Build, SaveSession) and
// the saved run opened through the open data-file table, as the program opens it next. Against,
// in the same run, two peers: the library's own OpenSession of the saved file, and a plain parse
// of the same text (std::getline and std::from_chars into one vector per column). Prints, per
// width, each step's processor time (best of three, the first of which meets a fresh heap and
// pays for its pages; one run above 5,000 columns), the whole import and open per column and how
// it grows from one width to the next against the growth of the columns, and its ratios to the
// peers. Aim: the import and open grow no faster than the columns (a growth ratio near 1, the
// time per column level) and the ratios stay level.
//
// Options: --float (real numbers, Float Import: a scaling per column), --same-names (every column
// labelled alike, as loggers that name each column by its quantity export them), --keep DIR (the
// tables and the saved files stay there, to compare the files of two builds byte for byte), then
// other widths, rising. To compare with another build of the structured-file library, run with
// LD_LIBRARY_PATH set to the folder that holds its libvelmora.so.
#include "logprog/model/CsvImport.h"
#include "logprog/model/DFMgr.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::logmodel;

namespace {

constexpr int Rows = 601;
constexpr int StepMs = 100;

void Fail(const std::string& what)
{
    std::fprintf(stderr, "bench_wide_csv_import: %s\n", what.c_str());
    std::exit(1);
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Table
{
    bool reals = false;
    bool sameNames = false;
};

// A label row ("Time", then a name per column, a few repeated as exported tables repeat them, or
// one name for all), then the rows: times in seconds, whole numbers or numbers with decimals.
void WriteTable(const std::string& file, int columns, const Table& kind)
{
    const bool reals = kind.reals;
    std::ofstream out(file, std::ios::binary);
    std::string row = "Time";
    for (int c = 0; c < columns; ++c)
        row += kind.sameNames ? ",Voltage [V]"
                              : ",Sensor " + std::to_string(c % 97 == 96 ? c - 1 : c) + " [unit]";
    out << row << "\r\n";
    char number[32];
    for (int r = 0; r < Rows; ++r) {
        const int ms = r * StepMs;
        std::snprintf(number, sizeof number, "%d.%03d", ms / 1000, ms % 1000);
        row = number;
        for (int c = 0; c < columns; ++c) {
            const int v = (r * (c + 3) + c * 37) % 4000;
            if (reals)
                std::snprintf(number, sizeof number, ",%d.%02d", v - 2000, (r + c) % 100);
            else
                std::snprintf(number, sizeof number, ",%d", v);
            row += number;
        }
        out << row << "\r\n";
    }
    if (!out.flush())
        Fail("cannot write the table");
}

struct Timing
{
    int columns = 0;
    double parse = 1e9; // Load, Parse, Resample
    double build = 1e9;
    double save = 1e9; // SaveSession and CloseSession
    double open = 1e9; // OpenDataFile, GetDataAccess, CloseDataFile
    double library = 1e9;
    double plain = 1e9;
    double Whole() const { return parse + build + save + open; }
};

// The plain peer: the rows into one vector per column, by the most direct code.
void PlainParse(const std::string& file, int columns)
{
    std::ifstream in(file, std::ios::binary);
    std::string line;
    std::getline(in, line);
    std::vector<std::vector<double>> values(size_t(columns) + 1);
    while (std::getline(in, line)) {
        const char* p = line.data();
        const char* end = p + line.size();
        for (auto& column : values) {
            double value = 0;
            p = std::from_chars(p, end, value).ptr + 1;
            column.push_back(value);
        }
    }
    if (values.back().size() != size_t(Rows))
        Fail("the plain parse did not read every row");
}

Timing Measure(const std::filesystem::path& folder, int columns, const Table& kind, int runs)
{
    const std::string name = std::string(kind.reals ? "reals" : "whole") +
                             (kind.sameNames ? "_same" : "") + std::to_string(columns);
    const std::string table = (folder / (name + ".csv")).string();
    const std::string file = (folder / (name + ".stf")).string();
    WriteTable(table, columns, kind);
    Timing t;
    t.columns = columns;
    for (int run = 0; run < runs; ++run) {
        double start = CpuSeconds();
        CsvImport csv;
        CsvImportOptions options;
        options.kind = kind.reals ? ImportKind::Float : ImportKind::Integer;
        if (!csv.Load(table) || !csv.Parse(options))
            Fail(csv.Error());
        if (!csv.Resample())
            Fail(csv.Error());
        t.parse = std::min(t.parse, CpuSeconds() - start);
        if (csv.ChannelNames().size() != size_t(columns) || csv.RowCount() != size_t(Rows))
            Fail("the import did not read every column and row");

        start = CpuSeconds();
        SessionHandle session = DefaultSession;
        if (!csv.Build(session))
            Fail(csv.Error());
        t.build = std::min(t.build, CpuSeconds() - start);

        start = CpuSeconds();
        if (!vlm::SaveSession(file, session))
            Fail("SaveSession refused the run: " + vlm::GetLastVEStr());
        vlm::CloseSession(session);
        t.save = std::min(t.save, CpuSeconds() - start);

        start = CpuSeconds();
        if (!OpenDataFile(file, session, "", false))
            Fail("OpenDataFile refused the run");
        TDA* tda = nullptr;
        if (!GetDataAccess(session, tda) || tda->ChannelCount != columns ||
            !tda->RefusedChannels.empty())
            Fail("the run's channels are not all there");
        CloseDataFile(session);
        t.open = std::min(t.open, CpuSeconds() - start);

        start = CpuSeconds();
        if (!vlm::OpenSession(file, session))
            Fail("OpenSession refused the run");
        vlm::CloseSession(session);
        t.library = std::min(t.library, CpuSeconds() - start);

        start = CpuSeconds();
        PlainParse(table, columns);
        t.plain = std::min(t.plain, CpuSeconds() - start);
    }
    return t;
}

std::string Growth(double now, double before, int columns, int previous)
{
    char text[64];
    std::snprintf(text, sizeof text, "%6.2f (%.0f x)", now / before, double(columns) / previous);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    Table kind;
    std::string keep;
    std::vector<int> widths;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--float") == 0) {
            kind.reals = true;
        } else if (std::strcmp(argv[a], "--same-names") == 0) {
            kind.sameNames = true;
        } else if (std::strcmp(argv[a], "--keep") == 0 && a + 1 < argc) {
            keep = argv[++a];
        } else {
            const int width = std::atoi(argv[a]);
            if (width <= 0 || width > 10000 || (!widths.empty() && width <= widths.back()))
                Fail("usage: bench_wide_csv_import [--float] [--same-names] [--keep DIR] [columns "
                     "...] "
                     "(rising, at most 10,000)");
            widths.push_back(width);
        }
    }
    if (widths.empty())
        widths = {250, 1000, 5000};
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const auto folder = keep.empty() ? std::filesystem::temp_directory_path() /
                                           ("wide_csv_import_bench_" + std::to_string(getpid()))
                                     : std::filesystem::path(keep);
    std::filesystem::create_directories(folder);

    std::printf("%s import of a table of N columns%s, %d rows at %d ms, and the open of the "
                "saved run (processor time):\n",
                kind.reals ? "Float" : "Integer", kind.sameNames ? " labelled alike" : "", Rows,
                StepMs);
    std::printf("  %7s %10s %10s %10s %10s %11s %12s %22s\n", "columns", "parse", "build", "save",
                "open", "all", "per column", "growth (columns x)");
    std::vector<Timing> timings;
    for (const int width : widths) {
        timings.push_back(Measure(folder, width, kind, width > 5000 ? 1 : 3));
        const Timing& t = timings.back();
        const std::string growth = timings.size() > 1
                                       ? Growth(t.Whole(), timings[timings.size() - 2].Whole(),
                                                t.columns, timings[timings.size() - 2].columns)
                                       : "";
        std::printf("  %7d %7.1f ms %7.1f ms %7.1f ms %7.1f ms %8.1f ms %9.1f us %22s\n", t.columns,
                    t.parse * 1e3, t.build * 1e3, t.save * 1e3, t.open * 1e3, t.Whole() * 1e3,
                    t.Whole() / t.columns * 1e6, growth.c_str());
        std::fflush(stdout);
    }
    std::printf("against the peers in the same run:\n");
    std::printf("  %7s %14s %10s %14s %10s %22s\n", "columns", "OpenSession", "ratio",
                "plain parse", "ratio", "build growth");
    for (size_t i = 0; i < timings.size(); ++i) {
        const Timing& t = timings[i];
        const std::string growth =
            i > 0 ? Growth(t.build, timings[i - 1].build, t.columns, timings[i - 1].columns) : "";
        std::printf("  %7d %11.1f ms %10.1f %11.1f ms %10.1f %22s\n", t.columns, t.library * 1e3,
                    t.Whole() / t.library, t.plain * 1e3, t.Whole() / t.plain, growth.c_str());
    }
    if (timings.size() > 1) {
        const Timing& first = timings.front();
        const Timing& last = timings.back();
        std::printf("  time per column at %d against at %d: %.2f (aim: near 1, the import and "
                    "open growing no faster than the columns)\n",
                    last.columns, first.columns,
                    (last.Whole() / last.columns) / (first.Whole() / first.columns));
    }
    if (keep.empty())
        std::filesystem::remove_all(folder);
    FreeVelmora();
    return 0;
}
