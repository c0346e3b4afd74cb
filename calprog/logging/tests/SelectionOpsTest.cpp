// The log map window's selection operations over its two kinds of store, with a definition and
// image built in code: the sites of a log (written straight into the image) and the map's axis
// tables (written through the write services, offline and online).
#include "calprog/logging/SelectionOps.h"
#include "calprog/logging/LogCellStores.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/model/CellStateColour.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using qyr::logging::AxisTableStore;
using qyr::logging::GridSelection;
using qyr::logging::LogMapSetup;
using qyr::logging::LogSiteStore;
using Ops = qyr::logging::SelectionOps;
using writes::Byte;

namespace {

constexpr int Lambda = 0;
constexpr int TableLog = 0; // 16 x 8, both axes tables
constexpr int PlainLog = 1; // 4 x 4, computed axes
constexpr int TimeLog = 2;  // 16 x 8 like TableLog, logging a time in steps of 0.1 ms
constexpr int XTable = 0;   // 16 cells at 0x10
constexpr int YTable = 1;   // 8 cells at 0x30
constexpr int Columns = 16;
constexpr int Rows = 8;

struct Site
{
    float value;
    float weight;
    int state;
};

class SelectionOps : public ::testing::Test
{
protected:
    SelectionOps()
    {
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 2048));
        cal.AddParam("Lambda");
        cal.AddTable("X Axis", Byte(0, 0x10), 16);
        cal.AddTable("Y Axis", Byte(0, 0x30), 8);
        MapConst<Stdcom> m;
        m.Com = fixture::Item("Fuel", Byte(0, 0x100));
        m.XCount = Columns;
        m.YCount = Rows;
        m.XAxisKind = m.YAxisKind = 2;
        m.XAxisIndex = XTable;
        m.YAxisIndex = YTable;
        cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        cal.AddMap("Plain", Byte(0, 0x200), 4, 4);
        // A logged time of 0.1 ms steps, 0.00 .. 25.50 ms.
        ParamConst<Stdcom> time;
        time.Com = fixture::Item("Fuel Time", Byte(0, 0));
        time.Com.Scale = 0.1f;
        time.Com.Decimals = 1;
        time.Com.Units = "ms";
        auto param = std::make_unique<Param<Stdcom>>(time);
        param->SetMin(param->MinValue());
        param->SetMax(param->MaxValue());
        const int timeParam = cal.d->ParamCount();
        cal.d->SetParamCount(timeParam + 1);
        cal.d->SetParam(timeParam, std::move(param));
        for (int map : {0, 1})
            cal.AddLog(map).SetValueParam(Lambda);
        cal.AddLog(0).SetValueParam(timeParam);
        for (int n = 0; n < 16; ++n)
            cal.SetByte(0x10 + n, uint8_t(10 * n));
        for (int n = 0; n < 8; ++n)
            cal.SetByte(0x30 + n, uint8_t(20 + n));
        cal.Image().GetUndo().Clear();
        setup = *qyr::logging::MakeLogMapSetup(*cal.d, TableLog);
    }
    Site At(int x, int y, int log = TableLog)
    {
        Site s{};
        EXPECT_TRUE(
            cal.Image().GetLogCell(log, unsigned(x), unsigned(y), s.value, s.weight, &s.state));
        return s;
    }
    void Put(int x, int y, float value, float weight = 1.0f, int state = 0, int log = TableLog)
    {
        ASSERT_TRUE(cal.Image().SetLogCell(log, unsigned(x), unsigned(y), value, weight, state));
    }
    int TableRaw(int table, int cell, int* state = nullptr)
    {
        int raw = 0;
        EXPECT_TRUE(cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw, state));
        return raw;
    }
    LogSiteStore Sites()
    {
        return LogSiteStore(qyr::model::CurrentCalibration(), setup, &host, [this] { ++repaints; });
    }
    AxisTableStore Axis(bool x)
    {
        return AxisTableStore(qyr::model::CurrentCalibration(), setup, &host, x);
    }

    editfixture::Settings settings{"memory:selection-ops"};
    writes::Calibration cal;
    editfixture::CountingHost host;
    editfixture::ScriptedPrompts prompts;
    std::optional<std::string> clipText;
    qyr::editors::ZelkClipbrd clipboard{std::make_unique<editfixture::TextClipboard>(clipText)};
    qyr::os::MessageRecorder boxes;
    LogMapSetup setup;
    int repaints = 0;
};

