/*
 * Runs the map editor's operations (calculate, copy, paste, prompted changes, state resets, fuel
 * rescale and optimise) against a small calibration held in memory. Each fixture test seeds cells
 * directly, gets an engine for one map, queues prompt answers or clipboard text, runs an operation
 * on a selection, then reads back raw bytes, cell states, undo steps, message boxes and refresh
 * counts. Seeding goes around the operations, so it leaves no undo step, and the step and refresh
 * counts belong to the operation alone. The later tests put a scripted ECU link in the way, so
 * that values reach the image only as the link confirms them. Selections count grid rows from the
 * top, while cells are read and written by y site from the bottom.
 */
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/editors/EditBatch.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/SelectionEdits.h"
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/ZelkClipbrd.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/WriteServices.h"
#include "calprog/services/ProgramHosts.h"
#include "platform/os/MessageRecorder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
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
using qyr::editors::MapCellsSelection;
using qyr::editors::MapInfoHandle;
using qyr::editors::MapSelection;
using qyr::editors::TMapInfo;
using qyr::editors::XAxisSelection;
using qyr::editors::YAxisSelection;
using qyr::editors::ZelkClipbrd;
using qyr::os::MessageRecorder;
using qyr::os::MsgIcon;
using writes::Byte;
using writes::Word;

namespace {

// Options by index and their bytes.
constexpr int Mspb = 0;
constexpr int Ld0mpc = 1;
constexpr int MspbAt = 0x00;
constexpr int Ld0mpcAt = 0x01;
// Tables: "Load" (8 cells, the fuel map's y axis) and "Speed" (4 cells, its x axis).
constexpr int LoadTable = 0;
constexpr int SpeedTable = 1;
constexpr int LoadAt = 0x20;
constexpr int SpeedAt = 0x30;
// Maps: "Fuel" 4 x 8 bytes, "Ign" 3 x 3 bytes, "Big" 16 x 16 words.
constexpr int Fuel = 0;
constexpr int Ign = 1;
constexpr int Big = 2;
// The blocks must not overlap: Fuel fills 0x40 to 0x5F, Ign 0x60 to 0x68, and Big, two bytes a
// cell, 0x100 to 0x2FF, inside the 1024 byte region.
constexpr int FuelAt = 0x40;
constexpr int IgnAt = 0x60;
constexpr int BigAt = 0x100;

// The axis kind that goes with a table index: with it, Fuel's XAxisIndex and YAxisIndex name the
// Speed and Load tables.
constexpr int TableAxisKind = 2;

// The order is left, bottom, top, right, in grid columns and rows. Row 0 is the highest y site, so
// bottom is not less than top: on Fuel's 8 rows, rows 7 to 4 are y sites 0 to 3.
MapSelection Select(int kind, int left, int bottom, int top, int right)
{
    return {kind, left, bottom, top, right};
}

class MapOperations : public ::testing::Test
{
protected:
    // Tables and maps are added in the order of the index constants above, because the tests look
    // them up by those numbers.
    MapOperations()
    {
        qyr::services::Hosts().clipboard = &grid;

        cal.d->SetRegion(0, fixture::MakeRegion(0, 0, 1024));
        cal.AddOption("MSPB", Byte(0, MspbAt));
        cal.AddOption("LD0MPC", Byte(0, Ld0mpcAt));
        cal.AddTable("Load", Byte(0, LoadAt), 8);
        cal.AddTable("Speed", Byte(0, SpeedAt), 4);
        // Fuel is filled in field by field because it needs its two axis tables, which the short
        // AddMap form used for Ign and Big has no arguments for.
        MapConst<Stdcom> fuel;
        fuel.Com = fixture::Item("Fuel", Byte(0, FuelAt));
        fuel.XCount = 4;
        fuel.YCount = 8;
        fuel.XAxisKind = TableAxisKind;
        fuel.XAxisIndex = SpeedTable;
        fuel.YAxisKind = TableAxisKind;
        fuel.YAxisIndex = LoadTable;
        cal.AddMap(std::make_unique<Map<Stdcom>>(fuel));
        cal.AddMap("Ign", Byte(0, IgnAt), 3, 3);
        cal.AddMap("Big", Word(0, BigAt), 16, 16);
        // The pulse width tests build on this 20: one raw bit is then 20 us where the load ramp is
        // 1, so 0.1 ms is 5 bits.
        cal.SetByte(MspbAt, 20);
        for (int n = 0; n < 4; ++n)
            cal.SetByte(SpeedAt + n, uint8_t(10 * (n + 1))); // 10 .. 40 (x 100 rpm)
        cal.Image();
    }
    // The handles are let go while the calibration, clipboard and prompts still stand. Being the
    // last member, engines would go first anyway; the clear keeps that true if the members are
    // reordered.
    ~MapOperations() override { engines.clear(); }

    // The reference names the engine and not the vector's element, so a test may ask for a second
    // engine and keep using the first.
    TMapInfo& Engine(int map)
    {
        // Held until the fixture ends, as an open view would hold it.
        engines.push_back(
            TMapInfo::GetMapInfo(map, CurrentCalibration(), editfixture::ServicesContext()));
        return *engines.back();
    }
    // Takes sites, not grid rows: y 0 is the bottom row of the view. A failed read fails the test
    // and gives -1, which no byte or word cell can hold.
    int Raw(int map, int x, int y)
    {
        int raw = -1;
        EXPECT_TRUE(cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw));
        return raw;
    }
    // The read's result is not checked here; a read that sets no state leaves -1, which then fails
    // the caller's comparison.
    int State(int map, int x, int y)
    {
        int raw = 0;
        int state = -1;
        cal.Image().ReadMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw, &state);
        return state;
    }
    // Writes straight to the image, past the engine, so it adds no undo step and no host
    // notification. The ASSERT only leaves this helper: a failed write marks the test failed, but
    // the test's body goes on.
    void SetCell(int map, int x, int y, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(cal.Image().WriteMapCell(*cal.d->GetMap(map), unsigned(x), unsigned(y), raw,
                                             state, -1));
    }
    void SetTableCell(int table, int n, int raw, int state = CellState::Unchanged)
    {
        ASSERT_TRUE(
            cal.Image().WriteTableCell(*cal.d->GetTable(table), unsigned(n), raw, state, -1));
    }
    int TableRaw(int table, int n, int* state = nullptr)
    {
        int raw = -1;
        EXPECT_TRUE(cal.Image().ReadTableCell(*cal.d->GetTable(table), unsigned(n), raw, state));
        return raw;
    }
    // A copy, so it stays as it was while the image changes. It is indexed by address: Fuel's cell
    // x, y is at FuelAt + x * 8 + y.
    std::vector<uint8_t> Bytes()
    {
        auto data = cal.Image().RegionData(0);
        return {data.begin(), data.end()};
    }
    int Steps() { return cal.Image().GetUndo().StepCount(); }

    Settings settings;
    writes::Calibration cal;
    // Must be declared before grid, whose clipboard is built on this object: tests set or read the
    // text here and the engine sees the same one. No value means a clipboard that holds no text.
    std::optional<std::string> clipboardText;
    ZelkClipbrd grid{std::make_unique<TextClipboard>(clipboardText)};
    CountingHost host;
    ScriptedPrompts prompts;
    MessageRecorder boxes;
    // Declared last so that the engines are destroyed before the members they work with.
    std::vector<MapInfoHandle> engines;
};

