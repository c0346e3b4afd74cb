/*
 * Checks how a table of the current calibration becomes graph limits and pixel positions. The
 * fixture builds a calibration of eight small tables, tests write raw cells through it, and
 * TableGraphScaleFor reads the same data back through CurrentCalibration(). The resulting scale
 * then goes with a plot rectangle to the functions that place points, values and the zero line.
 * Cells have to be written before the scale is taken, because it holds values worked out from
 * them.
 */
#include "calprog/editors/TableGraphScale.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using qyr::editors::GraphPointXs;
using qyr::editors::GraphValueY;
using qyr::editors::GraphZeroLineY;
using qyr::editors::PlotRect;
using qyr::editors::TableGraphScaleFor;
using writes::Byte;
using writes::Word;

namespace {

constexpr int Words = 0;  // 4 words, limits 0..65535, computed axis 0, 10, 20, 30
constexpr int Signed = 1; // 3 signed bytes: -128..127
constexpr int Above = 2;  // 3 bytes offset by 5: 5..260
constexpr int Flat = 3;   // 5 bytes, an axis table of equal values
constexpr int OnFlat = 4; // 3 bytes on Flat
constexpr int Axis = 5;   // 5 bytes, axis values 0, 10, 20, 30, 40
constexpr int OnAxis = 6; // 3 bytes on Axis: the shorter table
constexpr int Single = 7; // 1 byte, computed axis

// The limits are the cells' natural range: of their width, sign and offset.
std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at, int count,
                                         int axisKind = 0, int axisIndex = -1,
                                         bool isSigned = false, float offset = 0)
{
    // Axis kind 0 with index -1 spaces the points AxisStep apart, so four cells span 0 to 30. With
    // kind 2, axisIndex is the number of another table whose cells supply the x values.
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Com.Signed = isSigned;
    t.Com.Offset = offset;
    t.Count = int16_t(count);
    t.AxisKind = int16_t(axisKind);
    t.AxisIndex = int16_t(axisIndex);
    t.AxisStep = 10;
    return std::make_unique<Table<Stdcom>>(t);
}

class TableGraphScale : public ::testing::Test
{
protected:
    TableGraphScale()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 256));
        // The order of adding must match the constants above, which serve as table indexes. The
        // cells do not overlap, so writing one table leaves the others alone.
        cal.AddTable(MakeTable("Words", Word(0, 0x00), 4));
        cal.AddTable(MakeTable("Signed", Byte(0, 0x10), 3, 0, -1, true));
        cal.AddTable(MakeTable("Above", Byte(0, 0x18), 3, 0, -1, false, 5));
        cal.AddTable(MakeTable("Flat", Byte(0, 0x20), 5));
        cal.AddTable(MakeTable("OnFlat", Byte(0, 0x28), 3, 2, Flat));
        cal.AddTable(MakeTable("Axis", Byte(0, 0x30), 5));
        cal.AddTable(MakeTable("OnAxis", Byte(0, 0x38), 3, 2, Axis));
        cal.AddTable(MakeTable("Single", Byte(0, 0x40), 1));
        cal.Image();
    }
    // A failed ASSERT_TRUE only leaves this helper; the calling test goes on.
    void Set(int table, int cell, int raw)
    {
        ASSERT_TRUE(cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw,
                                               CellState::Unchanged, -1));
    }

    writes::Calibration cal;
};

// Left, top, right, bottom: 400 pixels wide and 200 high, with y growing downwards.
const PlotRect plot{50, 20, 450, 220};

} // namespace

