/*
 * Checks how setup images and recorded data files become a session tree. SetupImageWriter composes
 * an image in memory, Load passes it through the general open routine, and the tree helpers then
 * look up items by type and values by id. ThreeGroups supplies a common valid image, which single
 * tests extend with samples, cut short or spoil in one place. Besides the contents of the tree,
 * the tests cover repeatable output, refusal of bad slot numbers and files that end too early. The
 * last test calls the image's name and digit helpers directly.
 */
#include "filelib/detail/LoggerImport.h"
#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraFile.h"
#include "filelib/tests/LoggerTreeView.h"
#include "filelib/tests/SetupImageWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using test::Children;
using test::Dbl;
using test::Num;
using test::SetupImageWriter;
using test::Text;
using Bytes = std::vector<uint8_t>;

// The content decides how the bytes are read, so this helper serves setup images, data files and
// the structured form from WriteVelmoraBlocks alike.
bool Load(TSession& session, const Bytes& bytes)
{
    ByteReader in;
    in.OpenMemory(bytes.data(), bytes.size());
    return OpenSessionFile(session, in);
}

// The logger setup item under the root.
int32_t SetupItem(const TSession& s)
{
    auto items = Children(s, 0, 2);
    return items.size() == 1 ? items[0] : -1;
}

// Block of a reference item of a channel by its number.
int32_t ReferenceOf(const TSession& s, int32_t channel, uint16_t number)
{
    for (int32_t ref : Children(s, channel, 112)) {
        if (Num(s, ref, 1052) == number)
            return ref;
    }
    return -1;
}

// Three groups: a sensor channel, a table channel and one whose sensor keeps its default name;
// beside them an unused named sensor and tables that are and are not imported.
SetupImageWriter ThreeGroups(const std::string& signature = "Yabe v1.00 STUP file")
{
    SetupImageWriter w(signature);
    // Channel 1 uses sensor 2, channel 25 sensor 3 and channel 3 sensor 4. Sensor 3 has type 1,
    // which makes its second coefficient a table number, here 2. Tables 3 and 5 are there to be
    // left out, one for its (0, 0) second point, the other for a name that begins with "Table".
    w.Defaults()
        .Channel(1, "Oil Press", 2)
        .Channel(25, "Water Temp", 3)
        .Channel(3, "Boost", 4)
        .Sensor(2, "Pressure", 0, 1.5f, 2.0f, 3.0f, 4.0f)
        .Sensor(3, "Sensor 3", 1, 0.0f, 2.0f, 10.0f, 200.0f)
        .Sensor(5, "Spare", 7, 2.0f, 0.0f, 0.0f, 1.0f)
        .Table(2, "Water", {{0, -10}, {100, 20}, {0, 0}, {300, 0}}, 0.5f)
        .Table(3, "Zero second", {{5, 5}, {0, 0}, {10, 10}}, 1.0f)
        .Table(4, "Y only", {{0, 1}, {0, 5}}, 2.0f)
        .Table(5, "Table five", {{1, 1}, {2, 2}}, 1.0f)
        .Group(1, 1, 6)
        .Group(2, 25, 9)
        .Group(3, 3, 4)
        .Address(1, 0, 0, 0)
        .Address(2, 0, 1, 0)
        .Address(3, 0, 2, 0);
    w.image[logger::kSetupByte] = 0x5A;
    logger::PutU16(w.image.data() + logger::kSetupWord, 0x1234);
    return w;
}

