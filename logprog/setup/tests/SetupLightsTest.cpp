// Lights and log conditions: their cells, the comparison toggle, the lights made on showing,
// and the raw limits a Zoki save computes through each kind of sensor.
#include "logprog/setup/tests/SetupFixture.h"

#include "logprog/setup/SetupLights.h"

namespace qyr::logsetup::test {
namespace {

namespace vlm = logmodel::vlm;

// Adds access to light conditions on top of the shared session. A light is an item whose Token
// children are its conditions, so reaching one takes two nested opens.
class SetupLights : public SetupSessionTest
{
protected:
    // Condition (0 or 1) of light number light (1-based).
    template <class Work> void AtCondition(int light, int condition, Work work)
    {
        // The work runs with the cursor on the condition, and the closes go inner first. If the
        // condition is absent, the assertion leaves just this lambda, so Put still closes the
        // light.
        Put(item::Light, light - 1, [&] {
            ASSERT_TRUE(vlm::OpenItem(item::Token, condition, -1));
            work();
            vlm::CloseItem(-1);
        });
    }
    void SetCondition(int light, int condition, const std::string& output, double limit)
    {
        AtCondition(light, condition, [&] {
            vlm::PutText(value::Name, output, -1);
            vlm::PutF64(lightvalue::Limit, limit, -1);
        });
    }
    int RawLimit(int light, int condition)
    {
        // A missing value is reported as -1, which keeps it apart from a computed raw limit of 0.
        uint16_t raw = 0;
        bool has = false;
        AtCondition(light, condition, [&] { has = vlm::GetU16(lightvalue::RawLimit, raw, -1); });
        return has ? raw : -1;
    }
    // The raw limit light 1 gets for limit through output's sensor.
    int RawFor(const std::string& output, double limit)
    {
        // Each call overwrites condition 0 of light 1 and recomputes, so one light serves many
        // cases. EnsureLights must have made that light before.
        SetCondition(1, 0, output, limit);
        ComputeLightLimits(model);
        return RawLimit(1, 0);
    }
    // A scalar whose reading is raw * multiplier + offset. Computing a limit runs this backwards:
    // with 0.5 and 10, a limit of 60 gives (60 - 10) / 0.5 = 100.
    int LinearSensor(const std::string& name, double multiplier, double offset,
                     uint8_t resolution = 0)
    {
        const int index = Scalar(name, resolution);
        Put(item::Scalar, index, [&] {
            vlm::PutF64(value::Multiplier, multiplier, -1);
            vlm::PutF64(value::Offset, offset, -1);
        });
        return index;
    }
};

TEST_F(SetupLights, EnsureLightsMakesTheLoggersCount)
{
    for (const auto& [type, count] : {std::pair{logger::ZokiL1, 16},
                                      {logger::Zoki, 8},
                                      {logger::Xune, 16},
                                      {logger::Sefa, 8}}) {
        // Each round makes a new setup, so the previous round's session is closed first. TearDown
        // closes the last one.
        if (model.Session >= 0)
            vlm::CloseSession(model.Session);
        New(type);
        // A light of one condition gets two more; the others get two.
        ASSERT_TRUE(vlm::InsertItemBlocks(item::Light, 1, -1));
        // This light has a single condition before EnsureLights runs. It gains a full pair and
        // ends with three, instead of being topped up to two.
        Put(item::Light, 0, [] { vlm::InsertItemBlocks(item::Token, 1, -1); });
        EnsureLights(model);
        EXPECT_EQ(vlm::GetItemCount(item::Light, -1), count) << type;
        Put(item::Light, 0, [] { EXPECT_EQ(vlm::GetItemCount(item::Token, -1), 3); });
        Put(item::Light, count - 1, [] { EXPECT_EQ(vlm::GetItemCount(item::Token, -1), 2); });
        // The repeat must be harmless, as lights are made on showing: a light that already has
        // three conditions gains none, and the number of lights stays.
        EnsureLights(model); // nothing more the second time
        EXPECT_EQ(vlm::GetItemCount(item::Light, -1), count);
        Put(item::Light, 0, [] { EXPECT_EQ(vlm::GetItemCount(item::Token, -1), 3); });
    }
}

TEST_F(SetupLights, CellsOfBothGrids)
{
    New(logger::Zoki);
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 3, 1), "-"); // no light yet
    EnsureLights(model);
    EXPECT_EQ(cells.Columns(SetupPage::Lights),
              (std::vector<std::string>{"Light", "Output", "<>", "Limit", "With", "Output", "<>",
                                        "Limit"}));
    // Row 0 of the log grid is its header. The rows below are a window on the last lights: row 2
    // is light 7 and row 3 is light 8, an offset of five.
    EXPECT_EQ(cells.CellText(SetupPage::Log, 0, 0), "Condition");
    EXPECT_EQ(cells.CellText(SetupPage::Log, 3, 0), "Log On");
    std::vector<std::string> row;
    for (int c = 0; c < 8; ++c)
        row.push_back(cells.CellText(SetupPage::Lights, 2, c));
    // A fresh light has an empty output, a "<" comparison and a limit of 0. The second condition's
    // three columns show "-" because nothing is combined yet.
    EXPECT_EQ(row, (std::vector<std::string>{"2", "", "<", "0", "NONE", "-", "-", "-"}));

