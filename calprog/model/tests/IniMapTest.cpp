/*
 * Checks the in-memory calibration image: how options, table cells, map cells, log cells and names
 * map to region bytes, and what happens to cell states and undo records on the way. Most cases
 * build the same small definition with MakeDefinition and lay an Image over it, and the image
 * keeps using that definition, so the definition is declared first and destroyed last. Writes go
 * in through the item calls and are then checked against the raw region bytes, the states or the
 * open undo step. The last tests cover the string map and the colour functions on their own.
 */
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/tests/IniFixture.h"
#include "calprog/services/tests/TestServices.h"

#include <gtest/gtest.h>

#include <bit>
#include <stdexcept>
#include <vector>

using namespace qyr::model;

using namespace fixture;

namespace {

using Image = IniMap<Stdcom>;

// Region 0 covers 0x100..0x13F, region 1 0x200..0x202, region 2 the single byte 0x300.
// Option 3 and table 2 start on the last byte of region 0, so their second byte lies
// outside it.
std::unique_ptr<Ini<Stdcom>> MakeDefinition(int order = 1)
{
    // The counts must cover the slots filled below: 2 maps, 3 tables and 4 options.
    auto d = std::make_unique<Ini<Stdcom>>("TEST", "1.00", 2, 3, 4, 0);
    // An order of 1 puts the high byte of a word first, 0 the low byte.
    d->SetBigEndian(uint8_t(order));
    d->SetRegionCount(3);
    d->SetRegion(0, MakeRegion(1, 0x00, 0x40));
    d->SetRegion(1, MakeRegion(2, 0x00, 3));
    d->SetRegion(2, MakeRegion(3, 0x00, 1));
    d->SetOption(0, MakeOption("Byte", Byte(1, 0x00)));
    d->SetOption(1, MakeOption("Word", Word(1, 0x02)));
    // Mask 0x0C covers bits 2 and 3 of the byte at 0x104.
    d->SetOption(2, MakeOption("Bits", Byte(1, 0x04), 0x0C));
    d->SetOption(3, MakeOption("Straddle", Word(1, 0x3F)));
    d->SetTable(0, MakeTable("Words", Word(1, 0x10), 4));
    d->SetTable(1, MakeTable("Bytes", Byte(1, 0x38), 9)); // runs one byte past region 0
    d->SetTable(2, MakeTable("Last", Word(1, 0x3F), 1));
    // Two columns of three words take 12 bytes, 0x120..0x12B. Cells of one x lie together, so cell
    // (x, y) has index x * 3 + y.
    d->SetMap(0, MakeMap("Fuel", Word(1, 0x20), 2, 3));
    d->SetMap(1, MakeMap("Flags", Byte(1, 0x30), 2, 2, 0x30));
    d->SetLogCount(4);
    // The four channels differ on purpose: an extended one on map 0, one with no map, one whose
    // map index 7 is past the two maps, and a plain one on map 1.
    d->SetLog(0, MakeLog("Extended", 0, true));
    d->SetLog(1, MakeLog("None", -1, true));
    d->SetLog(2, MakeLog("Nowhere", 7, true));
    d->SetLog(3, MakeLog("Plain", 1, false));
    d->SetCalNameAddress(Byte(2, 0x00));
    d->SetCalNameLength(3);
    d->SetHasDataStream(1);
    d->SetDataStream(std::make_unique<DataStream<Stdcom>>("Stream", "", Byte(1, 0x0C), 1, 2));
    return d;
}

// Copies part of a region as ints so that it compares with a plain list of numbers. The range is
// not checked, so from + count must stay within the region.
std::vector<int> Bytes(const Image& image, int region, int from, int count)
{
    const auto data = image.RegionData(region);
    return std::vector<int>(data.begin() + from, data.begin() + from + count);
}

// A plain copy of one undo record. The defaulted comparison lets whole lists be checked with
// EXPECT_EQ, which covers order and number as well as content. In the lists below, kind is 0 for
// an option, 1 for a table and 2 for a map.
struct Change
{
    int kind;
    int item;
    int address;
    int before;
    int after;
    bool word;
    bool operator==(const Change&) const = default;
};

// Lists the records of the current undo step in the order they were made, without moving the undo
// position.
std::vector<Change> OpenStep(Image& image)
{
    std::vector<Change> changes;
    const Undo& undo = image.GetUndo();
    // With no steps there is no current one to look up, so the empty list is returned first.
    if (undo.StepCount() == 0)
        return changes;
    const UndoVector* step = undo.Step(undo.CurrentIndex());
    for (std::size_t i = 0; i < step->Count(); ++i) {
        const UndoData& d = step->At(i);
        changes.push_back(
            {d.kind, d.item, d.address.Address(), d.before, d.after, d.address.IsWord() != 0});
    }
    return changes;
}

// What undo does with a step: each recorded byte goes back to its before-byte.
void Revert(Image& image)
{
    // StepBack both moves the undo position and hands out the step to restore. The ASSERT macros
    // need a void function, and a failure leaves only this helper, so the calling test goes on to
    // its own checks.
    UndoVector* step = image.GetUndo().StepBack();
    ASSERT_NE(step, nullptr);
    for (const UndoData* d = step->First(); d; d = step->Next())
        ASSERT_TRUE(image.SetByteAndState(d->address, d->before, CellState::Undone));
}

} // namespace