TEST(LoggerImport, SetupWithoutGroupsHasStatusAndStringChannelsOnly)
{
    SetupImageWriter w("Xune v1.00 STUP file");
    w.Defaults();
    TSession s;
    ASSERT_TRUE(Load(s, w.Bytes()));
    EXPECT_EQ(s.fileType, ftXuneSetup);
    std::string why;
    ASSERT_TRUE(TreeIsConsistent(s, &why)) << why;
    const int32_t item = SetupItem(s);
    ASSERT_GT(item, 0);
    using E = std::vector<std::pair<ItemType, uint16_t>>;
    // Types 101, 102 and 106 keep an entry with count 0, although nothing was imported for them.
    EXPECT_EQ(
        test::Entries(s, item),
        (E{{107, 4}, {104, 1}, {101, 0}, {102, 0}, {106, 0}, {100, 124}, {120, 1}, {125, 1}}));
    EXPECT_FALSE(test::Has(s, item, 1018));

    auto channels = Children(s, item, 107);
    const char* names[] = {"Logger Status", "ECU String 1", "ECU String 2", "ECU String 3"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Text(s, channels[i], 1002), names[i]);
        // Value 1040 is 2 for these four channels and 1 for a channel that comes from a group.
        // They belong to no group and so have no 1050 rate.
        EXPECT_EQ(Num(s, channels[i], 1040), 2u);
        EXPECT_FALSE(test::Has(s, channels[i], 1050));
    }
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[0], 65), 1002), "Logger Status");
    EXPECT_EQ(Num(s, ReferenceOf(s, channels[0], 65), 1024), 120u);
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[0], 1), 1002), "Logger Status Raw");
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[2], 65), 1002), "8 byte string");
    EXPECT_EQ(Num(s, ReferenceOf(s, channels[2], 65), 1024), 125u);
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[2], 1), 1002), "ECU String 2");

    auto standard = Children(s, item, 100);
    const struct
    {
        size_t index;
        const char* name;
        uint16_t address;
    } cases[] = {{0, "Analogue 1", 0xFC00},     {24, "Temperature 1", 0xFC30},
                 {38, "Distance", 0xFC4C},      {118, "Maths 10 ", 0xFCEC},
                 {119, "Maths 11 ", 0xFCEE},    {120, "Logger Status Raw", 0xD99C},
                 {121, "ECU String 1", 0xDBD7}, {123, "ECU String 3", 0xDCD7}};
    // Up to index 119 the addresses listed are 0xFC00 plus twice the index: 24 gives 0xFC00 + 48 =
    // 0xFC30. From index 120 on that rule no longer holds.
    for (const auto& c : cases) {
        EXPECT_EQ(Text(s, standard[c.index], 1002), c.name);
        EXPECT_EQ(Num(s, standard[c.index], 1015), c.address) << c.name;
    }
    // Every standard name is stored with exactly one terminating zero.
    const TValues* raw = s.Block(standard[120]).Value(1002);
    // The text has 17 characters. The leading length byte counts them and the zero, 18, and with
    // that byte itself the value takes 19.
    EXPECT_EQ(raw->Data()[0], 18);
    EXPECT_EQ(raw->Size(), 19u);

    auto status = Children(s, item, 120);
    auto states = Children(s, status[0], 110);
    ASSERT_EQ(states.size(), 6u);
    EXPECT_EQ(Num(s, states[5], 1048), 16u);
    EXPECT_EQ(Num(s, states[5], 1054), 1u);
    EXPECT_EQ(Text(s, states[5], 1007), "Setup Failure");
    auto strings = Children(s, item, 125);
    EXPECT_EQ(Num(s, strings[0], 1041), 8u);
}

