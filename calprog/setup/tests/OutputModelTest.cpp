/*
 * Checks which output slots and drivers are offered for naming, which option rows belong to a
 * function, and how output names travel between the calibration's strings and the registry. Each
 * test declares options with raw values, then Build() writes those values into the image and
 * derives the output list from them. Names live in the image until SaveDefaults() stores them
 * under the ECU type, and the load calls bring them back. The registry is a temporary file that
 * lasts for one test.
 */
#include "calprog/setup/OutputModel.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "platform/os/Registry.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using qyr::setup::OutputModel;

namespace {

// A settings store of the test's own.
class TempRegistry
{
public:
    TempRegistry()
    {
        // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer
        // to a literal.
        char folder[] = "/tmp/outputmodel-XXXXXX";
        path = mkdtemp(folder);
        setenv("QYR_REGISTRY", (path + "/registry.db").c_str(), 1);
    }
    ~TempRegistry()
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(path);
    }
    std::string path;
};

struct OutputModelFixture : ::testing::Test
{
    // An option of the current definition in its own byte, holding raw.
    int Option(const std::string& name, int raw, uint32_t mask = 0, bool isSigned = false)
    {
        // Any mask other than 0 makes the option a bit field. The raw value is just noted here
        // with its address; Build() writes it, so options have to be added before that call.
        ComConst<Stdcom> c = fixture::Item(name, fixture::Byte(0, next));
        c.BitField = mask != 0;
        c.Mask = mask;
        c.Signed = isSigned;
        Cal().AddOption(std::make_unique<qyr::model::Option<Stdcom>>(c));
        values.emplace_back(next++, raw);
        return Cal().d->OptionCount() - 1;
    }
    OutputModel Build(const std::string& type = "M4SPORT")
    {
        // The order matters: image first, then its bytes, then the model, whose list depends on
        // the values the options show. The cast keeps the low 8 bits, so -5 is stored as 0xFB and
        // reads back as -5 through a signed option.
        Cal().Image();
        for (auto [low, raw] : values)
            Cal().SetByte(low, uint8_t(raw));
        OutputModel model(qyr::model::CurrentCalibration());
        model.SetEcuType(type);
        model.BuildOutputList();
        return model;
    }
    static bool Lists(const OutputModel& m, const std::string& label)
    {
        const auto& l = m.OutputLabels();
        return std::find(l.begin(), l.end(), label) != l.end();
    }
    std::string Saved(const std::string& label)
    {
        qyr::os::Registry store(registry.path + "/registry.db");
        const auto v = store.ReadValue(
            std::string(qyr::model::BaseKey) + "\\OptionNames\\M4SPORT\\" + label, "Name");
        // The marker tells a value that was never stored from one stored as empty text.
        return v ? v->AsText() : "(none)";
    }
    void SaveInRegistry(const std::string& label, const std::string& name)
    {
        qyr::os::Registry store(registry.path + "/registry.db");
        store.WriteValue(std::string(qyr::model::BaseKey) + "\\OptionNames\\M4SPORT\\" + label,
                         "Name", qyr::os::RegistryValue::Text(name));
    }

    writes::Calibration& Cal() { return *cal; }
    void Fresh()
    {
        // The old calibration is destroyed before the new one is made, so the two never exist
        // together; assigning directly would build the new one first.
        cal.reset();
        cal = std::make_unique<writes::Calibration>();
        values.clear();
        next = 0x10;
    }

    // Declared ahead of cal, so the environment variable is set before the calibration is built
    // and cleared after it is gone.
    TempRegistry registry;
    std::unique_ptr<writes::Calibration> cal = std::make_unique<writes::Calibration>();
    int next = 0x10;
    std::vector<std::pair<int, int>> values;
};

} // namespace