// Sets the baseline the other tests build on: zero bytes, state 0, no undo steps and no notes.
TEST(IniMap, ANewImageReadsZeroUnchangedEverywhere)
{
    auto d = MakeDefinition();
    Image image(d.get());
    // Starting at -1 shows that the reads really store a zero.
    int raw = -1, state = -1;
    EXPECT_TRUE(image.ReadOption(*d->GetOption(1), raw));
    EXPECT_EQ(raw, 0);
    EXPECT_TRUE(image.ReadTableCell(*d->GetTable(0), 3, raw, &state));
    EXPECT_EQ(raw, 0);
    EXPECT_EQ(state, CellState::Unchanged);
    EXPECT_TRUE(image.ReadMapCell(*d->GetMap(0), 1, 2, raw, &state));
    EXPECT_EQ(raw + state, 0);
    EXPECT_EQ(image.Notes(), "");
    // Notes that were never set have size 0, whereas notes set to an empty text have size 1.
    EXPECT_EQ(image.NotesSize(), 0);
    EXPECT_EQ(image.StringKey(0), "");
    EXPECT_EQ(image.StringValue(-1), "");
    EXPECT_EQ(image.ByteOrder(), 1);
    EXPECT_EQ(image.RegionData(0).size(), 0x40u);
    EXPECT_EQ(image.RegionReference(1).size(), 3u);
    EXPECT_EQ(image.RegionStates(2).size(), 1u);
    // Region 3 is one past the last; it gives an empty view instead of failing.
    EXPECT_TRUE(image.RegionData(3).empty());
    EXPECT_EQ(image.UserScalarRecordAt(31).multiplier, 1.0f);
    EXPECT_EQ(image.UserScalarRecordAt(0).units[0], 0);
    EXPECT_EQ(image.GetUndo().StepCount(), 0);
}

