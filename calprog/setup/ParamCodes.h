#pragma once

// Live parameters named by their comm code: the first two bytes of the parameter's read
// request (flag byte with the word flag and page high, low address byte low); 0 names none.
// The ECU's telemetry and internal log keep parameters this way.
#include "calprog/model/Ini.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::setup {

uint16_t CommCode(const qyr::model::Param<qyr::model::Stdcom>& param);
// A 16-bit parameter: the code's word flag.
inline bool IsWordCode(int code)
{
    return (code & 0x2000) != 0;
}

// The first parameter with that code; -1 when none (or no definition).
int ParameterIndexByCode(const qyr::model::Ini<qyr::model::Stdcom>* definition, uint16_t code);
// Its name; "-undef-" when the code names no parameter.
std::string ParameterNameByCode(const qyr::model::Ini<qyr::model::Stdcom>* definition,
                                uint16_t code);

// The hidden parameter list: every parameter's name with its index, sorted by name without
// regard to case (equal names keep definition order).
struct ParamBoxEntry
{
    std::string name;
    int index = 0;
};
std::vector<ParamBoxEntry> ParamBoxEntries(const qyr::model::Ini<qyr::model::Stdcom>& definition);

} // namespace qyr::setup
