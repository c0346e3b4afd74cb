/*
 * Checks how stored settings and option values reach the user scalars of a calibration, and which
 * items and windows follow a scalar. The fixture points QYR_REGISTRY at a fresh file, which the
 * code under test and the fixture's own handle both use. A settings test builds a Calibration,
 * writes values with Set or SetFloat, calls LoadUserScalarSettings and then reads the User
 * objects. The later tests feed variable scalars from image bytes, log the window refreshes, and
 * query which tables and maps depend on a scalar.
 */
#include "calprog/model/UserScalarSettings.h"

#include "calprog/model/RegFunc.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/tests/WritesFixture.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <unistd.h>

using namespace qyr::model;

namespace fs = std::filesystem;
using namespace writes;
using qyr::os::RegistryValue;

namespace {

// Parent of the keys of every ECU type. Deleting it clears what an earlier case in the same test
// stored.
const std::string kScalars = std::string(BaseKey) + "\\User Scalars2";

// Every test runs on a store of its own, named by QYR_REGISTRY.
class UserScalarSettings : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and test name keep test processes that run side by side apart. The folder
        // may still be left from an earlier process with the same id, so it is removed before it
        // is created.
        dir_ = fs::temp_directory_path() /
               ("userscalars-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The text is copied at once, because the pointer from getenv need not stay valid after
        // the setenv below.
        if (const char* old = std::getenv("QYR_REGISTRY"))
            oldRegistry_ = old;
        path_ = (dir_ / "registry.db").string();
        setenv("QYR_REGISTRY", path_.c_str(), 1);
    }
    void TearDown() override
    {
        // Closes the fixture's handle on the database before its folder is deleted.
        store_.reset();
        // A variable that was not set before is removed again rather than set to an empty text,
        // which getenv would report as present.
        oldRegistry_ ? setenv("QYR_REGISTRY", oldRegistry_->c_str(), 1) : unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(dir_);
    }

    // Opens the store on first use and keeps that handle until TearDown. Tests use it both to
    // plant values and to see what the code under test wrote to the same file.
    qyr::os::Registry& Store()
    {
        if (!store_)
            store_ = std::make_unique<qyr::os::Registry>(path_);
        return *store_;
    }
    // The key of a scalar of the test definition's type.
    static std::string KeyOf(const std::string& scalar)
    {
        return kScalars + "\\ECU TEST\\" + scalar;
    }
    // Takes a path below BaseKey, since RegFunc already holds that part, whereas KeyOf returns the
    // whole path. Going through RegFunc stores the number in the form that ReadWriteFloat itself
    // uses.
    void SetFloat(const std::string& scalar, const char* name, double value)
    {
        RegFunc reg(BaseKey);
        reg.ReadWriteFloat("User Scalars2\\ECU TEST\\" + scalar, name, true, &value);
    }
    // Writes the value with whatever type it has, so a test can also store a type that the loader
    // does not expect under that name.
    void Set(const std::string& scalar, const char* name, const RegistryValue& value)
    {
        Store().WriteValue(KeyOf(scalar), name, value);
    }

    fs::path dir_;
    std::string path_;
    // Empty when QYR_REGISTRY was not set, which tells TearDown to unset it.
    std::optional<std::string> oldRegistry_;
    std::unique_ptr<qyr::os::Registry> store_;
};

// Items of every kind shown through scalar 0, and one shown through scalar 1.
struct Linked
{
    explicit Linked(Calibration& cal)
        : param(cal.AddParam("Rpm")), option(cal.AddOption("Opt", Byte(0, 0x10))),
          other(cal.AddOption("Other", Byte(0, 0x11))),
          table(cal.AddTable("Tab", Byte(0, 0x20), 4)), map(cal.AddMap("Map", Byte(0, 0x30), 2, 2))
    {
        // The four items have different classes, so the casts to their common base give the list a
        // single element type.
        for (ComType<Stdcom>* item :
             {static_cast<ComType<Stdcom>*>(&param), static_cast<ComType<Stdcom>*>(&option),
              static_cast<ComType<Stdcom>*>(&table), static_cast<ComType<Stdcom>*>(&map)})
            cal.Link(*item, 0);
        cal.Link(other, 1);
    }
    // These refer to items handed out by the Calibration passed in, so a Linked must not be used
    // after that object is gone.
    Param<Stdcom>& param;
    Option<Stdcom>& option;
    Option<Stdcom>& other;
    Table<Stdcom>& table;
    Map<Stdcom>& map;
};

} // namespace

