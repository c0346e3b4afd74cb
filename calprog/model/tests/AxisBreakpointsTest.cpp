/*
 * Checks how table and map axes yield breakpoints, texts, live parameters and live positions. An
 * axis is either computed from a start and a step, each a constant or held by an option, or read
 * from the cells of another table. The fixture builds one current definition with an axis of each
 * sort and an image holding the cells and options they refer to. The functions under test find
 * both through the current calibration, so it is rebuilt for each test and released afterwards.
 */
#include "calprog/model/AxisBreakpoints.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/tests/IniFixture.h"

#include <gtest/gtest.h>

using namespace qyr::model;

using namespace fixture;

namespace {

std::unique_ptr<Param<Stdcom>> WordParam(const std::string& name)
{
    ParamConst<Stdcom> p;
    p.Com = Item(name, Word(0, 0));
    return std::make_unique<Param<Stdcom>>(p);
}

// What start, step and index mean depends on kind: start and step are values or option numbers,
// and index names a live parameter or, for an axis read from a table, that table.
std::unique_ptr<Table<Stdcom>> AxisTable(const std::string& name, const Stdcom& at, int count,
                                         int kind, double start, double step, int index)
{
    TableConst<Stdcom> t;
    t.Com = Item(name, at);
    t.Count = int16_t(count);
    t.AxisKind = int16_t(kind);
    t.AxisStart = start;
    t.AxisStep = step;
    t.AxisIndex = int16_t(index);
    return std::make_unique<Table<Stdcom>>(t);
}

// Filled by position in braces, so the field order matters: {8, 0, 0, 0.125, 0} is 8 sites, kind
// 0, start 0, step 0.125, parameter 0.
struct MapAxis
{
    int count;
    int kind;
    double start;
    double step;
    int index;
};

std::unique_ptr<Map<Stdcom>> AxisMap(const std::string& name, MapAxis x, MapAxis y)
{
    MapConst<Stdcom> m;
    m.Com = Item(name, Byte(1, 0x80));
    m.XCount = x.count;
    m.XAxisKind = x.kind;
    m.XAxisStart = x.start;
    m.XAxisStep = x.step;
    m.XAxisIndex = int16_t(x.index);
    m.YCount = y.count;
    m.YAxisKind = y.kind;
    m.YAxisStart = y.start;
    m.YAxisStep = y.step;
    m.YAxisIndex = int16_t(y.index);
    return std::make_unique<Map<Stdcom>>(m);
}

enum Tables
{
    StepAxis,    // start 500, step 250, 10 sites, live parameter 0
    NoStep,      // kind 0, start 0, step 0
    ZeroStep,    // kind 0x1000, step 0
    Breakpoints, // 10, 20, 40: an axis table positioned by parameter 1
    FromTable,   // axis from Breakpoints
    StartOption, // start held by option 7
    Eighths,     // start 0, step 0.125
    Twelve,      // start 12, step 0.25
    Negative,    // start -1.5, step 0.5
    StepOption,  // step held by option 6
    NoAxisTable, // axis from table 99, which does not exist
    // Serves both as the size of the table list and, in the tests, as the first index outside it.
    TableCount
};

enum Maps
{
    Mixed,     // x: start 0, step 0.125; y: from Breakpoints with 5 sites
    StepZero,  // x: kind 0x1000 with step 0
    XFromTable // x: from Breakpoints, 3 sites
};

// The current calibration: a definition with the axes above and an image holding the axis
// table's breakpoints and the two axis options.
class AxisBreakpoints : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The current calibration is global state, so whatever an earlier test left is dropped
        // before a new definition is created.
        ReleaseCurrentCalibration();
        CreateCurrentDefinition();
        Ini<Stdcom>& d = *CurrentIni();
        d.SetRegionCount(1);
        d.SetRegion(0, MakeRegion(1, 0x00, 0x100));
        d.SetParamCount(2);
        d.SetParam(0, WordParam("RPM"));
        d.SetParam(1, WordParam("TPS"));
        d.SetOptionCount(8);
        for (int i = 0; i < 8; ++i)
            d.SetOption(i, MakeOption("O" + std::to_string(i), Byte(1, 0x40 + i)));
        d.SetTableCount(TableCount);
        // Several tables share address 0 because only their axes are tested; their cells are never
        // written here.
        d.SetTable(StepAxis, AxisTable("Step", Byte(1, 0), 10, 0, 500, 250, 0));
        d.SetTable(NoStep, AxisTable("NoStep", Byte(1, 0), 4, 0, 0, 0, 0));
        d.SetTable(ZeroStep, AxisTable("ZeroStep", Byte(1, 0), 4, 0x1000, 0, 0, 0));
        // This table needs cells of its own at 0x10, as its stored values are the breakpoints of
        // other axes. Its own axis index, 1, becomes the live parameter of every axis read from
        // it.
        d.SetTable(Breakpoints, AxisTable("Breaks", Byte(1, 0x10), 3, 0, 0, 1, 1));
        d.SetTable(FromTable, AxisTable("FromTable", Byte(1, 0x20), 3, 2, 0, 1, Breakpoints));
        // Start 7 is an option number here, not a value: option 7 is set to 50 below, so the sites
        // are 50, 51, 52 and 53.
        d.SetTable(StartOption, AxisTable("StartOpt", Byte(1, 0), 4, 0x1200, 7, 1, 0));
        d.SetTable(Eighths, AxisTable("Eighths", Byte(1, 0), 8, 0, 0, 0.125, 0));
        d.SetTable(Twelve, AxisTable("Twelve", Byte(1, 0), 8, 0, 12, 0.25, 0));
        d.SetTable(Negative, AxisTable("Negative", Byte(1, 0), 8, 0, -1.5, 0.5, 0));
        // Step 6 names option 6, which holds 5, so the sites run 3, 8, 13 and so on.
        d.SetTable(StepOption, AxisTable("StepOpt", Byte(1, 0), 8, 0x1400, 3, 6, 0));
        d.SetTable(NoAxisTable, AxisTable("Lost", Byte(1, 0), 3, 0x1800, 0, 1, 99));
        d.SetMapCount(3);
        // The y axis claims 5 sites while its axis table has 3, which lets the tests run past the
        // end of the table.
        d.SetMap(Mixed, AxisMap("Mixed", {8, 0, 0, 0.125, 0}, {5, 2, 0, 1, Breakpoints}));
        d.SetMap(StepZero, AxisMap("StepZero", {4, 0x1000, 0, 0, 0}, {4, 0, 0, 0, 0}));
        d.SetMap(XFromTable, AxisMap("XTable", {3, 0x1800, 0, 1, Breakpoints}, {2, 0, 0, 1, 1}));
        CreateCurrentImage();
        IniMap<Stdcom>& image = *CurrentIniMap();
        const Table<Stdcom>& breaks = *d.GetTable(Breakpoints);
        const int values[] = {10, 20, 40};
        // The cells can be written only now, when both the table's definition and the image exist.
        for (int n = 0; n < 3; ++n)
            image.WriteTableCell(breaks, n, values[n], CellState::Calibrated, -1);
        image.WriteOption(*d.GetOption(7), 50, -1);
        image.WriteOption(*d.GetOption(6), 5, -1);
    }
    void TearDown() override { ReleaseCurrentCalibration(); }

    Ini<Stdcom>& Definition() { return *CurrentIni(); }
};

