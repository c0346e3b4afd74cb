#include "logprog/model/RegFunc.h"

#include "common/core/RegFunc.h"
#include "common/core/SharedStore.h"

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

// The program's key, with the connection LogRegistry keeps open made first, so that the core
// wrapper made on it uses that connection.
std::string ProgramKey(std::string_view name)
{
    LogRegistry();
    return SectionPath(name, "");
}

// The core wrapper on the program's key, and the section below it.
struct Section
{
    Section(std::string_view name, std::string_view section) : store(ProgramKey(name)), sub(section)
    {}
    core::RegFunc store;
    std::string sub;
};

// The value as stored (the section made when missing), or nothing when it is absent.
std::optional<RegistryValue> Read(std::string_view name, std::string_view section,
                                  std::string_view valueName)
{
    if (valueName.find('\0') != std::string_view::npos) {
        Section at(name, section);
        return at.store.Read(at.sub, std::string(valueName));
    }
    // What the core wrapper's read does, in one look at the shared connection: the program
    // reads dozens of settings as it starts, and a wrapper made for each looked twice.
    os::Registry& store = LogRegistry();
    std::optional<RegistryValue> value;
    try {
        store.OpenKeyAndRead(SectionPath(name, section), valueName, true, value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return value;
}

void Write(std::string_view name, std::string_view section, std::string_view valueName,
           const RegistryValue& value)
{
    Section at(name, section);
    try {
        at.store.Write(at.sub, std::string(valueName), value);
    } catch (const core::ERegistryException& e) {
        // The same text, as the error the program's handler shows.
        throw RegistryError(e.what());
    }
}

[[noreturn]] void WrongKind(std::string_view valueName)
{
    throw RegistryError("Invalid data type for " + Quoted(valueName));
}

} // namespace

SettingsSnapshot::SettingsSnapshot()
{
    // The connection is held so that it outlives the session even if the store is replaced.
    store_ = core::RegFunc::SharedStore(nullptr);
    if (store_)
        session_.emplace(*store_);
}

SettingsSnapshot::~SettingsSnapshot() = default;

os::Registry& LogRegistry()
{
    // The connection the core's wrappers share on the UI thread, kept open between calls (a
    // store in memory lives as long as one is open) by the core, which alone holds it, so that
    // whoever removes the store's folder can close it (common/core/SharedStore.h).
    std::string error;
    auto store = core::KeptSharedStore(&error);
    if (!store)
        throw RegistryError(error);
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