// Grid rows count from the top: row Rows - 1 - y shows site y.
GridSelection Block(int left, int low, int right, int high)
{
    return {left, Rows - 1 - high, right, Rows - 1 - low};
}

} // namespace

TEST_F(SelectionOps, CalculateSpansABilinearSurfaceThroughTheCornersKeepingTheirStates)
{
    // A 5 x 3 block, sites 2..6 by 1..3; corners 10, 50 (low row), 30, 70 (high row).
    Put(2, 1, 10, 1, 2);
    Put(6, 1, 50, 0.5f, 4);
    Put(2, 3, 30, 1, 1);
    Put(6, 3, 70, 3, 0);
    Put(4, 2, 999, 0, 5);
    LogSiteStore store = Sites();
    Ops(store).Calculate(Block(2, 1, 6, 3));
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 6; ++x) {
            const Site s = At(x, y);
            // 10 per column, 10 per row.
            EXPECT_FLOAT_EQ(s.value, float(10 + 10 * (x - 2) + 10 * (y - 1))) << x << " " << y;
            EXPECT_FLOAT_EQ(s.weight, 1.0f) << x << " " << y;
            const bool corner = (x == 2 || x == 6) && (y == 1 || y == 3);
            if (!corner) {
                EXPECT_EQ(s.state, 3) << x << " " << y;
            }
        }
    EXPECT_EQ(At(2, 1).state, 2);
    EXPECT_EQ(At(6, 1).state, 4);
    EXPECT_EQ(At(2, 3).state, 1);
    EXPECT_EQ(At(6, 3).state, 0);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(repaints, 1);
    // The map store never reaches the undo records.
    EXPECT_EQ(cal.UndoChanges(), 0);
}

