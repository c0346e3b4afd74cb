#pragma once

// The log program's access to the settings store: one value of one section at a time, below
// "\Software\Zelk\" + program name + "\" + section, through the store wrapper both programs
// share (common/core/RegFunc.h) with the log program's own rules about kinds. Each call opens
// the section's key (making it, so even a read leaves the key behind), reads or writes the one
// value, and is done.
//
// Reads of an absent value leave the variable as it was and return false, so callers preset
// their defaults. A stored value of another kind than asked, a binary value longer than the
// caller's block and a write the store refuses throw os::RegistryError, which the program's
// error handler shows; nothing is changed then.
#include "platform/os/Registry.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qyr::logmodel {

// The program name of the log program's own settings.
inline constexpr char ProgramName[] = "Vorn99";

// "\Software\Zelk\<name>\<section>" (an empty section names the program's key).
std::string SectionPath(std::string_view name, std::string_view section);

bool RegInteger(std::string_view name, std::string_view section, std::string_view valueName,
                int32_t& value, bool write);
bool RegString(std::string_view name, std::string_view section, std::string_view valueName,
               std::string& value, bool write);
// Stored as the numbers 0 and 1; any non-zero number reads as true.
bool RegBool(std::string_view name, std::string_view section, std::string_view valueName,
             bool& value, bool write);
// A read copies the stored bytes into the start of the block.
bool RegBinary(std::string_view name, std::string_view section, std::string_view valueName,
               size_t size, void* buffer, bool write);
// Deletes the section's key with everything below it.
void RegDeleteKey(std::string_view name, std::string_view section);
// Whether the value exists, without making its key.
bool RegValueExists(std::string_view name, std::string_view section, std::string_view valueName);

// While one is alive, the reads above share one read of the store (os::Registry::ReadSession):
// the program reads about a hundred settings as it starts, and each read on its own walked its
// key's path in the store afresh. Writes still end it first, so they are seen.
class SettingsSnapshot
{
public:
    SettingsSnapshot();
    ~SettingsSnapshot();
    SettingsSnapshot(const SettingsSnapshot&) = delete;
    SettingsSnapshot& operator=(const SettingsSnapshot&) = delete;

private:
    std::shared_ptr<os::Registry> store_;
    std::optional<os::Registry::ReadSession> session_;
};

// The store these functions use: the one at os::Registry::DefaultPath(), the connection the
// core's wrappers share, kept open while that path stays the same.
os::Registry& LogRegistry();

} // namespace qyr::logmodel
