// qyrsamples: writes the demo ECU definition and calibration into a folder and installs the
// definition in a settings store. The store is named on the command line; the user's own
// store is written only when asked for by --user-store, never by default.
#include "platform/os/Registry.h"
#include "tools/samples/CompareSamples.h"
#include "tools/samples/ConversionTemplateSample.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/samples/DemoTrack.h"
#include "tools/samples/ExportSamples.h"
#include "tools/samples/ImportSample.h"
#include "tools/samples/PcLogSample.h"
#include "tools/samples/WizardSamples.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

// Asks the registry for its default path, so the help shows the store that --user-store would
// write in the current environment. The arguments must stay in the order of the %s marks in the
// text.
void PrintUsage(FILE* to)
{
    std::fprintf(to,
                 "usage: qyrsamples FOLDER STORE\n"
                 "       qyrsamples FOLDER --user-store\n"
                 "Writes the demo ECU definition (%s) and calibration (%s), the simulated\n"
                 "ECU's image of it for ecusim --ecu (%s), a tuned copy of\n"
                 "the calibration (%s), version %s of the demo ECU (%s, %s) with a conversion\n"
                 "template to it, the demo log\n"
                 "files (%s, %s), a PC log of the demo ECU (%s), a dashboard, a second,\n"
                 "shorter run (%s), a maths library (%s), an alarm file (%s), a text table\n"
                 "to import"
                 " (DemoImport.csv), the demo circuit's track (DemoCircuit.trk) and the wizard\n"
                 "files (Wizards/WizInfo.wcf,\n"
                 "Wizards/ConfigWiz/) into FOLDER (made when missing;\n"
                 "its parent must exist), installs both definitions in the settings store STORE\n"
                 "(a file, made when missing) with key-mode selections and prints the nine\n"
                 "paths: definition, calibration, run, setup, PC log, dashboard, second run,\n"
                 "maths library, ECU image.\n"
                 "--user-store installs it in your own store instead: %s\n"
                 "($QYR_REGISTRY, else $XDG_CONFIG_HOME/qyr/registry.db, else\n"
                 "~/.config/qyr/registry.db).\n",
                 qyr::samples::DemoDefinitionName, qyr::samples::DemoCalibrationName,
                 qyr::samples::DemoEcuImageName, qyr::samples::TunedCalibrationName,
                 qyr::samples::SecondEcuVersion, qyr::samples::SecondDefinitionName,
                 qyr::samples::SecondCalibrationName, qyr::samples::DemoRunName,
                 qyr::samples::DemoSetupName, qyr::samples::DemoPcLogName,
                 qyr::samples::DemoRun2Name, qyr::samples::DemoMathsName,
                 qyr::samples::DemoAlarmsName, qyr::os::Registry::DefaultPath().c_str());
}

