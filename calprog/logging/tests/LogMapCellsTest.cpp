// What a log map window shows, as plain code, over a definition and image built in code.
#include "logging/LogMapCells.h"

#include "model/Views.h"
#include "model/tests/WritesFixture.h"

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
