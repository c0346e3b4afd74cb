#pragma once

#include <cstdint>

namespace qyr::model {

// The addressing scheme of a definition; Stdcom is the only one built.
constexpr int StdcomEcuKind = 1;

// The identification read [0xDF, n]: read flag, bit 7 and page 31, low byte n. The
// definition's addressing scheme is passed in; any other scheme than Stdcom's writes nothing
// and gives false.
inline bool IdentByteCommand(uint8_t* out, int n, int ecuKind)
{
    if (ecuKind != StdcomEcuKind)
        return false;
    out[0] = 0xDF;
    out[1] = static_cast<uint8_t>(n);
    return true;
}

} // namespace qyr::model
