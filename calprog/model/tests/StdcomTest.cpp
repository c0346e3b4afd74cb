/*
 * Checks a two-byte address with packed flags and the four-byte frames built from it to read or
 * write a byte or a word. The first byte holds the page in bits 0 to 4, the word flag in bit 5,
 * the read flag in bit 6 and one more flag in bit 7; the second is the low part of the address. A
 * byte order kept beside them decides how a word's value is laid out. Most checks run through
 * tables of cases, each starting from a fresh address or frame.
 */
#include "calprog/model/Stdcom.h"
#include "calprog/model/HexDigit.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace qyr::model;

namespace {

using Frame = std::array<uint8_t, 4>;

// Untouched bytes stay 0xEE, so a frame that writes too few or too many bytes shows.
constexpr Frame Blank = {0xEE, 0xEE, 0xEE, 0xEE};

// A write address of a byte item with bit 7 set: page 2 gives the flag byte 0x82. Order 1 puts the
// high byte first, 0 the low byte.
Stdcom Byte(int page, int low, int order = 1)
{
    return Stdcom(uint8_t(page), uint8_t(low), 0, 1, 0, uint8_t(order));
}

// The same with the word flag, so page 2 gives 0xA2.
Stdcom Word(int page, int low, int order = 1)
{
    return Stdcom(uint8_t(page), uint8_t(low), 1, 1, 0, uint8_t(order));
}

std::string Hex(const Stdcom& address)
{
    // Four digits and the terminating zero. The returned text is copied into the std::string
    // before the buffer goes.
    char buffer[5];
    return address.ToHex(buffer);
}

} // namespace

TEST(Stdcom, ConstructorsSetFlagsAndByteOrder)
{
    Stdcom plain;
    // Bits 6 and 7: a new address is a read of a byte on page 0.
    EXPECT_EQ(plain.FlagByte(), 0xC0);
    EXPECT_EQ(plain.Low(), 0);
    EXPECT_EQ(plain.ByteOrder(), 1);

    // Page cut to 5 bits, flags from their lowest bit only.
    Stdcom full(0x25, 0x34, 3, 2, 1, 0);
    EXPECT_EQ(full.Page(), 5);
    EXPECT_EQ(full.Low(), 0x34);
    EXPECT_EQ(full.IsWord(), 1);
    EXPECT_EQ(full.Flag7(), 0);
    EXPECT_EQ(full.IsRead(), 1);
    EXPECT_EQ(full.ByteOrder(), 0);
    EXPECT_EQ(full.FlagByte(), 0x65);

    // With two arguments the first is the whole flag byte, taken as it stands, and the byte order
    // is 1.
    Stdcom raw(0xA7, 0x10);
    EXPECT_EQ(raw.Page(), 7);
    EXPECT_EQ(raw.IsWord(), 1);
    EXPECT_EQ(raw.IsRead(), 0);
    EXPECT_EQ(raw.Flag7(), 1);
    EXPECT_EQ(raw.ByteOrder(), 1);
    EXPECT_TRUE(raw.IsValid());
}

TEST(Stdcom, AddAndSubCarryAndBorrowAcrossPagesKeepingFlags)
{
    enum Op
    {
        Add,
        Sub,
        Next
    };
    // Page and low byte form a 13-bit address that wraps at 0x2000. Going back 0x2100 from 0x0010
    // gives -0x20F0, which wraps to 0x1F10: page 31, low byte 0x10.
    const struct Case
    {
        uint8_t flags, low;
        Op op;
        int n;
        uint8_t wantFlags, wantLow;
    } cases[] = {
        {0x83, 0xFF, Add, 1, 0x83 + 1, 0x00},  // page 3 -> 4
        {0xDF, 0xFF, Add, 1, 0xC0, 0x00},      // page 31 wraps to 0, read and bit 7 kept
        {0xBF, 0xFF, Add, 1, 0xA0, 0x01},      // a word item moves 2 bytes, word flag kept
        {0xA0, 0x10, Add, 3, 0xA0, 0x16},      // word: 3 items = 6 bytes
        {0xA0, 0x16, Sub, 3, 0xA0, 0x10},      // and back
        {0x85, 0x10, Sub, 0x20, 0x84, 0xF0},   // borrow from the page
        {0x80, 0x00, Sub, 1, 0x9F, 0xFF},      // below page 0 wraps to page 31
        {0xE0, 0x02, Sub, 2, 0xFF, 0xFE},      // word borrow keeps the flags
        {0x80, 0x10, Add, 0x300, 0x83, 0x10},  // several pages at once
        {0x80, 0x10, Sub, 0x2100, 0x9F, 0x10}, // more than the whole space
        {0x80, 0x10, Next, 0, 0x80, 0x11},     // byte item: 1 byte
        {0xA0, 0x10, Next, 0, 0xA0, 0x12},     // word item: 2 bytes
        {0x80, 0x10, Add, -1, 0x80, 0x0F},     // a negative count moves back
        {0x80, 0x10, Sub, -1, 0x80, 0x11},     {0x80, 0x10, Add, 0, 0x80, 0x10},
    };
    for (const auto& c : cases) {
        Stdcom address(c.flags, c.low);
        switch (c.op) {
        case Add:
            address.Add(c.n);
            break;
        case Sub:
            address.Sub(c.n);
            break;
        case Next:
            address.Next();
            break;
        }
        // The message builds the starting address again, because the tested one has already moved.
        EXPECT_EQ(address.FlagByte(), c.wantFlags)
            << Hex(Stdcom(c.flags, c.low)) << " " << c.op << " " << c.n;
        EXPECT_EQ(address.Low(), c.wantLow)
            << Hex(Stdcom(c.flags, c.low)) << " " << c.op << " " << c.n;
    }
}

