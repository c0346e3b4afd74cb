/*
 * Checks the item kinds of a calibration definition: how they are built from a record or a long
 * argument list, which settings they correct, and which command frames they give. In a frame the
 * first byte holds flags and page, the second the low address byte and the fourth the value to
 * write. Bit 7 is set for reads and writes, bit 6 marks a read and bit 5 a word. A word is written
 * as two byte frames, first and last, while a byte item has only the last. Tables, maps and
 * streams add a cell offset to the address.
 */
#include "calprog/model/ComStr.h"
#include "calprog/model/DataStream.h"
#include "calprog/model/IdentByteCommand.h"
#include "calprog/model/Log.h"
#include "calprog/model/Map.h"
#include "calprog/model/Option.h"
#include "calprog/model/Param.h"
#include "calprog/model/ParamTbl.h"
#include "calprog/model/Region.h"
#include "calprog/model/Stdcom.h"
#include "calprog/model/Table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

using namespace qyr::model;

namespace {

using Frame = std::array<uint8_t, 4>;

// Builds a record at page 2, low byte 0x10, which is address 0x210. After the word flag come two
// more flags and the byte order, all 1, so a write frame of 0x82 shows that the command clears the
// read and word bits itself.
ComConst<Stdcom> Record(bool word)
{
    ComConst<Stdcom> r;
    r.Name = "Item";
    r.Address = Stdcom(2, 0x10, word, 1, 1, 1);
    return r;
}

// The flag byte of a one-byte write frame at page 2: bit 7 only.
constexpr uint8_t WriteFlags = 0x82;

} // namespace

TEST(Param, WritesEachByteOfAWordInTheDefinitionsByteOrder)
{
    // For 0x1234 at 0x210, order 1 puts the high byte 0x12 at the lower address and 0x34 after it;
    // order 0 does the reverse. First and last mean the lower and higher address, not the high and
    // low byte.
    const struct
    {
        uint8_t byteOrder;
        Frame first, last;
    } cases[] = {
        {1, {WriteFlags, 0x10, 0, 0x12}, {WriteFlags, 0x11, 0, 0x34}},
        {0, {WriteFlags, 0x10, 0, 0x34}, {WriteFlags, 0x11, 0, 0x12}},
    };
    for (const auto& c : cases) {
        ParamConst<Stdcom> record;
        record.Com = Record(true);
        // Stdcom assignment keeps the target's byte order, so it is set in place.
        record.Com.Address.SetByteOrder(c.byteOrder);
        record.LinkedMap = 3;
        record.TrimMode = 2;
        const Param<Stdcom> param(record);
        Frame first{}, last{};
        EXPECT_TRUE(param.FirstByteCommand(first.data(), 0x1234));
        EXPECT_TRUE(param.LastByteCommand(last.data(), 0x1234));
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
        EXPECT_EQ(param.LinkedMap(), 3);
        EXPECT_EQ(param.TrimMode(), 2);
    }
}

TEST(Param, ReadFrameKeepsTheWordFlag)
{
    const Param<Stdcom> param("P", "u", Stdcom(2, 0x10, 1, 1, 0, 1), 1.0f, 0.0f, 1, 0, 0, 0, 0, 0,
                              0, 0, 4, 1, 0, 100, -1, 0, -1, "", 0);
    Frame read{};
    EXPECT_TRUE(param.ReadCommand(read.data()));
    // 0xE2 is bit 7, read bit 6 and word bit 5 over page 2. The address was given with its fifth
    // argument at 0, so the command sets that flag itself.
    EXPECT_EQ(read[0], 0xE2);
    EXPECT_EQ(read[1], 0x10);
    EXPECT_EQ(param.LinkedMap(), 4);
}

TEST(Option, ByteItemHasNoFirstByte)
{
    const Option<Stdcom> option(Record(false));
    Frame frame{9, 9, 9, 9};
    EXPECT_FALSE(option.FirstByteCommand(frame.data(), 0x55));
    EXPECT_EQ(frame, (Frame{9, 9, 9, 9}));
    // Only the low byte of 0x1255 is sent; the item has no place for the 0x12.
    EXPECT_TRUE(option.LastByteCommand(frame.data(), 0x1255));
    EXPECT_EQ(frame, (Frame{WriteFlags, 0x10, 0, 0x55}));
    Frame read{};
    EXPECT_TRUE(option.ReadCommand(read.data()));
    EXPECT_EQ(read[0], 0xC2);
}

