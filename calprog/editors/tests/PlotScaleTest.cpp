/*
 * Checks how a value plot is scaled: the range and label step of the value axis, the conversion
 * between values and pixels, the places of the sites, and which labels are drawn. Pixel y grows
 * downwards, so the highest value lies at the plot's top. Inputs that allow no scale give an empty
 * result, which callers must test before using it.
 */
#include "calprog/editors/PlotScale.h"

#include <gtest/gtest.h>

#include <vector>

using namespace qyr::editors;

// Here s is the range times the text height divided by the plot height, the value one label
// covers: 100 x 13 / 300 = 4.33 gives 5. The step must exceed s, so s = 100000 gives 200000.
TEST(PlotScale, ValueStepIsTheFirstOneTwoFiveStepAboveTheLabelSpacing)
{
    const struct
    {
        ValueRange range;
        int height;
        int text;
        double step;
    } cases[] = {
        {{0, 100}, 300, 13, 5},        // s = 4.33
        {{0, 100}, 300, 6, 5},         // s = 2: the step is above it
        {{0, 100}, 300, 5, 2},         // s = 1.67
        {{-50, 50}, 100, 13, 20},      // s = 13
        {{0, 1}, 1000, 13, 0.02},      // s = 0.013
        {{0, 0.001}, 200, 13, 0.0001}, // s = 0.000065
        {{0, 1e6}, 100, 10, 200000},   // s = 100000
    };
    for (const auto& c : cases) {
        const PlotRect plot{100, 10, 500, 10 + c.height};
        const auto step = ValueStep(c.range, plot, c.text);
        ASSERT_TRUE(step) << c.range.max;
        EXPECT_NEAR(*step, c.step, c.step * 1e-9) << c.range.min << ".." << c.range.max;
    }
}

TEST(PlotScale, APlotWithoutHeightHasNoScale)
{
    const ValueRange range{0, 100};
    // No height, a bottom above the top, and a right edge left of the left one all give no step.
    for (const PlotRect plot :
         {PlotRect{100, 50, 500, 50}, PlotRect{100, 50, 500, 20}, PlotRect{100, 10, 90, 200}})
        EXPECT_FALSE(ValueStep(range, plot, 13)) << plot.top << " " << plot.bottom;
    EXPECT_FALSE(ValueStep(range, PlotRect{100, 10, 500, 300}, 0));
}

// Values that are all zero, or none at all, give 0 to 1, so the range never has zero width here.
TEST(PlotScale, RangeAlwaysHoldsZero)
{
    const struct
    {
        std::vector<double> values;
        double min;
        double max;
    } cases[] = {
        {{5, 20, 12}, 0, 20}, {{-5, -2}, -5, 0}, {{-3, 8}, -3, 8}, {{0, 0, 0}, 0, 1}, {{}, 0, 1},
    };
    for (const auto& c : cases) {
        const ValueRange r = RangeWithZero(c.values);
        EXPECT_EQ(r.min, c.min);
        EXPECT_EQ(r.max, c.max);
    }
    // All positive: 0 lies at the bottom of the plot.
    const PlotRect plot{100, 20, 500, 320};
    EXPECT_EQ(ValueY(0, RangeWithZero({5, 20}), plot), 320);
    EXPECT_EQ(ValueY(20, RangeWithZero({5, 20}), plot), 20);
    // (320 - 170) / 300 is half the height, and half of 20 is 10.
    EXPECT_EQ(YValue(170, RangeWithZero({5, 20}), plot), 10);
}

TEST(PlotScale, TicksRunFromTheTopMultipleDownToTheBottom)
{
    EXPECT_EQ(ValueTicks({0, 12}, 5), (std::vector<double>{10, 5, 0}));
    EXPECT_EQ(ValueTicks({-7, 3}, 2), (std::vector<double>{2, 0, -2, -4, -6}));
    EXPECT_TRUE(ValueTicks({0, 1}, 0).empty());
}

TEST(PlotScale, SitesLieEvenlyOrByValueAndOneSiteInTheMiddle)
{
    const PlotRect plot{100, 10, 565, 300};
    EXPECT_EQ(EvenSitePositions(plot, 4), (std::vector<int>{100, 255, 410, 565}));
    EXPECT_EQ(EvenSitePositions(plot, 1), std::vector<int>{332});
    // 2000 is a third of the way from 1000 to 4000, so it lies at 100 + 465 / 3 = 255; equal
    // breakpoints have no span to divide by and give no positions.
    EXPECT_EQ(*ValueSitePositions(plot, {1000, 2000, 4000}), (std::vector<int>{100, 255, 565}));
    EXPECT_EQ(*ValueSitePositions(plot, {7}), std::vector<int>{332});
    EXPECT_FALSE(ValueSitePositions(plot, {3, 3, 3}));
}

TEST(PlotScale, AxisZeroLiesLeftUnlessTheAxisCrossesIt)
{
    const PlotRect plot{100, 10, 500, 300};
    EXPECT_EQ(AxisZeroX(plot, {0, 10}), 100);
    EXPECT_EQ(AxisZeroX(plot, {-10, -1}), 100);
    // Zero is 10 / 40 of the way along 400 pixels.
    EXPECT_EQ(AxisZeroX(plot, {-10, 30}), 200);
}

TEST(PlotScale, LabelsThatWouldOverlapTheLastDrawnOneAreSkipped)
{
    // Centres 40 apart, labels 30 wide: each starts 10 after the last ends, inside the gap of 5
    // only when the label is 36 wide or more.
    EXPECT_EQ(LabelsShown({100, 140, 180, 220}, {30, 30, 30, 30}),
              (std::vector<bool>{true, true, true, true}));
    // The label at 140 starts at 122, only 4 after 118, and is skipped; the one at 180 is then
    // measured against the first, the last one drawn.
    EXPECT_EQ(LabelsShown({100, 140, 180, 220}, {36, 36, 36, 36}),
              (std::vector<bool>{true, false, true, false}));
    // A label that would start at or left of 0 is never drawn.
    EXPECT_EQ(LabelsShown({10, 100}, {20, 20}), (std::vector<bool>{false, true}));
}