// Calculate takes the four corners of the selection as fixed and blends the rest in both
// directions. The corners are given four different states to show that neither their values nor
// their states are rewritten.
TEST_F(MapOperations, CalculateFillsBetweenTheCornersAndKeepsThem)
{
    TMapInfo& ign = Engine(Ign);
    SetCell(Ign, 0, 0, 10, CellState::Calibrated);
    SetCell(Ign, 2, 0, 20, CellState::Pasted);
    SetCell(Ign, 0, 2, 30, CellState::Changed);
    SetCell(Ign, 2, 2, 40, CellState::Undone);
    ign.Calculate(Select(MapCellsSelection, 0, 2, 0, 2));

    // The middle cell is the mean of the corners, (10 + 20 + 30 + 40) / 4 = 25; an edge cell lies
    // between its two ends, such as (1, 0) = 15.
    const int expected[3][3] = {{10, 20, 30}, {15, 25, 35}, {20, 30, 40}}; // [x][y]
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(Raw(Ign, x, y), expected[x][y]) << x << "," << y;
    EXPECT_EQ(State(Ign, 0, 0), CellState::Calibrated);
    EXPECT_EQ(State(Ign, 2, 0), CellState::Pasted);
    EXPECT_EQ(State(Ign, 0, 2), CellState::Changed);
    EXPECT_EQ(State(Ign, 2, 2), CellState::Undone);
    for (const auto& [x, y] : {std::pair{1, 0}, {0, 1}, {1, 1}, {2, 1}, {1, 2}})
        EXPECT_EQ(State(Ign, x, y), CellState::Calculated) << x << "," << y;
    // One notice for the whole operation, not one for each of the five cells filled.
    EXPECT_EQ(host.changed, 1);
}

// With one cell selected the ends coincide and the span is zero, so there is nothing to fill
// between. The cell counts as a corner and must not turn Calculated; the same holds for a single
// axis site.
TEST_F(MapOperations, CalculateOnOneCellKeepsItsValueAndState)
{
    TMapInfo& fuel = Engine(Fuel);
    fuel.SetView(0);
    SetCell(Fuel, 1, 3, 77, CellState::Pasted);
    SetTableCell(LoadTable, 5, 33, CellState::Changed);
    fuel.Calculate(Select(MapCellsSelection, 1, 4, 4, 1)); // grid row 4 is y site 3
    fuel.Calculate(Select(YAxisSelection, 0, 2, 2, 0));    // grid row 2 is site 5
    EXPECT_EQ(Raw(Fuel, 1, 3), 77);
    EXPECT_EQ(State(Fuel, 1, 3), CellState::Pasted);
    int state = -1;
    EXPECT_EQ(TableRaw(LoadTable, 5, &state), 33);
    EXPECT_EQ(state, CellState::Changed);
}

// Rows take their ends from the same y and columns from the same x, with no blending across lines.
// Row 1 has ends 20 and 40 and gets 30; later, column 1 has ends 101 and 121 and gets 111.
TEST_F(MapOperations, CalculateRowsAndColumnsFillEachLineOnItsOwn)
{
    TMapInfo& ign = Engine(Ign);
    // Ends of each row (y) at x 0 and x 2.
    for (int y = 0; y < 3; ++y) {
        SetCell(Ign, 0, y, 10 * (y + 1));
        SetCell(Ign, 2, y, 10 * (y + 1) + 20);
    }
    ign.CalculateRows(Select(MapCellsSelection, 0, 2, 0, 2));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(Raw(Ign, 1, y), 10 * (y + 1) + 10) << y;
    EXPECT_EQ(host.changed, 1);

    // Columns: ends at y 0 and y 2 of each column.
    for (int x = 0; x < 3; ++x) {
        // Only the ends are seeded again. The middle row still holds what the row pass left, and
        // the column pass has to replace it.
        SetCell(Ign, x, 0, 100 + x);
        SetCell(Ign, x, 2, 120 + x);
    }
    ign.CalculateColumns(Select(MapCellsSelection, 0, 2, 0, 2));
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(Raw(Ign, x, 1), 110 + x) << x;
        EXPECT_EQ(State(Ign, x, 1), CellState::Calculated);
    }
    EXPECT_EQ(host.changed, 2);
}

// Copied text has tabs between cells and a line break between rows, none after the last, with the
// highest y site on the first line as on screen. Paste turns the rows back the same way, then
// stretches the 2 x 2 block over the 3 x 3 selection, so the pasted corners keep the copied
// values.
TEST_F(MapOperations, CopyWritesTheHighestRowFirstAndPasteResamplesIt)
{
    TMapInfo& ign = Engine(Ign);
    SetCell(Ign, 0, 0, 10);
    SetCell(Ign, 1, 0, 20);
    SetCell(Ign, 0, 1, 30);
    SetCell(Ign, 1, 1, 40);
    ign.Copy(Select(MapCellsSelection, 0, 2, 1, 1)); // grid rows 2 and 1: y sites 0 and 1
    ASSERT_TRUE(clipboardText);
    EXPECT_EQ(*clipboardText, "30\t40\r\n10\t20");

    ign.Paste(Select(MapCellsSelection, 0, 2, 0, 2));
    const int expected[3][3] = {{10, 20, 30}, {15, 25, 35}, {20, 30, 40}}; // [x][y]
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            EXPECT_EQ(Raw(Ign, x, y), expected[x][y]) << x << "," << y;
            EXPECT_EQ(State(Ign, x, y), CellState::Pasted);
        }
    EXPECT_EQ(host.changed, 1);
    EXPECT_TRUE(boxes.Texts().empty());

    // A value no float holds keeps its cell; the others are pasted.
    clipboardText = "1E300\t7";
    // Bottom and top are both row 2, so this is y site 0 only, with x 0 and 1. The pasted block
    // has the selection's own shape, so each value goes to one cell: the first is skipped and 7
    // lands at x 1.
    ign.Paste(Select(MapCellsSelection, 0, 2, 2, 1));
    EXPECT_EQ(Raw(Ign, 0, 0), 10);
    EXPECT_EQ(Raw(Ign, 1, 0), 7);
}

