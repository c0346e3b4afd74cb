// The Sagem CAN setup editor offscreen on a generated list of 64 parameters: the window made,
// the file loaded, every one of the 64 slots given a parameter through the grid's choice (the
// cell focused, the choice filled and chosen from), the grid painted, and the Zoki S setup built
// and saved. In the same run the peer: MakeLoggerSetup alone on the same slots. Prints both
// (best of the rounds) and the ratio. Aim: under 200 ms.
#include "logprog/setup/ui/TSagemSetupEditor.h"

#include "common/components/ControlGrid.h"
#include "platform/os/MessageRecorder.h"
#include "tools/samples/SagemSample.h"

#include <QApplication>
#include <QComboBox>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using namespace qyr::logsetup;

namespace {

using Clock = std::chrono::steady_clock;
constexpr int Rounds = 10;

struct NoHost : SetupHost
{
    std::optional<std::string> SaveDialog(const SaveDialogRequest&) override { return {}; }
    std::string SetupDir() const override { return {}; }
    void SetSetupDir(const std::string&) override {}
    void SetSetupFile(const std::string&) override {}
    void AddSetupMRU(const std::string&) override {}
    void SProgramExecute() override {}
};

void Fail(const char* what)
{
    std::fprintf(stderr, "bench_sagem_setup: %s\n", what);
    std::exit(1);
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    if (!qyr::logmodel::LoadVelmora())
        Fail("cannot load the structured-file library");
    qyr::os::MessageRecorder messages;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("sagembench_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string params = (folder / "params.txt").string();
    const std::string windowFile = (folder / "window.stu").string();
    const std::string aloneFile = (folder / "alone.stu").string();
    if (!qyr::samples::WriteSagemParameterFile(params, qyr::samples::ManySagemParameters(64)))
        Fail("writing the parameter file");

    NoHost host;
    double window = 1e9, alone = 1e9;
    for (int r = 0; r < Rounds; ++r) {
        auto t0 = Clock::now();
        TSagemSetupEditor editor(host);
        if (!editor.LoadParameterFile(params))
            Fail("loading the parameter file");
        editor.resize(560, 560);
        for (int slot = 1; slot <= CANSlotCount; ++slot) {
            editor.CANGrid->FocusCell(cancol::Parameter, slot);
            editor.CANGridNewSelection();
            // The list is sorted by name: "Param 00000" .. in slot order.
            editor.ParamCombo->setCurrentIndex(slot - 1);
        }
        if (editor.grab().toImage().isNull())
            Fail("grab");
        if (!editor.Setup().MakeLoggerSetup(windowFile))
            Fail("building from the window");
        window = std::min(window, Ms(Clock::now() - t0));
        for (int slot = 1; slot <= CANSlotCount; ++slot)
            if (editor.Setup().Slot(slot).ParamIndex != slot - 1)
                Fail("a slot was not filled");

        t0 = Clock::now();
        if (!editor.Setup().MakeLoggerSetup(aloneFile))
            Fail("building alone");
        alone = std::min(alone, Ms(Clock::now() - t0));
    }
    std::printf("Sagem editor, 64 slots filled through the grid and the setup built: %.1f ms; "
                "MakeLoggerSetup alone %.1f ms; ratio %.2f (aim: under 200 ms)\n",
                window, alone, window / alone);
    std::filesystem::remove_all(folder);
    qyr::logmodel::FreeVelmora();
    return 0;
}