// A channel gets log storage when its map index names an existing map, and the block is sized by
// that map's cells.
TEST(IniMap, LogBlocksExistOnlyForChannelsWithAMap)
{
    auto d = MakeDefinition();
    Image image(d.get());
    const struct
    {
        // Channel 0 gathers on the 2 x 3 map, so it has 6 cells; channel 3 gathers on the 2 x 2
        // map, so it has 4. Index -1 and index 7 both give none.
        int channel;
        int cells;
        bool targets;
    } cases[] = {{0, 6, true}, {1, 0, false}, {2, 0, false}, {3, 4, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(image.LogCells(c.channel), c.cells) << c.channel;
        // A cell takes 8 value bytes and 1 state byte, and in an extended channel 2 target bytes
        // and 4 extra bytes more. Channel 0 thus has 48, 6, 12 and 24 bytes.
        EXPECT_EQ(image.LogValuesSize(c.channel), 8 * c.cells) << c.channel;
        EXPECT_EQ(image.LogValues(c.channel).size(), 8u * c.cells) << c.channel;
        EXPECT_EQ(image.LogStates(c.channel).size(), std::size_t(c.cells)) << c.channel;
        EXPECT_EQ(image.LogTargets(c.channel).size(), c.targets ? 2u * c.cells : 0u);
        EXPECT_EQ(image.LogExtra(c.channel).size(), c.targets ? 4u * c.cells : 0u);
    }
    float value = 0, weight = 0;
    EXPECT_FALSE(image.GetLogCell(1, 0, 0, value, weight));
    EXPECT_FALSE(image.GetLogCell(2, 0, 0, value, weight));
    // Channel 4 is past the last log and is refused like a channel without a map.
    EXPECT_FALSE(image.GetLogCell(4, 0, 0, value, weight));
}

// The sizes are checked while the image is built, because the log blocks are allocated there.
TEST(IniMap, ImpossibleLogMapSizesFailTheConstruction)
{
    const struct
    {
        // The last pair multiplies to 2 to the power of 32, which wraps to 0 in 32 bits, so a
        // check on a wrapped product would let it through. 100 x 100 is 10000 cells, which is
        // refused although both counts are positive.
        int x;
        int y;
    } bad[] = {{-1, 4}, {4, -1}, {100, 100}, {65536, 65536}};
    for (const auto& b : bad) {
        auto d = MakeDefinition();
        // Map 1 is the one that log 3 gathers on, so replacing it changes the size of that log's
        // block.
        d->SetMap(1, MakeMap("Huge", Byte(1, 0x30), b.x, b.y));
        EXPECT_THROW(Image image(d.get()), std::runtime_error) << b.x << " x " << b.y;
        // The same map without a log that gathers on it allocates nothing and passes.
        d->GetLog(3)->SetMapIndex(-1);
        EXPECT_NO_THROW(Image image(d.get()));
    }
}

TEST(IniMap, SixteenBitValuesLieInTheDefinitionsByteOrder)
{
    // The stream column is what the same two stored bytes give when they are read high byte first.
    const struct
    {
        int order;
        std::vector<int> bytes;
        int stream;
    } cases[] = {{1, {0x12, 0x34}, 0x1234}, {0, {0x34, 0x12}, 0x3412}};
    for (const auto& c : cases) {
        auto d = MakeDefinition(c.order);
        Image image(d.get());
        ASSERT_TRUE(image.WriteOption(*d->GetOption(1), 0x1234, 1));
        // Cell 2 of a word table lies 4 bytes on: 0x110 + 4 = 0x114, offset 0x14 in region 0.
        ASSERT_TRUE(image.WriteTableCell(*d->GetTable(0), 2, 0x1234, CellState::Changed, 0));
        ASSERT_TRUE(image.WriteMapCell(*d->GetMap(0), 1, 2, 0x1234, CellState::Changed, 0));
        EXPECT_EQ(Bytes(image, 0, 0x02, 2), c.bytes) << c.order;
        EXPECT_EQ(Bytes(image, 0, 0x14, 2), c.bytes) << c.order;
        // Cell (1, 2) of a map with 3 rows is cell 5, 10 bytes on.
        EXPECT_EQ(Bytes(image, 0, 0x2A, 2), c.bytes) << c.order;

        int raw = 0, state = -1;
        EXPECT_TRUE(image.ReadOption(*d->GetOption(1), raw));
        EXPECT_EQ(raw, 0x1234);
        EXPECT_TRUE(image.ReadTableCell(*d->GetTable(0), 2, raw, &state));
        EXPECT_EQ(raw, 0x1234);
        EXPECT_EQ(state, CellState::Changed);
        EXPECT_TRUE(image.ReadMapCell(*d->GetMap(0), 1, 2, raw));
        EXPECT_EQ(raw, 0x1234);
        // Stream words are high byte first whatever the byte order: the same two bytes at
        // entry 1 (0x10E) read as 0x1234 only when they lie high byte first.
        const uint8_t stored[] = {uint8_t(c.bytes[0]), uint8_t(c.bytes[1])};
        // The bytes are put in place directly, so the stream read is tested without depending on
        // an item write.
        ASSERT_TRUE(image.SetRegionData(0, stored, 0x0E, 2));
        EXPECT_TRUE(image.ReadStreamWord(*d->GetDataStream(), 1, raw));
        EXPECT_EQ(raw, c.stream) << c.order;
        // Entry 40 would start at 0x10C + 80 = 0x15C, past the end of region 0 at 0x13F.
        EXPECT_FALSE(image.ReadStreamWord(*d->GetDataStream(), 40, raw));
    }
}

// A 16-bit write leaves two one-byte records, first address first, so undo can put bytes back
// without knowing the byte order.
TEST(IniMap, SixteenBitChangesAreRecordedAsSingleBytesAndUndoRestoresThem)
{
    for (int order : {1, 0}) {
        auto d = MakeDefinition(order);
        Image image(d.get());
        // The two old bytes differ, so a restore that swapped them would show.
        const uint8_t before[] = {0xA1, 0xB2};
        image.SetRegionData(0, before, 0x02, 2);
        image.SetRegionData(0, before, 0x12, 2);
        image.SetRegionData(0, before, 0x22, 2);

        // The three writes land in one open step, which is why the list below holds six records.
        ASSERT_TRUE(image.WriteOption(*d->GetOption(1), 0x1234, 1));
        ASSERT_TRUE(image.WriteTableCell(*d->GetTable(0), 1, 0x5678, CellState::Changed, 0));
        ASSERT_TRUE(image.WriteMapCell(*d->GetMap(0), 0, 1, 0x9ABC, CellState::Changed, 0));
        // The names ending in 1 are the bytes at the lower address: the high byte for order 1, the
        // low byte for order 0.
        const int o1 = order ? 0x12 : 0x34, o2 = order ? 0x34 : 0x12;
        const int t1 = order ? 0x56 : 0x78, t2 = order ? 0x78 : 0x56;
        const int m1 = order ? 0x9A : 0xBC, m2 = order ? 0xBC : 0x9A;
        const std::vector<Change> expected = {
            {0, 1, 0x102, 0xA1, o1, false}, {0, 1, 0x103, 0xB2, o2, false},
            {1, 0, 0x112, 0xA1, t1, false}, {1, 0, 0x113, 0xB2, t2, false},
            {2, 0, 0x122, 0xA1, m1, false}, {2, 0, 0x123, 0xB2, m2, false}};
        EXPECT_EQ(OpenStep(image), expected) << order;

        // The records cover six different addresses, so restoring them from first to last gives
        // the old image. Had a byte been recorded twice, this order would leave the later
        // before-value in place.
        Revert(image);
        EXPECT_EQ(Bytes(image, 0, 0x02, 2), (std::vector<int>{0xA1, 0xB2}));
        EXPECT_EQ(Bytes(image, 0, 0x12, 2), (std::vector<int>{0xA1, 0xB2}));
        EXPECT_EQ(Bytes(image, 0, 0x22, 2), (std::vector<int>{0xA1, 0xB2}));
    }
}

// The last argument is the item's index in the undo record. With -1 the write still takes place
// but opens no step.
TEST(IniMap, AnUndoIndexOfMinusOneRecordsNothing)
{
    auto d = MakeDefinition();
    Image image(d.get());
    EXPECT_TRUE(image.WriteOption(*d->GetOption(0), 7, -1));
    EXPECT_TRUE(image.WriteTableCell(*d->GetTable(0), 0, 7, CellState::Changed, -1));
    EXPECT_TRUE(image.WriteMapCell(*d->GetMap(1), 0, 0, 7, CellState::Changed, -1));
    EXPECT_EQ(image.GetUndo().StepCount(), 0);
    int raw = 0;
    image.ReadOption(*d->GetOption(0), raw);
    EXPECT_EQ(raw, 7);
}

TEST(IniMap, BitFieldWritesMergeUnderTheMaskAndRecordTheWholeByte)
{
    auto d = MakeDefinition();
    Image image(d.get());
    // The surrounding bits are set up with a region write, which leaves no undo record; the list
    // at the end therefore holds just the two item writes.
    ASSERT_TRUE(image.SetRegionByte(0, 0x04, 0x81, 0));
    // 0x81 keeps its bits outside mask 0x0C, and the bits inside come from the new value: 0x81 |
    // (0xFF & 0x0C) = 0x8D.
    EXPECT_EQ(image.MergeBitField(*d->GetOption(2), 0xFF), 0x8D);
    // Without a bit field the value comes back as given, not even cut to a byte.
    EXPECT_EQ(image.MergeBitField(*d->GetOption(0), 0x1FF), 0x1FF); // not a bit field

    ASSERT_TRUE(image.WriteOption(*d->GetOption(2), 0xFF, 2));
    EXPECT_EQ(Bytes(image, 0, 0x04, 1), std::vector<int>{0x8D});

    // A bit-field map cell is recorded as a map change, so undo refreshes the map.
    ASSERT_TRUE(image.SetRegionByte(0, 0x33, 0x81, 0));
    // Cell (1, 1) of the 2 x 2 byte map is cell 3, at 0x133. Mask 0x30 turns 0x81 into 0xB1.
    ASSERT_TRUE(image.WriteMapCell(*d->GetMap(1), 1, 1, 0xFF, CellState::Changed, 1));
    EXPECT_EQ(Bytes(image, 0, 0x33, 1), std::vector<int>{0xB1});
    // The before and after values are whole bytes, not masked fields, so undo can store them
    // directly.
    const std::vector<Change> expected = {{0, 2, 0x104, 0x81, 0x8D, false},
                                          {2, 1, 0x133, 0x81, 0xB1, false}};
    EXPECT_EQ(OpenStep(image), expected);
}

// States 0 to 6 are stored as given, other numbers become 7, and KeepState leaves the stored state
// alone.
TEST(IniMap, CellStatesKeepOnOneHundredAndStoreSevenOutsideTheStates)
{
    auto d = MakeDefinition();
    Image image(d.get());
    const Table<Stdcom>& table = *d->GetTable(0);
    const struct
    {
        // The rows depend on each other: a KeepState row expects the state left by the row before
        // it, so they must stay in this order.
        int written;
        int read;
    } cases[] = {{3, 3}, {KeepState, 3}, {9, 7}, {KeepState, 7}, {6, 6}, {-1, 7}, {0, 0}};
    for (const auto& c : cases) {
        ASSERT_TRUE(image.WriteTableCell(table, 1, 0x10, c.written, 0));
        int raw = 0, state = -1;
        image.ReadTableCell(table, 1, raw, &state);
        EXPECT_EQ(state, c.read) << c.written;
        // The state lies at the cell's first byte only.
        EXPECT_EQ(image.RegionStates(0)[0x13], 0) << c.written;
    }
    // Option writes never touch the state.
    image.SetRegionByte(0, 0x00, 0, CellState::Pasted);
    image.WriteOption(*d->GetOption(0), 5, 0);
    EXPECT_EQ(image.RegionStates(0)[0x00], CellState::Pasted);

    // Any stored byte above 6 reads as 7; the raw setter stores it as given.
    ASSERT_TRUE(image.SetByteAndState(Byte(1, 0x20), 0x42, 200));
    EXPECT_EQ(image.RegionStates(0)[0x20], 200);
    int raw = 0, state = -1;
    image.ReadMapCell(*d->GetMap(0), 0, 0, raw, &state);
    EXPECT_EQ(state, 7);
    uint8_t byte = 0;
    // A word address is read here as the single byte it starts at.
    EXPECT_TRUE(image.ReadByteAndState(Word(1, 0x20), byte, &state));
    EXPECT_EQ(byte, 0x42);
    EXPECT_EQ(state, 7);
    // 0x140 is the first address past region 0 and 0x0FF the last one before it; neither belongs
    // to a region.
    EXPECT_FALSE(image.ReadByteAndState(Byte(1, 0x40), byte));
    EXPECT_FALSE(image.SetByteAndState(Byte(0, 0xFF), 1, 0));
}

// A refused write changes nothing: not the part that would fit, not the state, and no undo step is
// opened.
TEST(IniMap, ValuesAcrossARegionEndOrOutsideTheItemAreRefused)
{
    auto d = MakeDefinition();
    Image image(d.get());
    // Marks the one byte of the straddling word that does lie in the region, so a half-finished
    // write would show below.
    image.SetRegionByte(0, 0x3F, 0x5A, CellState::Calibrated);
    int raw = 0;
    EXPECT_FALSE(image.WriteOption(*d->GetOption(3), 0x1234, 3));
    EXPECT_FALSE(image.ReadOption(*d->GetOption(3), raw));
    EXPECT_FALSE(image.WriteTableCell(*d->GetTable(2), 0, 0x1234, CellState::Changed, 2));
    EXPECT_FALSE(image.ReadTableCell(*d->GetTable(2), 0, raw));
    EXPECT_EQ(Bytes(image, 0, 0x3F, 1), std::vector<int>{0x5A});
    EXPECT_EQ(image.RegionStates(0)[0x3F], CellState::Calibrated);

    // Cells outside the item, and a byte table cell past the region.
    EXPECT_FALSE(image.WriteTableCell(*d->GetTable(0), 4, 1, CellState::Changed, 0));
    EXPECT_FALSE(image.ReadTableCell(*d->GetTable(0), 4, raw));
    EXPECT_FALSE(image.WriteMapCell(*d->GetMap(0), 2, 0, 1, CellState::Changed, 0));
    // Each coordinate is checked on its own: (0, 3) would give index 3, which is the valid cell
    // (1, 0).
    EXPECT_FALSE(image.WriteMapCell(*d->GetMap(0), 0, 3, 1, CellState::Changed, 0));
    EXPECT_FALSE(image.ReadMapCell(*d->GetMap(0), 0, 3, raw));
    // Cell 8 would lie at 0x140, just outside; cell 7 at 0x13F is the last that fits. That
    // successful write passes -1, so the step count below stays 0 unless a refused write recorded
    // something.
    EXPECT_FALSE(image.WriteTableCell(*d->GetTable(1), 8, 1, CellState::Changed, 1));
    EXPECT_TRUE(image.WriteTableCell(*d->GetTable(1), 7, 1, CellState::Changed, -1));
    EXPECT_FALSE(image.ClearTableCellState(*d->GetTable(1), 8));
    EXPECT_EQ(image.GetUndo().StepCount(), 0);
}

// Resetting goes cell by cell and touches the state of a word's first byte, since that is where a
// cell's state is kept.
TEST(IniMap, ResetTableStatesClearsTheFirstByteOfEveryCell)
{
    auto d = MakeDefinition();
    Image image(d.get());
    const Table<Stdcom>& words = *d->GetTable(0);
    for (unsigned n = 0; n < 4; ++n)
        image.WriteTableCell(words, n, 1, CellState::Changed, -1);
    // Plants a state on the second byte of cell 0, which the reset must step over.
    image.SetByteAndState(Byte(1, 0x11), 0, CellState::Pasted);
    image.SetByteAndState(Byte(1, 0x18), 0, CellState::Pasted); // just after the table
    ASSERT_TRUE(image.ResetTableStates(words));
    const auto states = image.RegionStates(0);
    // The nine entries are the states of 0x110..0x118: the table's eight bytes and the one after
    // it.
    EXPECT_EQ(std::vector<int>(states.begin() + 0x10, states.begin() + 0x19),
              (std::vector<int>{0, CellState::Pasted, 0, 0, 0, 0, 0, 0, CellState::Pasted}));

    // A table whose last byte lies past the region is left alone.
    image.WriteTableCell(*d->GetTable(1), 0, 1, CellState::Changed, -1);
    // The nine-byte table ends at 0x140, so nothing is reset, not even the cells that do fit.
    EXPECT_FALSE(image.ResetTableStates(*d->GetTable(1)));
    EXPECT_EQ(image.RegionStates(0)[0x38], CellState::Changed);

    // Cell 2 has its state at 0x110 + 2 * 2 = 0x114.
    image.WriteTableCell(words, 2, 1, CellState::Optimised, -1);
    EXPECT_TRUE(image.ClearTableCellState(words, 2));
    EXPECT_EQ(image.RegionStates(0)[0x14], CellState::Unchanged);
}

TEST(IniMap, ResetMapStatesClearsTheFirstByteOfEveryCellAndNothingOutside)
{
    auto d = MakeDefinition();
    Image image(d.get());
    const Map<Stdcom>& fuel = *d->GetMap(0); // words at 0x20, 2 x 3 cells
    for (unsigned x = 0; x < 2; ++x)
        for (unsigned y = 0; y < 3; ++y)
            image.WriteMapCell(fuel, x, y, 1, CellState::Changed, -1);
    image.SetByteAndState(Byte(1, 0x1F), 0, CellState::Pasted); // just before the map
    image.SetByteAndState(Byte(1, 0x21), 0, CellState::Pasted); // a second byte
    image.SetByteAndState(Byte(1, 0x2C), 0, CellState::Pasted); // just after the map
    ASSERT_TRUE(image.ResetMapStates(fuel));
    // This is a view of the image's own states, not a copy, so the later checks see the writes
    // made after this line.
    const auto states = image.RegionStates(0);
    const int P = CellState::Pasted;
    // The 14 entries are the states of 0x11F..0x12C. The three planted ones survive at 0x11F,
    // 0x121 and 0x12C.
    EXPECT_EQ(std::vector<int>(states.begin() + 0x1F, states.begin() + 0x2D),
              (std::vector<int>{P, 0, P, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, P}));

    // One cell: x * YCount + y cells from the map's address.
    image.WriteMapCell(fuel, 1, 1, 1, CellState::Optimised, -1);
    // Cell (1, 1) is cell 1 * 3 + 1 = 4, and 4 words on from 0x120 is 0x128.
    EXPECT_EQ(states[0x28], CellState::Optimised);
    EXPECT_TRUE(image.ResetMapCellState(fuel, 1, 1));
    EXPECT_EQ(states[0x28], CellState::Unchanged);
    EXPECT_FALSE(image.ResetMapCellState(fuel, 2, 0));
    EXPECT_FALSE(image.ResetMapCellState(fuel, 0, 3));

    // A map that runs past its region is left alone.
    auto past = MakeMap("Past", Byte(1, 0x3E), 2, 2);
    image.SetByteAndState(Byte(1, 0x3E), 0, CellState::Changed);
    EXPECT_FALSE(image.ResetMapStates(*past));
    EXPECT_EQ(states[0x3E], CellState::Changed);
}

// The comparison sets the image's value against its reference and gives the direction and the size
// of the change separately.
TEST(IniMap, CompareMapCellGivesSignDifferenceAndStateInEitherByteOrder)
{
    for (const int order : {1, 0}) {
        SCOPED_TRACE(order);
        auto d = MakeDefinition(order);
        const Map<Stdcom>& fuel = *d->GetMap(0);
        Image loaded(d.get());
        loaded.WriteMapCell(fuel, 0, 0, 0x0100, CellState::Unchanged, -1);
        loaded.WriteMapCell(fuel, 1, 2, 0x0203, CellState::Unchanged, -1);
        // Building an image from another one takes that image's data as the reference, so later
        // writes to the new image show up as differences.
        Image image(&loaded); // loaded is now the reference
        image.WriteMapCell(fuel, 0, 0, 0x00FF, CellState::Changed, -1); // across the byte
        image.WriteMapCell(fuel, 1, 2, 0x0303, CellState::Pasted, -1);

        // The 9s are values that none of the comparisons should return, so a result left unset
        // would show.
        int sign = 9, difference = 9, state = 9;
        // From 0x0100 to 0x00FF both bytes change, yet the value drops by 1. The difference must
        // therefore come from whole words put together in the right byte order, not from byte
        // pairs.
        ASSERT_TRUE(image.CompareMapCell(fuel, 0, 0, sign, difference, state));
        EXPECT_EQ(std::vector<int>({sign, difference, state}),
                  (std::vector<int>{-1, 1, CellState::Changed}));
        ASSERT_TRUE(image.CompareMapCell(fuel, 1, 2, sign, difference, state));
        // 0x0303 - 0x0203 = 0x100, a rise, so the sign is 1.
        EXPECT_EQ(std::vector<int>({sign, difference, state}),
                  (std::vector<int>{1, 0x100, CellState::Pasted}));
        ASSERT_TRUE(image.CompareMapCell(fuel, 1, 0, sign, difference, state));
        EXPECT_EQ(std::vector<int>({sign, difference, state}), (std::vector<int>{0, 0, 0}));
        EXPECT_FALSE(image.CompareMapCell(fuel, 2, 0, sign, difference, state));
    }
}

// The sum is kept to 8 bits and stops before the region's last byte.
TEST(IniMap, RegionChecksumLeavesTheLastByteOut)
{
    auto d = MakeDefinition();
    Image image(d.get());
    const uint8_t bytes[] = {0xFF, 0x02, 0x07};
    ASSERT_TRUE(image.SetRegionData(1, bytes, 0, 3));
    // Starts at a value that is not expected, so a call that stores nothing would fail.
    uint8_t sum = 0xEE;
    EXPECT_TRUE(image.RegionChecksum(1, sum));
    // 0xFF + 0x02 = 0x101, cut to 0x01. Counting the last byte, 0x07, would give 0x08.
    EXPECT_EQ(sum, 0x01);
    // A one-byte region has nothing left to add, so its sum is 0 whatever the byte holds.
    image.SetRegionByte(2, 0, 0x77, 0);
    EXPECT_TRUE(image.RegionChecksum(2, sum));
    EXPECT_EQ(sum, 0);
    EXPECT_FALSE(image.RegionChecksum(3, sum));
    EXPECT_FALSE(image.RegionChecksum(-1, sum));
}

TEST(IniMap, RegionSettersCheckIndexOffsetAndCount)
{
    auto d = MakeDefinition();
    Image image(d.get());
    EXPECT_TRUE(image.SetRegionByte(0, 0x3F, 9, CellState::Changed));
    EXPECT_FALSE(image.SetRegionByte(0, 0x40, 9, CellState::Changed));
    EXPECT_FALSE(image.SetRegionByte(3, 0, 9, CellState::Changed));
    // The rule of 7 applies, KeepState does not.
    EXPECT_TRUE(image.SetRegionByte(0, 0x3E, 9, KeepState));
    EXPECT_EQ(image.RegionStates(0)[0x3E], 7);

    const uint8_t two[] = {0xAA, 0xBB};
    EXPECT_TRUE(image.SetRegionData(0, two, 4, 2));
    // The neighbours at offsets 3 and 6 are read too, to show that just two bytes changed.
    EXPECT_EQ(Bytes(image, 0, 3, 4), (std::vector<int>{0, 0xAA, 0xBB, 0}));
    EXPECT_TRUE(image.SetRegionStates(0, two, 0x3E, 2));
    // The block setter stores states as given, so 0xBB is not turned into 7.
    EXPECT_EQ(image.RegionStates(0)[0x3F], 0xBB);
    EXPECT_FALSE(image.SetRegionData(0, two, 0x3F, 2));
    // An offset equal to the region's size is refused even for a count of 0.
    EXPECT_FALSE(image.SetRegionData(0, two, 0x40, 0));
    EXPECT_FALSE(image.SetRegionStates(3, two, 0, 1));
    EXPECT_TRUE(image.SetRegionData(2, two, 0, 1));
    EXPECT_EQ(Bytes(image, 2, 0, 1), std::vector<int>{0xAA});
}

// Covers the three parts of a log cell, its state rules and limits, and the targets.
TEST(IniMap, LogCellsHoldValueWeightAndState)
{
    auto d = MakeDefinition();
    Image image(d.get());
    ASSERT_TRUE(image.SetLogCell(0, 1, 2, 12.5f, 0.75f, CellState::Calibrated));
    float value = 0, weight = 0;
    int state = -1;
    ASSERT_TRUE(image.GetLogCell(0, 1, 2, value, weight, &state));
    EXPECT_EQ(value, 12.5f);
    EXPECT_EQ(weight, 0.75f);
    EXPECT_EQ(state, CellState::Calibrated);
    // Cell (1, 2) of a map with 3 rows is cell 5: value then weight, little-endian.
    const auto bytes = image.LogValues(0);
    // The bit pattern is 0x41480000, so the lowest of the four bytes holds 0x00 and the highest
    // 0x41.
    const uint32_t bits = std::bit_cast<uint32_t>(12.5f);
    // Cell 5 starts at 5 * 8 = 40; its value takes bytes 40..43 and its weight the four after
    // them.
    EXPECT_EQ(bytes[40], bits & 0xFF);
    EXPECT_EQ(bytes[43], bits >> 24);
    EXPECT_EQ(image.LogStates(0)[5], CellState::Calibrated);

    // KeepState holds back the state alone; value and weight are still replaced.
    EXPECT_TRUE(image.SetLogCell(0, 1, 2, 1.0f, 1.0f, KeepState));
    image.GetLogCell(0, 1, 2, value, weight, &state);
    EXPECT_EQ(state, CellState::Calibrated);
    EXPECT_EQ(value, 1.0f);
    EXPECT_TRUE(image.SetLogCell(0, 1, 2, 1.0f, 1.0f, 12));
    image.GetLogCell(0, 1, 2, value, weight, &state);
    EXPECT_EQ(state, 7);

    EXPECT_FALSE(image.SetLogCell(0, 2, 0, 1.0f, 1.0f, 0));
    EXPECT_FALSE(image.SetLogCell(0, 0, 3, 1.0f, 1.0f, 0));
    // Channel 1 has no map and so no cells to write.
    EXPECT_FALSE(image.SetLogCell(1, 0, 0, 1.0f, 1.0f, 0));
    EXPECT_FALSE(image.GetLogCell(0, 0, 3, value, weight));

    // Targets only for extended channels, signed.
    int target = 0;
    EXPECT_TRUE(image.SetLogTarget(0, 1, 0, -5));
    EXPECT_TRUE(image.GetLogTarget(0, 1, 0, target));
    EXPECT_EQ(target, -5);
    // Cell (1, 0) is cell 3, at bytes 6 and 7. -5 is 0xFFFB, stored low byte first although this
    // definition's own words are high byte first.
    EXPECT_EQ(image.LogTargets(0)[6], 0xFB);
    EXPECT_EQ(image.LogTargets(0)[7], 0xFF);
    EXPECT_FALSE(image.SetLogTarget(3, 0, 0, 1));
    EXPECT_FALSE(image.GetLogTarget(3, 0, 0, target));
    EXPECT_FALSE(image.GetLogTarget(0, 2, 0, target));
}

// Name bytes are counted from 0x200, the start of region 1. Writing them leaves undo and cell
// states alone.
TEST(IniMap, CalibrationNameBytesLieAtTheCalNameAddress)
{
    auto d = MakeDefinition();
    Image image(d.get());
    EXPECT_TRUE(image.WriteCalNameByte('Q', 0));
    EXPECT_TRUE(image.WriteCalNameByte('Z', 2));
    EXPECT_FALSE(image.WriteCalNameByte('X', 3)); // past region 1
    // Position -1 would be 0x1FF, which lies in no region.
    EXPECT_FALSE(image.WriteCalNameByte('X', -1));
    EXPECT_EQ(Bytes(image, 1, 0, 3), (std::vector<int>{'Q', 0, 'Z'}));
    uint8_t byte = 0;
    EXPECT_TRUE(image.ReadCalNameByte(byte, 2));
    EXPECT_EQ(byte, 'Z');
    EXPECT_FALSE(image.ReadCalNameByte(byte, 3));
    EXPECT_EQ(image.GetUndo().StepCount(), 0);
    EXPECT_EQ(image.RegionStates(1)[0], 0);
}

TEST(IniMap, NotesAndStrings)
{
    auto d = MakeDefinition();
    Image image(d.get());
    image.SetNotes("First");
    image.SetNotes("Tuned at the track");
    EXPECT_EQ(image.Notes(), "Tuned at the track");
    // The text has 18 characters; the size counts one more. That is also why an empty text gives 1
    // below.
    EXPECT_EQ(image.NotesSize(), 19);
    image.SetNotes("");
    EXPECT_EQ(image.Notes(), "");
    EXPECT_EQ(image.NotesSize(), 1);

    image.SetString("Output 1", "Fan");
    image.SetString("Output 2", "Pump");
    // Setting an existing key replaces its value in place, so the count stays at 2 and "Output 2"
    // keeps index 1.
    image.SetString("Output 1", "Fan relay");
    EXPECT_EQ(image.StringCount(), 2);
    EXPECT_EQ(image.LookupString("Output 1"), "Fan relay");
    EXPECT_EQ(image.StringKey(1), "Output 2");
    image.RemoveString("Output 1");
    // The last entry moves into the freed place, so an index must not be held across a removal.
    EXPECT_EQ(image.StringKey(0), "Output 2");
    image.ClearStrings();
    EXPECT_EQ(image.StringCount(), 0);
}

// A copy carries over data, states, log blocks and notes; its undo history and strings start
// empty, and its reference is made afresh from the source's data.
TEST(IniMap, ACopyTakesTheSourcesDataAsItsReferenceAndNoHistory)
{
    auto d = MakeDefinition(0);
    Image source(d.get());
    const uint8_t loaded[] = {1, 2, 3};
    source.SetRegionData(1, loaded, 0, 3);
    source.RegionReference(1)[0] = 0x99; // the source's own reference must not travel
    source.WriteOption(*d->GetOption(0), 0x44, 0);
    source.WriteTableCell(*d->GetTable(0), 0, 0x1234, CellState::Pasted, 0);
    source.SetLogCell(0, 1, 1, 3.5f, 1.0f, CellState::Optimised);
    // 300 does not fit in one byte, so both bytes of the target must be copied.
    source.SetLogTarget(0, 1, 1, 300);
    // Byte 4 is the first extra byte of cell 1, at four bytes to a cell.
    source.LogExtra(0)[4] = 0x5A;
    source.SetNotes("notes");
    source.SetString("key", "value");

    Image copy(&source);
    EXPECT_EQ(copy.Definition(), d.get());
    EXPECT_EQ(copy.ByteOrder(), 0);
    for (int r = 0; r < 3; ++r) {
        const auto data = source.RegionData(r);
        const auto reference = copy.RegionReference(r);
        EXPECT_TRUE(std::equal(data.begin(), data.end(), copy.RegionData(r).begin())) << r;
        // In region 1 the reference must hold 1, 2, 3; taking over the source's reference would
        // give 0x99 first.
        EXPECT_TRUE(std::equal(data.begin(), data.end(), reference.begin())) << r;
        const auto states = source.RegionStates(r);
        EXPECT_TRUE(std::equal(states.begin(), states.end(), copy.RegionStates(r).begin()));
    }
    int raw = 0, state = 0;
    copy.ReadTableCell(*d->GetTable(0), 0, raw, &state);
    EXPECT_EQ(raw, 0x1234);
    EXPECT_EQ(state, CellState::Pasted);
    float value = 0, weight = 0;
    copy.GetLogCell(0, 1, 1, value, weight, &state);
    EXPECT_EQ(value, 3.5f);
    EXPECT_EQ(state, CellState::Optimised);
    int target = 0;
    copy.GetLogTarget(0, 1, 1, target);
    EXPECT_EQ(target, 300);
    EXPECT_EQ(copy.LogExtra(0)[4], 0x5A);
    EXPECT_EQ(copy.Notes(), "notes");
    EXPECT_EQ(copy.StringCount(), 0);
    EXPECT_EQ(copy.GetUndo().StepCount(), 0);
    // Both recorded writes went into one step of the source, and copying did not change it.
    EXPECT_EQ(source.GetUndo().StepCount(), 1);

    // The copy is independent of its source.
    copy.WriteOption(*d->GetOption(0), 0x55, 0);
    source.ReadOption(*d->GetOption(0), raw);
    EXPECT_EQ(raw, 0x44);

    try {
        // The cast picks the constructor that takes an image, since a bare nullptr would also fit
        // a definition pointer.
        Image none(static_cast<const Image*>(nullptr));
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Bad IniMap constructor");
    }
}

// Places are 0 to Count() - 1. Missing keys and places past the end give an empty text, and
// removing a missing key does nothing.
TEST(StringMap, KeepsKeysUniqueCaseSensitiveAndFillsRemovedPlacesFromTheEnd)
{
    StringMap map;
    map.Set("a", "1");
    map.Set("A", "2");
    map.Set("b", "3");
    // Replaces the value of "a" at place 0, so the places are now a, A, b.
    map.Set("a", "4");
    EXPECT_EQ(map.Count(), 3);
    EXPECT_EQ(map.Get("a"), "4");
    EXPECT_EQ(map.Get("A"), "2");
    EXPECT_EQ(map.Get("c"), "");

    map.Remove("a"); // the last entry moves into its place
    EXPECT_EQ(map.Count(), 2);
    EXPECT_EQ(map.KeyAt(0), "b");
    EXPECT_EQ(map.ValueAt(0), "3");
    EXPECT_EQ(map.KeyAt(1), "A");
    map.Remove("missing");
    EXPECT_EQ(map.Count(), 2);
    map.Remove("A");
    map.Remove("b");
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.KeyAt(0), "");
    map.Set("x", "y");
    map.Clear();
    EXPECT_EQ(map.Count(), 0);
    EXPECT_EQ(map.ValueAt(0), "");
}

