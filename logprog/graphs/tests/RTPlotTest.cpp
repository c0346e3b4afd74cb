/*
 * Checks the path of live samples from a batch into per-channel slots and on to the lines a tick
 * draws, plus the scaling, labels and band layout that drawing relies on. The storing and drawing
 * tests first assign a setup and its channel lists to an RTPlotData, then store batches of
 * channel, raw and time arrays. The drawing test hands that data and a view to RTDrawTick, with a
 * recording surface in place of a screen. The remaining tests load setup files from a temporary
 * folder and compare them with their source, or expect a refusal.
 */
#include "logprog/graphs/RTPlot.h"

#include "logprog/model/VelmoraImport.h"
#include "tools/samples/DemoLogFiles.h"
#include "tools/vo95sim/Vo95Simulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <unistd.h>

namespace qyr::graphs {
namespace {

// Gives all channels the same range and names them by index, so channel 2 is "C2" and a list entry
// of 3 or more lies outside SetupOf(3).
RTSetup SetupOf(int channels, double minimum = 0, double maximum = 100)
{
    RTSetup setup;
    for (int i = 0; i < channels; ++i) {
        RTSetupChannel channel;
        channel.name = "C" + std::to_string(i);
        channel.calibration.Kind = 101;
        channel.minimum = minimum;
        channel.maximum = maximum;
        setup.channels.push_back(channel);
    }
    return setup;
}

// The three arrays run in parallel: index i of each describes one sample. The tests allocate this
// on the heap and reuse it, so entries beyond the count passed to Store may be left from an
// earlier round.
struct Batch
{
    automation::AutomationSamples channels{}, raws{}, times{};
};

// Records what a tick draws.
struct RecordingSurface : RTSurface
{
    // One entry for each Line call. The points are copied because the caller passes a bare pointer
    // into a buffer it may reuse.
    std::vector<std::vector<RTPoint>> lines;
    std::vector<int64_t> scrolledTo;
    void Line(int, const RTPoint* points, int count) override
    {
        lines.emplace_back(points, points + count);
    }
    // Keeps the right edge as it stands when Scroll is called, which shows whether the view was
    // moved before the call.
    void Scroll(const RTView& view) override { scrolledTo.push_back(view.right); }
};

// Three batches of 500 overfill one slot. Raws 0 to 998 stay, while the last place is overwritten
// by each later sample and ends with raw 1499 at time 14990. KeepLast then returns that time and
// leaves that sample alone at index 0.
TEST(RTPlot, SlotKeepsTheFirst999AndTheLastOfAnOverflow)
{
    RTPlotData data;
    data.Assign(SetupOf(1), {RTChannelList{1, 0}}, 1);
    auto batch = std::make_unique<Batch>();
    for (int from = 0; from < 1500; from += 500) {
        for (int i = 0; i < 500; ++i) {
            batch->channels[size_t(i)] = 0;
            batch->raws[size_t(i)] = from + i;
            batch->times[size_t(i)] = (from + i) * 10;
        }
        data.Store(500, batch->channels, batch->raws, batch->times);
    }
    const RTSlot& slot = data.Slot(1);
    ASSERT_EQ(slot.count, RTSlotSamples);
    EXPECT_EQ(slot.raws[998], 998);
    EXPECT_EQ(slot.raws[999], 1499);
    EXPECT_EQ(slot.times[999], 14990);
    EXPECT_EQ(data.KeepLast(0), 14990);
    EXPECT_EQ(slot.count, 1);
    EXPECT_EQ(slot.raws[0], 1499);
}

// The first number in a channel list is its count, so {1, 7} names just channel 7. Slots are
// numbered from 1, and -1 means that a channel has none.
TEST(RTPlot, FullBatchesAreStoredWholeAndUnknownChannelsIgnored)
{
    RTPlotData data;
    const int slotCount =
        data.Assign(SetupOf(3), {RTChannelList{3, 0, 1, 2}, RTChannelList{1, 7}}, 2);
    EXPECT_EQ(slotCount, 3) << "channel 7 is not in the setup";
    EXPECT_EQ(data.Registered(), (std::vector<int32_t>{0, 1, 2}));
    auto batch = std::make_unique<Batch>();
    for (int n : {1024, 1025}) {
        // Without this the second round would add to the counts of the first.
        data.ResetCounts();
        for (int i = 0; i < n; ++i) {
            batch->channels[size_t(i)] = i % 4 == 3 ? 99 : i % 4; // 99: no such channel
            batch->raws[size_t(i)] = i;
            batch->times[size_t(i)] = i;
        }
        data.Store(n, batch->channels, batch->raws, batch->times);
        int stored = 0;
        for (int s = 1; s <= 3; ++s)
            stored += data.Slot(s).count;
        // Every fourth sample carries channel 99 and is dropped: 1024 - 256 = 768 are stored, then
        // 1025 - 256 = 769. Each slot gets about 256, too few to overflow.
        EXPECT_EQ(stored, n - n / 4) << n;
    }
    EXPECT_EQ(data.SlotOf(99), -1);
    EXPECT_EQ(data.SlotOf(-1), -1);
}

TEST(RTPlot, ScalesWithinTheBandEvenWithoutARange)
{
    // Bottom comes first, and y grows downwards: 50 of 0 to 100 lands at 100 - 80 / 2 = 60.
    const RTBand band{100, 20};
    EXPECT_EQ(RTScaleY(0, 0, 100, band), 100);
    EXPECT_EQ(RTScaleY(100, 0, 100, band), 20);
    EXPECT_EQ(RTScaleY(50, 0, 100, band), 60);
    EXPECT_EQ(RTScaleY(500, 0, 100, band), 20) << "limited to the band";
    for (double v : {0.0, 5.0, -5.0, 1e300}) {
        // Minimum equals maximum here, so a plain division by the range would be by zero. Only
        // staying inside the band is required, not a particular y.
        const int y = RTScaleY(v, 5, 5, band);
        EXPECT_GE(y, 20) << v;
        EXPECT_LE(y, 100) << v;
    }
}

TEST(RTPlot, LabelsAndBands)
{
    const struct
    {
        int64_t ms;
        const char* text;
    } times[] = {{0, "0:00"}, {5000, "0:05"}, {65500, "1:05.5"}, {600100, "10:00.1"}};
    for (const auto& t : times)
        EXPECT_EQ(RTTimeLabel(t.ms), t.text) << t.ms;
    const struct
    {
        double v;
        const char* text;
    } axis[] = {{2.5, "2.50"}, {-9.99, "-9.99"}, {25, "25.0"}, {100, "100"}, {-250, "-250"}};
    for (const auto& a : axis)
        EXPECT_EQ(RTAxisLabel(a.v), a.text) << a.v;
    // a = 406 - 10 - 6 = 390
    const auto one = RTBands(1, 406, 10);
    EXPECT_EQ(one[0].bottom, 390);
    EXPECT_EQ(one[0].top, 0);
    const auto three = RTBands(3, 406, 10);
    // Each band's share is 390 / 3 = 130. Neighbours draw back from the shared boundary, so the
    // first ends at 119 and the second starts at 139.
    EXPECT_EQ(three[0].bottom, 130 - 11);
    EXPECT_EQ(three[1].top, 130 + 9);
    EXPECT_EQ(three[2].bottom, 390);
    EXPECT_EQ(three[2].top, 260 + 11);
}

TEST(RTPlot, SampleBeyondTheRightEdgeScrollsOneStepAtATime)
{
    RTPlotData data;
    data.Assign(SetupOf(1), {RTChannelList{1, 0}}, 1);
    auto batch = std::make_unique<Batch>();
    const int32_t times[] = {0, 4000, 9500, 12500};
    for (int i = 0; i < 4; ++i) {
        batch->channels[size_t(i)] = 0;
        batch->raws[size_t(i)] = 50;
        batch->times[size_t(i)] = times[i];
    }
    data.Store(4, batch->channels, batch->raws, batch->times);
    RTView view;
    view.plotWidth = 10000;
    view.right = 10000;
    view.step = 1000;
    view.width = 1000;
    view.bands = RTBands(1, 200, 10);
    RecordingSurface surface;
    std::vector<RTPoint> points;
    RTDrawTick(data, {RTChannelList{1, 0}}, 1, view, surface, points);
    // The sample at 12500 lies past the edge at 10000, so the view moves by steps of 1000 until
    // 13000 takes it in. The left edge follows at 13000 - 10000 = 3000.
    EXPECT_EQ(surface.scrolledTo, (std::vector<int64_t>{11000, 12000, 13000}));
    EXPECT_EQ(view.left, 3000);
    // The line up to the edge, then the piece from the last sample before it to the new one.
    ASSERT_EQ(surface.lines.size(), 2u);
    EXPECT_EQ(surface.lines[0].size(), 3u);
    EXPECT_EQ(surface.lines[0][2].x, 950);
    ASSERT_EQ(surface.lines[1].size(), 2u);
    // The joining piece uses the scrolled view: 9500 was at x 950 before and is now at 650.
    EXPECT_EQ(surface.lines[1][0].x, (9500 - 3000) * 1000 / 10000);
    EXPECT_EQ(surface.lines[1][1].x, (12500 - 3000) * 1000 / 10000);

    // A jump of hours scrolls the picture at most a little over one width's worth of steps.
    batch->times[0] = 13000;
    batch->times[1] = 3600000;
    data.ResetCounts();
    data.Store(2, batch->channels, batch->raws, batch->times);
    surface.scrolledTo.clear();
    RTDrawTick(data, {RTChannelList{1, 0}}, 1, view, surface, points);
    // Stepping all the way would take over 3500 scrolls of 1000, while the width holds only 10
    // steps.
    EXPECT_LE(surface.scrolledTo.size(), 12u);
    EXPECT_GT(view.right, 3600000);
    EXPECT_LE(view.left, 3600000);
}

class RTSetupFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(logmodel::LoadVelmora());
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        folder = std::filesystem::temp_directory_path() /
                 ("rtsetup-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
    }
    void TearDown() override
    {
        logmodel::FreeVelmora();
        std::filesystem::remove_all(folder);
    }
    std::filesystem::path folder;
};

TEST_F(RTSetupFileTest, LoadRTSetup_ReadsTheStandInsSetup)
{
    vo95sim::Vo95Simulator sim({});
    std::string file = (folder / "sim.stu").string();
    ASSERT_EQ(sim.GetConfiguration(file), 1);
    RTSetup setup;
    std::string error;
    ASSERT_TRUE(LoadRTSetup(file, setup, error)) << error;
    const auto& expected = sim.Options().channels;
    // Must stop the test on a mismatch, since the loop indexes both lists by the same i.
    ASSERT_EQ(setup.channels.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(setup.channels[i].name, expected[i].name);
        EXPECT_EQ(setup.channels[i].calibration.Kind, expected[i].scalingType);
        EXPECT_EQ(setup.channels[i].minimum, expected[i].minimum);
        EXPECT_EQ(setup.channels[i].maximum, expected[i].maximum);
    }
    // Raw counts 0 .. 1000 run over the range.
    EXPECT_NEAR(setup.channels[0].calibration.ConvertRaw(500), 4000, 1e-9);
    EXPECT_NEAR(setup.channels[3].calibration.ConvertRaw(1000), 110, 1e-9); // the table
}

TEST_F(RTSetupFileTest, LoadRTSetup_RefusesBrokenSetups)
{
    using namespace samples;
    // Builds a new tree on each call, so damaging one case leaves the others whole.
    auto logger = [] {
        VlmNode root = Node(0, "root");
        VlmNode l = LoggerNode();
        AddInput(l, "In", 3, false, std::nullopt);
        l.Add(LinearScaling("Lin", 1, 0));
        l.Add(TableScaling("Tab", {{0, 1.0}, {10, 2.0}}));
        l.Add(Channel("A", 3, "Lin", "input:In"));
        l.Add(Channel("B", 3, "Tab", "input:In"));
        root.Add(std::move(l));
        return root;
    };
    VlmNode good = logger();
    VlmNode noScaling = logger();
    // Channel B was added last, so it is the logger's last child; channel A stays intact.
    noScaling.children[0].children.back().DropRef(65);
    VlmNode noPoints = logger();
    // The scaling node itself remains and B still refers to it; only its table is empty.
    FindNode(noPoints, "scaling:Tab")->children.clear();
    VlmNode empty = Node(0, "root");
    empty.Add(LoggerNode()); // a logger without channels
    const struct
    {
        const char* name;
        VlmNode* tree;
        bool ok;
    } cases[] = {{"good", &good, true},
                 {"no_scaling", &noScaling, false},
                 {"no_points", &noPoints, false},
                 {"empty", &empty, false}};
    for (const auto& c : cases) {
        const std::string file = (folder / (std::string(c.name) + ".stu")).string();
        // The file must be written, or a refusal could come from a missing file instead of its
        // content.
        ASSERT_TRUE(WriteVelmoraTree(*c.tree, file)) << c.name;
        RTSetup setup;
        std::string error;
        EXPECT_EQ(LoadRTSetup(file, setup, error), c.ok) << c.name;
        if (!c.ok) {
            EXPECT_EQ(error, "Error in real time setup") << c.name;
            // A refusal leaves no partial result, even where channel A alone would be sound.
            EXPECT_TRUE(setup.channels.empty()) << c.name;
        }
    }
    RTSetup setup;
    std::string error;
    EXPECT_FALSE(LoadRTSetup((folder / "missing.stu").string(), setup, error));
    // Tests only that the message starts with this text; what follows is left open.
    EXPECT_EQ(error.rfind("Error loading real time setup: ", 0), 0u) << error;
}

} // namespace
} // namespace qyr::graphs