// A text must be a full rectangle of numbers. Refused here are an empty text, a second row shorter
// than the first, and a first row that is a word. The refusal comes before any write, so there is
// no undo step and no refresh.
TEST_F(MapOperations, PasteOfATextTheReaderRefusesWritesNothing)
{
    TMapInfo& ign = Engine(Ign);
    const auto before = Bytes();
    for (const char* text : {"", "1\t2\r\n3", "Fuel\r\n1\t2"}) {
        clipboardText = text;
        ign.Paste(Select(MapCellsSelection, 0, 2, 0, 2));
    }
    // The fourth case is a clipboard with no text at all; together with the loop's three it
    // accounts for the four boxes counted below.
    clipboardText.reset();
    ign.Paste(Select(MapCellsSelection, 0, 2, 0, 2));
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(host.changed, 0);
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 4u);
    for (const auto& box : shown) {
        EXPECT_EQ(box.text, "Nothing in clipboard to paste or bad format");
        EXPECT_EQ(box.caption, "Qyr Pro");
    }
}

// An axis copy starts at the lowest site and stays on one line, unlike a copy of map cells, which
// starts at the highest row. Paste reads the line in the same direction.
TEST_F(MapOperations, AYAxisCopyIsOneLineAndPastesSpreadOverMoreSites)
{
    TMapInfo& fuel = Engine(Fuel);
    for (int n = 0; n < 4; ++n)
        SetTableCell(LoadTable, n, 10 * (n + 1));
    fuel.Copy(Select(YAxisSelection, 0, 7, 4, 0)); // grid rows 7 .. 4: sites 0 .. 3
    ASSERT_TRUE(clipboardText);
    EXPECT_EQ(*clipboardText, "10\t20\t30\t40");

    fuel.Paste(Select(YAxisSelection, 0, 7, 0, 0));
    // Four values over eight sites: site n gets 10 + 30 * n / 7, rounded to nearest. Site 1 is
    // 14.29 and gives 14, site 2 is 18.57 and gives 19, and the ends stay exact.
    const int expected[8] = {10, 14, 19, 23, 27, 31, 36, 40};
    for (int n = 0; n < 8; ++n) {
        int state = -1;
        EXPECT_EQ(TableRaw(LoadTable, n, &state), expected[n]) << n;
        EXPECT_EQ(state, CellState::Pasted);
    }
    EXPECT_EQ(host.changed, 1);
}

// The view is checked before the prompt opens, so the user is not asked for a number that could
// not be used. The queued answer must therefore stay untaken.
TEST_F(MapOperations, ChangeRefusesTheDutyCycleViewBeforeAsking)
{
    TMapInfo& fuel = Engine(Fuel);
    // Entering the duty cycle view asks about injections, so a fixed answer stands in for the
    // dialog. The setter returns the former callback, which is put back before the ASSERT below
    // can leave the test.
    const auto oldAsk = qyr::editors::SetInjectionsAsk([] { return 1; });
    fuel.ViewDutyCycle();
    qyr::editors::SetInjectionsAsk(oldAsk);
    ASSERT_EQ(fuel.ValueView(), 2);
    const auto before = Bytes();
    prompts.Answer("5");
    fuel.Change(Select(MapCellsSelection, 0, 7, 0, 3));
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(prompts.asked.empty());
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Cannot change duty cycle maps by specified value. Duty cycle is "
                             "dependant upon engine speed.");
    EXPECT_EQ(shown[0].caption, "Vo95");
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
}

// In this view the amount is in ms, and a row's ramp factor decides how many raw bits it takes:
// the smaller the factor, the more bits are needed for the same pulse width.
TEST_F(MapOperations, ChangeInThePulseWidthViewStepsLowRampRowsFurther)
{
    cal.SetByte(Ld0mpcAt, 64); // the ramp runs from a quarter at y site 0 to 1 at the top
    TMapInfo& fuel = Engine(Fuel);
    ASSERT_EQ(fuel.ValueView(), 1);
    for (int y = 0; y < 8; ++y)
        SetCell(Fuel, 0, y, 20);
    prompts.Answer("0.1"); // ms: 5 bits of 20 us at the top row
    fuel.Change(Select(MapCellsSelection, 0, 7, 0, 0));
    EXPECT_EQ(prompts.asked, std::vector<std::string>{"Change selection by value"});
    // The factor is 1 here: 0.1 ms / 20 us = 5 bits, and 20 + 5 = 25.
    EXPECT_EQ(Raw(Fuel, 0, 7), 25);
    // The factor is 64 / 256 = 0.25 here, so a bit is worth 5 us: 0.1 ms takes 20 bits, and 20 +
    // 20 = 40.
    EXPECT_EQ(Raw(Fuel, 0, 0), 40);
    for (int y = 1; y < 8; ++y)
        EXPECT_LE(Raw(Fuel, 0, y), Raw(Fuel, 0, y - 1)) << y;
    EXPECT_EQ(State(Fuel, 0, 3), CellState::Changed);
}

