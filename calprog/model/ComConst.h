#pragma once

#include <cstdint>
#include <string>

namespace qyr::model {

// Initialiser records that the structured definition reader fills and hands to the item
// constructors. Each starts with the defaults of an item nobody has described yet.

template <class AddressT> struct ComConst
{
    std::string Name;
    std::string Units;
    AddressT Address; // page 0, low 0, a usable read address
    float Scale = 1.0f;
    float Offset = 0.0f;
    uint8_t ReadOnly = 1;
    uint8_t BitField = 0;
    uint8_t Signed = 0;
    uint8_t Decimals = 0;
    int16_t DisplayBase = 0;
    uint32_t Mask = 0;
    uint32_t Word = 0; // carried by the record, not kept by the item
    uint8_t UsesFuncTable = 0;
    double Min = -2147483648.0;
    double Max = 2147483647.0;
    int16_t UserIndex = -1;
    uint8_t Reciprocal = 0;
    int16_t OptionListIndex = -1;
    std::string Format;
    uint8_t ParamCode = 0;
};

template <class AddressT> struct ParamConst
{
    ComConst<AddressT> Com;
    int16_t LinkedMap = 0;
    uint8_t TrimMode = 0;
};

template <class AddressT> struct TableConst
{
    ComConst<AddressT> Com;
    int16_t Count = 1;
    int16_t AxisKind = 0;
    double AxisStart = 0.0;
    double AxisStep = 1.0;
    int16_t AxisIndex = -1;
    int16_t AxisUserIndex = -1;
};

template <class AddressT> struct MapConst
{
    ComConst<AddressT> Com;
    int32_t XCount = 1;
    int32_t XAxisKind = 0;
    double XAxisStart = 0.0;
    double XAxisStep = 1.0;
    int16_t XAxisIndex = 0;
    int32_t YCount = 1;
    int32_t YAxisKind = 0;
    double YAxisStart = 0.0;
    double YAxisStep = 1.0;
    int16_t YAxisIndex = 0;
    int16_t XAxisUserIndex = -1;
    int16_t YAxisUserIndex = -1;
};

// The reader fills every field of a log record; the defaults only keep an unfilled field from
// holding garbage.
struct LogConst
{
    std::string Name;
    int32_t MapIndex = -1;
    int32_t ValueParam = -1;
    int32_t SettleTime = 0;
    int32_t FullTime = 0;
    int16_t CaptureWidth = 0;
    int16_t FullWeightWidth = 0;
    int32_t LogSwitch = 0;
    int16_t LogPercent = 0;
    int32_t FilterParam = -1;
    double FilterMin = -2147483648.0;
    double FilterMax = 2147483647.0;
    uint8_t Extended = 0;
    double MaxAbsoluteChange = 10.0;
    double MaxPercentChange = 50.0;
    double MinAbsoluteChange = 10.0;
    double MinPercentChange = 50.0;
};

} // namespace qyr::model
