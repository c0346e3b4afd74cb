#pragma once

// The simulated ECU from an image file (EcuImageFile.h): its memory, regions, log table and
// identity, the engine's layout and the internal log's options, all read from the image
// alone; the values convert by the image's own scalings.

#include "tools/ecusim/EcuImageFile.h"
#include "tools/ecusim/EcuSimulator.h"
#include "tools/ecusim/EngineModel.h"
#include "tools/ecusim/InternalLog.h"

#include <optional>
#include <string>
#include <vector>

namespace qyr::ecusim {

// Reads and parses the file; none, with the reason in error, when it cannot.
std::optional<EcuImage> ReadEcuImageFile(const std::string& path, std::string& error);

// Puts the image's bytes into memory, adds its regions (each with its checksum address), sets
// its log table and programming control and identifies with its type and version.
void LoadEcuImage(EcuSimulator& ecu, const EcuImage& image);

// The 21 identification bytes: the type (8 characters) and version (5), zero after a shorter
// text and for the rest.
std::vector<uint8_t> ImageIdentity(const EcuImage& image);

// A value's place and its conversions by the cell's scaling.
EngineCell EngineCellOf(const ImageCell& cell);

// The engine's live parameters, "Fuel", "Lambda Target" and "Ignition" maps by their names.
// missing receives "Engine Speed" and "Manifold Pressure" when the image lacks them: the engine
// runs on without them.
EngineLayout EngineLayoutOfImage(const EcuImage& image, std::vector<std::string>& missing);

// None when the image has no "Log Rate" option: that ECU keeps no log of its own.
std::optional<InternalLogLayout> InternalLogLayoutOfImage(const EcuImage& image);

} // namespace qyr::ecusim
