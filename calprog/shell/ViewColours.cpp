/*
 * Holds the starting colours and stored names of the view colours, and moves a whole set to or
 * from the registry one value at a time, so that one refused value does not stop the rest.
 */
#include "calprog/shell/ViewColours.h"

#include "calprog/model/RegFunc.h"

namespace qyr::shell {

std::array<uint32_t, ViewColourSet::Count> ViewColourSet::Defaults()
{
    // Listed in Index order with blue in the high byte: Grid, 0x00FFFF, has green and red full and
    // so is yellow.
    return {0xFFFFFF, 0x00FFFF, 0x000000, 0xFF0000, 0x00FFFF, 0x0000FF,
            0x008000, 0xBFBF00, 0xFF0000, 0xFF00FF, 0x00BFBF, 0xBFBFBF};
}

const char* ViewColourSet::ValueName(Index i)
{
    static const char* const names[Count] = {
        "Paper",      "Grid",    "Text",       "3DGrid", "3DFill",    "UnChanged",
        "Calibrated", "Changed", "Calculated", "Pasted", "Optimised", "Undone",
    };
    return names[i];
}

void ReadWriteColours(qyr::model::RegFunc& registry, ViewColourSet& colours, bool write)
{
    const auto defaults = ViewColourSet::Defaults();
    for (int i = 0; i < ViewColourSet::Count; ++i) {
        auto index = static_cast<ViewColourSet::Index>(i);
        // The current colour goes in so that a write has it to store.
        int value = static_cast<int>(colours[index]);
        bool done = false;
        try {
            done = registry.ReadWriteInteger(qyr::model::RegLayout::Colours,
                                             ViewColourSet::ValueName(index), write, &value);
        } catch (const qyr::model::ERegistryException&) {
            // A refused write takes the default, as a failed read does.
        }
        colours[index] = done ? static_cast<uint32_t>(value) : defaults[i];
    }
}

} // namespace qyr::shell