TEST(Table, CellFramesMoveByWholeCells)
{
    TableConst<Stdcom> record;
    record.Com = Record(true);
    record.Count = 16;
    const Table<Stdcom> words(record);
    Frame first{}, last{};
    // Cell 5 of a word table starts 5 x 2 = 10 bytes on: 0x10 + 0x0A = 0x1A, with the low byte at
    // 0x1B.
    EXPECT_TRUE(words.FirstByteCommand(first.data(), 5, 0xABCD));
    EXPECT_TRUE(words.LastByteCommand(last.data(), 5, 0xABCD));
    EXPECT_EQ(first, (Frame{WriteFlags, 0x1A, 0, 0xAB}));
    EXPECT_EQ(last, (Frame{WriteFlags, 0x1B, 0, 0xCD}));

    record.Com = Record(false);
    const Table<Stdcom> bytes(record);
    EXPECT_FALSE(bytes.FirstByteCommand(first.data(), 5, 1));
    // 0x210 + 0xF5 = 0x305, so the carry must reach the page in the flag byte. The index is above
    // the count of 16 and still gives a frame, so keeping it in range is up to the caller.
    EXPECT_TRUE(bytes.LastByteCommand(last.data(), 0xF5, 0x77));
    EXPECT_EQ(last, (Frame{0x83, 0x05, 0, 0x77})); // carried into the next page
}

TEST(Table, BuildsFromItsRecordAndReadsItsAxisKind)
{
    TableConst<Stdcom> record;
    record.Com = Record(false);
    record.Count = -1;
    record.AxisKind = 0x1800;
    record.AxisStart = 2.5;
    record.AxisStep = 0.25;
    record.AxisIndex = 6;
    record.AxisUserIndex = 3;
    Table<Stdcom> table(record);
    // A count of -1 in the record reads as 0xFFFF until AxisFromTable() is called, which also
    // brings it to 1. The order of these three lines therefore matters.
    EXPECT_EQ(table.Count(), 0xFFFF);
    EXPECT_TRUE(table.AxisFromTable());
    EXPECT_EQ(table.Count(), 1);
    EXPECT_FLOAT_EQ(table.AxisStart(), 2.5f);
    EXPECT_FLOAT_EQ(table.AxisStep(), 0.25f);
    EXPECT_EQ(table.AxisIndex(), 6);
    EXPECT_TRUE(table.HasAxisUser());
    EXPECT_EQ(table.AxisUserIndex(), 3);
    EXPECT_TRUE(table.SetCount(12));
    EXPECT_EQ(table.Count(), 12);

    User scalar("S", "u", 1.0f, 0.0f, 1, 0, 0);
    table.SetAxisUser(&scalar);
    EXPECT_EQ(table.AxisUser(), &scalar);
    // A negative index is stored as -1 and also drops the linked scalar. Without an index the
    // table takes no new link, as the last call below shows.
    table.SetAxisUserIndex(-4);
    EXPECT_FALSE(table.HasAxisUser());
    EXPECT_EQ(table.AxisUserIndex(), -1);
    EXPECT_EQ(table.AxisUser(), nullptr);
    table.SetAxisUser(&scalar);
    EXPECT_EQ(table.AxisUser(), nullptr);

    // Kind 2 means a table axis only as the whole value, since 0x802 does not count. Of the kinds
    // with a high byte, 0x1800 counts while 0x1000 and 0x1600 do not.
    const struct
    {
        int16_t kind;
        bool fromTable;
    } kinds[] = {{0x1800, true}, {0x1000, false}, {0x1600, false}, {2, true},
                 {1, false},     {0x802, false},  {0, false}};
    for (const auto& k : kinds) {
        record.AxisKind = k.kind;
        EXPECT_EQ(Table<Stdcom>(record).AxisFromTable(), k.fromTable) << std::hex << k.kind;
    }
}

