/*
 * Checks the export of logger setups into a card file that already exists. ZokiSetup builds a tree
 * of items, SessionOf turns it into a session, and the export writes over the start of the file
 * made by Card. The result is read back with Parse or ParseBlock, which follow the offsets in the
 * header to the sample types, rates, 100 sampling slots and the compressed session copy. The tests
 * also compare bytes the export must leave alone, and LastError after refusals. A rate that is too
 * slow reports an error although the file has been written.
 */
#include "filelib/detail/ZokiExport.h"
#include "filelib/Lzrw1kh.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerChecksums.h"
#include "filelib/detail/LoggerWalk.h"
#include "filelib/tests/LoggerSessions.h"
#include "filelib/tests/LoggerTreeView.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>

namespace velmora {
namespace {

using logger::FixedValue;
using logger::TextValue;
using logger::TreeNode;
using test::Children;
using test::Num;
using test::ReadFile;
using test::Reference;
using test::SessionOf;
using test::Text;
using Bytes = std::vector<uint8_t>;

// Describes one standard channel for ZokiSetup. Some tests fill it by position, as in {6, 1,
// 0x0102, 1}, so the order of the fields must stay as it is.
struct Std
{
    std::optional<uint8_t> rate; // of its rate group; none: the channel has no group
    uint8_t type = 1;            // the group's sample type
    uint16_t word = 0;           // 1059
    std::optional<uint8_t> flag; // 1083
};

// The name ties the items of a setup together: a standard channel, its rate group and the
// reference in its channel item carry the same one.
std::string StdName(size_t i)
{
    return "Std " + std::to_string(i);
}

// A Zoki setup: standard channels at source addresses 0xFC00 upward, rate groups named after
// them, channel items on the first four, a lap marker.
TreeNode ZokiSetup(ItemType loggerType, const std::vector<Std>& channels)
{
    TreeNode root;
    TreeNode& item = root.Child(loggerType);
    item.Add(FixedValue(1050, 0x21));
    for (size_t i = 0; i < channels.size(); ++i) {
        // Addresses go up in steps of 2, so channel 8 is at 0xFC10. The tests of the input flags
        // count on this.
        TreeNode& s = item.Child(100);
        s.Add(TextValue(1002, StdName(i)))
            .Add(FixedValue(1015, 0xFC00 + 2 * i))
            .Add(FixedValue(1059, channels[i].word));
        if (channels[i].flag)
            s.Add(FixedValue(1083, *channels[i].flag));
        // Without a rate no group is made at all, which is different from a group with code 0.
        if (channels[i].rate) {
            item.Child(133)
                .Add(TextValue(1002, StdName(i)))
                .Add(FixedValue(1010, channels[i].type))
                .Add(FixedValue(1050, *channels[i].rate));
        }
    }
    // LightTableAndUntouchedBytes depends on these values and their order: the sensor type of a
    // channel decides which bit is set in its light entry.
    const uint8_t sensorTypes[] = {1, 9, 0, 4};
    for (size_t i = 0; i < 4 && i < channels.size(); ++i) {
        TreeNode& c = item.Child(107);
        c.Add(TextValue(1002, "Chan " + std::to_string(i)));
        c.Entry(112).push_back(Reference(1, 100, StdName(i)));
        c.Entry(112).push_back(Reference(65, 101, "Sensor " + std::to_string(i)));
        item.Child(101)
            .Add(TextValue(1002, "Sensor " + std::to_string(i)))
            .Add(FixedValue(1010, sensorTypes[i]));
    }
    // CompressedCopyHasNoLapMarkersAndHeldRates looks for this marker: it must be missing from the
    // carried copy and still present in the exported session.
    item.Child(137).Add(FixedValue(1018, 1234));
    return root;
}

std::vector<Std> Rates(const std::vector<std::optional<uint8_t>>& codes)
{
    std::vector<Std> channels;
    for (const auto& code : codes) {
        Std c;
        c.rate = code;
        channels.push_back(c);
    }
    return channels;
}

// Words in the header are stored high byte first: the bytes 0x12 0x34 give 0x1234. There is no
// bounds check, so at + 1 must lie inside the file.
uint16_t U16(const Bytes& f, size_t at)
{
    return static_cast<uint16_t>((f[at] << 8) | f[at + 1]);
}

// The parts of a written v1.00 or v2.00 file.
struct Parsed
{
    // Where the written part ends, as the header gives it. The card file itself is longer.
    size_t length = 0;
    uint8_t divisor = 0;
    Bytes types;
    // Counted from the base that goes with the divisor; 255 marks a channel that is not sampled.
    Bytes rates;
    std::vector<Bytes> slots;
    Bytes compressed;
};

// Takes a written file apart by the offsets in its header: 33 leads to the sample types, 35 to the
// divisor and the rates after it, 37 to the slots and 39 to the compressed copy. The number of
// channels n has to come from the caller. Since the function returns a value, its checks are
// EXPECT and it goes on after a mismatch.
Parsed Parse(const Bytes& f, size_t n, size_t lengthAt = 41)
{
    Parsed p;
    p.length = U16(f, lengthAt);
    const size_t typesAt = U16(f, 33);
    const size_t divisorAt = U16(f, 35);
    p.types.assign(f.begin() + static_cast<long>(typesAt),
                   f.begin() + static_cast<long>(typesAt + n));
    p.divisor = f[divisorAt];
    p.rates.assign(f.begin() + static_cast<long>(divisorAt + 1),
                   f.begin() + static_cast<long>(divisorAt + 1 + n));
    size_t at = U16(f, 37);
    // One byte lies between the last rate and the first slot; the export skips it.
    EXPECT_EQ(at, divisorAt + 1 + n + 1);
    for (int t = 0; t < 100; ++t) {
        Bytes slot;
        // A slot is a list of channel numbers closed by 255, so an empty slot is a single 255.
        while (f[at] != 255)
            slot.push_back(f[at++]);
        ++at;
        p.slots.push_back(slot);
    }
    EXPECT_EQ(U16(f, 39), at);
    EXPECT_EQ(
        std::string(f.begin() + static_cast<long>(at), f.begin() + static_cast<long>(at + 16)),
        "COMPRESSED v1.00");
    return p;
}

Parsed ParseBlock(const Bytes& f, size_t n)
{
    Parsed p = Parse(f, n);
    const size_t at = U16(f, 39) + 16;
    // The compressed bytes start after the 16 characters of the mark and stop before the last two
    // bytes of the file, the high byte of the length and the checksum.
    p.compressed.assign(f.begin() + static_cast<long>(at),
                        f.begin() + static_cast<long>(p.length - 2));
    return p;
}

// How often each channel is sampled per 100 slots.
std::map<uint8_t, int> Counts(const Parsed& p)
{
    std::map<uint8_t, int> counts;
    for (const auto& slot : p.slots) {
        for (uint8_t c : slot)
            ++counts[c];
    }
    return counts;
}

// The session copy a file carries between two offsets, read back.
TSession& CarriedCopyOf(const Bytes& f, size_t begin, size_t end)
{
    Bytes plain(1 << 20);
    const int64_t size =
        Lzrw1khDecompress(f.data() + begin, plain.data(), end - begin, plain.size());
    EXPECT_GT(size, 0);
    // If decompression fails, the size may be negative and the test still goes on; holding it at 0
    // keeps the range valid.
    return test::ImportedSession(
        Bytes(plain.begin(), plain.begin() + static_cast<long>(std::max<int64_t>(size, 0))));
}

TSession& CarriedCopy(const Parsed& p)
{
    return CarriedCopyOf(p.compressed, 0, p.compressed.size());
}

// Adds the card file to the logger fixture. The export needs an existing file, and the known
// pattern in it shows which bytes were left alone.
class ZokiExport : public test::LoggerFileTest
{
protected:
    // The card's preformatted file: a pattern, longer than any setup written here.
    std::string Card(const std::string& name = "card.stp", size_t size = 6000)
    {
        const std::string path = Path(name);
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(0xA0 + i % 7);
        test::WriteFile(path, bytes);
        return path;
    }
};

TEST_F(ZokiExport, RateWindows)
{
    const struct
    {
        bool flash;
        std::vector<std::optional<uint8_t>> codes;
        uint8_t divisor;
        // Divisors 1, 10 and 100 go with the bases 0, 3 and 6. The base is taken from each code
        // and the result held to 0 to 6: codes 6 and 8 at divisor 10 give 3 and 5, and code 16 at
        // divisor 100 gives 10, held to 6.
        Bytes relative;
        bool tooSlow;
    } cases[] = {
        {false, {3, 5}, 1, {3, 5}, false},
        {true, {2, 4}, 1, {2, 4}, false},
        {false, {6, 8}, 10, {3, 5}, false},
        {false, {0, 9}, 1, {0, 6}, true},
        {true, {7, 8}, 100, {1, 2}, false},
        {false, {2, 7}, 10, {0, 4}, false}, // 2 is held to the window's base
        {true, {0, 6, std::nullopt}, 1, {0, 6, 255}, false},
        {false, {16, 16}, 100, {6, 6}, true},
    };
    for (const auto& c : cases) {
        TSession& s = SessionOf(ZokiSetup(3, Rates(c.codes)));
        const std::string card = Card();
        const bool ok = ExportZokiSetup(card, c.flash, s);
        EXPECT_EQ(ok, !c.tooSlow);
        EXPECT_EQ(LastError(), c.tooSlow ? errRateOutOfRange : errNone);
        // Read in the failing cases as well, because a rate that is too slow is reported only
        // after a complete file has been written.
        const Bytes f = ReadFile(card);
        const Parsed p = ParseBlock(f, c.codes.size());
        EXPECT_EQ(p.divisor, c.divisor) << int(*c.codes[0]);
        EXPECT_EQ(p.rates, c.relative) << int(*c.codes[0]);
        // A channel at relative rate r is sampled 100, 50, 20, 10, 5, 2 or 1 times.
        const int times[] = {100, 50, 20, 10, 5, 2, 1};
        // Not const, because the lookup by operator[] adds a count of 0 for a channel that appears
        // in no slot.
        auto counts = Counts(p);
        for (size_t i = 0; i < c.codes.size(); ++i) {
            const int expected = c.relative[i] == 255 ? 0 : times[c.relative[i]];
            EXPECT_EQ(counts[static_cast<uint8_t>(i)], expected) << i;
        }
        // The checksum is complete even when a rate was too slow.
        EXPECT_EQ(f[p.length - 1],
                  logger::Checksum(std::span(f.data(), p.length - 1), logger::kZokiChecksumAddend));
        EXPECT_EQ(s.checksum, f[p.length - 1]);
    }
}

TEST_F(ZokiExport, ScheduleSpreadsABinOverItsSlots)
{
    // Seven channels at code 2 sit in bin 2 (every fifth slot): slot 1 takes the first,
    // slot 2 the second, slot 3 the third and fourth, slot 4 the fifth, slot 5 the last two.
    std::vector<std::optional<uint8_t>> codes(7, 2);
    // The inserted code 0 becomes channel 3 and is sampled in each slot, so the seven slower
    // channels are 0, 1, 2, 4, 5, 6 and 7.
    codes.insert(codes.begin() + 3, std::optional<uint8_t>(0));
    TSession& s = SessionOf(ZokiSetup(12, Rates(codes)));
    const std::string card = Card();
    ASSERT_TRUE(ExportZokiSetup(card, 0, s));
    const Parsed p = ParseBlock(ReadFile(card), codes.size());
    // After slot k of the five, 7 * k / 5 rounded down channels of the bin have been placed: 1, 2,
    // 4, 5 and 7. The faster channel 3 stands first in each slot.
    const std::vector<Bytes> expected = {{3, 0}, {3, 1}, {3, 2, 4}, {3, 5}, {3, 6, 7}};
    for (int t = 0; t < 100; ++t)
        EXPECT_EQ(p.slots[static_cast<size_t>(t)], expected[static_cast<size_t>(t % 5)]) << t;
}

TEST_F(ZokiExport, HeaderEntriesAndBytesSampled)
{
    std::vector<Std> channels = Rates({6, 7, std::nullopt, 6});
    channels[0].type = 0;
    channels[1].word = 0x1234;
    // The added channels have no rate group. They are there to reach the addresses from 0xFC10
    // upward, where the flags are tested.
    channels.resize(24, Std{});
    channels[16].flag = 1;
    channels[17].flag = 2;
    channels[23] = {6, 1, 0x0102, 1};
    // Input flags at source addresses 0xFC10 + 2i: standard channels 8 to 15.
    channels[8].flag = 1;
    channels[10].flag = 3;
    TSession& s = SessionOf(ZokiSetup(3, channels));
    const std::string card = Card();
    ASSERT_TRUE(ExportZokiSetup(card, 0, s));
    const Bytes f = ReadFile(card);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 21), std::string("Zoki v1.00 STUP file\x1A"));
    const size_t n = channels.size();
    // The table starts at 23, after 21 characters of signature and one word. With n = 24 the
    // 2-byte channel entries run from 158 to 206, the sample types to 230, and there the divisor
    // follows.
    const std::vector<uint16_t> offsets = {43,
                                           44,
                                           156,
                                           157,
                                           158,
                                           static_cast<uint16_t>(158 + 2 * n),
                                           static_cast<uint16_t>(158 + 3 * n)};
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(U16(f, 23 + 2 * i), offsets[i]) << i;
    // Channels 8 and 10 are inputs 0 and 2, so bits 0 and 2 are set. Their flags are 1 and 3: both
    // have the lowest bit set.
    EXPECT_EQ(f[43], 0x05);
    EXPECT_EQ(f[156], 0x21);
    EXPECT_EQ(f[157], n);
    EXPECT_EQ(U16(f, 158 + 2), 0x1234);
    // Flag 1 adds 0x10 to the word of the channel, flag 2 on channel 17 adds nothing, and on
    // channel 23 the word 0x0102 becomes 0x0112.
    EXPECT_EQ(U16(f, 158 + 2 * 16), 0x0010);
    EXPECT_EQ(U16(f, 158 + 2 * 17), 0x0000);
    EXPECT_EQ(U16(f, 158 + 2 * 23), 0x0112);
    const Parsed p = ParseBlock(f, n);
    EXPECT_EQ(p.types[0], 0);
    EXPECT_EQ(p.types[1], 1);
    EXPECT_EQ(p.types[2], 0) << "a channel without a group";
    // Memory card, codes 6 and 7 from base 3: 2-byte samples of channel 0 ten times, 1-byte
    // samples of channels 3 and 23 ten times, channel 1 five times.
    EXPECT_EQ(U16(f, 21), 2 * 10 + 10 + 10 + 5);
    EXPECT_EQ(U16(f, 41), p.length);
    // Of the length only the high byte is repeated at the end; the checksum takes the place after
    // it.
    EXPECT_EQ(f[p.length - 2], p.length >> 8);
}

