#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/KeyStep.h"
#include "calprog/editors/TableOperations.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using editfixture::BatchLink;
using editfixture::CountingHost;
using editfixture::ScriptedPrompts;
using editfixture::Settings;
using editfixture::TextClipboard;
using qyr::editors::PendingTableSteps;
using qyr::editors::TableReadOnlyText;
using qyr::editors::TableSelection;
using qyr::editors::ZelkClipbrd;
using qyr::os::MessageRecorder;
using qyr::os::MsgIcon;
using writes::Byte;
using writes::Word;

using Ops = qyr::editors::TableOperations;

namespace {

// Options: the start and the step of the "Computed" table's axis.
constexpr int StartOption = 0;
constexpr int StepOption = 1;
// Both options are single bytes in front of the tables, so a test can set and read them by address
// with SetByte and ByteAt.
constexpr int StartAt = 0x00;
constexpr int StepAt = 0x01;
// Tables. "Bytes" (8 cells) takes its axis from "Axis" (6 cells), so the table view shows
// two columns of "Bytes" with no axis cell under them.
constexpr int Bytes = 0;
// The numbers from 0 to 8 are positions in the calibration, so they must follow the order of the
// AddTable calls in the fixture's constructor. A table inserted in the middle shifts every later
// one.
constexpr int Signed = 1; // signed words
constexpr int Axis = 2;
constexpr int Computed = 3; // axis start and step from the two options
constexpr int Locked = 4;   // read-only
constexpr int Long = 5;     // 300 cells
constexpr int Limited = 6;  // lowest value 20
constexpr int LockedAxis = 7;
constexpr int OnLockedAxis = 8; // takes its axis from the read-only "LockedAxis"
// Offsets in region 0, spaced so that no table runs into the next: "Signed" needs 4 words, 0x20 to
// 0x27, and "Long" needs 300 bytes, 0x100 to 0x22B, well inside the 1024 bytes of the region.
constexpr int BytesAt = 0x10;
constexpr int SignedAt = 0x20;
constexpr int AxisAt = 0x30;
constexpr int ComputedAt = 0x40;
constexpr int LockedAt = 0x48;
constexpr int LimitedAt = 0x50;
constexpr int LockedAxisAt = 0x58;
constexpr int OnLockedAxisAt = 0x60;
constexpr int LongAt = 0x100;

// The two AxisKind values used here. FromTable goes with AxisIndex, a table number; FromOptions
// goes with AxisStart and AxisStep, which hold option numbers and not axis values.
constexpr int FromTable = 2;
constexpr int FromOptions = 1;

// The edit runs on the description before the table is constructed from it, so signedness, the
// read-only mark and the axis source are in place from the start. Without an edit the table keeps
// the defaults for all of these.
std::unique_ptr<Table<Stdcom>> MakeTable(const std::string& name, const Stdcom& at, int count,
                                         const std::function<void(TableConst<Stdcom>&)>& edit = {})
{
    TableConst<Stdcom> t;
    t.Com = fixture::Item(name, at);
    t.Count = int16_t(count);
    if (edit)
        edit(t);
    return std::make_unique<Table<Stdcom>>(t);
}

// First and last are both included and count columns from 0; with axisRow set the same columns
// mean the axis under the table.
TableSelection Cells(int first, int last, bool axisRow = false)
{
    return {first, last, axisRow};
}

// The setup every test here shares; gtest builds a fresh one for each test, so cells, undo steps,
// recorded boxes and counters never carry over. Tests reach the tables by the numbers above and
// the image through the small helpers below.
class TableOperations : public ::testing::Test
{
protected:
    // The body runs after all members are built, so the global clipboard pointer gets a finished
    // object. The order of the AddTable calls fixes the table numbers.
    TableOperations()
    {
        qyr::services::Hosts().clipboard = &grid;
        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.AddOption("Start", Byte(0, StartAt));
        cal.AddOption("Step", Byte(0, StepAt));
        cal.AddTable(MakeTable("Bytes", Byte(0, BytesAt), 8, [](TableConst<Stdcom>& t) {
            t.AxisKind = FromTable;
            t.AxisIndex = Axis;
        }));
        cal.AddTable(MakeTable("Signed", Word(0, SignedAt), 4,
                               [](TableConst<Stdcom>& t) { t.Com.Signed = 1; }));
        cal.AddTable(MakeTable("Axis", Byte(0, AxisAt), 6));
        cal.AddTable(MakeTable("Computed", Byte(0, ComputedAt), 4, [](TableConst<Stdcom>& t) {
            t.AxisKind = FromOptions;
            t.AxisStart = StartOption;
            t.AxisStep = StepOption;
        }));
        cal.AddTable(MakeTable("Locked", Byte(0, LockedAt), 4,
                               [](TableConst<Stdcom>& t) { t.Com.ReadOnly = 1; }));
        cal.AddTable(MakeTable("Long", Byte(0, LongAt), 300));
        cal.AddTable(MakeTable("Limited", Byte(0, LimitedAt), 4)).SetMin(20);
        cal.AddTable(MakeTable("LockedAxis", Byte(0, LockedAxisAt), 4,
                               [](TableConst<Stdcom>& t) { t.Com.ReadOnly = 1; }));
        cal.AddTable(
            MakeTable("OnLockedAxis", Byte(0, OnLockedAxisAt), 4, [](TableConst<Stdcom>& t) {
                t.AxisKind = FromTable;
                t.AxisIndex = LockedAxis;
            }));
        cal.Image();
    }
    // Seeds a cell straight through the image, past the checks of the operations, which is how
    // even the read-only tables get their contents. A failed ASSERT leaves only this helper, not
    // the test, so the test runs on with the failure recorded.
    void Set(int table, int cell, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(cell), raw, state, -1));
    }
    // Fills from cell 0 and leaves cells past the end of the list as they were.
    void SetAll(int table, const std::vector<int>& raws, int state = CellState::Unchanged)
    {
        for (std::size_t n = 0; n < raws.size(); ++n)
            Set(table, int(n), raws[n], state);
    }
    // The raw number as stored, without a sign: a word holding -16 reads as 0xFFF0. If the read
    // fails the test is marked failed and goes on.
    int Raw(int table, int cell)
    {
        int raw = -1;
        EXPECT_TRUE(cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw));
        return raw;
    }
    std::vector<int> Raws(int table, int count)
    {
        std::vector<int> raws;
        for (int n = 0; n < count; ++n)
            raws.push_back(Raw(table, n));
        return raws;
    }
    // Starts from -1, so a state the read did not fill in stands out in the comparison.
    int State(int table, int cell)
    {
        int raw = 0;
        int state = -1;
        cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(cell), raw, &state);
        return state;
    }
    // The signed value of a signed word cell.
    int SignedValue(int cell) { return int16_t(uint16_t(Raw(Signed, cell))); }
    // Returns a copy, so a test can keep it, run an operation and compare. Comparing the whole
    // region also catches a write to a neighbouring table that a look at single cells would miss.
    std::vector<uint8_t> Image()
    {
        auto data = cal.Image().RegionData(0);
        return {data.begin(), data.end()};
    }
    int Steps() { return cal.Image().GetUndo().StepCount(); }

    Settings settings{"memory:table-operations"};
    writes::Calibration cal;
    // What the fake clipboard holds: tests assign it before a paste and read it after a copy. It
    // must stay declared above grid, which is built on it and, as members are destroyed in
    // reverse, goes first.
    std::optional<std::string> clipboardText;
    ZelkClipbrd grid{std::make_unique<TextClipboard>(clipboardText)};
    CountingHost host;
    ScriptedPrompts prompts;
    MessageRecorder boxes;
};