TEST(LoggerImport, BuildsChannelsSensorsAndTables)
{
    TSession s;
    ASSERT_TRUE(Load(s, ThreeGroups().Bytes()));
    EXPECT_EQ(s.fileType, ftYabeSetup);
    std::string why;
    ASSERT_TRUE(TreeIsConsistent(s, &why)) << why;
    const int32_t item = SetupItem(s);

    auto channels = Children(s, item, 107);
    // Three channels from the groups come first, then the four that a setup without groups has
    // too.
    ASSERT_EQ(channels.size(), 7u);
    EXPECT_EQ(Text(s, channels[0], 1002), "Oil Press");
    EXPECT_EQ(Num(s, channels[0], 1040), 1u);
    EXPECT_EQ(Num(s, channels[0], 1050), 6u);
    EXPECT_EQ(Num(s, ReferenceOf(s, channels[0], 65), 1024), 101u);
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[0], 65), 1002), "Pressure");
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[0], 1), 1002), "Analogue 1");
    // The table sensor's channel refers to the table that converts it.
    EXPECT_EQ(Num(s, ReferenceOf(s, channels[1], 65), 1024), 102u);
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[1], 65), 1002), "Water");
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[1], 1), 1002), "Temperature 1");
    EXPECT_EQ(Text(s, ReferenceOf(s, channels[2], 65), 1002), "Sensor 4");
    // Reference items carry number, target type and key in this order.
    const auto& refValues = s.Block(ReferenceOf(s, channels[0], 65)).values;
    ASSERT_EQ(refValues.size(), 3u);
    EXPECT_EQ(refValues[0].id, 1052);
    EXPECT_EQ(refValues[1].id, 1024);
    EXPECT_EQ(refValues[2].id, 1002);

    auto carried = Children(s, item, 104);
    EXPECT_EQ(Num(s, carried[0], 1024), 0x5Au);
    EXPECT_EQ(s.Block(carried[0]).Value(1024)->Size(), 2u);
    EXPECT_EQ(Num(s, carried[0], 1013), 0x1234u);

    // Used sensors whatever their name, unused ones unless their name is a default one;
    // table sensors never.
    auto sensors = Children(s, item, 101);
    // Slots 2, 4 and 5 in that order. Slot 1 is unused and has a default name, and slot 3 converts
    // by a table.
    ASSERT_EQ(sensors.size(), 3u);
    EXPECT_EQ(Text(s, sensors[0], 1002), "Pressure");
    EXPECT_EQ(Num(s, sensors[0], 1010), 0u);
    EXPECT_EQ(Dbl(s, sensors[0], 1011), 1.5);
    EXPECT_EQ(Dbl(s, sensors[0], 1012), 2.0);
    EXPECT_EQ(Dbl(s, sensors[0], 1005), 3.0);
    EXPECT_EQ(Dbl(s, sensors[0], 1006), 4.0);
    EXPECT_EQ(Text(s, sensors[1], 1002), "Sensor 4");
    EXPECT_EQ(Text(s, sensors[2], 1002), "Spare");
    EXPECT_EQ(Num(s, sensors[2], 1010), 7u);

    // "Table" names are never imported, nor a table whose second point is (0, 0).
    auto tables = Children(s, item, 102);
    // Tables 2 and 4. Table 4 passes because its second point is (0, 5): x is 0 but y is not.
    ASSERT_EQ(tables.size(), 2u);
    EXPECT_EQ(Text(s, tables[0], 1002), "Water");
    // Type and range come from sensor 3, which uses this table. "Y only" has no sensor and gets
    // type 0 and the range 0 to 255.
    EXPECT_EQ(Num(s, tables[0], 1010), 1u);
    EXPECT_EQ(Dbl(s, tables[0], 1005), 10.0);
    EXPECT_EQ(Dbl(s, tables[0], 1006), 200.0);
    auto points = Children(s, tables[0], 108);
    // The (0, 0) in third place is skipped, but the point after it still counts. The scale gives
    // -10 * 0.5 = -5 and 20 * 0.5 = 10.
    ASSERT_EQ(points.size(), 3u);
    EXPECT_EQ(Num(s, points[0], 1025), 0u);
    EXPECT_EQ(Dbl(s, points[0], 1031), -5.0);
    EXPECT_EQ(Num(s, points[1], 1025), 100u);
    EXPECT_EQ(Dbl(s, points[1], 1031), 10.0);
    EXPECT_EQ(Num(s, points[2], 1025), 300u);
    EXPECT_EQ(Text(s, tables[1], 1002), "Y only");
    EXPECT_EQ(Num(s, tables[1], 1010), 0u);
    EXPECT_EQ(Dbl(s, tables[1], 1005), 0.0);
    EXPECT_EQ(Dbl(s, tables[1], 1006), 255.0);
    EXPECT_EQ(Children(s, tables[1], 108).size(), 2u);

    auto offsets = Children(s, item, 106);
    ASSERT_EQ(offsets.size(), 3u);
    EXPECT_EQ(test::Bytes(s, offsets[1], 1028), (Bytes{0, 1, 0}));
}

