/*
 * Fixes the byte layout of track files, in the current and the older form, and how reading and
 * saving behave. Helpers build a track of three points and its bytes in the older form; the tests
 * turn tracks into bytes or files and back and compare the results. Reading is all or nothing:
 * refused data gives an error text and leaves the caller's track as it was. The fixture gives each
 * test a folder of its own.
 */
#include "logprog/graphs/TrackDef.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <unistd.h>

namespace qyr::graphs {
namespace {

namespace fs = std::filesystem;

TTrackDef ThreePointTrack()
{
    TTrackDef track;
    track.SetName("Demo Ring");
    TTrackSegment first, second;
    first.SetName("Pit straight");
    second.SetName("Loop");
    second.Start = 500;
    track.SetSegments({first, second});
    track.PointCount = 3;
    // Entry 0 of both lists is unused, so PointCount is 3 with four entries. The coordinates are
    // sums of halves, quarters and eighths, which a float holds exactly; the test of the older
    // layout depends on that.
    track.Points = {{}, {1.5, -2.25}, {10.125, 4.0}, {-3.0, 8.5}};
    track.Distances = {0, 2, 12, 20};
    track.Aspect = 0.75f;
    return track;
}

void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t v)
{
    // Lowest byte first, whatever the machine's own order. The four bytes must already exist,
    // which is why AppendU32 grows the vector before it calls this.
    for (int i = 0; i < 4; ++i)
        bytes[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void AppendU32(std::vector<uint8_t>& bytes, uint32_t v)
{
    bytes.resize(bytes.size() + 4);
    PutU32(bytes, bytes.size() - 4, v);
}

// The older layout of the same three points, written field by field.
std::vector<uint8_t> OldLayout(const TTrackDef& t)
{
    // The header is 80 bytes: 28 of signature, 20 of name, 20 unused, then the two counts and the
    // aspect at 68, 72 and 76. The vector needs this size first, as memcpy does not extend it.
    std::vector<uint8_t> bytes(80, 0);
    std::memcpy(bytes.data(), "Yabe v1.00 track definition\x1A", 28);
    // One character of the 21 in Name has no place in this layout.
    std::memcpy(bytes.data() + 28, t.Name.data(), 20);
    std::memset(bytes.data() + 48, 0x55, 20); // ignored
    PutU32(bytes, 68, uint32_t(t.SegCount));
    PutU32(bytes, 72, uint32_t(t.PointCount));
    PutU32(bytes, 76, std::bit_cast<uint32_t>(t.Aspect));
    for (int32_t i = 1; i <= t.SegCount; ++i) {
        bytes.insert(bytes.end(), t.Segments[size_t(i)].Name.begin(),
                     t.Segments[size_t(i)].Name.end());
        AppendU32(bytes, uint32_t(t.Segments[size_t(i)].Start));
    }
    for (int32_t i = 1; i <= t.PointCount; ++i) {
        // A point takes 12 bytes here against 20 in the current form, because the coordinates are
        // floats and not doubles.
        AppendU32(bytes, std::bit_cast<uint32_t>(float(t.Points[size_t(i)].x)));
        AppendU32(bytes, std::bit_cast<uint32_t>(float(t.Points[size_t(i)].y)));
        AppendU32(bytes, uint32_t(t.Distances[size_t(i)]));
    }
    return bytes;
}

class TrackFile : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep parallel runs out of each other's folder.
        folder = fs::path(::testing::TempDir()) /
                 ("trackfile_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
    }
    void TearDown() override
    {
        // The locked subfolder of the last test needs no reset: it is empty, and removing it takes
        // write permission only in this folder.
        fs::permissions(folder, fs::perms::owner_all);
        fs::remove_all(folder);
    }
    fs::path folder;
};

TEST_F(TrackFile, EmptyTrackWithOneSegmentIs77Bytes)
{
    TTrackDef track;
    track.SetName("Empty");
    track.SetSegments({TTrackSegment{}});
    const auto bytes = TrackFileBytes(track);
    // 28 of signature, 21 of name and 4 each for two counts and the aspect make 61; the segment
    // adds 12 of name and 4 of start.
    ASSERT_EQ(bytes.size(), 77u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 28),
              std::string("Zoki v1.00 track definition\x1A"));
    EXPECT_EQ(std::string(bytes.begin() + 28, bytes.begin() + 49), "Empty                ");
}

TEST_F(TrackFile, WriteReadWriteGivesTheSameTrackAndBytes)
{
    const TTrackDef track = ThreePointTrack();
    const std::string path = (folder / "ring.trk").string();
    std::string error;
    ASSERT_TRUE(WriteTrackFile(path, track, error)) << error;
    // Two segments of 16 bytes and three points of 20, each two doubles and a 32-bit distance: 153
    // in all.
    EXPECT_EQ(fs::file_size(path), 61u + 2 * 16 + 3 * 20);
    TTrackDef back;
    ASSERT_TRUE(ReadTrackFile(path, back, error)) << error;
    EXPECT_EQ(back, track);
    EXPECT_EQ(TrackFileBytes(back), TrackFileBytes(track));
    EXPECT_EQ(back.Segments[1].NameText(), "Pit straight");
}

TEST_F(TrackFile, NamesArePaddedOrCut)
{
    TTrackDef track;
    track.SetName("A very long circuit name indeed");
    EXPECT_EQ(std::string(track.Name.begin(), track.Name.end()), "A very long circuit n");
    track.SetName("Short");
    EXPECT_EQ(std::string(track.Name.begin(), track.Name.end()), "Short                ");
    // NameText drops the padding that the stored field keeps.
    EXPECT_EQ(track.NameText(), "Short");
    TTrackSegment segment;
    segment.SetName("Twelve chars");
    EXPECT_EQ(segment.NameText(), "Twelve chars"); // all 12 used, no terminator
}

TEST_F(TrackFile, OldLayoutIsReadWidenedAndKeepsThe21stCharacter)
{
    const TTrackDef source = ThreePointTrack();
    const auto bytes = OldLayout(source);
    TTrackDef track;
    // Marks the last character, which the older form cannot supply, to show that reading leaves it
    // as the caller had it.
    track.Name[20] = 'Z';
    std::string error;
    ASSERT_TRUE(ParseTrackFile(bytes.data(), bytes.size(), track, error)) << error;
    EXPECT_EQ(track.Name[20], 'Z');
    EXPECT_EQ(std::string(track.Name.begin(), track.Name.begin() + 20),
              std::string(source.Name.begin(), source.Name.begin() + 20));
    EXPECT_EQ(track.PointCount, 3);
    EXPECT_EQ(track.SegCount, 2);
    // These values are exact in single precision, so they widen to the current form's.
    EXPECT_EQ(track.Points, source.Points);
    EXPECT_EQ(track.Distances, source.Distances);
    EXPECT_EQ(track.Segments, source.Segments);
    EXPECT_EQ(track.Aspect, 0.75f);
}

TEST_F(TrackFile, RefusedFilesLeaveTheEarlierTrack)
{
    const auto good = TrackFileBytes(ThreePointTrack());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double nan64 = std::numeric_limits<double>::quiet_NaN();
    // Offsets in the current layout: SegCount at 49, PointCount at 53, Aspect at 57, segments from
    // 61. A fourth point would need 20 bytes more than there are. 0x7FFFFFFF points of 20 bytes do
    // not fit in 32 bits, so a size worked out in 32 bits would wrap.
    const struct
    {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"SegCount 101", [](auto& b) { PutU32(b, 49, 101); }},
        {"SegCount -1", [](auto& b) { PutU32(b, 49, uint32_t(-1)); }},
        {"PointCount -1", [](auto& b) { PutU32(b, 53, uint32_t(-1)); }},
        {"points beyond the file", [](auto& b) { PutU32(b, 53, 4); }},
        {"huge point count", [](auto& b) { PutU32(b, 53, 0x7FFFFFFF); }},
        {"truncated", [](auto& b) { b.resize(b.size() - 1); }},
        {"header only", [](auto& b) { b.resize(40); }},
        {"unknown header", [](auto& b) { b[0] = 'X'; }},
        {"empty", [](auto& b) { b.clear(); }},
        {"NaN Aspect", [nan](auto& b) { PutU32(b, 57, std::bit_cast<uint32_t>(nan)); }},
        {"NaN coordinate",
         [nan64](auto& b) {
             // After the 61 bytes of header come two segments (32), point 1 (20) and point 2's x
             // (8), so the y starts at 121.
             const uint64_t bits = std::bit_cast<uint64_t>(nan64);
             for (int i = 0; i < 8; ++i)
                 b[61 + 32 + 20 + 8 + size_t(i)] = uint8_t(bits >> (8 * i)); // point 2's y
         }},
    };
    for (const auto& c : cases) {
        auto bytes = good;
        c.change(bytes);
        TTrackDef track = ThreePointTrack();
        // The bytes carry another name, so a parser that stored fields before it had checked them
        // all would fail the comparison below.
        track.SetName("Earlier");
        const TTrackDef before = track;
        std::string error;
        EXPECT_FALSE(ParseTrackFile(bytes.data(), bytes.size(), track, error)) << c.what;
        EXPECT_EQ(error.rfind("Invalid File (", 0), 0u) << c.what << ": " << error;
        EXPECT_EQ(track, before) << c.what;
    }
}