// Goes from answers that are not numbers, through a bad formula, to numbers that the byte cells
// can or cannot hold. The steps share one map, so the later expectations depend on what the
// earlier answers left in it.
TEST_F(MapOperations, PromptAnswersWithoutANumberOrFormulaChangeNothing)
{
    TMapInfo& ign = Engine(Ign);
    const MapSelection all = Select(MapCellsSelection, 0, 2, 0, 2);
    const auto before = Bytes();
    // Answers that hold no number: each shows the message and writes nothing.
    for (const char* answer : {"", "abc", " .", "-", "inf", "nan", "1e999"}) {
        // Cleared for each answer, so that the single box counted below belongs to this one. The C
        // library's number reader accepts \"inf\" and \"nan\", so the list shows that parsing
        // alone is not the test a value has to pass.
        boxes.Clear();
        prompts.Answer(answer);
        ign.SetValue(all);
        EXPECT_EQ(Bytes(), before) << answer;
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u) << answer;
        EXPECT_EQ(shown[0].text, "Invalid value");
        EXPECT_EQ(shown[0].caption, "Qyr Pro");
        EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    }
    boxes.Clear();
    prompts.Answer("x +* (");
    ign.ApplyFunction(all);
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Illegal function"});
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(Steps(), 0);
    // A formula whose results overflow a float: every cell keeps its value.
    boxes.Clear();
    prompts.Answer("x*100000000000000000000000000000000000000*10");
    ign.ApplyFunction(all);
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(boxes.Texts().empty());

    // A number followed by a units word uses the number; a number the cells cannot show as
    // typed (beyond the byte, a fraction, a comma that is no decimal point here) is refused
    // with the reason and every cell keeps its value.
    const struct
    {
        const char* answer;
        int raw;   // every cell after the answer
        bool told; // a box said why nothing was written
    } numbers[] = {{"12abc", 12, false}, {"  -3", 12, true}, {"+4.6e1kg", 46, false},
                   {".5", 46, true},     {"300", 46, true},  {"1,5", 46, true},
                   {"0", 0, false},      {"255", 255, false}};
    // The order of the entries matters: a refused answer is expected to leave the value of the
    // last one taken. \"-3\" leaves the 12 from \"12abc\", and \".5\", \"300\" and \"1,5\" leave
    // the 46 from \"+4.6e1kg\".
    for (const auto& n : numbers) {
        boxes.Clear();
        prompts.Answer(n.answer);
        ign.SetValue(all);
        for (int x = 0; x < 3; ++x)
            for (int y = 0; y < 3; ++y)
                EXPECT_EQ(Raw(Ign, x, y), n.raw) << n.answer;
        EXPECT_EQ(boxes.Boxes().size(), n.told ? 1u : 0u) << n.answer;
    }
    prompts.Answer("x*2+1");
    ign.ApplyFunction(all);
    // The last entry left every cell at 255, and 255 * 2 + 1 = 511 does not fit a byte. A
    // formula's result is clamped, where a typed value that is too large is refused.
    EXPECT_EQ(Raw(Ign, 1, 1), 255); // saturated at the byte's top
    prompts.Answer("5");
    // Brings the cells down from the limit so that the same formula gives a result that fits: 5 *
    // 2 + 1 = 11.
    ign.SetValue(all);
    prompts.Answer("x*2+1");
    ign.ApplyFunction(all);
    EXPECT_EQ(Raw(Ign, 2, 2), 11);
    EXPECT_EQ(State(Ign, 2, 2), CellState::Changed);
}

// Scaling a displayed value by a factor scales the raw value by the same factor, whatever unit or
// ramp the view applies. So all three views must give the same cells, even with LD0MPC set to make
// the rows differ.
TEST_F(MapOperations, PercentChangeScalesEngineeringValuesInEveryView)
{
    cal.SetByte(Ld0mpcAt, 64);
    TMapInfo& fuel = Engine(Fuel);
    const auto oldAsk = qyr::editors::SetInjectionsAsk([] { return 0; });
    for (const int view : {0, 1, 2}) {
        // The duty cycle view is entered through its own call, which uses the injections answer
        // set above; the other two are chosen by number.
        view == 2 ? fuel.ViewDutyCycle() : fuel.SetView(view);
        ASSERT_EQ(fuel.ValueView(), view);
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 8; ++y)
                SetCell(Fuel, x, y, 50 + x + y);
        // 110 means 110 % of the old value, not 110 % more. The cells are seeded again in each
        // pass because the pass before has already scaled them.
        prompts.Answer("110");
        fuel.PercentChange(Select(MapCellsSelection, 0, 7, 0, 3));
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 8; ++y) {
                const int old = 50 + x + y;
                // Rounded to nearest after scaling: 53 gives 58.3 and so 58, while 55 gives 60.5
                // and goes up to 61.
                EXPECT_EQ(Raw(Fuel, x, y), int(old * 1.1f + 0.5)) << view << " " << x << "," << y;
            }
    }
    qyr::editors::SetInjectionsAsk(oldAsk);
    EXPECT_EQ(prompts.asked.back(), qyr::editors::PercentPrompt);
}

// Percent change means the new value as a percentage of the old (110 raises by a tenth): its
// box opens on 100, which keeps every cell, under a title that says so. Results between two
// steps round the same way in every cell, and one box says so.
TEST_F(MapOperations, PercentChangeOpensOnTheValueThatKeepsTheCellsAndRoundsAlike)
{
    TMapInfo& ign = Engine(Ign);
    const MapSelection all = Select(MapCellsSelection, 0, 2, 0, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            SetCell(Ign, x, y, 10 + 3 * x + y);
    std::vector<std::optional<std::string>> presets;
    std::vector<std::string> titles;
    // Replaces the scripted prompts for one call, to record the title and the preset the box opens
    // with; ScriptedPrompts is given answers only.
    const auto old = qyr::editors::SetSelectionValueAsk(
        [&](const std::string& prompt, const std::optional<std::string>& preset) {
            titles.push_back(prompt);
            presets.push_back(preset);
            return preset; // OK on what the box opened with
        });
    ign.PercentChange(all);
    EXPECT_EQ(presets, (std::vector<std::optional<std::string>>{std::string("100")}));
    ASSERT_EQ(titles.size(), 1u);
    EXPECT_NE(titles[0].find("100 keeps"), std::string::npos) << titles[0];
    EXPECT_NE(titles[0].find("% of old"), std::string::npos) << titles[0];
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(Raw(Ign, x, y), 10 + 3 * x + y) << x << "," << y;
    EXPECT_TRUE(boxes.Texts().empty());
    // Puts the scripted prompts back, through which the 150 below is answered. The lambda refers
    // to this test's local vectors, so it must not stay installed after the test ends.
    qyr::editors::SetSelectionValueAsk(old);

    // 150 % of an odd value is half way between two steps: every such cell goes up.
    prompts.Answer("150");
    ign.PercentChange(all);
    int odd = 0;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            // The seeded value is still the old value, because the 100 % pass above changed
            // nothing. The nine cells hold 10 to 18, so four of them are odd.
            const int was = 10 + 3 * x + y;
            odd += was % 2;
            // Integer form of 1.5 times, with halves going up: 13 gives 40 / 2 = 20 for 19.5, and
            // 10 gives 31 / 2 = 15, which was exact.
            EXPECT_EQ(Raw(Ign, x, y), (3 * was + 1) / 2) << x << "," << y;
        }
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::to_string(odd) +
                                 " of the 9 cells came out between two of Ign's steps: each was "
                                 "set to the nearest step, a half step away from zero.");
    EXPECT_EQ(shown[0].icon, MsgIcon::Information);
}