TEST(CellStateColour, SelectedCellsSwapStateAndPaperColours)
{
    // The colour function takes its colours from the model behind this object, so it is set up
    // before the calls.
    qyr::services::TestServices services;
    const CellColours colours;
    EXPECT_EQ(colours.state[CellState::Changed], 0xBFBF00u);
    EXPECT_EQ(colours.state[CellState::Undone], 0xBFBFBFu);
    const struct
    {
        // The rows give the paper colour when just one of bits 2 and 4 is set in use: 2, 4 and 5
        // give paper, while 0, 1 and 6 give the state's colour. State 7 gives 0 with use 1 and
        // with use 2.
        unsigned state;
        uint8_t use;
        uint32_t colour;
    } cases[] = {
        {0, 1, 0x0000FF}, {2, 1, 0xBFBF00}, {2, 2, 0xFFFFFF}, {2, 5, 0xFFFFFF}, {2, 6, 0xBFBF00},
        {5, 6, 0x00BFBF}, {7, 1, 0},        {7, 2, 0},        {6, 0, 0xBFBFBF}, {3, 4, 0xFFFFFF},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CellStateColour(c.state, c.use), c.colour) << c.state << " " << int(c.use);
    // The change shows in the next call, so the paper colour is read afresh and not kept from
    // before.
    services.Model().cellColours.paper = 0x101010;
    EXPECT_EQ(CellStateColour(1, 2), 0x101010u);
}

