/*
 * Checks that VELMORA block files survive reading and writing unchanged and that damaged ones are
 * refused. Fixtures are put together byte by byte, loaded through OpenSessionFile from memory or
 * from a temporary folder, and inspected as a flat list of blocks linked by parent index. On the
 * way back ComputeBlockSizes has to run before WriteVelmoraBlocks or SaveSessionFile, because the
 * writer puts out the subtree sizes stored in the blocks. A VELMORA file that fails while its
 * blocks are read is expected to leave one bare root block, not a partial tree.
 */
#include "filelib/VelmoraFile.h"
#include "filelib/ByteReader.h"
#include "filelib/ByteSink.h"
#include "filelib/tests/FileBytes.h"
#include "platform/os/TempFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::FileBytes;
using Bytes = std::vector<uint8_t>;

// Gives each test a folder of its own and removes it afterwards. The process id and the test name
// in the folder name keep tests that run at the same time apart.
class VelmoraFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder_ = std::filesystem::path(qyr::os::TempFolder()) /
                  ("velmora_file_test_" + std::to_string(getpid()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Path(const std::string& name) const { return (folder_ / name).string(); }

    std::string Write(const Bytes& bytes, const std::string& name = "file.vlm") const
    {
        std::string path = Path(name);
        // The stream is a temporary, so it is flushed and closed at the end of this statement and
        // the file is complete before a reader gets the path.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static Bytes Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // Stream-buffer iterators deliver the raw bytes, where istream_iterator would skip white
        // space. A file that cannot be opened gives an empty result.
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    // Reads bytes through the reader in memory.
    static bool Load(TSession& session, const Bytes& bytes)
    {
        ByteReader in;
        in.OpenMemory(bytes.data(), bytes.size());
        return OpenSessionFile(session, in);
    }

    // Stores fresh subtree sizes in the session before writing, so the session itself changes;
    // RandomSessionsRoundTrip compares those sizes afterwards. The checks are EXPECT because the
    // ASSERT macros only work in functions that return void.
    static Bytes Save(TSession& session)
    {
        EXPECT_TRUE(ComputeBlockSizes(session));
        MemorySink sink;
        EXPECT_TRUE(WriteVelmoraBlocks(session, sink));
        return sink.bytes;
    }

    std::filesystem::path folder_;
};

// Hand-made fixtures carry subtree sizes of 0: compare everything else.
void ExpectSameShape(const Bytes& saved, const Bytes& fixture)
{
    // A failed ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(saved.size(), fixture.size());
    TSession a, b;
    ByteReader in;
    in.OpenMemory(saved.data(), saved.size());
    ASSERT_TRUE(OpenSessionFile(a, in));
    in.OpenMemory(fixture.data(), fixture.size());
    ASSERT_TRUE(OpenSessionFile(b, in));
    ASSERT_EQ(a.BlockCount(), b.BlockCount());
    // With the sizes taken over from the saved copy, writing b can differ from the saved bytes
    // only through something other than a size.
    for (int32_t i = 0; i < a.BlockCount(); ++i)
        b.Block(i).subtreeSize = a.Block(i).subtreeSize;
    MemorySink sa, sb;
    ASSERT_TRUE(WriteVelmoraBlocks(a, sa));
    ASSERT_TRUE(WriteVelmoraBlocks(b, sb));
    EXPECT_EQ(sa.bytes, saved);
    EXPECT_EQ(sb.bytes, saved);
}

// The length is passed explicitly, so the closing zero stays part of the result: "AB" comes back
// as 3 bytes. The length prefix in front of the text is not included.
std::string TextOf(const TValues& value)
{
    return std::string(reinterpret_cast<const char*>(value.CallerData()), value.CallerSize());
}

TEST_F(VelmoraFile, RootAbWithOneChildReadsAndWritesBackByteForByte)
{
    Bytes example = test::RootAbWithOneChild();
    ASSERT_EQ(example.size(), 47u);
    TSession s;
    ASSERT_TRUE(OpenSessionFile(s, Write(example)));
    EXPECT_EQ(s.fileType, ftVelmora);
    ASSERT_EQ(s.BlockCount(), 2);
    const auto& root = s.Block(0);
    ASSERT_EQ(root.values.size(), 1u);
    EXPECT_EQ(root.values[0].id, 1002);
    EXPECT_EQ(TextOf(root.values[0]), std::string("AB\0", 3));
    ASSERT_EQ(root.types.size(), 1u);
    EXPECT_EQ(root.types[0].type, 5);
    EXPECT_EQ(root.types[0].count, 1);
    EXPECT_EQ(s.Block(1).parent, 0);
    ASSERT_EQ(s.Block(1).values.size(), 1u);
    EXPECT_EQ(s.Block(1).values[0].Data()[0], 0xE8);

    ASSERT_TRUE(ComputeBlockSizes(s));
    // A subtree size counts what follows the block's own 4-byte size field. The child has 2 + 4
    // for its value and 2 for the end mark, 8 in all. The root has 6 for its text, 4 for the type
    // entry, 2 for the end mark and 4 + 8 for the child, which makes 24.
    EXPECT_EQ(s.Block(0).subtreeSize, 24u);
    EXPECT_EQ(s.Block(1).subtreeSize, 8u);
    std::string saved = Path("saved.vlm");
    ASSERT_TRUE(SaveSessionFile(s, saved));
    EXPECT_EQ(Read(saved), example);
}

TEST_F(VelmoraFile, NestedChildrenGetTheirParents)
{
    // A root with 3 children of type 7, the second of which has 2 children of type 9.
    FileBytes f;
    // Blocks lie in the file depth first: a block's children follow it directly, before its next
    // sibling. The two children of type 9 therefore come as blocks 3 and 4, and the last child of
    // the root only as block 5.
    f.Signature().Size().Type(7, 3).End();
    f.Size().End();
    f.Size().Type(9, 2).End();
    f.Size().End().Size().End();
    f.Size().End();
    TSession s;
    ASSERT_TRUE(Load(s, f.bytes));
    ASSERT_EQ(s.BlockCount(), 6);
    const uint16_t parents[] = {kRootParent, 0, 0, 2, 2, 0};
    for (int32_t b = 0; b < 6; ++b)
        EXPECT_EQ(s.Block(b).parent, parents[b]) << "block " << b;
    std::string why;
    EXPECT_TRUE(TreeIsConsistent(s, &why)) << why;
}

TEST_F(VelmoraFile, IdentifiesEveryKindOfFile)
{
    // Letter case does not matter, but the version digits and the closing byte do: XUNE V1.00 and
    // V2.00 data files are different types, and a blank in place of 0x1A makes the file unknown.
    // Only the DORP signatures leave their last three bytes free.
    const struct
    {
        // The DORP cases join two strings because a hex escape takes in every hex digit that
        // follows it: written as one literal, the letters of "abc" would become part of \x1A.
        std::string first;
        VelmoraFileType type;
    } cases[] = {
        {std::string("VELMORA v1.00 file\x1A"), ftVelmora},
        {std::string("velmora V1.00 FILE\x1A"), ftVelmora},
        {std::string("VeLmOrA v1.00 FiLe\x1A"), ftVelmora},
        {std::string("VELMORA v1.00 file "), ftUnknown},
        {"YABE V1.00 STUP FIL", ftYabeSetup},
        {"Xune v1.00 Stup fil", ftXuneSetup},
        {"XUNE V2.00 STUP FIL", ftXuneSetup},
        {"YABE V1.00 DATA FIL", ftLoggerData},
        {"yabe v1.01 data fil", ftLoggerData},
        {"XUNE V2.00 DATA FIL", ftLoggerData},
        {"XUNE V1.00 DATA FIL", ftXuneData},
        {"KELT V1.00 DISPLAY ", ftKeltDisplay},
        {"Kelt V1.01 Display ", ftKeltDisplay},
        {"KELT V1.00 DISPLAYX", ftUnknown},
        {"ZELK INI File V3.00", ftZelkIni},
        {std::string("DORP V1.00 FILE\x1A") + "abc", ftDorp},
        {std::string("dorp v1.00 file\x1A") + std::string("\xff\xfe\0", 3), ftDorp},
        {std::string("Dorp v2.00 file\x1A") + "abc", ftDorp},
        {std::string("DORP V2.00 FILE\x1A") + std::string("\0\0\0", 3), ftDorp},
        {"DORP V1.00 FILE abc", ftUnknown},
        {"DORP V2.00 FILE abc", ftUnknown},
        {std::string("DORP V3.00 FILE\x1A") + "abc", ftUnknown},
        {"Hello, this is text", ftUnknown},
    };
    for (const auto& c : cases) {
        // IdentifyBytes gets a bare pointer without a length, so a shorter case would let it read
        // past the string.
        ASSERT_EQ(c.first.size(), kSignatureSize) << c.first;
        EXPECT_EQ(IdentifyBytes(reinterpret_cast<const uint8_t*>(c.first.data())), c.type)
            << c.first;
    }
    // Without the trailing blank a Kelt display file is not recognised (18 bytes + one more).
    TSession s;
    FileBytes kelt;
    kelt.Raw("KELT V1.00 DISPLAY").U8('\n').Raw("more");
    EXPECT_FALSE(Load(s, kelt.bytes));
    EXPECT_EQ(s.fileType, ftUnknown);
}

TEST_F(VelmoraFile, RecognisedForeignFilesAreNotRead)
{
    // The type is reported although the open fails, and the session stays empty, unlike a damaged
    // VELMORA file, which leaves a root block. Only the first element names its type; the type of
    // the whole list is deduced from it.
    for (auto [first, type] :
         {std::pair<std::string, VelmoraFileType>{"KELT V1.00 DISPLAY ", ftKeltDisplay},
          {"ZELK INI File V2.10", ftZelkIni},
          {"YABE V1.00 STUP FIL", ftYabeSetup}}) {
        TSession s;
        FileBytes f;
        f.Raw(first).Raw(std::string(100, '\0'));
        EXPECT_FALSE(OpenSessionFile(s, Write(f.bytes)));
        EXPECT_EQ(s.fileType, type);
        EXPECT_TRUE(s.Empty());
    }
}

TEST_F(VelmoraFile, ShortOrMissingFilesFail)
{
    // A new session already carries ftVelmora, so after a failed open the type alone does not tell
    // whether a file was recognised; the return value has to be checked.
    TSession s;
    EXPECT_FALSE(OpenSessionFile(s, Path("missing.vlm")));
    EXPECT_FALSE(OpenSessionFile(s, Write(Bytes{'V', 'E', 'L'})));
    EXPECT_EQ(s.fileType, ftVelmora) << "the type is stored only once 19 bytes were read";
    EXPECT_FALSE(OpenSessionFile(s, folder_.string())) << "a folder is no file";
}

// A session without blocks is written as the 19 signature bytes alone. Loading that fails for want
// of a root, yet the session then holds one block without values or types.
TEST_F(VelmoraFile, SignatureOnlyLeavesOneEmptyRoot)
{
    TSession empty;
    Bytes bytes = Save(empty);
    EXPECT_EQ(bytes.size(), kSignatureSize);
    TSession s;
    EXPECT_FALSE(Load(s, bytes));
    ASSERT_EQ(s.BlockCount(), 1);
    EXPECT_TRUE(s.Block(0).values.empty());
    EXPECT_TRUE(s.Block(0).types.empty());
}

TEST_F(VelmoraFile, DamagedFilesNeverLeaveHalfATree)
{
    Bytes example = test::RootAbWithOneChild();
    // Cuts the 47-byte example at each length from 19 to 46, so the end of the data falls inside
    // the size field, the values, the type entry and the child in turn.
    for (size_t n = kSignatureSize; n < example.size(); ++n) {
        TSession s;
        Bytes cut(example.begin(), example.begin() + static_cast<ptrdiff_t>(n));
        EXPECT_FALSE(Load(s, cut)) << n;
        ASSERT_EQ(s.BlockCount(), 1) << n;
        EXPECT_TRUE(s.Block(0).types.empty());
        EXPECT_TRUE(TreeIsConsistent(s));
    }
}

TEST_F(VelmoraFile, BlobsTakeTheMostRecentSizeAcrossBlocks)
{
    // The root's 1066 sizes the blob of its child; a 1063 with no 1066 before it is empty.
    FileBytes f;
    f.Signature().Size().Type(3, 1).Fixed32(1066, 4).End();
    // The size 4 set in the root is still in force here, so "abcd" is the blob and 1002 follows
    // it. If the size were reset at the start of a block, the blob would be empty and "ab" would
    // be taken for the next identifier.
    f.Size().U16(1063).Raw("abcd").Text(1002, "x").End();
    TSession s;
    ASSERT_TRUE(Load(s, f.bytes));
    ASSERT_EQ(s.Block(1).values.size(), 2u);
    EXPECT_EQ(s.Block(1).values[0].Size(), 4u);
    EXPECT_EQ(TextOf(s.Block(1).values[1]), std::string("x\0", 2));
    ExpectSameShape(Save(s), f.bytes); // the writer keeps the blob rule across blocks

    FileBytes none;
    none.Signature().Size().U16(1063).Text(1002, "y").End();
    TSession t;
    ASSERT_TRUE(Load(t, none.bytes));
    ASSERT_EQ(t.Block(0).values.size(), 2u);
    EXPECT_EQ(t.Block(0).values[0].Size(), 0u);
}

TEST_F(VelmoraFile, ABlobKeepsItsOwnLengthWhateverFollows)
{
    // A later 1066 in the same block must not resize the blob already read.
    FileBytes f;
    // The file holds far fewer than 100000 bytes, but it loads because no 1063 follows to use that
    // size.
    f.Signature().Size().Blob(4, 0xAB).Fixed32(1066, 100000).End();
    TSession s;
    ASSERT_TRUE(Load(s, f.bytes));
    ASSERT_TRUE(ComputeBlockSizes(s));
    // own size: values 1066 (2+4), 1063 (2+4), 1066 (2+4), end mark 2
    EXPECT_EQ(s.Block(0).subtreeSize, 20u);
    // Written back, the second 1066 would size a following blob: still fine here.
    EXPECT_EQ(Save(s).size(), f.bytes.size());
}

TEST_F(VelmoraFile, WriterRefusesABlobItsSizeValueDoesNotDescribe)
{
    std::string path = Write(test::RootAbWithOneChild(), "keep.vlm");
    TSession s;
    s.blocks.push_back(std::make_unique<TItemBlock>());
    // The size value says 10, low byte first, while the blob added below has 3 bytes.
    // ComputeBlockSizes accepts this; the mismatch shows only when the session is written.
    const uint8_t size[] = {10, 0, 0, 0};
    s.Block(0).values.emplace_back(1066, size, 4);
    s.Block(0).values.emplace_back(1063, "abc", 3);
    ASSERT_TRUE(ComputeBlockSizes(s));
    EXPECT_FALSE(SaveSessionFile(s, path));
    EXPECT_EQ(Read(path), test::RootAbWithOneChild()) << "the old file stays whole";
    // The one entry allowed in the folder is keep.vlm itself.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_),
                            std::filesystem::directory_iterator{}),
              1)
        << "no temporary file is left behind";
}