TEST(Table, AxisValueCountsFromStartAndCutsThroughAScalarWithoutDecimals)
{
    TableConst<Stdcom> record;
    record.Com = Record(false);
    record.Count = 8;
    record.AxisStart = 2.5;
    record.AxisStep = 0;
    // Without an index of 0 or more the SetAxisUser() calls below would have no effect and the
    // values would come out unconverted.
    record.AxisUserIndex = 0;
    Table<Stdcom> table(record);
    // A step of 0 advances by one site at a time.
    EXPECT_FLOAT_EQ(table.AxisValue(0), 2.5f);
    EXPECT_FLOAT_EQ(table.AxisValue(3), 5.5f);

    // An enabled scalar without decimals cuts toward zero, on both sides of it.
    const struct
    {
        float start;
        uint8_t enabled;
        uint8_t decimals;
        float value;
    } cases[] = {{2.7f, 1, 0, 2.0f},
                 {-2.7f, 1, 0, -2.0f},
                 {-2.7f, 1, 1, -2.7f},
                 {-2.7f, 0, 0, -2.7f},
                 {0.4f, 1, 0, 0.0f}};
    // -2.7 becomes -2 and not -3, so this is no rounding down. With one decimal, or with the
    // scalar disabled, the value passes through in full.
    for (const auto& c : cases) {
        record.AxisStart = c.start;
        Table<Stdcom> scaled(record);
        User scalar("S", "u", 1.0f, 0.0f, c.enabled, c.decimals, 0);
        scaled.SetAxisUser(&scalar);
        EXPECT_FLOAT_EQ(scaled.AxisValue(0), c.value)
            << c.start << " enabled " << int(c.enabled) << " decimals " << int(c.decimals);
    }

    // The scalar converts the value before the cut: 1.5 x 3 = 4.5 shows as 4.
    record.AxisStart = 1.5;
    record.AxisStep = 1;
    Table<Stdcom> tripled(record);
    User scalar("S", "u", 3.0f, 0.0f, 1, 0, 0);
    tripled.SetAxisUser(&scalar);
    EXPECT_FLOAT_EQ(tripled.AxisValue(0), 4.0f);
    // Site 1 gives (1.5 + 1) x 3 = 7.5, cut to 7. Cutting before scaling would give 2 x 3 = 6.
    EXPECT_FLOAT_EQ(tripled.AxisValue(1), 7.0f);
}

TEST(Map, CellsLieColumnByColumn)
{
    MapConst<Stdcom> record;
    record.Com = Record(true);
    record.XCount = 8;
    record.YCount = 4;
    const Map<Stdcom> map(record);
    Frame first{}, last{};
    // Cell (2, 3) is item 2 * 4 + 3 = 11, 22 bytes on.
    EXPECT_TRUE(map.FirstByteCommand(first.data(), 2, 3, 0x0102));
    EXPECT_TRUE(map.LastByteCommand(last.data(), 2, 3, 0x0102));
    // 22 is 0x16, and 0x10 + 0x16 = 0x26. The factor is YCount; with XCount in its place the cell
    // would be item 2 * 8 + 3 = 19.
    EXPECT_EQ(first, (Frame{WriteFlags, 0x26, 0, 0x01}));
    EXPECT_EQ(last, (Frame{WriteFlags, 0x27, 0, 0x02}));

    record.Com = Record(false);
    const Map<Stdcom> bytes(record);
    EXPECT_FALSE(bytes.FirstByteCommand(first.data(), 2, 3, 1));
    EXPECT_TRUE(bytes.LastByteCommand(last.data(), 2, 3, 0x99));
    EXPECT_EQ(last, (Frame{WriteFlags, 0x1B, 0, 0x99}));
}