TEST_F(UserScalarSettings, ApplyEnablesTheScalarAndRecomputesTheLimitsShownThroughIt)
{
    Calibration cal;
    User& twice = cal.AddUser("Twice", 2.0f);
    User& thrice = cal.AddUser("Thrice", 3.0f);
    Linked items(cal);
    // Disabled scalars pass values through.
    EXPECT_EQ(items.option.Max(), 255.0);

    ApplyUserScalar(*cal.d, 0);
    EXPECT_TRUE(twice.IsEnabled());
    // A byte reaches 255, and the multiplier of 2 makes that 510. Each kind of item is checked
    // because each must have its limits recomputed.
    for (const ComType<Stdcom>* item : {static_cast<const ComType<Stdcom>*>(&items.param),
                                        static_cast<const ComType<Stdcom>*>(&items.option),
                                        static_cast<const ComType<Stdcom>*>(&items.table),
                                        static_cast<const ComType<Stdcom>*>(&items.map)})
        EXPECT_EQ(item->Max(), 510.0) << item->Name();
    // Only the scalar that was asked for is applied. The item linked to scalar 1 keeps 255 instead
    // of going to 765.
    EXPECT_FALSE(thrice.IsEnabled());
    EXPECT_EQ(items.other.Max(), 255.0);

    // Indexes outside the scalars change nothing.
    ApplyUserScalar(*cal.d, 2);
    ApplyUserScalar(*cal.d, -1);
    EXPECT_FALSE(thrice.IsEnabled());
}

TEST_F(UserScalarSettings, EmptySettingsCreateTheKeysAndChangeNothing)
{
    Calibration cal;
    User& temp = cal.AddUser("Temp", 1.5f, 4.0f);
    temp.SetShowDecimals(1);
    cal.AddUser("km/h", 1.0f);
    cal.AddVariableUser("Var", 0);
    cal.AddOption("Src", Byte(0, 0x10));

    LoadUserScalarSettings();
    EXPECT_TRUE(Store().KeyExists(KeyOf("Temp")));
    EXPECT_TRUE(Store().KeyExists(KeyOf("km/h")));
    // Loading creates the key but writes no defaults into it, so a value that is absent leaves the
    // scalar's own setting in place, as the checks below show.
    EXPECT_TRUE(Store().ValueNames(KeyOf("Temp")).empty());
    // Variable scalars have no settings.
    EXPECT_FALSE(Store().KeyExists(KeyOf("Var")));
    EXPECT_EQ(temp.Multiplier(), 1.5f);
    EXPECT_EQ(temp.Offset(), 4.0f);
    EXPECT_EQ(temp.Units(), "u");
    EXPECT_TRUE(temp.ShowsDecimals());
    EXPECT_TRUE(temp.IsEnabled());
    EXPECT_TRUE(cal.d->GetUser(1)->IsEnabled());
    // Loading applies the two fixed scalars even without stored values, but leaves the variable
    // one disabled.
    EXPECT_FALSE(cal.d->GetUser(2)->IsEnabled());
}

