/*
 * Checks how a logger setup held as a session tree is written out as a fixed-size setup image, in
 * the Yabe and Xune forms. LoggerSetup builds the tree, SessionOf turns it into a session,
 * ExportLoggerFormat writes the file, and the small readers then pick single fields out of its
 * bytes by slot. The round-trip test starts from an imported image instead and compares two
 * sessions. The last test looks at what an export leaves behind: the caller's cursor, the
 * library's shared bookmarks and any earlier file under the same name.
 */
#include "filelib/detail/LoggerExport.h"
#include "filelib/Bookmarks.h"
#include "filelib/RecordTable.h"
#include "filelib/SetupImage.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerChecksums.h"
#include "filelib/detail/LoggerWalk.h"
#include "filelib/tests/LoggerSessions.h"
#include "filelib/tests/LoggerTreeView.h"
#include "filelib/tests/SetupImageWriter.h"
#include "filelib/tests/SmallFileLimit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

namespace velmora {
namespace {

using logger::DoubleValue;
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

class LoggerExport : public test::LoggerFileTest
{
};

// Reads the fixed-width name at offset without a bounds check, so the file must be known to be
// long enough. Blanks that pad a full field are dropped: "Oil" and nine blanks give "Oil".
std::string NameIn(const Bytes& file, size_t offset)
{
    return logger::FixedFieldToName(file.data() + offset);
}

float F32In(const Bytes& file, size_t offset)
{
    return logger::GetF32(file.data() + offset);
}

// Tables count from 1 and points from 0, two bytes a point, so point 1 lies two bytes past
// kTableY. The cast brings back the sign: 0xFFFF reads as -1.
int16_t YIn(const Bytes& file, int table, int point)
{
    return static_cast<int16_t>(
        logger::GetU16(file.data() + logger::TableSlot(table) + logger::kTableY + 2 * point));
}

TreeNode& AddTable(TreeNode& item, const std::string& name,
                   const std::vector<std::pair<uint16_t, double>>& points)
{
    TreeNode& table = item.Child(102);
    table.Add(TextValue(1002, name))
        .Add(FixedValue(1010, 1))
        .Add(DoubleValue(1005, 10.0))
        .Add(DoubleValue(1006, 20.0));
    // Creates the point entry before the loop, so a table given no points still has an empty one.
    table.Entry(108);
    for (const auto& [x, y] : points)
        table.Child(108).Add(FixedValue(1025, x)).Add(DoubleValue(1031, y));
    return table;
}

// A setup as the record table leaves it: three sensors, tables, channels on the first three
// standard channels, groups, record offsets and a recording time.
TreeNode LoggerSetup(ItemType loggerType, int tables = 2)
{
    TreeNode root;
    TreeNode& item = root.Child(loggerType);
    // The image splits the recording time into minutes and milliseconds: 61500 = 1 * 60000 + 1500,
    // and 1500 is 0x05DC.
    item.Add(FixedValue(1018, 61500)).Add(FixedValue(1050, 0x42));
    const struct
    {
        const char* name;
        int standard;
        ItemType target;
        const char* conversion;
    } channels[] = {
        {"Oil", 1, 101, "Pressure"}, {"Water", 3, 102, "Curve 2"}, {"Third", 2, 101, "Volts"}};
    // Reference 1 names the standard channel and reference 65 the conversion, a sensor (101) or a
    // table (102). The channels come in the order 1, 3, 2, so a slot chosen by standard channel
    // can be told from one chosen by list position.
    for (const auto& c : channels) {
        TreeNode& channel = item.Child(107);
        channel.Add(TextValue(1002, c.name)).Add(FixedValue(1050, 6));
        channel.Entry(112).push_back(Reference(1, 100, "Analogue " + std::to_string(c.standard)));
        channel.Entry(112).push_back(Reference(65, c.target, c.conversion));
    }
    // No channel refers to the fourth standard channel, which leaves its slot in the image to the
    // default name.
    for (int n = 1; n <= 4; ++n) {
        item.Child(100)
            .Add(TextValue(1002, "Analogue " + std::to_string(n)))
            .Add(FixedValue(1015, 0xFC00 + 2 * (n - 1)));
    }
    const struct
    {
        const char* name;
        uint8_t type;
    } sensors[] = {{"Pressure", 0}, {"Temp", 1}, {"Volts", 1}};
    for (const auto& s : sensors) {
        item.Child(101)
            .Add(TextValue(1002, s.name))
            .Add(FixedValue(1010, s.type))
            .Add(DoubleValue(1011, 1.5))
            .Add(DoubleValue(1012, 2.0))
            .Add(DoubleValue(1005, 3.0))
            .Add(DoubleValue(1006, 4.0));
    }
    AddTable(item, "Curve 1", {{0, -1.4}, {10, 2.6}, {20, 3.0}});
    for (int t = 2; t <= tables; ++t)
        AddTable(item, "Curve " + std::to_string(t), {{1, 1.0}, {2, 2.0}});
    item.Child(134).Add(FixedValue(1062, 1)).Add(FixedValue(1050, 6));
    item.Child(134).Add(FixedValue(1062, 3)).Add(FixedValue(1050, 9));
    // Three bytes an offset: page, high and low, with pages of 32768 bytes. {7, 71, 0} is 7 *
    // 32768 + 71 * 256 = 247552. The Yabe image takes these bytes as they are.
    const uint8_t offsets[3][3] = {{0, 0, 0}, {2, 1, 0}, {7, 71, 0}};
    for (const auto& o : offsets)
        item.Child(106).Add(logger::BytesValue(1028, o, 3));
    return root;
}

TEST_F(LoggerExport, YabeImageFromTheSetup)
{
    TSession& s = SessionOf(LoggerSetup(2));
    const std::string path = Path("setup.stp");
    ASSERT_TRUE(ExportLoggerFormat(s, path, 1));
    EXPECT_EQ(LastError(), errNone);
    const Bytes f = ReadFile(path);
    ASSERT_EQ(f.size(), logger::kSetupImageSize);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 21), std::string("Yabe v1.00 STUP file\x1A"));

