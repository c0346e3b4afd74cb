#pragma once

// Second calibrations for the compare windows: the demo calibration tuned in a few places, and
// a second version of the demo ECU.
#include "calprog/model/IniMap.h"
#include "tools/samples/VelmoraTree.h"

#include <string>

namespace qyr::samples {

inline constexpr char TunedCalibrationName[] = "M4Sport-tuned.V2.10.cal";
inline constexpr char SecondEcuVersion[] = "V2.20";
inline constexpr char SecondDefinitionName[] = "M4Sport220.zin";
inline constexpr char SecondCalibrationName[] = "M4Sport220.V2.20.cal";

// Gives a demo calibration the tune: three options ("Rev Limit", "Launch RPM", "Idle Speed"),
// the first four cells of "Warmup Enrichment" and a 4 x 4 block of the "Fuel" map changed,
// and the checksums of both regions made again.
void TuneDemoCalibration(model::IniMap<model::Stdcom>& image);
// The demo calibration with the tune, saved as a structured calibration.
bool WriteTunedCalibration(const std::string& definitionFile, const std::string& fileName);

// The demo definition as version V2.20 of the demo ECU type: "Idle Speed" renamed "Idle Target
// Speed", "Launch RPM" respaced, "Speed Pulses" removed, "Antilag Gain" added and the
// "Ignition" map in steps of 0.25 instead of 0.5.
VlmNode SecondVersionTree();
// Writes the V2.20 definition and a calibration of it (the demo calibration with the tune)
// into folder and installs the definition
// in the store at registryFile; the paths go to definition and calibration.
bool WriteSecondVersion(const std::string& folder, const std::string& registryFile,
                        std::string& definition, std::string& calibration);

} // namespace qyr::samples
