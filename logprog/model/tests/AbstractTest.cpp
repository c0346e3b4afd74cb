/*
 * Tests WriteAbstract by writing sample log trees to disk, opening them through the vlm wrappers
 * and comparing the items and sample bytes of the abstract with those of its source. The fixture
 * holds one library load, a folder of its own and the opened sessions. OpenTree and Make both end
 * in Open, so sources and abstracts are read from the same starting position. The cases cover
 * whole runs, zoomed ranges, short data, channels that bring others along and a disk that fails
 * while it is read.
 */
#include "logprog/model/Abstract.h"

#include "filelib/tests/FuseDisk.h"
#include "logprog/model/DataAccess.h"
#include "logprog/model/ValidateSetup.h"
#include "tools/samples/DemoLogFiles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace qyr::logmodel {
namespace {

namespace fs = std::filesystem;
namespace di = dataitems;
using samples::TestChannel;
using samples::TestLogContents;

class Abstract : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test name keep the folders apart when several tests run at once.
        folder = fs::path(::testing::TempDir()) /
                 ("abstract_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(folder);
        ASSERT_TRUE(LoadVelmora());
    }
    void TearDown() override
    {
        // Sessions are closed while the library is still loaded, since CloseSession does nothing
        // after the last FreeVelmora. The folder goes last, when no session uses its files any
        // more.
        for (SessionHandle s : sessions)
            vlm::CloseSession(s);
        FreeVelmora();
        fs::remove_all(folder);
    }

    SessionHandle OpenTree(const samples::VlmNode& root)
    {
        // The counter is shared with Make, so no file name is used twice within a test.
        const std::string file = (folder / ("in" + std::to_string(files++) + ".stf")).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(root, file));
        return Open(file);
    }
    SessionHandle Open(const std::string& file)
    {
        SessionHandle s = DefaultSession;
        EXPECT_TRUE(vlm::OpenSession(file, s)) << vlm::GetLastVEStr();
        sessions.push_back(s);
        // Tests read items from where these two calls leave the cursor, so opening a file any
        // other way needs them too.
        vlm::GotoRoot(s);
        EXPECT_NE(DataFileKind(s), 0);
        return s;
    }
    // The abstract of source, opened and standing on its setup item.
    SessionHandle Make(SessionHandle source, AbstractRequest& request,
                       AbstractRange* range = nullptr)
    {
        const std::string file = (folder / ("out" + std::to_string(files++) + ".stf")).string();
        std::string error;
        // request is passed as a variable because WriteAbstract extends its channel list, which
        // some tests read back afterwards.
        EXPECT_TRUE(WriteAbstract(source, file, request, error, range)) << error;
        return Open(file);
    }
    // The data block of the data item named name (cursor on the setup item).
    static std::vector<uint8_t> DataOf(SessionHandle s, const std::string& name)
    {
        const uint16_t count = vlm::GetItemCount(di::Data, s);
        for (int32_t k = 0; k < count; ++k) {
            vlm::OpenItem(di::Data, k, s);
            std::string text;
            vlm::GetText(di::Name, text, s);
            void* block = nullptr;
            int32_t size = 0;
            const bool found = text == name;
            if (found && vlm::GetValuePtr(1063, block, s) && vlm::GetValSize(1063, size, s)) {
                // Copied before the item is closed, since the block is the library's memory and
                // not the test's.
                std::vector<uint8_t> bytes(static_cast<uint8_t*>(block),
                                           static_cast<uint8_t*>(block) + size);
                vlm::CloseItem(s);
                return bytes;
            }
            // Each opened item is closed again, so that the next index is counted from the same
            // parent.
            vlm::CloseItem(s);
            if (found)
                return {};
        }
        // A marker for an item that was not found. An item that is there but has no samples gives
        // an empty vector, so the tests can tell the two apart.
        return {0xEE};
    }

    fs::path folder;
    int files = 0;
    std::vector<SessionHandle> sessions;
};

TestChannel Word(const std::string& name, uint8_t rateIndex, int samples)
{
    TestChannel c;
    c.name = name;
    c.rateIndex = rateIndex;
    // Values rise by 7 and wrap below 60000, so they fit 16 bits and do not repeat within 60000
    // samples. A range cut at the wrong place therefore cannot compare equal.
    for (int k = 0; k < samples; ++k)
        c.raw.push_back((k * 7) % 60000);
    return c;
}

