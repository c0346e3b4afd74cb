/*
 * Runs the write services for options, table cells, map cells, raw bytes and name characters
 * against a small calibration. While no link window is registered, a write goes straight into the
 * image. Once a RecordingLink exists, the same call only queues a command, and the image changes
 * when the test calls CompleteNext. The tests therefore read bytes, cell states and undo changes
 * before and after the link comes into being. Items are added before the image is first touched,
 * because touching it creates it.
 */
#include "calprog/model/WriteServices.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

using namespace qyr::model;

using namespace writes;

namespace {

// Expects one undo step holding one change, so a write that recorded itself twice or in pieces
// shows up here. The result is a reference, so use it while the image is still alive.
const UndoData& OnlyChange(IniMap<Stdcom>& image)
{
    const Undo& undo = image.GetUndo();
    EXPECT_EQ(undo.StepCount(), 1);
    EXPECT_EQ(undo.Step(0)->Count(), 1u);
    return undo.Step(0)->At(0);
}

} // namespace

TEST(WriteServices, OfflineBitFieldWritesMergeTheMaskWithOneUndoChange)
{
    // Mask 0x30, raw 0x10 over a stored 0xA5: 0x10 + 0x85 = 0x95.
    const struct
    {
        const char* item;
        // The kind expected in the undo change: 0 for an option, 1 for a table cell, 2 for a map
        // cell.
        int kind;
    } cases[] = {{"table", 1}, {"map", 2}, {"option", 0}};
    for (const auto& c : cases) {
        Calibration cal;
        // The "Other" items take index 0, so the item under test is index 1 and the undo check
        // cannot pass on a zero left by default.
        cal.AddOption("Other", Byte(0, 0x70));
        cal.AddOption("Bits", Byte(0, 0x20), 0x30);
        cal.AddTable("Other", Byte(0, 0x60), 4);
        cal.AddTable("Bits", Byte(0, 0x20), 4, 0x30);
        cal.AddMap("Other", Byte(0, 0x80), 2, 2);
        cal.AddMap("Bits", Byte(0, 0x1E), 2, 2, 0x30); // cell (1, 0) at 0x20
        // The bits outside the mask, 0x85, must survive the write. They are set directly, which
        // leaves no undo change behind to upset the count of one.
        cal.SetByte(0x20, 0xA5);

        const std::string item = c.item;
        bool written = false;
        if (item == "table")
            written = WriteTableCell(1, 0, 0x10, CellState::Changed);
        else if (item == "map")
            written = WriteMapCell(1, 1, 0, 0x10, CellState::Changed);
        else
            written = WriteOptionValue(1, 0x10);
        ASSERT_TRUE(written) << item;

        EXPECT_EQ(cal.ByteAt(0x20), 0x95) << item;
        // Options never change a cell state.
        EXPECT_EQ(cal.StateAt(0x20), item == "option" ? CellState::Unchanged : CellState::Changed)
            << item;
        const UndoData& change = OnlyChange(cal.Image());
        EXPECT_EQ(change.kind, c.kind) << item;
        EXPECT_EQ(change.item, 1) << item;
        EXPECT_EQ(change.before, 0xA5) << item;
        EXPECT_EQ(change.after, 0x95) << item;
        EXPECT_EQ(change.address.Low(), 0x20) << item;
    }
}

TEST(WriteServices, IndexesOutsideTheListsAreRefusedWithNothingSentOrWritten)
{
    for (const bool online : {false, true}) {
        Calibration cal;
        cal.AddOption("Opt", Byte(0, 0x10));
        cal.AddTable("Tab", Byte(0, 0x20), 4);
        cal.AddMap("Map", Byte(0, 0x40), 2, 2);
        // No byte is set in this test before the writes, so the image has to be made here.
        cal.Image();
        std::unique_ptr<RecordingLink> link;
        if (online)
            link = std::make_unique<RecordingLink>();
        RecordingMainWindow main;

        // There is one item of each kind, so index 0 is valid and these are its two neighbours
        // outside the list.
        for (const int bad : {-1, 1}) {
            EXPECT_FALSE(WriteOptionValue(bad, 1)) << bad;
            EXPECT_FALSE(WriteTableCell(bad, 0, 1, CellState::Changed)) << bad;
            EXPECT_FALSE(WriteMapCell(bad, 0, 0, 1, CellState::Changed)) << bad;
        }
        // Cells outside the item are refused by the image offline and the link window online.
        EXPECT_FALSE(WriteTableCell(0, 4, 1, CellState::Changed));
        // A table of 4 has cells 0 to 3, so 4 and -1 lie just outside. The 2 by 2 map below is
        // tried the same way, once past x and once before y.
        EXPECT_FALSE(WriteTableCell(0, -1, 1, CellState::Changed));
        EXPECT_FALSE(WriteMapCell(0, 2, 0, 1, CellState::Changed));
        EXPECT_FALSE(WriteMapCell(0, 0, -1, 1, CellState::Changed));

        EXPECT_EQ(cal.UndoChanges(), 0) << online;
        // The region holds 256 bytes, so this reads the whole image and finds a stray write
        // anywhere in it.
        for (int i = 0; i < 256; ++i)
            ASSERT_EQ(cal.ByteAt(i), 0) << i;
        if (link) {
            EXPECT_TRUE(link->queue.empty());
        }
        // A refused index never reaches the main window's output check.
        EXPECT_TRUE(main.written.empty());
    }
}

