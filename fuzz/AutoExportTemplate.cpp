// Arbitrary bytes read as an auto-export template. What reads must give an output path or a
// refusal for a data file, never one outside the data file's folder for an off-source template
// nor one whose name is dots only, and must write back and read again unchanged.
#include "fuzz/AsanOptions.h"
#include "logprog/model/AutoExport.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        base = (std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder()) +
               "/autoexportfuzz_" + std::to_string(getpid());
        if (!LoadVelmora()) {
            std::fprintf(stderr, "auto_export: cannot load the structured-file library\n");
            std::abort();
        }
    }
    ~Setup()
    {
        for (const char* extension : {".aet", "-again.aet"})
            std::remove((base + extension).c_str());
    }
    std::string base;
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    {
        std::ofstream out(setup.base + ".aet", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    TAutoExp runner;
    if (!runner.LoadTemplate(setup.base + ".aet"))
        return 0;
    const AutoExportTemplate& content = runner.Template();
    std::string error;
    const std::string dataFile = "/data/runs/run.stf";
    if (const auto path = AutoExportBasePath(content, dataFile, error)) {
        if (!content.absolute && path->rfind("/data/runs/", 0) != 0) {
            std::fprintf(stderr, "auto_export: %s leaves the data file's folder\n", path->c_str());
            std::abort();
        }
        // A name of dots only would write ".exd" into the folder or name the folder above.
        const std::string name = std::filesystem::path(*path).filename().string();
        if (name.find_first_not_of('.') == std::string::npos) {
            std::fprintf(stderr, "auto_export: %s names no file\n", path->c_str());
            std::abort();
        }
    } else if (error.empty()) {
        std::abort();
    }
    // Texts with a NUL do not survive the library's text values; the rest round-trips.
    auto hasNul = [](const std::string& text) { return text.find('\0') != std::string::npos; };
    bool nul = hasNul(content.folder) || hasNul(content.program.value_or("")) ||
               hasNul(content.outputName.value_or("")) ||
               hasNul(content.exportTemplate.value_or(""));
    for (const std::string& name : content.channels)
        nul = nul || hasNul(name);
    if (nul || !WriteAutoExportTemplate(setup.base + "-again.aet", content, error))
        return 0;
    AutoExportTemplate again;
    if (!ReadAutoExportTemplate(setup.base + "-again.aet", again) || !(again == content)) {
        std::fprintf(stderr, "auto_export: the template does not read back as written\n");
        std::abort();
    }
    return 0;
}