    // Sensors first, then one sensor slot per table, then defaults.
    EXPECT_EQ(NameIn(f, logger::SensorSlot(1)), "Pressure");
    EXPECT_EQ(f[logger::SensorSlot(2) + logger::kSensorType], 1);
    EXPECT_EQ(F32In(f, logger::SensorSlot(1) + logger::kSensorCoefficients), 1.5f);
    EXPECT_EQ(F32In(f, logger::SensorSlot(3) + logger::kSensorCoefficients + 12), 4.0f);
    // Two tables follow three sensors, so they take sensor slots 4 and 5. The second coefficient
    // carries the table's number, s - 3, and the last two its 1005 and 1006 values, 10 and 20.
    for (int s : {4, 5}) {
        const size_t at = logger::SensorSlot(s) + logger::kSensorCoefficients;
        EXPECT_EQ(NameIn(f, logger::SensorSlot(s)), "Curve " + std::to_string(s - 3));
        EXPECT_EQ(F32In(f, at), 0.0f);
        EXPECT_EQ(F32In(f, at + 4), static_cast<float>(s - 3));
        EXPECT_EQ(F32In(f, at + 8), 10.0f);
        EXPECT_EQ(F32In(f, at + 12), 20.0f);
    }
    EXPECT_EQ(NameIn(f, logger::SensorSlot(6)), "Sensor 6");
    EXPECT_EQ(NameIn(f, logger::SensorSlot(60)), "Sensor 60");
    EXPECT_EQ(F32In(f, logger::SensorSlot(60) + logger::kSensorCoefficients), 1.0f);
    EXPECT_EQ(F32In(f, logger::SensorSlot(60) + logger::kSensorCoefficients + 12), 65535.0f);

    EXPECT_EQ(NameIn(f, logger::TableSlot(1)), "Curve 1");
    EXPECT_EQ(F32In(f, logger::TableSlot(1) + logger::kTableScale), 1.0f);
    EXPECT_EQ(logger::GetU16(f.data() + logger::TableSlot(1) + logger::kTableX + 2), 10);
    // With a scale of 1, y goes out rounded to a whole number: -1.4 becomes -1 and 2.6 becomes 3.
    // The fourth point was not given and stays 0.
    EXPECT_EQ(YIn(f, 1, 0), -1);
    EXPECT_EQ(YIn(f, 1, 1), 3);
    EXPECT_EQ(YIn(f, 1, 2), 3);
    EXPECT_EQ(YIn(f, 1, 3), 0);
    EXPECT_EQ(NameIn(f, logger::TableSlot(3)), "Table 3");
    EXPECT_EQ(F32In(f, logger::TableSlot(10) + logger::kTableScale), 1.0f);

