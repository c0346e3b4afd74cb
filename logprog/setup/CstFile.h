#pragma once

// The Sagem CAN setup file (.cst): which parameter and rate each of the logger's 64 CAN slots
// has, with the parameter list it refers to and the name of the parameter file it came from.
// Little-endian; written whole and atomically, read with every count and length checked against
// the bytes that remain.
#include "logprog/setup/SagemParameterFile.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace qyr::logsetup {

inline constexpr int CANSlotCount = 64;
// Slots 1..32 are on CAN port 1, 33..64 on port 2.
inline constexpr int SlotsPerPort = 32;
// The rate a slot gets when a parameter is first put on it: "10 Hz".
inline constexpr uint8_t DefaultRateCode = 6;

struct CANSlot
{
    int32_t ParamIndex = -1; // position in the parameter list; -1 for none
    uint8_t RateCode = DefaultRateCode;

    bool operator==(const CANSlot&) const = default;
};

struct CstSetup
{
    std::array<CANSlot, CANSlotCount> Slots{}; // slot s at s - 1
    SagemParamList params;
    std::string sourceFileName;
};

// The signature: "CST V1.00 file" and the byte 0x1A.
inline constexpr char CstSignature[] = "CST V1.00 file\x1A";
inline constexpr size_t CstSignatureSize = 15;

std::vector<uint8_t> CstBytes(const CstSetup& setup);
bool WriteCstFile(const std::string& fileName, const CstSetup& setup, std::string* error = nullptr);

// False, with setup unchanged, when the signature differs, the file ends before its layout does
// or a count or length runs past its end. A slot naming no position of the list reads as empty.
bool ParseCst(std::span<const uint8_t> bytes, CstSetup& setup);
// A failure names the file and the reason in error when given.
bool ReadCstFile(const std::string& fileName, CstSetup& setup, std::string* error = nullptr);

} // namespace qyr::logsetup