TEST_F(TrackFile, MissingFileSaysTheSystemsReason)
{
    TTrackDef track;
    std::string error;
    EXPECT_FALSE(ReadTrackFile((folder / "none.trk").string(), track, error));
    EXPECT_EQ(error, (folder / "none.trk").string() + ": No such file or directory");
}

TEST_F(TrackFile, FailedSaveSaysWhyAndLeavesNoFile)
{
    std::string error;
    // A folder that is a file stops every user.
    std::ofstream(folder / "plain") << "x";
    EXPECT_FALSE(
        WriteTrackFile((folder / "plain" / "ring.trk").string(), ThreePointTrack(), error));
    EXPECT_NE(error.find("Not a directory"), std::string::npos) << error;

    // The skip leaves the test at once, so the check that also holds for root has to come before
    // it.
    if (geteuid() == 0)
        GTEST_SKIP() << "a read-only folder does not stop root";
    const fs::path locked = folder / "locked";
    fs::create_directories(locked);
    // Without the write bit no file can be created here, while read and execute still let is_empty
    // list the folder.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    error.clear();
    EXPECT_FALSE(WriteTrackFile((locked / "ring.trk").string(), ThreePointTrack(), error));
    EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_empty(locked));
}

} // namespace
} // namespace qyr::graphs
