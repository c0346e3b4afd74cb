/*
 * Tests TMapInfo, the engine that several views of one calibration map share, on small
 * calibrations built in code. TMapInfoTest supplies options, parameters, an axis table and two
 * maps; the tests write bytes, announce option changes, and read back texts, converted values and
 * axis data. Engines are reached through counted handles, so a handle must stay held while its
 * engine is in use. The chosen view is kept in the registry, which is why each engine test sets up
 * a RegistryStore before its calibration. Recording windows and readers show which views are
 * refreshed and which channels are swapped.
 */
#include "calprog/editors/TMapInfo.h"
#include "calprog/editors/EditorPrompts.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/ServicesContext.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/tests/WritesFixture.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using editfixture::RecordingReaders;
using qyr::editors::CellNumberText;
using qyr::editors::LiveReaders;
using qyr::editors::MapInfoHandle;
using qyr::editors::TMapInfo;
using qyr::os::WindowHandle;
using writes::Byte;
namespace fs = std::filesystem;

namespace {

// Option bytes.
constexpr int MspbAt = 0x00;
constexpr int Ld0mpcAt = 0x01;
constexpr int ThrottleAt = 0x02;
constexpr int XStepAt = 0x03;
// Options by index.
constexpr int Mspb = 0;
// The indexes follow the order of the AddOption calls in the TMapInfoTest constructor, so an
// option inserted before the end shifts the ones after it.
constexpr int Ld0mpc = 1;
constexpr int Throttle = 2;
constexpr int XStepOption = 3;
// Maps: "Fuel" 4 x 5 at 0x10, "Fuel Throttle" 4 x 5 at 0x30; table "Load" (5 cells) at 0x60.
constexpr int FuelAt = 0x10;
constexpr int FuelThrottleAt = 0x30;
// A map of 4 x 5 bytes takes 20 bytes, so the two maps end at 0x23 and 0x43 and the table at 0x64.
// Cells written for one item therefore never touch another.
constexpr int LoadAt = 0x60;

ComConst<Stdcom> Item(const std::string& name, const std::string& units, int low)
{
    ComConst<Stdcom> c = fixture::Item(name, Byte(0, low));
    c.Units = units;
    return c;
}

// Axis kind words.
constexpr int ConstantAxis = 0;
constexpr int OptionsAxis = 1;
constexpr int TableAxis = 2;
constexpr int StepFromOptionAxis = 0x1000 | 0x400;

// The tests fill this by position as kind, start, step, index, so the field order matters. For
// ConstantAxis, start and step are plain values; for OptionsAxis both are option indexes, and for
// StepFromOptionAxis only step is. For TableAxis, index names a table; otherwise it names a live
// parameter, with -1 for none.
struct AxisSetUp
{
    int kind = ConstantAxis;
    double start = 0;
    double step = 1;
    int index = -1;
};

std::unique_ptr<Map<Stdcom>> MakeMap(const std::string& name, int low, int x, int y,
                                     AxisSetUp xAxis, AxisSetUp yAxis)
{
    MapConst<Stdcom> m;
    m.Com = Item(name, "", low);
    m.XCount = x;
    m.YCount = y;
    m.XAxisKind = xAxis.kind;
    m.XAxisStart = xAxis.start;
    m.XAxisStep = xAxis.step;
    m.XAxisIndex = int16_t(xAxis.index);
    m.YAxisKind = yAxis.kind;
    m.YAxisStart = yAxis.start;
    m.YAxisStep = yAxis.step;
    m.YAxisIndex = int16_t(yAxis.index);
    return std::make_unique<Map<Stdcom>>(m);
}

// Every test runs on a registry store of its own.
class RegistryStore
{
public:
    // Needs a running test, because the folder name includes the current test's name. The process
    // id keeps test programs that run at the same time apart.
    RegistryStore()
    {
        dir = fs::temp_directory_path() /
              ("mapinfo-" + std::to_string(getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left behind by an earlier process with the same id would bring its stored
        // defaults into this test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The old value is copied into a string because the setenv call below may invalidate the
        // pointer from getenv.
        if (const char* old = std::getenv("QYR_REGISTRY"))
            oldRegistry = old;
        setenv("QYR_REGISTRY", (dir / "registry.db").c_str(), 1);
    }
    ~RegistryStore()
    {
        // Puts the variable back exactly as it was: a variable that was not set before is removed,
        // not set to an empty string.
        oldRegistry ? setenv("QYR_REGISTRY", oldRegistry->c_str(), 1) : unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(dir);
    }

private:
    fs::path dir;
    // Empty when the variable was not set at all, which differs from being set to an empty string.
    std::optional<std::string> oldRegistry;
};

// Returns nullopt when the registry call reports failure, so a test can tell a missing default
// from a stored number.
std::optional<int> ReadDefault(const char* name)
{
    RegFunc reg(BaseKey);
    int value = -1;
    if (!reg.ReadWriteInteger("Defaults", name, false, &value))
        return std::nullopt;
    return value;
}

// Returns void because ASSERT_TRUE can only be used in such functions. A failure here ends this
// helper but not the test that called it.
void WriteDefault(const char* name, int value)
{
    RegFunc reg(BaseKey);
    ASSERT_TRUE(reg.ReadWriteInteger("Defaults", name, true, &value));
}

// A fuel map whose x axis is engine speed (parameter 0, 0 to 6000 rpm in steps of 2000) and
// whose y axis comes from the table "Load" (positioned by parameter 1); beside it the map
// "Fuel Throttle" with throttle position (parameter 2) on its y axis.
class TMapInfoTest : public ::testing::Test
{
protected:
    // The order of the calls fixes the indexes used everywhere below: parameters RPM 0, MAP 1, TPS
    // 2, table 0 for "Load", map 0 for "Fuel" and map 1 for "Fuel Throttle".
    TMapInfoTest()
    {
        cal.AddOption("MSPB", Byte(0, MspbAt));
        cal.AddOption("LD0MPC", Byte(0, Ld0mpcAt));
        cal.AddOption("Fuel Map Throttle", Byte(0, ThrottleAt));
        cal.AddOption("X Step", Byte(0, XStepAt));
        AddParam("RPM", "rpm");
        AddParam("MAP", "kPa");
        AddParam("TPS", "%");
        TableConst<Stdcom> load;
        load.Com = Item("Load", "kPa", LoadAt);
        load.Count = 5;
        load.AxisKind = ConstantAxis;
        // The table passes on parameter 1, so the fuel map's y axis gets its live channel through
        // the table and not from the map itself.
        load.AxisIndex = 1;
        cal.AddTable(std::make_unique<Table<Stdcom>>(load));
        cal.AddMap(MakeMap("Fuel", FuelAt, 4, 5, {ConstantAxis, 0, 2000, 0}, {TableAxis, 0, 1, 0}));
        cal.AddMap(MakeMap("Fuel Throttle", FuelThrottleAt, 4, 5, {ConstantAxis, 0, 2000, 0},
                           {ConstantAxis, 0, 25, 2}));
        cal.SetByte(MspbAt, 20);
        // The load sites become 20, 40, 60, 80 and 100.
        for (int n = 0; n < 5; ++n)
            cal.SetByte(LoadAt + n, uint8_t(20 + 20 * n));
    }
    void AddParam(const std::string& name, const std::string& units)
    {
        ParamConst<Stdcom> p;
        p.Com = Item(name, units, 0);
        const int n = cal.d->ParamCount();
        // The count grows first so that slot n exists when the parameter is stored in it.
        cal.d->SetParamCount(n + 1);
        cal.d->SetParam(n, std::make_unique<Param<Stdcom>>(p));
    }
    // A cell of a byte map: x * YCount + y from its address.
    void SetCell(int at, int x, int y, int raw, int yCount = 5)
    {
        cal.SetByte(at + x * yCount + y, uint8_t(raw));
    }
    // Each call takes another use of the engine for that map, and the caller must keep the handle.
    // An index outside the maps gives an empty handle.
    MapInfoHandle Engine(int map = 0)
    {
        return TMapInfo::GetMapInfo(map, CurrentCalibration(), editfixture::ServicesContext());
    }

    // Declared before cal, so the private registry is in place before the calibration is built and
    // goes away only after the calibration is destroyed.
    RegistryStore store;
    writes::Calibration cal;
};

TEST(TMapInfo, CellNumbersShowDecimalsByMagnitude)
{
    // Below 10 there are two decimals, below 100 one, and from 100 none, with the sign ignored.
    // The size is judged before rounding: 99.96 still counts as below 100 and so reads "100.0",
    // and -9.999 reads "-10.00".
    const std::pair<double, const char*> cases[] = {
        {9.876, "9.88"},  {12.34, "12.3"}, {-150.6, "-151"},   {100.4, "100"},
        {99.96, "100.0"}, {0, "0.00"},     {-9.999, "-10.00"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(CellNumberText(value), text) << value;
}

TEST_F(TMapInfoTest, CellTextReadsTheGridRowFromTheTop)
{
    cal.Image();
    const MapInfoHandle engine = Engine();
    engine->SetView(0);
    SetCell(FuelAt, 1, 4, 123); // the top site shows in grid row 0
    cal.Image().SetByteAndState(Byte(0, FuelAt + 1 * 5 + 4), 123, CellState::Pasted);
    std::string text;
    int state = -1;
    double value = 0;
    ASSERT_TRUE(engine->CellText(1, 0, text, state, value));
    EXPECT_EQ(text, "123");
    EXPECT_EQ(state, CellState::Pasted);
    EXPECT_DOUBLE_EQ(value, 123);
    // With 4 columns and 5 rows, column 4 and row 5 are the first ones outside the grid.
    EXPECT_FALSE(engine->CellText(4, 0, text, state, value));
    EXPECT_FALSE(engine->CellText(0, 5, text, state, value));
}

TEST_F(TMapInfoTest, SessionChangeTextShowsTheChangeSinceLoading)
{
    IniMap<Stdcom>& image = cal.Image();
    image.RegionReference(0)[FuelAt + 0] = 10; // (0, 0): now 3 below
    SetCell(FuelAt, 0, 0, 7);
    image.RegionReference(0)[FuelAt + 5] = 10; // (1, 0): now 2 above
    SetCell(FuelAt, 1, 0, 12);
    const MapInfoHandle engine = Engine();
    std::string text;
    int state = -1;
    double value = 0;
    // Grid row 4 is y site 0. The difference is in raw counts although the engine starts in the
    // pulse-width view: 7 - 10 gives -3, where a pulse width would give -0.06.
    ASSERT_TRUE(engine->SessionChangeText(0, 4, text, state, value));
    EXPECT_EQ(text, "-3.00");
    EXPECT_DOUBLE_EQ(value, -3);
    ASSERT_TRUE(engine->SessionChangeText(1, 4, text, state, value));
    EXPECT_EQ(text, "2.00");
    // This cell was not touched, so its current byte equals the reference and an equals sign
    // stands in for a zero.
    ASSERT_TRUE(engine->SessionChangeText(2, 4, text, state, value));
    EXPECT_EQ(text, "=");
    EXPECT_EQ(value, 0);
}

TEST_F(TMapInfoTest, PulseWidthFollowsMspbAndTheLoadRamp)
{
    cal.Image();
    const MapInfoHandle engine = Engine();
    ASSERT_EQ(engine->ValueView(), 1); // no stored default: the pulse width
    // Pairs of LD0MPC byte and expected width in the bottom row. The full width is 100 counts * 20
    // / 1000 = 2.0. A byte of 64 scales it by 64 / 256 to 0.5, while both 0 and 255 leave it
    // unscaled.
    const std::pair<int, double> ramps[] = {{0, 2.0}, {255, 2.0}, {64, 0.5}};
    for (const auto& [ld0mpc, pulseWidth] : ramps) {
        cal.SetByte(Ld0mpcAt, uint8_t(ld0mpc));
        // The byte must be written before the change is announced, so that the engine picks up the
        // new value.
        OptionChanged(Ld0mpc);
        EXPECT_EQ(engine->Ld0mpcRaw(), ld0mpc);
        EXPECT_NEAR(engine->ToView(0, 0, 100), pulseWidth, 1e-9) << ld0mpc;
        EXPECT_NEAR(engine->ToView(0, 4, 100), 2.0, 1e-9) << "the top row has no ramp";
    }
}

TEST_F(TMapInfoTest, DutyCycleScalesByEngineSpeedAndInjections)
{
    cal.Image();
    const MapInfoHandle engine = Engine();
    // The site is 0 + 3 * 2000 = 6000 rpm, where one revolution lasts 10 ms. A pulse of 2 ms once
    // per revolution is then 20 percent, which is the factor 10 used below.
    const double pulseWidth = engine->ToView(3, 2, 100); // 6000 rpm at x site 3
    const double factors[] = {0.5, 1, 2};
    for (int code = 0; code < 3; ++code) {
        const auto old = qyr::editors::SetInjectionsAsk([code] { return code; });
        engine->ViewDutyCycle();
        qyr::editors::SetInjectionsAsk(old);
        EXPECT_EQ(engine->ValueView(), 2);
        EXPECT_NEAR(engine->ToView(3, 2, 100), pulseWidth * 10 * factors[code], 1e-9) << code;
        EXPECT_EQ(ReadDefault("FuelMapDefault"), 2);
        EXPECT_EQ(ReadDefault("DutyCycleDefault"), code);
    }
    // Cancel changes nothing.
    engine->SetView(1);
    engine->ViewDutyCycle();
    EXPECT_EQ(engine->ValueView(), 1);
    // Code 2 is left from the last round of the loop; a cancelled question keeps both the view and
    // the code.
    EXPECT_EQ(engine->InjectionsCode(), 2);
}

TEST_F(TMapInfoTest, FromViewInvertsToViewOrReportsNoInverse)
{
    cal.Image();
    cal.SetByte(Ld0mpcAt, 64);
    const MapInfoHandle engine = Engine();
    const auto old = qyr::editors::SetInjectionsAsk([] { return 0; });
    for (const int view : {1, 2}) {
        view == 1 ? engine->SetView(1) : engine->ViewDutyCycle();
        for (const int y : {0, 2, 4})
            for (const double v : {1.0, 87.0, 255.0}) {
                const auto back = engine->FromView(3, y, engine->ToView(3, y, v));
                ASSERT_TRUE(back.has_value());
                // The tolerance grows with the value because FromView hands back a float, which
                // holds about seven digits.
                EXPECT_NEAR(*back, v, v * 1e-6) << view << " " << y;
            }
        // An engine speed of 0 (x site 0) has no inverse in the duty-cycle view only.
        EXPECT_EQ(engine->FromView(0, 0, 1.0).has_value(), view == 1);
    }
    // With 0 microseconds per count every cell converts to 0, so both views lose their inverse,
    // even at 6000 rpm.
    cal.SetByte(MspbAt, 0);
    for (const int view : {1, 2}) {
        view == 1 ? engine->SetView(1) : engine->ViewDutyCycle();
        ASSERT_EQ(engine->ValueView(), view);
        EXPECT_EQ(engine->ToView(3, 2, 100), 0);
        EXPECT_FALSE(engine->FromView(3, 2, 1.0).has_value()) << view;
    }
    qyr::editors::SetInjectionsAsk(old);
    engine->SetView(0);
    // The raw view hands the value through unchanged, so it has an inverse even while MSPB is 0.
    EXPECT_EQ(engine->FromView(3, 2, 42.0), 42.0f);
}

TEST_F(TMapInfoTest, ViewsShareOneEngineThatLivesWhileUsed)
{
    cal.Image();
    MapInfoHandle first = Engine();
    MapInfoHandle second = Engine();
    ASSERT_TRUE(first);
    EXPECT_EQ(first.get(), second.get());
    EXPECT_EQ(MapInfos()[0], first.get());
    EXPECT_EQ(first->UseCount(), 2);
    EXPECT_TRUE(first->IsFuelMap());
    EXPECT_EQ(first->MspbOption(), Mspb);
    EXPECT_EQ(first->Ld0mpcOption(), Ld0mpc);
    first->SetView(0);
    // A plain pointer adds no use. It may be followed only while first still holds the engine, and
    // it is not touched after first is reset.
    TMapInfo* const shared = first.get();
    second.Reset();
    EXPECT_EQ(MapInfos()[0], shared);
    EXPECT_EQ(shared->UseCount(), 1);
    first.Reset();
    EXPECT_EQ(MapInfos()[0], nullptr);
    first.Reset(); // an empty handle lets go of nothing

    // A new view makes a fresh engine that reads the stored view again.
    MapInfoHandle fresh = Engine();
    EXPECT_EQ(fresh->ValueView(), 0);
    // The last handle has to go before the default is changed, because a living engine would be
    // shared again and would not read the store.
    fresh.Reset();
    WriteDefault("FuelMapDefault", 7); // not a view: the default
    fresh = Engine();
    EXPECT_EQ(fresh->ValueView(), 1);
    fresh.Reset();

    // Only the fuel map has a value view; indexes outside the maps give no engine.
    const MapInfoHandle other = Engine(1);
    EXPECT_FALSE(other->IsFuelMap());
    EXPECT_EQ(other->ValueView(), 0);
    EXPECT_EQ(other->MspbOption(), -1);
    // The fixture has two maps, so 2 is the first index past the end.
    EXPECT_FALSE(Engine(2));
    EXPECT_FALSE(Engine(-1));
}

TEST(TMapInfo, WithoutMspbTheFuelMapShowsRawValues)
{
    // Built before the calibration, as in the fixture, so that a view stored by another run cannot
    // decide the starting view.
    RegistryStore store;
    writes::Calibration cal;
    cal.AddMap("Fuel", Byte(0, 0x10), 2, 2);
    cal.Image();
    const MapInfoHandle engine =
        TMapInfo::GetMapInfo(0, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(engine->MspbOption(), -1);
    EXPECT_EQ(engine->ValueView(), 0);
    // Without the option there is no factor to convert with, so the request for the pulse width is
    // ignored.
    engine->SetView(1);
    EXPECT_EQ(engine->ValueView(), 0);
}

TEST(TMapInfo, FindsMspbUnderItsOldestName)
{
    RegistryStore store;
    writes::Calibration cal;
    // An unrelated option takes index 0, so finding 1 below shows that the search went by name and
    // did not just take the first option.
    cal.AddOption("Idle", Byte(0, 0));
    cal.AddOption("Inj MicroSec/Bit", Byte(0, 1));
    cal.AddMap("Fuel", Byte(0, 0x10), 2, 2);
    cal.Image();
    const MapInfoHandle engine =
        TMapInfo::GetMapInfo(0, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(engine->MspbOption(), 1);
    EXPECT_EQ(engine->ValueView(), 1);
}

TEST_F(TMapInfoTest, ANonZeroThrottleOptionEditsTheFuelThrottleMap)
{
    cal.SetByte(ThrottleAt, 1);
    const MapInfoHandle engine = Engine();
    EXPECT_EQ(engine->DataMapIndex(), 1);
    // The name stays that of the map the engine was asked for; only cells, y title and y channel
    // come from the data map.
    EXPECT_EQ(engine->MapName(), "Fuel");
    EXPECT_EQ(engine->YTitle(), "TPS (%)");
    EXPECT_EQ(engine->YChannel(), 2);
    EXPECT_EQ(engine->XTitle(), "RPM (rpm)");
    // Site y 4 is the top row, so this byte at 0x34 appears in grid row 0. The same cell of "Fuel"
    // is not written.
    SetCell(FuelThrottleAt, 0, 4, 77);
    std::string text;
    int state = 0;
    double value = 0;
    engine->SetView(0);
    ASSERT_TRUE(engine->CellText(0, 0, text, state, value));
    EXPECT_EQ(text, "77.0");
}

TEST_F(TMapInfoTest, ThrottleOptionWrittenToZeroSwitchesBackAndResubscribes)
{
    cal.SetByte(ThrottleAt, 1);
    writes::Windows windows;
    windows.Map(0)->handle = 11;
    windows.MapGraph(0)->handle = 12;
    windows.MapSlice(0); // subscribes nothing
    RecordingReaders readers;
    const MapInfoHandle engine = Engine();
    ASSERT_EQ(engine->DataMapIndex(), 1);

    // The second round has the reader server refuse each add and remove. The engine must end in
    // the same state and make the same calls either way.
    for (const bool refuse : {false, true}) {
        SCOPED_TRACE(refuse);
        readers.refuseAdd = readers.refuseRemove = refuse;
        readers.Clear();
        windows.log.clear();
        cal.SetByte(ThrottleAt, 0);
        OptionChanged(Throttle); // the model calls every engine
        EXPECT_EQ(engine->DataMapIndex(), 0);
        EXPECT_EQ(engine->YTitle(), "Load (kPa)");
        EXPECT_EQ(engine->YChannel(), 1); // kept whatever the server said
        // Only the y channel changed (TPS to MAP); x stays on RPM.
        EXPECT_EQ(readers.calls,
                  (std::vector<std::string>{"remove 1 2", "add 1 1", "remove 1 2", "add 1 1"}));
        // Each window with a handle gets its own pair of remove and add, first the map grid and
        // then the graph.
        EXPECT_EQ(readers.windows, (std::vector<WindowHandle>{11, 11, 12, 12}));
        for (const char* call :
             {"Map0.AxisTitles", "Map0.YGrid", "MapGraph0.Graph", "MapSlice0.Redraw"})
            EXPECT_NE(std::find(windows.log.begin(), windows.log.end(), call), windows.log.end())
                << call;

        // And back again.
        readers.calls.clear();
        // Writing 3 and not 1 shows that any value other than 0 selects the throttle map. It also
        // returns the engine to the state the next round starts from.
        cal.SetByte(ThrottleAt, 3);
        engine->OptionChanged(Throttle);
        EXPECT_EQ(engine->DataMapIndex(), 1);
        EXPECT_EQ(readers.calls.size(), 4u);
    }
    // Other options and other engines leave the data map alone.
    cal.SetByte(ThrottleAt, 0);
    // The throttle byte is already 0 here, but a notice about another option does not make the
    // engine choose its data map again.
    engine->OptionChanged(Mspb);
    EXPECT_EQ(engine->DataMapIndex(), 1);
}

TEST_F(TMapInfoTest, SetViewTellsEachViewOnceAndStoresTheDefault)
{
    writes::Windows windows;
    windows.MapViews(0);
    const MapInfoHandle engine = Engine();
    // A new engine starts in view 1, so view 0 is set first to make the later call a real change.
    // The log is then cleared to hold only that change.
    engine->SetView(0);
    windows.log.clear();
    engine->SetView(1);
    EXPECT_EQ(windows.log, (writes::CallLog{"Map0.Caption", "MapGraph0.ViewChanged",
                                            "MapSlice0.ShowValueView"}));
    EXPECT_EQ(ReadDefault("FuelMapDefault"), 1);
}

TEST_F(TMapInfoTest, AxesTakeTitlesChannelsAndReadOnlyFlagsFromTheMap)
{
    // Map 2: x a live parameter with a constant step, no y item.
    cal.AddMap(MakeMap("Ign", 0x80, 3, 2, {ConstantAxis, 500, 250, 0}, {ConstantAxis, 0, 1, -1}));
    // Map 3: x step held by option 3.
    cal.AddMap(MakeMap("Boost", 0x90, 3, 2, {StepFromOptionAxis, 10, XStepOption, 0},
                       {ConstantAxis, 0, 1, 1}));
    // Map 4: start and step held by options the definition does not have.
    cal.AddMap(MakeMap("Lost", 0xA0, 3, 2, {OptionsAxis, -1, -1, 0}, {OptionsAxis, 0, 99, 1}));
    // Option 3 supplies the step of map 3, so its x sites are 10, 50 and 90.
    cal.SetByte(XStepAt, 40);
    cal.Image();

    const MapInfoHandle ign = Engine(2);
    EXPECT_TRUE(ign->XAxisReadOnly());
    EXPECT_EQ(ign->XTitle(), "RPM (rpm)");
    EXPECT_EQ(ign->XUnits(), "rpm");
    EXPECT_EQ(ign->XChannel(), 0);
    EXPECT_EQ(ign->YChannel(), -1);
    // With parameter index -1 the axis has no live channel, and a general title with empty units
    // takes its place.
    EXPECT_EQ(ign->YTitle(), "Site");
    EXPECT_EQ(ign->YUnits(), "");
    EXPECT_FALSE(ign->MapReadOnly());
    double value = 0;
    std::string text;
    bool editable = true;
    int state = -1;
    ASSERT_TRUE(ign->XSiteText(2, value, text, editable, state));
    // Start 500 plus 2 steps of 250.
    EXPECT_EQ(text, "1000");
    EXPECT_FALSE(editable);
    EXPECT_EQ(state, 0);

    const MapInfoHandle boost = Engine(3);
    EXPECT_FALSE(boost->XAxisReadOnly());
    ASSERT_TRUE(boost->XSiteText(2, value, text, editable, state));
    EXPECT_DOUBLE_EQ(value, 90);
    EXPECT_TRUE(editable); // the step, at a site above 0
    ASSERT_TRUE(boost->XSiteText(0, value, text, editable, state));
    // Site 0 is the start alone, whatever the step is, so editing the step could not change it.
    EXPECT_FALSE(editable); // a constant start

    const MapInfoHandle lost = Engine(4);
    EXPECT_TRUE(lost->XAxisReadOnly());
    // One missing option is enough: on this axis the start names option 0, which exists, and the
    // step names 99, which does not.
    EXPECT_TRUE(lost->YAxisReadOnly());
    for (const int n : {0, 2}) {
        ASSERT_TRUE(lost->XSiteText(n, value, text, editable, state));
        // Missing options count as 0, so each site falls on 0 instead of the call failing.
        EXPECT_EQ(value, 0);
        EXPECT_FALSE(editable);
    }
}

TEST_F(TMapInfoTest, AnAxisTableGivesTheSitesAndTheGridRowsCountFromTheTop)
{
    cal.Image();
    const MapInfoHandle engine = Engine();
    EXPECT_EQ(engine->YTitle(), "Load (kPa)");
    EXPECT_EQ(engine->YCount(), 5);
    EXPECT_FALSE(engine->YAxisReadOnly());
    // The last table entry changes from 100 to 120 and carries a state, so both the value and the
    // state must come from the table's own byte.
    cal.Image().SetByteAndState(Byte(0, LoadAt + 4), 120, CellState::Changed);
    double value = 0;
    std::string text;
    bool editable = false;
    int state = -1;
    ASSERT_TRUE(engine->YSiteText(0, value, text, editable, state));
    EXPECT_EQ(text, "120");
    EXPECT_TRUE(editable);
    EXPECT_EQ(state, CellState::Changed);
    // The last grid row shows the first table entry, 20.
    ASSERT_TRUE(engine->YSiteText(4, value, text, editable, state));
    EXPECT_EQ(text, "20");
    EXPECT_FALSE(engine->YSiteText(5, value, text, editable, state));
}

TEST(TMapInfo, AOneRowMapHasNoLoadRamp)
{
    RegistryStore store;
    writes::Calibration cal;
    cal.AddOption("MSPB", Byte(0, 0));
    cal.AddOption("LD0MPC", Byte(0, 1));
    cal.AddMap("Fuel", Byte(0, 0x10), 4, 1);
    cal.SetByte(0, 20);
    // On a map with more rows, 64 would cut the bottom row to a quarter, from 2.0 to 0.5. With a
    // single row, the bottom row is also the top row, which has no ramp, so the factor stays 1.
    cal.SetByte(1, 64);
    const MapInfoHandle engine =
        TMapInfo::GetMapInfo(0, CurrentCalibration(), editfixture::ServicesContext());
    EXPECT_EQ(engine->RowFactor(1.0, 0), 1.0);
    EXPECT_NEAR(engine->ToView(0, 0, 100), 2.0, 1e-9);
    EXPECT_NEAR(*engine->FromView(0, 0, 2.0), 100.0f, 1e-4);
}

TEST_F(TMapInfoTest, ChangeInjectorsOpensTheWindowForTheEnginesDefinition)
{
    const Ini<Stdcom>* opened = nullptr;
    const auto old = qyr::editors::SetInjectorChangesOpen(
        [&](qyr::editors::EditorHost*, const CalibrationRef&, const Ini<Stdcom>& definition) {
            opened = &definition;
        });
    const MapInfoHandle engine = Engine();
    engine->ChangeInjectors();
    EXPECT_EQ(opened, cal.d);
    qyr::editors::SetInjectorChangesOpen(old);
}

} // namespace