TEST(LoggerImport, DataFileCarriesSamplesClippedToWholeSamples)
{
    // 10 s at 100 ms: 101 samples of 2 bytes; the 500 ms group of 1-byte samples holds 21.
    auto w = ThreeGroups("Yabe v1.00 data file");
    // Both ends of the recording are sampled, hence 10000 / 100 + 1 = 101 samples and 10000 / 500
    // + 1 = 21.
    w.Recording(0, 10000);
    Bytes first(202), second(21);
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = static_cast<uint8_t>(i);
    w.Samples(logger::kSampleBase, first).Samples(logger::kSampleBase + 256, second);
    // The third group (20 ms, 2-byte samples) starts at 512 and finds 7 bytes: 3 samples.
    w.Samples(logger::kSampleBase + 512, Bytes(7, 0xEE));
    w.Sensor(4, "Sensor 4", 0, 1.0f, 0.0f, 0.0f, 1.0f);
    // Replaces the rate code 9 set by ThreeGroups with 8, the 500 ms step that the 21 samples rest
    // on.
    w.Group(2, 25, 8);

    TSession s;
    ASSERT_TRUE(Load(s, w.Bytes()));
    EXPECT_EQ(s.fileType, ftLoggerData);
    std::string why;
    ASSERT_TRUE(TreeIsConsistent(s, &why)) << why;
    const int32_t item = SetupItem(s);
    EXPECT_EQ(Num(s, item, 1018), 10000u);
    auto data = Children(s, item, 135);
    ASSERT_EQ(data.size(), 3u);
    EXPECT_EQ(Num(s, data[0], 1066), 202u);
    EXPECT_EQ(test::Bytes(s, data[0], 1063), first);
    EXPECT_EQ(Text(s, data[0], 1002), "Analogue 1");
    EXPECT_EQ(Num(s, data[1], 1066), 21u);
    EXPECT_EQ(Num(s, data[2], 1066), 6u);
    EXPECT_EQ(Text(s, data[2], 1002), "Analogue 3");

    auto groups = Children(s, item, 133);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(Text(s, groups[1], 1002), "Temperature 1");
    EXPECT_EQ(Num(s, groups[1], 1010), 1u);
    EXPECT_EQ(Num(s, groups[1], 1050), 8u);
    EXPECT_TRUE(Children(s, item, 137).empty());
    // Without markers there is no 137 entry at all, unlike the types that keep an empty one.
    EXPECT_EQ(s.Block(item).FindTypeEntry(137), -1);
}

TEST(LoggerImport, RecordAddressPagesDependOnFileType)
{
    const struct
    {
        const char* signature;
        uint16_t fileType;
        size_t start;
    } cases[] = {{"Yabe v1.00 data file", ftLoggerData, logger::kSampleBase + 32768 + 16},
                 {"Xune v2.00 data file", ftLoggerData, logger::kSampleBase + 32768 + 16},
                 {"Xune v1.00 data file", ftXuneData, logger::kSampleBase + 65536 + 16}};
    for (const auto& c : cases) {
        SetupImageWriter w(c.signature);
        // A recording time of 0 still yields one sample, so each case reads two bytes. Address 1,
        // 0, 0x10 means 32768 + 16 = 32784 with pages and 65536 + 16 = 65552 as a linear number.
        w.Defaults().Channel(1, "One", 1).Group(1, 1, 9).Address(1, 1, 0, 0x10).Recording(0, 0);
        // One 2-byte sample at the group's start, and a different one a page-form apart.
        w.Samples(c.start, {0xAB, 0xCD});
        // The second sample goes where the other address form would look, so a wrong choice shows
        // up as 0x11, 0x22.
        w.Samples(c.start == logger::kSampleBase + 32784 ? logger::kSampleBase + 65552
                                                         : logger::kSampleBase + 32784,
                  {0x11, 0x22});
        TSession s;
        ASSERT_TRUE(Load(s, w.Bytes())) << c.signature;
        EXPECT_EQ(s.fileType, c.fileType);
        auto data = Children(s, SetupItem(s), 135);
        EXPECT_EQ(test::Bytes(s, data[0], 1063), (Bytes{0xAB, 0xCD})) << c.signature;
    }
}