// A live position: the nearest site and the signed distance from it, as a fraction of the gap
// between sites.
struct Position
{
    int32_t index;
    float fraction;
};

} // namespace

TEST_F(AxisBreakpoints, KindWordsSayWhichFieldsHoldOptions)
{
    // With 0x1000 set, 0x200 marks a start and 0x400 a step held by an option, and a low 1 marks
    // neither. Without it, 1 marks both and 0x200 nothing.
    const struct
    {
        int kind;
        bool start;
        bool step;
    } cases[] = {{0, false, false},     {1, true, true},       {2, false, false},
                 {0x200, false, false}, {0x1200, true, false}, {0x1400, false, true},
                 {0x1600, true, true},  {0x1001, false, false}};
    for (const auto& c : cases) {
        auto table = AxisTable("T", Byte(1, 0), 1, c.kind, 0, 1, 0);
        EXPECT_EQ(table->StartFromOption(), c.start) << c.kind;
        EXPECT_EQ(table->StepFromOption(), c.step) << c.kind;
        auto map = AxisMap("M", {1, c.kind, 0, 1, 0}, {1, c.kind, 0, 1, 0});
        EXPECT_EQ(map->XStartFromOption(), c.start) << c.kind;
        EXPECT_EQ(map->YStepFromOption(), c.step) << c.kind;
    }
}

