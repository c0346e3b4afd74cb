#pragma once

// The installed ECU definitions, listed in the registry below BaseKey by ECU type and firmware
// version: key "ECU", a sub key per type (8 characters), below it a sub key per version (5
// characters) whose text value "FileName" is the path of the definition file.
#include <cstdint>
#include <span>
#include <string>

namespace qyr::os {
class Registry;
}

namespace qyr::model {

// The file name of the definition installed for the ECU type (bytes 0 to 7) and version
// (bytes 8 to 12) of a calibration header. False when the header is shorter than 13 bytes,
// when either text holds a byte that could not name a key (anything but printable ASCII, or
// '\', '/' or ':'), when no key exists for the type or version, or when "FileName" is not a text;
// an absent "FileName" gives the empty name and true. Makes the key "ECU" when it is missing.
bool FindInstalledDefinition(std::span<const uint8_t> header, std::string& fileName);
// The same through a store the caller keeps open, rather than a connection of its own.
bool FindInstalledDefinition(qyr::os::Registry& registry, std::span<const uint8_t> header,
                             std::string& fileName);

} // namespace qyr::model
