#pragma once

// Menu files (".mxp"): the user menus of one ECU type written to a file and read back, so
// that they move between installations. Plain C++: the file is read whole into a key tree
// and checked before anything touches the settings store.
//
// Current form: "MENU3" ("MENU2" is read alike), the 8-byte ECU type, N, then N key records.
// A key record is its name, "MenuOrder", "MenuType", one hidden byte, V, V pairs of value
// name and data, S, then S key records. Integers are 32-bit, least significant byte first; a
// string is a 32-bit count and its bytes.
// Oldest form, read only: "ZMENU", M menus (a name, E, E entry names); when bytes remain two
// flag bytes, then the option groups and the parameter groups in the same shape, each only
// when its flag is set. Its strings end at their first zero byte.
#include "platform/os/Registry.h"
#include "platform/os/RegistryTreeFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::files {

inline constexpr char MenuFileMagic[] = "MENU3";
inline constexpr char OlderMenuFileMagic[] = "MENU2";
inline constexpr char OldestMenuFileMagic[] = "ZMENU";
inline constexpr std::size_t MenuFileMagicSize = 5;
inline constexpr std::size_t MenuFileTypeSize = 8;
// The longest name or data the reader takes, in the current and in the oldest form.
inline constexpr std::size_t MenuFileStringLimit = 511;
inline constexpr std::size_t OldestMenuFileStringLimit = 256;
// Keys nest at most this deep below the type's key, as the menus are built.
inline constexpr int MenuFileDepthLimit = 16;

enum class MenuFileForm
{
    None,
    // "MENU3" or "MENU2".
    Current,
    // "ZMENU".
    Oldest,
};

// The form the first five bytes name; None for anything else, and for a shorter file.
MenuFileForm MenuFileFormOf(std::span<const uint8_t> file);

struct MenuFile
{
    MenuFileForm form = MenuFileForm::None;
    // The current form's 8 type bytes as the file holds them.
    std::string ecuType;
    // Current form: the sub keys of the type's key, each holding "MenuOrder" and "MenuType"
    // (integers), "Hidden" (integer 1) when the file marks it, then its item values as
    // texts, and its sub keys. Oldest form: the keys "Menus" and, when their flags are set,
    // "OptionMenu" and "ParameterMenu", each holding one key per menu or group with one empty
    // sub key per entry.
    qyr::os::RegistryTree tree;
};

enum class MenuFileRead
{
    Read,
    // Neither form: shorter than five bytes or another start.
    NotMenuFile,
    // A known form that ends early or breaks a limit: a count that is negative or beyond
    // the bytes left, a string longer than its form allows, a key name that is empty or holds
    // "\" or a NUL, a value name holding a NUL or naming "MenuOrder", "MenuType" or "Hidden",
    // a "MenuType" other than 0, 1 or 2, or keys nested deeper than MenuFileDepthLimit.
    Malformed,
};

// Reads a whole file. Bytes after the last record are ignored.
MenuFileRead ReadMenuFile(std::span<const uint8_t> file, MenuFile& out);

// Appends one string: its byte count, then its bytes.
void WriteMenuString(std::vector<uint8_t>& out, std::string_view text);

// A current-form file of the sub keys of menus (a tree as ReadMenuKey gives), the type cut
// or padded with zero bytes to 8. False when a name or data is longer than the reader takes
// or the keys nest deeper, since such a file could not be read back.
bool WriteMenuFile(std::string_view ecuType, const qyr::os::RegistryTree& menus,
                   std::vector<uint8_t>& out);

// The type's key of the user menus as a menu file holds it: every key below with a
// "MenuType" of 0, 1 or 2 and a "MenuOrder" (a key lacking them is no menu and is left out
// with what lies below it), a "Hidden" of whatever value as true, the text values as items
// (a value of another kind is no entry), at most MenuFileDepthLimit keys deep. Nothing when
// the key is absent.
std::optional<qyr::os::RegistryTree> ReadMenuKey(qyr::os::Registry& store, const std::string& key);

// The key of the user menus of an ECU type: BaseKey\Menus3\TYPE.
std::string MenuFileKey(const std::string& ecuType);

// The changes that put what a read file holds into the store under the ECU type, as one
// batch: the current form replaces \Menus3\TYPE; the oldest form replaces \Menus\TYPE, and
// \OptionMenu\TYPE and \ParameterMenu\TYPE when the file holds them.
std::vector<qyr::os::RegistryChange> MenuImportChanges(const MenuFile& file,
                                                       const std::string& ecuType);

} // namespace qyr::files