// Only the two ends count. From 10 to 20 over five gaps the line rises by 2 a cell, so the 99, 3,
// 250 and 0 in between are overwritten by 12, 14, 16 and 18.
TEST_F(TableOperations, CalculateDrawsAStraightLineAndKeepsTheEnds)
{
    SetAll(Bytes, {10, 99, 3, 250, 0, 20}, CellState::Changed);
    // The ends get states of their own, different from the rest, so that a rewrite of an end with
    // its own value would still show as a lost state.
    Set(Bytes, 0, 10, CellState::Calibrated);
    Set(Bytes, 5, 20, CellState::Pasted);
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Calculate(Cells(0, 5));
    EXPECT_EQ(Raws(Bytes, 6), (std::vector<int>{10, 12, 14, 16, 18, 20}));
    EXPECT_EQ(State(Bytes, 0), CellState::Calibrated);
    EXPECT_EQ(State(Bytes, 5), CellState::Pasted);
    for (int n = 1; n < 5; ++n)
        EXPECT_EQ(State(Bytes, n), CellState::Calculated) << n;
    EXPECT_EQ(host.changed, 1);

    // One cell, and two: nothing between the ends, so values and states stay.
    SetAll(Bytes, {7, 8, 9}, CellState::Changed);
    Set(Bytes, 1, 8, CellState::Undone);
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Calculate(Cells(2, 2));
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes)
        .Calculate(Cells(1, 0)); // either order
    EXPECT_EQ(Raws(Bytes, 3), (std::vector<int>{7, 8, 9}));
    EXPECT_EQ(State(Bytes, 0), CellState::Changed);
    EXPECT_EQ(State(Bytes, 1), CellState::Undone);
    EXPECT_EQ(State(Bytes, 2), CellState::Changed);
}

