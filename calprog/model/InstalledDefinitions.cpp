/*
 * Looks up a definition's file name in the registry from the first 13 bytes of a calibration
 * header. The overload without a registry opens its own connection and passes it to the other,
 * which walks from the ECU key to the type key, then the version key, and reads the value there.
 * On false, fileName keeps what it held.
 */
#include "calprog/model/InstalledDefinitions.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/UserScalarSettings.h"

#include <exception>
#include <string_view>

namespace qyr::model {

namespace {

constexpr std::size_t TypeLength = 8;
constexpr std::size_t VersionLength = 5;

} // namespace

bool FindInstalledDefinition(std::span<const uint8_t> header, std::string& fileName)
{
    if (header.size() < TypeLength + VersionLength)
        return false;
    RegFunc reg(BaseKey);
    qyr::os::Registry* registry = reg.Registry();
    // The pointer comes from reg, so the lookup must finish while reg is alive; a null registry
    // gives false.
    return registry && FindInstalledDefinition(*registry, header, fileName);
}

bool FindInstalledDefinition(qyr::os::Registry& registry, std::span<const uint8_t> header,
                             std::string& fileName)
{
    if (header.size() < TypeLength + VersionLength)
        return false;
    // Both views point into header without copying: bytes 0 to 7, then 8 to 12.
    const std::string_view type(reinterpret_cast<const char*>(header.data()), TypeLength);
    const std::string_view version(reinterpret_cast<const char*>(header.data()) + TypeLength,
                                   VersionLength);
    // An exception from the registry calls counts as not found, so callers see only false.
    try {
        const std::string ecuKey = std::string(BaseKey) + "\\" + RegLayout::Ecu;
        registry.OpenKey(ecuKey, true);
        // Type and version come from files, and a key name must not step into another key.
        if (!IsSafeEcuTypeKey(type) || !IsSafeEcuTypeKey(version))
            return false;
        const std::string typeKey = ecuKey + "\\" + std::string(type);
        if (!registry.KeyExists(typeKey))
            return false;
        const std::string versionKey = typeKey + "\\" + std::string(version);
        if (!registry.KeyExists(versionKey))
            return false;
        const auto value = registry.ReadValue(versionKey, RegLayout::EcuFileName);
        if (!value) {
            fileName.clear();
            return true;
        }
        if (!value->IsText())
            return false;
        fileName = value->AsText();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace qyr::model