TEST_F(UserScalarSettings, SettingsReplaceUnitsMultiplierOffsetAndDecimals)
{
    Calibration cal;
    User& temp = cal.AddUser("Temp");
    Option<Stdcom>& option = cal.AddOption("Coolant", Byte(0, 0x10));
    cal.Link(option, 0);
    Set("Temp", "fp", RegistryValue::Integer(1));
    // Degrees in Windows-1252, longer than the five characters units hold.
    Set("Temp", "Units",
        RegistryValue::Text("\xB0"
                            "Fahrenheit"));
    SetFloat("Temp", "o", 32.0);
    SetFloat("Temp", "m", 1.8);

    LoadUserScalarSettings();
    EXPECT_TRUE(temp.ShowsDecimals());
    // The degree sign is 0xB0 in Windows-1252 and 0xF8 in code page 850. With four letters it
    // fills the five characters. The literal is split because the F would otherwise be read as
    // another hex digit.
    EXPECT_EQ(temp.Units(), "\xF8"
                            "Fahr"); // code page 850, cut to 5
    EXPECT_EQ(temp.Offset(), 32.0f);
    EXPECT_EQ(temp.Multiplier(), 1.8f);
    // 100 * 1.8 + 32 = 212, and the next line goes the opposite way: (212 - 32) / 1.8 = 100.
    EXPECT_FLOAT_EQ(temp.ToUser(100), 212.0f);
    EXPECT_FLOAT_EQ(temp.FromUser(212), 100.0f);
    // Applied: the option's limits are in the new units.
    EXPECT_FLOAT_EQ(float(option.Max()), 255 * 1.8f + 32);
}

TEST_F(UserScalarSettings, UnreadableValuesFallBackAndAMultiplierOfZeroKeepsTheOldOne)
{
    // Each case stores one value; the last four columns are what the scalar must hold after
    // loading. It starts with decimals on, offset 7, multiplier 4 and units "u". A value of the
    // wrong type turns decimals off or sets the offset to 0, but leaves multiplier and units
    // alone. An empty text is a valid setting and clears the units.
    const struct
    {
        const char* name;
        RegistryValue value;
        bool fp;
        float offset;
        float multiplier;
        const char* units;
    } cases[] = {
        {"fp", RegistryValue::Text("yes"), false, 7, 4, "u"},
        {"fp", RegistryValue::Integer(0), false, 7, 4, "u"},
        {"o", RegistryValue::Text("12"), true, 0, 4, "u"},
        {"o", RegistryValue::Binary("\0\0\0\0", 4), true, 0, 4, "u"},
        {"m", RegistryValue::Text("3"), true, 7, 4, "u"},
        {"m", RegistryValue::Integer(3), true, 7, 4, "u"},
        {"Units", RegistryValue::Integer(3), true, 7, 4, "u"},
        {"Units", RegistryValue::Text(""), true, 7, 4, ""},
    };
    for (const auto& c : cases) {
        Calibration cal;
        User& scalar = cal.AddUser("S", 4.0f, 7.0f);
        scalar.SetShowDecimals(1);
        // Every case uses the scalar name S, so without this the value of the case before would
        // still be read.
        Store().DeleteKey(kScalars);
        Set("S", c.name, c.value);
        LoadUserScalarSettings();
        EXPECT_EQ(scalar.ShowsDecimals(), c.fp) << c.name;
        EXPECT_EQ(scalar.Offset(), c.offset) << c.name;
        EXPECT_EQ(scalar.Multiplier(), c.multiplier) << c.name;
        EXPECT_EQ(scalar.Units(), c.units) << c.name;
    }

    // A multiplier stored as 0, or so small that it is 0 as a 32-bit float.
    for (const double zero : {0.0, 1e-60}) {
        Calibration cal;
        User& scalar = cal.AddUser("S", 4.0f);
        Store().DeleteKey(kScalars);
        SetFloat("S", "m", zero);
        LoadUserScalarSettings();
        // 1e-60 is not zero as a double, but it is far below the smallest 32-bit float, about
        // 1.4e-45, and becomes 0 when narrowed. The check therefore has to hold for the narrowed
        // value.
        EXPECT_EQ(scalar.Multiplier(), 4.0f) << zero;
    }
}

