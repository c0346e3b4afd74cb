// Writes the seeds of wizard_file and vehicle_config_file:
//   wizard_seeds fuzz/corpus/wizard_file fuzz/corpus/vehicle_config_file
#include "tools/samples/WizardSamples.h"

#include <cstdio>
#include <string>

using namespace qyr::samples;

// Exits with 2 for wrong arguments, 1 when a seed could not be written and 0 otherwise. After the
// first failed write the later ones are skipped.
int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: wizard_seeds WIZARD_FOLDER VEHICLE_FOLDER\n");
        return 2;
    }
    const std::string wizards = argv[1];
    const std::string vehicles = argv[2];
    // Mixes what fits the fuzz target's definition with what doesn't: "None" is no option there,
    // the table has 8 values for 6 cells and a gap at the third, and the map has a 4 beyond either
    // side and an entry lacking a coordinate.
    WizardConfigurationDescription all{"All",
                                       {{"Byte", 5}, {"Word", 0x0105}, {"Bits", 255}, {"None", 1}},
                                       {{"Table", {1, 2, std::nullopt, 4, 5, 6, 7, 8}}},
                                       {{"Map", {{1, 1, 9}, {0, 1, 9}, {4, 3, 9}, {2, {}, 9}}}},
                                       "notes"};
    WizardConfigurationDescription empty{"Empty", {}, {}, {}, std::nullopt};
    // "OTHER" comes first so that finding "FUZZ" means passing a foreign type; wizard B has no
    // configurations at all.
    bool ok = WriteWizardFile(
        wizards + "/fuzz.wcf",
        {{{"OTHER", {{"X", {empty}}}}, {"FUZZ", {{"A", {all, empty}}, {"B", {}}}}}});
    ok = ok && WriteWizardFile(wizards + "/demo.wcf", DemoWizardFile());

    ok = ok && WriteVehicleConfigFile(vehicles + "/demo.qyr", DemoVehicleConfig());
    VehicleConfigDescription unsafe = DemoVehicleConfig();
    // Climbs out of its folder, which exercises the target's check on the paths handed over.
    unsafe.calibration = "../x.cal";
    unsafe.manufacturers.push_back({"Empty", {}, {}, {}, {}});
    ok = ok && WriteVehicleConfigFile(vehicles + "/unsafe.qyr", unsafe);
    if (!ok) {
        std::fprintf(stderr, "wizard_seeds: could not write the seeds\n");
        return 1;
    }
    return 0;
}
