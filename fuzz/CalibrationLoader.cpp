// Arbitrary calibration files, structured or legacy, through the calibration loader, against
// the demo definition installed in a settings store of the target's own. The demo calibration
// is open (its definition read once, as the program keeps it while calibrations of the same
// ECU are opened), and each input is opened as a calibration of it; a file made for another
// ECU is then opened as a new calibration, which looks its definition up. A file the loader
// takes must give an image of its definition that saves and reads back unchanged; a refused
// file must leave the open calibration in place and no slot behind.
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/CalibrationImageFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/Registry.h"
#include "platform/os/TempFile.h"
#include "tools/samples/DemoFiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <string>
#include <unistd.h>
#include <vector>

using namespace qyr::model;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "calibration_loader: %s\n", what);
        std::abort();
    }
}

// The demo files in a folder in memory (/dev/shm where there is one) and the demo definition
// installed in an in-memory settings store, found through QYR_REGISTRY: an input costs no
// disk. Removed at exit.
struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        std::string pattern = base + "/calfuzzXXXXXX";
        Check(mkdtemp(pattern.data()) != nullptr, "no temp folder");
        folder = pattern;
        const std::string registry = "memory:calfuzz_" + std::to_string(getpid());
        setenv("QYR_REGISTRY", registry.c_str(), 1);
        // An in-memory store lasts while one of its objects is open: this one, all run long.
        store = std::make_unique<qyr::os::Registry>(registry);
        // The library's own boxes for files it refuses are not what is tested here.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        qyr::samples::DemoPaths paths;
        Check(qyr::samples::WriteDemoFiles(folder, registry, paths), "demo files not written");
        Check(LoadCalibrationFile(paths.calibration, CalLoadFlags::Current | CalLoadFlags::Silent),
              "the demo calibration does not open");
        std::copy_n(LoadedHeader().begin(), identity.size(), identity.begin());
        input = folder + "/input.cal";
        output = folder + "/output.cal";
    }
    ~Setup()
    {
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }

    // Holds the library loaded for the whole run: an instrumented library unloaded between
    // inputs would take the fuzzer's coverage counters with it.
    DLLInterface library;
    std::unique_ptr<qyr::os::Registry> store;
    std::string folder;
    std::string input;
    std::string output;
    // The demo's ECU type and version, as the open calibration's header holds them.
    std::array<uint8_t, 13> identity{};
};

Setup& TheSetup()
{
    static Setup setup;
    return setup;
}

std::vector<uint8_t> Bytes(std::span<const uint8_t> s)
{
    return {s.begin(), s.end()};
}

void CheckRoundTrip(const IniMap<Stdcom>& image, const std::string& output)
{
    const Ini<Stdcom>& def = *image.Definition();
    Check(image.RegionBlockCount() == def.RegionCount(), "region blocks differ from regions");
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        Check(image.RegionData(i).size() == def.GetRegion(i)->Size(), "region size differs");
        Check(Bytes(image.RegionData(i)) == Bytes(image.RegionReference(i)),
              "reference differs from the data as loaded");
    }
    Check(WriteVelmoraCal(image, output), "loaded image does not save");
    IniMap<Stdcom> again(&def);
    Check(ReadVelmoraCal(again, output), "saved image does not read back");
    for (int i = 0; i < image.RegionBlockCount(); ++i) {
        Check(Bytes(image.RegionData(i)) == Bytes(again.RegionData(i)), "region data changed");
        Check(Bytes(image.RegionStates(i)) == Bytes(again.RegionStates(i)), "states changed");
    }
    for (int j = 0; j < image.LogBlockCount(); ++j) {
        Check(Bytes(image.LogValues(j)) == Bytes(again.LogValues(j)), "log values changed");
        Check(Bytes(image.LogExtra(j)) == Bytes(again.LogExtra(j)), "log extra changed");
    }
    Check(image.Notes() == again.Notes(), "notes changed");
    Check(image.StringCount() == again.StringCount(), "strings changed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Setup& setup = TheSetup();
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    // Opened as a calibration of the open one's ECU: its definition stays.
    const IniMap<Stdcom>* open = CurrentIniMap();
    if (LoadCalibrationFile(setup.input, CalLoadFlags::KeepDefinition | CalLoadFlags::Silent,
                            setup.identity)) {
        const IniMap<Stdcom>* image = CurrentIniMap();
        Check(image && image != open && image->Definition() == CurrentIni(),
              "a loaded file gave no image of the open definition");
        CheckRoundTrip(*image, setup.output);
        return 0;
    }
    Check(CurrentIniMap() == open, "a refused file replaced the open calibration");
    if (std::equal(setup.identity.begin(), setup.identity.end(), LoadedHeader().begin()))
        return 0;
    // Made for another ECU: opened as a new calibration, whose definition is looked up.
    const int flags = CalLoadFlags::Temporary | CalLoadFlags::Silent;
    if (!LoadCalibrationFile(setup.input, flags)) {
        // The last image made stays known (the open calibration's), none of the file's.
        Check(LoadedImage() == nullptr || LoadedImage() == CurrentIniMap(),
              "a refused file left an image");
        Check(TakeTemporaryImage() == nullptr, "a refused file left a temporary image");
        TakeTemporaryDefinition();
        return 0;
    }
    auto image = TakeTemporaryImage();
    auto definition = TakeTemporaryDefinition();
    Check(image && definition && image->Definition() == definition.get(),
          "a loaded file gave no image of its definition");
    CheckRoundTrip(*image, setup.output);
    return 0;
}
