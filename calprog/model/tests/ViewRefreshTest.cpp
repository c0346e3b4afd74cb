/*
 * Checks which open windows are told to redraw, and in what order, after an option, a table, a map
 * or the whole calibration changes. Each test builds a current calibration, opens recording
 * windows on its items, makes one refresh call and compares the log. The comparison is exact, so
 * repeated calls and their order count as much as which windows appear. Items are numbered from 0
 * in the order they are added, and these numbers appear in the log's window names.
 */
#include "calprog/model/ViewRefresh.h"

#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

using namespace qyr::model;

using namespace writes;

namespace {

// Axis kind words: 1 start and step from options, 2 an axis table; with 0x1000 set, 0x200
// start from an option, 0x400 step from an option.
constexpr int KindOptions = 1;
// Here the axis index holds the number of another table.
constexpr int KindTable = 2;
// 0x1200 is 0x1000 with 0x200, so only the start comes from an option; 0x1600 adds 0x400 for the
// step.
constexpr int FlagStart = 0x1200;
constexpr int FlagStartAndStep = 0x1600;

// When the kind says that an option holds the start or step, the number passed for it is that
// option's index and not a value on the axis.
std::unique_ptr<Table<Stdcom>> AxisTable(const std::string& name, const Stdcom& at, int kind,
                                         double start, double step, int axisIndex = -1)
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Count = 4;
    t.AxisKind = int16_t(kind);
    t.AxisStart = start;
    t.AxisStep = step;
    t.AxisIndex = int16_t(axisIndex);
    return std::make_unique<Table<Stdcom>>(t);
}

// One axis of a map. Left at its defaults it is a plain axis with start 0 and step 1, tied to no
// option or axis table.
struct AxisForm
{
    int kind = 0;
    double start = 0.0;
    double step = 1.0;
    int index = 0;
};

std::unique_ptr<Map<Stdcom>> AxisMap(const std::string& name, const Stdcom& at, AxisForm x,
                                     AxisForm y)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item(name, at);
    m.XCount = 2;
    m.YCount = 2;
    m.XAxisKind = x.kind;
    m.XAxisStart = x.start;
    m.XAxisStep = x.step;
    m.XAxisIndex = int16_t(x.index);
    m.YAxisKind = y.kind;
    m.YAxisStart = y.start;
    m.YAxisStep = y.step;
    m.YAxisIndex = int16_t(y.index);
    return std::make_unique<Map<Stdcom>>(m);
}

} // namespace

// The walk goes down and then up from the changed option and stops at the first one on another
// address. Downward, N is skipped since 0x01 and 0x02 share no bit, M is refreshed since 0x01 and
// 0x03 share bit 0, and B ends the run before A. Upward, P is refreshed and Q ends the run before
// R.
TEST(ViewRefresh, OptionChangedRefreshesTheRunOfOptionsThatShowTheSameBits)
{
    Calibration cal;
    cal.AddOption("A", Byte(0, 0x10));
    cal.AddOption("B", Byte(0, 0x11));
    cal.AddOption("M", Byte(0, 0x10), 0x03); // shares bit 0
    cal.AddOption("N", Byte(0, 0x10), 0x02); // separate bits: left out, the walk goes on
    cal.AddOption("K", Byte(0, 0x10), 0x01); // changed
    cal.AddOption("P", Byte(0, 0x10));       // the whole byte
    cal.AddOption("Q", Byte(0, 0x12));
    cal.AddOption("R", Byte(0, 0x10)); // same address, but beyond Q
    cal.Image();
    Windows w;
    w.Option("Opts");

    OptionChanged(4);
    EXPECT_EQ(w.log, (CallLog{"Opts.Option(4)", "Opts.Option(2)", "Opts.Option(5)"}));
}

