#pragma once

// Settings that live on the logger item itself or on fixed input rows: the CAN speeds and loop
// logging of the Zoki family (one flag byte), the Tufo record rate, and the serial protocol
// word shared by the twenty serial inputs. Plain C++: the Inputs page copies the flag state into
// its radio buttons and check box and hands their clicks back here.
#include "logprog/setup/SetupModel.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qyr::logsetup {

// The flag byte's bits.
namespace flagbit {
inline constexpr uint8_t Can1At160k = 1;
inline constexpr uint8_t Can2At160k = 2;
inline constexpr uint8_t LoopLog = 4;
} // namespace flagbit

// The controls that write the flag byte.
enum class FlagControl
{
    CS1160,
    CS11M,
    CS2160,
    CS21M,
    LoopLog,
};

struct CanSpeedState
{
    bool can1At160k = false;
    bool can2At160k = false;
    bool loopLog = false;
    bool operator==(const CanSpeedState&) const = default;
};

// The flag byte after a click on control (checked: the check box's new state).
uint8_t FlagAfterClick(uint8_t flags, FlagControl control, bool checked);

// The warning about two CAN input groups that share a CAN code, for the 1-based group numbers
// of their first inputs.
std::string DuplicateCanCodeText(int first, int second);

class SetupSettings
{
public:
    explicit SetupSettings(SetupModel& model) : model_(model) {}

    // Whether the setup carries the CAN speed flag byte (the Zoki family).
    bool HasFlagByte() const;
    // The controls' state from the flag byte; an absent byte is written as 0.
    CanSpeedState InputsShow();
    // Writes the flag byte for a click; Saved clears only while the window shows (setting the
    // controls while it opens is no edit). The new flag byte.
    uint8_t Click(FlagControl control, bool checked, bool showing);
    std::optional<uint8_t> FlagByte();

    // The Tufo record rate chosen by TufoRateCombo's entry (code = entry + 3): on the logger
    // item and on every output.
    void TufoRateChange(int entry);

    // The word (protocol in bits 11..15, pull-ups in bits 4..10) on every serial input.
    void SetSerialProtocol(uint16_t word);
    int FirstSerialRow() const;

    // The first pair of Zoki CAN input groups whose inputs carry equal words, as warning text;
    // nothing when every group has its own code.
    std::optional<std::string> DuplicateCanCodes();

private:
    SetupModel& model_;
};

} // namespace qyr::logsetup