TEST_F(SelectionOps, CalculateOnOneOrTwoCellsWritesThemBackAndCornersOfWeightZeroCount)
{
    Put(0, 0, 7.9f, 0.25f, 4);
    Put(1, 0, 12, 2, 1);
    LogSiteStore store = Sites();
    Ops ops(store);
    ops.Calculate(Block(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(At(0, 0).value, 7.0f); // the truncated raw it stands for
    EXPECT_EQ(At(0, 0).state, 4);
    ops.Calculate(Block(0, 0, 1, 0));
    EXPECT_FLOAT_EQ(At(1, 0).value, 12.0f);
    EXPECT_EQ(At(1, 0).state, 1);
    EXPECT_FLOAT_EQ(At(1, 0).weight, 1.0f);

    // Corners that never sampled still give their stored values.
    Put(8, 4, 0, 0);
    Put(10, 4, 40, 0);
    Put(8, 5, 100, 0);
    Put(10, 5, 140, 0);
    ops.Calculate(Block(8, 4, 10, 5));
    EXPECT_FLOAT_EQ(At(9, 4).value, 20.0f);
    EXPECT_FLOAT_EQ(At(9, 5).value, 120.0f);
    for (int x = 8; x <= 10; ++x)
        for (int y = 4; y <= 5; ++y)
            EXPECT_FLOAT_EQ(At(x, y).weight, 1.0f) << x << " " << y;
}

TEST_F(SelectionOps, CalculateRowsAndColumnsDrawStraightLinesPerLine)
{
    Put(0, 0, 0);
    Put(4, 0, 40);
    Put(0, 2, 100);
    Put(4, 2, 60);
    LogSiteStore store = Sites();
    Ops(store).CalculateRows(Block(0, 0, 4, 2));
    EXPECT_FLOAT_EQ(At(2, 0).value, 20.0f);
    EXPECT_FLOAT_EQ(At(2, 2).value, 80.0f);
    EXPECT_EQ(At(2, 2).state, 3);
    Ops(store).CalculateColumns(Block(2, 0, 2, 2));
    EXPECT_FLOAT_EQ(At(2, 1).value, 50.0f);

    // The y axis has no rows to calculate; its columns are Calculate.
    AxisTableStore y = Axis(false);
    Ops(y).CalculateRows(Block(0, 0, 0, 7));
    EXPECT_EQ(host.changed, 2);
    cal.SetByte(0x37, 90);
    Ops(y).CalculateColumns(Block(0, 0, 0, 7));
    EXPECT_EQ(TableRaw(YTable, 1), 30);
    EXPECT_EQ(TableRaw(YTable, 6), 80);
}

TEST_F(SelectionOps, PasteFillsTheBlockAndARefusedClipboardChangesNothing)
{
    Put(3, 3, 5, 0);
    clipText = "42";
    LogSiteStore store = Sites();
    Ops(store).Paste(Block(2, 1, 6, 3), &clipboard);
    int sites = 0;
    for (int y = 1; y <= 3; ++y)
        for (int x = 2; x <= 6; ++x, ++sites) {
            EXPECT_FLOAT_EQ(At(x, y).value, 42.0f);
            EXPECT_FLOAT_EQ(At(x, y).weight, 1.0f);
            EXPECT_EQ(At(x, y).state, 4);
        }
    EXPECT_EQ(sites, 15);

    clipText = "Lambda\t1\n";
    Ops(store).Paste(Block(0, 0, 1, 1), &clipboard);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, "Nothing in clipboard to paste or bad format");
    EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
    EXPECT_FLOAT_EQ(At(0, 0).value, 0.0f);
    EXPECT_FLOAT_EQ(At(0, 0).weight, 0.0f);
}

TEST_F(SelectionOps, TheYAxisCopiesAsOneLineLowestSiteFirstAndPastesBack)
{
    AxisTableStore y = Axis(false);
    // Grid rows 2..5 are sites 5 down to 2.
    const GridSelection rows{0, 2, 0, 5};
    Ops(y).Copy(rows, &clipboard);
    ASSERT_TRUE(clipText);
    EXPECT_EQ(*clipText, "22\t23\t24\t25");
    for (int n = 2; n <= 5; ++n)
        cal.SetByte(0x30 + n, 0);
    Ops(y).Paste(rows, &clipboard);
    for (int n = 2; n <= 5; ++n) {
        int state = 0;
        EXPECT_EQ(TableRaw(YTable, n, &state), 20 + n);
        EXPECT_EQ(state, 4);
    }
    // The map grid's copy: the highest row first in the text, as on the screen.
    Put(0, 0, 1);
    Put(1, 0, 2);
    Put(0, 1, 3, 0);
    Put(1, 1, 4);
    LogSiteStore sites = Sites();
    Ops(sites).Copy(Block(0, 0, 1, 1), &clipboard);
    EXPECT_EQ(*clipText, "3\t4\r\n1\t2");
}

TEST_F(SelectionOps, PromptedOperationsComputeEachCellAndRefuseAnswersWithoutANumber)
{
    LogSiteStore store = Sites();
    Ops ops(store);
    const GridSelection one = Block(0, 0, 0, 0);
    const struct
    {
        void (Ops::*operation)(const GridSelection&);
        float before;
        std::string answer;
        float after;
        bool refused;
    } cases[] = {
        {&Ops::PercentChange, 37, "100", 37, false},
        {&Ops::PercentChange, 37, "0", 0, false},
        {&Ops::PercentChange, 40, "50", 20, false},
        {&Ops::SetValue, 9, "", 9, true},
        {&Ops::SetValue, 9, "abc", 9, true},
        {&Ops::SetValue, 9, "12x", 12, false},
        // Beyond the byte, a fraction of a whole-number item, a comma: refused, never the
        // byte's maximum, the nearest whole number or the digits around the comma.
        {&Ops::SetValue, 9, "300", 9, true},
        {&Ops::SetValue, 9, "12.5", 9, true},
        {&Ops::SetValue, 9, "12,5", 9, true},
        {&Ops::SetValue, 9, "255", 255, false},
        {&Ops::Change, 9, "-4", 5, false},
        {&Ops::Function, 9, "x*2", 18, false},
        {&Ops::Function, 9, "x+)", 9, true},
        {&Ops::Function, 9, "x+" + std::string(128, '0'), 9, true},
    };
    for (const auto& c : cases) {
        Put(0, 0, c.before, 0.5f, 1);
        boxes.Clear();
        prompts.Answer(c.answer);
        (ops.*c.operation)(one);
        const Site s = At(0, 0);
        EXPECT_FLOAT_EQ(s.value, c.after) << c.answer;
        EXPECT_EQ(s.state, c.refused ? 1 : 2) << c.answer;
        EXPECT_FLOAT_EQ(s.weight, c.refused ? 0.5f : 1.0f) << c.answer;
        ASSERT_EQ(boxes.Boxes().size(), c.refused ? 1u : 0u) << c.answer;
        if (c.refused) {
            const bool function = c.operation == &Ops::Function;
            const std::string why = function             ? "Illegal function"
                                    : c.answer == "300"  ? "300 is out of range"
                                    : c.answer == "12.5" ? "Lambda takes whole numbers"
                                    : c.answer == "12,5" ? "A comma is not a decimal point"
                                                         : "Invalid value";
            EXPECT_EQ(boxes.Boxes()[0].text.rfind(why, 0), 0u) << boxes.Boxes()[0].text;
            EXPECT_EQ(boxes.Boxes()[0].caption, "Qyr Pro");
        }
    }
    // A refused answer leaves its prompt open (asked again; no answer then is Cancel).
    EXPECT_EQ(prompts.asked.front(), qyr::editors::PercentPrompt);
    EXPECT_EQ(prompts.asked[3], "Set selection to");
    EXPECT_EQ(prompts.asked[4], "Set selection to");
    EXPECT_EQ(prompts.asked[15], "Change selection by value");
    EXPECT_EQ(prompts.asked.back(), "Function on selection");
}

// Change, Set value and Percent change on the log map behave as on the map: an amount that is not
// a whole number of the logged item's steps, or a value it does not hold, is refused naming the
// nearest, in a prompt that stays open for the user to retype (Cancel then writes nothing);
// Percent change opens on 100 and rounds every half step away from zero, saying once how many
// cells it rounded. The sites hold the logged time's raw values (0.1 ms each); the x axis is a
// table of whole numbers.
TEST_F(SelectionOps, ChangeSetAndPercentAreCheckedInAPromptThatStaysOpenAndRoundAlike)
{
    const std::string steps = " is not a whole number of Fuel Time's steps of 0.10 ms, so each "
                              "cell would be rounded its own way: the nearest ";
    const struct
    {
        const char* name;
        bool axis; // the x axis's cells 2 and 3, else two sites of the time log
        void (Ops::*operation)(const GridSelection&);
        std::vector<std::string> answers; // typed in turn; none left is Cancel
        int before[2];
        int after[2];
        std::vector<std::string> boxes;
    } cases[] = {
        {"half a step, then a step",
         false,
         &Ops::Change,
         {"0.05", "0.1"},
         {20, 21},
         {21, 22},
         {"0.05" + steps + "amount is 0.10 ms. Nothing was written."}},
        {"a step and a half, then Cancel",
         false,
         &Ops::Change,
         {"0.15"},
         {20, 21},
         {20, 21},
         {"0.15" + steps + "amounts are 0.10 and 0.20 ms. Nothing was written."}},
        {"whole steps down", false, &Ops::Change, {"-0.3"}, {20, 21}, {17, 18}, {}},
        {"no number, then one",
         false,
         &Ops::Change,
         {"abc", "1"},
         {20, 21},
         {30, 31},
         {"Invalid value"}},
        {"between two steps, then on one",
         false,
         &Ops::SetValue,
         {"2.07", "2.1"},
         {20, 21},
         {21, 21},
         {"2.07 is not a value Fuel Time holds: the nearest is 2.10 ms. Nothing was written."}},
        {"beyond the top, then Cancel",
         false,
         &Ops::SetValue,
         {"30"},
         {20, 21},
         {20, 21},
         {"30 is out of range: Fuel Time takes 0.00 to 25.50 ms. Nothing was written."}},
        {"100 keeps", false, &Ops::PercentChange, {"100"}, {20, 21}, {20, 21}, {}},
        {"150 of an odd value is half way",
         false,
         &Ops::PercentChange,
         {"150"},
         {20, 21},
         {30, 32},
         {"1 of the 2 cells came out between two of Fuel Time's steps: each was set to the "
          "nearest step, a half step away from zero."}},
        {"110 exact", false, &Ops::PercentChange, {"110"}, {20, 30}, {22, 33}, {}},
        {"axis: half a step, then two",
         true,
         &Ops::Change,
         {"0.5", "2"},
         {20, 30},
         {22, 32},
         {"0.5 is not a whole number of X Axis's steps of 1, so each cell would be rounded its "
          "own way: the nearest amount is 1. Nothing was written."}},
        {"axis: 150 % of an odd value",
         true,
         &Ops::PercentChange,
         {"150"},
         {20, 31},
         {30, 47},
         {"1 of the 2 cells came out between two of X Axis's steps: each was set to the nearest "
          "step, a half step away from zero."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.Clear();
        prompts.asked.clear();
        for (const std::string& answer : c.answers)
            prompts.Answer(answer);
        setup = *qyr::logging::MakeLogMapSetup(*cal.d, TimeLog);
        const auto value = [&](int n) {
            return c.axis ? TableRaw(XTable, 2 + n) : int(At(5 + n, 3, TimeLog).value);
        };
        if (c.axis) {
            for (int n = 0; n < 2; ++n)
                cal.SetByte(0x12 + n, uint8_t(c.before[n]));
            AxisTableStore x = Axis(true);
            (Ops(x).*c.operation)({2, 0, 3, 0});
        } else {
            for (int n = 0; n < 2; ++n)
                Put(5 + n, 3, float(c.before[n]), 0.5f, 1, TimeLog);
            LogSiteStore sites = Sites();
            (Ops(sites).*c.operation)(Block(5, 3, 6, 3));
        }
        for (int n = 0; n < 2; ++n)
            EXPECT_EQ(value(n), c.after[n]) << n;
        EXPECT_EQ(boxes.Texts(), c.boxes);
        // Each refusal asked again; the last answer ended the question (or Cancel did).
        EXPECT_EQ(prompts.asked.size(),
                  c.answers.size() + (c.after[0] == c.before[0] && !c.boxes.empty() ? 1 : 0));
        EXPECT_TRUE(prompts.answers.empty());
    }
    EXPECT_EQ(prompts.asked.front(), qyr::editors::PercentPrompt);

    // Percent change opens on 100, under a title that says 100 keeps the cells.
    std::vector<std::optional<std::string>> presets;
    const auto old = qyr::editors::SetSelectionValueAsk(
        [&](const std::string& prompt, const std::optional<std::string>& preset) {
            EXPECT_NE(prompt.find("100 keeps"), std::string::npos) << prompt;
            presets.push_back(preset);
            return preset;
        });
    Put(5, 3, 37, 0.5f, 1, TimeLog);
    LogSiteStore sites = Sites();
    Ops(sites).PercentChange(Block(5, 3, 5, 3));
    qyr::editors::SetSelectionValueAsk(old);
    EXPECT_EQ(presets, (std::vector<std::optional<std::string>>{std::string("100")}));
    EXPECT_FLOAT_EQ(At(5, 3, TimeLog).value, 37.0f);
}

TEST_F(SelectionOps, ASiteShowingADashShowsAValueAfterAChangeOfZero)
{
    Put(5, 5, 33, 0, 0);
    LogSiteStore store = Sites();
    prompts.Answer("0");
    Ops(store).Change(Block(5, 5, 5, 5));
    const Site s = At(5, 5);
    EXPECT_FLOAT_EQ(s.value, 33.0f);
    EXPECT_FLOAT_EQ(s.weight, 1.0f);
    EXPECT_EQ(qyr::logging::MapCell(*cal.d, cal.Image(), setup, 5, Rows - 1 - 5).text, "33");
}

TEST_F(SelectionOps, ResetStatesClearsExactlyTheSelectedAxisCellsAndNothingOnTheMap)
{
    for (int n = 0; n < 8; ++n)
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(YTable), unsigned(n), 20 + n, 2, YTable));
    AxisTableStore y = Axis(false);
    Ops(y).ResetStates(GridSelection{0, 0, 0, 1});
    for (int n = 0; n < 8; ++n) {
        int state = 0;
        TableRaw(YTable, n, &state);
        EXPECT_EQ(state, n >= 6 ? 0 : 2) << n;
    }
    EXPECT_EQ(host.changed, 0);

    Put(0, 0, 3, 1, 2);
    LogSiteStore sites = Sites();
    Ops(sites).ResetStates(Block(0, 0, 0, 0));
    EXPECT_EQ(At(0, 0).state, 2);
}

TEST_F(SelectionOps, AnAxisThatIsNotATableDoesNothingSilently)
{
    setup = *qyr::logging::MakeLogMapSetup(*cal.d, PlainLog);
    for (bool x : {true, false}) {
        AxisTableStore axis = Axis(x);
        Ops ops(axis);
        prompts.Answer("5");
        ops.SetValue({0, 0, 0, 0});
        clipText = "1";
        ops.Paste({0, 0, 0, 0}, &clipboard);
        ops.Calculate({0, 0, 0, 3});
        ops.ResetStates({0, 0, 0, 3});
    }
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(host.changed, 0);
}

TEST_F(SelectionOps, AnAxisSetValueOfflineIsOneUndoStep)
{
    AxisTableStore x = Axis(true);
    prompts.Answer("77");
    Ops(x).SetValue({3, 0, 6, 0});
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(TableRaw(XTable, n), n >= 3 && n <= 6 ? 77 : 10 * n) << n;
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), 1);
}