// The step is the value / 50 in whole units, at least 1, times n, and the result is held to the
// cell's range. 200 gives 4, so 204, or 240 with Ctrl; Ctrl on 250 aims at 300 and stops at 255.
// Fine Adjust uses 1 in place of the fiftieth. For signed words the size comes from the signed
// value: 0xFC18 is -1000, a step of 20, and ten of them down make -1200.
TEST_F(TableOperations, PlusAndMinusStepByAFiftiethOfTheValueAtLeastOneUnit)
{
    const struct
    {
        const char* name;
        int table;
        int raw;
        int n;
        bool fine;
        int expected; // signed value for the signed table
    } cases[] = {
        {"+ on 200", Bytes, 200, 1, false, 204},
        {"Ctrl + on 200", Bytes, 200, 10, false, 240},
        {"+ on 20: 20 / 50 is 0, so 1", Bytes, 20, 1, false, 21},
        {"Ctrl + on 250 saturates", Bytes, 250, 10, false, 255},
        {"Ctrl - on 200", Bytes, 200, -10, false, 160},
        {"- on 0 stays", Bytes, 0, -1, false, 0},
        {"Fine Adjust +", Bytes, 200, 1, true, 201},
        {"Fine Adjust Ctrl -", Bytes, 200, -10, true, 190},
        {"+ on signed -16", Signed, 0xFFF0, 1, false, -15},
        {"- on signed -16", Signed, 0xFFF0, -1, false, -17},
        {"Ctrl - on signed -1000", Signed, 0xFC18, -10, false, -1200},
        {"Ctrl + on signed 1000", Signed, 1000, 10, false, 1200},
        {"- on signed -32768 saturates", Signed, 0x8000, -1, false, -32768},
    };
    for (const auto& c : cases) {
        // Seeded as Unchanged, so the Changed state checked below can only come from the step. It
        // is expected even where the value cannot move, as with minus on 0.
        Set(c.table, 1, c.raw);
        Ops(CurrentCalibration(), editfixture::ServicesContext(), c.table)
            .StepCells(Cells(1, 1), c.n, c.fine);
        // Raw gives a word without its sign, so the signed table needs the converted value to
        // match the expected column.
        const int got = c.table == Signed ? SignedValue(1) : Raw(c.table, 1);
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(State(c.table, 1), CellState::Changed) << c.name;
    }

    // The one step rule, for the map views too.
    const Table<Stdcom>& bytes = *cal.d->GetTable(Bytes);
    const Table<Stdcom>& word = *cal.d->GetTable(Signed);
    // KeyStepSize answers the change and not the new value: 200 / 50 is 4, and n of -1 makes it
    // -4.
    EXPECT_EQ(qyr::editors::KeyStepSize(bytes, 200, -1, false), -4);
    EXPECT_EQ(qyr::editors::KeyStepSize(word, 0xFFF0, -1, false), -1);
    EXPECT_EQ(qyr::editors::KeyStepSize(word, 0xFFF0, 10, true), 10);
}

// Each operation asks one question, works on the values and clamps without a message. Change by -5
// takes 3 to 0; 110 percent of 240 is 264 and becomes 255; 0 percent in "Limited" stops at its
// lowest value, 20. "77kg" counts as 77, since the number at the front is enough. On signed words
// x*2-1 turns 0xFFF0, which is -16, into -33, stored as 0xFFDF.
TEST_F(TableOperations, TypedOperationsWorkOnEngineeringValues)
{
    const struct
    {
        const char* name;
        int table;
        // Holds a pointer to a member function; std::function calls it on the object passed as
        // first argument, so one loop can drive all the operations.
        std::function<void(Ops&, const TableSelection&)> run;
        const char* prompt;
        const char* answer;
        std::vector<int> before;
        std::vector<int> after;
    } cases[] = {
        {"Change",
         Bytes,
         &Ops::Change,
         "Change selection by",
         "-5",
         {10, 3, 255, 100},
         {5, 0, 250, 95}},
        {"Set value",
         Bytes,
         &Ops::SetValue,
         "Set selection to",
         "77kg",
         {1, 2, 3, 4},
         {77, 77, 77, 77}},
        {"Percent change 110",
         Bytes,
         &Ops::PercentChange,
         qyr::editors::PercentPrompt,
         "110",
         {10, 100, 240, 0},
         {11, 110, 255, 0}},
        {"Percent change 0, within the limits",
         Limited,
         &Ops::PercentChange,
         qyr::editors::PercentPrompt,
         "0",
         {30, 40, 50, 60},
         {20, 20, 20, 20}},
        {"Function",
         Signed,
         &Ops::ApplyFunction,
         "Function on selection",
         "x*2-1",
         {0xFFF0, 3, 0, 100},
         {0xFFDF, 5, 0xFFFF, 199}},
    };
    for (const auto& c : cases) {
        SetAll(c.table, c.before);
        // The prompt list grows with each question, so it is emptied to let the check below prove
        // that this case asked exactly once.
        prompts.asked.clear();
        prompts.Answer(c.answer);
        Ops ops(CurrentCalibration(), editfixture::ServicesContext(), c.table);
        c.run(ops, Cells(0, 3));
        EXPECT_EQ(prompts.asked, std::vector<std::string>{c.prompt}) << c.name;
        EXPECT_EQ(Raws(c.table, 4), c.after) << c.name;
        EXPECT_EQ(State(c.table, 2), CellState::Changed) << c.name;
    }
    EXPECT_TRUE(boxes.Texts().empty());

    // A formula is held whole, however long.
    std::string formula = "x";
    // Builds x followed by a hundred "+1", 201 characters in all. Were the text cut short
    // anywhere, the result would be less than x + 100.
    for (int i = 0; i < 100; ++i)
        formula += "+1";
    SetAll(Bytes, {1, 2});
    prompts.Answer(formula);
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).ApplyFunction(Cells(0, 1));
    EXPECT_EQ(Raws(Bytes, 2), (std::vector<int>{101, 102}));
}

