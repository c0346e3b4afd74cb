#pragma once

#include <array>
#include <cstdint>

namespace qyr::core {
class RegFunc;
}
namespace qyr::model {
using core::RegFunc;
}

namespace qyr::shell {

// The colours the map and table views draw with, in 0x00BBGGRR order: five view colours and
// one per cell state (in the states' order, Unchanged first).
struct ViewColourSet
{
    enum Index
    {
        Paper,
        Grid,
        Text,
        Grid3D,
        Fill3D,
        Unchanged,
        Calibrated,
        Changed,
        Calculated,
        Pasted,
        Optimised,
        Undone,
        Count,
    };

    std::array<uint32_t, Count> colour = Defaults();

    uint32_t& operator[](Index i) { return colour[i]; }
    uint32_t operator[](Index i) const { return colour[i]; }

    static std::array<uint32_t, Count> Defaults();
    // The value name each colour is stored under in the "Colours" key ("UnChanged" with a
    // capital C, as the settings have always had it).
    static const char* ValueName(Index i);
};

// Reads (write false) or writes the twelve colours under the base key's "Colours" key; a
// colour whose read or write does not succeed takes its default.
void ReadWriteColours(qyr::model::RegFunc& registry, ViewColourSet& colours, bool write);

} // namespace qyr::shell
