/*
 * Looks up the internal-log options by name in an ECU definition and turns each one found into an
 * address, a size and a mask for the recorder. Only a missing "Log Rate" fails the whole lookup;
 * other missing options stay empty.
 */
#include "tools/ecusim/InternalLogDefinition.h"

#include <string>

namespace qyr::ecusim {
namespace {

std::optional<LogOptionCell> CellOf(const model::Ini<model::Stdcom>& definition,
                                    const std::string& name)
{
    const int index = model::OptionIndexByName(definition, name, true);
    const auto* option = index >= 0 ? definition.GetOption(index) : nullptr;
    if (!option)
        return std::nullopt;
    LogOptionCell cell;
    cell.address = uint16_t(option->Address().Address());
    cell.word = option->IsWord() != 0;
    // Mask 0 makes the recorder read the whole value, so only bit fields carry one.
    cell.mask = option->IsBitField() ? uint16_t(option->Mask()) : 0;
    return cell;
}

} // namespace

std::optional<InternalLogLayout> InternalLogLayoutOf(const model::Ini<model::Stdcom>& definition)
{
    InternalLogLayout layout;
    layout.rate = CellOf(definition, "Log Rate");
    if (!layout.rate)
        return std::nullopt;
    // Names count from 1 and the array from 0: "Log Code 1" is channel 0.
    for (int n = 1; n <= kInternalLogChannels; ++n)
        layout.codes[size_t(n - 1)] = CellOf(definition, "Log Code " + std::to_string(n));
    layout.always = CellOf(definition, "Log Always");
    layout.running = CellOf(definition, "Log Running");
    layout.wrap = CellOf(definition, "Log Wrap");
    layout.reset = CellOf(definition, "Log Reset");
    layout.bigEndian = definition.BigEndian() != 0;
    return layout;
}

} // namespace qyr::ecusim