TEST_F(UserScalarSettings, UnsafeTypesAndScalarNamesNameNoKey)
{
    {
        Calibration cal;
        cal.d->SetEcuType("ECU/..");
        User& scalar = cal.AddUser("Temp", 2.0f);
        LoadUserScalarSettings();
        // Looking at the parent key shows that no part of the path was created. The scalar is not
        // applied either, unlike one that merely has no stored values.
        EXPECT_FALSE(Store().KeyExists(kScalars));
        EXPECT_FALSE(scalar.IsEnabled());
    }
    Calibration cal;
    // A backslash separates keys, so this name would otherwise reach a key "b" below "a". It is
    // added first to show that a refused name is skipped and the scalars after it still load.
    User& bad = cal.AddUser("a\\b", 2.0f);
    User& slash = cal.AddUser("km/h", 2.0f);
    SetFloat("km/h", "m", 0.621);
    LoadUserScalarSettings();
    EXPECT_FALSE(Store().KeyExists(KeyOf("a")));
    EXPECT_FALSE(bad.IsEnabled());
    EXPECT_TRUE(slash.IsEnabled());
    EXPECT_EQ(slash.Multiplier(), 0.621f);

    // A space is allowed in a type. An empty text, a colon, a backslash, a control character and a
    // byte beyond ASCII are each refused.
    const struct
    {
        const char* text;
        bool safe;
    } types[] = {{"ECU TEST", true},
                 {"", false},
                 {"A:B", false},
                 {"A\\B", false},
                 {"A\tB", false},
                 {"\xE9"
                  "CU",
                  false}};
    for (const auto& t : types)
        EXPECT_EQ(IsSafeEcuTypeKey(t.text), t.safe) << t.text;
    EXPECT_FALSE(IsSafeUserScalarKey(""));
    // The length is given because a view made from the pointer alone would end at the zero byte
    // and hold just "a".
    EXPECT_FALSE(IsSafeUserScalarKey(std::string_view("a\0b", 3)));
    // Scalar names are held to a looser rule than types: the colon that is refused in "A:B" is
    // accepted here.
    EXPECT_TRUE(IsSafeUserScalarKey("km/h:%"));
}

TEST_F(UserScalarSettings, UpdateTakesSourceValuesAsTheOptionsShowThem)
{
    Calibration cal;
    ComConst<Stdcom> whole = fixture::Item("Whole", Byte(0, 0x10));
    // A raw byte of 26 stands for 2.6 with this scale. The two options differ in whether they show
    // the decimal, so they give different source values for the same byte.
    whole.Scale = 0.1f;
    cal.AddOption(std::make_unique<Option<Stdcom>>(whole));
    ComConst<Stdcom> decimals = whole;
    decimals.Name = "Decimals";
    decimals.Address = Byte(0, 0x11);
    decimals.Decimals = 1;
    cal.AddOption(std::make_unique<Option<Stdcom>>(decimals));
    // Takes its multiplier from option 0 and its offset from option 1.
    User& both = cal.AddVariableUser("Both", 0, 1);
    // Index -1 names no option, so this scalar has nothing to read and its multiplier source stays
    // at 1.0, yet the update still enables it.
    User& unresolved = cal.AddVariableUser("Unresolved", -1);
    unresolved.SetVariableMultiplier(1);
    User& fixed = cal.AddUser("Fixed");

    // Without an image the source values stay; the scalars are applied all the same.
    UpdateUserScalars();
    EXPECT_EQ(both.MultSourceValue(), 1.0);
    EXPECT_TRUE(both.IsEnabled());

    cal.SetByte(0x10, 26);
    cal.SetByte(0x11, 26);
    UpdateUserScalars();
    EXPECT_EQ(both.MultSourceValue(), 3.0); // 2.6 shown whole
    EXPECT_FLOAT_EQ(float(both.OffsetSourceValue()), 2.6f);
    EXPECT_EQ(unresolved.MultSourceValue(), 1.0);
    EXPECT_TRUE(unresolved.IsEnabled());
    // The update deals with variable scalars; a fixed one is left as it was.
    EXPECT_FALSE(fixed.IsEnabled());

    // Another pair needs both halves.
    cal.SetByte(0x10, 50);
    // The byte is now 50, which would give 5.0. With either the definition or the image null, the
    // call must leave the 3.0 from before.
    UpdateUserScalarsOf(cal.d, nullptr);
    UpdateUserScalarsOf(nullptr, &cal.Image());
    EXPECT_EQ(both.MultSourceValue(), 3.0);
    UpdateUserScalarsOf(cal.d, &cal.Image());
    EXPECT_EQ(both.MultSourceValue(), 5.0);

    Windows w;
    w.Param("Params");
    UpdateUserScalarsAndRefresh();
    // A parameter window is the only one open, so the log must hold exactly its one notification.
    EXPECT_EQ(w.log, (CallLog{"Params.UserScaled"}));
}

