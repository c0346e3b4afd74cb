// The XY plot's points, density pass, colour scale and ranges on generated files.
#include "logprog/graphs/tests/GeneratedLogs.h"

#include "logprog/graphs/XYPlotModel.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace qyr::graphs {
namespace {

samples::TestChannel Channel(const std::string& name, std::vector<int32_t> raw, uint8_t rate = 3,
                             double minimum = 0, double maximum = 100)
{
    samples::TestChannel c;
    c.name = name;
    c.rateIndex = rate;
    c.raw = std::move(raw);
    c.minimum = minimum;
    c.maximum = maximum;
    return c;
}

class XYPlotModelTest : public test::GeneratedLogs
{
protected:
    logmodel::TDA& OpenRun(std::vector<samples::TestChannel> channels, int32_t runTime = 1000)
    {
        samples::TestLogContents contents;
        contents.runTime = runTime;
        contents.channels = std::move(channels);
        return files->Tda(Open(contents));
    }
    int32_t Find(const logmodel::TDA& tda, const std::string& name)
    {
        const int32_t c = tda.FindChannel(name);
        EXPECT_GE(c, 0) << name;
        return c;
    }
};

// A frame of 100 x 100 pixels for values 0..100: one value a pixel.
const XYFrame Frame100{0, 0, 100, 100};

TEST_F(XYPlotModelTest, LinearXEqualsYMarksTheDiagonalButNotTheFrameEdges)
{
    std::vector<int32_t> ramp;
    for (int i = 0; i <= 100; ++i)
        ramp.push_back(i);
    logmodel::TDA& tda = OpenRun({Channel("X", ramp), Channel("Y", ramp)}, 1010);
    XYSettings s;
    s.XChannel = Find(tda, "X");
    s.YChannel = Find(tda, "Y");
    s.PointRadius = 0;
    const XYMapping mapping(Frame100, {0, 100, 0, 100});
    const XYPicture p = PlotSingle(tda, s, 0, 1000, mapping);
    EXPECT_EQ(p.Step, 10);
    // Values 0 and 100 land on the frame's edges: left out.
    ASSERT_EQ(p.Points.size(), 99u);
    for (const XYPoint& pt : p.Points) {
        EXPECT_EQ(pt.X + pt.Y, 100) << pt.X << "," << pt.Y;
        EXPECT_EQ(pt.Rgb, 0u);
    }
}

TEST_F(XYPlotModelTest, StepIsTheSmallerPeriodAndOnlyItsMultiplesInTheZoomCount)
{
    // X at 20 ms, Y at 50 ms; X's value is its sample index, so each point names its time.
    std::vector<int32_t> x, y(20, 50);
    for (int i = 0; i < 50; ++i)
        x.push_back(i);
    logmodel::TDA& tda = OpenRun({Channel("X", x, 4), Channel("Y", y, 5)}, 1000);
    XYSettings s;
    s.XChannel = Find(tda, "X");
    s.YChannel = Find(tda, "Y");
    s.PointRadius = 0;
    const XYMapping mapping(Frame100, {0, 100, 0, 100});
    const XYPicture p = PlotSingle(tda, s, 105, 205, mapping);
    EXPECT_EQ(p.Step, 20);
    std::vector<int32_t> xs;
    for (const XYPoint& pt : p.Points)
        xs.push_back(pt.X);
    // t = 120, 140, ... 200: samples 6 to 10.
    EXPECT_EQ(xs, (std::vector<int32_t>{6, 7, 8, 9, 10}));
    // A zoom shorter than the step holding no multiple draws nothing.
    EXPECT_TRUE(PlotSingle(tda, s, 121, 139, mapping).Points.empty());
}

TEST_F(XYPlotModelTest, RadiusZeroDensityIsTheHitCountHistogram)
{
    std::mt19937 random(7);
    std::vector<int32_t> x, y;
    for (int i = 0; i < 2000; ++i) {
        x.push_back(int32_t(random() % 20) + 40);
        y.push_back(int32_t(random() % 20) + 40);
    }
    logmodel::TDA& tda = OpenRun({Channel("X", x), Channel("Y", y)}, 20000);
    XYSettings s;
    s.XChannel = Find(tda, "X");
    s.YChannel = Find(tda, "Y");
    s.PointRadius = 0;
    s.ColourMode = XYPointDensity;
    const XYMapping mapping(Frame100, {0, 100, 0, 100});
    const XYPicture p = PlotSingle(tda, s, 0, 19990, mapping);
    std::map<std::pair<int, int>, int> counts;
    int largest = 0;
    for (size_t i = 0; i < x.size(); ++i)
        largest = std::max(largest, ++counts[{x[i], 100 - y[i]}]);
    ASSERT_EQ(p.Points.size(), counts.size());
    EXPECT_EQ(p.LargestCount, largest);
    for (const XYPoint& pt : p.Points)
        EXPECT_EQ(pt.Rgb, DensityColour(counts[{pt.X, pt.Y}], 0, largest));
}

TEST_F(XYPlotModelTest, DensityCountsNeighboursOffTheOwnRowAndColumn)
{
    // Hits at (10,10), (11,11), (10,11) and (12,10): radius 1.
    XYHitGrid grid({0, 0, 20, 20});
    for (auto [x, y] : {std::pair{10, 10}, {11, 11}, {10, 11}, {12, 10}})
        grid.Hit(x, y);
    const XYPicture p = grid.Pass(XYPointDensity, 1, 0, 0);
    std::map<std::pair<int, int>, uint32_t> colours;
    for (const XYPoint& pt : p.Points)
        colours[{pt.X, pt.Y}] = pt.Rgb;
    // Column order: (10,10), (10,11), (11,11), (12,10).
    ASSERT_EQ(p.Points.size(), 4u);
    // (10,10): its diagonal neighbour (11,11) adds one; the largest rises to 2.
    EXPECT_EQ(p.Points[0], (XYPoint{10, 10, DensityColour(2, 0, 2)}));
    EXPECT_EQ(p.Points[1].X, 10);
    EXPECT_EQ(p.Points[1].Y, 11);
    // (11,11): diagonal (10,10) and (12,10): count 3, the largest rises to it.
    EXPECT_EQ(p.Points[2], (XYPoint{11, 11, DensityColour(3, 0, 3)}));
    EXPECT_EQ(p.LargestCount, 3);
}

TEST_F(XYPlotModelTest, ConditionsAreStrictAndWhenOffIgnoresTheSecond)
{
    std::vector<int32_t> ramp, gate;
    for (int i = 0; i < 100; ++i) {
        ramp.push_back(i);
        gate.push_back(i < 50 ? 10 : 20);
    }
    logmodel::TDA& tda =
        OpenRun({Channel("X", ramp), Channel("Y", ramp), Channel("Gate", gate)}, 1000);
    XYSettings s;
    s.XChannel = Find(tda, "X");
    s.YChannel = Find(tda, "Y");
    s.PointRadius = 0;
    s.Mod1 = {Find(tda, "Gate"), 10, true};
    s.Mod2 = {Find(tda, "X"), 1000, true}; // never true
    s.Join2 = JoinAnd;
    const XYMapping mapping(Frame100, {0, 100, 0, 100});
    struct Case
    {
        bool when;
        int32_t join;
        double limit1;
        bool above1;
        size_t points;
    } cases[] = {
        {false, JoinAnd, 10, true, 99},  // When off: the stored second condition ignored
        {true, JoinNone, 10, true, 50},  // Gate > 10: samples 50..99
        {true, JoinNone, 20, true, 0},   // equal to the limit never counts
        {true, JoinNone, 20, false, 49}, // Gate < 20: samples 1..49 inside the frame
        {true, JoinAnd, 10, true, 0},    // AND with a condition never true
        {true, JoinOr, 30, true, 0},     // OR of two false ones
    };
    for (const Case& c : cases) {
        s.When = c.when;
        s.Join2 = c.join;
        s.Mod1.Limit = c.limit1;
        s.Mod1.Above = c.above1;
        EXPECT_EQ(PlotSingle(tda, s, 0, 990, mapping).Points.size(), c.points)
            << c.when << " " << c.join << " " << c.limit1;
    }
}

TEST_F(XYPlotModelTest, ColourChannelKeepsTheLargestValuePerPixel)
{
    logmodel::TDA& tda = OpenRun({Channel("X", {50, 50, 50, 60}), Channel("Y", {50, 50, 50, 60}),
                                  Channel("C", {10, 90, 40, 0})},
                                 40);
    XYSettings s;
    s.XChannel = Find(tda, "X");
    s.YChannel = Find(tda, "Y");
    s.ColourChannel = Find(tda, "C");
    s.ColourMode = XYUseChannel;
    const XYPicture p = PlotSingle(tda, s, 0, 30, XYMapping(Frame100, {0, 100, 0, 100}));
    ASSERT_EQ(p.Points.size(), 2u);
    EXPECT_EQ(p.Points[0].Rgb, DensityColour(90, 0, 100));
    EXPECT_EQ(p.Points[1].Rgb, DensityColour(0, 0, 100));
}

TEST(XYPlotColours, DensityScaleAndOverlayColours)
{
    const struct
    {
        double value, min, max;
        uint32_t rgb;
    } cases[] =
        {
            {0, 0, 45, 0x000000},  {20, 0, 45, 0x805010}, {45, 0, 45, 0xFFFF60},
            {46, 0, 45, 0x00FFFF}, {-3, 0, 45, 0x000000}, {7, 7, 7, 0x000000},
            {0.5, 0, 1, 0xBF3010}, // k = 22.5 rounds to 23
        };
    for (const auto& c : cases)
        EXPECT_EQ(DensityColour(c.value, c.min, c.max), c.rgb) << c.value;
    EXPECT_EQ(OverlayColour(1), 0xFF0000u);
    EXPECT_EQ(OverlayColour(13), 0xC0C0C0u);
    EXPECT_EQ(OverlayColour(15), 0x000000u);
    EXPECT_EQ(OverlayColour(-1), 0x000000u);
}

TEST(XYPlotRanges, WideningClampingZoomAndFrame)
{
    // Equal limits (mend): widened instead of dividing by zero.
    const XYMapping flat({0, 0, 100, 100}, {5, 5, 3, 3});
    EXPECT_EQ(flat.Ranges(), (XYRanges{4, 6, 2, 4}));
    EXPECT_EQ(flat.Px(5), 50);
    EXPECT_EQ(flat.Py(3), 50);
    EXPECT_EQ(ClampPointRadius(1000), 5);
    EXPECT_EQ(ClampPointRadius(-2), 0);
    EXPECT_EQ(ClampColourMode(7), 2);
    // A single click keeps a range: the old minimum below it stays.
    const XYRanges old{0, 100, 0, 50};
    EXPECT_EQ(XYZoomRanges(old, 30, 20, 30, 20), (XYRanges{0, 30, 0, 20}));
    EXPECT_EQ(XYZoomRanges(old, 0, 0, 0, 0), (XYRanges{0, 100, 0, 50}));
    EXPECT_EQ(XYZoomRanges(old, 60, 40, 20, 10), (XYRanges{20, 60, 10, 40}));
    XYSettings s;
    EXPECT_EQ(XYScreenFrame(500, 400, s).Top, 10);
    s.ColourMode = XYPointDensity;
    const XYFrame f = XYScreenFrame(500, 400, s);
    EXPECT_EQ((std::array{f.Left, f.Top, f.Right, f.Bottom}), (std::array{40, 40, 480, 345}));
}

TEST_F(XYPlotModelTest, OverlaysPlotPercentAndTheLaterRowWins)
{
    std::vector<int32_t> x{25, 50, 75}, a{0, 50, 100}, b{25, 250, 75};
    logmodel::TDA& tda =
        OpenRun({Channel("X", x), Channel("A", a, 3, 0, 100), Channel("B", b, 3, 0, 500)}, 30);
    const int32_t cx = Find(tda, "X"), ca = Find(tda, "A"), cb = Find(tda, "B");
    const XYMapping mapping(Frame100, {0, 100, 0, 100});
    // A at 50 % and B at 250 of 0..500 = 50 % share pixel (50, 50): B (later) wins.
    const XYPicture p =
        PlotOverlays(tda, cx, {{&tda, ca, 1}, {&tda, cb, 3}, {nullptr, 0, 4}}, 0, 20, mapping);
    std::map<std::pair<int, int>, uint32_t> colours;
    for (const XYPoint& pt : p.Points)
        colours[{pt.X, pt.Y}] = pt.Rgb;
    EXPECT_EQ(colours[std::pair(50, 50)], OverlayColour(3));
    EXPECT_EQ(colours[std::pair(25, 95)], OverlayColour(3)); // B 25 of 500 = 5 %
    EXPECT_EQ(colours.count({25, 100}), 0u);                 // A 0 % on the edge
    EXPECT_EQ(colours[std::pair(75, 85)], OverlayColour(3)); // B 75 = 15 %
    EXPECT_EQ(colours.count({75, 0}), 0u);                   // A 100 % on the edge
    EXPECT_EQ(p.Points.size(), 3u);
}

} // namespace
} // namespace qyr::graphs