TEST(WriteServices, OnlineWritesLeaveTheImageUntilTheLinkReportsThemDone)
{
    Calibration cal;
    cal.AddOption("Opt", Byte(0, 0x10));
    cal.AddTable("Tab", Word(0, 0x20), 4);
    cal.AddMap("Bits", Byte(0, 0x40), 2, 3, 0x0C);
    // Cells run along y first: with 3 cells in y, cell (1, 1) is at 0x40 + 1 * 3 + 1 = 0x44.
    cal.SetByte(0x44, 0x81); // map cell (1, 1)
    RecordingLink link;

    // Raw bits outside the mask are dropped: 0xFF and 0x0C give 0x0C, which joins the stored 0x81
    // to make 0x8D.
    ASSERT_TRUE(WriteMapCell(0, 1, 1, 0xFF, CellState::Calibrated));
    // Word cells take two bytes, so cell 3 starts at 0x20 + 3 * 2 = 0x26. The value 0x1234 is
    // later found high byte first, 0x12 and then 0x34.
    ASSERT_TRUE(WriteTableCell(0, 3, 0x1234, CellState::Pasted));
    ASSERT_EQ(link.queue.size(), 2u);
    // The link window is handed the merged bit-field value.
    EXPECT_EQ(link.queue[0].kind, "map");
    EXPECT_EQ(link.queue[0].raw, 0x8D);
    EXPECT_EQ(link.queue[0].state, CellState::Calibrated);
    EXPECT_EQ(cal.ByteAt(0x44), 0x81);
    EXPECT_EQ(cal.StateAt(0x44), CellState::Unchanged);
    EXPECT_EQ(cal.ByteAt(0x26), 0x00);
    EXPECT_EQ(cal.UndoChanges(), 0);

    // Commands finish in the order they were sent, so the map cell changes first and the table
    // bytes must still be zero after this call.
    link.CompleteNext();
    EXPECT_EQ(cal.ByteAt(0x44), 0x8D);
    EXPECT_EQ(cal.StateAt(0x44), CellState::Calibrated);
    EXPECT_EQ(cal.ByteAt(0x26), 0x00);
    link.CompleteNext();
    EXPECT_EQ(cal.ByteAt(0x26), 0x12);
    EXPECT_EQ(cal.ByteAt(0x27), 0x34);
    EXPECT_EQ(cal.StateAt(0x26), CellState::Pasted);

    // A link window that refuses the value makes the service fail.
    link.refuse = true;
    EXPECT_FALSE(WriteTableCell(0, 0, 1, CellState::Changed));
}

TEST(WriteServices, RawBytesAreStoredUndoneWithoutAnUndoRecord)
{
    Calibration cal;
    cal.SetByte(0x30, 0x11);
    // With no link window yet, the byte goes directly into the image. The same call further down,
    // made with a link, leaves byte 0x31 at zero.
    ASSERT_TRUE(WriteRawByte(Byte(0, 0x30), 0x5A));
    EXPECT_EQ(cal.ByteAt(0x30), 0x5A);
    EXPECT_EQ(cal.StateAt(0x30), CellState::Undone);
    EXPECT_EQ(cal.UndoChanges(), 0);
    EXPECT_FALSE(WriteRawByte(Byte(1, 0x30), 0x5A)); // in no region

    RecordingLink link;
    ASSERT_TRUE(WriteRawByte(Byte(0, 0x31), 0x77));
    ASSERT_EQ(link.queue.size(), 1u);
    EXPECT_EQ(link.queue[0].address.Low(), 0x31);
    EXPECT_EQ(link.queue[0].raw, 0x77);
    EXPECT_EQ(link.queue[0].state, CellState::Undone);
    EXPECT_EQ(cal.ByteAt(0x31), 0x00);
}

