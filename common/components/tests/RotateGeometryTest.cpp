/*
 * Checks two calculations for text drawn at an angle: bringing any given angle into 0 to 360, and
 * finding the start point and bounding box of a text of known size.
 */
#include "common/components/RotateGeometry.h"

#include <gtest/gtest.h>

#include <climits>

using namespace qyr::components;

TEST(RotateGeometry, EscapementIsBroughtIntoZeroTo360)
{
    const struct
    {
        int given;
        // Positive multiples of 360 are stored as 360, zero and negative ones as 0. INT_MIN leaves
        // -128, and adding 360 gives 232.
        int stored;
    } cases[] = {
        {-90, 270}, {720, 360}, {360, 360},  {0, 0},         {-360, 0},      {361, 1},
        {45, 45},   {-1, 359},  {1080, 360}, {INT_MIN, 232}, {INT_MAX, 127},
    };
    for (const auto& c : cases)
        EXPECT_EQ(NormaliseEscapement(c.given), c.stored) << c.given;
}

TEST(RotateGeometry, StartPointAndBoxAgainstHandComputedValues)
{
    // A text 100 wide and 20 high; sin 45 = cos 45 = 0.70711, so 100 x that is 70.71 and
    // 20 x that is 14.14.
    const struct
    {
        int angle;
        // Each product is cut before the sum: at 30 degrees the width is 86 + 9 = 95, not 96.
        int x0, y0, width, height;
    } cases[] = {
        {0, 0, 0, 100, 20},      {45, 0, 70, 84, 84},   {90, 0, 100, 20, 100},
        {135, 70, 84, 84, 84},                          // y0 = 70.71 + 14.14
        {180, 100, 20, 100, 20}, {225, 84, 14, 84, 84}, // x0 = 70.71 + 14.14
        {270, 20, 0, 20, 100},   {315, 14, 0, 84, 84},  {360, 0, 0, 100, 20},
        {30, 0, 49, 95, 66}, // sin 30 x 100 = 49.999... and x 20 = 9.999..., cut to 49 and 9
    };
    for (const auto& c : cases) {
        const AngledText t = AngledTextGeometry(c.angle, 100, 20);
        EXPECT_EQ(t.X0, c.x0) << c.angle;
        EXPECT_EQ(t.Y0, c.y0) << c.angle;
        EXPECT_EQ(t.Width, c.width) << c.angle;
        EXPECT_EQ(t.Height, c.height) << c.angle;
    }
}
