#pragma once

// The simulated ECU's memory from a calibration: the demo's (or any) definition and
// calibration files, so that connecting finds the ECU holding that calibration.

#include "calprog/model/Ini.h"
#include "calprog/model/IniMap.h"
#include "tools/ecusim/EcuSimulator.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qyr::ecusim {

// Puts every region's bytes of the image at the region's address, keeps each region's
// checksum (the image's own sum) at its checksum address, and takes the definition's log
// table (address and slot count) and its ECU type and version as the identification.
void LoadCalibrationImage(EcuSimulator& ecu, const model::Ini<model::Stdcom>& definition,
                          const model::IniMap<model::Stdcom>& image);

// Reads a definition (binary or structured) and a calibration (structured or legacy) and loads
// them. False with a reason when either cannot be read. passwordAddresses, when given, receives
// the definition's six password addresses; definitionOut, when given, the definition itself.
bool LoadCalibrationFiles(EcuSimulator& ecu, const std::string& definitionFile,
                          const std::string& calibrationFile, std::string& error,
                          std::array<uint16_t, 6>* passwordAddresses = nullptr,
                          std::shared_ptr<model::Ini<model::Stdcom>>* definitionOut = nullptr);

// The 21 identification bytes of a definition: its type (8 characters) and version (5), zero
// bytes after a shorter text and for the rest.
std::vector<uint8_t> IdentityOf(const model::Ini<model::Stdcom>& definition);

} // namespace qyr::ecusim
