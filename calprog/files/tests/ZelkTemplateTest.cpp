// Window template files: every file form read into entries, remapping onto another firmware
// version by names, and saving in the structured form, on fixed-layout files written here,
// definitions built in code and versions of the demo definition.
#include "calprog/files/ZelkTemplate.h"

#include "calprog/files/tests/TemplateWriter.h"
#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/CalibrationRef.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/VelmoraDefinition.h"
#include "calprog/model/tests/IniFixture.h"
#include "platform/os/DynamicLibrary.h"
#include "platform/os/MessageRecorder.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/DemoFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <sys/wait.h>
#include <vector>

using qyr::files::PixelBounds;
using qyr::files::TemplateType;
using qyr::files::ZelkTemplate;
namespace fs = std::filesystem;
namespace tf = templatefiles;

namespace {

// Compared word for word with the box raised for a versioned file whose ECU type and version
// cannot be looked up. The box is only a warning: the load still returns true and the entries keep
// their stored numbers.
constexpr char MissingInstallation[] =
    "An installation for the ECU used to create this template could not be found. The "
    "template may not produce the desired results with this ECU";

// The demo definition as the installed version V2.10, and a later version V2.20 of it that
// lacks one table, one map, one log, one parameter and one option.
constexpr char OldVersion[] = "V2.10";
constexpr char NewVersion[] = "V2.20";
// Labels as RemoveNode looks them up. The tests need items of the same sort to come after a
// dropped one, so that names both versions have get different numbers; changing this list or the
// order of the demo tree affects those checks.
const std::vector<std::string> DroppedInNewVersion = {"item:Fuel Throttle", "item:Throttle Sites",
                                                      "item:Knock Log", "item:Knock Retard",
                                                      "item:Launch RPM"};

// A file that cannot be opened gives an empty vector, the same as an empty file, so a caller
// comparing two files has to assert first that both were saved.
std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A folder and a settings store of the test's own; whatever was loaded is released at its end.
class ZelkTemplateTest : public ::testing::Test
{
protected:
    // The store path is built from the fresh folder and exported before the test body runs, so
    // that installations are looked up in this test's own store. The last argument 1 replaces a
    // value already in the environment.
    void SetUp() override
    {
        root = FreshTestFolder("qyrtemplates");
        store = (root / "registry.db").string();
        setenv("QYR_REGISTRY", store.c_str(), 1);
    }
    // The calibration and the environment belong to the whole process, so both are put back here;
    // otherwise a header filled by one test would be seen by the next one run in the same process.
    void TearDown() override
    {
        qyr::model::CurrentCalibration().SetHeader({});
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(root);
    }

    std::string Path(const std::string& name) const { return (root / name).string(); }

    // A failed write is recorded by EXPECT_TRUE but does not stop the test, and the path is
    // returned either way, so the load that follows may fail as well.
    std::string WriteFile(const std::string& name, const tf::Bytes& bytes) const
    {
        const std::string path = Path(name);
        EXPECT_TRUE(tf::Write(path, bytes));
        return path;
    }

    // The demo definition written, installed as version V2.10 and read; the later version
    // written and read but not installed.
    void MakeDemoVersions()
    {
        using namespace qyr::samples;
        // One tree serves both versions and is changed in place, so the old file has to be written
        // before the first node is removed.
        auto tree = DemoDefinitionTree();
        const std::string oldFile = Path("old.zin");
        ASSERT_TRUE(WriteVelmoraTree(tree, oldFile));
        // Only this version is entered in the store. A template file naming V2.10 can therefore be
        // resolved to old.zin while V2.20 is the definition in use.
        ASSERT_TRUE(InstallDefinition(store, DemoEcuType, OldVersion, oldFile));
        for (const std::string& label : DroppedInNewVersion)
            ASSERT_TRUE(RemoveNode(tree, label)) << label;
        // Takes the five characters 'V', '2', '.', '2', '0' without the terminating zero. The
        // strict comparison at the end of this function confirms that they read back as the string
        // "V2.20".
        FindNode(tree, "definition")
            ->Set(Bytes(velmora::ids::VersionId, std::vector<uint8_t>(NewVersion, NewVersion + 5)));
        const std::string newFile = Path("new.zin");
        ASSERT_TRUE(WriteVelmoraTree(tree, newFile));
        ASSERT_TRUE(ReadVelmoraDefinition(oldDefinition, oldFile));
        ASSERT_TRUE(ReadVelmoraDefinition(newDefinition, newFile));
        ASSERT_STREQ(newDefinition.EcuVersion(), NewVersion);
    }

    fs::path root;
    std::string store;
    // Records the message boxes raised while the test runs, so a test can demand none, exactly
    // one, or a certain text. The record grows until Clear(), which tests with several cases call
    // between them.
    qyr::os::MessageRecorder boxes;
    // Both start with null names and no items and stay so until MakeDemoVersions reads the files
    // into them. Tests that need only an ECU type and version build a small Ini of their own
    // instead.
    Ini<Stdcom> oldDefinition{nullptr, nullptr, 0, 0, 0, 0};
    Ini<Stdcom> newDefinition{nullptr, nullptr, 0, 0, 0, 0};
};

// The edges go in the order left, right, top, bottom, as fractions of the client area. An index of
// -1 stands for a window that shows no numbered item. On an 800 by 600 client area the default
// edges come to 80, 480, 120 and 420 pixels.
TemplateType Entry(char kind, int32_t index = -1, double left = 0.1, double right = 0.6,
                   double top = 0.2, double bottom = 0.7, uint8_t state = 0)
{
    TemplateType e;
    e.kind = kind;
    e.index = index;
    e.left = left;
    e.right = right;
    e.top = top;
    e.bottom = bottom;
    e.windowState = state;
    return e;
}

// A row has no place on the screen: the four edge fields carry its limits instead. They are zeroed
// here so that the default window fractions of Entry do not pass for limits.
TemplateType Row(char kind, int32_t index, const std::string& name)
{
    TemplateType e = Entry(kind, index, 0, 0, 0, 0);
    e.name = name;
    return e;
}

// One character for each entry, in order, so a single string comparison checks both the count and
// the sequence, and a failure shows which window is missing or misplaced.
std::string Kinds(const std::vector<TemplateType>& entries)
{
    std::string kinds;
    for (const TemplateType& e : entries)
        kinds += e.kind;
    return kinds;
}

} // namespace