TEST_F(AxisBreakpoints, StartAndStepGoThroughAnEnabledAxisUserScalar)
{
    Ini<Stdcom>& d = Definition();
    // A step of 0 reads as 1 in a table of kind 0 but stays 0 with kind 0x1000; a map reads it as
    // 1 in both cases.
    EXPECT_EQ(d.GetTable(NoStep)->Step(), 1.0f);
    EXPECT_EQ(d.GetTable(ZeroStep)->Step(), 0.0f);
    EXPECT_EQ(d.GetMap(StepZero)->XStep(), 1.0f);
    EXPECT_EQ(d.GetMap(StepZero)->YStep(), 1.0f);

    User scalar("Scaled", "x", 2.0f, 10.0f, 1, 1, 0);
    Table<Stdcom>& table = *d.GetTable(StepAxis);
    table.SetAxisUserIndex(0);
    table.SetAxisUser(&scalar);
    // The start takes multiplier and offset, 500 * 2 + 10 = 1010; the step is a distance and takes
    // the multiplier alone, 250 * 2 = 500.
    EXPECT_EQ(table.Start(), 1010.0f);
    EXPECT_EQ(table.Step(), 500.0f);
    Map<Stdcom>& map = *d.GetMap(Mixed);
    map.SetXAxisUserIndex(0);
    map.SetXAxisUser(&scalar);
    EXPECT_EQ(map.XStart(), 10.0f);
    EXPECT_EQ(map.XStep(), 0.25f); // the multiplier only
    EXPECT_TRUE(map.XAxisShowsDecimals());
    EXPECT_FALSE(map.YAxisShowsDecimals());

    // A disabled scalar stays attached but no longer counts, so the plain start and step come
    // back.
    scalar.SetEnabled(0);
    EXPECT_EQ(table.Start(), 500.0f);
    EXPECT_EQ(table.Step(), 250.0f);
    EXPECT_EQ(map.XStep(), 0.125f);
    EXPECT_FALSE(map.XAxisShowsDecimals());
}

TEST_F(AxisBreakpoints, LivePositionOnAStartAndStepAxis)
{
    // Raw 1125 lies (1125 - 500) / 250 = 2.5 steps on and stays with site 2; 1126 gives 2.504 and
    // goes to site 3, less 0.496. Beyond either end the site is the outermost one and the fraction
    // stops at a quarter: 400 is -0.4 steps but yields -0.25.
    const struct
    {
        int raw;
        Position expected;
    } cases[] = {
        {1125, {2, 0.5f}},   {1126, {3, -0.496f}}, {400, {0, -0.25f}}, {3000, {9, 0.25f}},
        {2740, {9, -0.04f}}, {500, {0, 0.0f}},     {450, {0, -0.2f}},  {2750, {9, 0.0f}},
    };
    for (const auto& c : cases) {
        // The -7 values are no valid result, so an output that was never set would show up.
        Position p{-7, -7};
        TableAxisPosition(StepAxis, c.raw, p.index, p.fraction);
        EXPECT_EQ(p.index, c.expected.index) << c.raw;
        EXPECT_NEAR(p.fraction, c.expected.fraction, 1e-5) << c.raw;
    }
    Position p{-7, -7};
    // A step of 0 cannot be divided by, so the axis reports no position instead.
    TableAxisPosition(ZeroStep, 100, p.index, p.fraction);
    EXPECT_EQ(p.index, NoAxisPosition);
    EXPECT_EQ(p.fraction, 0.0f);

    // The map's x axis: start 0, step 0.125, 8 sites; the live raw value 1 is 8 sites on.
    MapXAxisPosition(Mixed, 0, p.index, p.fraction);
    EXPECT_EQ(p.index, 0);
    MapXAxisPosition(Mixed, 1, p.index, p.fraction);
    EXPECT_EQ(p.index, 7);
    EXPECT_EQ(p.fraction, 0.25f);
}

