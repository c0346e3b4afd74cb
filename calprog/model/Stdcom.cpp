/*
 * Holds an ECU address as two bytes, a flag byte whose low five bits are the page and a low
 * address byte, and turns it into serial frames, hex text and stream words. Moves go through one
 * modulo step that leaves the flag bits alone. The frame builders work on a copy, set its read and
 * word flags for the frame wanted and pass it to Command, so the stored address does not change.
 */
#include "calprog/model/Stdcom.h"

#include "calprog/model/DLLInterface.h"
#include "calprog/model/HexDigit.h"

#include <cstdio>

namespace qyr::model {

namespace {

// 32 pages of 256 bytes.
constexpr int64_t AddressSpace = 8192;

void PutWord(std::ostream& out, int value)
{
    const char bytes[2] = {static_cast<char>(value & 0xFF), static_cast<char>((value >> 8) & 0xFF)};
    out.write(bytes, 2);
}

} // namespace

Stdcom::Stdcom(uint8_t page, uint8_t lowByte, uint8_t word, uint8_t flag7, uint8_t read,
               uint8_t order)
    : Com(order), flags(page & PageMask), low(lowByte)
{
    // Only the lowest bit of a flag argument counts, so 2 leaves the flag clear.
    if (word & 1)
        flags |= WordBit;
    if (flag7 & 1)
        flags |= Flag7Bit;
    if (read & 1)
        flags |= ReadBit;
}

Stdcom& Stdcom::operator=(const Stdcom& other)
{
    flags = other.flags;
    low = other.low;
    return *this;
}

Stdcom& Stdcom::SetRead()
{
    flags |= ReadBit;
    return *this;
}

Stdcom& Stdcom::ClearRead()
{
    flags &= ~ReadBit;
    return *this;
}

void Stdcom::Move(int64_t delta)
{
    int64_t address = (Address() + delta) % AddressSpace;
    // The remainder keeps the sign of a negative sum: from address 0 a move of -1 gives -1, which
    // becomes 8191, page 0x1F and low byte 0xFF.
    if (address < 0)
        address += AddressSpace;
    flags = static_cast<uint8_t>((flags & ~PageMask) | (address >> 8));
    low = static_cast<uint8_t>(address & 0xFF);
}

// A negative count moves the other way, so Add(-n) and Sub(n) agree.
Stdcom& Stdcom::Add(int n)
{
    // Step doubles the count for a 16-bit item, so Add(3) then moves six bytes.
    Move(Step(n));
    return *this;
}

Stdcom& Stdcom::Sub(int n)
{
    Move(-Step(n));
    return *this;
}

Stdcom& Stdcom::Next()
{
    return Add(1);
}

Stdcom& Stdcom::NextItem()
{
    return Add(1);
}

std::ostream& Stdcom::WriteTo(std::ostream& out) const
{
    PutWord(out, Page());
    PutWord(out, low);
    PutWord(out, IsWord());
    PutWord(out, Flag7());
    PutWord(out, IsRead());
    return out;
}

char* Stdcom::ToHex(char* buffer) const
{
    // Four digits and the terminating zero, so the buffer must hold five characters. The flag bits
    // are included: page 0, low 0 with flag 7 and read set gives C000.
    std::snprintf(buffer, 5, "%02X%02X", flags, low);
    return buffer;
}

bool Stdcom::SetPage(uint8_t page)
{
    flags = static_cast<uint8_t>((flags & ~PageMask) | (page & PageMask));
    return true;
}

bool Stdcom::SetLow(uint8_t lowByte)
{
    low = lowByte;
    return true;
}

bool Stdcom::SetWord()
{
    flags |= WordBit;
    return true;
}

bool Stdcom::ClearWord()
{
    flags &= ~WordBit;
    return true;
}

bool Stdcom::SetFlag7(uint8_t flag)
{
    flags = static_cast<uint8_t>((flags & ~Flag7Bit) | ((flag & 1) ? Flag7Bit : 0));
    return true;
}

bool Stdcom::SetRaw(const uint8_t* bytes)
{
    flags = bytes[0];
    low = bytes[1];
    return true;
}

// Stops at the first character that is not a hex digit, so a short text is never read past
// its terminating zero.
bool Stdcom::FromHex(const char* text)
{
    int digits[4];
    for (int i = 0; i < 4; ++i) {
        digits[i] = HexDigit(text[i]);
        if (digits[i] < 0)
            return false;
    }
    // Reached only with four valid digits, so a rejected text leaves the address unchanged; C010
    // gives flag byte 0xC0 and low byte 0x10.
    const uint8_t raw[2] = {static_cast<uint8_t>(digits[0] * 16 + digits[1]),
                            static_cast<uint8_t>(digits[2] * 16 + digits[3])};
    return SetRaw(raw);
}

uint8_t* Stdcom::Command(uint8_t* out, int value) const
{
    out[0] = flags;
    out[1] = low;
    // A read frame ends after two bytes; out[2] and out[3] keep what they held.
    if (IsRead())
        return out;
    if (!IsWord()) {
        out[2] = 0;
        out[3] = static_cast<uint8_t>(value & 0xFF);
    } else if (byteOrder) {
        // 0x1234 goes out as 0x12, 0x34 here and as 0x34, 0x12 in the branch below.
        out[2] = static_cast<uint8_t>((value >> 8) & 0xFF);
        out[3] = static_cast<uint8_t>(value & 0xFF);
    } else {
        out[2] = static_cast<uint8_t>(value & 0xFF);
        out[3] = static_cast<uint8_t>((value >> 8) & 0xFF);
    }
    return out;
}

bool Stdcom::FirstByteCommand(uint8_t* out, int value) const
{
    if (!IsWord())
        return false;
    Stdcom copy(*this);
    copy.ClearRead();
    copy.ClearWord();
    copy.Command(out, byteOrder ? value >> 8 : value);
    return true;
}

bool Stdcom::LastByteCommand(uint8_t* out, int value) const
{
    Stdcom copy(*this);
    copy.ClearRead();
    int data = value;
    if (IsWord()) {
        // The word flag must be cleared before the move, otherwise Add(1) would step two bytes,
        // past the item's second byte.
        copy.ClearWord();
        copy.Add(1);
        data = byteOrder ? value : value >> 8;
    }
    copy.Command(out, data);
    return true;
}

bool Stdcom::ReadCommand(uint8_t* out) const
{
    Stdcom copy(*this);
    copy.SetRead();
    copy.Command(out, 0);
    return true;
}

bool Stdcom::ReadByteCommand(uint8_t* out) const
{
    Stdcom copy(*this);
    copy.SetRead();
    copy.ClearWord();
    copy.Command(out, 0);
    return true;
}

bool Stdcom::ByteCommandAt(uint8_t* out, int n, int value) const
{
    Stdcom copy(*this);
    copy.ClearRead();
    copy.ClearWord();
    // With the word flag cleared, n counts bytes even for a 16-bit item.
    copy.Add(n);
    copy.Command(out, value);
    return true;
}

bool Stdcom::ReadFromVelmora(DLLInterface& dll)
{
    // Stored little-endian: low byte first, then the flag byte.
    uint8_t raw[2] = {0, 0};
    if (dll.GetValue(AddressValueId, raw, -1)) {
        flags = raw[1];
        low = raw[0];
        return true;
    }
    flags = Flag7Bit | ReadBit;
    low = 0;
    return false;
}

} // namespace qyr::model
