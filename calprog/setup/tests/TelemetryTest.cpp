/*
 * Checks how telemetry set-up is read out of a calibration's options by name and written back.
 * Each test lays options out through a `Definition`, mostly fills the image with `Fill`, and then
 * works on `CurrentCalibration()`. `CANIDMgr` joins and splits identifiers spread over several
 * options, and the `Build` functions gather a channel's options into an object or give a failure
 * text. The last test edits a copy of a built set and writes the difference to the original.
 * Message numbers in names start at 01, while indexes in the code start at 0.
 */
#include "calprog/setup/tests/TelemetryFixture.h"

#include "calprog/model/WriteServices.h"
#include "calprog/setup/CANIDMgr.h"
#include "calprog/setup/Telemetry.h"

#include <gtest/gtest.h>

using qyr::setup::CANIDMgr;
using qyr::setup::CANRxTelemetry;
using qyr::setup::CANTelemetry;
using qyr::setup::HasTelemetrySetup;
using qyr::setup::OptionWriter;
using qyr::setup::SerialTelemetry;
using qyr::setup::TelemetrySet;
using telemetry::Definition;

namespace {

TEST(Telemetry, IdentifierSpreadOverTwoOptions)
{
    Definition def;
    const int high = def.Opt("CTele1 ID01 b10-03");
    const int low = def.Opt("CTele1 ID01 b02-00", 0x1F, 0xE0);
    def.Fill();
    // The second option lies one byte after 0x10, so this sets its whole byte, including the five
    // bits outside mask 0xE0. Those bits must survive the write below.
    def.SetByte(0x11, 0x1F);
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 1, true);
    EXPECT_TRUE(ids.WriteStandard(0, 0x123));
    // 0x123 >> 3 is 0x24 for bits 10 to 3; the remaining 3 bits, value 3, move up by 5 to 0x60.
    EXPECT_EQ(def.Raw(high), 0x24);
    EXPECT_EQ(def.Raw(low), 0x60 | 0x1F); // the option's other bits kept
    EXPECT_EQ(ids.ReadStandard(0), 0x123);
    EXPECT_EQ(ids.ReadExtended(0), -1);
    EXPECT_EQ(ids.ReadMask(0), -1);
}

TEST(Telemetry, PartsSharingTheirBytesAreWrittenOnce)
{
    Definition def;
    // Both parts lie in the same word at 0x20, told apart only by their masks. Fill skips raw 0,
    // so the 0x0001 set by the second option stays as a bit that neither part owns.
    def.At("CTele1 ID01 b10-03", 0x20, 0, 0xFF00, true);
    def.At("CTele1 ID01 b02-00", 0x20, 0x0001, 0x00E0, true);
    def.Fill();
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 1, true);
    int writes = 0;
    OptionWriter counting;
    // Counts each write and passes it on, so the image still changes and can be read back.
    counting.write = [&](int option, int raw) {
        ++writes;
        return qyr::model::WriteOptionValue(option, raw);
    };
    EXPECT_TRUE(ids.WriteStandard(0, 0x123, counting));
    EXPECT_EQ(writes, 1);
    // 0x24 in the high byte, 0x60 under mask 0x00E0, and the foreign bit 0x01 kept.
    EXPECT_EQ(def.Raw(0), 0x2461);
    EXPECT_EQ(ids.ReadStandard(0), 0x123);
}

TEST(Telemetry, SharedBytesOnlineEndRightWithTheFirstWriteUnanswered)
{
    Definition def;
    def.At("CTele1 ID01 b10-03", 0x20, 0, 0xFF00, true);
    def.At("CTele1 ID01 b02-00", 0x20, 0, 0x00E0, true);
    def.Fill();
    writes::RecordingLink link;
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 1, true);
    // The wait gives up at once: nothing is answered before the next write.
    ids.WriteStandard(0, 0x123);
    // One queued command has to carry both parts. Two writes, each built from the word as it was
    // before any answer, would let the later one put back the earlier one's old bits.
    ASSERT_EQ(link.queue.size(), 1u);
    while (!link.queue.empty())
        link.CompleteNext();
    EXPECT_EQ(ids.ReadStandard(0), 0x123);
}

