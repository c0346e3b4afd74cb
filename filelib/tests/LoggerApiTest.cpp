// The logger formats through the library's exports, loaded by name as the programs load it.
#include "filelib/tests/LoggerSessions.h"
#include "filelib/tests/SetupImageWriter.h"
#include "filelib/tests/VelmoraApi.h"

#include <gtest/gtest.h>

namespace velmora::test {
namespace {

using logger::FixedValue;
using logger::TextValue;
using logger::TreeNode;
using Bytes = std::vector<uint8_t>;

// Gives each test a folder of its own on top of what VelmoraTest prepares. A setup reaches the
// library as a file, written as raw bytes or by Saved, and then through Open, whose handle the
// later calls take.
class LoggerExports : public VelmoraTest
{
protected:
    void SetUp() override
    {
        VelmoraTest::SetUp();
        // The process id and the test's name make the folder unique, so test programs running side
        // by side do not delete each other's files in TearDown.
        folder_ = std::filesystem::path(qyr::os::TempFolder()) /
                  ("velmora_logger_api_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override
    {
        std::filesystem::remove_all(folder_);
        VelmoraTest::TearDown();
    }
    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    int32_t Open(const std::string& path)
    {
        int32_t h = -1;
        // A failed open is reported but does not stop the test; the caller goes on with the handle
        // the library stored, or -1 if it stored none.
        EXPECT_TRUE(v.OpenSession(path.c_str(), &h)) << v.GetLastVEStr();
        return h;
    }
    int16_t FileType(int32_t h)
    {
        int16_t type = -1;
        EXPECT_TRUE(v.GetFileType(&type, h));
        return type;
    }
    // A tree saved as a structured file, for the library to open.
    std::string Saved(TreeNode root, const std::string& name)
    {
        TSession s;
        EXPECT_TRUE(logger::InstallTree(s, std::move(root)));
        EXPECT_TRUE(ComputeBlockSizes(s));
        const std::string path = Path(name);
        EXPECT_TRUE(SaveSessionFile(s, path));
        return path;
    }

    std::filesystem::path folder_;
};

TEST_F(LoggerExports, YabeSetupOpensBuildsItsTableAndExports)
{
    SetupImageWriter w;
    w.Defaults()
        .Sensor(1, "Volts", 1, 1.0f, 0.0f, 0.0f, 5.0f)
        .Channel(1, "Battery", 1)
        .Group(1, 1, 6);
    const std::string file = Path("setup.stp");
    velmora::test::WriteFile(file, w.Bytes());
    const int32_t h = Open(file);
    EXPECT_EQ(FileType(h), 1);
    int64_t span = 0;
    ASSERT_TRUE(v.BuildFexxRecordTable(2, &span, h)) << v.GetLastVEStr();
    EXPECT_EQ(span, 24755100);
    EXPECT_FALSE(v.BuildFexxRecordTable(4, &span, h));
    EXPECT_EQ(v.GetLastVE(), 17);

    for (int16_t format : {1, 12}) {
        const std::string out = Path("out" + std::to_string(format));
        ASSERT_TRUE(v.ExportSession(out.c_str(), format, h)) << v.GetLastVEStr();
        // Both formats write an image of the same length; the type reported on reopening tells
        // them apart.
        EXPECT_EQ(std::filesystem::file_size(out), 4598u);
        const int32_t again = Open(out);
        EXPECT_EQ(FileType(again), format == 1 ? 1 : 13);
        // The cursor starts at the root because each OpenItem looks below the item opened before
        // it: item 2 first, then its first 107, whose name GetValue reads.
        ASSERT_TRUE(v.GotoRoot(again));
        ASSERT_TRUE(v.OpenItem(2, 0, again));
        ASSERT_TRUE(v.OpenItem(107, 0, again));
        char name[32] = {};
        ASSERT_TRUE(v.GetValue(1002, name, again));
        EXPECT_STREQ(name, "Battery");
    }
    EXPECT_FALSE(v.ExportSession(Path("three").c_str(), 3, h));
    EXPECT_EQ(v.GetLastVE(), 14);

    // A file that cannot be written: the error names it and the system's reason.
    const std::string nowhere = Path("plain/out");
    // A three-byte plain file sits where the path needs a folder. The system refuses that for root
    // too, which a permission bit would not do.
    velmora::test::WriteFile(Path("plain"), Bytes(3, 1));
    EXPECT_FALSE(v.ExportSession(nowhere.c_str(), 1, h));
    EXPECT_EQ(std::string(v.GetLastVEStr()),
              "Error code 1: Error accessing file (cannot create a file beside " + nowhere +
                  ": Not a directory)");
}

TEST_F(LoggerExports, ZokiChecksumsReachGetCheckSum)
{
    TreeNode root;
    TreeNode& item = root.Child(3);
    for (int i = 0; i < 3; ++i) {
        const std::string name = "Std " + std::to_string(i);
        item.Child(100).Add(TextValue(1002, name)).Add(FixedValue(1015, 0xFC00 + 2 * i));
        item.Child(133)
            .Add(TextValue(1002, name))
            .Add(FixedValue(1010, 1))
            .Add(FixedValue(1050, 6));
    }
    const int32_t setup = Open(Saved(std::move(root), "zoki.vlm"));
    TreeNode extraRoot;
    extraRoot.Child(137).Add(FixedValue(1089, 7));
    const int32_t extra = Open(Saved(std::move(extraRoot), "extra.vlm"));

    const std::string card = Path("card.stp");
    // The card export writes into a file that already exists, so one of 2000 bytes is laid out
    // first; its length must stay 2000 afterwards.
    velmora::test::WriteFile(card, Bytes(2000, 0xEE));
    // Starts at 99, so the 0 expected before the first export must have been written by
    // GetCheckSum.
    uint8_t sum = 99;
    ASSERT_TRUE(v.GetCheckSum(&sum, setup));
    EXPECT_EQ(sum, 0);
    ASSERT_TRUE(v.ExportSession(card.c_str(), 11, setup)) << v.GetLastVEStr();
    Bytes f = velmora::test::ReadFile(card);
    // The length is stored high byte first and counts the checksum, its last byte: 0x01 and 0x20
    // would give 288 and a checksum at index 287.
    size_t length = static_cast<size_t>((f[41] << 8) | f[42]);
    ASSERT_TRUE(v.GetCheckSum(&sum, setup));
    EXPECT_EQ(sum, f[length - 1]);
    EXPECT_EQ(f.size(), 2000u);

    ASSERT_TRUE(v.ExportZokiPSession(card.c_str(), 1, extra, setup)) << v.GetLastVEStr();
    // Read again because the second export has rewritten the card. The length now sits at 43 and
    // 44, while 41 and 42 hold the offset of a block that opens with the extra session's 7, high
    // byte first.
    f = velmora::test::ReadFile(card);
    EXPECT_EQ(std::string(f.begin(), f.begin() + 20), "Zoki v3.00 STUP file");
    length = static_cast<size_t>((f[43] << 8) | f[44]);
    ASSERT_TRUE(v.GetCheckSum(&sum, setup));
    EXPECT_EQ(sum, f[length - 1]);
    const size_t block = static_cast<size_t>((f[41] << 8) | f[42]);
    EXPECT_EQ(f[block], 0);
    EXPECT_EQ(f[block + 1], 7);

    // A missing card file is an access error, named with the system's reason.
    EXPECT_FALSE(v.ExportSession(Path("none.stp").c_str(), 15, setup));
    EXPECT_EQ(v.GetLastVE(), 1);
    EXPECT_EQ(std::string(v.GetLastVEStr()), "Error code 1: Error accessing file (cannot open " +
                                                 Path("none.stp") + ": No such file or directory)");
}

TEST_F(LoggerExports, DorpDisplayFile)
{
    TreeNode root;
    TreeNode& logger = root.Child(2);
    logger.Child(100).Add(TextValue(1002, "Speed")).Add(FixedValue(1015, 1));
    TreeNode& channel = logger.Child(107);
    channel.Add(TextValue(1002, "Road"));
    // Names link the tree in a chain: the display field refers to channel "Road", which refers to
    // standard channel "Speed".
    channel.Entry(112).push_back(Reference(1, 100, "Speed"));
    TreeNode& field = root.Child(5).Child(105).Child(109);
    field.Entry(112).push_back(Reference(1, 107, "Road"));
    const int32_t h = Open(Saved(std::move(root), "display.vlm"));
    for (int16_t format : {10, 17}) {
        const std::string out = Path("display" + std::to_string(format));
        ASSERT_TRUE(v.ExportSession(out.c_str(), format, h)) << v.GetLastVEStr();
        const Bytes f = velmora::test::ReadFile(out);
        EXPECT_EQ(std::string(f.begin(), f.begin() + 16), format == 10
                                                              ? std::string("Dorp v1.00 file\x1A")
                                                              : std::string("Dorp v2.00 file\x1A"));
        // The library recognises its own display files of both versions and does not read them.
        int32_t back = -1;
        // The open fails, yet it still hands back a handle whose type can be asked, so that
        // session has to be closed here.
        EXPECT_EQ(v.OpenSession(out.c_str(), &back), false);
        EXPECT_EQ(v.GetLastVE(), 1);
        EXPECT_EQ(FileType(back), 10);
        v.CloseSession(back);
    }
    const std::string folder = Path("taken");
    // An existing folder takes the target's name, so the failure comes when the target is
    // replaced, not when a file is created beside it.
    std::filesystem::create_directory(folder);
    EXPECT_FALSE(v.ExportSession(folder.c_str(), 10, h));
    EXPECT_EQ(std::string(v.GetLastVEStr()),
              "Error code 1: Error accessing file (cannot replace " + folder + ": Is a directory)");
}

} // namespace
} // namespace velmora::test
