// The Tufo log conversion of a generated 64 MB raw log (20 inputs at 10 ms) into a data file,
// against, in the same run, a plain loop that byte-swaps the same samples into memory. Prints
// both and the ratio. Aim: under 2 s and within 5 times the loop.
#include "bench/BenchClock.h"
#include "logprog/model/TufoLog.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/WholeFile.h"
#include "tools/samples/TufoSamples.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;
namespace fs = std::filesystem;

namespace {

constexpr int Inputs = 20;
// The rate code and the 10 in RecordSize describe the same 10 ms period, so change them together,
// along with the 100 rows in SwapLoop.
constexpr int RateCode = 3; // 10 ms
// Two bytes per sample over 1000 ms at 10 ms: 20 * 2000 / 10 = 4000 bytes of samples, plus the 5
// bytes that SwapLoop skips at the head of each record, gives 4005.
constexpr size_t RecordSize = Inputs * 2000 / 10 + 5;

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_tufo_log: %s\n", what);
    std::exit(1);
}

// The same samples swapped into one block per input, as the conversion does before it hands
// them to the library.
size_t SwapLoop(const std::vector<uint8_t>& log)
{
    // The first record starts at byte 18, so the log must be at least that long or the unsigned
    // subtraction wraps. The division drops an incomplete last record.
    const size_t records = (log.size() - 18) / RecordSize;
    const size_t rows = 100;
    std::vector<std::vector<uint8_t>> samples(Inputs, std::vector<uint8_t>(records * rows * 2));
    const uint8_t* record = log.data() + 18;
    for (size_t k = 0; k < records; ++k, record += RecordSize) {
        const uint8_t* sample = record + 5;
        for (size_t row = 0; row < rows; ++row)
            for (int i = 0; i < Inputs; ++i, sample += 2) {
                // Rows run on across records: record 2, row 5 lands at byte (2 * 100 + 5) * 2 =
                // 410 of its input's block.
                const size_t at = (k * rows + row) * 2;
                samples[size_t(i)][at] = sample[1];
                samples[size_t(i)][at + 1] = sample[0];
            }
    }
    // One byte of every block goes into the result, so the compiler cannot drop the swapping as
    // unused work.
    size_t sum = 0;
    for (const auto& block : samples)
        sum += block[block.size() / 2];
    return sum;
}

} // namespace

int main()
{
    const fs::path folder =
        fs::temp_directory_path() / ("tufo_log_bench_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // Loaded before the clocks start, so the load is not counted as conversion time.
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    std::vector<qyr::samples::TufoInput> inputs;
    for (int i = 0; i < Inputs; ++i)
        inputs.push_back({"Input " + std::to_string(i + 1)});
    const std::string setup = (folder / "setup.stu").string();
    if (!qyr::samples::WriteVelmoraTree(qyr::samples::TufoSetupTree(RateCode, inputs), setup))
        Fail("cannot write the setup");
    // Rounds down: 67,108,864 / 4005 gives 16,756 whole records.
    const int records = int((64u << 20) / RecordSize);
    // The sample values wrap at 16 bits: input 3 at n = 6000 gives 78,003 - 65,536 = 12,467.
    const auto log = qyr::samples::TufoRawLog({}, Inputs, RateCode, records,
                                              [](int i, int64_t n) { return uint16_t(n * 13 + i); },
                                              {{10, 0}, {500, 0}});
    const std::string raw = (folder / "TufoLog.bin").string();
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // raw log before ConvertLog reads it.
    std::ofstream(raw, std::ios::binary)
        .write(reinterpret_cast<const char*>(log.data()), std::streamsize(log.size()));
    std::printf("raw log: %.1f MB, %d records of %zu bytes\n", double(log.size()) / 1e6, records,
                RecordSize);

    const std::string data = (folder / "run.stf").string();
    const auto start = std::chrono::steady_clock::now();
    const double convertCpu = qyr::bench::ThreadMs();
    if (!ConvertLog(setup, raw, data))
        Fail("the conversion failed");
    const double convertMs = qyr::bench::ThreadMs() - convertCpu;
    const double wallMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // Adds up over every run BestOf makes, so the printed checksum depends on the number of runs
    // as well as on the data.
    size_t sink = 0;
    const double loopMs = qyr::bench::BestOf([&] { sink += SwapLoop(log); });
    std::printf("ConvertLog:     %8.1f ms CPU  (%.1f ms wall, data file %.1f MB)\n", convertMs,
                wallMs, double(fs::file_size(data)) / 1e6);
    std::printf("byte-swap loop: %8.1f ms CPU  (checksum %zu)\n", loopMs, sink);
    std::printf("ratio: %.2f\n", convertMs / loopMs);
    FreeVelmora();
    fs::remove_all(folder);
    return 0;
}