TEST_F(ZelkTemplateTest, TemplateFileKindTellsEveryFormByItsFirstBytes)
{
    const struct
    {
        const char* name;
        tf::Bytes bytes;
        int kind;
    } cases[] = {
        {"v100", tf::Header("v1.00"), 2},
        {"v101", tf::Header("v1.01"), 3},
        {"v102", tf::Header("v1.02"), 4},
        {"zeros", tf::Header("v1.00", '\0'), 0},
        {"lower",
         [] {
             // Only the first 13 characters are overwritten; the rest of the valid v1.00 header
             // stays, so the case of the letters alone decides the result.
             tf::Bytes b = tf::Header("v1.00");
             std::string lower = "zelk template";
             std::copy(lower.begin(), lower.end(), b.begin());
             return b;
         }(),
         0},
        {"v103", tf::Header("v1.03"), 0},
        {"structured", tf::Bytes{'V', 'E', 'L', 'M', 'O', 'R', 'A', ' ', 'v', '1', '.', '7'}, 1},
        {"structuredlower", tf::Bytes{'v', 'e', 'l', 'm', 'o', 'r', 'a', ' ', 'v', '1'}, 0},
        {"short", tf::Bytes{'Z', 'E', 'L', 'K'}, 0},
        {"empty", tf::Bytes{}, 0},
    };
    for (const auto& c : cases) {
        const std::string path = WriteFile(c.name, c.bytes);
        EXPECT_EQ(ZelkTemplate::TemplateFileKind(path), c.kind) << c.name;
        ZelkTemplate t(nullptr, qyr::model::CurrentCalibration());
        // Only the unrecognised files are loaded here, and they must fail without leaving entries.
        // For the recognised ones just the kind is checked.
        if (c.kind == 0) {
            EXPECT_FALSE(t.LoadTemplate(path)) << c.name;
            EXPECT_TRUE(t.Entries().empty()) << c.name;
        }
    }
    EXPECT_EQ(ZelkTemplate::TemplateFileKind(Path("missing.ztp")), 0);
    EXPECT_EQ(ZelkTemplate::TemplateFileKind(root.string()), 0) << "a folder";
    // Files of no known form are turned down silently. A file that starts like a structured one
    // but is damaged does raise a box, as the last test shows.
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ZelkTemplateTest, ReadsEveryFieldOfTheFixedLayoutRecords)
{
    // The values run kind, index, left, right, top, bottom, window state, view option. The
    // fractions are sums of powers of two, so they pass from float to double exactly and can be
    // compared with EXPECT_EQ.
    tf::Record map{'M', 3, 0.25f, 0.75f, 0.125f, 0.5f, 2, 14};
    // The four limits of a row come back in the edge fields: limits[0] as left, limits[1] as
    // right, limits[2] as top and limits[3] as bottom.
    tf::Record row{'E', 7};
    row.limits[0] = -40;
    row.limits[1] = 8000;
    row.limits[2] = 5;
    row.limits[3] = 2;
    tf::Record dash{'D', 0};
    dash.text = "C:\\Dash\\Track.dsh";
    // This kind mixes units: left and top are pixels, right and bottom fractions. With the client
    // size set below, 400 / 800 gives left 0.5 and 150 / 600 gives top 0.25, while 0.9 and 0.8 are
    // kept as they are.
    tf::Record group{'b', 0, 400.0f, 0.9f, 150.0f, 0.8f, 1};
    group.text = "Software\\QYR\\QyrPro\\Menus\\Fuel";
    tf::Record table{'T', 2, 0.0f, 0.5f, 0.0f, 0.5f, 0, 0x0101};

    const std::string path =
        WriteFile("all.ztp", tf::File(tf::Header("v1.00"), {map, row, dash, group, table}));
    ZelkTemplate t(nullptr, qyr::model::CurrentCalibration());
    // Has to come before LoadTemplate, because the pixel edges of a 'b' record are turned into
    // fractions during the load, using the client size known at that time.
    t.SetClientSize(800, 600);
    ASSERT_TRUE(t.LoadTemplate(path));
    ASSERT_EQ(Kinds(t.Entries()), "MEDbT");
    const auto& e = t.Entries();

    EXPECT_EQ(e[0].index, 3);
    EXPECT_EQ(e[0].left, 0.25);
    EXPECT_EQ(e[0].right, 0.75);
    EXPECT_EQ(e[0].top, 0.125);
    EXPECT_EQ(e[0].bottom, 0.5);
    EXPECT_EQ(e[0].windowState, 2);
    EXPECT_EQ(e[0].viewOption, 14);

    EXPECT_EQ(e[1].index, 7);
    EXPECT_EQ(e[1].left, -40);
    EXPECT_EQ(e[1].right, 8000);
    EXPECT_EQ(e[1].top, 5);
    EXPECT_EQ(e[1].bottom, 2);

    EXPECT_EQ(e[2].dashName, "C:\\Dash\\Track.dsh");

    // Pixel left and top of the option-group window, fractions right and bottom.
    EXPECT_EQ(e[3].keyPath, group.text);
    EXPECT_EQ(e[3].left, 0.5);
    EXPECT_EQ(e[3].top, 0.25);
    // 0.9 and 0.8 have no exact binary form, so the doubles are narrowed back to float before they
    // are compared with the float literals.
    EXPECT_FLOAT_EQ(float(e[3].right), 0.9f);
    EXPECT_FLOAT_EQ(float(e[3].bottom), 0.8f);
    EXPECT_EQ(e[3].windowState, 1);

    // The record stores 0x0101 and only the low byte is checked, 0x0101 & 0xFF = 1; what the
    // higher byte becomes is left open.
    EXPECT_EQ(e[4].viewOption & 0xFF, 1) << "narrow-column flag";
    // A v1.00 file leaves partial close off. Among the fixed layouts tested here only v1.02 turns
    // it on.
    EXPECT_FALSE(t.PartialClose());
}