TEST_F(ZokiExport, ZokiSChannelEntries)
{
    std::vector<Std> channels(104);
    channels[39] = {5, 0, 0x00AB, std::nullopt};
    channels[40] = {5, 1, 0x00AB, std::nullopt};
    channels[102] = {std::nullopt, 1, 0x0007, std::nullopt};
    TreeNode root = ZokiSetup(16, channels);
    // The setup item is the first child of the root, and its entry 100 lists the standard channels
    // in the order of the vector, so the index is the channel number.
    auto& standard = root.entries[0].second[0].Entry(100);
    standard[40].Add(FixedValue(1136, 0x5A)).Add(FixedValue(1137, 0xBEEF));
    standard[10].Add(FixedValue(1136, 0x5A));
    TSession& s = SessionOf(std::move(root));
    const std::string card = Card();
    ASSERT_TRUE(ExportZokiSetup(card, 0, s));
    const Bytes f = ReadFile(card);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "Zoki v2.00 STUP file");
    EXPECT_EQ(U16(f, 33), 158 + 4 * 104);
    auto entry = [&](size_t i) {
        return Bytes(f.begin() + static_cast<long>(158 + 4 * i),
                     f.begin() + static_cast<long>(162 + 4 * i));
    };
    // Channel 10 was given a 1136 as well, but its entry is expected to stay zero.
    EXPECT_EQ(entry(10), (Bytes{0, 0, 0, 0}));
    EXPECT_EQ(entry(39), (Bytes{0, 0, 0, 0x1B}));
    // An entry has 4 bytes: 1136, then 1137 with the low byte first, so 0xBEEF becomes EF BE, then
    // a byte whose low half is that of the word, 0xB from 0x00AB.
    EXPECT_EQ(entry(40), (Bytes{0x5A, 0xEF, 0xBE, 0x0B}));
    EXPECT_EQ(entry(102), (Bytes{0, 0, 0, 0x17}));
    EXPECT_EQ(entry(103), (Bytes{0, 0, 0, 0}));
    const Parsed p = ParseBlock(f, 104);
    // Setups of type 16 use an addend of their own for the checksum.
    EXPECT_EQ(f[p.length - 1],
              logger::Checksum(std::span(f.data(), p.length - 1), logger::kZokiSChecksumAddend));
}

