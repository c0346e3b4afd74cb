/*
 * Moves the pot-box settings between the registry and optional fields, and maps a stored channel
 * to a row of the set-up list. Reading and writing share the same value names and differ in the
 * bool passed to the registry call, so a name changed on one side only would lose the setting.
 */
#include "calprog/link/PotBoxSettings.h"

#include <algorithm>

namespace qyr::link {

std::string PotBoxKey(const model::Ini<model::Stdcom>& definition)
{
    return std::string(model::RegLayout::Ecu) + "\\" + definition.EcuType() + "\\" +
           definition.EcuVersion();
}

PotBoxSettings ReadPotBoxSettings(model::RegFunc& registry, const std::string& key)
{
    PotBoxSettings settings;
    // Shared by both reads and copied only after a successful one, so a failed read leaves its
    // field empty instead of false.
    bool flag = false;
    if (registry.ReadWriteBool(key, kUsePotBoxValue, false, &flag))
        settings.use = flag;
    if (registry.ReadWriteBool(key, kConfigPotBoxValue, false, &flag))
        settings.showSetup = flag;
    for (int knob = 0; knob < kPotBoxKnobs; ++knob) {
        // Knob 0 is read from POTBOX1 and knob 7 from POTBOX8. A stored -1 is a present value,
        // distinct from an absent one.
        int channel = -1;
        if (registry.ReadWriteInteger(key, kPotBoxValue + std::to_string(knob + 1), false,
                                      &channel))
            settings.knobs[std::size_t(knob)] = channel;
    }
    return settings;
}

void WritePotBoxSettings(model::RegFunc& registry, const std::string& key,
                         const PotBoxSettings& settings)
{
    if (settings.use) {
        // A local copy, since the call takes a non-const pointer even when it writes.
        bool flag = *settings.use;
        registry.ReadWriteBool(key, kUsePotBoxValue, true, &flag);
    }
    if (settings.showSetup) {
        bool flag = *settings.showSetup;
        registry.ReadWriteBool(key, kConfigPotBoxValue, true, &flag);
    }
    for (int knob = 0; knob < kPotBoxKnobs; ++knob)
        if (const auto& stored = settings.knobs[std::size_t(knob)]) {
            int channel = *stored;
            registry.ReadWriteInteger(key, kPotBoxValue + std::to_string(knob + 1), true, &channel);
        }
}

std::vector<int> PotBoxChannels(const model::Ini<model::Stdcom>* definition)
{
    std::vector<int> channels{-1};
    if (!definition)
        return channels;
    // Skipped parameters make rows and indexes differ: if only parameters 2 and 5 have a linked
    // map, the table is {-1, 2, 5}.
    for (int i = 0; i < definition->ParamCount(); ++i)
        if (const auto* param = definition->GetParam(i); param && param->LinkedMap() != 0)
            channels.push_back(i);
    return channels;
}

int PotBoxSelection(const std::vector<int>& channels, std::optional<int> stored)
{
    if (!stored)
        return -1;
    // With {-1, 2, 5}, a stored 5 gives row 2, and a stored 3 falls back to row 0.
    const auto found = std::find(channels.begin(), channels.end(), *stored);
    return found == channels.end() ? 0 : int(found - channels.begin());
}

} // namespace qyr::link