TEST(Telemetry, NamesSayWhichTableAndBits)
{
    Definition def;
    def.Opt("CTele1 ID01X b28-21", 0xFF);
    def.Opt("CTele1 ID02 b10-03", 0x01);
    def.Opt("CTele1 ID09 b10-03", 0xFF); // message out of range
    def.Opt("CTele1 ID03", 0xFF);        // ends after the prefix
    def.Opt("CTele1 ID04 b03-10", 0xFF); // runs backwards
    def.Opt("CTele1 ID05 b40-33", 0xFF); // past bit 31
    def.Opt("CTele1 ID01 Ext", 0xFF);    // shares the prefix, names no bits
    def.Opt("ctele1 ID06 b10-03", 0xFF); // the prefix is compared exactly
    def.Opt("CAN1 RXIDM01 b10-03", 0x02);
    def.Opt("CAN1 RXID01 b10-03", 0x03);
    def.Opt("CAN1 RXID02X b28-21", 0x04);
    def.Fill();
    const CANIDMgr tx(qyr::model::CurrentCalibration(), 1, true);
    // Bits 28 to 21 land at shift 21. The X in the name puts them in the extended table, so the
    // standard identifier of the same message stays absent.
    EXPECT_EQ(tx.ReadExtended(0), 0xFF << 21);
    EXPECT_EQ(tx.ReadStandard(0), -1);
    EXPECT_EQ(tx.ReadStandard(1), 0x08);
    // Messages 3 to 6 have only names that are refused, and 7 and 8 have none; index 8 below is
    // past the last message.
    for (int m = 2; m < 8; ++m)
        EXPECT_EQ(tx.ReadStandard(m), -1) << m;
    EXPECT_EQ(tx.ReadStandard(8), -1);
    EXPECT_FALSE(tx.WriteStandard(-1, 1));
    // With false the manager takes the receive names, where RXIDM feeds the mask and RXID the
    // identifier: 0x02 << 3 is 0x10 and 0x03 << 3 is 0x18.
    const CANIDMgr rx(qyr::model::CurrentCalibration(), 1, false);
    EXPECT_EQ(rx.ReadMask(0), 0x10);
    EXPECT_EQ(rx.ReadStandard(0), 0x18);
    EXPECT_EQ(rx.ReadExtended(1), 0x04 << 21);
    EXPECT_EQ(rx.ReadMask(1), -1);
}

TEST(Telemetry, AMessageWithoutOptionsReadsNothingAndWritesNothing)
{
    Definition def;
    const int other = def.Opt("CTele1 ID01 b10-03", 0x11);
    def.Fill();
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 1, true);
    EXPECT_EQ(ids.ReadStandard(3), -1);
    EXPECT_FALSE(ids.WriteStandard(3, 0x7FF));
    // The transmit names here give no mask, so this write is refused even though message 1 has an
    // identifier.
    EXPECT_FALSE(ids.WriteMask(0, 0x7FF));
    EXPECT_EQ(def.Raw(other), 0x11);
    EXPECT_EQ(def.UndoChanges(), 0);
}

TEST(Telemetry, SerialStreamSlotsAndWordFlags)
{
    Definition def;
    def.Opt("Tele1 Count", 6);
    // Slot 6 is left out, so the slots end at 5 and slot 7 is not reached. The stored count of 6
    // is still reported as it stands.
    for (int mm : {1, 2, 3, 4, 5, 7})
        def.Opt(Definition::Name("Tele1 Data%.2d", mm), 0x2100 + mm, 0, true);
    def.Opt("Tele1 Data01 Word", 1);
    def.Opt("Tele1 Data02 Word", 0);
    def.Opt("Tele1 Data04 Word", 1); // after the missing word option of slot 03
    const int baud = def.Opt("Tele1 Baud", 2);
    def.Opt("Tele1 Channel", 1);
    def.Fill();
    (void)baud;
    const auto built = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    ASSERT_TRUE(built.object);
    const SerialTelemetry& s = *built.object;
    EXPECT_EQ(s.slotCount, 5);
    EXPECT_EQ(s.count.value, 6);
    EXPECT_EQ(s.data[4].value, 0x2105);
    EXPECT_TRUE(s.hasWordFlags);
    EXPECT_TRUE(s.words[0].Present());
    EXPECT_EQ(s.words[0].value, 1);
    EXPECT_TRUE(s.words[1].Present());
    EXPECT_FALSE(s.words[2].Present());
    // Word flags also stop at the first gap: slot 3 has none, so the flag of slot 4 is not taken
    // up.
    EXPECT_FALSE(s.words[3].Present());
    EXPECT_FALSE(s.baud.Present()); // no option list
    EXPECT_FALSE(s.channel.Present());
}

