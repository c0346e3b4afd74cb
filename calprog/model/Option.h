/*
 * Adds command building to a calibration scalar by passing each request to its address object,
 * whose result is returned unchanged; the caller supplies the output buffer.
 */
#pragma once

#include "calprog/model/ComType.h"

namespace qyr::model {

// A calibration scalar stored in the calibration image.
template <class AddressT> class Option : public ComType<AddressT>
{
public:
    using ComType<AddressT>::ComType;

    bool LastByteCommand(uint8_t* out, int value) const
    {
        return this->Address().LastByteCommand(out, value);
    }
    bool FirstByteCommand(uint8_t* out, int value) const
    {
        return this->Address().FirstByteCommand(out, value);
    }
    bool ReadCommand(uint8_t* out) const { return this->Address().ReadCommand(out); }
};

} // namespace qyr::model