// Change by an amount that is not whole steps is refused naming the nearest amounts that are,
// and the prompt stays for the user to retype; Set value's refusal likewise. Nothing is written
// until an answer is taken.
TEST_F(MapOperations, ARefusedChangeOrSetValueIsRetypedInThePromptThatStaysOpen)
{
    TMapInfo& ign = Engine(Ign);
    const MapSelection all = Select(MapCellsSelection, 0, 2, 0, 2);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            SetCell(Ign, x, y, 20 + x + y);
    // Both answers are queued before the one call: the operation takes the first, refuses it, and
    // asks again within the same run.
    prompts.Answer("0.5");
    prompts.Answer("2");
    const int steps = Steps();
    ign.Change(all);
    EXPECT_EQ(prompts.asked.size(), 2u);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "0.5 is not a whole number of Ign's steps of 1, so each cell "
                                 "would be rounded its own way: the nearest amount is 1. Nothing "
                                 "was written."});
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(Raw(Ign, x, y), 22 + x + y) << x << "," << y;
    // The refused attempt leaves no step of its own, so undo goes straight back to the values
    // before the prompt.
    EXPECT_EQ(Steps(), steps + 1);

    boxes.Clear();
    prompts.asked.clear();
    prompts.Answer("300");
    prompts.Answer("7");
    ign.SetValue(all);
    EXPECT_EQ(prompts.asked, (std::vector<std::string>{"Set selection to", "Set selection to"}));
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{
                                 "300 is out of range: Ign takes 0 to 255. Nothing was written."});
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
            EXPECT_EQ(Raw(Ign, x, y), 7) << x << "," << y;

    // Cancel after a refusal writes nothing.
    boxes.Clear();
    // Only one answer is queued. When the prompt comes back after the refusal there is none left,
    // which acts as Cancel, so the 7 stays.
    prompts.Answer("1.5");
    ign.Change(all);
    EXPECT_EQ(boxes.Texts().size(), 1u);
    EXPECT_EQ(Raw(Ign, 1, 1), 7);
}

// Rows 1 and 0 of the y axis are sites 6 and 7. Resetting states changes no value, so it makes no
// undo step and sends no change notice; only the grid of the table concerned is redrawn.
TEST_F(MapOperations, ResetSelectedStatesOnTheYAxisClearsTheTopCellsOnly)
{
    TMapInfo& fuel = Engine(Fuel);
    for (int n = 0; n < 8; ++n)
        SetTableCell(LoadTable, n, 10 + n, CellState::Changed);
    writes::Windows windows;
    windows.Table(LoadTable);
    fuel.ResetSelectedStates(Select(YAxisSelection, 0, 1, 0, 0));
    for (int n = 0; n < 8; ++n) {
        int state = -1;
        TableRaw(LoadTable, n, &state);
        EXPECT_EQ(state, n >= 6 ? CellState::Unchanged : CellState::Changed) << n;
    }
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(windows.log, writes::CallLog{"Table0.Grid"});

    // All states: the map and both axis tables.
    SetCell(Fuel, 2, 2, 9, CellState::Optimised);
    // Site 0 of Load was outside the selection above and is still Changed, so reading it
    // afterwards shows that the axis tables are cleared along with the map.
    fuel.ResetAllStates();
    EXPECT_EQ(State(Fuel, 2, 2), CellState::Unchanged);
    int state = -1;
    TableRaw(LoadTable, 0, &state);
    EXPECT_EQ(state, CellState::Unchanged);
    EXPECT_EQ(Steps(), 0);
}

// A lower MSPB makes a raw bit worth less, so the cells are raised to keep the same fuelling. The
// largest cell, 200, decides: 20 * 200 = 4000, and 4000 / 240 cut is 16, but 4000 / 16 = 250 is
// above the limit of 245. The next value, 17, gives 235 and is taken.
TEST_F(MapOperations, RescaleFindsTheSmallestMspbThatKeepsTheCellsInRange)
{
    TMapInfo& fuel = Engine(Fuel);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y)
            SetCell(Fuel, x, y, 100 + x * 10 + y * 10 > 200 ? 200 : 100 + x * 10 + y * 10);
    const auto before = Bytes();
    writes::Windows windows;
    windows.Map(Fuel);
    fuel.RescaleFuelMap();

    EXPECT_EQ(cal.ByteAt(MspbAt), 17);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y) {
            // The former value is taken from the snapshot, as the map has been rewritten by now.
            // Columns are stored one after the other, so y moves by one byte and x by eight.
            const int old = before[std::size_t(FuelAt + x * 8 + y)];
            EXPECT_EQ(Raw(Fuel, x, y), old * 20 / 17) << x << "," << y;
            EXPECT_EQ(State(Fuel, x, y), CellState::Optimised);
        }
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "Fuel map optimally rescaled");
    EXPECT_EQ(shown[0].caption, "Vo95");
    EXPECT_EQ(host.changed, 1);
    // The map's refresh, and the MSPB change's own.
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map0.Grid"), 2);
    // One step: the MSPB change and every cell.
    ASSERT_EQ(Steps(), 1);
    // The MSPB record comes first, then one for each of the 32 byte cells. They must share a step:
    // undoing the cells without MSPB, or the reverse, would change the fuelling.
    const UndoVector& step = *cal.Image().GetUndo().Step(0);
    ASSERT_EQ(step.Count(), 1u + 32u);
    EXPECT_EQ(step.At(0).kind, 0);
    EXPECT_EQ(step.At(0).before, 20);
}

// Each entry stops the search for a different reason, and each must end before the first write.
// For 20 and 240 the product 4800 / 240 gives 20 again, so there is nothing to gain. For 255 and
// 255 the result does not fit the option's byte.
TEST_F(MapOperations, RescaleThatCannotHelpWritesNothing)
{
    const struct
    {
        int mspb;
        int largest;
        const char* text;
    } cases[] = {
        {20, 240, "Fuel map is already optimal"},
        {1, 100, "Fuel map is already optimal"}, // the search starts at 1, not 0
        {0, 100, "MSPB is currently set to zero! Cannot rescale the fuel map"},
        {20, 0, "The fuel map is set to zero! Cannot rescale the fuel map"},
        {255, 255, "MSPB out of range! Cannot rescale the fuel map"}, // would need 270
    };
    TMapInfo& fuel = Engine(Fuel);
    for (const auto& c : cases) {
        boxes.Clear();
        // The largest value stands in one inner cell only, with the others at 7 or below, so the
        // search has to look through the whole map and not just its corners.
        cal.SetByte(MspbAt, uint8_t(c.mspb));
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 8; ++y)
                SetCell(Fuel, x, y, x == 1 && y == 2 ? c.largest : std::min(c.largest, 7));
        const auto before = Bytes();
        fuel.RescaleFuelMap();
        EXPECT_EQ(Bytes(), before) << c.text;
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u) << c.text;
        EXPECT_EQ(shown[0].text, c.text);
        EXPECT_EQ(shown[0].caption, "Vo95");
    }
    EXPECT_EQ(Steps(), 0);
    EXPECT_EQ(host.changed, 0);

    // A product below 240 rescales from a divisor of 1 instead of dividing by 0.
    cal.SetByte(MspbAt, 2);
    // 2 * 100 = 200, and 200 / 240 cut is 0, so the search starts from 1. There 200 / 1 is within
    // 245, so MSPB becomes 1 and the cell doubles to 200.
    SetCell(Fuel, 1, 2, 100);
    fuel.RescaleFuelMap();
    EXPECT_EQ(cal.ByteAt(MspbAt), 1);
    EXPECT_EQ(Raw(Fuel, 1, 2), 200);
}