TEST(Stdcom, SettersTouchOnlyTheirBits)
{
    Stdcom address(0xE5, 0x40);
    address.SetPage(0x3A); // cut to 5 bits
    // 0x3A cut to 5 bits is 0x1A; with the kept flags 0xE0 that is 0xFA. Each step below goes on
    // from the result of the one before.
    EXPECT_EQ(address.FlagByte(), 0xFA);
    address.SetLow(0x99);
    EXPECT_EQ(address.Low(), 0x99);
    address.ClearWord();
    EXPECT_EQ(address.FlagByte(), 0xDA);
    address.SetWord();
    EXPECT_EQ(address.FlagByte(), 0xFA);
    address.SetFlag7(2); // lowest bit only
    EXPECT_EQ(address.FlagByte(), 0x7A);
    address.SetFlag7(1);
    EXPECT_EQ(address.FlagByte(), 0xFA);
    address.ClearRead();
    EXPECT_EQ(address.FlagByte(), 0xBA);
    address.SetRead();
    EXPECT_EQ(address.FlagByte(), 0xFA);
    const uint8_t raw[2] = {0x21, 0x07};
    // Replaces both bytes, so the earlier flags are gone.
    address.SetRaw(raw);
    EXPECT_EQ(address.FlagByte(), 0x21);
    EXPECT_EQ(address.Low(), 0x07);
}

TEST(Stdcom, ComparisonLooksAtTheAddressOnly)
{
    EXPECT_EQ(Stdcom(0xA3, 0x10), Stdcom(0x03, 0x10)); // word, read and bit-7 flags ignored
    EXPECT_EQ(Stdcom(0xC3, 0x10), Stdcom(0x83, 0x10));
    EXPECT_NE(Stdcom(0x83, 0x10), Stdcom(0x84, 0x10));
    EXPECT_NE(Stdcom(0x83, 0x10), Stdcom(0x83, 0x11));
    EXPECT_TRUE(Stdcom(0x83, 0x10) <= Stdcom(0x83, 0x10));
    // 0x2FF comes before 0x300, although the flag byte 0xE2 is the larger number.
    EXPECT_TRUE(Stdcom(0xE2, 0xFF) <= Stdcom(0x83, 0x00));
    EXPECT_FALSE(Stdcom(0x83, 0x01) <= Stdcom(0xE3, 0x00));
    // 0x310 - 0x2F0 = 0x20. The distance is in bytes even when an address has the word flag, as in
    // the next check, and is negative towards a lower address.
    EXPECT_EQ(Stdcom(0x83, 0x10).OffsetFrom(Stdcom(0x82, 0xF0)), 0x20);
    EXPECT_EQ(Stdcom(0x82, 0xF0).OffsetFrom(Stdcom(0xA3, 0x10)), -0x20);
}

TEST(Stdcom, AssignmentKeepsTheTargetsByteOrderCopyTakesIt)
{
    const Stdcom source = Word(4, 0x20, 0);
    Stdcom copy(source);
    EXPECT_EQ(copy.ByteOrder(), 0);
    EXPECT_EQ(copy.FlagByte(), source.FlagByte());

    Stdcom target = Byte(1, 1, 1);
    // Takes over flags, page and low byte, but not the source's order 0.
    target = source;
    EXPECT_EQ(target.ByteOrder(), 1);
    EXPECT_EQ(target.FlagByte(), source.FlagByte());
    EXPECT_EQ(target.Low(), 0x20);

    // The kept order decides the frame: the same word goes out high byte first.
    Frame frame = Blank;
    target.Command(frame.data(), 0x1234);
    EXPECT_EQ(frame, (Frame{0xA4, 0x20, 0x12, 0x34}));
}