// A bad answer must be noticed before the first cell is written, or the image would differ from
// the copy taken here. The texts cover no input, no digits, a lone sign and a number too large for
// a double.
TEST_F(TableOperations, AnswersThatAreNotNumbersOrFormulasChangeNothing)
{
    SetAll(Bytes, {1, 2, 3, 4});
    const auto before = Image();
    const std::function<void(Ops&, const TableSelection&)> numbered[] = {
        &Ops::Change, &Ops::SetValue, &Ops::PercentChange};
    for (const auto& run : numbered)
        for (const char* answer : {"", "abc", "-", "1e999"}) {
            // Boxes pile up across rounds, so each round starts empty to count exactly one.
            boxes.Clear();
            prompts.Answer(answer);
            Ops ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes);
            run(ops, Cells(0, 3));
            const auto shown = boxes.Boxes();
            ASSERT_EQ(shown.size(), 1u) << answer;
            EXPECT_EQ(shown[0].text, "Invalid value");
            EXPECT_EQ(shown[0].caption, "Qyr Pro");
            EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
        }
    boxes.Clear();
    prompts.Answer("x +* (");
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).ApplyFunction(Cells(0, 3));
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Illegal function");
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    // A bad formula comes without an icon, unlike the warning for a bad number.
    EXPECT_EQ(shown[0].icon, MsgIcon::None);
    // Cancel asks no more.
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).SetValue(Cells(0, 3));
    // One check for all the rounds above: neither the refused answers nor the cancelled prompt,
    // for which no answer was queued, left a byte, an undo step or a notice to the host.
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(host.changed, 0);
}

// A copy separates cells by tabs and puts no line end after the last. A paste reads the last line
// and stretches it over the selection: "30\t100" over 8 cells has 7 gaps, so each cell is 10 more
// than the one before, from 30 to 100. A single value fills all cells, and eight values for eight
// cells go in unchanged.
TEST_F(TableOperations, CopyIsOneLineAndPasteUsesTheLastLineResampled)
{
    SetAll(Bytes, {5, 15, 25, 35});
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Copy(Cells(1, 3));
    ASSERT_TRUE(clipboardText);
    EXPECT_EQ(*clipboardText, "15\t25\t35");

    const struct
    {
        const char* text;
        std::vector<int> pasted;
    } cases[] = {
        {"5", {5, 5, 5, 5, 5, 5, 5, 5}},
        {"10\t80\r\n30\t100", {30, 40, 50, 60, 70, 80, 90, 100}},
        {"1\t2\t3\t4\t5\t6\t7\t8", {1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const auto& c : cases) {
        // Zeroed with the state Unchanged, so values and states left by the previous case cannot
        // pass for this one's.
        SetAll(Bytes, {0, 0, 0, 0, 0, 0, 0, 0});
        clipboardText = c.text;
        Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Paste(Cells(0, 7));
        EXPECT_EQ(Raws(Bytes, 8), c.pasted) << c.text;
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(State(Bytes, n), CellState::Pasted) << c.text;
    }
    EXPECT_TRUE(boxes.Texts().empty());

    const auto before = Image();
    // The middle text is refused although its last line alone, "3", would be a fine paste: its
    // lines differ in length. The three boxes are collected without clearing and checked together
    // after the loop.
    for (const char* text : {"", "1\t2\r\n3", "Bytes"}) {
        clipboardText = text;
        Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Paste(Cells(0, 7));
    }
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>(3, "Nothing in clipboard to paste or bad format"));
}

// The refusal belongs to the operations and not to the image, so the cells can still be seeded
// here. Copy and the two resets stay allowed, since they change no value.
TEST_F(TableOperations, AReadOnlyTableRefusesEveryEditButCopyAndTheResets)
{
    SetAll(Locked, {1, 2, 3, 4}, CellState::Changed);
    clipboardText = "9";
    const auto before = Image();
    int cleanUps = 0;
    Ops ops(CurrentCalibration(), editfixture::ServicesContext(), Locked, [&] { ++cleanUps; });
    const std::function<void()> refused[] = {
        [&] { ops.Change(Cells(0, 3)); },
        [&] { ops.SetValue(Cells(0, 3)); },
        [&] { ops.PercentChange(Cells(0, 3)); },
        [&] { ops.ApplyFunction(Cells(0, 3)); },
        [&] { ops.Paste(Cells(0, 3)); },
        [&] { ops.Calculate(Cells(0, 3)); },
        [&] { ops.StepCells(Cells(0, 3), 1, false); },
    };
    for (const auto& run : refused) {
        // An answer is queued so that an operation which asked before checking would get one and
        // show up in the list of prompts. Unused answers are dropped at the end of the round.
        prompts.Answer("5");
        boxes.Clear();
        run();
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, TableReadOnlyText);
        EXPECT_EQ(shown[0].caption, "Qyr Pro");
        EXPECT_EQ(shown[0].icon, MsgIcon::Information);
        prompts.answers.clear();
    }
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_EQ(Image(), before);
    // The refusal comes before the view's clean-up, so a refused edit does not disturb the view.
    EXPECT_EQ(cleanUps, 0);

    // The graph view: the message when the key is released, once, and nothing written.
    PendingTableSteps steps(CurrentCalibration(), editfixture::ServicesContext().host, Locked);
    boxes.Clear();
    // Three repeats of a held key, yet the box is expected only once, after the key-up.
    for (int i = 0; i < 3; ++i)
        steps.KeyDown(Cells(0, 3), 1, false);
    steps.KeyUp();
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{TableReadOnlyText});
    EXPECT_EQ(Image(), before);

    // An axis table the definition marks read-only is not written through its neighbour.
    boxes.Clear();
    // "OnLockedAxis" itself may be written, so the mark has to be looked up on the table the axis
    // row leads to.
    Ops(CurrentCalibration(), editfixture::ServicesContext(), OnLockedAxis)
        .StepAxisCells(Cells(0, 1, true), 1, 0);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{TableReadOnlyText});
    EXPECT_EQ(Image(), before);

    boxes.Clear();
    ops.Copy(Cells(0, 3));
    EXPECT_EQ(clipboardText, "1\t2\t3\t4");
    ops.ResetSelectedStates(Cells(1, 2));
    EXPECT_EQ(State(Locked, 0), CellState::Changed);
    EXPECT_EQ(State(Locked, 1), CellState::Unchanged);
    EXPECT_EQ(State(Locked, 2), CellState::Unchanged);
    // The selection is cell 0, but cell 3 is checked: this reset covers the whole table, while the
    // selected one above changed cells 1 and 2 only.
    ops.ResetAllStates(Cells(0, 0));
    EXPECT_EQ(State(Locked, 3), CellState::Unchanged);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(Steps(), 0); // states are no undo step
    // One notice for each of the two resets; the refused edits and Copy give none.
    EXPECT_EQ(host.changed, 2);
    EXPECT_EQ(cleanUps, 1); // Copy's
}

