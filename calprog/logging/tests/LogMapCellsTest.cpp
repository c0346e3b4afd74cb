// What a log map window shows, as plain code, over a definition and image built in code.
#include "calprog/logging/LogMapCells.h"

#include "calprog/model/Views.h"
#include "calprog/model/tests/WritesFixture.h"

#include <gtest/gtest.h>

using namespace qyr::logging;
using writes::Byte;

namespace {

std::unique_ptr<Map<Stdcom>> AxisMap(int x, int y, int xKind, int xIndex, int yKind, int yIndex,
                                     double yStart = 0, double yStep = 1)
{
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Map", Byte(0, 0x100));
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xKind;
    m.XAxisIndex = int16_t(xIndex);
    m.YAxisKind = yKind;
    m.YAxisStart = yStart;
    m.YAxisStep = yStep;
    m.YAxisIndex = int16_t(yIndex);
    return std::make_unique<Map<Stdcom>>(m);
}

class LogMapCells : public ::testing::Test
{
protected:
    LogMapCells()
    {
        qyr::model::SetUiThread();
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        AddParam("Speed", "km/h");
        AddParam("Lambda", "");
        AddParam("Gate", "");
        cal.AddOption("Start", Byte(0, 0x02));
        cal.AddOption("Step", Byte(0, 0x03));
        // A table axis whose table has no live parameter.
        TableConst<Stdcom> t;
        t.Com = fixture::Item("Breaks", Byte(0, 0x10));
        t.Count = 4;
        t.AxisIndex = -1;
        cal.AddTable(std::make_unique<Table<Stdcom>>(t));
    }

    void AddParam(const std::string& name, const std::string& units)
    {
        ParamConst<Stdcom> p;
        p.Com = fixture::Item(name, Byte(0, 0));
        p.Com.Units = units;
        const int n = cal.d->ParamCount();
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    int AddLog(std::unique_ptr<Map<Stdcom>> map, int logged, int gate)
    {
        cal.AddMap(std::move(map));
        Log& log = cal.AddLog(int(cal.d->MapCount()) - 1);
        log.SetName("L");
        log.SetValueParam(logged);
        log.SetFilterParam(gate);
        return int(cal.d->LogCount()) - 1;
    }

    writes::Calibration cal;
};

} // namespace

TEST_F(LogMapCells, TitlesCountsAndInputsFollowTheAxes)
{
    // x on a table without a live parameter: every map column, titled "Site"; y on Speed.
    const int a = AddLog(AxisMap(6, 3, 2, 0, 0, 0), 1, 2);
    // x on Speed, y on Lambda (no units: the name and a space), no gate.
    const int b = AddLog(AxisMap(5, 2, 0, 0, 0, 1), 1, -1);
    const auto sa = MakeLogMapSetup(*cal.d, a);
    const auto sb = MakeLogMapSetup(*cal.d, b);
    ASSERT_TRUE(sa && sb);
    EXPECT_EQ(sa->columns, 6);
    EXPECT_EQ(sa->xTitle, "Site");
    EXPECT_EQ(sa->xParam, -1);
    EXPECT_EQ(sa->yTitle, "Speed km/h");
    EXPECT_EQ(sa->caption, "L log map");
    EXPECT_EQ(sb->xTitle, "Speed (km/h)");
    EXPECT_EQ(sb->yTitle, "Lambda ");

    const auto keys = [](const LogMapSetup& s) {
        std::vector<std::pair<int, int>> out;
        for (const LiveInput& i : LiveInputsOf(s))
            out.emplace_back(i.key, i.parameter);
        return out;
    };
    EXPECT_EQ(keys(*sa), (std::vector<std::pair<int, int>>{{1, 0}, {2, 1}, {3, 2}}));
    EXPECT_EQ(keys(*sb), (std::vector<std::pair<int, int>>{{0, 0}, {1, 1}, {2, 1}}));
}

TEST_F(LogMapCells, LogsThatCannotShowAMapAreNotOffered)
{
    struct
    {
        const char* what;
        std::unique_ptr<Map<Stdcom>> map;
        int logged;
        int gate;
    } cases[] = {
        {"no row", AxisMap(4, 0, 0, -1, 0, -1), 1, -1},
        {"axis table outside", AxisMap(4, 4, 2, 7, 0, -1), 1, -1},
        {"logged parameter outside", AxisMap(4, 4, 0, -1, 0, -1), 3, -1},
    };
    for (auto& c : cases) {
        const int log = AddLog(std::move(c.map), c.logged, c.gate);
        EXPECT_FALSE(LogMapOffered(*cal.d, log)) << c.what;
    }
    Log& noMap = cal.AddLog(-1);
    (void)noMap;
    EXPECT_FALSE(LogMapOffered(*cal.d, int(cal.d->LogCount()) - 1));
    EXPECT_FALSE(LogMapOffered(*cal.d, int(cal.d->LogCount())));
    const int good = AddLog(AxisMap(4, 4, 0, -1, 0, -1), -1, -1);
    EXPECT_TRUE(LogMapOffered(*cal.d, good));
    // An axis or gate parameter the definition lacks is no live input.
    const int lax = AddLog(AxisMap(4, 4, 0, 9, 0, -1), 1, 12);
    const auto s = MakeLogMapSetup(*cal.d, lax);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->xParam, -1);
    EXPECT_EQ(s->xTitle, "Site");
    EXPECT_EQ(s->gateParam, -1);
}