// Once the header is valid, LoadTemplate returns true however the records end: reading stops at
// the first one that is incomplete and what came before it is kept. A file with no records at all
// loads as an empty list.
TEST_F(ZelkTemplateTest, EmptyAndCutShortFilesKeepTheEntriesBeforeTheDamage)
{
    const tf::Bytes one = tf::RecordBytes({'S'});
    const tf::Bytes two = tf::File(tf::Header("v1.00"), {{'S'}, {'N'}});
    // Stores a length that need not agree with the text, to try the limits of the length check.
    // "abc" has 3 bytes, so 3 ends exactly at the end of the file and is accepted, while 4, -1 and
    // 0x7FFFFFFF are each refused.
    auto keyPath = [](int32_t length, std::string text) {
        tf::Record r{'b'};
        r.text = std::move(text);
        r.lengthGiven = true;
        r.length = length;
        return tf::RecordBytes(r);
    };
    // The length passed must be below the size of the record: resize would otherwise pad with
    // zeros instead of cutting.
    auto prefix = [](tf::Bytes b, std::size_t n) {
        b.resize(n);
        return b;
    };
    auto append = [](tf::Bytes a, const tf::Bytes& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // Most cases put a damaged record behind the intact "SN" pair, so the expected kinds show that
    // the damage costs just that record. In the last case the 'e' record is left out but is no
    // end: the 'N' after it is still read.
    const struct
    {
        const char* name;
        tf::Bytes bytes;
        std::string kinds;
    } cases[] = {
        {"header only", tf::Header("v1.00"), ""},
        {"record cut short", append(two, prefix(one, 20)), "SN"},
        {"kind byte only", append(two, tf::Bytes{'M'}), "SN"},
        {"dash name cut short", append(two, prefix(tf::RecordBytes({'D'}), 60)), "SN"},
        {"key path length huge", append(two, keyPath(0x7FFFFFFF, "abc")), "SN"},
        {"key path length negative", append(two, keyPath(-1, "abc")), "SN"},
        {"key path one past the end", append(two, keyPath(4, "abc")), "SN"},
        {"key path length cut short", append(two, prefix(keyPath(3, "abc"), 40)), "SN"},
        {"key path to the end", append(two, keyPath(3, "abc")), "SNb"},
        {"error mark", tf::File(tf::Header("v1.00"), {{'S'}, {'e'}, {'N'}}), "SN"},
    };
    for (const auto& c : cases) {
        ZelkTemplate t(nullptr, qyr::model::CurrentCalibration());
        t.SetClientSize(800, 600);
        EXPECT_TRUE(t.LoadTemplate(WriteFile("cut.ztp", c.bytes))) << c.name;
        EXPECT_EQ(Kinds(t.Entries()), c.kinds) << c.name;
    }
}

// One edge that is not finite voids all four, yet the entry itself stays in the list with its kind
// and index. So a window can still be opened, only without a stored place.
TEST_F(ZelkTemplateTest, PositionsThatAreNotFiniteAreNoPosition)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Its own numbers are finite. It loses its position because the load divides the pixel left
    // edge, 400, by the client width of 0 set below.
    tf::Record group{'b', 0, 400.0f, 0.9f, 150.0f, 0.8f};
    group.text = "Key";
    const std::string path = WriteFile(
        "nan.ztp",
        tf::File(
            tf::Header("v1.00"),
            {{'M', 0, nan}, {'G', 0, 0.1f, inf}, group, {'I', 0, 0.1f, 0.5f, -inf, 0.5f}, {'N'}}));
    ZelkTemplate t(nullptr, qyr::model::CurrentCalibration());
    t.SetClientSize(0, 600); // a main window without client width
    ASSERT_TRUE(t.LoadTemplate(path));
    ASSERT_EQ(Kinds(t.Entries()), "MGbIN");
    // The first four entries each have one bad source value: NaN, plus infinity, a division by
    // zero width, minus infinity. The fifth, 'N', is sound and is checked after the loop.
    for (int i = 0; i < 4; ++i) {
        const TemplateType& e = t.Entries()[std::size_t(i)];
        EXPECT_FALSE(e.HasPosition()) << e.kind;
        EXPECT_TRUE(std::isnan(e.left) && std::isnan(e.right) && std::isnan(e.top) &&
                    std::isnan(e.bottom))
            << e.kind;
        PixelBounds b;
        EXPECT_FALSE(e.ToPixels(800, 600, b)) << e.kind;
    }
    // The sound entry shows that bad neighbours do no harm: 0.1 and 0.6 of 800 give 80 and 480,
    // 0.2 and 0.7 of 600 give 120 and 420. The size comes from the arguments, not from the zero
    // width set on the template.
    PixelBounds b;
    ASSERT_TRUE(t.Entries()[4].ToPixels(800, 600, b));
    EXPECT_EQ(b.left, 80);
    EXPECT_EQ(b.right, 480);
    EXPECT_EQ(b.top, 120);
    EXPECT_EQ(b.bottom, 420);

    // A finite fraction far outside the client area has no pixel position either.
    TemplateType far = Entry('M', 0, 0.1, 3e9, 0.1, 0.5);
    EXPECT_TRUE(far.HasPosition());
    EXPECT_FALSE(far.ToPixels(800, 600, b));
}