    // The log row "Stop" is light 7, written through either grid.
    cells.WriteValue(SetupPage::Log, 2, 3, 12.5);
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 7, 3), "12.5");
    // The caller supplies the entries that were on offer, and index 0 picks from them. The chosen
    // text becomes the condition's output name, though no output called Speed exists in this
    // setup.
    const auto outputs = std::vector<ComboEntry>{{"Speed", 107}};
    cells.WriteCombo(SetupPage::Lights, 7, 1, 0, outputs);
    EXPECT_EQ(cells.CellText(SetupPage::Log, 2, 1), "Speed");

    // Condition 1 shows only while condition 0 is combined with it.
    SetCondition(4, 1, "Revs", 6000);
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 5), "-");
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 7), "-");
    // Entry 2 of the combination list is "OR", after "NONE" and "AND". Once it is set, the values
    // stored earlier appear.
    cells.WriteCombo(SetupPage::Lights, 4, 4, 2, cells.FillCombo(6));
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 4), "OR");
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 5), "Revs");
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 7), "6000");
    // A stored code outside the list reads as "Error" instead of failing.
    AtCondition(4, 0, [] { vlm::PutU8(lightvalue::Combination, 7, -1); });
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 4, 4), "Error");

    // Editors: output combos, the combination combo, limits; none on the comparison. The second
    // condition's take none while it shows "-" (a limit typed there was written unseen).
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 1), (CellChoice{CellEditor::Combo, 4}));
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 3), (CellChoice{CellEditor::Float}));
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 5), CellChoice{});
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 7), CellChoice{});
    // Light 4 still holds the combination 7 here, and its second condition takes editors all the
    // same. Light 1, which is uncombined, gets none in these columns.
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 4, 5), (CellChoice{CellEditor::Combo, 4}));
    EXPECT_EQ(cells.EditorFor(SetupPage::Log, 1, 4), (CellChoice{CellEditor::Combo, 6}));
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 4, 7), (CellChoice{CellEditor::Float}));
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 2), CellChoice{});
    EXPECT_EQ(cells.EditorFor(SetupPage::Lights, 1, 0), CellChoice{});
}

TEST_F(SetupLights, DoubleClickTogglesTheComparison)
{
    New(logger::Zoki);
    EnsureLights(model);
    model.Saved = true;
    // A new condition compares with "<", stored as 1. The toggle switches between 1 and 2, and it
    // counts as an edit.
    ASSERT_TRUE(cells.ToggleFlag(SetupPage::Lights, 1, 2));
    uint8_t comparison = 0;
    AtCondition(1, 0, [&] { vlm::GetU8(lightvalue::Comparison, comparison, -1); });
    EXPECT_EQ(comparison, 2);
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 1, 2), ">");
    EXPECT_FALSE(model.Saved);
    ASSERT_TRUE(cells.ToggleFlag(SetupPage::Lights, 1, 2));
    AtCondition(1, 0, [&] { vlm::GetU8(lightvalue::Comparison, comparison, -1); });
    EXPECT_EQ(comparison, 1);
    EXPECT_EQ(cells.CellText(SetupPage::Lights, 1, 2), "<");
    // Column 6 is condition 1 (of light 8 through the log grid); other columns do nothing.
    ASSERT_TRUE(cells.ToggleFlag(SetupPage::Log, 3, 6));
    AtCondition(8, 1, [&] { vlm::GetU8(lightvalue::Comparison, comparison, -1); });
    EXPECT_EQ(comparison, 2);
    EXPECT_FALSE(cells.ToggleFlag(SetupPage::Lights, 1, 3));
}

