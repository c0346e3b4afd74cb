// The text export of 20 channels over one hour at 1 ms (3.6 million lines) into the temp
// folder, against, in the same run, the same text made with snprintf("%13.5f") per field into
// the same buffered atomic file. Prints MB/s of both (wall clock and CPU) and the ratio. Aim:
// at least 60 MB/s and faster than the snprintf peer. Also the plain peer: the same lines from
// the channels' values held as doubles beforehand (not timed), each field by std::to_chars,
// written through a plain stdio file.
#include "logprog/model/TextExport.h"
#include "logprog/model/ValidateSetup.h"
#include "platform/os/AtomicFile.h"
#include "tools/samples/DemoLogFiles.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>
#include <vector>

using namespace qyr::logmodel;

namespace {

// One hour in milliseconds, the unit of the times in the request and in GetRealValue.
constexpr int32_t RunTime = 3600 * 1000;
constexpr int Channels = 20;

// Does not return, so callers need no other branch after a failed step.
void Fail(const char* what)
{
    std::fprintf(stderr, "bench_text_export: %s\n", what);
    std::exit(1);
}

// Both in seconds. The CPU figure covers the whole process, so it can exceed the wall time if
// several threads work.
struct Timing
{
    double wall = 0, cpu = 0;
};

template <typename F> Timing Time(F&& f)
{
    const std::clock_t cpu = std::clock();
    const auto start = std::chrono::steady_clock::now();
    f();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(),
            double(std::clock() - cpu) / CLOCKS_PER_SEC};
}

// The peer: the same lines with snprintf per field, through the same buffered file.
void SnprintfExport(const std::string& file, const TDA& tda, const TextExportRequest& request)
{
    qyr::os::AtomicFile out;
    if (!out.Open(file))
        Fail("cannot write the peer's file");
    std::string text = TextExportHeader(tda, request.channels);
    char field[64];
    // The end is included. With 20 channels and no field wider than 13 characters, a line takes 21
    // x 14 + 2 = 296 bytes.
    for (int32_t t = request.start; t <= request.end; t += request.step) {
        // Milliseconds become seconds with three decimals: 1234 gives 1.234 after eight spaces.
        std::snprintf(field, sizeof field, "%13.3f\t", t / 1000.0);
        text += field;
        for (int32_t c : request.channels) {
            std::snprintf(field, sizeof field, "%13.5f\t", tda.GetRealValue(c, t));
            text += field;
        }
        text += "\r\n";
        // Whole lines are gathered until the text reaches 65,536 bytes, about 222 lines of 296
        // bytes. What remains below that size is written after the loop, before Commit.
        if (text.size() >= (size_t(1) << 16)) {
            out.Write(text);
            text.clear();
        }
    }
    if (!out.Write(text) || !out.Commit())
        Fail("cannot finish the peer's file");
}

// The plain peer: values in memory, to_chars per field, fwrite in 64 KB pieces.
void PlainExport(const std::string& file, const std::vector<std::vector<double>>& values,
                 int32_t period, const TextExportRequest& request)
{
    // This file gets no heading and its fields are not padded to 13 characters, so it is smaller
    // than the snprintf peer's and its size is not compared.
    FILE* out = std::fopen(file.c_str(), "wb");
    if (!out)
        Fail("cannot write the plain peer's file");
    std::vector<char> buffer(1 << 16);
    size_t used = 0;
    for (int32_t t = request.start; t <= request.end; t += request.step) {
        // Reserves 64 bytes for each channel and for the time, 21 x 64 = 1,344 bytes here, before
        // a line begins. The buffer is thus written out once more than 64,192 bytes are used, and
        // a line is never split between two pieces.
        if (buffer.size() - used < 64 * (values.size() + 1)) {
            std::fwrite(buffer.data(), 1, used, out);
            used = 0;
        }
        char* p = buffer.data() + used;
        char* const end = buffer.data() + buffer.size();
        p = std::to_chars(p, end, t / 1000.0, std::chars_format::fixed, 3).ptr;
        *p++ = '\t';
        for (const auto& v : values) {
            // Uses the latest sample at or before t: with a period of 10, t = 25 takes index 2,
            // the sample of 20 ms. Each channel must therefore hold at least end / period + 1
            // values.
            p = std::to_chars(p, end, v[size_t(t / period)], std::chars_format::fixed, 5).ptr;
            *p++ = '\t';
        }
        *p++ = '\r';
        *p++ = '\n';
        // Moves on only after the complete line, so used marks a line end whenever the buffer is
        // written out.
        used = size_t(p - buffer.data());
    }
    std::fwrite(buffer.data(), 1, used, out);
    if (std::fclose(out) != 0)
        Fail("cannot finish the plain peer's file");
}

} // namespace