TEST_F(VelmoraFile, FailedSaveReportsFalse)
{
    TSession s;
    EXPECT_FALSE(SaveSessionFile(s, Path("no/such/folder/file.vlm")));
}

TEST_F(VelmoraFile, LongTextCountsItsLengthPrefix)
{
    FileBytes f;
    f.Signature().Size().LongText(1135, "0123456789").End();
    TSession s;
    ASSERT_TRUE(Load(s, f.bytes));
    // 2 bytes of length prefix, 10 characters and the closing zero. The block adds 2 for the
    // identifier and 2 for the end mark, which makes 17.
    EXPECT_EQ(s.Block(0).values[0].Size(), 13u);
    ASSERT_TRUE(ComputeBlockSizes(s));
    EXPECT_EQ(s.Block(0).subtreeSize, 2u + 13u + 2u);
    ExpectSameShape(Save(s), f.bytes);
}

TEST_F(VelmoraFile, LengthsBeyondTheFileFail)
{
    // The first size is close to 2^32: added to a 32-bit position of 40 it would wrap round to 24
    // and seem to fit. The next two are text lengths, in a one-byte and a two-byte prefix, that
    // run past the end. The last file stops one byte into the value of 1000, with no end mark.
    const Bytes cases[] = {
        FileBytes().Signature().Size().Fixed32(1066, 0xFFFFFFF0).U16(1063).Raw("abc").End().bytes,
        FileBytes().Signature().Size().U16(1002).U8(200).Raw("short").End().bytes,
        FileBytes().Signature().Size().U16(1135).U16(60000).Raw("short").End().bytes,
        FileBytes().Signature().Size().U16(1000).U8(1).bytes,
    };
    for (const auto& bytes : cases) {
        TSession s;
        EXPECT_FALSE(Load(s, bytes));
        EXPECT_EQ(s.BlockCount(), 1);
    }
}

