// Arbitrary bytes read as a wizard file: every wizard of the type is read, matched against a
// small calibration and planned. Nothing may crash, and every planned write must lie inside
// its item.
#include "calprog/setup/WizardFile.h"
#include "calprog/model/DLLInterface.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/tests/IniFixture.h"
#include "fuzz/AsanOptions.h"
#include "platform/os/MessageBox.h"
#include "platform/os/TempFile.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>

using namespace qyr::model;
using fixture::Byte;
using fixture::Word;

namespace {

void Check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "wizard_file: %s\n", what);
        std::abort();
    }
}

// What all inputs share, built once. The definition is the fixed yardstick for the planned writes:
// its 3 options, one table of 6 cells and one map of 3 by 4 are the limits checked in the loop
// below, so both must change together.
struct Setup
{
    Setup()
    {
        // On Linux this folder is normally held in memory, which spares the disk a write for every
        // input. The process id in the file name keeps parallel fuzzing jobs from overwriting each
        // other's input.
        const std::string shm = "/dev/shm";
        const std::string base = std::filesystem::is_directory(shm) ? shm : qyr::os::TempFolder();
        input = base + "/wizfuzz" + std::to_string(getpid()) + ".wcf";
        // Answers each box at once with its first button, so no input waits for a user.
        qyr::os::SetMessageHandler([](const qyr::os::MessageBoxRequest& box) {
            return qyr::os::FirstButton(box.buttons);
        });
        definition = std::make_unique<Ini<Stdcom>>("FUZZ", "V1.00", 0, 0, 0, 0);
        definition->SetRegionCount(1);
        definition->SetRegion(0, fixture::MakeRegion(0, 0, 128));
        definition->SetOptionCount(3);
        definition->SetOption(0, fixture::MakeOption("Byte", Byte(0, 0)));
        definition->SetOption(1, fixture::MakeOption("Word", Word(0, 2)));
        definition->SetOption(2, fixture::MakeOption("Bits", Byte(0, 4), 0x30));
        definition->SetTableCount(1);
        definition->SetTable(0, fixture::MakeTable("Table", Byte(0, 0x20), 6));
        definition->SetMapCount(1);
        definition->SetMap(0, fixture::MakeMap("Map", Byte(0, 0x40), 3, 4));
        // The image is given a plain pointer to the definition, so the definition has to be built
        // first.
        image = std::make_unique<IniMap<Stdcom>>(definition.get());
    }
    // Runs when the process exits normally; after an abort the input file stays behind.
    ~Setup() { std::filesystem::remove(input); }

    // The library stays loaded for the whole run: its coverage counters go with it.
    DLLInterface library;
    std::string input;
    // Declared before the image, so it is destroyed after it and the image's pointer holds to the
    // end.
    std::unique_ptr<Ini<Stdcom>> definition;
    std::unique_ptr<IniMap<Stdcom>> image;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Setup setup;
    {
        // The inner scope closes the stream, so the bytes are flushed before the file is opened
        // for reading. Truncating drops the tail of a longer earlier input.
        std::ofstream out(setup.input, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    qyr::setup::WizardFile file(setup.library);
    // Refusing the file is a valid outcome for arbitrary bytes, so it counts as a pass.
    if (file.Open(setup.input) != qyr::setup::WizardOutcome::Ready)
        return 0;
    std::vector<std::string> names;
    // The same name as the definition built in Setup; wizards stored under other types are not
    // read here.
    if (!file.WizardNames("FUZZ", names))
        return 0;
    for (const std::string& name : names) {
        std::vector<qyr::setup::WizardConfiguration> configurations;
        // One unreadable wizard doesn't end the run; the remaining names are still tried.
        if (file.ReadWizard("FUZZ", name, configurations) != qyr::setup::WizardOutcome::Ready)
            continue;
        for (const auto& configuration : configurations) {
            // The answer is dropped on purpose: planning follows either way, so the planner also
            // meets configurations that don't match the calibration.
            qyr::setup::ConfigurationMatches(configuration, *setup.definition, *setup.image);
            const auto writes = qyr::setup::PlanWizardWrites(configuration, *setup.definition);
            for (const auto& option : writes.options)
                Check(option.index >= 0 && option.index < 3, "option outside the definition");
            // The definition has one table, so the item must be 0. A configuration with 8 values
            // for its 6 cells must not yield writes to cells 6 and 7.
            for (const auto& cell : writes.tableCells)
                Check(cell.item == 0 && cell.cell >= 0 && cell.cell < 6, "table cell outside");
            // Here cell counts along the side of 3 and row along the side of 4, so cell 2, row 3
            // is the last place allowed.
            for (const auto& cell : writes.mapCells)
                Check(cell.item == 0 && cell.cell >= 0 && cell.cell < 3 && cell.row >= 0 &&
                          cell.row < 4,
                      "map cell outside");
        }
    }
    return 0;
}