TEST_F(Abstract, WholeRunKeepsTheDataAndTheSetup)
{
    TestLogContents contents;
    contents.runTime = 10000;
    // Rate index 3 is 10 ms and 6 is 100 ms. Over 10000 ms, counting both ends, that makes 1001
    // and 101 samples.
    contents.channels = {Word("Fast", 3, 1001), Word("Slow", 6, 101), Word("Other", 3, 1001)};
    contents.markers = {{1000}, {3000}};
    const SessionHandle source = OpenTree(samples::TestLogTree(contents));
    AbstractRequest request;
    request.channels = {"Slow", "Fast"};
    const SessionHandle out = Make(source, request);
    EXPECT_EQ(DataOf(out, "Fast In"), DataOf(source, "Fast In"));
    EXPECT_EQ(DataOf(out, "Slow In"), DataOf(source, "Slow In"));
    // Other was not requested, so its data item must be missing altogether, not merely empty.
    EXPECT_EQ(DataOf(out, "Other In"), std::vector<uint8_t>{0xEE});
    EXPECT_EQ(vlm::GetItemCount(di::Channel, out), 2);
    EXPECT_EQ(vlm::GetItemCount(di::LapMarker, out), 2);
    // All three scalings stay, although only two channels were asked for.
    EXPECT_EQ(vlm::GetItemCount(di::Linear, out), 3);
    int32_t runTime = 0;
    EXPECT_TRUE(vlm::GetI32(di::Time, runTime, out));
    EXPECT_EQ(runTime, 10000);
    TDA before(source), after(out);
    ASSERT_TRUE(before.BuildConversionTables());
    ASSERT_TRUE(after.BuildConversionTables());
    // Equal bytes alone would not show that the scaling still fits, so converted values are
    // compared too, at the start, inside and at the end of the run.
    for (int32_t t : {0, 990, 5000, 10000})
        EXPECT_EQ(after.GetRealValue(after.FindChannel("Fast"), t),
                  before.GetRealValue(before.FindChannel("Fast"), t));
}

// A run on a disk that stops reading after the open, before any of its samples were touched:
// the abstract of the whole run copies them out first, meets the pages the disk cannot give as
// zeros, and is refused naming the file and its disk; nothing is written. The same abstract on
// the disk reading again holds the samples.
TEST_F(Abstract, WholeRunFromADiskThatStopsReadingIsRefused)
{
    TestLogContents contents;
    contents.runTime = 400000;
    contents.channels = {Word("Fast", 3, 40001)}; // samples large enough to be mapped
    const std::string saved = (folder / "run.stf").string();
    ASSERT_TRUE(samples::WriteVelmoraTree(samples::TestLogTree(contents), saved));
    std::ifstream in(saved, std::ios::binary);
    velmora::test::FuseDisk disk(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
        "run.stf");
    // Mounting depends on the machine, so a system that does not allow it skips the test instead
    // of failing it.
    if (std::string why; !disk.Mount(why))
        GTEST_SKIP() << "no FUSE file system can be mounted here: " << why;
    // Both sessions are opened while the disk still reads. The first meets the failure; the second
    // stays unused until the disk works again, so its samples have not been touched before.
    const SessionHandle failing = Open(disk.Path());
    const SessionHandle reading = Open(disk.Path());
    const std::string out = (folder / "abstract.stf").string();
    AbstractRequest request;
    request.channels = {"Fast"};
    std::string error;
    // From offset 0 with the largest length, so the whole file is covered.
    disk.FailReads(0, ~uint64_t(0));
    EXPECT_FALSE(WriteAbstract(failing, out, request, error));
    EXPECT_EQ(error, "Error code 1: Error accessing file (" + disk.Path() +
                         ": could not be read from its disk)");
    EXPECT_FALSE(fs::exists(out));
    // Shows that the refusal came with reads that really failed on the disk and not from some
    // other cause.
    EXPECT_GT(disk.FailedReads(), 0);
    // Moves the failing range to the highest offset, beyond the file, so its reads succeed again.
    disk.FailReads(~uint64_t(0), ~uint64_t(0));
    const SessionHandle abstract = Make(reading, request);
    const std::vector<uint8_t> samples = DataOf(abstract, "Fast In");
    EXPECT_EQ(samples.size(), 2u * 40001);
    // Compared with the ordinary file, which never passed through the failing disk.
    EXPECT_EQ(samples, DataOf(Open(saved), "Fast In"));
}