// Numbers are kept in two situations: the file names the ECU in use, or its own definition cannot
// be had. Only the second raises a box, and neither makes the load fail.
TEST_F(ZelkTemplateTest, VersionedFilesOfTheCurrentEcuOrOfNoInstallationKeepTheirNumbers)
{
    Ini<Stdcom> current("ECU-TYPE", "01.00", 0, 0, 0, 0);
    const std::vector<tf::Record> records = {{'M', 3}, {'T', 9}, {'D', 0}, {'X', 1}, {'A', 0}};
    {
        // A recognisable fill for the open calibration's header. The first and last bytes are
        // checked at the end, to show that looking up another definition did not write over it.
        std::array<uint8_t, 256> filled;
        filled.fill(0x5A);
        qyr::model::CurrentCalibration().SetHeader(filled);
    }
    // Type and version must both match the current definition exactly, letter case included, for a
    // file to load without a message. A type that looks like a path to another key counts as not
    // installed.
    const struct
    {
        const char* name;
        const char* form;
        const char* type;
        const char* version;
        bool message;
    } cases[] = {
        {"current", "v1.01", "ECU-TYPE", "01.00", false},
        {"current, partial close", "v1.02", "ECU-TYPE", "01.00", false},
        {"other case is another ECU", "v1.01", "ecu-type", "01.00", true},
        {"not installed", "v1.01", "ECU-TYPE", "01.01", true},
        {"type naming another key", "v1.02", "..\\..\\X", "01.00", true},
        {"version with a zero byte", "v1.01", "ECU-TYPE", "01", true},
    };
    for (const auto& c : cases) {
        // The recorder keeps boxes from earlier cases, so without this the demand for exactly one
        // box would fail at the second case that raises a message.
        boxes.Clear();
        const std::string path = WriteFile(
            "versioned.ztp", tf::File(tf::VersionedHeader(c.form, c.type, c.version), records));
        ZelkTemplate t(&current, qyr::model::CurrentCalibration());
        ASSERT_TRUE(t.LoadTemplate(path)) << c.name;
        // 'D' is still present because no renumbering takes place. When the entries are remapped
        // to another definition, dashboard windows are left out.
        EXPECT_EQ(Kinds(t.Entries()), "MTDXA") << c.name;
        EXPECT_EQ(t.Entries()[0].index, 3) << c.name;
        EXPECT_EQ(t.Entries()[1].index, 9) << c.name;
        EXPECT_EQ(t.PartialClose(), std::string(c.form) == "v1.02") << c.name;
        if (c.message) {
            ASSERT_EQ(boxes.Boxes().size(), 1u) << c.name;
            EXPECT_EQ(boxes.Boxes()[0].text, MissingInstallation);
            EXPECT_EQ(boxes.Boxes()[0].icon, qyr::os::MsgIcon::Error);
            EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::Ok);
        } else {
            EXPECT_TRUE(boxes.Texts().empty()) << c.name;
        }
    }

    // A header cut short is no template.
    ZelkTemplate t(&current, qyr::model::CurrentCalibration());
    // The first bytes still announce v1.01, but the cut at 40 bytes takes away part of the
    // versioned header. That makes the load fail, unlike a cut in the records, which only ends the
    // list.
    tf::Bytes shortHeader = tf::VersionedHeader("v1.01", "ECU-TYPE", "01.00");
    shortHeader.resize(40);
    EXPECT_FALSE(t.LoadTemplate(WriteFile("short.ztp", shortHeader)));
    EXPECT_TRUE(t.Entries().empty());

    // An installation whose definition file is gone: the message, numbers as stored, and the
    // open calibration's header untouched by the look-up.
    ASSERT_TRUE(qyr::samples::InstallDefinition(store, "ECU-TYPE", "02.00", Path("gone.zin")));
    boxes.Clear();
    ZelkTemplate gone(&current, qyr::model::CurrentCalibration());
    ASSERT_TRUE(gone.LoadTemplate(WriteFile(
        "gone.ztp", tf::File(tf::VersionedHeader("v1.01", "ECU-TYPE", "02.00"), records))));
    EXPECT_EQ(Kinds(gone.Entries()), "MTDXA");
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{MissingInstallation});
    EXPECT_EQ(qyr::model::CurrentCalibration().Header()[0], 0x5A);
    EXPECT_EQ(qyr::model::CurrentCalibration().Header()[255], 0x5A);
}