TEST_F(UserScalarSettings, AScalarOnlyOnAMapsYAxisRefreshesThatMapAndNoTable)
{
    Calibration cal;
    cal.AddUser("Other");
    User& scalar = cal.AddUser("Y");
    Table<Stdcom>& table = cal.AddTable("Tab", Byte(0, 0x20), 4);
    cal.Link(table, 0);
    cal.AddMap("Plain", Byte(0, 0x30), 2, 2);
    Map<Stdcom>& map = cal.AddMap("YScaled", Byte(0, 0x40), 2, 2);
    // The index and the pointer are set together and must name the same scalar, here the second
    // one added.
    map.SetYAxisUserIndex(1);
    map.SetYAxisUser(&scalar);
    cal.Image();
    Windows w;
    // Opens one window that shows scalar 0, the views of a map without a scalar, and those of the
    // map under test. The first two must stay out of the log.
    w.Table(0);
    w.MapViews(0);
    w.MapViews(1);

    RefreshUserScalarViews(1);
    // The comparison also fixes the order: grid, then graph, then slice.
    EXPECT_EQ(w.log, (CallLog{"Map1.Grid", "MapGraph1.Graph", "MapSlice1.Redraw"}));
}

TEST_F(UserScalarSettings, DependencyTestsFollowValuesAxisTablesAndAxisOptions)
{
    Calibration cal;
    cal.AddUser("U0");
    cal.AddUser("U1");
    // With a multiplier of -1 and the scalar enabled, an axis step of 2 is shown as -2, which
    // table 4 relies on.
    User& negative = cal.AddUser("Neg", -1.0f);
    negative.SetEnabled(1);
    cal.Link(cal.AddOption("Scaled0", Byte(0, 0x10)), 0);
    cal.AddOption("Plain", Byte(0, 0x11));
    cal.Link(cal.AddOption("Scaled1", Byte(0, 0x12)), 1);

    // Kind 2 takes the axis from the table at index axis. Kinds 0x1200 and 0x1400 use start or
    // step as the index of an option that supplies it. An axisUser of -1 leaves the axis without a
    // scalar.
    auto table = [&](const std::string& name, int kind, double start, double step, int axis,
                     int axisUser) -> Table<Stdcom>& {
        TableConst<Stdcom> t;
        t.Com = fixture::Item(name, Byte(0, 0x20));
        t.Count = 4;
        t.AxisKind = int16_t(kind);
        t.AxisStart = start;
        t.AxisStep = step;
        t.AxisIndex = int16_t(axis);
        Table<Stdcom>& added = cal.AddTable(std::make_unique<Table<Stdcom>>(t));
        if (axisUser >= 0) {
            added.SetAxisUserIndex(int16_t(axisUser));
            added.SetAxisUser(cal.d->GetUser(axisUser));
        }
        return added;
    };
    cal.Link(table("Values", 0, 0, 1, -1, -1), 0);   // t0
    table("AxisFromT0", 2, 0, 1, 0, -1);             // t1
    table("StartFromOption0", 0x1200, 0, 1, -1, -1); // t2
    table("StepFromOption2", 0x1400, 0, 2, -1, 0);   // t3: axis scalar 0, step option 1's
    table("StepShownNegative", 0x1400, 0, 2, -1, 2); // t4: Step() is -2
    table("AxisScalar1", 0, 0, 1, -1, 1);            // t5
    table("Plain", 0, 0, 1, -1, -1);                 // t6

    // Each map below passes xIndex 0, but only the one of kind 2 depends on scalar 0 through it;
    // for the others the index has no effect.
    auto map = [&](const std::string& name, int xKind, double xStep, int xIndex,
                   int yUser) -> Map<Stdcom>& {
        MapConst<Stdcom> m;
        m.Com = fixture::Item(name, Byte(0, 0x40));
        m.XAxisKind = xKind;
        m.XAxisStep = xStep;
        m.XAxisIndex = int16_t(xIndex);
        Map<Stdcom>& added = cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        if (yUser >= 0) {
            added.SetYAxisUserIndex(int16_t(yUser));
            added.SetYAxisUser(cal.d->GetUser(yUser));
        }
        return added;
    };
    cal.Link(map("Values", 0, 1, 0, -1), 0); // m0
    map("XFromT0", 2, 1, 0, -1);             // m1
    map("YScalar1", 0, 1, 0, 1);             // m2
    map("XStepOption2", 0x1400, 2, 0, -1);   // m3
    map("Plain", 0, 1, 0, -1);               // m4

    // Columns s0 and s1 ask about one scalar, any about all of them, uses about the table's own
    // values and axisUses about its axis. Table 1 depends on scalar 0 only through table 0. Table
    // 3 depends on both, by its axis scalar and by option 2. Table 4 has the same raw step, but
    // shown as -2 it names no option, so scalar 1 is not involved.
    const struct
    {
        int index;
        bool s0, s1, any, uses, axisUses;
    } tables[] = {
        {0, true, false, true, true, false},    {1, true, false, true, false, true},
        {2, true, false, true, false, true},    {3, true, true, true, false, true},
        {4, false, false, true, false, true},   {5, false, true, true, false, true},
        {6, false, false, false, false, false},
    };
    for (const auto& t : tables) {
        EXPECT_EQ(TableDependsOnUserScalar(t.index, 0), t.s0) << t.index;
        EXPECT_EQ(TableDependsOnUserScalar(t.index, 1), t.s1) << t.index;
        EXPECT_EQ(TableDependsOnUserScalar(t.index, -1), t.any) << t.index;
        EXPECT_EQ(TableUsesUserScalar(t.index), t.uses) << t.index;
        EXPECT_EQ(TableAxisUsesUserScalar(t.index), t.axisUses) << t.index;
    }
    // Map 1 inherits scalar 0 from table 0 and map 3 gets scalar 1 from option 2, both on the X
    // axis. Map 2 uses scalar 1 on the Y axis alone.
    const struct
    {
        int index;
        bool s0, s1, uses, xUses, yUses;
    } maps[] = {
        {0, true, false, true, false, false},   {1, true, false, false, true, false},
        {2, false, true, false, false, true},   {3, false, true, false, true, false},
        {4, false, false, false, false, false},
    };
    for (const auto& m : maps) {
        EXPECT_EQ(MapDependsOnUserScalar(m.index, 0), m.s0) << m.index;
        EXPECT_EQ(MapDependsOnUserScalar(m.index, 1), m.s1) << m.index;
        EXPECT_EQ(MapUsesUserScalar(m.index), m.uses) << m.index;
        EXPECT_EQ(MapXAxisUsesUserScalar(m.index), m.xUses) << m.index;
        EXPECT_EQ(MapYAxisUsesUserScalar(m.index), m.yUses) << m.index;
    }
    // Seven tables and five maps exist, so 7 and 5 are the first indexes past the end, and even
    // the question about any scalar must answer false.
    EXPECT_FALSE(TableDependsOnUserScalar(7, -1));
    EXPECT_FALSE(MapDependsOnUserScalar(5, -1));
}