TEST_F(Abstract, ZoomCutsToTheLongestPeriodAndMovesMarkers)
{
    TestLogContents contents;
    contents.runTime = 10000;
    contents.channels = {Word("Fast", 3, 1001), Word("Slow", 6, 101)};
    contents.markers = {{1000}, {3000}, {9000}};
    const SessionHandle source = OpenTree(samples::TestLogTree(contents));
    AbstractRequest request;
    request.channels = {"Fast", "Slow"};
    request.zoom = true;
    request.zoomStart = 1230;
    request.zoomEnd = 5470;
    AbstractRange range;
    const SessionHandle out = Make(source, request, &range);
    // The longest period among the channels is 100 ms, so the range widens to whole multiples of
    // it: 1230 goes down to 1200 and 5470 up to 5500.
    EXPECT_EQ(range.start, 1200);
    EXPECT_EQ(range.end, 5500);
    const auto fast = DataOf(out, "Fast In");
    const auto slow = DataOf(out, "Slow In");
    // 4300 ms at 10 ms is 430 samples of 2 bytes, and at 100 ms it is 43. The sample at the end
    // time itself is not included.
    EXPECT_EQ(fast.size(), 430u * 2);
    EXPECT_EQ(slow.size(), 43u * 2);
    const auto all = DataOf(source, "Fast In");
    // 1200 / 10 = 120 and 5500 / 10 = 550 are the sample positions, doubled because a sample takes
    // two bytes.
    EXPECT_EQ(fast, std::vector<uint8_t>(all.begin() + 120 * 2, all.begin() + 550 * 2));

    // Markers at 1000, 3000, 9000 and a zoom 2000..6000: one marker, at 1000.
    AbstractRequest markers;
    markers.channels = {"Slow"};
    markers.zoom = true;
    markers.zoomStart = 2000;
    markers.zoomEnd = 6000;
    const SessionHandle cut = Make(source, markers);
    ASSERT_EQ(vlm::GetItemCount(di::LapMarker, cut), 1);
    ASSERT_TRUE(vlm::OpenItem(di::LapMarker, 0, cut));
    int32_t time = 0;
    EXPECT_TRUE(vlm::GetI32(di::Time, time, cut));
    // Marker times count from the start of the zoom: 3000 - 2000 = 1000.
    EXPECT_EQ(time, 1000);
    // The marker must be closed first, because the run time below is read under the same
    // identifier, from the parent item.
    vlm::CloseItem(cut);
    int32_t runTime = 0;
    EXPECT_TRUE(vlm::GetI32(di::Time, runTime, cut));
    EXPECT_EQ(runTime, 4000);
}

TEST_F(Abstract, AShortDataItemIsClampedNotOverRead)
{
    TestLogContents contents;
    contents.runTime = 10000;
    contents.channels = {Word("Short", 3, 300)}; // 3 s of a 10 s run
    const SessionHandle source = OpenTree(samples::TestLogTree(contents));
    AbstractRequest request;
    request.channels = {"Short"};
    request.zoom = true;
    request.zoomStart = 2000;
    request.zoomEnd = 8000;
    const SessionHandle out = Make(source, request);
    // The 300 samples end at 3000 ms. A zoom from 2000 starts at sample 200, so 100 remain instead
    // of the 600 that the range would hold.
    EXPECT_EQ(DataOf(out, "Short In").size(), 100u * 2);
    request.zoomStart = 5000;
    const SessionHandle none = Make(source, request);
    // The zoom now starts behind the last sample. The data item must still exist but be empty; a
    // missing one would give the one-byte marker and fail here.
    EXPECT_TRUE(DataOf(none, "Short In").empty());
}

TEST_F(Abstract, ReferencedAndMathsChannelsComeAlong)
{
    // The demo run's "Boost" reads "Manifold Pressure".
    const SessionHandle demo = OpenTree(samples::DemoRunTree());
    AbstractRequest request;
    request.channels = {"Boost"};
    const SessionHandle out = Make(demo, request);
    // The channel that Boost reads was not requested, so WriteAbstract has to add it to the list
    // itself.
    EXPECT_EQ(request.channels, (std::vector<std::string>{"Boost", "Manifold Pressure"}));
    EXPECT_EQ(vlm::GetItemCount(di::Channel, out), 2);
    EXPECT_EQ(DataOf(out, "MAP In"), DataOf(demo, "MAP In"));

    TestLogContents contents;
    TestChannel maths;
    maths.name = "Calc";
    maths.scaling = TestChannel::Scaling::Maths;
    maths.values = {1.5, 2.5, 3.5};
    contents.channels = {maths, Word("Plain", 3, 1001)};
    const SessionHandle source = OpenTree(samples::TestLogTree(contents));
    AbstractRequest calc;
    calc.channels = {"Calc"};
    const SessionHandle withMaths = Make(source, calc);
    EXPECT_EQ(DataOf(withMaths, "Calc"), DataOf(source, "Calc"));
    // Three values of 8 bytes. Without this check, two missing items would also compare equal
    // above.
    EXPECT_EQ(DataOf(withMaths, "Calc").size(), 24u);
}

TEST_F(Abstract, ChannelsReferencingEachOtherAreCopiedOnce)
{
    using namespace samples;
    VlmNode logger = LoggerNode(3, 1000);
    AddInput(logger, "In", 3, false, WordSamples({1, 2, 3}));
    logger.Add(LinearScaling("L", 1, 0));
    // A reads B and B reads A, so following the references without noting the channels already
    // taken would never end.
    VlmNode a = Channel("A", 3, "L", "channel:B");
    VlmNode b = Channel("B", 3, "L", "channel:A");
    logger.Add(std::move(a));
    logger.Add(std::move(b));
    VlmNode root = Node(0, "root");
    root.Add(std::move(logger));
    const SessionHandle source = OpenTree(root);
    AbstractRequest request;
    request.channels = {"A"};
    const SessionHandle out = Make(source, request);
    // Each channel is listed once, the requested one first.
    EXPECT_EQ(request.channels, (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(vlm::GetItemCount(di::Channel, out), 2);
}

} // namespace
} // namespace qyr::logmodel