TEST_F(SelectionOps, OnlineAnAxisShowsOnlyWhatTheEcuAnsweredAndWarnsOnce)
{
    editfixture::BatchLink link;
    // The wait for the link ends with four of the sixteen answered.
    host.onWait = [&link] {
        for (int n = 0; n < 4; ++n)
            link.CompleteNext();
    };
    clipText = "1\t2\t3\t4\t5\t6\t7\t8\t9\t10\t11\t12\t13\t14\t15\t16";
    AxisTableStore x = Axis(true);
    Ops(x).Paste({0, 0, 15, 0}, &clipboard);
    for (int n = 0; n < 16; ++n)
        EXPECT_EQ(TableRaw(XTable, n), n < 4 ? n + 1 : 10 * n) << n;
    EXPECT_EQ(link.begun, std::vector<int>{16});
    EXPECT_EQ(host.changed, 1);
    ASSERT_EQ(boxes.Boxes().size(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              qyr::editors::NotConfirmedText(qyr::editors::BatchWindow::Map));

    // A refused write ends the operation at that cell; what went before is closed.
    boxes.Clear();
    host.onWait = nullptr;
    link.refuseAfter = int(link.queue.size()) + 2;
    prompts.Answer("200");
    Ops(x).SetValue({0, 0, 15, 0});
    EXPECT_EQ(link.queue.size(), std::size_t(14));
    EXPECT_EQ(host.changed, 2);
}