TEST(ViewRefresh, OptionChangedWalksEveryKindOfWindowInOrder)
{
    Calibration cal;
    cal.AddOption("Start", Byte(0, 0x10));
    cal.AddOption("Step", Byte(0, 0x11));
    // Adds 5 to whatever it converts, so a start shown through it differs from the stored one.
    User& axisUnits = cal.AddUser("Axis", 1.0f, 5.0f);
    axisUnits.SetEnabled(1);
    cal.AddTable(AxisTable("ByOptions", Byte(0, 0x20), KindOptions, 0, 1));
    Table<Stdcom>& scaled =
        cal.AddTable(AxisTable("Scaled", Byte(0, 0x30), FlagStartAndStep, 0, 0));
    cal.Link(scaled, 0);
    // Its start is also 0, but with kind 0 that is a position and not option 0. Its windows are
    // open below and must stay out of the log.
    cal.AddTable(AxisTable("Plain", Byte(0, 0x40), 0, 0, 1));
    // x start held by option 0 and shown through an enabled axis scalar; y step held by
    // option 0 (a stored step of 0 names option 0 on an option-held axis).
    Map<Stdcom>& fuel =
        cal.AddMap(AxisMap("Fuel", Byte(0, 0x50), {FlagStart, 0, 1, 0}, {KindOptions, 1, 0, 0}));
    fuel.SetXAxisUserIndex(0);
    fuel.SetXAxisUser(&axisUnits);
    // The stored start 0 is shown as 0 x 1 + 5 = 5, yet the axis still depends on option 0. The
    // expected XGrid call shows that options are matched by the stored number.
    ASSERT_EQ(fuel.XStart(), 5.0f);
    // Has no tie to option 0, so its grid must not appear; only its info window is told of the
    // change.
    cal.AddMap("Other", Byte(0, 0x60), 2, 2);
    cal.AddLog(0);
    cal.Image();

    Windows w;
    w.Scalar("Scalars");
    w.Option("Opts");
    w.Group(5);
    for (int t = 0; t < 3; ++t) {
        w.Table(t);
        w.TableGraph(t);
    }
    w.MapViews(0);
    w.Map(1);
    w.MapInfo(0, true, 0);
    w.MapInfo(1, false, 0);
    w.LogMap(0);

    OptionChanged(0);
    // The order is scalars, options, groups, tables with their graphs, maps, log maps and map
    // info. Calls are not merged: a window reached by several links is refreshed once for each, as
    // Table1 and MapGraph0 show.
    EXPECT_EQ(w.log, (CallLog{
                         "Scalars.Scalar(0)",
                         "Opts.Option(0)",
                         "Group5.Option(0)",
                         "Table0.Refresh",
                         "TableGraph0.Invalidate",
                         "Table1.Refresh",
                         "Table1.Refresh",
                         "Table1.Refresh",
                         "TableGraph1.Invalidate",
                         "TableGraph1.Invalidate",
                         "TableGraph1.Invalidate",
                         "Map0.XGrid",
                         "Map0.YGrid",
                         "MapGraph0.Graph",
                         "MapGraph0.Graph",
                         "MapSlice0.Redraw",
                         "MapSlice0.Redraw",
                         "Map0.Grid",
                         "MapGraph0.Graph",
                         "MapSlice0.Redraw",
                         "Log0.XGrid",
                         "Log0.YGrid",
                         "MapInfo0.OptionChanged(0)",
                         "MapInfo1.OptionChanged(0)",
                     }));
}