TEST(LoggerImport, LapMarkersDecodeBcd)
{
    SetupImageWriter w("Yabe v1.01 data file");
    w.Defaults().Recording(1, 500);
    // Twelve bytes a marker: seven BCD fields of date and time, one byte kept raw, then minutes
    // and milliseconds as big-endian words. The first field is multiplied by ten, so 0x25 gives
    // 250. The last four bytes give 2 minutes and 0x01F4 = 500 ms, 120500 in all.
    w.Marker({0x25, 0x59, 0x07, 0x23, 0x31, 0x12, 0x93, 0xA5, 0x00, 0x02, 0x01, 0xF4});
    w.Marker({0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x94, 0x00, 0x00, 0x00, 0x00, 0x01});
    w.Marker({0x99, 0x01, 0x02, 0x03, 0x04, 0x05, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00});
    TSession s;
    ASSERT_TRUE(Load(s, w.Bytes()));
    const int32_t item = SetupItem(s);
    EXPECT_EQ(Num(s, item, 1018), 60500u);
    auto markers = Children(s, item, 137);
    ASSERT_EQ(markers.size(), 3u);
    EXPECT_EQ(Num(s, markers[0], 1067), 250u);
    EXPECT_EQ(Num(s, markers[0], 1068), 59u);
    EXPECT_EQ(Num(s, markers[0], 1069), 7u);
    EXPECT_EQ(Num(s, markers[0], 1070), 23u);
    EXPECT_EQ(Num(s, markers[0], 1071), 31u);
    EXPECT_EQ(Num(s, markers[0], 1072), 12u);
    // The century turns between 93 and 94: 0x93 gives 2093 and 0x94 gives 1994. Year 0x00 in the
    // third marker gives 2000.
    EXPECT_EQ(Num(s, markers[0], 1073), 2093u);
    EXPECT_EQ(Num(s, markers[0], 1074), 0xA5u);
    EXPECT_EQ(Num(s, markers[0], 1018), 2 * 60000u + 500u);
    EXPECT_EQ(Num(s, markers[1], 1073), 1994u);
    EXPECT_EQ(Num(s, markers[1], 1018), 1u);
    EXPECT_EQ(Num(s, markers[2], 1067), 990u);
    EXPECT_EQ(Num(s, markers[2], 1073), 2000u);
    EXPECT_EQ(test::Entries(s, item).back(), (std::pair<ItemType, uint16_t>{137, 3}));
}

TEST(LoggerImport, UpperCaseDataMakesTheFileASetup)
{
    // Upper-case "DATA" still gives the data file type, but the recording behind the setup is
    // ignored: no time, no samples and no sample groups, while the channels are built as usual.
    auto w = ThreeGroups("Yabe v1.00 DATA file");
    w.Recording(0, 10000).Samples(logger::kSampleBase, Bytes(600, 1));
    TSession s;
    ASSERT_TRUE(Load(s, w.Bytes()));
    EXPECT_EQ(s.fileType, ftLoggerData);
    const int32_t item = SetupItem(s);
    EXPECT_FALSE(test::Has(s, item, 1018));
    EXPECT_EQ(s.Block(item).FindTypeEntry(135), -1);
    EXPECT_EQ(s.Block(item).FindTypeEntry(133), -1);
    EXPECT_EQ(Children(s, item, 107).size(), 7u);
}

TEST(LoggerImport, SameFileTwiceGivesIdenticalSessions)
{
    auto w = ThreeGroups("Xune v2.00 data file");
    w.Recording(0, 1000).Samples(logger::kSampleBase, Bytes(700, 3));
    w.Marker({0x10, 0x20, 0x30, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x00, 0x01, 0x00});
    const Bytes file = w.Bytes();
    Bytes saved[2];
    for (auto& out : saved) {
        // Each pass gets a fresh session, so equal bytes show that the result does not depend on
        // chance, such as memory left unset.
        TSession s;
        ASSERT_TRUE(Load(s, file));
        MemorySink sink;
        // Written without ComputeBlockSizes, so the import itself has to leave correct sizes. The
        // session read back below computes them and must come to the same bytes.
        ASSERT_TRUE(WriteVelmoraBlocks(s, sink));
        out = sink.bytes;
    }
    EXPECT_EQ(saved[0], saved[1]);
    // The saved form reads back as a structured file with the same blocks.
    TSession again;
    ASSERT_TRUE(Load(again, saved[0]));
    MemorySink sink;
    ASSERT_TRUE(ComputeBlockSizes(again));
    ASSERT_TRUE(WriteVelmoraBlocks(again, sink));
    EXPECT_EQ(sink.bytes, saved[0]);
}