TEST_F(VelmoraFile, UnsizedIdentifiersAndEmptyTypeEntriesReadBack)
{
    // The logger import stores entries such as (106, 0); they must read back whether or not
    // they come first in their block.
    FileBytes f;
    // An entry with count 0 announces no children and so must not use up a block. The children of
    // the root are the two of type 5, blocks 1 and 3; block 2 belongs to the entry (8, 1) of block
    // 1. Identifier 1169 has no data, so 1002 follows it at once.
    f.Signature().Size().Type(106, 0).Type(5, 2).U16(1169).Text(1002, "r").End();
    f.Size().Type(8, 1).Type(106, 0).End();
    f.Size().End();
    f.Size().Type(106, 0).End();
    TSession s;
    ASSERT_TRUE(Load(s, f.bytes));
    ASSERT_EQ(s.BlockCount(), 4);
    const uint16_t parents[] = {kRootParent, 0, 1, 0};
    for (int32_t b = 0; b < 4; ++b)
        EXPECT_EQ(s.Block(b).parent, parents[b]) << b;
    EXPECT_EQ(s.Block(0).values[0].Size(), 0u);
    ExpectSameShape(Save(s), f.bytes);
}

Bytes Nested(size_t depth)
{
    // Makes a chain of depth blocks with one child each and closes it with a leaf, so the file has
    // depth + 1 blocks.
    FileBytes f;
    f.Signature();
    for (size_t i = 0; i < depth; ++i)
        f.Size().Type(2, 1).End();
    f.Size().End();
    return f.bytes;
}