TEST_F(ZelkTemplateTest, VersionedFileOfAnotherInstalledVersionIsRenumberedByName)
{
    MakeDemoVersions();
    const Ini<Stdcom>& from = oldDefinition;
    const Ini<Stdcom>& to = newDefinition;
    // These look up numbers in the old definition, since the file to be loaded was written for it.
    // The expected numbers further down come from the new one.
    auto table = [&](const char* n) { return TableIndexByName(from, n, false); };
    auto map = [&](const char* n) { return MapIndexByName(from, n, false); };
    auto log = [&](const char* n) { return LogIndexByName(from, n, false); };
    auto param = [&](const char* n) { return ParamIndexByName(from, n, false); };
    auto option = [&](const char* n) { return OptionIndexByName(from, n, false); };

    tf::Record dash{'D'};
    dash.text = "Dash.dsh";
    // The limit 2 set here must still belong to "Lambda" after the "Knock Retard" row before it is
    // dropped and its own index changes; it is checked as e[1].right.
    tf::Record low{'E', param("Lambda")};
    low.limits[1] = 2;
    // Of these 20 records 14 remain. Gone are the five whose item the new version lacks (Knock
    // Retard, Launch RPM, Throttle Sites, Fuel Throttle, Knock Log) and the dashboard window.
    const std::vector<tf::Record> records = {
        {'P'},
        {'E', param("Knock Retard")},
        low,
        {'L'},
        {'R', option("Launch RPM")},
        {'R', option("Output Pins")},
        {'T', table("Throttle Sites")},
        {'T', table("Air Temp Correction"), 0.1f, 0.6f, 0.2f, 0.7f, 0, 1},
        {'C', table("Dwell Time")},
        dash,
        {'M', map("Fuel Throttle")},
        {'M', map("Boost Target"), 0.1f, 0.6f, 0.2f, 0.7f, 1, 12},
        {'I', map("Lambda Target")},
        {'X', log("Knock Log")},
        {'Y', log("Boost Log")},
        {'Z', log("Boost Log")},
        {'A'},
        {'V'},
        {'S'},
        {'a', 3},
    };
    const std::string path = WriteFile(
        "old.ztp",
        tf::File(tf::VersionedHeader("v1.01", qyr::samples::DemoEcuType, OldVersion), records));
    // Kept for comparison after the load: reading the old definition to get at its names must
    // leave the header of the open calibration alone.
    const auto before = qyr::model::CurrentCalibration().Header();
    ZelkTemplate t(&to, qyr::model::CurrentCalibration());
    ASSERT_TRUE(t.LoadTemplate(path));
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(qyr::model::CurrentCalibration().Header(), before);

    const auto& e = t.Entries();
    ASSERT_EQ(Kinds(e), "PELRTCMIYZAVSa");
    // Positions count the entries that are left, not the records written: "Lambda" was the third
    // record and is now entry 1. Entry 13, the 'a' window, refers to no named item and keeps its
    // 3.
    const struct
    {
        std::size_t at;
        int index;
    } expected[] = {
        {1, ParamIndexByName(to, "Lambda", false)},
        {3, OptionIndexByName(to, "Output Pins", false)},
        {4, TableIndexByName(to, "Air Temp Correction", false)},
        {5, TableIndexByName(to, "Dwell Time", false)},
        {6, MapIndexByName(to, "Boost Target", false)},
        {7, MapIndexByName(to, "Lambda Target", false)},
        {8, LogIndexByName(to, "Boost Log", false)},
        {9, LogIndexByName(to, "Boost Log", false)},
        {13, 3},
    };
    for (const auto& x : expected) {
        // Makes sure that the name is present in the new definition; otherwise two results of -1
        // could agree and prove nothing.
        EXPECT_GE(x.index, 0);
        EXPECT_EQ(e[x.at].index, x.index) << e[x.at].kind << " at " << x.at;
    }
    // The numbers did change: every one of these lies after a dropped item.
    EXPECT_NE(e[3].index, option("Output Pins"));
    EXPECT_NE(e[6].index, map("Boost Target"));
    EXPECT_NE(e[8].index, log("Boost Log"));
    EXPECT_EQ(e[6].name, "Boost Target");
    EXPECT_EQ(e[6].viewOption, 12);
    EXPECT_EQ(e[6].windowState, 1);
    EXPECT_EQ(e[4].viewOption, 1);
    EXPECT_EQ(e[1].right, 2);

    // The temporary definition took no slot of the program's.
    EXPECT_EQ(CurrentIni(), nullptr);
    EXPECT_EQ(CompareIni(), nullptr);
}

