/*
 * Adds a length to what ComType already holds, so a text item shares the naming, addressing and
 * limit handling of the numeric items and brings no conversion of its own.
 */
#pragma once

#include "calprog/model/ComType.h"

namespace qyr::model {

// A text item of the ECU. The definition keeps it; nothing else reads it.
template <class AddressT> class ComStr : public ComType<AddressT>
{
public:
    ComStr(const std::string& name, const std::string& units, const AddressT& address, float scale,
           float offset, uint8_t readOnly, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
           int16_t displayBase, uint32_t mask, uint32_t word, uint8_t usesFuncTable, int16_t length,
           double min, double max, int16_t userIndex, uint8_t reciprocal, int16_t optionListIndex,
           const std::string& format, uint8_t paramCode)
        : ComType<AddressT>(name, units, address, scale, offset, readOnly, bitField, isSigned,
                            decimals, displayBase, mask, word, usesFuncTable, min, max, userIndex,
                            reciprocal, optionListIndex, format, paramCode),
          length(length)
    {}

    int16_t Length() const { return length; }

private:
    // Kept exactly as the constructor received it; neither its sign nor its size is checked here.
    int16_t length;
};

} // namespace qyr::model
