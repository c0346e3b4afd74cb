/*
 * Checks the frame helpers on fixed byte arrays, with no port or link behind them. Outside block
 * reads, a first byte carries the operation in its top bits and an address page in its low five,
 * and the second byte holds the address low byte. The tests go from matching a reply's echo,
 * through taking values out of it, to building log-table writes. Expected bytes are written out,
 * so a changed mask or byte order fails a row.
 */
#include "seriallink/LinkFrames.h"

#include <gtest/gtest.h>

using namespace qyr::link;

TEST(LinkFrames, ChecksSingleReadReplies)
{
    // 0xC3 and 0x43 agree once bit 7 is masked off; 0xE3 differs in bit 5 and 0x83 in bit 6, so
    // both still fail.
    const uint8_t sent[2] = {0xC3, 0x42};
    const struct
    {
        uint8_t reply[4];
        bool good;
    } cases[] = {
        {{0xC3, 0x42, 0, 7}, true},
        {{0x43, 0x42, 0, 7}, true}, // bit 7 of the echo is not looked at
        {{0xE3, 0x42, 0, 7}, false},
        {{0xC4, 0x42, 0, 7}, false},
        {{0x83, 0x42, 0, 7}, false}, // a write's echo is not a read's
        {{0xC3, 0x43, 0, 7}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SingleReadMatches(sent, c.reply), c.good)
            << int(c.reply[0]) << " " << int(c.reply[1]);
}

TEST(LinkFrames, TakesValuesInTheChosenByteOrder)
{
    const uint8_t word[4] = {0xE0, 0x10, 0xFE, 0xFF};
    // Low byte first gives 0xFFFE read as signed; below, high byte first gives the same bits
    // unsigned, 65534.
    EXPECT_EQ(ReadReplyValue(word, false), -2);
    const uint8_t big[4] = {0xE0, 0x10, 0xFF, 0xFE};
    EXPECT_EQ(ReadReplyValue(big, true), 65534);
    // Bit 5 of the first byte marks a 16-bit value; 0xC0 has it clear, so 0x99 is ignored.
    const uint8_t byte[4] = {0xC0, 0x10, 0x99, 0xFE};
    EXPECT_EQ(ReadReplyValue(byte, true), 0xFE);
    EXPECT_EQ(ReadReplyValue(byte, false), 0xFE);
}

TEST(LinkFrames, SplitsABlockReplyFromItsEnd)
{
    // Slots 0, 1, 2 hold an 8-bit, a 16-bit and an 8-bit parameter, all three read.
    EXPECT_EQ(BlockReadRequest(3, 3), 0x60);
    // The low bits give the slots left out: 4 - 2 = 2, so 0x60 becomes 0x62.
    EXPECT_EQ(BlockReadRequest(4, 2), 0x62);
    // After the echo the highest slot comes first: 0x22 is slot 2, 0x12 0x34 slot 1, 0x11 slot 0.
    const uint8_t reply[5] = {0x60, 0x22, 0x12, 0x34, 0x11};
    EXPECT_TRUE(BlockReadMatches(0x60, reply));
    EXPECT_EQ(BlockReadValues(reply, 5, {1, 2, 1}, true),
              (std::vector<int32_t>{0x11, 0x1234, 0x22}));
    EXPECT_EQ(BlockReadValues(reply, 5, {1, 2, 1}, false),
              (std::vector<int32_t>{0x11, 0x3412, 0x22}));
    // A reply shorter than its slots never reads past its start.
    EXPECT_EQ(BlockReadValues(reply, 2, {1, 2, 1}, true), (std::vector<int32_t>{0x22}));
    const uint8_t wrong[2] = {0xE0, 0};
    EXPECT_FALSE(BlockReadMatches(0x60, wrong));
    const uint8_t otherSkip[2] = {0x61, 0};
    EXPECT_FALSE(BlockReadMatches(0x60, otherSkip));
}

TEST(LinkFrames, ChecksCommandReplies)
{
    const uint8_t write[4] = {0x81, 0x40, 0x00, 0x77};
    const uint8_t read[4] = {0xE1, 0x40, 0x00, 0x00};
    const struct
    {
        const uint8_t* sent;
        uint8_t reply[4];
        // When false, the address low byte is not compared, so an echo of 0x41 passes for 0x40.
        bool checkLow;
        CommandCheck check;
    } cases[] = {
        {write, {0x81, 0x40, 0x00, 0x77}, true, CommandCheck::Good},
        {write, {0x81, 0x40, 0x00, 0x78}, true, CommandCheck::ValueMismatch},
        {write, {0x01, 0x40, 0x00, 0x77}, true, CommandCheck::AddressMismatch},
        {write, {0x82, 0x40, 0x00, 0x77}, true, CommandCheck::AddressMismatch},
        {write, {0x81, 0x41, 0x00, 0x77}, true, CommandCheck::AddressMismatch},
        {write, {0x81, 0x41, 0x00, 0x77}, false, CommandCheck::Good},
        // A read's value byte is never compared.
        {read, {0xE1, 0x40, 0x12, 0x34}, true, CommandCheck::Good},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckCommandReply(c.sent, c.reply, c.checkLow), c.check) << int(c.reply[3]);
    EXPECT_EQ(CommandSendLength(write), 4u);
    EXPECT_EQ(CommandSendLength(read), 2u);
    const uint8_t readReply[4] = {0xE1, 0x40, 0x12, 0x34};
    EXPECT_EQ(CommandResult(read, readReply, true), 0x1234);
    EXPECT_EQ(CommandResult(write, write, true), 0x77);
}

TEST(LinkFrames, CountsLogSlotsFromTheTableEndAcrossAPage)
{
    // Header byte 1 0xFE and two slots: slot 1 at 0xFE/0xFF, slot 0 at 0x00/0x01 of the next page.
    const uint8_t header[2] = {0xC2, 0xFE};
    const uint8_t address[2] = {0xC5, 0x33};
    const struct
    {
        // Slot 0, half 0 of two slots: 0xFE + 2 * (2 - 1 - 0) + 0 = 0x100, so page 2 becomes 3 and
        // the low byte 0x00; half also picks the address byte written.
        int slot, half;
        std::array<uint8_t, 4> frame;
    } cases[] = {
        {1, 0, {0x82, 0xFE, 0, 0xC5}},
        {1, 1, {0x82, 0xFF, 0, 0x33}},
        {0, 0, {0x83, 0x00, 0, 0xC5}},
        {0, 1, {0x83, 0x01, 0, 0x33}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogSlotWriteFrame(header, 2, c.slot, c.half, address), c.frame)
            << c.slot << c.half;
    // Page 31 carries round to page 0 and keeps the flag bits.
    const uint8_t last[2] = {0xDF, 0xFF};
    // 0xFF + 1 carries into page 31, which wraps within its five bits; unwrapped, the byte would
    // be 0xA0.
    EXPECT_EQ(LogSlotWriteFrame(last, 1, 0, 1, address)[0], 0x80);
}

TEST(LinkFrames, KnowsTheErrorReplyAndValidHeaders)
{
    const uint8_t error[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    const uint8_t almost[4] = {0xFF, 0xFF, 0xFF, 0xFE};
    EXPECT_TRUE(IsErrorReply(error, 4));
    EXPECT_TRUE(IsErrorReply(error, 2));
    EXPECT_FALSE(IsErrorReply(almost, 4));
    // A length of zero is not an error reply, although no byte differs from 0xFF.
    EXPECT_FALSE(IsErrorReply(error, 0));
    const struct
    {
        uint8_t header[2];
        bool valid;
    } headers[] = {{{0xC0, 0}, true},
                   {{0xDF, 0}, true},
                   {{0x80, 0}, false},
                   {{0x40, 0}, false},
                   {{0xE0, 0}, false}};
    for (const auto& h : headers)
        EXPECT_EQ(LogHeaderValid(h.header), h.valid) << int(h.header[0]);
}