// Runs each operation on fresh cells, expects exactly one closed undo step, then writes the
// recorded old bytes back and compares the whole region. A byte changed without a record would
// remain different after the replay.
TEST_F(TableOperations, EachOperationAndKeyDownIsOneStepThatReplaysToTheStart)
{
    const struct
    {
        const char* name;
        int table;
        const char* answer;
        std::function<void(Ops&)> run;
        // How many times the host is told of a change; 1 unless the case says otherwise.
        int closes = 1;
    } operations[] = {
        {"Paste", Bytes, nullptr, [](Ops& o) { o.Paste(Cells(0, 7)); }},
        {"Calculate", Bytes, nullptr, [](Ops& o) { o.Calculate(Cells(0, 7)); }},
        {"Change", Signed, "-300", [](Ops& o) { o.Change(Cells(0, 3)); }},
        {"Function", Signed, "x*3", [](Ops& o) { o.ApplyFunction(Cells(0, 3)); }},
        {"Set value", Bytes, "42", [](Ops& o) { o.SetValue(Cells(0, 7)); }},
        {"Percent change", Signed, "50", [](Ops& o) { o.PercentChange(Cells(0, 3)); }},
        {"+ key-down", Signed, nullptr, [](Ops& o) { o.StepCells(Cells(0, 3), 10, false); }, 2},
        {"- key-down", Bytes, nullptr, [](Ops& o) { o.StepCells(Cells(0, 7), -1, false); }, 2},
        {"axis row +", Bytes, nullptr, [](Ops& o) { o.StepAxisCells(Cells(0, 7, true), 1, 3); }},
    };
    for (const auto& op : operations) {
        SetAll(Bytes, {5, 9, 200, 31, 77, 0, 18, 60}, CellState::Calibrated);
        SetAll(Axis, {1, 2, 3, 4, 5, 6});
        SetAll(Signed, {0xFFF0, 1000, 0x8123, 7}, CellState::Pasted);
        clipboardText = "1\t2\t3";
        // Only operations that prompt carry an answer. One queued for the others would stay behind
        // and be taken by the next prompt.
        if (op.answer)
            prompts.Answer(op.answer);
        // Drops what came before, seeding and the previous case included, so that the count below
        // is this operation's alone.
        cal.Image().GetUndo().Clear();
        const auto before = Image();
        const int changed = host.changed;
        Ops ops(CurrentCalibration(), editfixture::ServicesContext(), op.table);
        op.run(ops);
        // Guards the replay check: an operation that did nothing would match the earlier image
        // without proving anything.
        EXPECT_NE(Image(), before) << op.name;
        ASSERT_EQ(Steps(), 1) << op.name;
        EXPECT_FALSE(cal.Image().GetUndo().HasOpenStep()) << op.name;
        // A key-down closes the previous step first, then its own.
        EXPECT_EQ(host.changed, changed + op.closes) << op.name;

        // Edit > Undo: the step last record first.
        qyr::model::UndoVector* step = cal.Image().GetUndo().StepBack();
        ASSERT_NE(step, nullptr);
        // Backwards, because a byte recorded twice must end with its oldest value. With 5 to 6 and
        // then 6 to 7, going forwards would leave 6.
        for (std::size_t i = step->Count(); i-- > 0;)
            ASSERT_TRUE(WriteRawByte(step->At(i).address, step->At(i).before));
        EXPECT_EQ(Image(), before) << op.name;
    }
}