TEST_F(AxisBreakpoints, LivePositionOnAnAxisTable)
{
    // Gaps differ in width: 25 is a quarter of the way from 20 to 40, and 14 is 0.4 of the way
    // from 10 to 20. The midpoint 30 goes to the upper site, unlike on a computed axis, and values
    // outside the table give the end site with fraction 0.
    const struct
    {
        int raw;
        Position expected;
    } cases[] = {{30, {2, -0.5f}}, {25, {1, 0.25f}}, {5, {0, 0.0f}},
                 {10, {0, 0.0f}},  {50, {2, 0.0f}},  {14, {0, 0.4f}}};
    for (const auto& c : cases) {
        Position table{-7, -7}, axis{-7, -7}, map{-7, -7}, mapX{-7, -7};
        TableAxisPosition(FromTable, c.raw, table.index, table.fraction);
        TableAxisTablePosition(FromTable, c.raw, axis.index, axis.fraction);
        // The map's y axis has 5 sites and the axis table 3: the walk stops at the table's end.
        MapYAxisPosition(Mixed, c.raw, map.index, map.fraction);
        MapXAxisPosition(XFromTable, c.raw, mapX.index, mapX.fraction);
        for (const Position& p : {table, axis, map, mapX}) {
            EXPECT_EQ(p.index, c.expected.index) << c.raw;
            EXPECT_NEAR(p.fraction, c.expected.fraction, 1e-6) << c.raw;
        }
    }
    // Only tables whose axis comes from a table.
    Position untouched{-7, -7};
    // For a computed axis the call leaves both outputs alone, so a caller must set them
    // beforehand.
    TableAxisTablePosition(StepAxis, 30, untouched.index, untouched.fraction);
    EXPECT_EQ(untouched.index, -7);
    EXPECT_EQ(untouched.fraction, -7.0f);
    // An axis table index that names nothing gives no position.
    Position lost{-7, -7};
    TableAxisPosition(NoAxisTable, 30, lost.index, lost.fraction);
    EXPECT_EQ(lost.index, NoAxisPosition);
}

TEST_F(AxisBreakpoints, AxisParameters)
{
    EXPECT_EQ(TableAxisParam(StepAxis), 0);
    // Found in two steps: the axis index leads to Breakpoints, and that table's axis index is
    // parameter 1.
    EXPECT_EQ(TableAxisParam(FromTable), 1); // the axis table's own live parameter
    EXPECT_EQ(TableAxisParam(NoAxisTable), -1);
    EXPECT_EQ(TableAxisParam(TableCount), -1);
    EXPECT_EQ(MapXAxisParam(Mixed), 0);
    EXPECT_EQ(MapYAxisParam(Mixed), 1);
    EXPECT_EQ(MapXAxisParam(XFromTable), 1);
    EXPECT_EQ(MapYAxisParam(XFromTable), 1);
    EXPECT_EQ(MapYAxisParam(5), -1);
}