TEST_F(OutputModelFixture, PinAssignmentsTakeTheirSlotsOutOfTheList)
{
    // The sign of a pin value is ignored: -5 and 5 both take LS5. The LS slots are 1 to 12, so 13
    // is HS1. Values 0 and 39 name no plain slot and leave all 19 listed; a taken slot leaves 18.
    struct Case
    {
        const char* name;
        int raw;
        const char* label;
        bool listed;
    } cases[] = {
        {"A/C out pin", -5, "LS5 ", false}, {"A/C out pin", 5, "LS5 ", false},
        {"A/C out pin", 0, "LS1 ", true},   {"A/C out pin", 39, "LS1 ", true},
        {"NOS Output", 2, "LS2 ", false},   {"Shift Light Output", 13, "HS1 ", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.raw));
        Fresh();
        Option(c.name, c.raw, 0, true);
        const OutputModel m = Build();
        EXPECT_EQ(Lists(m, c.label), c.listed);
        const std::size_t free = c.listed ? 12 + 4 + 1 + 2 : 12 + 4 + 1 + 2 - 1;
        EXPECT_EQ(m.OutputLabels().size(), free) << "no driver option, so only the plain slots";
    }
}

TEST_F(OutputModelFixture, DriversAreListedOnlyWhileTheirOptionShowsOff)
{
    // Raw 0 shows off, which alone would list Fuel1; the valve option's value 17 takes that slot
    // away. The two idle options are spelled differently on purpose, as both forms must be found.
    Option("Injector #1", 0, 0x01);
    Option("Injector #3", 1, 0x01);
    Option("Coil #1", 0, 0x01);
    Option("Idle Step #3/#4", 0, 0x01);
    Option("Idle Step#5/6", 1, 0x01);
    Option("A/T S1 Valve", 17);
    const OutputModel m = Build();
    EXPECT_FALSE(Lists(m, "Fuel1 ")) << "slot 17 is held by a pin option";
    EXPECT_FALSE(Lists(m, "Fuel3 ")) << "injector 3 is in use";
    EXPECT_TRUE(Lists(m, "Coil1 "));
    EXPECT_FALSE(Lists(m, "Coil2 ")) << "no option names coil 2";
    EXPECT_TRUE(Lists(m, "Idle3/4 ")) << "found by the fall-back name";
    EXPECT_FALSE(Lists(m, "Idle5/6 "));
    EXPECT_FALSE(Lists(m, "Idle1/2 "));
    EXPECT_EQ(m.FunctionSuffixes(),
              (std::vector<std::string>{"AFR", "AltSwt", "RevLimit2", "SwtRtd", "VTEC", "Fuel Pump",
                                        "Rad Fan"}));
}

TEST_F(OutputModelFixture, FunctionRowsAndTheRoadSpeedRow)
{
    // Nine of these names begin with "VTEC" but eight rows are expected, so matching the prefix is
    // not enough. Position 4 is VTEC in FunctionSuffixes(), 2 is RevLimit2.
    for (const char* name :
         {"VTEC Fuel", "VTEC Load OFF", "VTEC Load ON", "VTEC Spark", "VTEC Spd OFF", "VTEC Spd ON",
          "VTEC TPS OFF", "VTEC TPS ON", "VTEC On Above Load", "2Step Input", "LS2 VS"})
        Option(name, 0);
    Option("A/C out pin", 1);
    const OutputModel m = Build();
    EXPECT_EQ(m.FunctionRows(4).size(), 8u);
    EXPECT_EQ(m.FunctionRows(4).front().name, "VTEC Fuel");
    EXPECT_TRUE(m.FunctionRows(5).empty());
    ASSERT_EQ(m.FunctionRows(2).size(), 1u);
    EXPECT_EQ(m.FunctionRows(2).front().name, "2Step Input");
    // Pin value 1 takes LS1 out, so LS2 comes first and "LS2 VS" matches it. That match with the
    // first label gives the road speed row.
    EXPECT_EQ(m.OutputLabels().front(), "LS2 ");
    EXPECT_TRUE(m.HasRoadSpeedRow());

    Fresh();
    Option("LS2 VS", 0);
    EXPECT_FALSE(Build().HasRoadSpeedRow()) << "the first listed label is LS1";
}