// One selection flag leads to two different targets. On "Bytes" the axis row edits cells of the
// "Axis" table, and on "Computed" it changes one of two options, from which all the axis values
// follow.
TEST_F(TableOperations, TheAxisRowActsOnTheAxisTableOrStepsTheAxisOptions)
{
    SetAll(Axis, {10, 20, 30, 40, 50, 60});
    SetAll(Bytes, {1, 1, 1, 1, 1, 1, 1, 1});
    // + with Ctrl on an axis table: exactly 10 raw units, not a fiftieth; the columns beyond
    // the axis table's six are no cells of it.
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes)
        .StepAxisCells(Cells(4, 7, true), 10, 4);
    EXPECT_EQ(Raws(Axis, 6), (std::vector<int>{10, 20, 30, 40, 60, 70}));
    EXPECT_EQ(State(Axis, 4), CellState::Changed);
    prompts.Answer("99");
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).SetValue(Cells(0, 7, true));
    // Eight columns were selected, six cells exist, and all six take the value while the row above
    // keeps its ones.
    EXPECT_EQ(Raws(Axis, 6), (std::vector<int>(6, 99)));
    EXPECT_EQ(Raws(Bytes, 8), (std::vector<int>(8, 1)));
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Copy(Cells(5, 7, true));
    EXPECT_EQ(clipboardText, "99");

    // A computed axis: column 0 steps the start option, any other column the step option,
    // by n raw units.
    cal.SetByte(StartAt, 100);
    cal.SetByte(StepAt, 5);
    writes::Windows windows;
    windows.Option("Options");
    Ops computed(CurrentCalibration(), editfixture::ServicesContext(), Computed);
    // The returned text is the option's new value, ready for display.
    EXPECT_EQ(computed.StepAxisCells(Cells(0, 0, true), 1, 0), "101");
    EXPECT_EQ(cal.ByteAt(StartAt), 101);
    // Two columns are selected, but both depend on the same option, so it moves once by 10, from 5
    // to 15, and not once per column.
    EXPECT_EQ(computed.StepAxisCells(Cells(2, 3, true), 10, 2), "15");
    EXPECT_EQ(computed.StepAxisCells(Cells(2, 2, true), -1, 2), "14");
    EXPECT_EQ(cal.ByteAt(StepAt), 14);
    EXPECT_EQ(cal.ByteAt(StartAt), 101);
    // Each step refreshes just the option it wrote: the start once, then the step twice.
    EXPECT_EQ(windows.log,
              (writes::CallLog{"Options.Option(0)", "Options.Option(1)", "Options.Option(1)"}));

    // The menu operations do nothing there, and ask nothing.
    const auto before = Image();
    clipboardText = "7";
    prompts.Answer("1");
    computed.SetValue(Cells(0, 3, true));
    computed.Paste(Cells(0, 3, true));
    computed.Calculate(Cells(0, 3, true));
    computed.ResetAllStates(Cells(0, 3, true));
    EXPECT_EQ(Image(), before);
    // The queued "1" is never taken, so the list still holds the one earlier question.
    EXPECT_TRUE(prompts.asked.size() == 1u); // only the axis table's Set value above
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TableOperations, ColumnsBeyondTheTableAreNoCells)
{
    // "Axis" has six cells under the eight columns of "Bytes": a run of columns 4 .. 7 on
    // the axis row is cells 4 and 5; one wholly beyond changes nothing and asks nothing.
    SetAll(Axis, {1, 2, 3, 4, 5, 6});
    clipboardText = "50\t60";
    // The clipboard is spread over the two cells that exist, giving 50 and 60. Spread over the
    // four selected columns, cell 5 would get about 53.
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Paste(Cells(4, 7, true));
    EXPECT_EQ(Raws(Axis, 6), (std::vector<int>{1, 2, 3, 4, 50, 60}));
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Paste(Cells(6, 7, true));
    prompts.Answer("9");
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).SetValue(Cells(6, 7, true));
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes)
        .StepAxisCells(Cells(6, 7, true), 1, 6);
    EXPECT_EQ(Raws(Axis, 6), (std::vector<int>{1, 2, 3, 4, 50, 60}));
    EXPECT_TRUE(prompts.asked.empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

// The callback lets the view tidy up before the prompt opens. Change runs it and then asks, and
// Copy runs it alone; the state reset and the key step add nothing to the list.
TEST_F(TableOperations, TheTableViewCleansUpBeforeEachEditAndCopy)
{
    std::vector<std::string> order;
    Ops ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes,
            [&] { order.push_back("clean-up"); });
    prompts.onAsk = [&] { order.push_back("prompt"); };
    prompts.Answer("1");
    ops.Change(Cells(0, 1));
    ops.Copy(Cells(0, 1));
    ops.ResetSelectedStates(Cells(0, 1));
    ops.StepCells(Cells(0, 1), 1, false);
    EXPECT_EQ(order, (std::vector<std::string>{"clean-up", "prompt", "clean-up"}));
}