TEST_F(ZokiExport, LightTableAndUntouchedBytes)
{
    TreeNode root = ZokiSetup(3, Rates({6, 6, 6, 6}));
    TreeNode& item = root.entries[0].second[0];
    TreeNode& first = item.Child(142);
    first.Child(110)
        .Add(TextValue(1002, "Chan 2"))
        .Add(FixedValue(1089, 0x0102))
        .Add(FixedValue(1057, 1))
        .Add(FixedValue(1058, 1));
    first.Child(110)
        .Add(TextValue(1002, "Chan 1"))
        .Add(FixedValue(1089, 0x0304))
        .Add(FixedValue(1057, 2));
    TreeNode& second = item.Child(142);
    second.Child(110).Add(TextValue(1002, "Chan 0")).Add(FixedValue(1089, 0x0506));
    second.Child(110).Add(TextValue(1002, "Chan 3")).Add(FixedValue(1089, 0x0708));
    TSession& s = SessionOf(std::move(root));
    const std::string card = Card();
    const Bytes before = ReadFile(card);
    ASSERT_TRUE(ExportZokiSetup(card, 0, s));
    const Bytes f = ReadFile(card);
    // Sensor types: channel 2's is 0, channel 1's is 9 (bit 7); channel 0's is 1 (bit 4) and
    // channel 3's another value (bit 7).
    EXPECT_EQ(Bytes(f.begin() + 44, f.begin() + 51), (Bytes{3, 1, 2, 2, 3, 4, 0x8E}));
    // The second light, on "Chan 3", has no 1057 of its own. Its number is expected as 0, with the
    // value of the first light, 5 and 6, in place of its 0x0708.
    EXPECT_EQ(Bytes(f.begin() + 51, f.begin() + 58), (Bytes{1, 5, 6, 0, 5, 6, 0x91}));
    // The table has room for 16 entries of 7 bytes, from 44 to 156. The two entries used end at
    // 58, and the rest keeps the card's bytes.
    EXPECT_EQ(Bytes(f.begin() + 58, f.begin() + 156),
              Bytes(before.begin() + 58, before.begin() + 156));
    // The byte after the relative rates, and everything past the file's length, stay too.
    const Parsed p = ParseBlock(f, 4);
    const size_t gap = U16(f, 37) - 1;
    EXPECT_EQ(f[gap], before[gap]);
    EXPECT_EQ(Bytes(f.begin() + static_cast<long>(p.length), f.end()),
              Bytes(before.begin() + static_cast<long>(p.length), before.end()));
    EXPECT_EQ(f.size(), before.size());

    // Without light items the table is not written at all.
    TSession& plain = SessionOf(ZokiSetup(3, Rates({6})));
    const std::string other = Card("other.stp");
    ASSERT_TRUE(ExportZokiSetup(other, 0, plain));
    const Bytes g = ReadFile(other);
    // Both cards start with the same pattern, so the bytes of the first one also serve for the
    // comparison here.
    EXPECT_EQ(Bytes(g.begin() + 44, g.begin() + 156),
              Bytes(before.begin() + 44, before.begin() + 156));
}