TEST_F(OutputModelFixture, NamesShowNamedAndClear)
{
    OutputModel m = Build();
    EXPECT_TRUE(m.NamedOutputs().empty());
    EXPECT_STREQ(qyr::setup::NoNamesDefined, "No names have been defined");
    m.StoreOutputName("LS3 ", "Fan");
    ASSERT_EQ(m.NamedOutputs().size(), 1u);
    EXPECT_EQ(m.NamedOutputs()[0].text, "Fan (LS3 )");
    EXPECT_EQ(m.NamedOutputs()[0].position, 2);
    m.ClearOutputName("LS3 ");
    // Clearing stores the label as its own name, which counts as not named.
    EXPECT_EQ(Cal().Image().LookupString("LS3 "), "LS3 ");
    EXPECT_FALSE(m.Named("LS3 "));
    EXPECT_TRUE(m.NamedOutputs().empty());
}

TEST_F(OutputModelFixture, SavedDefaultsRoundTripAndAClearedNameIsSavedAsItsLabel)
{
    Option("Idle Step#1/2", 0, 0x01);
    OutputModel m = Build();
    m.StoreOutputName("LS1 ", "Pump");
    m.StoreOutputName("Idle1/2 ", "Stepper");
    ASSERT_TRUE(m.SaveDefaults());
    EXPECT_EQ(Saved("LS1 "), "Pump");
    EXPECT_EQ(Saved("Idle1/2 "), "Stepper") << "one key named with its slash";
    m.ClearOutputName("LS1 ");
    ASSERT_TRUE(m.SaveDefaults());
    // The label overwrites "Pump" in the store; if nothing were saved for a cleared name, the next
    // load would bring "Pump" back.
    EXPECT_EQ(Saved("LS1 "), "LS1 ");

    Cal().Image().ClearStrings();
    m.LoadDefaults();
    EXPECT_FALSE(m.Named("LS1 "));
    EXPECT_EQ(m.OutputUserName("Idle1/2 "), "Stepper");
    OutputModel::WriteShowNamed(true);
    EXPECT_TRUE(OutputModel::ReadShowNamed());
}

TEST_F(OutputModelFixture, LoadingNeverWipesTheCalibrationsOwnNames)
{
    OutputModel m = Build();
    auto& image = Cal().Image();
    image.SetString("LS1 ", "Pump");
    image.SetString("Notes2", "X");
    SaveInRegistry("LS1 ", "Fan");
    SaveInRegistry("LS2 ", "Horn");

    // This load fills in just the names the calibration lacks, while LoadDefaults() below lets the
    // stored name replace "Pump". Neither touches strings that aren't output names.
    m.LoadOutputNames();
    EXPECT_EQ(image.LookupString("LS1 "), "Pump");
    EXPECT_EQ(image.LookupString("LS2 "), "Horn");
    EXPECT_EQ(image.LookupString("Notes2"), "X");

    m.LoadDefaults();
    EXPECT_EQ(image.LookupString("LS1 "), "Fan");
    EXPECT_EQ(image.LookupString("LS2 "), "Horn");
    EXPECT_EQ(image.LookupString("Notes2"), "X");
}

TEST_F(OutputModelFixture, AnUnsafeEcuTypeReadsAndWritesNothing)
{
    SaveInRegistry("LS2 ", "Horn");
    for (const char* type : {"../x", "", "A\\B"}) {
        SCOPED_TRACE(type);
        OutputModel m = Build(type);
        // Drops "Pump" from the pass before, since all three types share one image. LS2 must then
        // stay empty, although "Horn" is stored under M4SPORT.
        Cal().Image().ClearStrings();
        m.StoreOutputName("LS1 ", "Pump");
        EXPECT_FALSE(m.SaveDefaults());
        m.LoadOutputNames();
        m.LoadDefaults();
        EXPECT_EQ(Cal().Image().LookupString("LS2 "), "");
        EXPECT_EQ(Cal().Image().LookupString("LS1 "), "Pump");
    }
    qyr::os::Registry store(registry.path + "/registry.db");
    EXPECT_EQ(store.SubKeyNames(std::string(qyr::model::BaseKey) + "\\OptionNames"),
              std::vector<std::string>{"M4SPORT"});
}