    // A channel slot takes the name and conversion of the channel referring to it.
    const struct
    {
        int slot;
        const char* name;
        uint8_t sensor;
    } slots[] = {
        {1, "Oil", 1}, {2, "Third", 3}, {3, "Water", 5}, {4, "Chan. 4", 1}, {120, "Chan. 120", 1}};
    // "Water" converts by "Curve 2", the second table, so its sensor is 3 + 2 = 5. Slots without a
    // channel get a default name and sensor 1.
    for (const auto& c : slots) {
        EXPECT_EQ(NameIn(f, logger::ChannelSlot(c.slot)), c.name);
        EXPECT_EQ(f[logger::ChannelSlot(c.slot) + logger::kNameField], c.sensor) << c.name;
    }

    EXPECT_EQ(f[logger::kGroupCount], 2);
    EXPECT_EQ(f[logger::GroupSlot(2)], 3);
    EXPECT_EQ(f[logger::GroupSlot(2) + 1], 9);
    EXPECT_EQ(Bytes(f.begin() + logger::RecordAddress(2), f.begin() + logger::RecordAddress(4)),
              (Bytes{2, 1, 0, 7, 71, 0}));
    EXPECT_EQ(Bytes(f.begin() + logger::kImageMinutes, f.begin() + logger::kImageMinutes + 4),
              (Bytes{0x00, 0x01, 0x05, 0xDC}));
    EXPECT_EQ(f[logger::kImageChecksum], 0);
}

TEST_F(LoggerExport, FormatsAgreeWhereTheyShould)
{
    TSession& s = SessionOf(LoggerSetup(2));
    for (uint16_t format : {1, 2, 12, 13})
        ASSERT_TRUE(ExportLoggerFormat(s, Path(std::to_string(format)), format)) << format;
    EXPECT_EQ(ReadFile(Path("1")), ReadFile(Path("2")));
    const Bytes v2 = ReadFile(Path("12"));
    const Bytes v1 = ReadFile(Path("13"));
    EXPECT_EQ(std::string(v2.begin(), v2.begin() + 20), "Xune v2.00 STUP file");
    EXPECT_EQ(std::string(v1.begin(), v1.begin() + 20), "Xune v1.00 STUP file");
    for (size_t i = 0; i < v1.size(); ++i) {
        // Byte 6 is the version digit after "Xune v", and the checksum differs because it covers
        // that digit; the other bytes have to agree.
        if (i != 6 && i != logger::kImageChecksum) {
            ASSERT_EQ(v1[i], v2[i]) << "offset " << i;
        }
    }
    for (const Bytes* f : {&v1, &v2}) {
        // The sum covers the bytes in front of the checksum and takes in the Xune addend. A Yabe
        // image holds 0 in this place.
        EXPECT_EQ((*f)[logger::kImageChecksum],
                  logger::Checksum(std::span(f->data(), logger::kImageChecksum),
                                   logger::kXuneChecksumAddend));
    }
}