TEST(Telemetry, SerialStreamFailures)
{
    Definition def;
    def.Opt("Tele1 Data01");
    def.Opt("Tele2 Count");
    // Slots are looked for from 01 on, so a stream that starts at Data02 has none.
    def.Opt("Tele2 Data02");
    def.Opt("Tele3 Count");
    const int baud = def.Opt("Tele3 Baud", 1);
    def.Opt("Tele3 Data01");
    def.List(baud, {"9600", "19200"});
    def.Fill();
    EXPECT_EQ(SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).failure, "No Tele Count");
    EXPECT_EQ(SerialTelemetry::Build(qyr::model::CurrentCalibration(), 2).failure, "No Tele Data");
    EXPECT_FALSE(SerialTelemetry::Build(qyr::model::CurrentCalibration(), 2).object);
    const auto third = SerialTelemetry::Build(qyr::model::CurrentCalibration(), 3);
    ASSERT_TRUE(third.object);
    EXPECT_TRUE(third.object->baud.Present());
    EXPECT_EQ(third.object->baud.value, 1);
    EXPECT_FALSE(third.object->hasWordFlags);
}

TEST(Telemetry, CanChannelCountsLeadingCompleteMessages)
{
    Definition def;
    def.AddMessage(1, 1, 0x123, true, false, 10);
    def.AddMessage(1, 2, 0x456);
    for (int k = 1; k <= 3; ++k) // message 3 lacks W4
        def.Opt(Definition::Name("CTele1 M03W%d", k), 0, 0, true);
    def.AddMessage(1, 4, 0x100);
    def.Opt("CTele1 Rate", 50);
    def.Opt("CTele1 Enable", 1);
    def.Opt("CTele1 Speed", 1); // no list: absent
    def.Fill();
    const auto built = CANTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    ASSERT_TRUE(built.object);
    const CANTelemetry& c = *built.object;
    EXPECT_EQ(c.count, 2);
    // Message 3 lacks its fourth word and ends the count at 2. Message 4 is complete and still
    // built, but lies beyond the count.
    EXPECT_FALSE(c.messages[2]);
    EXPECT_TRUE(c.messages[3]);
    EXPECT_EQ(c.messages[0]->id, 0x123);
    EXPECT_EQ(c.messages[1]->id, 0x456);
    EXPECT_TRUE(c.messages[0]->b[0].Present());
    EXPECT_FALSE(c.messages[1]->b[0].Present());
    EXPECT_EQ(c.messages[0]->rate.value, 10);
    EXPECT_EQ(c.rate.value, 50);
    EXPECT_FALSE(c.speed.Present());
    EXPECT_EQ(CANTelemetry::Build(qyr::model::CurrentCalibration(), 2).failure, "No CAN Messages");
}

TEST(Telemetry, CanMessageExtendedIdentifierAndAllEight)
{
    Definition def;
    for (int mm = 1; mm <= 8; ++mm)
        def.AddMessage(2, mm, 0x10 * mm, false, mm == 1);
    def.Fill();
    const int ext = qyr::model::OptionIndexByName(*def.d, "CTele2 ID01 Ext", true);
    // AddMessage leaves the Ext flag 0. Once it is set, the message's id comes from the extended
    // parts instead of the standard 0x10.
    def.Image().WriteOption(*def.d->GetOption(ext), 1, -1);
    const CANIDMgr ids(qyr::model::CurrentCalibration(), 2, true);
    // Split into 0xD5, 0xE6, 0xF7 and 0x11, the last held in the top five bits of its byte as
    // 0x88. This must come before Build, which reads the image.
    ids.WriteExtended(0, 0x1ABCDEF1);
    const auto built = CANTelemetry::Build(qyr::model::CurrentCalibration(), 2);
    ASSERT_TRUE(built.object);
    EXPECT_EQ(built.object->count, 8);
    EXPECT_TRUE(built.object->messages[0]->Extended());
    EXPECT_EQ(built.object->messages[0]->id, 0x1ABCDEF1);
    EXPECT_EQ(built.object->messages[7]->id, 0x80);
}