TEST_F(VelmoraFile, NestingIsLimitedTo100BlocksWithChildren)
{
    TSession ok;
    ASSERT_TRUE(Load(ok, Nested(kMaxNesting)));
    // 100 blocks with children and the leaf, which does not count towards the limit.
    EXPECT_EQ(ok.BlockCount(), 101);
    EXPECT_EQ(ok.Block(100).parent, 99);
    TSession deep;
    EXPECT_FALSE(Load(deep, Nested(kMaxNesting + 1)));
    EXPECT_EQ(deep.BlockCount(), 1);
}

TEST_F(VelmoraFile, AtMost65535Blocks)
{
    // Two entries of 40000 would announce more blocks than indices can number, before any
    // of them is read.
    FileBytes f;
    f.Signature().Size().Type(2, 40000).Type(3, 40000).End();
    TSession s;
    EXPECT_FALSE(Load(s, f.bytes));

    FileBytes most;
    // With the root this makes 65535 blocks, numbered 0 to 65534.
    most.Signature().Size().Type(2, 65534).End();
    for (int i = 0; i < 65534; ++i)
        most.Size().End();
    TSession big;
    ASSERT_TRUE(Load(big, most.bytes));
    EXPECT_EQ(big.BlockCount(), 65535);
    // ownIndex counts from 0 among the children, so the last of 65534 has 65533.
    EXPECT_EQ(big.Block(65534).ownIndex, 65533);
}