// Returns the exit status for a wrong command line, so that main can report and leave in one
// statement. Status 2 keeps these cases apart from failed file work, which ends with 1.
int Usage(const char* problem)
{
    std::fprintf(stderr, "qyrsamples: %s (qyrsamples --help tells more)\n", problem);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    // Help is looked for in a pass of its own, before any argument is judged, so it wins even
    // beside an unknown option. The bare word counts too: a folder named help has to be given as
    // ./help.
    for (const auto& arg : args) {
        if (arg == "--help" || arg == "-h" || arg == "help") {
            PrintUsage(stdout);
            return 0;
        }
    }
    bool userStore = false;
    std::vector<std::string> plain;
    for (const auto& arg : args) {
        // Options and paths may come in any order. A lone "-" is taken as a path because of the
        // size test, and a path that starts with a dash needs ./ in front of it.
        if (arg == "--user-store")
            userStore = true;
        else if (arg.size() > 1 && arg[0] == '-')
            return Usage(("unknown option " + arg).c_str());
        else
            plain.push_back(arg);
    }
    if (plain.empty())
        return Usage("name the folder for the demo files");
    // One path is expected with --user-store and two without it. Naming a store as well as giving
    // the option is refused, so it is never unclear which store gets the definitions.
    if (plain.size() > 2 || (userStore && plain.size() == 2))
        return Usage("too many arguments");
    if (!userStore && plain.size() < 2)
        return Usage("name the settings store to install the demo definition in, or give "
                     "--user-store for your own");
    const std::string folder = plain[0];
    // By now plain has a second entry whenever userStore is false; the checks above must stay in
    // front of this line.
    const std::string registry = userStore ? qyr::os::Registry::DefaultPath() : plain[1];

    struct stat st
    {
    };
    // Tested before the folder is made or a file is written, so a directory given as the store
    // leaves nothing behind. A store that does not exist yet passes, since stat fails for it.
    if (::stat(registry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "qyrsamples: cannot use %s as the settings store: %s\n",
                     registry.c_str(), std::strerror(EISDIR));
        return 1;
    }
    // Only the last folder is made, so a mistyped path does not grow a tree of folders.
    if (::stat(folder.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            // The stat call succeeded, so errno says nothing about this case and the reason is
            // named by hand.
            std::fprintf(stderr, "qyrsamples: cannot use %s: %s\n", folder.c_str(),
                         std::strerror(ENOTDIR));
            return 1;
        }
    } else if (::mkdir(folder.c_str(), 0777) != 0) {
        // This branch is also reached when stat failed for another reason than a missing folder.
        // The message then gives the reason mkdir found, such as a missing parent.
        std::fprintf(stderr, "qyrsamples: cannot make the folder %s: %s\n", folder.c_str(),
                     std::strerror(errno));
        return 1;
    }
    qyr::samples::DemoPaths paths;
    // Runs first because later steps use the paths it hands back: the PC log goes beside the
    // definition, and the wizard files are made from the definition and calibration. From here on
    // the first failure ends the program with status 1, and main does not remove what earlier
    // steps wrote.
    if (!qyr::samples::WriteDemoFiles(folder, registry, paths)) {
        std::fprintf(stderr,
                     "qyrsamples: could not write the demo files into %s or install them in %s\n",
                     folder.c_str(), registry.c_str());
        return 1;
    }
    // A second version of the demo ECU beside it, for the cross-version compare.
    std::string secondDefinition, secondCalibration;
    // Has to come before the conversion template, whose folder is taken from secondDefinition.
    if (!qyr::samples::WriteSecondVersion(folder, registry, secondDefinition, secondCalibration)) {
        std::fprintf(stderr, "qyrsamples: could not write the second demo version into %s\n",
                     folder.c_str());
        return 1;
    }
    // The conversion template from the first version to the second, for File > Convert.
    const std::string conversion =
        (std::filesystem::path(secondDefinition).parent_path() / qyr::samples::DemoTemplateName)
            .string();
    if (!qyr::samples::WriteConversionTemplate(conversion, "")) {
        std::fprintf(stderr, "qyrsamples: could not write %s\n", conversion.c_str());
        return 1;
    }
    qyr::samples::DemoLogPaths logPaths;
    // Supplies logPaths.run, whose folder receives the track, the import table and the export
    // templates, so those steps must stay after it.
    if (!qyr::samples::WriteDemoLogFiles(folder, logPaths)) {
        std::fprintf(stderr, "qyrsamples: could not write the demo log files into %s\n",
                     folder.c_str());
        return 1;
    }
    // The demo circuit's track definition beside the run it was built from.
    const std::string track =
        (std::filesystem::path(logPaths.run).parent_path() / qyr::samples::DemoTrackName).string();
    // The error text lives only as long as this statement, and the message inside is its one use.
    if (std::string error; !qyr::samples::WriteDemoTrack(track, error)) {
        std::fprintf(stderr, "qyrsamples: could not write %s: %s\n", track.c_str(), error.c_str());
        return 1;
    }
    // A PC log of the demo ECU beside them, for the log program.
    const std::string pcLog =
        (std::filesystem::path(paths.definition).parent_path() / qyr::samples::DemoPcLogName)
            .string();
    if (!qyr::samples::WritePcLogSample(pcLog)) {
        std::fprintf(stderr, "qyrsamples: could not write the PC log %s\n", pcLog.c_str());
        return 1;
    }
    // A text table for the log program's import.
    const std::string importTable =
        (std::filesystem::path(logPaths.run).parent_path() / qyr::samples::DemoImportName).string();
    if (!qyr::samples::WriteDemoImport(importTable)) {
        std::fprintf(stderr, "qyrsamples: could not write %s\n", importTable.c_str());
        return 1;
    }
    // The export template and the auto-export template of the demo run's folder.
    const std::string runFolder = std::filesystem::path(logPaths.run).parent_path().string();
    // Takes a folder where the steps before it take a full file name.
    if (!qyr::samples::WriteDemoExportTemplates(runFolder)) {
        std::fprintf(stderr, "qyrsamples: could not write the export templates into %s\n",
                     runFolder.c_str());
        return 1;
    }
    // The configuration wizards and the vehicle wizard's files, for the demo's program folder.
    const std::string wizards = (std::filesystem::path(folder) / "Wizards").string();
    // The wizard files go into a subfolder of the folder named on the command line, not beside the
    // run.
    if (!qyr::samples::WriteDemoWizardFiles(wizards, paths.definition, paths.calibration)) {
        std::fprintf(stderr, "qyrsamples: could not write the wizard files into %s\n",
                     wizards.c_str());
        return 1;
    }
    // Reached only when every step succeeded, so standard output holds either all nine paths or
    // none, while problems go to standard error. The lines have no labels: their order is the only
    // thing that tells them apart, and PrintUsage lists the same order.
    std::printf("%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n%s\n", paths.definition.c_str(),
                paths.calibration.c_str(), logPaths.run.c_str(), logPaths.setup.c_str(),
                pcLog.c_str(), paths.dash.c_str(), logPaths.run2.c_str(), logPaths.maths.c_str(),
                paths.ecuImage.c_str());
    return 0;
}