TEST_F(LoggerExport, XuneAddressesLinearlyAndKeepsEightTables)
{
    TSession& s = SessionOf(LoggerSetup(2, 11));
    ASSERT_TRUE(ExportLoggerFormat(s, Path("xune"), 13));
    ASSERT_TRUE(ExportLoggerFormat(s, Path("yabe"), 1));
    const Bytes x = ReadFile(Path("xune"));
    const Bytes y = ReadFile(Path("yabe"));
    // The same offsets as linear addresses: 2 * 32768 + 256 = 65792 = 0x010100, and 247552 =
    // 0x03C700.
    EXPECT_EQ(Bytes(x.begin() + logger::RecordAddress(2), x.begin() + logger::RecordAddress(4)),
              (Bytes{1, 1, 0, 3, 0xC7, 0}));
    // Yabe holds ten of the eleven tables; Xune eight, its input area taking slots 9 and 10.
    EXPECT_EQ(NameIn(y, logger::TableSlot(10)), "Curve 10");
    // Three sensors and ten tables fill slots 1 to 13, so "Curve 11" is left out and slot 14 is a
    // default. With eight tables in the Xune image the defaults start at 3 + 8 + 1 = 12.
    EXPECT_EQ(NameIn(y, logger::SensorSlot(13)), "Curve 10");
    EXPECT_EQ(NameIn(y, logger::SensorSlot(14)), "Sensor 14");
    EXPECT_EQ(NameIn(x, logger::TableSlot(8)), "Curve 8");
    EXPECT_EQ(NameIn(x, logger::SensorSlot(12)), "Sensor 12");
    EXPECT_EQ(x[logger::TableSlot(9)], 1) << "first light slot's channel";
    EXPECT_EQ(F32In(x, 4401), 1.0f);
}

TEST_F(LoggerExport, XuneInputArea)
{
    // The setup sits under item type 14 here instead of 2, and the export has to find it there as
    // well.
    TreeNode root = LoggerSetup(14);
    TreeNode& item = root.entries[0].second[0];
    // Standard channels 9 to 16 carry the input flags; channel 11 is the one with 1083 = 1.
    for (int n = 5; n <= 16; ++n) {
        // LoggerSetup already made numbers 1 to 4, so the items added from 5 on have positions
        // equal to their numbers.
        TreeNode& standard = item.Child(100);
        standard.Add(TextValue(1002, "Analogue " + std::to_string(n)));
        if (n == 11 || n == 16)
            standard.Add(FixedValue(1083, 1));
        if (n == 12)
            standard.Add(FixedValue(1083, 2));
    }
    TreeNode& both = item.Child(142);
    both.Child(110)
        .Add(TextValue(1002, "Water"))
        .Add(FixedValue(1089, 0x1234))
        .Add(FixedValue(1057, 1))
        .Add(FixedValue(1058, 1));
    both.Child(110).Add(TextValue(1002, "Oil")).Add(FixedValue(1089, 7)).Add(FixedValue(1057, 2));
    TreeNode& single = item.Child(142);
    single.Child(110).Add(FixedValue(1089, 9)).Add(FixedValue(1057, 0));
    TreeNode& unknown = item.Child(142);
    unknown.Child(110).Add(TextValue(1002, "Nowhere")).Add(FixedValue(1058, 2));
    TSession& s = SessionOf(std::move(root));
    ASSERT_TRUE(ExportLoggerFormat(s, Path("xune"), 12));
    const Bytes f = ReadFile(Path("xune"));
    const size_t light = 4213;
    // Seven bytes a slot, three of them for each of two inputs: the channel number, then the 1089
    // value high byte first. "Water" is standard channel 3 with 0x1234, "Oil" is channel 1 with 7.
    EXPECT_EQ(Bytes(f.begin() + light, f.begin() + light + 7),
              (Bytes{3, 0x12, 0x34, 1, 0, 7, 0x0E}));
    // An input without a name falls back to channel 1, and a missing second input to channel 1
    // with value 0. The unknown name in the next slot ends up on channel 1 too.
    EXPECT_EQ(Bytes(f.begin() + light + 7, f.begin() + light + 14),
              (Bytes{1, 0, 9, 1, 0, 0, 0x01}));
    EXPECT_EQ(Bytes(f.begin() + light + 14, f.begin() + light + 21),
              (Bytes{1, 0, 0, 1, 0, 0, 0x03}));
    EXPECT_EQ(Bytes(f.begin() + light + 21, f.begin() + light + 28), (Bytes{1, 0, 0, 1, 0, 0, 0}));
    // Channels 9 to 16 map to bits 0 to 7: 11 sets 0x04 and 16 sets 0x80, together 0x84. Channel
    // 12 has 1083 = 2, not 1, and leaves its bit clear.
    EXPECT_EQ(f[4325], 0x84);
    EXPECT_EQ(f[4326], 0x42);
    EXPECT_TRUE(std::all_of(f.begin() + 4327, f.begin() + 4401, [](uint8_t b) { return b == 0; }));
    // Xune channel slots follow the standard channel items by position.
    EXPECT_EQ(NameIn(f, logger::ChannelSlot(3)), "Water");
    EXPECT_EQ(NameIn(f, logger::ChannelSlot(16)), "Chan. 16");
    EXPECT_EQ(NameIn(f, logger::ChannelSlot(17)), "Chan. 17");
}