TEST_F(VelmoraFile, BytesAfterTheRootSubtreeAreIgnored)
{
    Bytes bytes = test::RootAbWithOneChild();
    bytes.insert(bytes.end(), {1, 2, 3});
    TSession s;
    EXPECT_TRUE(Load(s, bytes));
    EXPECT_EQ(s.BlockCount(), 2);
}

// Builds a random session directly, so the writer and the reader are checked against each
// other on shapes no hand-written fixture has.
TSession RandomSession(std::mt19937& rng)
{
    TSession s;
    s.blocks.push_back(std::make_unique<TItemBlock>());
    std::uniform_int_distribution<int> pick(0, 99);
    const ValueID ids[] = {1002, 1135, 1018, 1000, 1003, 1028, 1169, 2500, 6001};
    uint32_t blobSize = 0;
    // A std::function, since the lambda calls itself. Blocks are passed by index because s.blocks
    // grows during the recursion.
    std::function<void(int32_t, int)> fill = [&](int32_t b, int depth) {
        int values = pick(rng) % 5;
        for (int v = 0; v < values; ++v) {
            ValueID id = ids[static_cast<size_t>(pick(rng)) % std::size(ids)];
            Bytes data;
            if (IsShortText(id) || IsLongText(id)) {
                // Texts have 0 to 99 characters, so the length with the closing zero is at most
                // 100 and fits the one-byte prefix. Long texts store it in two bytes, low byte
                // first.
                std::string text(static_cast<size_t>(pick(rng)), 'a' + static_cast<char>(v));
                uint32_t L = static_cast<uint32_t>(text.size() + 1);
                data.push_back(static_cast<uint8_t>(L));
                if (IsLongText(id))
                    data.push_back(static_cast<uint8_t>(L >> 8));
                data.insert(data.end(), text.begin(), text.end());
                data.push_back(0);
            } else {
                data.assign(ValueSize(id, 0), static_cast<uint8_t>(pick(rng)));
            }
            s.Block(b).values.emplace_back(id, data.data(), static_cast<uint32_t>(data.size()));
        }
        // The size value goes directly before its blob and matches it, or the writer would refuse
        // the session. The largest blob has 99 * 37 = 3663 bytes, so the upper two size bytes stay
        // 0.
        if (pick(rng) < 30) {
            blobSize = static_cast<uint32_t>(pick(rng) * 37);
            uint8_t size[4] = {static_cast<uint8_t>(blobSize), static_cast<uint8_t>(blobSize >> 8),
                               0, 0};
            s.Block(b).values.emplace_back(1066, size, 4);
            Bytes blob(blobSize, static_cast<uint8_t>(b));
            s.Block(b).values.emplace_back(1063, blob.data(), blobSize);
        }
        // Blocks at depth 5 still get values but no children, which ends the recursion after six
        // levels.
        if (depth > 4)
            return;
        int kinds = pick(rng) % 3;
        for (int k = 0; k < kinds; ++k) {
            uint16_t count = static_cast<uint16_t>(1 + pick(rng) % 4);
            s.Block(b).types.push_back({static_cast<ItemType>(10 + k), count});
            for (int c = 0; c < count; ++c) {
                // Each child is filled, with its own descendants, before the next sibling is
                // added. This produces the depth-first order in which the file stores blocks.
                s.blocks.push_back(std::make_unique<TItemBlock>());
                s.blocks.back()->parent = static_cast<uint16_t>(b);
                fill(s.BlockCount() - 1, depth + 1);
            }
        }
    };
    fill(0, 0);
    // The recursion sets only the parents and the type entries by hand, so the blocks are
    // recounted once the tree is complete and before it is checked for consistency.
    RecountBlocks(s);
    return s;
}

TEST_F(VelmoraFile, RandomSessionsRoundTrip)
{
    // The fixed seed makes a failing round repeatable with the same standard library; the
    // distribution may give other numbers with another one.
    std::mt19937 rng(1234);
    for (int round = 0; round < 50; ++round) {
        TSession s = RandomSession(rng);
        ASSERT_TRUE(TreeIsConsistent(s));
        Bytes first = Save(s);
        TSession t;
        ASSERT_TRUE(Load(t, first)) << round;
        ASSERT_EQ(t.BlockCount(), s.BlockCount());
        std::string why;
        EXPECT_TRUE(TreeIsConsistent(t, &why)) << why;
        for (int32_t b = 0; b < s.BlockCount(); ++b) {
            EXPECT_EQ(t.Block(b).parent, s.Block(b).parent);
            EXPECT_EQ(t.Block(b).subtreeSize, s.Block(b).subtreeSize);
        }
        EXPECT_EQ(Save(t), first) << round;
        // 23 is the 19 bytes of signature plus the root's own 4-byte size field, neither of which
        // the root's subtree size counts.
        EXPECT_EQ(t.Block(0).subtreeSize, first.size() - 23) << round;
    }
}

} // namespace
} // namespace velmora