// A read-only target is refused before any prompt or parsing, with a text chosen by the kind of
// selection. The queued answers and the valid clipboard text show that nothing else held the write
// back.
TEST_F(MapOperations, ReadOnlyTargetsAreRefusedWithTheirOwnText)
{
    const struct
    {
        int kind;
        const char* text;
    } cases[] = {
        {XAxisSelection, "The x-axis table is read-only and cannot be modified."},
        {YAxisSelection, "The y-axis table is read-only and cannot be modified."},
        {MapCellsSelection, "This map is read-only and cannot be modified."},
    };
    // Read-only items of a definition of their own.
    cal.d->SetTableCount(0);
    // The fixture's tables and maps are dropped and the indexes start again at 0. Load must be
    // added before Speed so that LoadTable and SpeedTable still name the right ones.
    cal.d->SetMapCount(0);
    for (const char* name : {"Load", "Speed"}) {
        // Made only for its address; the cell count that applies is the one set in t.Count below.
        auto table = fixture::MakeTable(name, Byte(0, name[0] == 'L' ? LoadAt : SpeedAt), 8);
        TableConst<Stdcom> t;
        t.Com = fixture::Item(name, table->Address());
        t.Com.ReadOnly = 1;
        t.Count = name[0] == 'L' ? 8 : 4;
        cal.AddTable(std::make_unique<Table<Stdcom>>(t));
    }
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Fuel", Byte(0, FuelAt));
    m.Com.ReadOnly = 1;
    m.XCount = 4;
    m.YCount = 8;
    m.XAxisKind = TableAxisKind;
    m.XAxisIndex = SpeedTable;
    m.YAxisKind = TableAxisKind;
    m.YAxisIndex = LoadTable;
    cal.AddMap(std::make_unique<Map<Stdcom>>(m));
    TMapInfo& fuel = Engine(Fuel);
    const auto before = Bytes();
    clipboardText = "1\t2";
    for (const auto& c : cases) {
        boxes.Clear();
        prompts.Answer("5");
        const MapSelection s = Select(c.kind, 0, 7, 0, 3);
        fuel.SetValue(s);
        fuel.Paste(s);
        // CanModify shows the box itself as well as returning false, so this call makes the third
        // box next to those of SetValue and Paste.
        EXPECT_FALSE(fuel.CanModify(c.kind));
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 3u) << c.text;
        for (const auto& box : shown) {
            EXPECT_EQ(box.text, c.text);
            EXPECT_EQ(box.caption, "Qyr Pro");
            EXPECT_EQ(box.icon, MsgIcon::Information);
        }
    }
    boxes.Clear();
    fuel.RescaleFuelMap();
    fuel.OptimiseFuelMap();
    // Both fuel operations work on the map's cells, so both give the map's own text.
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{cases[2].text, cases[2].text}));
    EXPECT_EQ(Bytes(), before);
    EXPECT_TRUE(prompts.asked.empty());
}

// Each operation must open one undo step, close it, notify the host once and redraw the map once,
// however many cells it writes. Put a new value-changing operation in this table to hold it to the
// same rule.
TEST_F(MapOperations, EveryValueChangingOperationIsOneStepWithOneCloseAndOneRefresh)
{
    TMapInfo& fuel = Engine(Fuel);
    fuel.SetView(1);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 8; ++y)
            SetCell(Fuel, x, y, 60 + 3 * x + 5 * y);
    const MapSelection all = Select(MapCellsSelection, 0, 7, 0, 3);
    // Rescale's MSPB change redraws the fuel map once more, as every MSPB change does.
    const struct
    {
        const char* name;
        // Null for an operation that does not prompt. The others are in the unit of view 1, so 0.2
        // and 1.5 are ms.
        const char* answer;
        std::function<void()> run;
        int grids = 1;
    } operations[] = {
        {"Paste", nullptr, [&] { fuel.Paste(all); }},
        {"Calculate", nullptr, [&] { fuel.Calculate(all); }},
        {"CalculateRows", nullptr, [&] { fuel.CalculateRows(all); }},
        {"CalculateColumns", nullptr, [&] { fuel.CalculateColumns(all); }},
        {"Change", "0.2", [&] { fuel.Change(all); }},
        {"Function", "x+3", [&] { fuel.ApplyFunction(all); }},
        {"Set", "1.5", [&] { fuel.SetValue(all); }},
        {"Percent", "90", [&] { fuel.PercentChange(all); }},
        {"Rescale", nullptr, [&] { fuel.RescaleFuelMap(); }, 2},
    };
    for (const auto& op : operations) {
        // Unequal corners and a map that is not at its optimum, so every operation changes
        // something.
        for (int x = 0; x < 4; ++x)
            for (int y = 0; y < 8; ++y)
                SetCell(Fuel, x, y, 60 + 3 * x + 5 * y + (x == 1 && y == 1 ? 9 : 0));
        clipboardText = "1\t2\t3\r\n4\t5\t6";
        // Made after the cells are seeded and anew for each operation, so that its log holds this
        // operation's redraws only.
        writes::Windows windows;
        windows.Map(Fuel);
        if (op.answer)
            prompts.Answer(op.answer);
        // Counts are compared with their values just before the run, because steps and notices add
        // up over the loop.
        const int steps = Steps();
        const int changed = host.changed;
        op.run();
        EXPECT_EQ(Steps(), steps + 1) << op.name;
        EXPECT_EQ(host.changed, changed + 1) << op.name;
        EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map0.Grid"), op.grids)
            << op.name;
        EXPECT_FALSE(cal.Image().GetUndo().HasOpenStep()) << op.name;
    }
}

// Word cells are recorded byte by byte: 256 cells make 512 records. Writing the old bytes back
// must restore the whole region, not only the map.
TEST_F(MapOperations, ASetOverTheWholeMapReplaysBackByteForByte)
{
    TMapInfo& big = Engine(Big);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            SetCell(Big, x, y, 1000 + 37 * x + 11 * y, CellState::Calibrated);
    const auto before = Bytes();
    // The two bytes of 0x1234 differ, so a write that put them in the wrong order would be seen on
    // reading back.
    prompts.Answer("4660"); // 0x1234
    big.SetValue(Select(MapCellsSelection, 0, 15, 0, 15));
    EXPECT_EQ(Raw(Big, 7, 9), 0x1234);
    ASSERT_EQ(Steps(), 1);

    // Edit > Undo: the step last record first.
    UndoVector* step = cal.Image().GetUndo().StepBack();
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(step->Count(), 512u);
    for (std::size_t i = step->Count(); i-- > 0;)
        ASSERT_TRUE(WriteRawByte(step->At(i).address, step->At(i).before));
    EXPECT_EQ(Bytes(), before);
}