TEST(Map, BuildsBothAxesAndLinksTheirUserScalars)
{
    const Map<Stdcom> map("Fuel", "ms", Stdcom(1, 0, 0, 1, 1, 1), 0.1f, 0.0f, 0, 0, 0, 1, 0, 0, 0,
                          0, 16, 0x1A00, 500.0f, 250.0f, 7, 12, 2, 10.0f, 5.0f, 8, 11, 22, 33, 44,
                          0, 25, -1, 2, -1, 0, -1, "#.#", 0);
    EXPECT_EQ(map.XCount(), 16);
    EXPECT_EQ(map.YCount(), 12);
    EXPECT_EQ(map.XAxisKindWord(), 0x1A00);
    // The kind is the low byte of the kind word 0x1A00. It is 0 here, so the high byte alone makes
    // this a table axis.
    EXPECT_EQ(map.XAxisKind(), 0x00);
    EXPECT_EQ(map.YAxisKind(), 2);
    EXPECT_TRUE(map.XAxisFromTable());
    EXPECT_TRUE(map.YAxisFromTable());
    EXPECT_FLOAT_EQ(map.XAxisStart(), 500.0f);
    EXPECT_FLOAT_EQ(map.YAxisStep(), 5.0f);
    EXPECT_EQ(map.XAxisIndex(), 7);
    EXPECT_EQ(map.YAxisIndex(), 8);
    EXPECT_TRUE(map.HasXAxisUser());
    EXPECT_EQ(map.XAxisUserIndex(), 2);
    EXPECT_FALSE(map.HasYAxisUser());
    EXPECT_EQ(map.YAxisUserIndex(), -1);
    EXPECT_TRUE(map.HasFormat());

    MapConst<Stdcom> record;
    record.XAxisStart = 1.5;
    record.YAxisUserIndex = 4;
    Map<Stdcom> fromRecord(record);
    EXPECT_EQ(fromRecord.XCount(), 1);
    EXPECT_FLOAT_EQ(fromRecord.XAxisStart(), 1.5f);
    EXPECT_FLOAT_EQ(fromRecord.XAxisStep(), 1.0f);
    User scalar("S", "u", 1.0f, 0.0f, 1, 0, 0);
    // Both axes are offered the same scalar, but only Y has a user index, so X stays without one.
    fromRecord.SetXAxisUser(&scalar);
    fromRecord.SetYAxisUser(&scalar);
    EXPECT_EQ(fromRecord.XAxisUser(), nullptr);
    EXPECT_EQ(fromRecord.YAxisUser(), &scalar);
}

TEST(DataStream, EntriesAreWordsHighByteFirst)
{
    // Byte order 0 in the definition: the stream is high byte first all the same.
    const DataStream<Stdcom> stream("Stream", "", Stdcom(2, 0x10, 0, 1, 1, 0), 1, 4);
    // The address was given with its word flag at 0; the stream makes itself a word item
    // regardless.
    EXPECT_TRUE(stream.IsWord());
    EXPECT_EQ(stream.EntryCount(), 4);
    EXPECT_FLOAT_EQ(stream.Scale(), 1.0f);
    EXPECT_FALSE(stream.HasUser());
    EXPECT_FALSE(stream.HasOptionList());
    Frame first{}, last{};
    EXPECT_TRUE(stream.FirstByteCommand(first.data(), 0xBEEF, 3));
    EXPECT_TRUE(stream.LastByteCommand(last.data(), 0xBEEF, 3));
    EXPECT_EQ(first, (Frame{WriteFlags, 0x16, 0, 0xBE}));
    EXPECT_EQ(last, (Frame{WriteFlags, 0x17, 0, 0xEF}));
    // Four entries are numbered 0 to 3, so 4 and -1 are refused before the frame is touched.
    Frame untouched{1, 2, 3, 4};
    EXPECT_FALSE(stream.FirstByteCommand(untouched.data(), 1, 4));
    EXPECT_FALSE(stream.LastByteCommand(untouched.data(), 1, 4));
    EXPECT_FALSE(stream.LastByteCommand(untouched.data(), 1, -1));
    EXPECT_EQ(untouched, (Frame{1, 2, 3, 4}));
}

TEST(ComStr, KeepsItsLength)
{
    const ComStr<Stdcom> text("Cal name", "", Stdcom(0, 0x40, 0, 1, 1, 1), 1.0f, 0.0f, 1, 0, 0, 0,
                              0, 0, 0, 0, 16, 0, 255, -1, 0, -1, "", 0);
    EXPECT_EQ(text.Length(), 16);
    EXPECT_EQ(text.Name(), "Cal name");
}

