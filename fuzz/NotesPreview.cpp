// Arbitrary bytes previewed as the open dialog would: as a ".do" log, a ".dff" file and a
// structured ".stf" file. Nothing may crash, hang or read past the file, and no preview is longer
// than its buffer.
#include "fuzz/AsanOptions.h"
#include "logprog/model/FileNotes.h"
#include "platform/os/TempFile.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

// The inputs go through files in memory (/dev/shm where there is one); the library stays loaded
// for the whole run.
struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        base = (std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder()) + "/notesfuzz_" +
               std::to_string(getpid());
        if (!LoadVelmora()) {
            std::fprintf(stderr, "notes_preview: cannot load the structured-file library\n");
            std::abort();
        }
    }
    ~Setup()
    {
        for (const char* extension : {".do", ".dff", ".stf"})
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
    for (const char* extension : {".do", ".dff", ".stf"}) {
        const std::string file = setup.base + extension;
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
        }
        const std::string preview = PreviewText(file);
        if (preview.size() > PreviewLimit || preview.size() > std::max<size_t>(size, 64))
            std::abort();
    }
    return 0;
}
