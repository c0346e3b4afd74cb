#pragma once

// A Sagem engine unit's parameter definition: a tab-separated text file with a header line whose
// first field is "Address", then one line per parameter with twelve fields. The list is what
// the Sagem CAN setup editor binds to the logger's CAN channels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyr::logsetup {

// Type codes: bit 7 set for signed, the low bits 0 bool, 1 byte, 2 word.
namespace sagemtype {
inline constexpr uint8_t Bool = 0;
inline constexpr uint8_t UnsignedByte = 1;
inline constexpr uint8_t UnsignedWord = 2;
inline constexpr uint8_t SignedByte = 129;
inline constexpr uint8_t SignedWord = 130;
} // namespace sagemtype

// The bit number of a parameter that is not a single bit.
inline constexpr uint8_t NoBit = 255;

struct TSagemInputs
{
    // Provided, so a list grows by elements built from the member initialisers alone (a
    // value-initialised element would be cleared to zero first).
    TSagemInputs() {}

    uint8_t AddressHigh = 0;
    uint16_t AddressLow = 0;
    uint8_t Bit = NoBit;
    std::string Name;
    uint8_t TypeCode = 0;
    std::string Units;
    uint8_t Function = 0;
    double Multiplier = 1.0;
    double Offset = 0.0;
    std::string Group;
    std::string AliasGroup;
    std::string AliasName;

    bool operator==(const TSagemInputs&) const = default;
};

using SagemParamList = std::vector<TSagemInputs>;

// Reads the definition held in text into list. False, with list emptied, when the header is not
// "Address", a line has fewer than twelve fields, an address is empty or not upper-case hex, a
// bit is neither "n/a" nor a decimal number, or no parameter line follows the header. Lines end
// with CR LF (a bare LF is taken as well); the last line may lack its end and empty lines at
// the end are ignored.
bool ParseParameterFile(std::string_view text, SagemParamList& list);
// The same for a file; false when it cannot be read.
// A failure names the file and the reason in error when given.
bool ReadParameterFile(const std::string& fileName, SagemParamList& list,
                       std::string* error = nullptr);

// The display texts of the editor's grids.
// "HH:LLLL" in upper-case hex.
std::string SagemAddressText(const TSagemInputs& p);
// The decimal bit number, "n/a" for NoBit.
std::string SagemBitText(uint8_t bit);
// "s " or "u " then "bool", "b" or "w".
std::string SagemTypeText(uint8_t typeCode);
// "Raw", "Scalar", "Bitmask", "Inverse"; empty beyond.
std::string SagemFunctionText(uint8_t function);
// A number in the general format with 15 significant digits.
std::string SagemNumberText(double value);

} // namespace qyr::logsetup
