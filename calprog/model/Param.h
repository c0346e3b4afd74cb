#pragma once

#include "calprog/model/ComType.h"

namespace qyr::model {

// A live parameter read from the ECU.
template <class AddressT> class Param : public ComType<AddressT>
{
public:
    explicit Param(const ParamConst<AddressT>& record)
        : ComType<AddressT>(record.Com), linkedMap(record.LinkedMap), trimMode(record.TrimMode)
    {}
    Param(const std::string& name, const std::string& units, const AddressT& address, float scale,
          float offset, uint8_t readOnly, uint8_t bitField, uint8_t isSigned, uint8_t decimals,
          int16_t displayBase, uint32_t mask, uint32_t word, uint8_t usesFuncTable,
          int16_t linkedMap, uint8_t trimMode, double min, double max, int16_t userIndex,
          uint8_t reciprocal, int16_t optionListIndex, const std::string& format, uint8_t paramCode)
        : ComType<AddressT>(name, units, address, scale, offset, readOnly, bitField, isSigned,
                            decimals, displayBase, mask, word, usesFuncTable, min, max, userIndex,
                            reciprocal, optionListIndex, format, paramCode),
          linkedMap(linkedMap), trimMode(trimMode)
    {}

    // The map this parameter trims, as map index + 1; 0 none.
    uint16_t LinkedMap() const { return static_cast<uint16_t>(linkedMap); }
    // 1: the trim is a percentage of the map cell; 2: it is added to the cell.
    uint8_t TrimMode() const { return trimMode; }
    void SetTrimMode(uint8_t mode) { trimMode = mode; }

    // One-byte write frames for the parameter's bytes; the first exists only for 16 bits.
    bool LastByteCommand(uint8_t* out, int value) const
    {
        return this->Address().LastByteCommand(out, value);
    }
    bool FirstByteCommand(uint8_t* out, int value) const
    {
        return this->Address().FirstByteCommand(out, value);
    }
    // The read frame keeps the word flag, so a 16-bit parameter asks for both bytes.
    bool ReadCommand(uint8_t* out) const { return this->Address().ReadCommand(out); }

private:
    int16_t linkedMap;
    uint8_t trimMode;
};

} // namespace qyr::model