TEST_F(SetupLights, RawLimitsThroughEachSensor)
{
    New(logger::Zoki);
    EnsureLights(model);
    LinearSensor("Half", 0.5, 10);
    // Resolution code 3 multiplies the raw value by 4, so the limit of 60 that gives 100 through
    // Half gives 400 here.
    LinearSensor("Coarse", 0.5, 10, 3); // "8x4"
    // With multiplier 1 and offset 0 the limit reaches the rounding and clamping steps unchanged.
    LinearSensor("Unit", 1, 0);
    // A zero multiplier cannot be inverted, so the raw limit falls back to 0.
    LinearSensor("Zero", 0, 0);
    const int table = Append(item::FunctionTable, "Curve");
    // The three points map 0, 1000 and 2000 to 0, 10 and 30. The two segments have different
    // slopes, so a lookup in the wrong one gives a wrong result.
    Put(item::FunctionTable, table, [] {
        ASSERT_TRUE(vlm::InsertItemBlocks(item::TablePoint, 3, -1));
        for (const auto& [k, in, out] : {std::tuple{0, 0, 0.0}, {1, 1000, 10.0}, {2, 2000, 30.0}}) {
            ASSERT_TRUE(vlm::OpenItem(item::TablePoint, k, -1));
            vlm::PutU16(1025, uint16_t(in), -1);
            vlm::PutF64(1031, out, -1);
            vlm::CloseItem(-1);
        }
    });
    Append(item::Bitmask, "Bits");
    for (const char* sensor : {"Half", "Coarse", "Unit", "Zero"})
        Output(std::string("Out ") + sensor, "", sensor, NoRecord);
    Append(item::Output, "Out Curve", {{SensorRef, item::FunctionTable, "Curve"}});
    Append(item::Output, "Out Bits", {{SensorRef, item::Bitmask, "Bits"}});
    Append(item::Output, "Out None");

    // On the curve, 20 is halfway between 10 and 30 and gives 1500. Above 30 the last segment is
    // extended at 50 raw steps per unit, so 40 gives 2500. Through Unit, results are held to
    // 0..65535 and halves go to the even number: 2.5 gives 2 and 3.5 gives 4. A bitmask or a
    // missing sensor gives 0.
    const struct
    {
        const char* output;
        double limit;
        int raw;
    } cases[] = {
        {"Out Half", 60, 100},      {"Out Coarse", 60, 400}, {"Out Curve", 20, 1500},
        {"Out Curve", 40, 2500},    {"Out Curve", 50, 3000}, {"Out Unit", -5, 0},
        {"Out Unit", 70000, 65535}, {"Out Unit", 2.5, 2},    {"Out Unit", 3.5, 4},
        {"Out Zero", 60, 0},        {"Out Bits", 60, 0},     {"Out None", 60, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RawFor(c.output, c.limit), c.raw) << c.output << " " << c.limit;
}

TEST_F(SetupLights, ConditionWithoutOutputKeepsItsRawLimit)
{
    New(logger::Zoki);
    EnsureLights(model);
    LinearSensor("Coarse", 0.5, 10, 3);
    Output("Out", "", "Coarse", NoRecord);
    SetCondition(1, 0, "Out", 60);
    SetCondition(1, 1, "Gone", 60);
    // The output "Gone" does not exist, so nothing can be computed for this condition. The 77 put
    // here must survive, while condition 0 of the same light is still updated to 400.
    AtCondition(1, 1, [] { vlm::PutU16(lightvalue::RawLimit, 77, -1); });
    SetCondition(2, 0, "Gone", 60);
    ComputeLightLimits(model);
    EXPECT_EQ(RawLimit(1, 0), 400);
    EXPECT_EQ(RawLimit(1, 1), 77);
    EXPECT_EQ(RawLimit(2, 0), -1); // a new light's stays absent
}

TEST_F(SetupLights, OnlyZokiSavesComputeRawLimits)
{
    for (const auto& [type, computed] : {std::pair{logger::Sefa, false}, {logger::Zoki, true}}) {
        if (model.Session >= 0)
            vlm::CloseSession(model.Session);
        New(type);
        EnsureLights(model);
        LinearSensor("Half", 0.5, 10);
        Output("Out", "", "Half", NoRecord);
        SetCondition(1, 0, "Out", 60);
        // The host returns no file name, so nothing more than the work done ahead of the dialog
        // can be observed. That is enough to see whether the limits were computed: 100 for Zoki,
        // and no value at all for Sefa.
        ops.SaveSetup(); // the dialog is cancelled; the limits come first
        EXPECT_EQ(RawLimit(1, 0), computed ? 100 : -1) << type;
    }
}

} // namespace
} // namespace qyr::logsetup::test