// The prompt destroys the object whose SetValue is still running. The edit must therefore finish
// without touching any member after the prompt returns, and the answer is still written to all
// three cells.
TEST_F(TableOperations, TheWindowClosingDuringThePromptIsNoHarm)
{
    SetAll(Bytes, {1, 2, 3});
    auto ops =
        std::make_unique<Ops>(CurrentCalibration(), editfixture::ServicesContext(), Bytes, [] {});
    prompts.onAsk = [&] { ops.reset(); };
    prompts.Answer("8");
    // The owner becomes null during the call, so the call goes through a plain pointer, which must
    // not be used again afterwards.
    Ops* running = ops.get();
    running->SetValue(Cells(0, 2));
    EXPECT_EQ(ops, nullptr);
    EXPECT_EQ(Raws(Bytes, 3), (std::vector<int>{8, 8, 8}));
}

// While a key is held the new values live only in the pending steps, one slot per selected cell,
// and the key-up writes them all as one undo step. 300 cells show that the slots do not stop at
// 256.
TEST_F(TableOperations, GraphPendingStepsHaveASlotPerCellAndWaitForTheKeyUp)
{
    std::vector<int> start;
    // Cycles through 50 to 249, so cells 0, 150 and 299 start at 50, 200 and 149 and get different
    // step sizes.
    for (int n = 0; n < 300; ++n)
        start.push_back(n % 200 + 50);
    SetAll(Long, start);
    const auto before = Image();
    PendingTableSteps steps(CurrentCalibration(), editfixture::ServicesContext().host, Long);
    for (int i = 0; i < 3; ++i)
        steps.KeyDown(Cells(0, 299), 1, false);
    ASSERT_TRUE(steps.Pending());
    EXPECT_EQ(steps.Slots(), 300u);
    EXPECT_EQ(steps.Value(0), 53);    // 50 + 1 + 1 + 1
    EXPECT_EQ(steps.Value(150), 212); // 200 + 4 + 4 + 4
    // Each repeat works out its step from the pending value, not from the image: 149 / 50 is 2,
    // then 151 and 154 both give 3.
    EXPECT_EQ(steps.Value(299), 157); // 149 + 2 + 3 + 3
    EXPECT_EQ(Image(), before);
    EXPECT_EQ(host.changed, 0);

    // Registered only now, so the log holds just what the key-up causes: one refresh for 300
    // cells.
    writes::Windows windows;
    windows.TableGraph(Long);
    steps.KeyUp();
    EXPECT_FALSE(steps.Pending());
    EXPECT_EQ(Raw(Long, 0), 53);
    EXPECT_EQ(Raw(Long, 150), 212);
    EXPECT_EQ(Raw(Long, 299), 157);
    EXPECT_EQ(State(Long, 299), CellState::Changed);
    EXPECT_EQ(Steps(), 1);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(windows.log, writes::CallLog{"TableGraph5.Refresh"});

    // Dropped values are never written; a key-up without a hold does nothing.
    const auto after = Image();
    steps.KeyDown(Cells(10, 20), -10, false);
    // Forgets the hold, so the key-up after it finds nothing to write and the slots are gone.
    steps.Drop();
    steps.KeyUp();
    EXPECT_EQ(Image(), after);
    EXPECT_EQ(steps.Value(10), std::nullopt);
    // Another run while held starts afresh from the image.
    steps.KeyDown(Cells(0, 0), 1, true);
    // A different selection replaces the hold: cell 0 loses its pending value and cell 1 counts
    // from the image. With fine set, the step is one unit.
    steps.KeyDown(Cells(1, 1), 1, true);
    EXPECT_EQ(steps.Value(0), std::nullopt);
    EXPECT_EQ(steps.Value(1), Raw(Long, 1) + 1);
}

