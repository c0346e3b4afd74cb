// Arbitrary structured files through the reader of structured ECU definitions, the way the
// calibration loader reaches it for an installed definition. Invariants: no crash and no
// read outside the file; a definition the reader takes gives an image whose blocks match its
// regions. The file lives in memory (/dev/shm where there is one) and the library stays
// loaded, so each input costs no disk.
#include "calprog/model/DLLInterface.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/VelmoraDefinition.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

using namespace qyr::model;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "ecu_definition: %s\n", what);
        std::abort();
    }
}

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        folder = base + "/ecu_definition_fuzz_" + std::to_string(getpid());
        std::filesystem::create_directories(folder);
        input = folder + "/input.zin";
        // The reader's own box for an exception is not what is tested here.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Holds the library loaded for the whole run: an instrumented library unloaded between
    // inputs would take the fuzzer's coverage counters with it.
    DLLInterface library;
    std::string folder;
    std::string input;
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
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    Ini<Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    if (!ReadVelmoraDefinition(definition, setup.input))
        return 0;
    IniMap<Stdcom> image(&definition);
    Check(image.RegionBlockCount() == definition.RegionCount(),
          "region blocks differ from regions");
    for (int i = 0; i < image.RegionBlockCount(); ++i)
        Check(image.RegionData(i).size() == definition.GetRegion(i)->Size(),
              "region block size differs from its region");
    return 0;
}