TEST(ViewRefresh, AVariableScalarIsUpdatedBeforeAnyOptionWindowRefreshes)
{
    Calibration cal;
    ComConst<Stdcom> rec = fixture::Item("Source", Byte(0, 0x10));
    rec.Scale = 0.1f; // shown without decimals: raw 26 is 3
    cal.AddOption(std::make_unique<Option<Stdcom>>(rec));
    User& scalar = cal.AddVariableUser("Var", 0);
    // The table's values and the map's y axis both depend on the variable scalar, so both must
    // follow when its source option changes.
    Table<Stdcom>& table = cal.AddTable("Shown", Byte(0, 0x20), 4);
    cal.Link(table, 0);
    Map<Stdcom>& map = cal.AddMap("YScaled", Byte(0, 0x30), 2, 2);
    map.SetYAxisUserIndex(0);
    map.SetYAxisUser(&scalar);
    cal.AddMap("Plain", Byte(0, 0x40), 2, 2);
    cal.SetByte(0x10, 26);

    Windows w;
    double seen = 0;
    w.Scalar("Scalars");
    // Records the scalar's source value at the moment the option window refreshes. A value set
    // only afterwards would leave this at the old one.
    w.Option("Opts", [&](int) { seen = scalar.MultSourceValue(); });
    w.Table(0);
    w.Map(0);
    w.Map(1);

    OptionChanged(0);
    EXPECT_EQ(seen, 3.0);
    EXPECT_TRUE(scalar.IsEnabled());
    // The table's limits are in the scalar's units: 255 x 3.
    EXPECT_EQ(table.Max(), 765.0);
    // The scalar's update redraws its users first, so the table shows up twice: a Grid call then,
    // and a Refresh in the option walk. The map without a scalar is absent.
    EXPECT_EQ(w.log, (CallLog{"Table0.Grid", "Map0.Grid", "Scalars.Scalar(0)", "Opts.Option(0)",
                              "Table0.Refresh"}));
}

TEST(ViewRefresh, RefreshTableViewsReachesAxisUsersAndTablesOverTheSameBytes)
{
    Calibration cal;
    cal.AddTable("Axis", Byte(0, 0x20), 4);                                 // changed
    cal.AddTable(AxisTable("UsesAxis", Byte(0, 0x30), KindTable, 0, 1, 0)); // axis from table 0
    cal.AddTable("Twin", Byte(0, 0x20), 4);                                 // same bytes
    cal.AddTable("Plain", Byte(0, 0x40), 4);
    cal.AddTable(AxisTable("OtherAxis", Byte(0, 0x48), KindTable, 0, 1, 3));
    cal.AddMap(AxisMap("X", Byte(0, 0x50), {KindTable, 0, 1, 0}, {}));
    // Its y axis is the twin, over the changed bytes; its x axis another table.
    cal.AddMap(AxisMap("Y", Byte(0, 0x60), {KindTable, 0, 1, 3}, {KindTable, 0, 1, 2}));
    // The log's number is 0 but it works on map 1, so it has to follow that map's y axis.
    cal.AddLog(1);
    cal.Image();
    Windows w;
    for (int t = 0; t < 5; ++t) {
        w.Table(t);
        w.TableGraph(t);
    }
    w.MapViews(0);
    w.MapViews(1);
    w.LogMap(0);

    RefreshTableViews(0);
    // Tables over the changed bytes redraw their values with Grid, while a table that only takes
    // its axis from them gets Refresh. Tables 3 and 4 are unrelated and absent. Map 1 is reached
    // only because its axis table covers the same bytes as the changed one, so a match on the
    // table's number would miss it.
    EXPECT_EQ(w.log, (CallLog{"Table0.Grid", "TableGraph0.Refresh", "Table1.Refresh",
                              "TableGraph1.Refresh", "Table2.Grid", "TableGraph2.Refresh",
                              "Map0.XGrid", "MapGraph0.Graph", "MapSlice0.Redraw", "Map1.YGrid",
                              "MapGraph1.Graph", "MapSlice1.Redraw", "Log0.YGrid"}));
}

TEST(ViewRefresh, RefreshMapViewsRepaintsOnlyTheValuesOfMapsOverTheSameBytes)
{
    Calibration cal;
    cal.AddMap("Fuel", Byte(0, 0x20), 2, 2);
    cal.AddMap("Plain", Byte(0, 0x40), 2, 2);
    cal.AddMap("FuelAgain", Byte(0, 0x20), 2, 2);
    cal.Image();
    Windows w;
    for (int m = 0; m < 3; ++m)
        w.MapViews(m);

    // The map named in the call comes first with all its views, although it was added last.
    // Another map over the same bytes gets its grid alone, and map 1 at a different address gets
    // nothing.
    RefreshMapViews(2);
    EXPECT_EQ(w.log, (CallLog{"Map2.Grid", "MapGraph2.Graph", "MapSlice2.Redraw", "Map0.Grid"}));
}