// Optimise moves the shape of the fuelling over load into LD0MPC, divides the cells by the new
// ramp, then rescales with a lower MSPB. It uses a calibration of its own, because both options
// must also be tried as fields of a single byte.
TEST(MapOperationsOptimise, OptimiseWorkedByHandIsOneStepThatReplaysToTheStart)
{
    // Two load lines per column set the ramp: column 0 rises 25 -> 100 (d 75), column 1
    // 50 -> 200 (d 150). a = 112.5, h = 150, e = 37.5 * 256 / 150 = 64, so the ramp runs
    // 0.25, 0.625, 1 over the three y sites. The widest cell, 200, with MSPB 10 gives
    // u = 2000 / 240 = 8, raised to 9 (2000 / 8 = 250 is above 245).
    const struct
    {
        const char* name;
        bool sharedByte; // MSPB and LD0MPC are bit fields of one byte
        int ld0mpc;
        int newLd0mpc;
    } cases[] = {
        {"bit fields of one byte", true, 0, 64},
        {"two bytes", false, 128, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Settings settings;
        writes::Calibration cal;
        if (c.sharedByte) {
            // MSPB is the low half of the byte and LD0MPC the high half, so the 10 written below
            // sets MSPB to 10 and LD0MPC to 0. Writing one field must leave the other as it is.
            cal.AddOption("MSPB", Byte(0, 0x05), 0x0F);
            cal.AddOption("LD0MPC", Byte(0, 0x05), 0xF0);
            cal.SetByte(0x05, 10);
        } else {
            cal.AddOption("MSPB", Byte(0, 0x05));
            cal.AddOption("LD0MPC", Byte(0, 0x06));
            cal.SetByte(0x05, 10);
            cal.SetByte(0x06, uint8_t(c.ld0mpc));
        }
        cal.AddMap("Fuel", Byte(0, 0x10), 2, 3);
        const int cells[2][3] = {{25, 60, 100}, {50, 110, 200}}; // [x][y]
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 3; ++y)
                cal.SetByte(0x10 + x * 3 + y, uint8_t(cells[x][y]));
        const std::vector<uint8_t> start(cal.Image().RegionData(0).begin(),
                                         cal.Image().RegionData(0).end());
        CountingHost host;
        MessageRecorder boxes;
        const MapInfoHandle fuel =
            TMapInfo::GetMapInfo(0, CurrentCalibration(), editfixture::ServicesContext());
        ASSERT_TRUE(fuel);
        fuel->OptimiseFuelMap();

        int mspb = -1;
        int ld0mpc = -1;
        cal.Image().ReadOption(*cal.d->GetOption(0), mspb);
        cal.Image().ReadOption(*cal.d->GetOption(1), ld0mpc);
        // Option values are compared in place under their mask, not shifted down: in the shared
        // byte, 64 is the high half's 0x40 and the whole byte ends as 0x49.
        EXPECT_EQ(mspb & (c.sharedByte ? 0x0F : 0xFF), 9);
        EXPECT_EQ(ld0mpc & (c.sharedByte ? 0xF0 : 0xFF), c.newLd0mpc);
        EXPECT_EQ(fuel->Ld0mpcRaw(), c.newLd0mpc);
        // raw / ramp x 10 / 9, cut.
        const int expected[2][3] = {{111, 106, 111}, {222, 195, 222}};
        for (int x = 0; x < 2; ++x)
            for (int y = 0; y < 3; ++y) {
                EXPECT_EQ(cal.ByteAt(0x10 + x * 3 + y), expected[x][y]) << x << "," << y;
                EXPECT_EQ(cal.StateAt(0x10 + x * 3 + y), CellState::Optimised);
            }
        // The lowest cell went from 25 to 106.
        const auto shown = boxes.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        // (106 - 25) / 25 = 3.24, so 324 %. It compares the lowest value of the old map with the
        // lowest of the new one, which are not the same cell.
        EXPECT_EQ(shown[0].text, "Increase in lowest fuelling resolution is 324%");
        EXPECT_EQ(shown[0].caption, "Qyr Pro");
        EXPECT_EQ(host.changed, 1);

        ASSERT_EQ(cal.Image().GetUndo().StepCount(), 1);
        UndoVector* step = cal.Image().GetUndo().StepBack();
        ASSERT_NE(step, nullptr);
        EXPECT_EQ(step->Count(), c.sharedByte ? 8u : 8u); // two option records, six cells
        // The order matters when both options share a byte: its later record holds a value that
        // already has the first change in it. Played forwards, that half-changed byte would be the
        // one left behind.
        for (std::size_t i = step->Count(); i-- > 0;)
            ASSERT_TRUE(WriteRawByte(step->At(i).address, step->At(i).before));
        const std::vector<uint8_t> end(cal.Image().RegionData(0).begin(),
                                       cal.Image().RegionData(0).end());
        EXPECT_EQ(end, start);
    }
}

// The ramp is checked before anything is written, so bytes, undo steps and refresh count all stay
// as they were, even though the new MSPB alone would fit.
TEST(MapOperationsOptimise, ALoadRampTheOptionCannotHoldWritesNothing)
{
    // Fuel falling with load: lo 200, hi 100 gives e = 200 * 256 / 100 = 512, which no byte
    // holds; the MSPB it would go with (5) fits, but the cells would be scaled for a ramp the
    // ECU never gets.
    Settings settings;
    writes::Calibration cal;
    cal.AddOption("MSPB", Byte(0, 0x05));
    cal.AddOption("LD0MPC", Byte(0, 0x06));
    cal.AddMap("Fuel", Byte(0, 0x10), 1, 3);
    cal.SetByte(0x05, 10);
    cal.SetByte(0x10, 200);
    cal.SetByte(0x11, 150);
    cal.SetByte(0x12, 100);
    const std::vector<uint8_t> start(cal.Image().RegionData(0).begin(),
                                     cal.Image().RegionData(0).end());
    CountingHost host;
    MessageRecorder boxes;
    const MapInfoHandle fuel =
        TMapInfo::GetMapInfo(0, CurrentCalibration(), editfixture::ServicesContext());
    fuel->OptimiseFuelMap();
    const std::vector<uint8_t> end(cal.Image().RegionData(0).begin(),
                                   cal.Image().RegionData(0).end());
    EXPECT_EQ(end, start);
    // The refusal uses the same text as a rescale whose MSPB does not fit.
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"MSPB out of range! Cannot rescale the fuel map"});
    EXPECT_EQ(host.changed, 0);
    EXPECT_EQ(cal.Image().GetUndo().StepCount(), 0);
}

