// qyrsamples: writes the demo ECU definition and calibration into a folder and installs the
// definition in a settings store: the one named by the second argument, else the user's
// ($QYR_REGISTRY when set).
#include "DemoFiles.h"
#include "os/Registry.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: qyrsamples <folder> [settings store]\n");
        return 2;
    }
    const std::string registry = argc == 3 ? argv[2] : qyr::os::Registry::DefaultPath();
    qyr::samples::DemoPaths paths;
    if (!qyr::samples::WriteDemoFiles(argv[1], registry, paths)) {
        std::fprintf(stderr, "qyrsamples: could not write the demo files into %s\n", argv[1]);
        return 1;
    }
    std::printf("%s\n%s\n", paths.definition.c_str(), paths.calibration.c_str());
    return 0;
}
