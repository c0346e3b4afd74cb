#pragma once

// The installed ECU definitions as the install window and the new-file picker see them: below
// BaseKey\ECU a key per ECU type, below it a key per firmware version holding the definition
// file's path in "FileName". Key names compare without regard to case, as the store does.
// Store failures are not reported: a listing gives what it could read, a change is dropped.
#include <optional>
#include <string>
#include <vector>

namespace qyr::files {

struct InstalledType
{
    std::string type;
    std::vector<std::string> versions;
};

// The types with their versions, both sorted without regard to case. Makes the ECU key when
// it is missing. With deleteEmptyTypes, a type key without versions is deleted and left out;
// otherwise it is listed with no versions.
std::vector<InstalledType> ReadInstalledTypes(bool deleteEmptyTypes);

// The "FileName" of the version key: nothing when there is no such key, empty when the value
// is absent or not a text.
std::optional<std::string> InstalledFileName(const std::string& type, const std::string& version);

// Writes "FileName" (replacing an earlier one; other values stay) and makes the empty "Dash"
// key. False when the store refuses.
bool InstallEcuDefinition(const std::string& type, const std::string& version,
                          const std::string& fileName);

// Deletes the version key with everything below it.
void RemoveInstalledVersion(const std::string& type, const std::string& version);

// Case-insensitive ordering of ASCII texts, as the store lists its keys.
bool LessNoCase(const std::string& a, const std::string& b);
bool SameNoCase(const std::string& a, const std::string& b);

} // namespace qyr::files
