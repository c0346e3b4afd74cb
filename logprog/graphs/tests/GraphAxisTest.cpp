/*
 * Checks the tick steps of the time and distance axes and the split of a paper into plot bands.
 * The step functions take the range's start and the wished number of divisions by reference and
 * change them to fit the step they return.
 */
#include "logprog/graphs/GraphAxis.h"

#include <gtest/gtest.h>

namespace qyr::graphs {
namespace {

TEST(GraphAxis, TimeStepForEveryRawSpacing)
{
    const struct
    {
        double raw, step;
    } cases[] = {
        {10, 10},   {45, 60}, {20, 30},   {11, 30},    {3, 5},
        {1.2, 1.5}, {0.5, 1}, {0.3, 0.5}, {0.05, 0.1}, {95, 120},
    };
    for (const auto& c : cases) {
        // From 0 with one division, the range's end is itself the raw spacing.
        double first = 0;
        int32_t count = 1;
        EXPECT_DOUBLE_EQ(TimeAxisStep(first, count, c.raw), c.step) << c.raw;
    }
    double first = 0;
    // No divisions to share the range between: the step is 0.
    int32_t count = 0;
    EXPECT_EQ(TimeAxisStep(first, count, 50), 0);
    EXPECT_EQ(count, 0);
}

TEST(GraphAxis, NinetySecondsOnAPaper)
{
    // 495 px wide plot: 9 divisions.
    double first = 0;
    int32_t count = 495 / 50;
    EXPECT_EQ(TimeAxisStep(first, count, 90), 10);
    EXPECT_EQ(count, 9);
    EXPECT_EQ(first, 0);
}

TEST(GraphAxis, FirstTickIsTheFirstMultipleReachedByAddition)
{
    double first = 0.37;
    int32_t count = 4;
    // (0.69 - 0.37) / 4 is 0.08, rounded up to 0.1.
    const double step = TimeAxisStep(first, count, 0.69);
    EXPECT_DOUBLE_EQ(step, 0.1);
    double expected = 0;
    // Repeats the additions, 0.1 to 0.4, because a product could round differently.
    while (expected < 0.37)
        expected += 0.1;
    EXPECT_EQ(first, expected); // the sum, bit for bit
    EXPECT_GE(first, 0.37);
    EXPECT_EQ(count, 3);

    double negative = -3;
    count = 2;
    TimeAxisStep(negative, count, 7);
    EXPECT_EQ(negative, 0);
}

TEST(GraphAxis, DistanceStepHasNoMinuteRules)
{
    const struct
    {
        // 45 gives 50 here but 60 on the time axis.
        double raw, step;
    } cases[] = {{45, 50}, {20, 25}, {11, 15}, {300, 500}, {0.7, 1}};
    for (const auto& c : cases) {
        double first = 0;
        int32_t count = 1;
        EXPECT_DOUBLE_EQ(DistanceAxisStep(first, count, c.raw), c.step) << c.raw;
    }
}

TEST(GraphAxis, BandsForOneTwoAndThreePlots)
{
    // Plot area 5 to 380 on a 400 px paper: c = 380 / 35 = 10.
    EXPECT_EQ(PlotBands(1, 0, 5, 395, 380)[0], (Rect{0, 5, 395, 380}));
    // The halves meet at (5 + 380) / 2 = 192, in whole numbers.
    const auto two = PlotBands(2, 0, 5, 395, 380);
    EXPECT_EQ(two[0], (Rect{0, 5, 395, 192 - 10}));
    EXPECT_EQ(two[1], (Rect{0, 192 + 12, 395, 380}));
    const auto three = PlotBands(3, 0, 5, 395, 380);
    // Each third is (380 - 5) / 3 = 125 high before the gaps.
    EXPECT_EQ(three[0], (Rect{0, 5, 395, 5 + 125 - 10}));
    EXPECT_EQ(three[1], (Rect{0, 5 + 125 + 9, 395, 5 + 250 - 9}));
    EXPECT_EQ(three[2], (Rect{0, 5 + 250 + 10, 395, 380}));
}

} // namespace
} // namespace qyr::graphs
