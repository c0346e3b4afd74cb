/*
 * Keeps two function-local statics, built on first call, and returns modifiable references to
 * them.
 */
#include "MainFormServices.h"

namespace qyr::model {

std::string& MessageCaption()
{
    static std::string caption = "Rir3";
    return caption;
}

std::array<uint8_t, 256>& CalibrationHeader()
{
    static std::array<uint8_t, 256> header{};
    return header;
}

} // namespace qyr::model