TEST_F(ZokiExport, CompressedCopyHasNoLapMarkersAndHeldRates)
{
    TSession& s = SessionOf(ZokiSetup(3, Rates({0, 9, std::nullopt})));
    const std::string card = Card();
    EXPECT_FALSE(ExportZokiSetup(card, 0, s));
    EXPECT_EQ(LastError(), errRateOutOfRange);
    const Parsed p = ParseBlock(ReadFile(card), 3);
    TSession& copy = CarriedCopy(p);
    const auto items = Children(copy, 0, 3);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(copy.Block(items[0]).FindTypeEntry(137), -1);
    auto groups = Children(copy, items[0], 133);
    // The third channel has no rate group, so there are two. Code 9 is past the slowest rate of
    // divisor 1, and the copy carries the held value 6, in line with the rates in the file.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_EQ(Num(copy, groups[0], 1050), 0u);
    EXPECT_EQ(Num(copy, groups[1], 1050), 6u);
    EXPECT_EQ(Children(copy, items[0], 107).size(), 3u);
    // The exported session itself is unchanged.
    const int32_t own = Children(s, 0, 3)[0];
    EXPECT_EQ(Children(s, own, 137).size(), 1u);
    EXPECT_EQ(Num(s, Children(s, own, 133)[1], 1050), 9u);
}