TEST_F(TableGraphScale, WordTableTopIsCutAboveItsLargestValue)
{
    Set(Words, 1, 1000);
    Set(Words, 2, 300);
    const auto s = TableGraphScaleFor(CurrentCalibration(), Words);
    ASSERT_TRUE(s.drawable);
    // The margin above the peak is 0.5 % of the word range: 1000 + 327.675 = 1327.675.
    EXPECT_DOUBLE_EQ(s.ymax, 1000 + 0.005 * 65535);
    EXPECT_DOUBLE_EQ(s.ymin, 0);
    EXPECT_DOUBLE_EQ(s.xmin, 0);
    EXPECT_DOUBLE_EQ(s.xmax, 30);
    // A byte table keeps its limits.
    EXPECT_DOUBLE_EQ(TableGraphScaleFor(CurrentCalibration(), Signed).ymax, 127);
    EXPECT_DOUBLE_EQ(TableGraphScaleFor(CurrentCalibration(), Signed).ymin, -128);
}

TEST_F(TableGraphScale, ZeroLineInsideForANegativeMinOnTheBottomAboveZero)
{
    const auto negative = TableGraphScaleFor(CurrentCalibration(), Signed);
    // Zero lies 127 of 255 units below the top: 200 * 127 / 255 = 99.6, cut to 99, gives y = 119.
    EXPECT_EQ(GraphZeroLineY(negative, plot), 20 + int(200 * 127 / 255.0));
    EXPECT_GT(GraphZeroLineY(negative, plot), plot.top);
    EXPECT_LT(GraphZeroLineY(negative, plot), plot.bottom);
    EXPECT_EQ(GraphZeroLineY(TableGraphScaleFor(CurrentCalibration(), Above), plot), plot.bottom);
}

TEST_F(TableGraphScale, AxisTableOfEqualValuesCannotBeDrawn)
{
    // With every breakpoint at 9 the x range has no width. The message names the axis table, not
    // the one being drawn.
    for (int n = 0; n < 5; ++n)
        Set(Flat, n, 9);
    const auto s = TableGraphScaleFor(CurrentCalibration(), OnFlat);
    EXPECT_FALSE(s.drawable);
    EXPECT_EQ(s.error, "Cannot draw table -- calibrate Flat table first");
}

TEST_F(TableGraphScale, ShorterTablesLastValueRepeats)
{
    for (int n = 0; n < 5; ++n)
        Set(Axis, n, 10 * n);
    for (int n = 0; n < 3; ++n)
        Set(OnAxis, n, 5 + n);
    const auto s = TableGraphScaleFor(CurrentCalibration(), OnAxis);
    ASSERT_TRUE(s.drawable);
    EXPECT_EQ(s.Points(), 5);
    EXPECT_EQ(s.values, (std::vector<double>{5, 6, 7, 7, 7}));
    // 40 axis units over 400 pixels put neighbouring points 100 pixels apart.
    EXPECT_EQ(GraphPointXs(s, plot), (std::vector<int>{50, 150, 250, 350, 450}));
}

TEST_F(TableGraphScale, OnePointAndFlatPlotsStayInTheMiddle)
{
    const auto single = TableGraphScaleFor(CurrentCalibration(), Single);
    ASSERT_TRUE(single.drawable);
    // A single x value spans no range, so the point goes to (50 + 450) / 2 = 250.
    EXPECT_EQ(GraphPointXs(single, plot), std::vector<int>{250});

    const PlotRect noHeight{50, 20, 450, 20};
    const auto words = TableGraphScaleFor(CurrentCalibration(), Words);
    EXPECT_EQ(GraphValueY(words, noHeight, 100), 20);
    EXPECT_EQ(GraphZeroLineY(TableGraphScaleFor(CurrentCalibration(), Signed), noHeight), 20);
    // A y range without width: the curve at mid-height.
    auto level = TableGraphScaleFor(CurrentCalibration(), Signed);
    // A position relative to this range would be 0 / 0; the expected y is the middle of 20..220.
    level.ymin = level.ymax = 7;
    EXPECT_EQ(GraphValueY(level, plot, 7), 120);
    // An ordinary value: the top of the range at the top of the plot.
    EXPECT_EQ(GraphValueY(TableGraphScaleFor(CurrentCalibration(), Signed), plot, 127), plot.top);
}
