// Arbitrary bytes opened as a data session, then written as a text export of every channel and
// as abstracts of every channel, whole and cut to the middle third of the run. Nothing may
// crash, hang or read outside a data block (the abstract clamps its copies to the block).
#include "fuzz/AsanOptions.h"
#include "logprog/model/Abstract.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/TextExport.h"
#include "logprog/model/ValidateSetup.h"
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

// Files in memory (/dev/shm where there is one); the library stays loaded for the whole run.
struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        base = (std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder()) + "/exportfuzz_" +
               std::to_string(getpid());
        if (!LoadVelmora()) {
            std::fprintf(stderr, "export_abstract: cannot load the structured-file library\n");
            std::abort();
        }
    }
    ~Setup()
    {
        for (const char* extension : {".stf", ".txt", "-a.stf"})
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
        std::ofstream out(setup.base + ".stf", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    SessionHandle session = DefaultSession;
    if (!vlm::OpenSession(setup.base + ".stf", session))
        return 0;
    vlm::GotoRoot(session);
    if (DataFileKind(session) != 0) {
        TDA tda(session);
        tda.BuildConversionTables();
        int32_t runTime = 0;
        vlm::GetI32(dataitems::Time, runTime, session);
        runTime = std::max(0, runTime);
        TextExportRequest text;
        AbstractRequest abstract;
        for (int32_t c = 0; c < static_cast<int32_t>(tda.Outputs.size()); ++c) {
            text.channels.push_back(c);
            abstract.channels.push_back(tda.GetChannelName(c));
        }
        // At most a few thousand lines, whatever the run time.
        text.end = runTime;
        text.step = std::max(1, runTime / 2000);
        std::string error;
        WriteTextExport(setup.base + ".txt", tda, text, error);
        AbstractRequest whole = abstract;
        WriteAbstract(session, setup.base + "-a.stf", whole, error);
        abstract.zoom = true;
        abstract.zoomStart = runTime / 3;
        abstract.zoomEnd = runTime / 3 * 2;
        WriteAbstract(session, setup.base + "-a.stf", abstract, error);
    }
    vlm::CloseSession(session);
    return 0;
}