TEST_F(AxisBreakpoints, BreakpointValuesAndTexts)
{
    const Ini<Stdcom>* d = CurrentIni();
    EXPECT_DOUBLE_EQ(MapXAxisValue(Mixed, 3), 0.375);
    EXPECT_DOUBLE_EQ(MapXAxisValue(XFromTable, 2), 40.0);
    // The axis table has cells 0 to 2, so site 3 gives the error value, as does a map that does
    // not exist.
    EXPECT_EQ(MapXAxisValue(XFromTable, 3), ComType<Stdcom>::ErrorValue);
    EXPECT_EQ(MapXAxisValue(9, 0), ComType<Stdcom>::ErrorValue);

    const struct
    {
        // Decimals follow the value: 12.5 drops its trailing zero, while the negative -1.5 is
        // shown with two places. StepOption at site 2 is 3 + 2 * 5 = 13.
        int table;
        int n;
        const char* text;
    } tables[] = {
        {Eighths, 3, "0.375"}, {Twelve, 0, "12"},      {Twelve, 1, "12.25"},
        {Twelve, 2, "12.5"},   {Negative, 0, "-1.50"}, {Negative, 3, "0"},
        {StepAxis, 2, "1000"}, {FromTable, 1, "20"},   {StepOption, 2, "13"},
        {NoStep, 2, "2"},      {StartOption, 2, "52"}, {NoAxisTable, 0, "Error"},
    };
    for (const auto& c : tables) {
        // For a computed axis this index is a live parameter number, and the expected texts show
        // that it has no effect there.
        const int axisTable = d->GetTable(c.table)->AxisIndex();
        EXPECT_EQ(TableAxisText(d, c.table, c.n, axisTable), c.text) << c.table << " " << c.n;
    }
    EXPECT_EQ(TableAxisText(d, TableCount, 0, 0), "Error");
    EXPECT_EQ(TableAxisText(nullptr, StepAxis, 0, 0), "Error");

    // Map texts use two decimals whatever the axis shows.
    EXPECT_EQ(MapXAxisText(d, Mixed, 3, 0, 0, Breakpoints), "0.38");
    // Site 8 is one past the last of 8 sites, yet a computed axis still gives 8 * 0.125 = 1; only
    // an axis read from a table runs out.
    EXPECT_EQ(MapXAxisText(d, Mixed, 8, 0, 0, Breakpoints), "1");
    EXPECT_EQ(MapYAxisText(d, Mixed, 0, 2, 0, Breakpoints), "40");
    EXPECT_EQ(MapYAxisText(d, Mixed, 0, 4, 0, Breakpoints), "Error"); // past the axis table
    EXPECT_EQ(MapXAxisText(d, XFromTable, 1, 0, Breakpoints, 1), "20");
}

TEST_F(AxisBreakpoints, AStartHeldByAnOptionIgnoresTheAxisUserScalar)
{
    Table<Stdcom>& table = *Definition().GetTable(StartOption);
    Position p{};
    TableAxisPosition(StartOption, 52, p.index, p.fraction);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.fraction, 0.0f);

    User scalar("Scaled", "x", 2.0f, 10.0f, 1, 0, 0);
    table.SetAxisUserIndex(0);
    table.SetAxisUser(&scalar);
    // The start still is option 7's value, 50; the step goes through the scalar: 2.
    EXPECT_EQ(TableAxisText(CurrentIni(), StartOption, 2, 0), "54");
    TableAxisPosition(StartOption, 54, p.index, p.fraction);
    EXPECT_EQ(p.index, 2);
    EXPECT_EQ(p.fraction, 0.0f);
}

TEST_F(AxisBreakpoints, IsAxisTableFindsTablesThatServeAsAnAxis)
{
    EXPECT_TRUE(IsAxisTable(Breakpoints));
    // StepAxis is table 0, and many axes carry index 0, but there it names parameter 0, so those
    // axes do not count as users of the table.
    EXPECT_FALSE(IsAxisTable(StepAxis));
    EXPECT_FALSE(IsAxisTable(FromTable));
    EXPECT_FALSE(IsAxisTable(-1));
    EXPECT_FALSE(IsAxisTable(TableCount));

    // A table used only by a map's axis counts too.
    Ini<Stdcom>& d = Definition();
    // Replacing FromTable removes the last table that reads Breakpoints; the axes of Mixed and
    // XFromTable still do, until the maps are removed too.
    d.SetTable(FromTable, AxisTable("Plain", Byte(1, 0x20), 3, 0, 0, 1, 0));
    EXPECT_TRUE(IsAxisTable(Breakpoints));
    d.SetMapCount(0);
    EXPECT_FALSE(IsAxisTable(Breakpoints));

    // Without a current definition the answer is false even for an index that was valid before.
    ReleaseCurrentCalibration();
    EXPECT_FALSE(IsAxisTable(Breakpoints));
}