TEST(LoggerImport, RefusesValuesNamingSlotsThatCannotExist)
{
    // These are constexpr so that the lambdas can use them without a capture; a lambda with a
    // capture would not convert to the plain function pointer in spoil.
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const struct
    {
        const char* what;
        void (*spoil)(SetupImageWriter&);
    } cases[] = {
        {"61 groups", [](SetupImageWriter& w) { w.GroupCount(61); }},
        {"channel 0", [](SetupImageWriter& w) { w.Group(1, 0, 6); }},
        {"channel 121", [](SetupImageWriter& w) { w.Group(1, 121, 6); }},
        {"rate code 17", [](SetupImageWriter& w) { w.Group(1, 1, 17); }},
        {"sensor 0", [](SetupImageWriter& w) { w.Channel(1, "Oil Press", 0); }},
        {"sensor 61", [](SetupImageWriter& w) { w.Channel(1, "Oil Press", 61); }},
        {"table 0", [](SetupImageWriter& w) { w.Sensor(3, "T", 1, 0.0f, 0.4f, 0, 0); }},
        {"table 11", [](SetupImageWriter& w) { w.Sensor(3, "T", 1, 0.0f, 10.6f, 0, 0); }},
        {"table -1", [](SetupImageWriter& w) { w.Sensor(3, "T", 1, 0.0f, -1.0f, 0, 0); }},
        {"table NaN", [](SetupImageWriter& w) { w.Sensor(3, "T", 1, 0.0f, nan, 0, 0); }},
        {"table inf", [](SetupImageWriter& w) { w.Sensor(3, "T", 1, 0.0f, inf, 0, 0); }},
    };
    // Each case breaks one value of an image that otherwise loads. A table number is rounded
    // before it is held against 1 to 10, so 0.4 fails as 0 and 10.6 as 11.
    for (const auto& c : cases) {
        auto w = ThreeGroups();
        c.spoil(w);
        TSession s;
        EXPECT_FALSE(Load(s, w.Bytes())) << c.what;
        // A refused file must leave the session empty, not half built.
        EXPECT_TRUE(s.Empty()) << c.what;
    }
    // Slots no group follows are carried whatever they hold.
    auto w = ThreeGroups();
    // The groups lead to sensors 2 to 4 and table 2, and group slot 5 lies past the count of 3, so
    // none of these values is followed.
    w.Channel(100, "Junk", 200).Sensor(50, "Odd", 9, 0.0f, nan, inf, -inf);
    w.image[logger::GroupSlot(5)] = 250;
    w.image[logger::GroupSlot(5) + 1] = 99;
    w.Table(1, "Table 1", {{1, 1}, {2, 2}}, nan);
    TSession s;
    ASSERT_TRUE(Load(s, w.Bytes()));
    // "Odd" comes fourth, after "Pressure", "Sensor 4" and "Spare". It is unused but has a name of
    // its own, so it is imported with its NaN and infinities.
    EXPECT_EQ(Text(s, Children(s, SetupItem(s), 101)[3], 1002), "Odd");
    // A table number close to a whole one rounds to it.
    auto near = ThreeGroups();
    near.Sensor(3, "Sensor 3", 1, 0.0f, 1.6f, 0, 0);
    TSession t;
    ASSERT_TRUE(Load(t, near.Bytes()));
    EXPECT_EQ(Text(t, ReferenceOf(t, Children(t, SetupItem(t), 107)[1], 65), 1002), "Water");
}

