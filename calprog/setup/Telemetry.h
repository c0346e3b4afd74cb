#pragma once

// The ECU's telemetry, configured through calibration options with fixed name patterns: up to
// four serial streams, four CAN transmit channels and four CAN receive channels. Each object
// finds its options in the calibration's definition (names compared ignoring case), reads their
// values from its image and holds them while the telemetry window edits them.
// Building one that the definition lacks fails with a reason instead of an object.
#include "calprog/setup/CANIDMgr.h"

#include <array>
#include <memory>
#include <optional>
#include <string>

namespace qyr::setup {

// One option: its index (-1 when absent) and the value held for it.
struct TeleOption
{
    int index = -1;
    int value = 0;

    bool Present() const { return index >= 0; }
};

template <class T> struct Built
{
    std::optional<T> object;
    std::string failure; // "No Tele Count", "No Tele Data", "No message", "No CAN Messages"
};

class SerialTelemetry
{
public:
    static constexpr int MaxSlots = 32;

    static Built<SerialTelemetry> Build(const model::CalibrationRef& calibration, int stream);

    int stream = 0;
    TeleOption count;                         // raw
    std::array<TeleOption, MaxSlots> data{};  // comm codes, raw
    std::array<TeleOption, MaxSlots> words{}; // word flags, engineering values
    int slotCount = 0;
    bool hasWordFlags = false;
    TeleOption header;      // raw
    TeleOption baud;        // engineering value; only with an option list
    TeleOption checksumInv; // the rest engineering values
    TeleOption mode9bit;
    TeleOption modeOdd;
    TeleOption modeParity;
    TeleOption channel; // only with an option list
    TeleOption uartEnable;
};

class CANTeleMsg
{
public:
    static Built<CANTeleMsg> Build(const model::CalibrationRef& calibration, int channel,
                                   int message);

    std::array<TeleOption, 4> w{}; // W1..W4 comm codes, raw
    std::array<TeleOption, 4> b{}; // B2, B4, B6, B8 comm codes, raw
    TeleOption ext;                // engineering value
    TeleOption rate;               // raw
    int id = -1;                   // -1: the manager holds no bits of that kind

    bool Extended() const { return ext.Present() && ext.value != 0; }
};

class CANTelemetry
{
public:
    static constexpr int Messages = 8;

    static Built<CANTelemetry> Build(const model::CalibrationRef& calibration, int channel);

    int channel = 0;
    std::array<std::optional<CANTeleMsg>, Messages> messages{};
    int count = 0;
    TeleOption speed; // raw; only with an option list
    TeleOption rate;  // raw
    TeleOption enable;
    std::shared_ptr<const CANIDMgr> ids;
};

struct CANRxMessage
{
    int id = -1;
    int mask = -1;
    TeleOption idExt;   // engineering value
    TeleOption maskExt; // engineering value
};

class CANRxTelemetry
{
public:
    static constexpr int Messages = 4;

    static Built<CANRxTelemetry> Build(const model::CalibrationRef& calibration, int channel);

    int channel = 0;
    std::array<CANRxMessage, Messages> messages{};
    int count = 0;
    std::shared_ptr<const CANIDMgr> ids;
};

// Whether the definition has serial stream 1 or CAN message 1 of channel 1.
bool HasTelemetrySetup(const model::CalibrationRef& calibration);

// All twelve objects, absent where the definition lacks them.
struct TelemetrySet
{
    std::array<std::optional<SerialTelemetry>, 4> serial{};
    std::array<std::optional<CANTelemetry>, 4> can{};
    std::array<std::optional<CANRxTelemetry>, 4> rx{};

    static TelemetrySet Build(const model::CalibrationRef& calibration);
    bool Empty() const;
};

// How the values reach the calibration and who hears of the change.
struct TelemetryWriter : OptionWriter
{
    std::function<void(int optionIndex)> changed; // default OptionChanged
    void Changed(int optionIndex) const;
};

// Writes back to the calibration what differs between edited and the values read when they
// were built from it, in the
// order the firmware expects (serial streams, transmit channels, receive channels); slots at
// or beyond a stream's count are cleared. Returns the number of writes handed over.
int WriteTelemetryChanges(const model::CalibrationRef& calibration, const TelemetrySet& edited,
                          const TelemetrySet& original, const TelemetryWriter& writer = {});

} // namespace qyr::setup

namespace qyr::setup {

// The "Parity" item (0 None, 1 Odd, 2 Even, 3 Ignore) from the three mode values, and back as
// (9-bit, odd, parity).
int ParityItem(int mode9bit, int modeOdd, int modeParity);
struct ParityModes
{
    int mode9bit = 0;
    int modeOdd = 0;
    int modeParity = 0;
};
ParityModes ParityValues(int item);

// How an identifier field shows a value: the display form (16/32 bit left-justifies the
// identifier in a 16- or 32-bit word), its digits, the edit's maximum and the shift.
struct IdFieldForm
{
    int digits = 3;
    double max = 0x7FF;
    int shift = 0;
};
IdFieldForm IdForm(bool extended, bool form16);
// "0x..." of v in that form.
std::string IdText(unsigned v, bool extended, bool form16);
// A value typed in that form (already within the maximum) as an identifier.
unsigned IdFromTyped(double typed, bool extended, bool form16);

} // namespace qyr::setup
