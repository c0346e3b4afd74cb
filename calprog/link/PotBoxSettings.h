#pragma once

// The pot-box settings kept per ECU type and version: whether pot boxes are used, whether the
// set-up window shows every time, and the live parameter each of the eight knobs drives.
// Absent values stay absent here; each window applies its own defaults.

#include "calprog/model/Ini.h"
#include "calprog/model/RegFunc.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qyr::link {

inline constexpr int kPotBoxKnobs = 8;

inline constexpr char kUsePotBoxValue[] = "USE_POTBOX";
inline constexpr char kConfigPotBoxValue[] = "CONFIG_POTBOX";
// Followed by the knob's number, 1 .. 8.
inline constexpr char kPotBoxValue[] = "POTBOX";

struct PotBoxSettings
{
    std::optional<bool> use;
    std::optional<bool> showSetup;
    // The definition index of each knob's parameter, -1 for none.
    std::array<std::optional<int>, kPotBoxKnobs> knobs;
};

// "ECU\<type>\<version>" of the definition, below the program's key.
std::string PotBoxKey(const model::Ini<model::Stdcom>& definition);

PotBoxSettings ReadPotBoxSettings(model::RegFunc& registry, const std::string& key);
// Writes the values that are set; absent ones keep what is stored.
void WritePotBoxSettings(model::RegFunc& registry, const std::string& key,
                         const PotBoxSettings& settings);

// The set-up window's channel table: entry 0 is -1 ("None"), then the definition index of each
// live parameter that trims a map, in definition order.
std::vector<int> PotBoxChannels(const model::Ini<model::Stdcom>* definition);

// The list entry a stored knob value selects: the entry whose channel it is, "None" (0) when
// no entry has it, -1 (no selection) when nothing is stored.
int PotBoxSelection(const std::vector<int>& channels, std::optional<int> stored);

} // namespace qyr::link