// Works on RemapEntries directly with small definitions built in code, so it needs no settings
// store and no installed version. Source and target are passed openly instead of being found from
// a file header.
TEST(ZelkTemplate, RemapEntriesKeepsWhatTheTargetCanShow)
{
    // Source and target share some names, in another order; target's name differs in case
    // for one table.
    Ini<Stdcom> source("SRC", "1", 0, 0, 0, 0);
    source.SetTableCount(3);
    source.SetTable(0, fixture::MakeTable("Gone", fixture::Byte(1, 0), 4));
    source.SetTable(1, fixture::MakeTable("Kept", fixture::Byte(1, 8), 4));
    source.SetTable(2, fixture::MakeTable("Case", fixture::Byte(1, 16), 4));
    source.SetMapCount(2);
    source.SetMap(0, fixture::MakeMap("Fuel", fixture::Byte(2, 0), 2, 2));
    source.SetMap(1, fixture::MakeMap("Spark", fixture::Byte(2, 8), 2, 2));
    source.SetParamCount(2);
    source.SetParam(0, fixture::MakeParam("Rpm"));
    source.SetParam(1, fixture::MakeParam("Lambda"));
    source.SetOptionCount(1);
    source.SetOption(0, fixture::MakeOption("Idle", fixture::Byte(1, 40)));
    source.SetLogCount(1);
    source.SetLog(0, fixture::MakeLog("Log A", 0, true));

    Ini<Stdcom> target("DST", "2", 0, 0, 0, 0);
    target.SetTableCount(2);
    target.SetTable(0, fixture::MakeTable("case", fixture::Byte(1, 0), 4));
    target.SetTable(1, fixture::MakeTable("Kept", fixture::Byte(1, 8), 4));
    // The two maps are in the opposite order to the source, so 'M' 0 (Fuel) must become 1 and 'G'
    // 1 (Spark) must become 0. An index carried over unchanged would show up here.
    target.SetMapCount(2);
    target.SetMap(0, fixture::MakeMap("Spark", fixture::Byte(2, 0), 2, 2));
    target.SetMap(1, fixture::MakeMap("Fuel", fixture::Byte(2, 8), 2, 2));
    target.SetParamCount(1);
    target.SetParam(0, fixture::MakeParam("Lambda", 1));
    target.SetOptionCount(1);
    target.SetOption(0, fixture::MakeOption("Idle", fixture::Byte(1, 40)));
    target.SetLogCount(2);
    target.SetLog(0, fixture::MakeLog("Log B", 0, false));
    target.SetLog(1, fixture::MakeLog("Log A", 1, true));
    target.SetHasDataStream(1);

    // Has no items and no data stream. Of the windows tried on it only 'N' is left; 'A', 'V', 'L',
    // 'O', 'P' and 'T' all go.
    Ini<Stdcom> bare("DST", "3", 0, 0, 0, 0);

    // In the first case 'I' 5 is dropped because the source has just two maps and so gives no name
    // to look for, while 'O' 7 passes unchanged. In the last case everything from '?' on stays as
    // read: the second 'T' 0 remains although the same entry before it was dropped, and so does
    // 'D'.
    const struct
    {
        const char* name;
        const Ini<Stdcom>* target;
        std::vector<TemplateType> in;
        std::vector<std::pair<char, int>> out;
    } cases[] = {
        {"items by name",
         &target,
         {Entry('T', 0), Entry('T', 1), Entry('C', 2), Entry('M', 0), Entry('G', 1), Entry('I', 5),
          Entry('P'), Entry('E', 0), Entry('E', 1), Entry('L'), Entry('R', 0), Entry('X', 0),
          Entry('Y', 0), Entry('Z', 0), Entry('O', 7)},
         {{'T', 1},
          {'M', 1},
          {'G', 0},
          {'P', -1},
          {'E', 0},
          {'L', -1},
          {'R', 0},
          {'X', 1},
          {'Y', 1},
          {'Z', 1},
          {'O', 7}}},
        {"windows without items",
         &target,
         {Entry('D'), Entry('e'), Entry('A'), Entry('V'), Entry('N'), Entry('S'), Entry('a', 3),
          Entry('b')},
         {{'A', -1}, {'V', -1}, {'N', -1}, {'S', -1}, {'a', 3}, {'b', -1}}},
        {"a bare target",
         &bare,
         {Entry('A'), Entry('V'), Entry('L'), Entry('O', 1), Entry('P'), Entry('N'), Entry('T', 1)},
         {{'N', -1}}},
        {"no target", nullptr, {Entry('T', 1), Entry('A'), Entry('S')}, {{'S', -1}}},
        {"an unknown kind stops remapping",
         &target,
         {Entry('T', 0), Entry('M', 0), Entry('?', 4), Entry('T', 0), Entry('D')},
         {{'M', 1}, {'?', 4}, {'T', 0}, {'D', -1}}},
    };
    for (const auto& c : cases) {
        // Entries go in through a file, as the reader makes them.
        ZelkTemplate t(c.target, qyr::model::CurrentCalibration());
        std::vector<tf::Record> records;
        for (const TemplateType& e : c.in)
            records.push_back({e.kind, e.index});
        // The process number keeps test processes that run at the same time from writing each
        // other's file; this test has no folder of its own.
        const fs::path file =
            fs::temp_directory_path() / ("qyrremap-" + std::to_string(::getpid()) + ".ztp");
        ASSERT_TRUE(tf::Write(file.string(), tf::File(tf::Header("v1.00"), records)));
        ASSERT_TRUE(t.ReadRecords(file.string(), 32));
        fs::remove(file);
        // The reader leaves out an 'e' record by itself, before any remapping. The comparison
        // counts as 1 when the case contains one, which is enough as no case has two: the second
        // case has 8 entries in and expects 7 here.
        ASSERT_EQ(t.Entries().size(), c.in.size() - (Kinds(c.in).find('e') != std::string::npos))
            << c.name;
        t.RemapEntries(&source, c.target);
        std::vector<std::pair<char, int>> out;
        for (const TemplateType& e : t.Entries())
            out.emplace_back(e.kind, e.index);
        EXPECT_EQ(out, c.out) << c.name;
    }
}

