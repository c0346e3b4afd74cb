#include "RegFunc.h"

#include <cstring>
#include <memory>
#include <optional>

namespace qyr::logmodel {

using os::RegistryError;
using os::RegistryKind;
using os::RegistryValue;

namespace {

std::string Quoted(std::string_view valueName)
{
    return "'" + std::string(valueName) + "'";
}

// Opens the section (made when missing) and reads the value, or nothing when it is absent.
std::optional<RegistryValue> Read(std::string_view name, std::string_view section,
                                  std::string_view valueName)
{
    os::Registry& store = LogRegistry();
    const std::string path = SectionPath(name, section);
    store.OpenKey(path, true);
    return store.ReadValue(path, valueName);
}

void Write(std::string_view name, std::string_view section, std::string_view valueName,
           const RegistryValue& value)
{
    try {
        LogRegistry().WriteValue(SectionPath(name, section), valueName, value);
    } catch (const RegistryError& e) {
        throw RegistryError("Failed to set data for " + Quoted(valueName) + ": " + e.what());
    }
}

[[noreturn]] void WrongKind(std::string_view valueName)
{
    throw RegistryError("Invalid data type for " + Quoted(valueName));
}

} // namespace

os::Registry& LogRegistry()
{
    static std::unique_ptr<os::Registry> store;
    const std::string path = os::Registry::DefaultPath();
    if (!store || store->Path() != path) {
        store.reset();
        store = std::make_unique<os::Registry>(path);
    }
    return *store;
}

std::string SectionPath(std::string_view name, std::string_view section)
{
    std::string path = "\\Software\\Zelk\\" + std::string(name);
    if (!section.empty())
        path += "\\" + std::string(section);
    return path;
}

bool RegInteger(std::string_view name, std::string_view section, std::string_view valueName,
                int32_t& value, bool write)
{
    if (write) {
        Write(name, section, valueName, RegistryValue::Integer(value));
        return true;
    }
    auto stored = Read(name, section, valueName);
    if (!stored)
        return false;
    if (stored->kind != RegistryKind::Integer)
        WrongKind(valueName);
    value = stored->AsInteger();
    return true;
}

bool RegString(std::string_view name, std::string_view section, std::string_view valueName,
               std::string& value, bool write)
{
    if (write) {
        Write(name, section, valueName, RegistryValue::Text(value));
        return true;
    }
    auto stored = Read(name, section, valueName);
    if (!stored)
        return false;
    if (!stored->IsText())
        WrongKind(valueName);
    value = stored->AsText();
    return true;
}

bool RegBool(std::string_view name, std::string_view section, std::string_view valueName,
             bool& value, bool write)
{
    int32_t number = value ? 1 : 0;
    if (!RegInteger(name, section, valueName, number, write))
        return false;
    value = number != 0;
    return true;
}

bool RegBinary(std::string_view name, std::string_view section, std::string_view valueName,
               size_t size, void* buffer, bool write)
{
    if (write) {
        Write(name, section, valueName, RegistryValue::Binary(buffer, size));
        return true;
    }
    auto stored = Read(name, section, valueName);
    if (!stored)
        return false;
    if (stored->kind != RegistryKind::Binary)
        WrongKind(valueName);
    if (stored->data.size() > size)
        throw RegistryError("Failed to get data for " + Quoted(valueName) +
                            ": the stored value is longer than " + std::to_string(size) + " bytes");
    if (!stored->data.empty())
        std::memcpy(buffer, stored->data.data(), stored->data.size());
    return true;
}

void RegDeleteKey(std::string_view name, std::string_view section)
{
    LogRegistry().DeleteKey(SectionPath(name, section));
}

bool RegValueExists(std::string_view name, std::string_view section, std::string_view valueName)
{
    return LogRegistry().ReadValue(SectionPath(name, section), valueName).has_value();
}

} // namespace qyr::logmodel
