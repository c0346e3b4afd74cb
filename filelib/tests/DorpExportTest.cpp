#include "filelib/detail/DorpExport.h"
#include "filelib/VelmoraError.h"
#include "filelib/detail/LoggerExport.h"
#include "filelib/detail/LoggerWalk.h"
#include "filelib/tests/FuseDisk.h"
#include "filelib/tests/LoggerSessions.h"
#include "filelib/tests/LoggerTreeView.h"
#include "filelib/tests/SmallFileLimit.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace velmora {
namespace {

using logger::DoubleValue;
using logger::FixedValue;
using logger::TextValue;
using logger::TreeNode;
using test::ReadFile;
using test::Reference;
using test::SessionOf;
using Bytes = std::vector<uint8_t>;

TValues Raw(ValueID id, const Bytes& bytes)
{
    return TValues(id, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

TreeNode& Refer(TreeNode& item, uint16_t number, ItemType type, const std::string& key)
{
    item.Entry(112).push_back(Reference(number, type, key));
    return item;
}

// Two logger setups whose standard channels the display reaches, and a display setup with
// two sources, a text list and one page of two fields and two field items; the blob channel
// holds blob.
TreeNode DisplaySetup(const Bytes& blob = {'a', 'b', 'c'})
{
    TreeNode root;
    TreeNode& a = root.Child(2);
    a.Child(100)
        .Add(TextValue(1002, "Speed"))
        .Add(FixedValue(1015, 0x1234))
        .Add(FixedValue(1124, 0x0102))
        .Add(Raw(1144, {0x11, 0x22, 0x33, 0x44}));
    TreeNode& curve = a.Child(102);
    curve.Add(TextValue(1002, "Curve")).Add(FixedValue(1010, 1));
    curve.Child(108).Add(FixedValue(1025, 10)).Add(DoubleValue(1031, 1.5));
    curve.Child(108).Add(FixedValue(1025, 20)).Add(DoubleValue(1031, 2.5));
    curve.Child(108).Add(DoubleValue(1026, 30.0)).Add(DoubleValue(1031, 3.5));
    TreeNode& states = a.Child(120);
    states.Add(TextValue(1002, "States"));
    states.Child(110).Add(FixedValue(1054, 2)).Add(TextValue(1007, "Two")).Add(FixedValue(1048, 2));
    states.Child(110).Add(FixedValue(1054, 1)).Add(TextValue(1002, "One"));
    TreeNode& lamp = a.Child(121);
    lamp.Add(TextValue(1002, "Lamp"));
    lamp.Child(110).Add(TextValue(1007, "Off")).Add(TextValue(1016, "grey"));
    lamp.Child(110).Add(TextValue(1007, "On"));
    a.Child(125).Add(TextValue(1002, "8 byte")).Add(FixedValue(1041, 8));
    a.Child(123).Add(TextValue(1002, "List A")).Add(FixedValue(1049, 0x55));
    a.Child(114).Add(TextValue(1064, "other text")).Add(FixedValue(1020, 9));

    TreeNode& oil = a.Child(107);
    oil.Add(TextValue(1002, "Oil")).Add(FixedValue(1020, 1));
    Refer(oil, 1, 100, "Speed");
    Refer(oil, 65, 102, "Curve");
    Refer(oil, 3, 123, "List A");
    TreeNode other;
    other.Add(FixedValue(1052, 4)).Add(FixedValue(1024, 114)).Add(TextValue(1064, "other text"));
    oil.Entry(112).push_back(std::move(other));
    Refer(oil, 70, 133, "Group");
    a.Child(107)
        .Add(TextValue(1002, "Blob"))
        .Add(TextValue(1064, "bt"))
        .Add(FixedValue(1066, blob.size()))
        .Add(Raw(1063, blob));
    TreeNode& stat = a.Child(107);
    stat.Add(TextValue(1002, "Stat"));
    Refer(stat, 65, 120, "States");
    Refer(stat, 1, 100, "Rpm");
    TreeNode& unsampled = a.Child(107);
    unsampled.Add(TextValue(1002, "NoSample"))
        .Add(FixedValue(1124, 0x0A0B))
        .Add(Raw(1144, {0x11, 0x22, 0x33, 0x44}));
    Refer(unsampled, 1, 100, "Speed");
    TreeNode& text = a.Child(107);
    text.Add(TextValue(1002, "Str"));
    Refer(text, 65, 125, "8 byte");
    Refer(text, 1, 100, "Speed");
    TreeNode& multi = a.Child(107);
    multi.Add(TextValue(1002, "Multi"));
    Refer(multi, 65, 121, "Lamp");
    TreeNode& c0 = multi.Child(110);
    c0.Add(FixedValue(1029, 1));
    Refer(c0, 68, 107, "Oil");
    Refer(c0, 1, 100, "Speed");
    TreeNode& c1 = multi.Child(110);
    c1.Add(FixedValue(1029, 0));
    Refer(c1, 1, 100, "Rpm");
    multi.Child(110).Add(FixedValue(1029, 5));

    root.Child(2)
        .Child(100)
        .Add(TextValue(1002, "Rpm"))
        .Add(FixedValue(1015, 0x0203))
        .Add(Raw(1144, {1, 2, 3, 4}));

    TreeNode& display = root.Child(5);
    display.Child(143).Add(FixedValue(1091, 0)).Add(FixedValue(1020, 77));
    display.Child(143).Add(FixedValue(1091, 12));
    display.Child(163).Add(TextValue(1002, "Units"));
    TreeNode& page = display.Child(105);
    page.Add(TextValue(1002, "Page")).Add(FixedValue(1010, 1));
    TreeNode& f1 = page.Child(109);
    f1.Add(TextValue(1002, "F1")).Add(FixedValue(1014, 7)).Add(FixedValue(1020, 5));
    Refer(f1, 2, 107, "Oil");
    Refer(f1, 1, 107, "Blob");
    TreeNode& f2 = page.Child(109);
    f2.Add(TextValue(1002, "F2")).Add(FixedValue(1014, 8));
    Refer(f2, 5, 107, "Multi");
    Refer(f2, 1, 107, "Stat");
    Refer(f2, 4, 107, "Ghost");
    Refer(f2, 3, 107, "Str");
    TreeNode& i2 = page.Child(152);
    i2.Add(FixedValue(1054, 2));
    Refer(i2, 66, 107, "Oil");
    TreeNode& i1 = page.Child(152);
    i1.Add(TextValue(1002, "item")).Add(FixedValue(1054, 1));
    Refer(i1, 66, 107, "NoSample");
    return root;
}

// A Dorp file read with the structured reader: the same block grammar after the signature.
TSession& Load(const Bytes& file, const char* signature)
{
    EXPECT_EQ(std::string(file.begin(), file.begin() + 16), std::string(signature, 16));
    Bytes asStructured(file.begin() + 16, file.end());
    const char velmora[] = "VELMORA v1.00 file\x1A";
    asStructured.insert(asStructured.begin(), velmora, velmora + 19);
    TSession& s = test::ImportedSession(asStructured);
    // The sizes written are those the format defines.
    std::vector<uint32_t> written;
    for (int32_t b = 0; b < s.BlockCount(); ++b)
        written.push_back(s.Block(b).subtreeSize);
    EXPECT_TRUE(ComputeBlockSizes(s));
    for (int32_t b = 0; b < s.BlockCount(); ++b)
        EXPECT_EQ(s.Block(b).subtreeSize, written[static_cast<size_t>(b)]) << "block " << b;
    EXPECT_EQ(written[0], file.size() - 20);
    return s;
}

std::string Describe(const std::vector<TValues>& values)
{
    std::ostringstream out;
    for (const auto& v : values) {
        out << v.id << ":";
        for (uint32_t i = 0; i < v.Size(); ++i)
            out << ' ' << std::hex << int(v.Data()[i]) << std::dec;
        out << "\n";
    }
    return out.str();
}

void ExpectValues(const TSession& s, int32_t block, const std::vector<TValues>& expected)
{
    EXPECT_EQ(Describe(s.Block(block).values), Describe(expected)) << "block " << block;
}

TValues T(ValueID id, const std::string& text)
{
    return TextValue(id, text);
}
TValues F(ValueID id, uint64_t v)
{
    return FixedValue(id, v);
}
TValues D(ValueID id, double v)
{
    return DoubleValue(id, v);
}

class DorpExport : public test::LoggerFileTest
{
};

TEST_F(DorpExport, VersionOne)
{
    TSession& s = SessionOf(DisplaySetup());
    ASSERT_TRUE(ExportLoggerFormat(s, Path("v1.dsp"), 10));
    EXPECT_EQ(LastError(), errNone);
    TSession& f = Load(ReadFile(Path("v1.dsp")), "Dorp v1.00 file\x1A");
    using E = std::vector<std::pair<ItemType, uint16_t>>;
    // Standard channels Speed and Rpm, List A, the other item, then six channels: each once.
    EXPECT_EQ(test::Entries(f, 0), (E{{143, 2}, {163, 1}, {105, 1}, {107, 10}}));
    ExpectValues(f, 1, {F(1091, 3)});
    ExpectValues(f, 2, {F(1091, 12)});
    ExpectValues(f, 3, {T(1002, "Units")});
    EXPECT_EQ(test::Entries(f, 4), (E{{109, 2}, {152, 2}}));
    ExpectValues(f, 4, {T(1002, "Page"), F(1010, 1)});
    ExpectValues(f, 5, {F(1020, 5), T(1039, "Blob"), F(1014, 7), T(1039, "Oil"), F(1014, 7)});
    // A reference that leads nowhere still writes its text.
    ExpectValues(f, 6,
                 {T(1039, "Stat"), F(1014, 8), T(1039, "Str"), F(1014, 8), T(1039, "Ghost"),
                  F(1014, 8), T(1039, "Multi"), F(1014, 8)});
    ExpectValues(f, 7, {T(1039, "NoSample"), F(1054, 1)});
    ExpectValues(f, 8, {T(1039, "Oil"), F(1054, 2)});

    // Speed's logger setup is at position 0 (kind 3); Rpm's at 1 (kind 12, taken as 8).
    ExpectValues(f, 9, {F(1040, 3), T(1002, "Speed"), Raw(1015, {0x12, 0x34})});
    ExpectValues(f, 10,
                 {F(1040, 19), T(1002, "Rpm"), Raw(1143, {2, 1, 4, 3}), F(1125, 2), F(1015, 0x0203),
                  Raw(1144, {1, 2, 3, 4})});
    ExpectValues(f, 11, {F(1040, 13), T(1002, "List A"), F(1049, 0x55)});
    ExpectValues(f, 12, {F(1040, 4), T(1002, "other text"), F(1020, 9)});
    ExpectValues(f, 13, {F(1040, 17), T(1002, "bt"), F(1066, 3), Raw(1063, {'a', 'b', 'c'})});
    ExpectValues(f, 14,
                 {F(1040, 2), T(1002, "Oil"), F(1020, 1), F(1010, 1), F(1041, 3), D(1026, 10.0),
                  D(1031, 1.5), D(1026, 20.0), D(1031, 2.5), D(1026, 30.0), D(1031, 3.5),
                  T(1039, "Speed"), T(1039, "List A"), T(1039, "other text"), T(1039, "Group")});
    ExpectValues(f, 15,
                 {F(1040, 10), T(1002, "Stat"), F(1041, 2), T(1007, "One"), T(1007, "Two"),
                  F(1048, 2), T(1039, "Rpm")});
    ExpectValues(f, 16, {F(1040, 15), T(1002, "Str"), F(1041, 8), Raw(1015, {0x12, 0x34})});
    // Children with two or more references first, the others after them in reverse order.
    ExpectValues(f, 17,
                 {F(1040, 11), T(1002, "Multi"), F(1041, 3), T(1007, "On"), T(1007, "On"),
                  T(1007, "Off"), T(1016, "grey"), T(1039, "Oil"), T(1039, "Speed"),
                  T(1039, "Rpm")});
    // Without a reference 65 the channel is its own target: its values come twice.
    const TValues address = Raw(1144, {0x11, 0x22, 0x33, 0x44});
    ExpectValues(f, 18,
                 {F(1040, 1), T(1002, "NoSample"), F(1124, 0x0A0B), address, F(1124, 0x0A0B),
                  address, T(1039, "Speed")});
    EXPECT_EQ(f.BlockCount(), 19);
}

// A display setup read from a disk that stops reading before the export touches the mapped
// bytes of its blob channel: the export copies them out as zeros, and is refused once it has,
// naming the file and its disk; nothing is written. On the disk reading again the export is
// the one of the setup as built.
TEST_F(DorpExport, BytesItsDiskCannotGiveAreNotExported)
{
    Bytes blob(256 * 1024); // past what the open reads of it
    for (size_t i = 0; i < blob.size(); ++i)
        blob[i] = static_cast<uint8_t>(i * 13 + (i >> 10) + 1);
    TSession& built = SessionOf(DisplaySetup(blob));
    ASSERT_TRUE(ExportLoggerFormat(built, Path("built.dsp"), 10));
    ASSERT_TRUE(SaveSessionFile(built, Path("setup.stu")));
    const Bytes saved = ReadFile(Path("setup.stu"));
    test::FuseDisk disk(std::string(saved.begin(), saved.end()), "setup.stu");
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    TSession failing, reading;
    ASSERT_TRUE(OpenSessionFile(failing, disk.Path()));
    ASSERT_TRUE(OpenSessionFile(reading, disk.Path()));
    disk.FailReads(0, ~uint64_t(0));
    try {
        ExportLoggerFormat(failing, Path("failing.dsp"), 10);
        ADD_FAILURE() << "exported";
    } catch (const DeferredReadError& e) {
        EXPECT_EQ(std::string(e.what()), disk.Path() + ": could not be read from its disk");
    }
    EXPECT_FALSE(std::filesystem::exists(Path("failing.dsp")));
    EXPECT_GT(disk.FailedReads(), 0);
    disk.FailReads(~uint64_t(0), ~uint64_t(0));
    ASSERT_TRUE(ExportLoggerFormat(reading, Path("reading.dsp"), 10));
    EXPECT_TRUE(ReadFile(Path("reading.dsp")) == ReadFile(Path("built.dsp")));
}

TEST_F(DorpExport, VersionTwoNumbersReferences)
{
    TSession& s = SessionOf(DisplaySetup());
    ASSERT_TRUE(ExportLoggerFormat(s, Path("v2.dsp"), 17));
    TSession& f = Load(ReadFile(Path("v2.dsp")), "Dorp v2.00 file\x1A");
    // Items 143 go out with all their values.
    ExpectValues(f, 1, {F(1091, 0), F(1020, 77)});
    ExpectValues(f, 2, {F(1091, 12)});
    // Display items: Speed 0, Rpm 1, List A 2, other 3, Blob 4, Oil 5, Stat 6, Str 7,
    // Multi 8, NoSample 9; 65535 for a reference that leads nowhere.
    ExpectValues(f, 5,
                 {F(1020, 5), T(1039, "Blob"), F(8000, 4), F(1052, 1), F(1014, 7), T(1039, "Oil"),
                  F(8000, 5), F(1052, 2), F(1014, 7)});
    ExpectValues(f, 6,
                 {T(1039, "Stat"), F(8000, 6), F(1052, 1), F(1014, 8), T(1039, "Str"), F(8000, 7),
                  F(1052, 3), F(1014, 8), T(1039, "Ghost"), F(8000, 65535), F(1052, 4), F(1014, 8),
                  T(1039, "Multi"), F(8000, 8), F(1052, 5), F(1014, 8)});
    ExpectValues(f, 7, {T(1039, "NoSample"), F(8000, 9), F(1052, 66), F(1054, 1)});
    // References numbered 70 are left out in version 2.00.
    ExpectValues(f, 14, {F(1040, 2),    T(1002, "Oil"), F(1020, 1),
                         F(1010, 1),    F(1041, 3),     D(1026, 10.0),
                         D(1031, 1.5),  D(1026, 20.0),  D(1031, 2.5),
                         D(1026, 30.0), D(1031, 3.5),   T(1039, "Speed"),
                         F(8000, 0),    F(1052, 1),     T(1039, "List A"),
                         F(8000, 2),    F(1052, 3),     T(1039, "other text"),
                         F(8000, 3),    F(1052, 4)});
    ExpectValues(f, 17,
                 {F(1040, 11), T(1002, "Multi"), F(1041, 3), T(1007, "Off"), T(1016, "grey"),
                  T(1039, "Oil"), F(8000, 5), F(1052, 68), T(1039, "Speed"), F(8000, 0), F(1052, 1),
                  T(1007, "On"), T(1039, "Rpm"), F(8000, 1), F(1052, 2)});
    // A channel's own 1124 goes out high byte first and its 1144 reordered; the copy written
    // as the channel's target stays as stored.
    ExpectValues(f, 18,
                 {F(1040, 1), T(1002, "NoSample"), Raw(1124, {0x0A, 0x0B}),
                  Raw(1144, {0x22, 0x11, 0x44, 0x33}), F(1124, 0x0A0B),
                  Raw(1144, {0x11, 0x22, 0x33, 0x44}), T(1039, "Speed"), F(8000, 0), F(1052, 1)});
}

TEST_F(DorpExport, ItemCodes)
{
    const struct
    {
        ItemType type;
        uint16_t v1, v2;
    } cases[] = {{100, 3, 3},   {102, 2, 2},   {121, 11, 11}, {131, 9, 9},  {136, 17, 17},
                 {158, 21, 21}, {190, 38, 38}, {192, 1, 39},  {195, 1, 40}, {197, 1, 42},
                 {107, 1, 1},   {5, 1, 1},     {191, 1, 1}};
    for (const auto& c : cases) {
        EXPECT_EQ(DorpItemCode(c.type, false), c.v1) << c.type;
        EXPECT_EQ(DorpItemCode(c.type, true), c.v2) << c.type;
    }
}

TEST_F(DorpExport, RefusalsAndTheCallersCursor)
{
    TSession& s = SessionOf(DisplaySetup());
    s.cursor = logger::CursorOn(s, 3);
    const Cursor before = s.cursor;
    ASSERT_TRUE(ExportLoggerFormat(s, Path("ok"), 17));
    EXPECT_EQ(s.cursor.block, before.block);
    EXPECT_EQ(s.cursor.itemType, before.itemType);
    EXPECT_TRUE(TheLibrary().bookmarks.empty());

    // A display setup without pages: false, the error code left at 0, no file.
    TreeNode bare;
    bare.Child(18).Child(143).Add(FixedValue(1091, 3));
    TSession& empty = SessionOf(std::move(bare));
    SetError(errFileAccess); // a stale code from an earlier call is not what is reported
    EXPECT_FALSE(ExportLoggerFormat(empty, Path("empty"), 10));
    EXPECT_EQ(LastError(), errNone);
    EXPECT_FALSE(std::filesystem::exists(Path("empty")));

    // No display setup item: the search's error. Version 1.00 finds one anywhere, version
    // 2.00 among the root's children only.
    TreeNode deep;
    TreeNode& page = deep.Child(9).Child(20).Child(105);
    page.Add(TextValue(1002, "P"));
    TSession& nested = SessionOf(std::move(deep));
    EXPECT_FALSE(ExportLoggerFormat(nested, Path("none"), 10));
    EXPECT_EQ(LastError(), errTypeNotFound);
    EXPECT_FALSE(ExportLoggerFormat(nested, Path("none"), 17));
    EXPECT_EQ(LastError(), errTypeNotFound);
    EXPECT_FALSE(std::filesystem::exists(Path("none")));

    // A source of kind 5: the standard channel writes its logger setup's item type. A second
    // logger setup of that type has no source of its own: the default kind 3 applies.
    TreeNode simple;
    for (int n = 1; n <= 2; ++n) {
        const std::string standard = "S" + std::to_string(n);
        TreeNode& logger = simple.Child(14);
        logger.Child(100).Add(TextValue(1002, standard)).Add(FixedValue(1015, 0x0102 * n));
        TreeNode& channel = logger.Child(107);
        channel.Add(TextValue(1002, "C" + std::to_string(n)));
        Refer(channel, 1, 100, standard);
    }
    TreeNode& setup = simple.Child(20);
    setup.Child(143).Add(FixedValue(1091, 5));
    TreeNode& field = setup.Child(105).Child(109);
    Refer(field, 1, 107, "C1");
    Refer(field, 2, 107, "C2");
    TSession& kinds = SessionOf(std::move(simple));
    ASSERT_TRUE(ExportLoggerFormat(kinds, Path("kinds"), 17));
    TSession& f = Load(ReadFile(Path("kinds")), "Dorp v2.00 file\x1A");
    ExpectValues(f, 4, {F(1040, 14), T(1002, "S1")});
    ExpectValues(f, 5, {F(1040, 3), T(1002, "S2"), Raw(1015, {0x02, 0x04})});
}

TEST_F(DorpExport, FileIsWrittenAtomically)
{
    TSession& s = SessionOf(DisplaySetup());
    const std::string target = Path("keep.dsp");
    test::WriteFile(target, {9, 9, 9});
    EXPECT_FALSE(ExportLoggerFormat(s, Path("missing/keep.dsp"), 10));
    EXPECT_EQ(LastError(), errFileAccess);
    // A write that fails half-way (here at the file size limit, which binds every user)
    // leaves the earlier file whole.
    bool failed = false;
    int32_t sizeError = errNone;
    {
        test::SmallFileLimit limit;
        failed = !ExportLoggerFormat(s, target, 10);
        sizeError = LastError();
    }
    EXPECT_TRUE(failed);
    EXPECT_EQ(sizeError, errFileAccess);
    EXPECT_EQ(ReadFile(target), (Bytes{9, 9, 9}));
    ASSERT_TRUE(ExportLoggerFormat(s, target, 10));
    EXPECT_NE(ReadFile(target), (Bytes{9, 9, 9}));
    // Nothing but the file itself is left in the folder.
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder_))
        ++files;
    EXPECT_EQ(files, 1);
}

} // namespace
} // namespace velmora