TEST(Stdcom, HexTextsRoundTripAndBadDigitsChangeNothing)
{
    EXPECT_EQ(Hex(Stdcom(0xC1, 0x2A)), "C12A");
    EXPECT_EQ(Hex(Stdcom(0xC0, 0x05)), "C005");
    EXPECT_EQ(Hex(Stdcom(0x00, 0x00)), "0000");

    const struct
    {
        const char* text;
        bool ok;
        uint8_t flags, low;
    } cases[] = {
        {"C02A", true, 0xC0, 0x2A},  {"c02a", true, 0xC0, 0x2A},   {"fFfF", true, 0xFF, 0xFF},
        {"0000", true, 0x00, 0x00},  {"9A0b", true, 0x9A, 0x0B},   {"C0G1", false, 0x81, 0x17},
        {"C02", false, 0x81, 0x17},  {"", false, 0x81, 0x17},      {" C02", false, 0x81, 0x17},
        {"C0-1", false, 0x81, 0x17}, {"C02AFF", true, 0xC0, 0x2A}, // only four digits read
    };
    for (const auto& c : cases) {
        // Starts with bytes that no good text in the table gives, so a rejected text that still
        // changes something shows. "C0G1" has a good first pair, and even that must not be taken
        // over.
        Stdcom address(0x81, 0x17);
        EXPECT_EQ(address.FromHex(c.text), c.ok) << c.text;
        EXPECT_EQ(address.FlagByte(), c.flags) << c.text;
        EXPECT_EQ(address.Low(), c.low) << c.text;
    }

    // Every flag byte and low byte survives ToHex then FromHex.
    for (int flags = 0; flags < 256; flags += 7) {
        for (int low = 0; low < 256; low += 13) {
            Stdcom address{uint8_t(flags), uint8_t(low)};
            Stdcom back;
            ASSERT_TRUE(back.FromHex(Hex(address).c_str()));
            EXPECT_EQ(back.FlagByte(), flags);
            EXPECT_EQ(back.Low(), low);
        }
    }
}

TEST(Stdcom, WritesTheTenByteAddressRecord)
{
    std::ostringstream out;
    Stdcom(0x75, 0xAB).WriteTo(out); // page 21, word, read, no bit 7
    Stdcom(0x80, 0x01).WriteTo(out);
    // Five 16-bit numbers for each address, low byte first: page, low byte, word flag, bit 7, read
    // flag. The length is given because the text contains zero bytes, which would otherwise end
    // it.
    const std::string want("\x15\x00\xAB\x00\x01\x00\x00\x00\x01\x00"
                           "\x00\x00\x01\x00\x00\x00\x01\x00\x00\x00",
                           20);
    EXPECT_EQ(out.str(), want);
}