TEST(Telemetry, ReceiveChannel)
{
    Definition def;
    def.AddReceive(1, 1, 0x321, 0x7F0);
    def.AddReceive(1, 2, 0x001, 0x7FF);
    // Channel 2 splits its identifier at bit 4 instead of bit 3 and has only the upper part of its
    // mask, so no message is counted.
    def.Opt("CAN2 RXID01 b10-04");
    def.Opt("CAN2 RXID01 b03-00");
    def.Opt("CAN2 RXIDM01 b10-03");
    def.Fill();
    const auto built = CANRxTelemetry::Build(qyr::model::CurrentCalibration(), 1);
    ASSERT_TRUE(built.object);
    EXPECT_EQ(built.object->count, 2);
    EXPECT_EQ(built.object->messages[0].id, 0x321);
    EXPECT_EQ(built.object->messages[0].mask, 0x7F0);
    EXPECT_EQ(built.object->messages[1].mask, 0x7FF);
    EXPECT_TRUE(built.object->messages[0].idExt.Present());
    EXPECT_EQ(CANRxTelemetry::Build(qyr::model::CurrentCalibration(), 2).failure,
              "No CAN Messages");
}

TEST(Telemetry, HasTelemetrySetupIgnoresCase)
{
    {
        Definition def;
        def.Opt("tele1 count", 3);
        def.Opt("TELE1 DATA01");
        def.Fill();
        EXPECT_TRUE(HasTelemetrySetup(qyr::model::CurrentCalibration()));
        EXPECT_TRUE(SerialTelemetry::Build(qyr::model::CurrentCalibration(), 1).object);
    }
    {
        Definition def;
        for (int k = 1; k <= 4; ++k)
            def.Opt(Definition::Name("ctele1 m01w%d", k));
        // Fill was not called: the names alone decide, and four words make a message.
        EXPECT_TRUE(HasTelemetrySetup(qyr::model::CurrentCalibration()));
    }
    {
        Definition def;
        def.Opt("Tele1 Count");
        for (int k = 1; k <= 3; ++k)
            def.Opt(Definition::Name("CTele1 M01W%d", k));
        // A count without data and a message with three words are each incomplete, so neither
        // counts as a set-up.
        EXPECT_FALSE(HasTelemetrySetup(qyr::model::CurrentCalibration()));
    }
}

TEST(Telemetry, WritesOnlyWhatChanged)
{
    Definition def;
    const auto stream = def.AddStream(1, 6, {0x2101, 0x0102, 0x2103, 4, 5, 6}, true);
    def.AddMessage(1, 1, 0x123, false, false, 10);
    def.AddReceive(1, 1, 0x321, 0x7F0);
    def.Fill();
    const TelemetrySet original = TelemetrySet::Build(qyr::model::CurrentCalibration());
    ASSERT_TRUE(original.serial[0] && original.can[0] && original.rx[0]);
    EXPECT_EQ(
        qyr::setup::WriteTelemetryChanges(qyr::model::CurrentCalibration(), original, original), 0);
    EXPECT_EQ(def.UndoChanges(), 0);

    // The copy must be independent of the original, which is the baseline that the changes are
    // measured against.
    TelemetrySet edited = original;
    edited.serial[0]->count.value = 4;
    edited.can[0]->messages[0]->id = 0x7FF;
    edited.rx[0]->messages[0].mask = 0x100;
    std::vector<int> changed;
    qyr::setup::TelemetryWriter writer;
    writer.changed = [&](int option) { changed.push_back(option); };
    // The count plus cleared slots 5 and 6 make 3; the identifier and the mask take two parts
    // each. The mask's low part is 0 before and after, yet it is counted too.
    EXPECT_EQ(qyr::setup::WriteTelemetryChanges(qyr::model::CurrentCalibration(), edited, original,
                                                writer),
              3 + 2 + 2);
    EXPECT_EQ(def.Raw(stream.count), 4);
    EXPECT_EQ(def.Raw(stream.data[4]), 0);
    EXPECT_EQ(def.Raw(stream.data[5]), 0);
    EXPECT_EQ(def.Raw(stream.data[3]), 4);
    // Only the stream's options are reported here, although seven writes were counted.
    EXPECT_EQ(changed, (std::vector<int>{stream.count, stream.data[4], stream.data[5]}));
    const TelemetrySet after = TelemetrySet::Build(qyr::model::CurrentCalibration());
    EXPECT_EQ(after.can[0]->messages[0]->id, 0x7FF);
    EXPECT_EQ(after.rx[0]->messages[0].mask, 0x100);
    EXPECT_EQ(after.rx[0]->messages[0].id, 0x321);
}

} // namespace