namespace qyr::graphs {
namespace {

// The screen layout keeps every title clear of every tick label, the y labels clear of the x
// labels, and all of them inside the client area, for small and large windows and texts.
TEST(XYLayout, TitlesAndTickLabelsNeverOverlap)
{
    const struct
    {
        int32_t width, height;
        XYTextSizes sizes;
        int32_t colourMode;
    } cases[] = {
        {500, 400, {13, 28, 28, 13, 48, 70}, XYBlack},          // the 8-point font on screen
        {500, 400, {13, 28, 28, 0, 0, 70}, XYBlack},            // no Y title
        {260, 200, {13, 40, 46, 14, 90, 120}, XYPointDensity},  // small window, long labels
        {1600, 1200, {22, 70, 80, 22, 160, 200}, XYUseChannel}, // large fonts
        {520, 420, {30, 90, 90, 30, 200, 100}, XYBlack},        // labels wider than the old margin
    };
    for (const auto& c : cases) {
        XYSettings settings;
        settings.ColourMode = c.colourMode;
        const XYScreenLayout l = XYLayout(c.width, c.height, settings, c.sizes);
        const std::string where = std::to_string(c.width) + "x" + std::to_string(c.height) +
                                  " line " + std::to_string(c.sizes.LineHeight);
        const XYBox client{0, 0, c.width, c.height};
        const auto inside = [&](const XYBox& b) {
            return b.Empty() || (b.Left >= 0 && b.Top >= 0 && b.Left + b.Width <= client.Width &&
                                 b.Top + b.Height <= client.Height);
        };
        EXPECT_LT(l.Frame.Left, l.Frame.Right) << where;
        EXPECT_LT(l.Frame.Top, l.Frame.Bottom) << where;
        EXPECT_TRUE(inside(l.YTitle)) << where;
        EXPECT_TRUE(inside(l.XTitle)) << where;
        EXPECT_EQ(l.YTitle.Empty(), c.sizes.YTitleWidth == 0) << where;
        for (size_t i = 0; i < 5; ++i) {
            for (const XYBox& label : {l.YLabels[i], l.XLabels[i]}) {
                EXPECT_FALSE(label.Intersects(l.YTitle)) << where << " label " << i;
                EXPECT_FALSE(label.Intersects(l.XTitle)) << where << " label " << i;
                EXPECT_TRUE(inside(label)) << where << " label " << i;
            }
            // Right-aligned against the frame, centred on its tick below it.
            EXPECT_LT(l.YLabels[i].Left + l.YLabels[i].Width, l.Frame.Left) << where;
            EXPECT_GT(l.XLabels[i].Top, l.Frame.Bottom) << where;
            for (size_t j = 0; j < 5; ++j)
                EXPECT_FALSE(l.YLabels[i].Intersects(l.XLabels[j])) << where << " " << i << j;
        }
    }
    // Where the texts fit, the frame is XYScreenFrame's.
    XYSettings s;
    const XYScreenLayout roomy = XYLayout(500, 400, s, {13, 20, 28, 13, 48, 70});
    const XYFrame plain = XYScreenFrame(500, 400, s);
    EXPECT_EQ(
        (std::array{roomy.Frame.Left, roomy.Frame.Top, roomy.Frame.Right, roomy.Frame.Bottom}),
        (std::array{plain.Left, plain.Top, plain.Right, plain.Bottom}));
}

} // namespace
} // namespace qyr::graphs
