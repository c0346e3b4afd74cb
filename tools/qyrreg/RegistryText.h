#pragma once

#include "platform/os/Registry.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::qyrreg {

// The settings store as text, one line each: a key line names the key's full path,
// its values follow it.
//
//     [\Software\QYR\QyrPro\Connect]
//     "Baud"=int:38400
//     "Port"=text:"COM1"
//     "LastPos"=bin:2c000000
//
// Bytes stay bytes: inside quotes "\" is written "\\", and a byte outside printable ASCII or
// a quote as \n, \r, \t or \xHH. A key name that needs any of these is quoted in its key
// line, so "\" always separates names there. In an import, "-[KEY]" deletes the key and
// "name"=- the value.

// The key at path (the root when empty) and everything below it, keys in the store's order;
// nothing when the key is absent.
std::optional<std::string> DumpKey(os::Registry& store, std::string_view path);

// The value's data as the text form writes it after "kind:".
std::string FormatData(const os::RegistryValue& value);

// Parses a text form into the changes it asks for, in order. On a bad line gives false with
// its number (from 1) and the reason.
bool ParseRegistryText(std::string_view text, std::vector<os::RegistryChange>& changes,
                       int& errorLine, std::string& reason);

// The kind named "text", "expand", "int" or "bin"; nothing for another name.
std::optional<os::RegistryKind> KindNamed(std::string_view name);

// Data given on a command line or in an import: an integer in decimal or 0x hex that fits
// 32 bits (signed or not), or hex digits. False with the reason when it is not.
bool ParseInteger(std::string_view text, int32_t& number, std::string& reason);
bool ParseHex(std::string_view text, std::vector<uint8_t>& bytes, std::string& reason);

} // namespace qyr::qyrreg