TEST_F(ZokiExport, WithoutRateGroupsNothingIsSampled)
{
    TSession& s = SessionOf(ZokiSetup(3, Rates({std::nullopt, std::nullopt})));
    const std::string card = Card();
    ASSERT_TRUE(ExportZokiSetup(card, 0, s));
    const Parsed p = ParseBlock(ReadFile(card), 2);
    EXPECT_EQ(p.rates, (Bytes{255, 255}));
    for (const auto& slot : p.slots)
        EXPECT_TRUE(slot.empty());
    // The word at 21 is the number of bytes sampled over the 100 slots.
    EXPECT_EQ(U16(ReadFile(card), 21), 0);
}

TEST_F(ZokiExport, VersionThreeCarriesTheExtraBlock)
{
    TSession& setup = SessionOf(ZokiSetup(12, Rates({6, 6})));
    TreeNode extraRoot;
    TreeNode& holder = extraRoot.Child(9);
    TreeNode& marker = holder.Child(137);
    marker.Add(FixedValue(1089, 0x1122)).Add(FixedValue(1117, 0x33)).Add(FixedValue(1018, 125500));
    marker.Child(110).Add(FixedValue(1089, 0x4455));
    marker.Child(110).Add(FixedValue(1089, 0x6677));
    TSession& extra = SessionOf(std::move(extraRoot));
    // Block 0 is the root, so block 1 is the holder of type 9. The export looks for the marker
    // from here and leaves the cursor of the extra session on it.
    extra.cursor = logger::CursorOn(extra, 1);
    const std::string card = Card();
    const Bytes before = ReadFile(card);
    ASSERT_TRUE(ExportZokiSetupV3(card, 0, extra, setup));
    EXPECT_EQ(extra.Block(extra.cursor.block).ownType, 137);
    const Bytes f = ReadFile(card);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "Zoki v3.00 STUP file");
    // The version 3 header has one more offset, at 41 for the extra block, which moves the length
    // to 43 and the data from 43 to 45. With two channels the types are at 160 + 2 * 2 = 164 and
    // the divisor is at 166.
    const std::vector<uint16_t> offsets = {45, 46, 158, 159, 160, 164, 166};
    for (size_t i = 0; i < offsets.size(); ++i)
        EXPECT_EQ(U16(f, 23 + 2 * i), offsets[i]) << i;
    const size_t length = U16(f, 43);
    const size_t block = U16(f, 41);
    // The byte before the extra block is skipped: the card's own byte stays.
    EXPECT_EQ(f[block - 1], before[block - 1]);
    // Called for the check inside it: the bytes up to the skipped one must decompress to a
    // session.
    CarriedCopyOf(f, U16(f, 39) + 16, block - 1);
    EXPECT_EQ(length, block + 10 + 2);
    // The bytes 0x11, 0x22 and 0x33 are the marker's 1089 and 1117, and the last four are the 1089
    // values of its two children. 0x157C is 5500, what is left of 125500 after two times 60000.
    EXPECT_EQ(
        Bytes(f.begin() + static_cast<long>(block), f.begin() + static_cast<long>(block + 10)),
        (Bytes{0x11, 0x22, 0x33, 2, 0x15, 0x7C, 0x44, 0x55, 0x66, 0x77}));
    EXPECT_EQ(f[length - 2], length >> 8);
    EXPECT_EQ(f[length - 1],
              logger::Checksum(std::span(f.data(), length - 1), logger::kZokiChecksumAddend));

    // An extra session without a marker gives two zero bytes; a Zoki S setup is refused.
    TreeNode none;
    none.Child(9);
    TSession& empty = SessionOf(std::move(none));
    ASSERT_TRUE(ExportZokiSetupV3(card, 0, empty, setup));
    const Bytes g = ReadFile(card);
    EXPECT_EQ(U16(g, 43), U16(g, 41) + 2 + 2);
    EXPECT_EQ(U16(g, U16(g, 41)), 0);
    TSession& zokiS = SessionOf(ZokiSetup(16, Rates({6})));
    EXPECT_FALSE(ExportZokiSetupV3(card, 0, extra, zokiS));
    EXPECT_EQ(LastError(), errTypeNotFound);
}