TEST(ViewRefresh, RefreshAllViewsRecomputesLimitsThenRebuildsEveryWindowButLogMaps)
{
    Calibration cal;
    User& user = cal.AddUser("Double", 2.0f);
    user.SetEnabled(1);
    Param<Stdcom>& param = cal.AddParam("Rpm");
    cal.Link(param, 0);
    Option<Stdcom>& option = cal.AddOption("Opt", Byte(0, 0x10));
    cal.Link(option, 0);
    Option<Stdcom>& unscaled = cal.AddOption("Plain", Byte(0, 0x11));
    // Has no scalar, so this hand-set limit must survive the recalculation.
    ASSERT_TRUE(unscaled.SetMax(100));
    cal.AddTable("Tab", Byte(0, 0x20), 4);
    cal.AddMap("Map", Byte(0, 0x30), 2, 2);
    cal.AddLog(0);
    cal.Image();
    // The limit is worked out when the scalar is linked: 255 x 2 is 510.
    EXPECT_EQ(option.Max(), 510.0);

    // Without windows only the limits move.
    user.SetMultiplier(10.0f);
    {
        // The inner block ends the life of this empty set before the next windows are opened.
        Windows none;
        RefreshAllViews();
        EXPECT_TRUE(none.log.empty());
    }
    // Limits are stored, so changing the multiplier is not enough; the refresh works them out
    // again as 255 x 10.
    EXPECT_EQ(option.Max(), 2550.0);
    EXPECT_EQ(param.Max(), 2550.0);
    EXPECT_EQ(unscaled.Max(), 100.0);

    Windows w;
    w.Param("Params");
    w.Option("Opts");
    w.Scalar("Scalars");
    w.Group(7);
    w.Table(0);
    w.TableGraph(0);
    w.MapViews(0);
    w.LogMap(0);
    RefreshAllViews();
    // A log map window is open on log 0 but has no entry, because a full refresh does not rebuild
    // log maps.
    EXPECT_EQ(w.log, (CallLog{"Params.UserScaled", "Opts.UserScaled", "Scalars.UserScaled",
                              "Group7.All", "Table0.Rebuild", "TableGraph0.Rebuild", "Map0.Rebuild",
                              "MapGraph0.Rebuild", "MapSlice0.Rebuild"}));
}

TEST(ViewRefresh, RecalcItemLimitsLeavesItemsWithoutAScalarAlone)
{
    Calibration cal;
    Option<Stdcom>& option = cal.AddOption("Plain", Byte(0, 0x10));
    ASSERT_TRUE(option.SetMax(100));
    ASSERT_TRUE(option.SetMin(10));
    // Without a scalar there is nothing to work the limits out from, so the ones set by hand stay.
    RecalcItemLimits(option);
    EXPECT_EQ(option.Max(), 100.0);
    EXPECT_EQ(option.Min(), 10.0);

    User& user = cal.AddUser("Half", 0.5f);
    user.SetEnabled(1);
    cal.Link(option, 0);
    ASSERT_TRUE(option.SetMax(50));
    // With a scalar both limits are replaced by the byte's range in its units, 0 to 255 x 0.5, and
    // neither the 50 nor the 10 set earlier is kept.
    RecalcItemLimits(option);
    EXPECT_EQ(option.Max(), 127.5);
    EXPECT_EQ(option.Min(), 0.0);
}

TEST(ViewRefresh, NothingHappensWithoutADefinition)
{
    // Drops any definition an earlier test left current. The windows are opened all the same, so
    // an empty log shows that each refresh call stops before reaching them.
    ReleaseCurrentCalibration();
    Windows w;
    w.Option("Opts");
    w.Table(0);
    w.MapViews(0);
    OptionChanged(0);
    RefreshTableViews(0);
    RefreshMapViews(0);
    RefreshAllViews();
    EXPECT_TRUE(w.log.empty());
}
