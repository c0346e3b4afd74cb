#pragma once

#include "platform/os/Registry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace qyr::os {

// One key with its values and sub keys, held in memory while a tree is copied, saved or
// restored.
struct RegistryTree
{
    std::string name;
    std::vector<std::pair<std::string, RegistryValue>> values;
    std::vector<RegistryTree> subKeys;

    bool operator==(const RegistryTree&) const = default;
};

// A saved tree file: the signature "QYRTREE" 0x1A, the format number 1, then the key in
// pre-order. A key is its name, its value count, its values, its sub key count and its sub
// keys; a value is its name, its kind and its data. Names and data are a 32-bit length and
// the bytes; every number is 32 bits, least significant byte first.
std::vector<uint8_t> EncodeRegistryTree(const RegistryTree& tree);

// Reads a saved tree file. Anything but a well-formed file of the format above (a short or
// overlong file, a length past the end, an unknown kind, an integer that is not 4 bytes, a
// key name that is empty or holds "\", a name holding a NUL, two names of one key that differ
// only in case, nesting deeper than Registry::MaxDepth) gives false with the reason in error.
bool DecodeRegistryTree(const uint8_t* data, size_t size, RegistryTree& tree, std::string& error);

// Names compare by their bytes with ASCII letters folded, as the store compares them.
bool RegistryNamesEqual(std::string_view a, std::string_view b);

} // namespace qyr::os