TEST_F(ZokiExport, RefusalsLeaveTheCardFileAndNoTemporaryFile)
{
    // Temporary files go to a folder of the test's own, to be counted.
    const std::string temp = Path("tmp");
    std::filesystem::create_directories(temp);
    const char* old = std::getenv("TMPDIR");
    // Copied at once, because setenv may overwrite the text that getenv points to. After this, old
    // only tells whether the variable was set.
    const std::string saved = old ? old : "";
    setenv("TMPDIR", temp.c_str(), 1);

    const std::string card = Card();
    const Bytes before = ReadFile(card);
    // 256 standard channels do not fit the count byte.
    TSession& wide = SessionOf(ZokiSetup(3, std::vector<Std>(256)));
    EXPECT_FALSE(ExportZokiSetup(card, 0, wide));
    EXPECT_EQ(LastError(), errSizeUnknown);
    // A setup whose compressed copy passes 64 KiB does not fit the 16-bit offsets.
    TreeNode big = ZokiSetup(3, Rates({6}));
    // The noise hardly compresses, so 70000 bytes stay above 65536 in the copy. The top byte of
    // the generator is used because its low bits repeat after short periods.
    Bytes noise(70000);
    uint32_t x = 12345;
    for (auto& b : noise) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 24);
    }
    big.entries[0]
        .second[0]
        .Child(150)
        .Add(FixedValue(1066, noise.size()))
        .Add(logger::BytesValue(1063, noise.data(), static_cast<uint32_t>(noise.size())));
    TSession& large = SessionOf(std::move(big));
    EXPECT_FALSE(ExportZokiSetup(card, 0, large));
    EXPECT_EQ(LastError(), errSizeUnknown);
    EXPECT_EQ(ReadFile(card), before);
    // A refused export must leave the checksum of the session as it was, too.
    EXPECT_EQ(large.checksum, 0);

    // No Zoki setup item: the search's error. A missing card file: error 1, and nothing made.
    TreeNode other;
    other.Child(2);
    TSession& yabe = SessionOf(std::move(other));
    EXPECT_FALSE(ExportZokiSetup(card, 0, yabe));
    EXPECT_EQ(LastError(), errTypeNotFound);
    TSession& fine = SessionOf(ZokiSetup(3, Rates({6})));
    EXPECT_FALSE(ExportZokiSetup(Path("missing.stp"), 0, fine));
    EXPECT_EQ(LastError(), errFileAccess);
    EXPECT_FALSE(std::filesystem::exists(Path("missing.stp")));
    EXPECT_EQ(ReadFile(card), before);
    const auto handleBefore = TheLibrary().LastHandle();
    ASSERT_TRUE(ExportZokiSetup(card, 0, fine));
    // The session copy was a session of its own, closed again.
    EXPECT_EQ(TheLibrary().LastHandle(), handleBefore + 1);
    EXPECT_FALSE(TheLibrary().IsOpen(handleBefore + 1));
    // Counts for the refused exports as well as for the successful one, since they all ran with
    // this folder as TMPDIR.
    EXPECT_TRUE(std::filesystem::is_empty(temp));

    if (old)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

TEST_F(ZokiExport, KeepsTheCallersCursor)
{
    TSession& s = SessionOf(ZokiSetup(3, Rates({6, 7})));
    const int32_t item = Children(s, 0, 3)[0];
    // Points at the second rate group, deep inside the item the export has to walk through, so a
    // cursor that was moved and not put back would show.
    s.cursor = logger::CursorOn(s, Children(s, item, 133)[1]);
    const Cursor before = s.cursor;
    ASSERT_TRUE(ExportZokiSetup(Card(), 1, s));
    EXPECT_EQ(s.cursor.block, before.block);
    EXPECT_EQ(s.cursor.itemType, before.itemType);
    EXPECT_EQ(s.cursor.itemIndex, before.itemIndex);
    // A bookmark set during the export has to be gone again when it returns.
    EXPECT_TRUE(TheLibrary().bookmarks.empty());
}

} // namespace
} // namespace velmora