int main()
{
    // Comes first because writing the run and opening it both depend on the structured-file
    // library.
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const std::filesystem::path folder = std::filesystem::temp_directory_path();
    // The process number keeps the files of two benches running at once apart.
    const std::string run =
        (folder / ("text_export_bench_" + std::to_string(getpid()) + ".stf")).string();
    qyr::samples::TestLogContents contents;
    contents.runTime = RunTime;
    for (int c = 0; c < Channels; ++c) {
        qyr::samples::TestChannel channel;
        channel.name = "Channel " + std::to_string(c + 1);
        channel.rateIndex = 3; // 10 ms
        channel.gain = 0.01 * (c + 1);
        channel.offset = -c;
        // Both ends are included, giving 360,001 samples at 10 ms. The raw values climb by c + 3
        // and wrap to stay within 16 bits: for the first channel, k = 21846 gives 65538, stored as
        // 2. The largest product, 360,000 x 22, still fits in 32 bits.
        for (int32_t k = 0; k <= RunTime / 10; ++k)
            channel.raw.push_back((k * (c + 3)) % 65536);
        contents.channels.push_back(std::move(channel));
    }
    if (!qyr::samples::WriteTestLog(run, contents))
        Fail("cannot write the run");
    SessionHandle session = DefaultSession;
    if (!vlm::OpenSession(run, session) || !vlm::GotoRoot(session) || DataFileKind(session) == 0)
        Fail("cannot open the run");
    TDA tda(session);
    // Done before the first GetRealValue and outside the timed parts, so neither export is charged
    // for it.
    if (!tda.BuildConversionTables())
        Fail("no channels");
    TextExportRequest request;
    for (int32_t c = 0; c < Channels; ++c)
        request.channels.push_back(c);
    // One less than the run time because the end is included: 0 to 3,599,999 makes 3,600,000
    // lines.
    request.end = RunTime - 1;
    request.step = 1;

    const std::string ours =
        (folder / ("text_export_bench_" + std::to_string(getpid()) + ".txt")).string();
    const std::string peer = ours + ".peer";
    std::string error;
    // The export and its peer share tda and the request, so they differ only in how the text is
    // made and written.
    const Timing quick = Time([&] {
        if (!WriteTextExport(ours, tda, request, error))
            Fail(error.c_str());
    });
    const Timing slow = Time([&] { SnprintfExport(peer, tda, request); });
    // Read before the plain peer is timed, so its figure has no conversion cost. The step of 10
    // must match the period passed to PlainExport; the last index used is 359,999, one below the
    // last one stored.
    std::vector<std::vector<double>> values(Channels);
    for (int32_t c = 0; c < Channels; ++c)
        for (int32_t t = 0; t <= RunTime; t += 10)
            values[size_t(c)].push_back(tda.GetRealValue(c, t));
    const std::string plainFile = ours + ".plain";
    const Timing plain = Time([&] { PlainExport(plainFile, values, 10, request); });
    std::remove(plainFile.c_str());
    const double megabytes = double(std::filesystem::file_size(ours)) / 1e6;
    // Compares sizes only, not contents, and must come before the files are removed. A difference
    // adds a note to the output but leaves the exit code at 0.
    const bool same = std::filesystem::file_size(ours) == std::filesystem::file_size(peer);
    for (const std::string& f : {ours, peer, run})
        std::remove(f.c_str());
    vlm::CloseSession(session);
    std::printf("text: %.0f MB, %d lines, %d channels%s\n", megabytes, RunTime, Channels,
                same ? "" : " (the peer's file differs in size)");
    std::printf("to_chars: %6.2f s %7.1f MB/s  (CPU %.2f s, %.1f MB/s)\n", quick.wall,
                megabytes / quick.wall, quick.cpu, megabytes / quick.cpu);
    // The rate uses the size of the export's own file, so it is exact for the peer only when both
    // sizes agree.
    std::printf("snprintf: %6.2f s %7.1f MB/s  (CPU %.2f s, %.1f MB/s)\n", slow.wall,
                megabytes / slow.wall, slow.cpu, megabytes / slow.cpu);
    // Peer over export: above 1 means the export is faster. The last line divides the other way,
    // so there a figure above 1 means the export is slower than the plain peer.
    std::printf("ratio: %.2f (CPU %.2f)\n", slow.wall / quick.wall, slow.cpu / quick.cpu);
    std::printf("plain to_chars from values in memory: %6.2f s (CPU %.2f s); export / plain "
                "%.2f (CPU %.2f)\n",
                plain.wall, plain.cpu, quick.wall / plain.wall, quick.cpu / plain.cpu);
    return 0;
}
