#pragma once

// The ECU's request frames and the checks of its replies: fixed sizes, no framing bytes, no
// checksums. Pure functions over bytes, shared by the link and the simulated ECU's tests.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace qyr::link {

// Bits of byte 0 of an address frame.
constexpr uint8_t kAddressBit = 0x80; // a usable ECU address
constexpr uint8_t kReadBit = 0x40;    // read, else write
constexpr uint8_t kWordBit = 0x20;    // the item is 16 bits wide
constexpr uint8_t kPageBits = 0x1F;

// DF 00: a read of page 31, address 0, which every ECU answers.
constexpr std::array<uint8_t, 2> kIdlePoll = {0xDF, 0x00};
constexpr size_t kReplyLength = 4;
constexpr uint8_t kErrorByte = 0xFF;

// The reply begins with FF FF FF FF (as far as it goes, at most four bytes).
bool IsErrorReply(const uint8_t* reply, size_t count);

// A reply that repeats the idle poll (what the baud search waits for).
bool IdlePollEchoed(const uint8_t* reply);

// Single read of sent (2 bytes): byte 0 matches in bits 6..0 (bit 7 taken as set), byte 1
// matches exactly.
bool SingleReadMatches(const uint8_t* sent, const uint8_t* reply);

// A 16-bit value from two bytes in transfer order: big-endian is high byte first and unsigned,
// little-endian low byte first and signed.
int32_t WordValue(uint8_t first, uint8_t second, bool bigEndian);

// The value a single-read or 16-bit-read-command reply carries.
int32_t ReadReplyValue(const uint8_t* reply, bool bigEndian);

// Block read of the log slots: m of L slots wanted.
uint8_t BlockReadRequest(int slotCount, int wanted);
bool BlockReadMatches(uint8_t sent, const uint8_t* reply);
// Values of slots 0..sizes.size()-1 from a block reply, taken from its end backwards (slot 0
// last); sizes are 1 or 2 bytes per slot.
std::vector<int32_t> BlockReadValues(const uint8_t* reply, size_t count,
                                     const std::vector<uint8_t>& sizes, bool bigEndian);

enum class CommandCheck
{
    Good,
    AddressMismatch, // byte 0 or byte 1 differs: the baud search may be at fault
    ValueMismatch,   // a write's value byte came back different
};
// Reply check of a command (4-byte frame); checkLow compares address byte 1 as well.
CommandCheck CheckCommandReply(const uint8_t* sent, const uint8_t* reply, bool checkLow);
// How many bytes a command sends: 2 for a read, 4 for a write.
size_t CommandSendLength(const uint8_t* frame);
// The result of a good command reply: a 16-bit read's value, else reply byte 3.
int32_t CommandResult(const uint8_t* sent, const uint8_t* reply, bool bigEndian);

// The frame that writes half of a log slot: the log table holds slot L-1 first and slot 0
// last, two bytes each, counted from the log header's address (carrying into the page).
std::array<uint8_t, 4> LogSlotWriteFrame(const uint8_t* header, int slotCount, int slot, int half,
                                         const uint8_t* address);

// A log header must address a readable byte table: bits 7 and 6 set, bit 5 clear.
bool LogHeaderValid(const uint8_t* header);

} // namespace qyr::link