namespace {

// Every kind of window that is saved, in the order of saving, on the demo definition.
std::vector<TemplateType> EveryWindow(const Ini<Stdcom>& d)
{
    auto named = [](TemplateType e, const std::string& name) {
        e.name = name;
        return e;
    };
    // Four different limits, one of them negative, so that a swapped field or a lost sign shows
    // when the row is read back.
    TemplateType lambdaRow = Row('E', ParamIndexByName(d, "Lambda"), "Lambda");
    lambdaRow.left = -1;
    lambdaRow.right = 2;
    lambdaRow.top = 10;
    lambdaRow.bottom = 3;
    TemplateType rpmRow = Row('E', ParamIndexByName(d, "Engine Speed"), "Engine Speed");
    rpmRow.right = 8000;
    rpmRow.top = 1;
    TemplateType narrow = named(Entry('T', 2, 0, 0.5, 0, 1), "Throttle Sites");
    narrow.viewOption = 1;
    TemplateType dash = Entry('D', -1, 0.5, 1, 0.5, 1);
    dash.dashName = "C:\\Dash\\Road.dsh";
    TemplateType group = Entry('b', -1, 0.3, 0.4, 0.3, 0.4);
    group.keyPath = "Software\\QYR\\QyrPro\\Menus\\Idle";
    TemplateType noKey = Entry('b');
    return {
        Entry('P', -1, 0, 0.25, 0, 0.5, 1),
        rpmRow,
        lambdaRow,
        Entry('L', -1, 0.25, 0.5, 0, 0.5),
        Row('R', OptionIndexByName(d, "Cylinders"), "Cylinders"),
        Row('R', OptionIndexByName(d, "Launch RPM"), "Launch RPM"),
        Entry('O', -1),
        Entry('O', 3, 0.1, 0.2, 0.3, 0.4, 2),
        Entry('S', -1, 0, 1, 0.9, 1),
        Entry('N'),
        Entry('V'),
        named(Entry('T', 0), "RPM Sites"),
        named(Entry('C', 0), "RPM Sites"),
        narrow,
        named(Entry('C', 5), "Coolant Axis"),
        dash,
        named(Entry('M', 0), "Fuel"),
        named(Entry('G', 0), "Fuel"),
        named(Entry('I', 0), "Fuel"),
        named(Entry('M', 2), "Fuel Throttle"),
        named(Entry('X', 0), "Lambda Log"),
        named(Entry('Y', 0), "Lambda Log"),
        named(Entry('Y', 1), "Knock Log"),
        Entry('a', 0),
        Entry('a', 3),
        group,
        noKey,
    };
}

// Runs the tool that lies beside the test program through the shell, so callers must quote paths
// themselves. Error output is joined to the normal output and thus appears in a failed comparison.
// The result is empty if the pipe cannot be opened.
std::string Tool(const std::string& args)
{
    const std::string command = qyr::os::ProgramFolder() + "/vlmtool " + args + " 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    std::string out;
    char buffer[4096];
    // Reads until fread returns nothing, that is until the tool has closed its output, and only
    // then is the pipe closed.
    for (std::size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    if (pipe)
        pclose(pipe);
    return out;
}

} // namespace

TEST_F(ZelkTemplateTest, SavingNoWindowsWritesOnlyTheEcuHeader)
{
    Ini<Stdcom> current("QYR15M4S", "V2.10", 0, 0, 0, 0);
    const std::string path = Path("empty.ztp");
    {
        ZelkTemplate t(&current, qyr::model::CurrentCalibration());
        ASSERT_TRUE(t.SaveTemplate(path, {}));
    }
    // The tool shows the 5-byte version as a number, its bytes low first: "V2.10".
    EXPECT_EQ(Tool("open '" + path + "' dump"), "session 0, file type 0\n"
                                                "0 root\n"
                                                "  1 parent 0 type 170[0]\n"
                                                "    1002 = \"QYR15M4S\"\n"
                                                "    1003 = " +
                                                    std::to_string(0x30312E3256ull) + "\n");
    ZelkTemplate t(&current, qyr::model::CurrentCalibration());
    ASSERT_TRUE(t.LoadTemplate(path));
    EXPECT_TRUE(t.Entries().empty());
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(ZelkTemplateTest, SavedWindowsOfEveryKindReadBackTheSame)
{
    MakeDemoVersions();
    const std::vector<TemplateType> windows = EveryWindow(oldDefinition);
    const std::string path = Path("every.ztp");
    {
        ZelkTemplate t(&oldDefinition, qyr::model::CurrentCalibration());
        ASSERT_TRUE(t.SaveTemplate(path, windows));
    }
    ASSERT_EQ(ZelkTemplate::TemplateFileKind(path), 1);
    ZelkTemplate t(&oldDefinition, qyr::model::CurrentCalibration());
    t.SetClientSize(800, 600);
    ASSERT_TRUE(t.LoadTemplate(path));
    ASSERT_EQ(t.Entries().size(), windows.size());
    // Compares whole entries, so index, name, edges, state, view option, dashboard name and key
    // path must all survive, not only the kind.
    for (std::size_t i = 0; i < windows.size(); ++i)
        EXPECT_EQ(t.Entries()[i], windows[i]) << i << " " << windows[i].kind;
    EXPECT_TRUE(boxes.Texts().empty());

    // Any order of the windows saves the same file; rows stay with their window, and rows
    // without one, a target grid's zoom and the kinds that are never saved are left out.
    std::vector<TemplateType> shuffled;
    // Half-open ranges into windows that together cover 0 to 27 once. {0, 3} and {3, 6} keep the
    // 'P' and 'L' windows together with their rows. {22, 25} comes before {16, 22}, which puts 'Y'
    // 1 ahead of 'Y' 0; saving has to bring them back into order.
    const std::size_t blocks[][2] = {{25, 27}, {15, 16}, {3, 6},   {22, 25}, {16, 22},
                                     {8, 11},  {0, 3},   {11, 15}, {6, 8}};
    shuffled.push_back(Row('E', 0, "Engine Speed")); // no window before it
    for (const auto& b : blocks) {
        for (std::size_t i = b[0]; i < b[1]; ++i)
            shuffled.push_back(windows[i]);
        // The block from 16 ends with windows[21], the 'Y' window on "Lambda Log". Its view option
        // 9 must not reach the file, since the expected entry still has 0 from the unchanged list.
        if (b[0] == 16)
            shuffled.back().viewOption = 9;
    }
    shuffled.push_back(Entry('A'));
    shuffled.push_back(Entry('Z', 0));
    shuffled.push_back(Entry('O', 5));
    shuffled.push_back(Row('R', 0, "Cylinders")); // a scalar row after an option window
    // The option window above is saved, in its place among the option windows.
    std::vector<TemplateType> expected = windows;
    // Position 8 is directly behind the 'O' windows at 6 and 7 and before 'S'. The 'R' row that
    // followed this window is not expected, because such rows belong to an 'L' window.
    expected.insert(expected.begin() + 8, Entry('O', 5));
    const std::string again = Path("again.ztp");
    {
        ZelkTemplate s(&oldDefinition, qyr::model::CurrentCalibration());
        ASSERT_TRUE(s.SaveTemplate(again, shuffled));
    }
    ZelkTemplate reread(&oldDefinition, qyr::model::CurrentCalibration());
    ASSERT_TRUE(reread.LoadTemplate(again));
    EXPECT_EQ(Kinds(reread.Entries()), Kinds(expected));
    EXPECT_EQ(reread.Entries(), expected);
    {
        // Overwrites again.ztp with the list already in saving order. The comparison below is then
        // between a sorted and a shuffled source, and shows that order and left-out entries leave
        // no trace in the bytes.
        ZelkTemplate s(&oldDefinition, qyr::model::CurrentCalibration());
        ASSERT_TRUE(s.SaveTemplate(again, expected));
    }
    ZelkTemplate first(&oldDefinition, qyr::model::CurrentCalibration());
    ASSERT_TRUE(first.SaveTemplate(Path("first.ztp"), shuffled));
    EXPECT_EQ(ReadAll(Path("first.ztp")), ReadAll(again)) << "saving is byte for byte the same";
}

// Unlike the fixed layout, the structured form stores names, so no entry is dropped on another
// version: each is kept with its name, and one whose name is not found gets index -1.
TEST_F(ZelkTemplateTest, StructuredTemplateOfAnotherVersionKeepsTheNamesBothHave)
{
    MakeDemoVersions();
    const std::vector<TemplateType> windows = EveryWindow(oldDefinition);
    const std::string path = Path("old.ztp");
    {
        ZelkTemplate t(&oldDefinition, qyr::model::CurrentCalibration());
        ASSERT_TRUE(t.SaveTemplate(path, windows));
    }
    ZelkTemplate t(&newDefinition, qyr::model::CurrentCalibration());
    ASSERT_TRUE(t.LoadTemplate(path));
    ASSERT_EQ(Kinds(t.Entries()), Kinds(windows));
    const Ini<Stdcom>& to = newDefinition;
    for (std::size_t i = 0; i < windows.size(); ++i) {
        const TemplateType& e = t.Entries()[i];
        int expected = windows[i].index;
        // The kind decides which list of the new definition the name is looked up in. Kinds not
        // listed, such as 'O' 3 or 'a' 3, refer to no named item and must keep the index they were
        // saved with.
        switch (e.kind) {
        case 'T':
        case 'C':
            expected = TableIndexByName(to, windows[i].name);
            break;
        case 'M':
        case 'G':
        case 'I':
            expected = MapIndexByName(to, windows[i].name);
            break;
        case 'X':
        case 'Y':
            expected = LogIndexByName(to, windows[i].name);
            break;
        case 'E':
            expected = ParamIndexByName(to, windows[i].name);
            break;
        case 'R':
            expected = OptionIndexByName(to, windows[i].name);
            break;
        default:
            break;
        }
        EXPECT_EQ(e.index, expected) << i << " " << e.kind << " " << windows[i].name;
        EXPECT_EQ(e.name, windows[i].name);
    }
    // What the new version lacks is named but found nowhere; the rest moved.
    EXPECT_EQ(t.Entries()[5].index, -1) << "Launch RPM";
    EXPECT_EQ(t.Entries()[13].index, -1) << "Throttle Sites";
    EXPECT_EQ(t.Entries()[19].index, -1) << "Fuel Throttle";
    EXPECT_EQ(t.Entries()[22].index, -1) << "Knock Log";
    EXPECT_EQ(t.Entries()[14].index, TableIndexByName(to, "Coolant Axis"));
    // Shows that the lookup did some work: "Coolant Axis" had index 5, and with "Throttle Sites"
    // at 2 removed it can no longer have the same number.
    EXPECT_NE(t.Entries()[14].index, windows[14].index);
}

TEST_F(ZelkTemplateTest, SaveFailuresLeaveNoFileAndDamagedStructuredFilesNoEntries)
{
    Ini<Stdcom> current("QYR15M4S", "V2.10", 0, 0, 0, 0);
    ZelkTemplate t(&current, qyr::model::CurrentCalibration());
    // The parent folders do not exist. Saving must fail with a message and must not create them on
    // the way.
    EXPECT_FALSE(t.SaveTemplate(Path("no/such/folder.ztp"), {Entry('S')}));
    EXPECT_FALSE(fs::exists(Path("no")));
    EXPECT_FALSE(boxes.Texts().empty()) << "the library's error is shown";

    // A save over an old template replaces it whole and leaves nothing else in the folder.
    const std::string path = Path("over.ztp");
    // The old file is in the fixed layout with two windows. Reading back a single 'N' shows that
    // nothing of it is left behind in the new structured file.
    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {{'M'}, {'G'}})));
    ASSERT_TRUE(t.SaveTemplate(path, {Entry('N')}));
    ZelkTemplate reread(&current, qyr::model::CurrentCalibration());
    ASSERT_TRUE(reread.LoadTemplate(path));
    EXPECT_EQ(Kinds(reread.Entries()), "N");
    std::vector<std::string> names;
    // Lists what the failed and the successful save left in the folder, apart from the settings
    // store. The names are sorted because directory iteration has no fixed order.
    for (const auto& f : fs::directory_iterator(root)) {
        if (f.path().filename() != "registry.db")
            names.push_back(f.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"over.ztp"}));

    // The failed save above has left a box in the recorder, which would satisfy the last check by
    // itself.
    boxes.Clear();
    // Starts with the bytes that mark the structured form and is then filled with 0xEE up to 300
    // bytes. It passes as kind 1 and fails only when its content is read, so here, unlike for an
    // unrecognised file, a message is expected.
    tf::Bytes damaged = {'V', 'E', 'L', 'M', 'O', 'R', 'A', ' ', 'v', '1', '.', '7', '5'};
    damaged.resize(300, 0xEE);
    ZelkTemplate bad(&current, qyr::model::CurrentCalibration());
    EXPECT_FALSE(bad.LoadTemplate(WriteFile("damaged.ztp", damaged)));
    EXPECT_TRUE(bad.Entries().empty());
    EXPECT_FALSE(boxes.Texts().empty()) << "the library's error is shown";
}
