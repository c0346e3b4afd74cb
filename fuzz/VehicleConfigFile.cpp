// Arbitrary bytes read as a vehicle configuration file and the set-up wizard's steps driven to
// the end, with a step back now and then. Nothing may crash, the wizard must finish within a
// bounded number of steps, and a path it hands over never leaves the configuration folder.
#include "calprog/setup/VehicleConfigFile.h"
#include "calprog/model/DLLInterface.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "vehicle_config_file: %s\n", what);
        std::abort();
    }
}

struct Setup
{
    Setup()
    {
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        input = base + "/vehfuzz" + std::to_string(getpid()) + ".qyr";
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
    }
    ~Setup() { std::filesystem::remove(input); }

    qyr::model::DLLInterface library;
    std::string input;
};

bool Inside(const std::string& path)
{
    const std::string folder = "/program/ConfigWiz/";
    return path.empty() ||
           (path.rfind(folder, 0) == 0 && qyr::setup::PlainFileName(path.substr(folder.size())));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    int32_t session = -1;
    bool opened = false;
    {
        qyr::model::DLLInterface::QuietScope quiet;
        opened = setup.library.OpenSession(setup.input, &session);
    }
    if (opened) {
        qyr::setup::VehicleConfigFile file(setup.library, session);
        qyr::setup::VehicleWizard wizard(&file);
        wizard.Show();
        // The last byte picks the choices; a back step every third step until the tenth.
        const uint8_t pick = size > 0 ? data[size - 1] : 0;
        int steps = 0;
        while (!wizard.Done()) {
            Check(++steps < 40, "the wizard never finishes");
            const int count = int(wizard.View().choices.size());
            if (steps < 10 && steps % 3 == 2)
                wizard.Back();
            else
                wizard.Next(count > 0 ? (pick + steps) % count : -1);
            Check(wizard.Step() >= 0 && wizard.Step() <= 5, "step out of range");
        }
        const auto finish = wizard.Finishing("/program/");
        Check(Inside(finish.firmwarePath) && Inside(finish.definitionPath) &&
                  Inside(finish.calibrationPath),
              "a path outside the configuration folder");
        Check(finish.ok == finish.error.empty(), "an error text without a failure");
    }
    if (session >= 0) {
        qyr::model::DLLInterface::QuietScope quiet;
        setup.library.CloseSession(session);
    }
    return 0;
}