TEST(Stdcom, BuildsRequestFrames)
{
    enum Kind
    {
        Command,
        First,
        Last,
        Read,
        ReadByte,
        At
    };
    const struct Case
    {
        const char* what;
        Stdcom address;
        Kind kind;
        // n is used by the At cases only.
        int value, n;
        bool result;
        // 0xEE marks bytes that must stay unwritten. A read frame fills only the two address
        // bytes; a byte write puts 0 before the value's low byte, so 0x1234 goes out as 00 34.
        Frame frame;
    } cases[] = {
        {"byte write", Byte(2, 0x40), Command, 0x1234, 0, true, {0x82, 0x40, 0x00, 0x34}},
        {"word write high first",
         Word(2, 0x40, 1),
         Command,
         0x1234,
         0,
         true,
         {0xA2, 0x40, 0x12, 0x34}},
        {"word write low first",
         Word(2, 0x40, 0),
         Command,
         0x1234,
         0,
         true,
         {0xA2, 0x40, 0x34, 0x12}},
        {"read frame ignores the value",
         Stdcom(0xE2, 0x40),
         Command,
         0x1234,
         0,
         true,
         {0xE2, 0x40, 0xEE, 0xEE}},
        {"identification read",
         Stdcom(31, 0x05, 0, 1, 1, 1),
         Command,
         0,
         0,
         true,
         {0xDF, 0x05, 0xEE, 0xEE}},
        {"no bit 7 is built all the same",
         Stdcom(0x03, 0x10),
         Command,
         0x7F,
         0,
         true,
         {0x03, 0x10, 0x00, 0x7F}},
        {"first byte, high first",
         Word(2, 0x40, 1),
         First,
         0x1234,
         0,
         true,
         {0x82, 0x40, 0x00, 0x12}},
        {"first byte, low first",
         Word(2, 0x40, 0),
         First,
         0x1234,
         0,
         true,
         {0x82, 0x40, 0x00, 0x34}},
        {"first byte of a read word",
         Stdcom(0xE2, 0x40),
         First,
         0x1234,
         0,
         true,
         {0x82, 0x40, 0x00, 0x12}},
        {"first byte of a byte item", Byte(2, 0x40), First, 0x1234, 0, false, Blank},
        {"last byte, high first",
         Word(2, 0x40, 1),
         Last,
         0x1234,
         0,
         true,
         {0x82, 0x41, 0x00, 0x34}},
        {"last byte, low first", Word(2, 0x40, 0), Last, 0x1234, 0, true, {0x82, 0x41, 0x00, 0x12}},
        {"last byte carries into the page",
         Word(2, 0xFF, 1),
         Last,
         0x1234,
         0,
         true,
         {0x83, 0x00, 0x00, 0x34}},
        {"last byte of a byte item",
         Byte(2, 0x40, 0),
         Last,
         0x1234,
         0,
         true,
         {0x82, 0x40, 0x00, 0x34}},
        {"last byte of a read byte",
         Stdcom(0xC2, 0x40),
         Last,
         0x99,
         0,
         true,
         {0x82, 0x40, 0x00, 0x99}},
        {"read keeps the word flag", Word(2, 0x40), Read, 0, 0, true, {0xE2, 0x40, 0xEE, 0xEE}},
        {"read of a byte", Byte(2, 0x40), Read, 0, 0, true, {0xC2, 0x40, 0xEE, 0xEE}},
        {"read byte clears the word flag",
         Word(2, 0x40),
         ReadByte,
         0,
         0,
         true,
         {0xC2, 0x40, 0xEE, 0xEE}},
        {"byte at +n counts bytes", Word(2, 0xFE), At, 0x1234, 3, true, {0x83, 0x01, 0x00, 0x34}},
        {"byte at +0 of a read address",
         Stdcom(0xC2, 0x40),
         At,
         0x56,
         0,
         true,
         {0x82, 0x40, 0x00, 0x56}},
    };
    for (const auto& c : cases) {
        Frame frame = Blank;
        // Command returns the buffer and no success flag, so its cases keep this true.
        bool result = true;
        const uint8_t flagsBefore = c.address.FlagByte();
        switch (c.kind) {
        case Command:
            EXPECT_EQ(c.address.Command(frame.data(), c.value), frame.data()) << c.what;
            break;
        case First:
            // Splits a word into single bytes: the frame loses the word and read flags. A byte
            // item has no separate first byte, so the call fails and writes nothing.
            result = c.address.FirstByteCommand(frame.data(), c.value);
            break;
        case Last:
            // For a word this is the byte after the address, and 0x2FF carries to page 3. For a
            // byte item it is the item itself.
            result = c.address.LastByteCommand(frame.data(), c.value);
            break;
        case Read:
            result = c.address.ReadCommand(frame.data());
            break;
        case ReadByte:
            result = c.address.ReadByteCommand(frame.data());
            break;
        case At:
            // Adds n as bytes even for a word address: 0x2FE + 3 = 0x301, where three word items
            // would be 6 bytes on.
            result = c.address.ByteCommandAt(frame.data(), c.n, c.value);
            break;
        }
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_EQ(frame, c.frame) << c.what;
        EXPECT_EQ(c.address.FlagByte(), flagsBefore) << c.what << ": the address changed";
    }
}

TEST(Stdcom, WordValueGoesOutAsTwoByteFramesInByteOrder)
{
    for (int order : {1, 0}) {
        const Stdcom address = Word(6, 0x80, order);
        Frame first = Blank, last = Blank;
        ASSERT_TRUE(address.FirstByteCommand(first.data(), 0x1234));
        ASSERT_TRUE(address.LastByteCommand(last.data(), 0x1234));
        Stdcom next(address);
        // The word flag goes first, so that Next moves one byte and not two: 0x680 to 0x681.
        next.ClearWord();
        next.Next();
        // Equality ignores the flags, so the byte frame's address can be compared with the word
        // address.
        EXPECT_EQ(Stdcom(first[0], first[1]), address);
        EXPECT_EQ(Stdcom(last[0], last[1]), next);
        // Stored in the image order, the two data bytes give back the value.
        const int value = order ? (first[3] << 8 | last[3]) : (last[3] << 8 | first[3]);
        EXPECT_EQ(value, 0x1234) << "order " << order;
        EXPECT_EQ(address.Low(), 0x80);
    }
}

// Every hexadecimal text of the model and the formula editor reads its digits through this.
TEST(HexDigit, ValuesOfBothCasesAndNoneForOtherCharacters)
{
    const struct
    {
        char c;
        // -1 stands for no digit. '/' and ':' lie directly beside '0' and '9' in ASCII, and 'g'
        // and 'G' follow the last letters, so a range that is one too wide shows.
        int value;
    } digits[] = {{'0', 0},  {'9', 9},  {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                  {'g', -1}, {'G', -1}, {'-', -1}, {'/', -1}, {':', -1}, {'\0', -1}};
    // The character is printed as a number, since '\0' would not be readable in the message.
    for (const auto& d : digits)
        EXPECT_EQ(HexDigit(d.c), d.value) << int(d.c);
}