TEST(WriteServices, CalibrationNameCharactersStayWithinTheName)
{
    Calibration cal;
    cal.d->SetCalNameAddress(Byte(0, 0x50));
    // Length 4 from 0x50 covers 0x50 to 0x53, so position 3 is the last one accepted and position
    // 4 would land on the guard byte at 0x54.
    cal.d->SetCalNameLength(4);
    cal.SetByte(0x54, 0xEE); // the byte after the name belongs to something else

    EXPECT_TRUE(WriteCalNameChar(0, 'Q'));
    EXPECT_TRUE(WriteCalNameChar(3, 'Z'));
    EXPECT_FALSE(WriteCalNameChar(4, 'X'));
    EXPECT_FALSE(WriteCalNameChar(-1, 'X'));
    EXPECT_EQ(cal.ByteAt(0x50), 'Q');
    EXPECT_EQ(cal.ByteAt(0x53), 'Z');
    EXPECT_EQ(cal.ByteAt(0x54), 0xEE);
    EXPECT_EQ(cal.StateAt(0x50), CellState::Unchanged);
    EXPECT_EQ(cal.UndoChanges(), 0);

    RecordingLink link;
    EXPECT_TRUE(WriteCalNameChar(1, 'r'));
    EXPECT_FALSE(WriteCalNameChar(4, 'r'));
    ASSERT_EQ(link.queue.size(), 1u);
    // A name command carries its position in x.
    EXPECT_EQ(link.queue[0].x, 1);
    EXPECT_EQ(link.queue[0].raw, 'r');
    EXPECT_EQ(cal.ByteAt(0x51), 0x00);
}

TEST(WriteServices, EveryOptionWriteIsReportedToTheMainWindowWhateverItsResult)
{
    Calibration cal;
    cal.AddOption("Nitrous Output", Byte(0, 0x10));
    cal.AddOption("Outside", Byte(3, 0x10)); // in no region
    cal.Image();
    RecordingMainWindow main;

    EXPECT_TRUE(WriteOptionValue(0, 7));
    EXPECT_FALSE(WriteOptionValue(1, 7));
    {
        // The link lives in its own block, so the writes before it are offline and the image is
        // used without a link again afterwards.
        RecordingLink link;
        link.refuse = true;
        EXPECT_FALSE(WriteOptionValue(0, 9));
    }
    // The three names stand for a stored write, one refused for its address and one refused by the
    // link window. Reporting depends on the option index being valid, not on the outcome.
    EXPECT_EQ(main.written,
              (std::vector<std::string>{"Nitrous Output", "Outside", "Nitrous Output"}));
    EXPECT_EQ(cal.ByteAt(0x10), 7);
    // Of the three writes only the first reached the image, so there is one undo change and the
    // byte stays 7.
    const UndoData& change = OnlyChange(cal.Image());
    EXPECT_EQ(change.kind, 0);
    EXPECT_EQ(change.item, 0);
}

TEST(WriteServices, AVariableScalarFedByTheOptionTakesItsValueAndEveryViewIsRebuilt)
{
    for (const bool online : {false, true}) {
        Calibration cal;
        cal.AddOption("Other", Byte(0, 0x08));
        ComConst<Stdcom> rec = fixture::Item("Source", Byte(0, 0x10));
        // 26 * 0.1 is 2.6, which rounds to 3. The scalars below are expected to take this
        // displayed value, not 2.6 or the raw 26.
        rec.Scale = 0.1f; // shown without decimals: raw 26 is 3
        cal.AddOption(std::make_unique<Option<Stdcom>>(rec));
        cal.AddVariableUser("ByMult", 1);
        cal.AddVariableUser("ByOffset", -1, 1);
        // Fed by option 0, which is not written, so its multiplier must stay 1 and its offset 0.
        cal.AddVariableUser("Elsewhere", 0, 0);
        Table<Stdcom>& table = cal.AddTable("Shown", Byte(0, 0x20), 4);
        cal.Link(table, 0);
        cal.Image();
        std::unique_ptr<RecordingLink> link;
        if (online)
            link = std::make_unique<RecordingLink>();
        Windows w;
        w.Table(0);

        ASSERT_TRUE(WriteOptionValue(1, 26));
        EXPECT_DOUBLE_EQ(cal.d->GetUser(0)->MultSourceValue(), 3.0) << online;
        EXPECT_DOUBLE_EQ(cal.d->GetUser(1)->OffsetSourceValue(), 3.0) << online;
        EXPECT_DOUBLE_EQ(cal.d->GetUser(2)->MultSourceValue(), 1.0) << online;
        EXPECT_DOUBLE_EQ(cal.d->GetUser(2)->OffsetSourceValue(), 0.0) << online;
        // One full rebuild per scalar fed.
        EXPECT_EQ(w.log, (CallLog{"Table0.Rebuild", "Table0.Rebuild"})) << online;
        // Online, the scalars already hold the new value while the image byte still waits for the
        // link to report the write done.
        EXPECT_EQ(cal.ByteAt(0x10), online ? 0 : 26);

        // A write the link window refuses feeds nothing.
        if (link) {
            w.log.clear();
            link->refuse = true;
            EXPECT_FALSE(WriteOptionValue(1, 50));
            EXPECT_TRUE(w.log.empty());
            EXPECT_DOUBLE_EQ(cal.d->GetUser(0)->MultSourceValue(), 3.0);
        }
    }
}
