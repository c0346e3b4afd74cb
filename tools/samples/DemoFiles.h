#pragma once

// The demo ECU: a small definition of a plausible four-cylinder engine unit (two
// calibration regions; live parameters for engine speed, manifold pressure, throttle,
// temperatures, lambda and more; options with bit fields; tables; fuel, ignition and target
// maps over axis tables; user scalars, one of them fed by an option; log maps; a data stream
// and password bytes), a matching calibration, and the installation of the definition in a
// settings store. The README's demo and the tests use them.
#include "calprog/model/IniMap.h"
#include "tools/ecusim/EcuImageFile.h"
#include "tools/samples/VelmoraTree.h"

#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qyr::samples {

inline constexpr char DemoEcuType[] = "QYR15M4S";
inline constexpr char DemoEcuVersion[] = "V2.10";
inline constexpr char DemoDefinitionName[] = "M4Sport.zin";
// Calibrations are named as the program names them, "<name>.<version>.cal", so that the open
// dialog's filter of the ECU's version shows them.
inline constexpr char DemoCalibrationName[] = "M4Sport.V2.10.cal";
// The simulated ECU's image of the demo calibration (ecusim --ecu).
inline constexpr char DemoEcuImageName[] = "M4Sport.ecu";
// Named as the dash editor names a dash of the demo ECU type and version.
inline constexpr char DemoDashName[] = "Demo.QYR15M4S.V2.10.dsh";

// The demo definition in its structured form, as a tree. Every item is labelled by its kind and
// name: "definition", "header:<name>", "region:<name>", "user:<name>", "scaling:<item>",
// "item:<item>", "address:<item>", "password:<n>". The structured form carries no option lists.
VlmNode DemoDefinitionTree();
bool WriteStructuredDemoDefinition(const std::string& fileName);
// The demo definition as it ships: the binary form, which says what the tree says and adds the
// option lists (the names of the ignition and injection modes), so that the program shows the
// modes by name.
inline constexpr int DemoDefinitionVersion = 313;
std::string DemoDefinitionBytes();
bool WriteDemoDefinition(const std::string& fileName);
// Reads a definition file of either form into a newly made definition: the binary form when
// its header names one, else the structured form. False when the file cannot be read.
bool ReadDefinitionFile(model::Ini<model::Stdcom>& definition, const std::string& fileName);

// The demo ECU as the simulated ECU sees it: identity, byte order, regions with their
// checksums, log table, password addresses and every parameter, option, table and map with its
// place and scaling, all from the declarations the definition is written from (never from the
// definition read back), so that a place the calibration program misreads is not misread the
// same way by the simulator. No bytes.
ecusim::EcuImage DemoEcuImageLayout();
// The layout with the calibration's region bytes: the image ecusim serves the demo from.
// None when either file cannot be read or a region's size differs from the layout's.
std::optional<ecusim::EcuImage> DemoEcuImage(const std::string& definitionFile,
                                             const std::string& calibrationFile);
bool WriteDemoEcuImage(const std::string& definitionFile, const std::string& calibrationFile,
                       const std::string& fileName);

// The "Battery Offset" table's raw cells (0.02 ms each, from 8 V to 15 V) for the
// demo's own 440 cc injectors, or for large 1000 cc ones: the configurations of the injector
// wizard. The demo calibration holds the first.
std::vector<uint16_t> DemoBatteryOffsetRaw(bool large);

// The lambda the demo engine shows at a site of the "Fuel" map on the demo calibration: its
// target lambda there, leaner or richer by how far the map is off the engine's need.
double DemoEngineLambda(int x, int y);
// The target lambda the demo engine aims for at a site's load ("Lambda Target" as stored), and
// what the demo's "Lambda Log" targets hold.
double DemoTargetLambdaAt(int y);

// Gives an empty image of the demo definition the demo calibration: options, axis tables,
// tables and maps with their cell states, the calibration name, log-map cells, notes, output
// names, and each region's checksum.
void FillDemoCalibration(model::IniMap<model::Stdcom>& image);
// Reads the definition file, fills an image of it and saves it as a structured calibration.
bool WriteDemoCalibration(const std::string& definitionFile, const std::string& fileName);

// The legacy form of an image (also the old ".zdf" form): the 256-byte header (its first
// bytes from header, the rest zero), then the body that the main window's legacy export
// writes.
std::vector<uint8_t> LegacyCalibrationBytes(const model::IniMap<model::Stdcom>& image,
                                            std::span<const uint8_t> header);

// A structured calibration of the image laid out item by item as the format has it, with
// labels "header", "region:<i>", "data:<i>", "states:<i>", "user:<name>", "log:<j>" and "notes",
// so that tests and fuzz seeds can write one with a single element changed.
VlmNode CalibrationTree(const model::IniMap<model::Stdcom>& image);

// Lists a definition file as installed for an ECU type and version in the settings store at
// registryFile. False when the store refuses.
bool InstallDefinition(const std::string& registryFile, const std::string& ecuType,
                       const std::string& ecuVersion, const std::string& definitionFile);

struct DemoPaths
{
    std::string definition;
    std::string calibration;
    std::string dash;
    // The demo calibration with a tune of its own, for File > Compare.
    std::string tuned;
    // The simulated ECU's image of the demo calibration.
    std::string ecuImage;
};

// A dashboard of the demo's live parameters (engine speed dial, pressure and throttle bars,
// temperature and lambda values), as the dash editor saves one.
bool WriteDemoDash(const std::string& fileName);

// Key mode's selections for the demo ECU in the store at registryFile (the arrow keys step the
// fuel and ignition maps), unless the store has selections for it already.
bool InstallDemoKeySelections(const std::string& registryFile);
// Enters the lambda log's auto-mapping settings for the demo ECU (percentage corrections) unless
// the store holds settings for it already.
bool InstallDemoAutoMapSettings(const std::string& registryFile);

// Writes the demo definition, calibration, tuned calibration, ECU image and dashboard into
// folder (made
// when missing) and installs the definition in the store at registryFile. False at the first
// step that fails.
bool WriteDemoFiles(const std::string& folder, const std::string& registryFile, DemoPaths& paths);

} // namespace qyr::samples
