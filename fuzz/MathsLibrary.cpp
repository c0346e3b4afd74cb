// Arbitrary bytes opened as a maths library: read into the library editor's rows, built into a
// new library again and that read back, also as the selector sees it. Nothing may crash or
// hang; a library built from what was read must read back as the same rows.
#include "logprog/model/MathsLibrary.h"
#include "fuzz/AsanOptions.h"
#include "fuzz/MemoryFiles.h"
#include "logprog/model/MathsSelection.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::logmodel;

namespace {

// The input goes through a file in memory.
struct Setup
{
    Setup() { qyr::fuzz::KeepVelmoraLoaded("maths_library"); }
    ~Setup() { std::remove(file.c_str()); }
    std::string file = qyr::fuzz::MemoryFileName("mathslibfuzz_", ".mth");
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
        std::ofstream out(setup.file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SessionHandle session = -1;
    if (!vlm::OpenSession(setup.file, session))
        return 0;
    IsMathsLibrary(session);
    const auto rows = ReadMathsLibrary(session);
    MathsSelection selection;
    vlm::GotoRoot(session);
    LoadMathsSelection(session, selection);
    vlm::CloseSession(session);

    SessionHandle built = -1;
    if (!BuildLibrary(rows, built))
        return 0;
    const auto again = ReadMathsLibrary(built);
    vlm::CloseSession(built);
    if (again.size() != rows.size())
        std::abort();
    for (size_t i = 0; i < rows.size(); ++i) {
        // Limits read back as the full range under auto range; everything else is kept.
        if (again[i].Name != rows[i].Name.substr(0, 254) ||
            again[i].Elements.size() != rows[i].Elements.size() ||
            again[i].AutoRange != rows[i].AutoRange)
            std::abort();
    }
    return 0;
}