// Light grey text on white, or white on light grey (an undone cell, the current one), cannot be
// read: the text keeps its hue and moves toward black or white until it can.
TEST(NotXorColour, IsTheInverseOfPenXorBackground)
{
    // The result is the inverse of pen XOR background, cut to 24 bits: 0x123456 ^ 0x654321 =
    // 0x777777, inverted 0x888888. Putting that result through the same formula with the same
    // background gives the pen back. The last row shows that the pen's top byte is dropped.
    const struct
    {
        uint32_t pen, background, result;
    } cases[] = {
        {0x000000, 0x000000, 0xFFFFFF}, {0xFFFFFF, 0x000000, 0x000000},
        {0x000000, 0xFFFFFF, 0x000000}, {0xFFFFFF, 0xFFFFFF, 0xFFFFFF},
        {0x0000FF, 0xFFFFFF, 0x0000FF}, {0x0000FF, 0x00FFFF, 0xFF00FF},
        {0x123456, 0x654321, 0x888888}, {0xFF123456, 0x00654321, 0x888888},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NotXorColour(c.pen, c.background), c.result)
            << std::hex << c.pen << " " << c.background;
}

// Text with a contrast of at least 3 is returned unchanged; other text is moved until it reaches
// that.
TEST(CellStateColour, TextThatCannotBeReadMovesTowardBlackOrWhite)
{
    const struct
    {
        uint32_t text, background;
        // True where the text is readable as it is. The last two rows need opposite directions:
        // white on white can only get darker, near-black on black only lighter.
        bool kept;
    } cases[] = {
        {0x0000FF, 0xFFFFFF, true},  {0x000000, 0xFFFFFF, true},  {0xBFBFBF, 0x000000, true},
        {0xBFBFBF, 0xFFFFFF, false}, {0xFFFFFF, 0xBFBFBF, false}, {0x00BFBF, 0xFFFFFF, false},
        {0xFFFFFF, 0xFFFFFF, false}, {0x101010, 0x000000, false},
    };
    for (const auto& c : cases) {
        const uint32_t shown = ReadableTextColour(c.text, c.background);
        EXPECT_GE(ContrastRatio(shown, c.background), 3.0) << std::hex << c.text;
        EXPECT_EQ(shown == c.text, c.kept) << std::hex << c.text << " " << shown;
    }
    // A grey stays a grey, a darker one on white.
    const uint32_t grey = ReadableTextColour(0xBFBFBF, 0xFFFFFF);
    EXPECT_EQ(grey & 0xFF, (grey >> 8) & 0xFF);
    EXPECT_LT(grey & 0xFF, 0xBFu);
    // Black on white is the largest possible ratio: (1 + 0.05) / (0 + 0.05) = 21. The darker
    // colour comes first here, so the lighter one is on top of the division whatever the argument
    // order.
    EXPECT_DOUBLE_EQ(ContrastRatio(0x000000, 0xFFFFFF), 21.0);
}
