/*
 * Builds request bytes and matches and decodes replies, keeping no state between calls. The
 * decoders test no echo, so a reply must pass its matching check first. Only the error test and
 * the block decoder take a length; elsewhere the caller must supply the whole frame.
 */
#include "seriallink/LinkFrames.h"

#include <algorithm>

namespace qyr::link {

bool IsErrorReply(const uint8_t* reply, size_t count)
{
    if (count == 0)
        return false;
    size_t n = std::min<size_t>(count, 4);
    return std::all_of(reply, reply + n, [](uint8_t b) { return b == kErrorByte; });
}

bool IdlePollEchoed(const uint8_t* reply)
{
    return reply[0] == kIdlePoll[0] && reply[1] == kIdlePoll[1];
}

bool SingleReadMatches(const uint8_t* sent, const uint8_t* reply)
{
    // Forcing the read bit lets request 81 10 match reply C1 10, or 41 10 as bit 7 is ignored.
    return (reply[0] & 0x7F) == ((sent[0] | kReadBit) & 0x7F) && reply[1] == sent[1];
}

int32_t WordValue(uint8_t first, uint8_t second, bool bigEndian)
{
    if (bigEndian)
        return (first << 8) | second;
    // The cast sign-extends: FE FF gives -2 here, 65279 when big-endian.
    return static_cast<int16_t>(static_cast<uint16_t>((second << 8) | first));
}

int32_t ReadReplyValue(const uint8_t* reply, bool bigEndian)
{
    if (reply[0] & kWordBit)
        return WordValue(reply[2], reply[3], bigEndian);
    return reply[3];
}

uint8_t BlockReadRequest(int slotCount, int wanted)
{
    // The low five bits count the slots left out: 1 wanted of 3 gives 0x62.
    return static_cast<uint8_t>(0x60 + (slotCount - wanted));
}

bool BlockReadMatches(uint8_t sent, const uint8_t* reply)
{
    return (reply[0] & 0xE0) == 0x60 && (reply[0] & 0x1F) == (sent & 0x1F);
}

std::vector<int32_t> BlockReadValues(const uint8_t* reply, size_t count,
                                     const std::vector<uint8_t>& sizes, bool bigEndian)
{
    std::vector<int32_t> values;
    // Sizes 1, 2, 1, big-endian: 60 56 12 34 11 yields 0x11, 0x1234, 0x56. A short reply yields
    // fewer values than sizes.
    size_t end = count;
    for (uint8_t size : sizes) {
        if (end < 1u + size)
            break; // never read into the echo byte or before the reply
        if (size == 2) {
            values.push_back(WordValue(reply[end - 2], reply[end - 1], bigEndian));
            end -= 2;
        } else {
            values.push_back(reply[end - 1]);
            end -= 1;
        }
    }
    return values;
}

CommandCheck CheckCommandReply(const uint8_t* sent, const uint8_t* reply, bool checkLow)
{
    bool byte0 = (reply[0] & kAddressBit) && (reply[0] & kPageBits) == (sent[0] & kPageBits);
    if (!byte0 || (checkLow && reply[1] != sent[1]))
        return CommandCheck::AddressMismatch;
    if (reply[0] & kReadBit)
        return CommandCheck::Good;
    return reply[3] == sent[3] ? CommandCheck::Good : CommandCheck::ValueMismatch;
}

size_t CommandSendLength(const uint8_t* frame)
{
    return (frame[0] & kReadBit) ? 2 : 4;
}

int32_t CommandResult(const uint8_t* sent, const uint8_t* reply, bool bigEndian)
{
    if ((sent[0] & kReadBit) && (sent[0] & kWordBit))
        return WordValue(reply[2], reply[3], bigEndian);
    return reply[3];
}

std::array<uint8_t, 4> LogSlotWriteFrame(const uint8_t* header, int slotCount, int slot, int half,
                                         const uint8_t* address)
{
    uint8_t flags = header[0] & ~kReadBit;
    // Header C2 00 with 3 slots puts slot 0, half 1 at 0 + 2 * 2 + 1 = 5.
    unsigned low =
        header[1] + 2u * static_cast<unsigned>(slotCount - 1 - slot) + static_cast<unsigned>(half);
    if (low > 0xFF) {
        // Up to 16 slots add at most 31, so one carry is enough; the mask wraps page 31 to 0
        // instead of spilling into the word bit.
        uint8_t page = static_cast<uint8_t>(((flags & kPageBits) + 1) & kPageBits);
        flags = static_cast<uint8_t>((flags & ~kPageBits) | page);
    }
    return {flags, static_cast<uint8_t>(low & 0xFF), 0, address[half]};
}

bool LogHeaderValid(const uint8_t* header)
{
    return (header[0] & kAddressBit) && (header[0] & kReadBit) && !(header[0] & kWordBit);
}

} // namespace qyr::link
