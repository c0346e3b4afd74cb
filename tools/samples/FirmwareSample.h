#pragma once

// The demo ECU's firmware file (".fin"): an image for in-system programming that carries the
// identity of the demo ECU's type and version where the firmware update looks for it. The
// program code itself is filler: the simulated ECU keeps what it is sent and runs on as before.
#include <cstdint>
#include <string>
#include <vector>

namespace qyr::samples {

// The 13 identity bytes at offset 512: the type as the firmware's makers spell its family
// ("Qyr15"), then the demo's version.
inline constexpr char DemoFirmwareIdentity[] = "Qyr15M4SV2.10";
inline constexpr size_t DemoFirmwareIdentityOffset = 512;
inline constexpr size_t DemoFirmwareSize = 8192;

std::vector<uint8_t> DemoFirmwareBytes();
// Written through the atomic save; false when it could not be.
bool WriteDemoFirmware(const std::string& fileName);

} // namespace qyr::samples
