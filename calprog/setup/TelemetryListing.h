#pragma once

// The telemetry details: a fixed-column text listing of a serial stream or a CAN channel as
// edited, with every parameter's byte, scaling, limits, sign and mask, the lookup tables and
// the link settings a receiver must match.
#include "calprog/setup/Telemetry.h"

#include <string>
#include <vector>

namespace qyr::setup {

// "0x%x" of the value cut to a whole number with hex; else "%d" for a whole number, "%f", or
// "%.5f" when "%f" gives more than 8 characters. Never in the user's locale.
std::string FormatNumber(double value, bool hex);

// A listing line: fields inserted at their columns (counted from 1), left to right; a field
// starts at its column unless the field before ran past it, then one blank after that field.
class ColumnLine
{
public:
    ColumnLine& Insert(int column, const std::string& field);
    // The line without trailing blanks.
    std::string Text() const;

private:
    std::string line;
};

std::vector<std::string> SerialListing(const model::CalibrationRef& calibration,
                                       const SerialTelemetry& s);
// form16: identifiers shown left-justified in 16 or 32 bits, as the CAN page shows them.
std::vector<std::string> CANListing(const model::CalibrationRef& calibration, const CANTelemetry& c,
                                    bool form16);

} // namespace qyr::setup