TEST_F(LogMapCells, AxisCellsByKindAndTheirEditableCells)
{
    // y from options (start 2 x 1, step 3 x 1 through raw options), x constant.
    const int log = AddLog(AxisMap(4, 3, 0, -1, 0x1000 | 0x200 | 0x400, -1, 0, 1), -1, -1);
    cal.Image();
    cal.SetByte(0x02, 2);
    cal.SetByte(0x03, 3);
    const auto s = MakeLogMapSetup(*cal.d, log);
    ASSERT_TRUE(s);
    // Grid row 0 is the highest site: 2 + 3 x 2.
    EXPECT_EQ(YAxisCell(*cal.d, cal.Image(), *s, 0).text, "8");
    EXPECT_EQ(YAxisCell(*cal.d, cal.Image(), *s, 2).text, "2");
    EXPECT_TRUE(YAxisCellEditable(*cal.d, *s, 2));  // site 0: the start
    EXPECT_TRUE(YAxisCellEditable(*cal.d, *s, 0));  // the step
    EXPECT_FALSE(XAxisCellEditable(*cal.d, *s, 0)); // constant
    EXPECT_EQ(XAxisCell(*cal.d, cal.Image(), *s, 3).text, "3");
    // Without a logged parameter a site shows its whole number.
    ASSERT_TRUE(cal.Image().SetLogCell(log, 1, 2, 12.9f, 2.0f, 0));
    EXPECT_EQ(MapCell(*cal.d, cal.Image(), *s, 1, 0).text, "12");
}

// The target grid draws an axis by its kind (the kind word's low byte) and words its y texts
// by the table flag, where the log map window goes by the table and option flags and words its
// y texts by the kind. The plain kinds 0, 1 and 2 differ only in the y texts of a fractional
// value on options; the flag words show the rest.
TEST_F(LogMapCells, TheTargetGridStylesAxesByKindAndWordsYTextsByTheTableFlag)
{
    // A table axis in quarters: raw 5..8 are 1.25..2.
    TableConst<Stdcom> t;
    t.Com = fixture::Item("Quarters", Byte(0, 0x20));
    t.Com.Scale = 0.25f;
    t.Com.Decimals = 1;
    t.Com.Format = "#.##";
    t.Count = 4;
    t.AxisIndex = -1;
    cal.AddTable(std::make_unique<Table<Stdcom>>(t));
    struct Case
    {
        int kind;
        AxisStyle logStart, logStep, target;
        // Grid row 0, the highest of the three sites (site 2): start 0.5 and step 1 when
        // constant, options "Start" 2 and "Step" 3, the table's raw 7.
        const char *logText, *targetText;
    };
    using S = AxisStyle;
    const Case cases[] = {
        {0, S::Plain, S::Plain, S::Plain, "2", "2"},               // 2.5
        {1, S::Editable, S::Editable, S::Editable, "8", "8"},      // 2 + 3 x 2
        {2, S::Table, S::Table, S::Table, "1.75", "1.75"},         // table
        {0x1600, S::Editable, S::Editable, S::Plain, "8", "8"},    // options by flags
        {0x1800, S::Table, S::Table, S::Plain, "1", "1.75"},       // table by flags
        {0x1401, S::Plain, S::Editable, S::Editable, "6.50", "6"}, // 0.5 + 3 x 2
        {0x1003, S::Plain, S::Plain, S::Blank, "2.50", "2"},       // a kind not known
    };
    std::vector<int> logs;
    for (const Case& c : cases) {
        const bool table = (c.kind & 0xFF) == 2 || (c.kind & 0x1800) == 0x1800;
        const bool startOption = c.kind == 1 || (c.kind & 0x1200) == 0x1200;
        // Options 0 ("Start") and 1 ("Step") when the axis takes them there.
        logs.push_back(
            AddLog(AxisMap(2, 3, 0, -1, c.kind, table ? 1 : -1, startOption ? 0 : 0.5, 1), -1, -1));
    }
    cal.Image();
    cal.SetByte(0x02, 2);
    cal.SetByte(0x03, 3);
    for (int n = 0; n < 4; ++n)
        cal.SetByte(0x20 + n, uint8_t(5 + n));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        const auto s = MakeLogMapSetup(*cal.d, logs[i]);
        ASSERT_TRUE(s) << c.kind;
        EXPECT_EQ(LogAxisStyle(*cal.d, *s, false, 2), c.logStart) << c.kind;
        EXPECT_EQ(LogAxisStyle(*cal.d, *s, false, 0), c.logStep) << c.kind;
        EXPECT_EQ(TargetAxisStyle(*cal.d, *s, false), c.target) << c.kind;
        EXPECT_EQ(YAxisCell(*cal.d, cal.Image(), *s, 0).text, c.logText) << c.kind;
        EXPECT_EQ(TargetYAxisCell(*cal.d, cal.Image(), *s, 0).text, c.targetText) << c.kind;
    }
    // The x axis goes by its own kind.
    const int log = AddLog(AxisMap(2, 3, 0x1003, -1, 1, -1), -1, -1);
    const auto s = MakeLogMapSetup(*cal.d, log);
    ASSERT_TRUE(s);
    EXPECT_EQ(TargetAxisStyle(*cal.d, *s, true), AxisStyle::Blank);
    EXPECT_EQ(TargetAxisStyle(*cal.d, *s, false), AxisStyle::Editable);
}