// Import, record table, export, import: the same sensors, tables, channels and groups.
TEST_F(LoggerExport, ExportedSetupImportsToTheSameSetup)
{
    test::SetupImageWriter w;
    // Table 2 has scale 1 and whole y values because the export writes scale 1 and rounds y;
    // fractions would not come back equal. Slots move on the way: sensors 2, 4 and 5 become 1, 2
    // and 3, and the table's sensor becomes 4, so the comparison goes by order and name, not by
    // slot.
    w.Defaults()
        .Channel(1, "Oil Press", 2)
        .Channel(25, "Water Temp", 3)
        .Channel(3, "Boost", 4)
        .Sensor(2, "Pressure", 0, 1.5f, 2.0f, 3.0f, 4.0f)
        .Sensor(3, "Sensor 3", 1, 0.0f, 2.0f, 10.0f, 200.0f)
        .Sensor(5, "Spare", 7, 2.0f, 0.0f, 0.0f, 1.0f)
        .Table(2, "Water", {{0, -10}, {100, 20}, {0, 0}, {300, 7}}, 1.0f)
        .Group(1, 1, 6)
        .Group(2, 25, 9)
        .Group(3, 3, 4);
    for (uint16_t format : {1, 12}) {
        TSession& first = test::ImportedSession(w.Bytes());
        int64_t span = 0;
        // Works out the record offsets that the export puts in the image, so it has to run first.
        ASSERT_TRUE(BuildFexxRecordTable(first, 2, span));
        const std::string path = Path("again" + std::to_string(format));
        ASSERT_TRUE(ExportLoggerFormat(first, path, format));
        TSession& second = test::ImportedSession(ReadFile(path));
        const int32_t a = Children(first, 0, 2)[0];
        const int32_t b = Children(second, 0, 2)[0];
        for (ItemType type : {101, 102, 107}) {
            auto x = Children(first, a, type);
            auto y = Children(second, b, type);
            // A Xune image's input area reads back as one more table slot, without a name.
            if (format == 12 && type == 102) {
                ASSERT_EQ(y.size(), x.size() + 1);
                EXPECT_EQ(Text(second, y.back(), 1002), "");
                y.pop_back();
            }
            ASSERT_EQ(x.size(), y.size()) << type << " format " << format;
            for (size_t i = 0; i < x.size(); ++i) {
                EXPECT_EQ(Text(first, x[i], 1002), Text(second, y[i], 1002)) << type;
                for (ValueID id : {1010, 1050, 1011, 1012, 1005, 1006})
                    EXPECT_EQ(Num(first, x[i], id), Num(second, y[i], id)) << type << " " << id;
                auto px = Children(first, x[i], 108);
                auto py = Children(second, y[i], 108);
                ASSERT_EQ(px.size(), py.size());
                for (size_t p = 0; p < px.size(); ++p) {
                    EXPECT_EQ(Num(first, px[p], 1025), Num(second, py[p], 1025));
                    EXPECT_EQ(test::Dbl(first, px[p], 1031), test::Dbl(second, py[p], 1031));
                }
                auto rx = Children(first, x[i], 112);
                auto ry = Children(second, y[i], 112);
                ASSERT_EQ(rx.size(), ry.size());
                for (size_t r = 0; r < rx.size(); ++r)
                    EXPECT_EQ(Text(first, rx[r], 1002), Text(second, ry[r], 1002));
            }
        }
        // The record table's offsets went out in the image and came back (a Xune image holds
        // them as linear addresses).
        auto offsets = Children(second, b, 106);
        ASSERT_EQ(offsets.size(), 3u);
        const Bytes page = test::Bytes(first, Children(first, a, 106)[2], 1028);
        // A page form of {1, 2, 0} would give 32768 + 512 = 33280 = 0x8200, and so {0, 0x82, 0} in
        // the Xune image.
        const uint32_t linear = page[0] * 32768u + page[1] * 256u + page[2];
        const Bytes expected =
            format == 1 ? page
                        : Bytes{static_cast<uint8_t>(linear >> 16),
                                static_cast<uint8_t>(linear >> 8), static_cast<uint8_t>(linear)};
        EXPECT_EQ(test::Bytes(second, offsets[2], 1028), expected);
    }
}