TEST(IdentByteCommand, AsksForTheIdentificationByteOnlyWithStdcomAddressing)
{
    Frame frame{};
    // The kind is passed in here instead of being taken from EcuKind, so no shared state has to be
    // set up first.
    EXPECT_TRUE(IdentByteCommand(frame.data(), 5, StdcomEcuKind));
    EXPECT_EQ(frame[0], 0xDF);
    EXPECT_EQ(frame[1], 5);
    Frame untouched{1, 2, 3, 4};
    EXPECT_FALSE(IdentByteCommand(untouched.data(), 5, 2));
    EXPECT_EQ(untouched, (Frame{1, 2, 3, 4}));
}

TEST(Region, EndsSizeMinusOneBytesOnAcrossThePage)
{
    // Exactly 20 characters with no closing zero: the region must stop reading at 20, and the y
    // shows that the last one is kept.
    const char name[20] = {'C', 'a', 'l', ' ', '1', 'x', 'x', 'x', 'x', 'x',
                           'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'y'};
    // The end is start + size - 1: 0x1F0 + 63 = 0x22F, so page 2 and low byte 0x2F.
    const Region<Stdcom> region(64, Stdcom(1, 0xF0, 1, 0, 0, 1), Stdcom(3, 0x07, 0, 0, 0, 1), name,
                                0);
    EXPECT_EQ(region.Start().Page(), 1);
    EXPECT_EQ(region.Start().Low(), 0xF0);
    // Bit 7 and the read flag were given as 0, and the region sets them on its start address. The
    // checksum address keeps its zeros, so its flag byte is just page 3.
    EXPECT_EQ(region.Start().Flag7(), 1);
    EXPECT_EQ(region.Start().IsRead(), 1);
    EXPECT_EQ(region.End().Page(), 2);
    EXPECT_EQ(region.End().Low(), 0x2F);
    EXPECT_EQ(region.End().IsWord(), 0);
    EXPECT_EQ(region.End().IsRead(), 1);
    EXPECT_EQ(region.ChecksumAddress().FlagByte(), 0x03);
    EXPECT_EQ(region.Name(), std::string(name, 20));

    // Both ends belong to the region: 0x1F0 and 0x22F are inside, 0x1EF and 0x230 are not. The
    // last row shares its low byte with the start, so the page must count too.
    const struct
    {
        uint8_t page, low;
        bool inside;
    } cases[] = {{1, 0xEF, false}, {1, 0xF0, true},  {2, 0x00, true},
                 {2, 0x2F, true},  {2, 0x30, false}, {0, 0xF0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(region.Contains(Stdcom(c.page, c.low, 1, 0, 0, 1)), c.inside)
            << int(c.page) << ":" << int(c.low);

    const Region<Stdcom> empty(0, Stdcom(1, 0xF0, 0, 1, 1, 1), Stdcom(), nullptr, 0);
    EXPECT_FALSE(empty.Contains(Stdcom(1, 0xF0, 0, 1, 1, 1)));
    EXPECT_EQ(empty.Name(), "");
}

TEST(ParamTbl, ReadsItsIndexesAndMendsFactorAndExtra)
{
    const int16_t indexes[] = {4, 9, 2};
    const int32_t header[2] = {7, -8};
    // The factor of 0 is replaced by 1, and the extra param of -5 becomes -1, which means none.
    const ParamTbl<Stdcom> table(3, indexes, -5, "Engine", header, 0.0);
    EXPECT_EQ(table.Name(), "Engine");
    EXPECT_EQ(table.Count(), 3);
    EXPECT_EQ(table.ParamAt(0), 4);
    EXPECT_EQ(table.ParamAt(2), 2);
    // Positions outside the three entries give -1, so a caller has to test the result before using
    // it as an index.
    EXPECT_EQ(table.ParamAt(3), -1);
    EXPECT_EQ(table.ParamAt(-1), -1);
    EXPECT_DOUBLE_EQ(table.Factor(), 1.0);
    EXPECT_EQ(table.ExtraParam(), -1);
    EXPECT_FALSE(table.HasExtraParam());
    EXPECT_EQ(table.Header(0), 7);
    EXPECT_EQ(table.Header(1), -8);

    const ParamTbl<Stdcom> other(0, nullptr, 6, "Empty", header, 2.5);
    EXPECT_EQ(other.Count(), 0);
    EXPECT_EQ(other.ParamAt(0), -1);
    EXPECT_DOUBLE_EQ(other.Factor(), 2.5);
    EXPECT_TRUE(other.HasExtraParam());
    EXPECT_EQ(other.ExtraParam(), 6);
}

TEST(Log, ClampsItsSettings)
{
    // Settings out of range are corrected, not refused. The settle time of -10 becomes 0. Widths
    // and the percentage run from 0 to 100, and a value on either side gives 100: both the 150 and
    // the -5. The name is cut to 20 characters.
    const Log log("A log channel name that is long", 3, 5, -10, 200, 150, -5, 7, 101, -1, -40.0,
                  90.0, 1);
    EXPECT_EQ(log.Name(), "A log channel name t");
    EXPECT_EQ(log.MapIndex(), 3);
    EXPECT_EQ(log.ValueParam(), 5);
    EXPECT_EQ(log.SettleTime(), 0);
    EXPECT_EQ(log.FullTime(), 200);
    EXPECT_EQ(log.CaptureWidth(), 100);
    EXPECT_EQ(log.FullWeightWidth(), 100);
    EXPECT_EQ(log.LogSwitch(), 1);
    EXPECT_EQ(log.LogPercent(), 100);
    EXPECT_FALSE(log.HasFilterParam());
    EXPECT_DOUBLE_EQ(log.FilterMin(), -40.0);
    EXPECT_DOUBLE_EQ(log.FilterMax(), 90.0);
    EXPECT_TRUE(log.Extended());
    EXPECT_DOUBLE_EQ(log.MaxAbsoluteChange(), 10.0);
    EXPECT_DOUBLE_EQ(log.MaxPercentChange(), 50.0);
    EXPECT_DOUBLE_EQ(log.MinAbsoluteChange(), 10.0);
    EXPECT_DOUBLE_EQ(log.MinPercentChange(), 50.0);

    Log other(log);
    const struct
    {
        int32_t logSwitch, storedSwitch;
        int16_t percent, storedPercent;
    } cases[] = {{-3, -3, 0, 0}, {0, 0, 100, 100}, {1, 1, 55, 55}, {2, 1, -1, 100}};
    // The switch is limited only upward: 2 becomes 1, but -3 is kept. One percent column serves
    // two setters because log percentage and capture width follow the same rule: 0 and 55 are
    // kept, -1 turns into 100.
    for (const auto& c : cases) {
        other.SetLogSwitch(c.logSwitch);
        other.SetLogPercent(c.percent);
        other.SetCaptureWidth(c.percent);
        EXPECT_EQ(other.LogSwitch(), c.storedSwitch);
        EXPECT_EQ(other.LogPercent(), c.storedPercent);
        EXPECT_EQ(other.CaptureWidth(), c.storedPercent);
    }
    other.SetFilterParam(4);
    EXPECT_TRUE(other.HasFilterParam());
    EXPECT_EQ(other.FilterParam(), 4);
}

TEST(Log, TakesEverySettingFromItsRecord)
{
    LogConst record;
    record.Name = "Lambda";
    record.MapIndex = 2;
    record.SettleTime = 30;
    // Becomes 0, so a log built from a record gets the same lower limit on its times as one built
    // from arguments.
    record.FullTime = -1;
    record.CaptureWidth = 40;
    record.FilterParam = 8;
    record.MaxAbsoluteChange = 3.0;
    record.MinPercentChange = 7.5;
    const Log log(record);
    EXPECT_EQ(log.Name(), "Lambda");
    EXPECT_EQ(log.MapIndex(), 2);
    EXPECT_EQ(log.SettleTime(), 30);
    EXPECT_EQ(log.FullTime(), 0);
    EXPECT_EQ(log.CaptureWidth(), 40);
    EXPECT_TRUE(log.HasFilterParam());
    EXPECT_DOUBLE_EQ(log.MaxAbsoluteChange(), 3.0);
    EXPECT_DOUBLE_EQ(log.MaxPercentChange(), 50.0);
    EXPECT_DOUBLE_EQ(log.MinPercentChange(), 7.5);
}
