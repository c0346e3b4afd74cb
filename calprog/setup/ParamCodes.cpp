/*
 * Packs the first two bytes of a parameter's read command into a 16-bit code, finds parameters by
 * that code with a linear scan of the definition, and builds a name-sorted list that keeps each
 * parameter's index.
 */
#include "calprog/setup/ParamCodes.h"

#include "calprog/model/SameText.h"

#include <algorithm>

namespace qyr::setup {

using qyr::model::Ini;
using qyr::model::Stdcom;

uint16_t CommCode(const qyr::model::Param<Stdcom>& param)
{
    uint8_t command[4] = {};
    param.ReadCommand(command);
    // Bytes 0x21 and 0x14 give 0x2114, which IsWordCode takes as a word.
    return uint16_t((command[0] << 8) | command[1]);
}

int ParameterIndexByCode(const Ini<Stdcom>* definition, uint16_t code)
{
    if (!definition)
        return -1;
    for (int i = 0; i < definition->ParamCount(); ++i) {
        const qyr::model::Param<Stdcom>* param = definition->GetParam(i);
        if (param && CommCode(*param) == code)
            return i;
    }
    return -1;
}

std::string ParameterNameByCode(const Ini<Stdcom>* definition, uint16_t code)
{
    const int index = ParameterIndexByCode(definition, code);
    // An index of 0 or more implies a definition and a non-null parameter, as the search checked
    // both.
    return index >= 0 ? definition->GetParam(index)->Name() : "-undef-";
}

std::vector<ParamBoxEntry> ParamBoxEntries(const Ini<Stdcom>& d)
{
    std::vector<ParamBoxEntry> box;
    for (int i = 0; i < d.ParamCount(); ++i) {
        if (const auto* param = d.GetParam(i))
            box.push_back({param->Name(), i});
    }
    std::stable_sort(box.begin(), box.end(), [](const ParamBoxEntry& a, const ParamBoxEntry& b) {
        return qyr::model::CompareText(a.name, b.name) < 0;
    });
    return box;
}

} // namespace qyr::setup
