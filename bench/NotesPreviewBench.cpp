// The open dialog's preview of a 200 MB run with notes (PreviewText: open, read the notes item,
// close) against, in the same run, the library's own OpenSession of the same file alone (with
// its close, untimed). The preview follows every selection change in the dialog. Prints both
// (best of three, processor time) and the ratio. Aim: at most 1.2 times.
#include "logprog/model/FileNotes.h"
#include "tools/samples/DemoLogFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logmodel;
using namespace qyr::samples;

namespace {

constexpr int32_t RunTime = 3600 * 1000;
constexpr int Channels = 28; // 7.2 MB of samples each: about 200 MB

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_notes_preview: %s\n", what);
    std::exit(1);
}

double CpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::string WriteRun(const std::filesystem::path& folder)
{
    VlmNode root = Node(0, "root");
    VlmNode notes = Node(NotesItem);
    notes.Set(Text(LongNotes, std::string(2000, 'n')));
    root.Add(std::move(notes));
    VlmNode logger = LoggerNode(3, RunTime);
    for (int c = 0; c < Channels; ++c) {
        const std::string name = "Channel " + std::to_string(c);
        std::vector<uint8_t> samples(size_t(RunTime) * 2);
        for (int32_t k = 0; k < RunTime; ++k) {
            const uint16_t v = uint16_t((k / (c + 1)) & 0xFFFF);
            samples[size_t(2 * k)] = uint8_t(v >> 8);
            samples[size_t(2 * k + 1)] = uint8_t(v);
        }
        AddInput(logger, name + " In", 0, false, std::move(samples));
        logger.Add(LinearScaling(name, 0.5, c));
        logger.Add(Channel(name, 0, name, "input:" + name + " In"));
    }
    root.Add(std::move(logger));
    const std::string file = (folder / "big.stf").string();
    if (!WriteVelmoraTree(root, file))
        Fail("cannot write the 200 MB run");
    return file;
}

} // namespace

int main()
{
    if (!LoadVelmora())
        Fail("cannot load the structured-file library");
    const auto folder = std::filesystem::temp_directory_path() /
                        ("notes_preview_bench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = WriteRun(folder);
    std::printf("file: %.1f MB\n", double(std::filesystem::file_size(file)) / 1e6);

    double preview = 1e9, open = 1e9;
    for (int run = 0; run < 3; ++run) {
        double start = CpuSeconds();
        const std::string text = PreviewText(file);
        preview = std::min(preview, CpuSeconds() - start);
        if (text.size() != 2000)
            Fail("the preview is not the notes");

        SessionHandle session = -1;
        start = CpuSeconds();
        if (!vlm::OpenSession(file, session))
            Fail("cannot open the run");
        open = std::min(open, CpuSeconds() - start);
        vlm::CloseSession(session);
    }
    std::printf("PreviewText:         %8.1f ms\n", preview * 1e3);
    std::printf("OpenSession alone:   %8.1f ms\n", open * 1e3);
    std::printf("ratio: %.2f (aim: at most 1.2)\n", preview / open);
    std::filesystem::remove_all(folder);
    FreeVelmora();
    return 0;
}
