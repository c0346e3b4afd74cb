/*
 * Lists, looks up, adds and removes the type and version keys of the store. Each of these
 * operations makes its own RegFunc and takes the registry from it; a null registry counts as a
 * failure or an empty result, and exceptions from the calls on the registry end here. Lookup,
 * install and removal check both names before joining them into a path, since a backslash would
 * make one name span several levels.
 */
#include "calprog/files/InstalledEcus.h"

#include "calprog/model/RegFunc.h"
#include "platform/os/Registry.h"

#include <algorithm>
#include <cctype>
#include <exception>

namespace qyr::files {

namespace {

namespace Layout = qyr::model::RegLayout;

std::string EcuKey()
{
    return std::string(qyr::model::BaseKey) + "\\" + Layout::Ecu;
}

std::string VersionKey(const std::string& type, const std::string& version)
{
    return EcuKey() + "\\" + type + "\\" + version;
}

// A name read from the store or a definition names exactly one key below its parent.
bool IsKeyName(const std::string& name)
{
    return !name.empty() && name.find('\\') == std::string::npos;
}

} // namespace

bool LessNoCase(const std::string& a, const std::string& b)
{
    // The cast matters because std::tolower is undefined for negative char values. "abc" sorts
    // before "ABD", while "AB" and "ab" are equal in this order.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) <
               std::tolower(static_cast<unsigned char>(y));
    });
}

bool SameNoCase(const std::string& a, const std::string& b)
{
    // Equal when neither sorts before the other, so "V1" and "v1" match and the test cannot
    // disagree with the sort order.
    return !LessNoCase(a, b) && !LessNoCase(b, a);
}

std::vector<InstalledType> ReadInstalledTypes(bool deleteEmptyTypes)
{
    std::vector<InstalledType> types;
    qyr::model::RegFunc reg(qyr::model::BaseKey);
    qyr::os::Registry* registry = reg.Registry();
    if (!registry)
        return types;
    // A throw part-way ends the listing and drops the type being read; those gathered before it
    // are still sorted and returned.
    try {
        const std::string ecu = EcuKey();
        registry->OpenKey(ecu, true);
        for (const std::string& type : registry->SubKeyNames(ecu)) {
            InstalledType entry{type, registry->SubKeyNames(ecu + "\\" + type)};
            if (entry.versions.empty() && deleteEmptyTypes) {
                registry->DeleteKey(ecu + "\\" + type);
                continue;
            }
            std::sort(entry.versions.begin(), entry.versions.end(), LessNoCase);
            types.push_back(std::move(entry));
        }
    } catch (const std::exception&) {
    }
    std::sort(types.begin(), types.end(), [](const InstalledType& a, const InstalledType& b) {
        return LessNoCase(a.type, b.type);
    });
    return types;
}

std::optional<std::string> InstalledFileName(const std::string& type, const std::string& version)
{
    if (!IsKeyName(type) || !IsKeyName(version))
        return std::nullopt;
    qyr::model::RegFunc reg(qyr::model::BaseKey);
    qyr::os::Registry* registry = reg.Registry();
    if (!registry)
        return std::nullopt;
    try {
        const std::string key = VersionKey(type, version);
        // Tested apart from the value, because a missing key and a missing "FileName" give
        // different answers.
        if (!registry->KeyExists(key))
            return std::nullopt;
        const auto value = registry->ReadValue(key, Layout::EcuFileName);
        return value && value->IsText() ? value->AsText() : std::string();
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

bool InstallEcuDefinition(const std::string& type, const std::string& version,
                          const std::string& fileName)
{
    if (!IsKeyName(type) || !IsKeyName(version))
        return false;
    qyr::model::RegFunc reg(qyr::model::BaseKey);
    qyr::os::Registry* registry = reg.Registry();
    if (!registry)
        return false;
    const std::string key = VersionKey(type, version);
    using Change = qyr::os::RegistryChange;
    try {
        // The version key has no change of its own: a new one comes into being through the value
        // written in it and the key made below it.
        registry->WriteBatch({
            Change{Change::Action::WriteValue, key, Layout::EcuFileName,
                   qyr::os::RegistryValue::Text(fileName)},
            Change{Change::Action::MakeKey, key + "\\" + Layout::EcuDash, {}, {}},
        });
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void RemoveInstalledVersion(const std::string& type, const std::string& version)
{
    if (!IsKeyName(type) || !IsKeyName(version))
        return;
    qyr::model::RegFunc reg(qyr::model::BaseKey);
    if (qyr::os::Registry* registry = reg.Registry()) {
        try {
            registry->DeleteKey(VersionKey(type, version));
        } catch (const std::exception&) {
        }
    }
}

} // namespace qyr::files