// With a link, a paste sends commands and the image changes only as each one is answered. The wait
// ends here after three of eight answers, so cells 0 to 2 are new, the rest old, and a box says
// that not everything was confirmed.
TEST_F(TableOperations, OnlinePasteShowsTheOldValuesUntilTheEcuAnswers)
{
    SetAll(Bytes, {1, 2, 3, 4, 5, 6, 7, 8});
    clipboardText = "10\t80";
    BatchLink link;
    writes::Windows windows;
    windows.Table(Bytes);
    const Table<Stdcom>& table = *cal.d->GetTable(Bytes);
    // Runs in the middle of the paste, while it waits for the ECU: all eight commands are already
    // out and no cell has changed yet.
    host.onWait = [&] {
        for (int n = 0; n < 8; ++n)
            EXPECT_EQ(table.ValueText(Raw(Bytes, n)), std::to_string(n + 1));
        EXPECT_EQ(link.OutstandingCommands(), 8);
        for (int i = 0; i < 3; ++i)
            link.CompleteNext();
    };
    Ops(CurrentCalibration(), editfixture::ServicesContext(), Bytes).Paste(Cells(0, 7));
    // One batch of eight that is also ended once, even though five answers are still to come.
    EXPECT_EQ(link.begun, std::vector<int>{8});
    EXPECT_EQ(link.ended, 1);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(windows.log, writes::CallLog{"Table0.Grid"});
    EXPECT_EQ(Raws(Bytes, 8), (std::vector<int>{10, 20, 30, 4, 5, 6, 7, 8}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 qyr::editors::NotConfirmedText(qyr::editors::BatchWindow::Table)});
    // Nothing dropped: the rest lands as the ECU answers.
    while (!link.queue.empty())
        link.CompleteNext();
    EXPECT_EQ(Raws(Bytes, 8), (std::vector<int>{10, 20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(State(Bytes, 7), CellState::Pasted);

    // The axis option online: the editor's text is what the image holds.
    host.onWait = nullptr;
    cal.SetByte(StartAt, 100);
    boxes.Clear();
    // The write is still unanswered, so the text is the old 100 and not the 101 that was asked
    // for.
    EXPECT_EQ(Ops(CurrentCalibration(), editfixture::ServicesContext(), Computed)
                  .StepAxisCells(Cells(0, 0, true), 1, 0),
              "100");
    link.CompleteNext();
    EXPECT_EQ(cal.ByteAt(StartAt), 101);
}

} // namespace

// A value typed into a computed axis is checked on the cell it makes, not on the step: 1 at
// column 3 would write a step of 0.33, and the cell would show 0.99. Refused naming the cells
// the nearest steps give; a value a step makes exactly is written.
TEST_F(TableOperations, AComputedAxisCellIsCheckedOnTheCellNotTheStep)
{
    // Makes a byte option with a scale of 0.01, so raw 33 stands for 0.33 and a cell at column 3
    // moves in jumps of 0.03.
    const auto fine = [](const std::string& name, const Stdcom& at) {
        ComConst<Stdcom> c = fixture::Item(name, at);
        c.Scale = 0.01f;
        c.Decimals = 1;
        auto option = std::make_unique<Option<Stdcom>>(c);
        option->SetMin(option->MinValue());
        option->SetMax(option->MaxValue());
        return option;
    };
    // Taken before the options are added, as they land behind "Start" and "Step"; the table finds
    // them by these numbers.
    const int fineStart = cal.d->OptionCount();
    cal.AddOption(fine("Fine Start", Byte(0, 0x70)));
    cal.AddOption(fine("Fine Step", Byte(0, 0x71)));
    const int fineTable = cal.d->TableCount();
    cal.AddTable(MakeTable("Fine", Byte(0, 0x74), 4, [&](TableConst<Stdcom>& t) {
        t.AxisKind = FromOptions;
        t.AxisStart = float(fineStart);
        t.AxisStep = float(fineStart + 1);
    }));
    // Reads the raw value back from the image: 0 is the start option, 1 the step option.
    const auto option = [&](int n) {
        int raw = -1;
        EXPECT_TRUE(cal.Image().ReadOption(*cal.d->GetOption(fineStart + n), raw));
        return raw;
    };
    ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(fineStart), 0, -1));
    ASSERT_TRUE(cal.Image().WriteOption(*cal.d->GetOption(fineStart + 1), 10, -1));
    Ops ops(CurrentCalibration(), editfixture::ServicesContext(), fineTable);

    // The start is 0, so 1.0 at column 3 needs a step of a third, which no raw value gives. The
    // step option must keep its raw 10, or 0.10.
    EXPECT_EQ(ops.EnterValue(true, 3, 1.0), Ops::EntryResult::OutOfRange);
    EXPECT_EQ(option(1), 10);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{
                  "1 cannot be shown at this cell: its value is the start and 3 steps of Fine "
                  "Step, and the nearest steps give 0.96 (step 0.32), 0.99 (step 0.33) and 1.02 "
                  "(step 0.34). Nothing was written."});

    boxes.Clear();
    // 0.99 over 3 steps is exactly 0.33, so raw 33 is written.
    EXPECT_EQ(ops.EnterValue(true, 3, 0.99), Ops::EntryResult::Written);
    EXPECT_EQ(option(1), 33);
    // Column 0 is the start itself, with no steps in it, so the value goes to the start option as
    // raw 50.
    EXPECT_EQ(ops.EnterValue(true, 0, 0.5), Ops::EntryResult::Written);
    EXPECT_EQ(option(0), 50);
    // From a start of 0.50, 1.70 at column 4 is a step of 0.30.
    EXPECT_EQ(ops.EnterValue(true, 4, 1.7), Ops::EntryResult::Written);
    EXPECT_EQ(option(1), 30);
    EXPECT_TRUE(boxes.Texts().empty());
}