TEST(LoggerImport, ShortFilesFailAndNeverReadPastTheEnd)
{
    auto setup = ThreeGroups().Bytes();
    setup.pop_back();
    TSession a;
    EXPECT_FALSE(Load(a, setup));

    // A data file without its full tail.
    auto w = ThreeGroups("Yabe v1.00 data file");
    auto noTail = w.Bytes();
    noTail.insert(noTail.end(), {0, 0, 0, 1});
    TSession b;
    EXPECT_FALSE(Load(b, noTail));

    // Markers announced but missing.
    SetupImageWriter m("Yabe v1.00 data file");
    m.Defaults().Recording(0, 0);
    auto noMarkers = m.Bytes();
    // Two markers are announced, but the cut leaves room for one of 12 bytes.
    noMarkers[logger::kMarkerCount] = 2;
    noMarkers.resize(logger::kMarkers + 12);
    TSession c;
    EXPECT_FALSE(Load(c, noMarkers));

    // A group that starts beyond the end fails; one that starts right at the end is empty.
    auto beyond = ThreeGroups("Yabe v1.00 data file");
    // The file is cut right at the sample base, so a start address of 1 already lies past the end.
    beyond.Recording(0, 100).Address(3, 0, 0, 1);
    auto file = beyond.Bytes();
    file.resize(logger::kSampleBase);
    TSession d;
    EXPECT_FALSE(Load(d, file));
    // Group 2 still had the 256 from ThreeGroups, so the three addresses are set to 0, the exact
    // end of the file. That start is accepted and gives empty samples.
    beyond.Address(1, 0, 0, 0).Address(2, 0, 0, 0).Address(3, 0, 0, 0);
    file = beyond.Bytes();
    file.resize(logger::kSampleBase);
    TSession e;
    ASSERT_TRUE(Load(e, file));
    for (int32_t data : Children(e, SetupItem(e), 135))
        EXPECT_EQ(Num(e, data, 1066), 0u);
}

TEST(SetupImage, FixedFieldToNameCleansNames)
{
    // A name ends at the first byte that is zero, a control character, '}', '~' or above ASCII.
    // Trailing blanks go when the field is filled to its twelfth character, as with "Oil", but
    // stay when a zero ends the name early, as with "AB  ". A field of twelve blanks is kept
    // whole. A full field has no terminating zero, so the reader must stop at twelve.
    const struct
    {
        const char field[12];
        const char* name;
    } cases[] = {
        {{'A', 'B', 'C'}, "ABC"},
        {{'A', 'B', 1, 'C', 'D'}, "AB"},
        {{'A', 'B', '}', 'C'}, "AB"},
        {{'A', 'B', ' ', ' ', 0, 0, 'C'}, "AB  "},
        {{'O', 'i', 'l', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "Oil"},
        {{' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '}, "            "},
        {{0, 'A', 'B'}, ""},
        {{'T', 'w', 'e', 'l', 'v', 'e', ' ', 'c', 'h', 'a', 'r', 's'}, "Twelve chars"},
        {{'A', '~', 'B'}, "A"},
        {{'A', static_cast<char>(0xE9), 'B'}, "A"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(logger::FixedFieldToName(reinterpret_cast<const uint8_t*>(c.field)), c.name)
            << c.name;
    }
    const uint8_t sensor[12] = {'S', 'e', 'n', 's', 'o', 'r', 'X'};
    const uint8_t lower[12] = {'s', 'e', 'n', 's', 'o', 'r'};
    // A name counts as a default one by its first letters, case included: "SensorX" does, "sensor"
    // does not.
    EXPECT_TRUE(logger::IsDefaultSensorName(sensor));
    EXPECT_FALSE(logger::IsDefaultSensorName(lower));
    EXPECT_TRUE(logger::IsDefaultTableName(reinterpret_cast<const uint8_t*>("Table 12    ")));
    // Each hex digit is one decimal digit: 9 * 10 + 3 = 93.
    EXPECT_EQ(logger::BcdToByte(0x93), 93);
    EXPECT_EQ(logger::StandardChannelName(130), "8 byte string");
    // A number past the last name gives an empty text instead of an error.
    EXPECT_EQ(logger::StandardChannelName(131), "");
}

} // namespace
} // namespace velmora
