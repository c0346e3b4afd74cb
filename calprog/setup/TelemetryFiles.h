#pragma once

// The telemetry window's setup files: ".sts" holds one serial stream, ".cts" one CAN transmit
// channel, each as a structured file that tells a receiver every parameter's name, units,
// limits, width and scaling. Loading restores what the window edits into its objects; nothing
// reaches the calibration until the window's OK.
#include "calprog/setup/Telemetry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qyr::model {
class DLLInterface;
}

namespace qyr::setup {

inline constexpr char SerialSetupFilter[] = "Serial Telemetry Setup|*.sts";
inline constexpr char CANSetupFilter[] = "CAN Telemetry Setup|*.cts";
inline constexpr char SerialSetupInvalid[] = "The selected file is not a serial telemetry setup";
inline constexpr char CANSetupInvalid[] = "The select CAN telemetry setup file is invalid";

// The user scalar folded into a parameter's scaling: value x multiplier + offset.
struct GainOffset
{
    double multiplier = 1.0;
    double offset = 0.0;
};
GainOffset ParameterGainOffset(const model::CalibrationRef& calibration, int param);

// A speed list text ("500 kHz", "1 MHz", "250000") in bit/s: the leading digits and points are
// the number (0 when they are none), "MHZ" and "KHZ" after it multiply, anything else is bit/s.
uint32_t SpeedBits(const std::string& text);
// The speed as value 4000 holds it: the little-endian bytes up to the first zero, or decimal
// digits when those bytes could not give the speed back (a zero byte, or only digits).
std::string SpeedFileText(uint32_t bits);
uint32_t SpeedFromFileText(const std::string& text);

// Bytes a serial stream sends: header and checksum, one per parameter slot, one more per 16-bit
// parameter sent as a word. The slots stop at the first holding 0.
bool SendsWord(const SerialTelemetry& s, int slot);

// Saves, reporting a failure as the text to show (empty on success). The file is written
// beside the target and renamed over it, so a failed save leaves an older file as it was.
std::string SaveSerialSetup(const model::CalibrationRef& calibration, model::DLLInterface& dll,
                            const SerialTelemetry& s, const std::string& path);
std::string SaveCANSetup(const model::CalibrationRef& calibration, model::DLLInterface& dll,
                         const CANTelemetry& c, const std::string& path);

// What a load did: applied is false when the object was left unchanged (error says why, shown
// as a warning for a serial file and as an error for a CAN file). notices are settings of the
// file this ECU cannot take, kept as they were.
struct LoadOutcome
{
    bool applied = false;
    std::string error;
    std::vector<std::string> notices;
};
LoadOutcome LoadSerialSetup(const model::CalibrationRef& calibration, model::DLLInterface& dll,
                            SerialTelemetry& s, const std::string& path);
LoadOutcome LoadCANSetup(const model::CalibrationRef& calibration, model::DLLInterface& dll,
                         CANTelemetry& c, const std::string& path);

} // namespace qyr::setup