// With a link present, a write is queued for the ECU and reaches the image only when it is
// answered. Paste must then show and record the confirmed cells alone, leave the others queued,
// and tell the user that some are still on their way.
TEST_F(MapOperations, OnlinePasteShowsOnlyWhatTheEcuConfirmedAndDropsNothing)
{
    TMapInfo& big = Engine(Big);
    for (int x = 0; x < 16; ++x)
        for (int y = 0; y < 16; ++y)
            SetCell(Big, x, y, 500 + x + 16 * y);
    // A 2 x 2 grid resampled onto 16 x 16: 1000 at the lowest row's left, 2500 top right.
    clipboardText = "2000\t2500\r\n1000\t1500";
    const auto before = Bytes();
    std::vector<std::string> textsBefore;
    for (int r = 0; r < 16; ++r)
        for (int x = 0; x < 16; ++x) {
            std::string text;
            int state = 0;
            double value = 0;
            big.CellText(x, r, text, state, value);
            // Kept in grid order, row by row from the top, so the text of column x in row r is at
            // r * 16 + x. The check during the wait uses the same index.
            textsBefore.push_back(text);
        }

    auto link = std::make_unique<BatchLink>();
    writes::Windows windows;
    windows.Map(Big);
    int queuedAtWait = 0;
    // Called from inside Paste while it waits for the ECU, so these checks see the moment when
    // everything is queued and nothing is confirmed.
    host.onWait = [&] {
        // Nothing is applied before the ECU answers.
        EXPECT_EQ(Bytes(), before);
        for (int r = 0; r < 16; ++r)
            for (int x = 0; x < 16; ++x) {
                std::string text;
                int state = 0;
                double value = 0;
                big.CellText(x, r, text, state, value);
                EXPECT_EQ(text, textsBefore[std::size_t(r * 16 + x)]);
            }
        queuedAtWait = link->OutstandingCommands();
        // The shell's wait ends with the ECU having answered 100 commands.
        for (int i = 0; i < 100; ++i)
            link->CompleteNext();
    };
    big.Paste(Select(MapCellsSelection, 0, 15, 0, 15));

    // Two commands for each word cell: 256 * 2 = 512. The batch itself is announced in cells,
    // hence the 256 below.
    EXPECT_EQ(queuedAtWait, 512);
    EXPECT_EQ(link->begun, std::vector<int>{256});
    EXPECT_EQ(link->ended, 1);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map2.Grid"), 1);
    // Paste writes row by row from the lowest site: the first 100 are rows 0 .. 5 and four
    // cells of row 6.
    for (int i = 0; i < 256; ++i) {
        const int x = i % 16;
        const int y = i / 16;
        const bool answered = i < 100;
        // Blends 1000 to 1500 along the bottom row and adds 1000 towards the top. The last
        // confirmed cell, i = 99, is x 3, y 6: 1000 + 100 + 400 = 1500. Cells not yet answered
        // keep their seeded value and state.
        const int expected =
            answered ? int(1000 + 500 * x / 15.0 + 1000 * y / 15.0 + 0.5) : 500 + x + 16 * y;
        EXPECT_EQ(Raw(Big, x, y), expected) << x << "," << y;
        EXPECT_EQ(State(Big, x, y), answered ? CellState::Pasted : CellState::Unchanged);
    }
    const auto shown = boxes.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, std::string("Not every value has reached the ECU yet. The map shows "
                                         "the values the ECU has confirmed."));
    EXPECT_EQ(shown[0].caption, "Qyr Pro");
    EXPECT_EQ(shown[0].icon, MsgIcon::Warning);
    // The rest stays with the link window.
    EXPECT_EQ(link->queue.size(), 156u);
    // Each CompleteNext finishes a whole cell, both of its commands: 256 - 100 = 156 cells are
    // left, which is 312 commands.
    EXPECT_EQ(link->OutstandingCommands(), 312);
    ASSERT_EQ(Steps(), 1);
    // Only confirmed cells are recorded: 100 cells of two bytes each. Undo therefore has nothing
    // to take back for values that were not applied.
    EXPECT_EQ(cal.Image().GetUndo().Step(0)->Count(), 200u);
}

// The wait can end with the link gone, so the operation must not use the link it started with once
// the wait returns. Nothing was confirmed, so no byte changes, but the operation still closes with
// its one notice and shows no box.
TEST_F(MapOperations, OnlineOperationSurvivesTheLinkClosingDuringTheWait)
{
    TMapInfo& ign = Engine(Ign);
    auto link = std::make_unique<BatchLink>();
    host.onWait = [&] { link.reset(); };
    prompts.Answer("9");
    const auto before = Bytes();
    ign.SetValue(Select(MapCellsSelection, 0, 2, 0, 2));
    EXPECT_EQ(Bytes(), before);
    EXPECT_EQ(host.changed, 1);
    EXPECT_TRUE(boxes.Texts().empty());
}

// A refusal part way stops further writes, yet the closing work must still run: the batch is
// ended, the host told once and the map redrawn once. Otherwise the link would be left inside an
// open batch.
TEST_F(MapOperations, ARefusedWriteEndsTheOperationButStillClosesIt)
{
    TMapInfo& big = Engine(Big);
    BatchLink link;
    // Ten writes are accepted and the next is refused, so the queue shows both where the operation
    // stopped and the order it writes in.
    link.refuseAfter = 10;
    writes::Windows windows;
    windows.Map(Big);
    prompts.Answer("7");
    big.SetValue(Select(MapCellsSelection, 0, 15, 0, 15));
    EXPECT_EQ(link.queue.size(), 10u);
    EXPECT_EQ(host.changed, 1);
    EXPECT_EQ(link.ended, 1);
    EXPECT_EQ(std::count(windows.log.begin(), windows.log.end(), "Map2.Grid"), 1);
    // Column by column from the top: column 0, sites 15 down to 6.
    EXPECT_EQ(link.queue.front().x, 0);
    // Set value starts at the top of a column and works down, unlike Paste, which goes row by row
    // from the lowest site. Ten cells from site 15 end at site 6.
    EXPECT_EQ(link.queue.front().y, 15);
    EXPECT_EQ(link.queue.back().y, 6);
}

} // namespace