TEST_F(LoggerExport, FailuresAndTheCallersCursor)
{
    TreeNode root = LoggerSetup(2);
    root.Child(3);
    TSession& s = SessionOf(std::move(root));
    // Cursor on the third channel, a bookmark on the fourth standard channel.
    const int32_t item = Children(s, 0, 2)[0];
    // AddBookMark records where the session's cursor is, so the cursor goes to the marked block
    // first and to the third channel afterwards.
    s.cursor = logger::CursorOn(s, Children(s, item, 100)[3]);
    const BookmarkId mark = AddBookMark(s);
    s.cursor = logger::CursorOn(s, Children(s, item, 107)[2]);
    const Cursor before = s.cursor;
    ASSERT_TRUE(ExportLoggerFormat(s, Path("ok"), 13));
    EXPECT_EQ(s.cursor.block, before.block);
    EXPECT_EQ(s.cursor.itemIndex, before.itemIndex);
    EXPECT_EQ(s.cursor.itemType, before.itemType);
    // Whatever the export does with cursor and bookmarks while it works, the caller's bookmark
    // must be the one that is left, unmoved.
    ASSERT_EQ(TheLibrary().bookmarks.size(), 1u);
    EXPECT_EQ(TheLibrary().bookmarks[0].id, mark);
    EXPECT_EQ(TheLibrary().bookmarks[0].cursor.block, Children(s, item, 100)[3]);

    // No setup item: the search's error, no file.
    TreeNode other;
    other.Child(5);
    TSession& none = SessionOf(std::move(other));
    EXPECT_FALSE(ExportLoggerFormat(none, Path("none"), 1));
    EXPECT_EQ(LastError(), errTypeNotFound);
    EXPECT_FALSE(std::filesystem::exists(Path("none")));

    // A file that cannot be written leaves the earlier one whole.
    const std::string kept = Path("kept");
    test::WriteFile(kept, {1, 2, 3});
    // Without write permission no new file can be created in the folder, though "kept" itself
    // stays writable. An export that overwrote it in place would succeed here and lose the old
    // bytes.
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_read |
                                              std::filesystem::perms::owner_exec);
    // Stored rather than checked at once, because the permissions must come back first for the
    // later writes and the cleanup. Root is not bound by them, hence the test of the user id
    // below.
    const bool refused = !ExportLoggerFormat(s, kept, 1);
    std::filesystem::permissions(folder_, std::filesystem::perms::owner_all);
    if (geteuid() != 0) {
        EXPECT_TRUE(refused);
        EXPECT_EQ(LastError(), errFileAccess);
        EXPECT_EQ(ReadFile(kept), (Bytes{1, 2, 3}));
    }
    // A write that fails half-way (the file size limit binds root too) leaves it whole as well.
    test::WriteFile(kept, {1, 2, 3}); // root may have written it above
    bool failed = false;
    int32_t sizeError = errNone;
    {
        // The limit is meant for the export alone, so result and error are copied inside this
        // scope and checked after it.
        test::SmallFileLimit limit;
        failed = !ExportLoggerFormat(s, kept, 12);
        sizeError = LastError();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(sizeError, errFileAccess);
    EXPECT_EQ(ReadFile(kept), (Bytes{1, 2, 3}));
    EXPECT_FALSE(ExportLoggerFormat(s, Path("missing/dir/file"), 2));
    EXPECT_EQ(LastError(), errFileAccess);

    EXPECT_FALSE(ExportLoggerFormat(s, Path("three"), 3));
    EXPECT_EQ(LastError(), errBadExportType);
    EXPECT_FALSE(std::filesystem::exists(Path("three")));
}

} // namespace
} // namespace velmora
