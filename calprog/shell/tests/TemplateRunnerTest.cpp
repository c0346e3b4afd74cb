// Running window templates on definitions built here, with a recording stand-in for the windows
// that notes what was closed and opened, with which state and edges; then the main window's
// default template and Templates > Save and Run.
#include "calprog/editors/EditorHost.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TMapGraphForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/TTableGraphForm.h"
#include "calprog/files/ZelkTemplate.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/setup/SetupDrawing.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/setup/TScalarForm.h"
#include "calprog/shell/ConfigTempBtns.h"
#include "calprog/shell/FileMenuCommands.h"
#include "calprog/shell/General.h"
#include "calprog/shell/KzDialogs.h"
#include "calprog/shell/NotesWnd.h"
#include "calprog/shell/QyrProApplication.h"
#include "calprog/shell/TMainForm.h"
#include "calprog/shell/TemplateMenuCommands.h"
#include "calprog/shell/TemplateWindows.h"
#include "calprog/shell/ViewWindows.h"
#include "calprog/shell/tests/ShellTestApp.h"
#include "tools/samples/DemoFiles.h"

#include "calprog/files/tests/TemplateWriter.h"
#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/RegFunc.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/WindowContexts.h"
#include "calprog/shell/tests/MainFormFixture.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/Registry.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "testsupport/TestFolder.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QMdiArea>
#include <QMdiSubWindow>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace qyr::shell;
using namespace qyr::files;
using qyr::os::MsgIcon;
namespace fs = std::filesystem;
namespace tf = templatefiles;

namespace {

// One application object for the whole test program, made once the tests run; the test thread
// is the UI thread.
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Notes every call; each opened window is one element of `opened`, its id its position.
class RecordingWindows : public TemplateWindows
{
public:
    // What became of one opened window. The run gives no result of its own beyond true or false,
    // so the tests read these notes.
    struct Window
    {
        char kind = 0;
        int index = 0;
        std::string text;
        // Set when Place is called, even if the call is then answered with failure.
        bool placed = false;
        PixelBounds bounds;
        int state = -1; // -1: never set
        // Parameter indices of a parameter window or option numbers of a scalar list, in the order
        // they were added.
        std::vector<int> rows;
    };

    // With 1000 by 800 the edges used in the tests come out as whole pixels: 0.25 of the width is
    // 250 and 0.1 of the height is 80.
    int ClientWidth() const override { return width; }
    int ClientHeight() const override { return height; }
    void Close(char kind, int index, const Ini<Stdcom>*) override
    {
        // Kind and index as one word, so a call for table 0 reads "T0" and one with index -1 reads
        // "O-1".
        closed.push_back(std::string(1, kind) + std::to_string(index));
    }
    TemplateWindowId Open(const TemplateType& e, const Ini<Stdcom>*) override
    {
        Window w;
        w.kind = e.kind;
        w.index = e.index;
        // The text field serves two purposes: the key path for kind 'b' and the dashboard name for
        // the others.
        w.text = e.kind == 'b' ? e.keyPath : e.dashName;
        opened.push_back(std::move(w));
        // The id is the position in `opened`. A test may clear the list between runs but not
        // during one, because later calls look the window up by it, and at() throws for an id that
        // is not there.
        return TemplateWindowId(opened.size() - 1);
    }
    bool Place(TemplateWindowId id, const PixelBounds& b) override
    {
        opened.at(std::size_t(id)).placed = true;
        opened.at(std::size_t(id)).bounds = b;
        // The bounds are noted first and success is answered as the test has set it, which lets a
        // test see what follows a failed placing.
        return placeSucceeds;
    }
    void SetWindowState(TemplateWindowId id, uint8_t state) override
    {
        opened.at(std::size_t(id)).state = state;
    }
    bool AddParameterRow(TemplateWindowId id, const TemplateType& row) override
    {
        opened.at(std::size_t(id)).rows.push_back(row.index);
        return true;
    }
    bool AddScalarRow(TemplateWindowId id, int option) override
    {
        opened.at(std::size_t(id)).rows.push_back(option);
        return true;
    }
    bool StatusWindowOpen() const override { return statusOpen; }
    BackgroundLoad BackgroundLoadState() const override { return load; }
    // Returns what the test put there, whatever the definition. This is how the main window's
    // tests decide what a saved template contains.
    std::vector<TemplateType> OpenEntries(const Ini<Stdcom>*) const override { return entries; }

    // The kinds opened, in order.
    std::string Kinds() const
    {
        std::string kinds;
        for (const Window& w : opened)
            kinds += w.kind;
        return kinds;
    }

    int width = 1000;
    // Stands for the link: the runner asks StatusWindowOpen before it opens the status kinds.
    int height = 800;
    bool statusOpen = false;
    bool placeSucceeds = true;
    BackgroundLoad load = BackgroundLoad::None;
    std::vector<TemplateType> entries;
    std::vector<std::string> closed;
    std::vector<Window> opened;
};

// The edges go left, right, top, bottom, as fractions of the work area, and not left, top, right,
// bottom. State 0 is normal, 1 minimised and 2 maximised.
tf::Record At(char kind, int index, float left = 0.25f, float right = 0.75f, float top = 0.1f,
              float bottom = 0.6f, uint8_t state = 0)
{
    return tf::Record(kind, index, left, right, top, bottom, state);
}

tf::Record Row(char kind, int index)
{
    // A row inside a parameter window or scalar list has no edges of its own, so only kind and
    // index are given.
    return tf::Record(kind, index);
}

tf::Record KeyEntry(const std::string& keyPath)
{
    // The key path travels in the record's text; the index is of no account and is left 0.
    tf::Record r('b', 0, 0.0f, 0.5f, 0.0f, 0.5f);
    r.text = keyPath;
    return r;
}

// A definition of 3 tables, 3 maps, 2 logs (the second extended), 4 options and 3 parameters
// in 2 regions; table 1 and map 1 take an axis start from option 9, which does not exist.
class ZelkTemplateRunner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshTestFolder("qyrrunner");
        // Points the settings store at a file in the test's folder, before anything in the test
        // opens it. The final 1 replaces a value already in the environment.
        setenv("QYR_REGISTRY", (root / "registry.db").string().c_str(), 1);
        // Options 0 to 3. Option 9, named by table 1 and map 1 below, is therefore undefined.
        for (int i = 0; i < 4; ++i)
            cal.AddOption("O" + std::to_string(i), fixture::Byte(0, i));
        for (int i = 0; i < 3; ++i) {
            TableConst<Stdcom> t;
            t.Com = fixture::Item("T" + std::to_string(i), fixture::Byte(1, i));
            t.Count = 4;
            // Kind 1 makes the axis start the number of an option instead of a value. Tables 0 and
            // 2 use plain numbers, start 0 and step 1, so their axes are defined.
            t.AxisKind = i == 1 ? 1 : 0;
            t.AxisStart = i == 1 ? 9 : 0;
            t.AxisStep = i == 1 ? 0 : 1;
            cal.AddTable(std::make_unique<Table<Stdcom>>(t));
            MapConst<Stdcom> m;
            m.Com = fixture::Item("M" + std::to_string(i), fixture::Byte(2, i));
            m.XCount = m.YCount = 2;
            // Only the X axis of map 1 depends on an option; that one undefined axis is enough to
            // keep the map from opening.
            m.XAxisKind = i == 1 ? 1 : 0;
            m.XAxisStart = i == 1 ? 9 : 0;
            m.XAxisStep = i == 1 ? 0 : 1;
            m.YAxisStep = 1;
            cal.AddMap(std::make_unique<Map<Stdcom>>(m));
        }
        for (int i = 0; i < 3; ++i)
            cal.AddParam("P" + std::to_string(i));
        cal.AddLog(0);
        // The second log, index 1, is the extended one. A 'Z' window opens for it and not for log
        // 0.
        cal.AddLog(2).SetExtended(1);
        // Two regions, so region windows 0 and 1 exist and 2 does not.
        cal.d->SetRegionCount(2);
        cal.d->SetRegion(1, fixture::MakeRegion(1, 0, 256));
    }
    void TearDown() override
    {
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(root);
    }

    // A v1.00 file (no ECU named, every window closed first) or a v1.02 file of this ECU
    // (only parameter windows and dashboards closed first).
    std::string Template(const std::vector<tf::Record>& records, bool v102 = false)
    {
        // The running number gives each template of a test its own file, so one written later does
        // not replace one still in use.
        const std::string path = (root / ("t" + std::to_string(files++) + ".ztp")).string();
        const tf::Bytes head =
            v102 ? tf::VersionedHeader("v1.02", cal.d->EcuType(), cal.d->EcuVersion())
                 : tf::Header("v1.00");
        // EXPECT and not ASSERT, because ASSERT returns without a value and this function returns
        // a string.
        EXPECT_TRUE(tf::Write(path, tf::File(head, records)));
        return path;
    }

    // Runs the file in the way named: "all", "live" or "calibration".
    bool Run(const std::string& path, const std::string& how = "all")
    {
        // A new reader for each run, so nothing is carried over from the last one. It acts only
        // through the window set handed to it, which must be set before the run.
        ZelkTemplate t(cal.d, qyr::model::CurrentCalibration());
        t.SetWindows(&windows);
        // "live" and "calibration" each run a part of the template. Any other word runs the whole.
        if (how == "live")
            return t.RunLiveWindows(path);
        if (how == "calibration")
            return t.RunCalibrationWindows(path);
        return t.RunTemplate(path);
    }

    fs::path root;
    writes::Calibration cal;
    RecordingWindows windows;
    qyr::os::MessageRecorder boxes;
    int files = 0;
};

TEST_F(ZelkTemplateRunner, EachRunClosesItsSetOfWindowsFirst)
{
    // The order of closing is checked too. Index -1 closes a kind as a whole, while tables, maps
    // and logs are closed one by one, each item's views together: T0, C0, then T1, C1.
    const std::vector<std::string> all = {
        "O-1", "L-1", "N-1", "P-1", "V-1", "T0", "C0", "T1", "C1", "T2",  "M0",  "G0", "I0", "M1",
        "G1",  "I1",  "M2",  "G2",  "I2",  "X0", "Y0", "X1", "Y1", "D-1", "b-1", "a0", "a3"};
    // Table 2's views come in their order too.
    std::vector<std::string> expectedAll = all;
    // Positions 0 to 4 are the five whole kinds and 5 to 9 are T0, C0, T1, C1, T2, so position 10
    // lies between T2 and M0.
    expectedAll.insert(expectedAll.begin() + 10, "C2");
    const struct
    {
        // The way of running matters as much as the version: a calibration run closes nothing in
        // either, so the windows a live run opened before it stay.
        const char* how;
        bool v102;
        std::vector<std::string> closed;
    } cases[] = {
        {"all", false, expectedAll},   {"live", false, expectedAll},   {"calibration", false, {}},
        {"all", true, {"P-1", "D-1"}}, {"live", true, {"P-1", "D-1"}}, {"calibration", true, {}},
    };
    for (const auto& c : cases) {
        windows.closed.clear();
        EXPECT_TRUE(Run(Template({At('N', 0)}, c.v102), c.how));
        EXPECT_EQ(windows.closed, c.closed) << c.how << (c.v102 ? " v1.02" : " v1.00");
    }
}

TEST_F(ZelkTemplateRunner, AFileThatCannotBeReadClosesAndOpensNothing)
{
    const std::string unknown = (root / "unknown.ztp").string();
    // A file that exists but names a version the reader does not know. The second path of the loop
    // is not written at all.
    ASSERT_TRUE(tf::Write(unknown, tf::Header("v9.99")));
    for (const std::string& path : {unknown, (root / "missing.ztp").string()}) {
        EXPECT_FALSE(Run(path)) << path;
        EXPECT_FALSE(Run(path, "live")) << path;
        EXPECT_FALSE(Run(path, "calibration")) << path;
    }
    // The file is read before any window is touched, so a failure leaves the user's windows as
    // they were.
    EXPECT_TRUE(windows.closed.empty());
    EXPECT_TRUE(windows.opened.empty());
    EXPECT_TRUE(boxes.Boxes().empty()) << "the callers report it";
}

TEST_F(ZelkTemplateRunner, ANormalWindowGetsItsEdgesScaledAndTheOthersOnlyTheirState)
{
    windows.placeSucceeds = true;
    // Four notes windows with the same edges where they have any, so the differences below come
    // from the state or from the missing edge alone.
    EXPECT_TRUE(Run(Template({
        At('N', 0, 0.25f, 0.75f, 0.1f, 0.6f, 0), // normal
        At('N', 0, 0.25f, 0.75f, 0.1f, 0.6f, 2), // maximised
        At('N', 0, 0.25f, 0.75f, 0.1f, 0.6f, 1), // minimised
        At('N', 0, NaN, 0.75f, 0.1f, 0.6f, 0),   // no position: where it opens by itself
    })));
    ASSERT_EQ(windows.opened.size(), 4u);
    const auto& normal = windows.opened[0];
    EXPECT_TRUE(normal.placed);
    // 0.25 and 0.75 of 1000 give 250 and 750, and 0.1 and 0.6 of 800 give 80 and 480.
    EXPECT_EQ(normal.bounds.left, 250);
    EXPECT_EQ(normal.bounds.right, 750);
    EXPECT_EQ(normal.bounds.top, 80);
    EXPECT_EQ(normal.bounds.bottom, 480);
    EXPECT_EQ(normal.state, 0);
    // Edges are given only to a normal window. A maximised or minimised one gets its state and no
    // placing, though its record has edges too.
    EXPECT_FALSE(windows.opened[1].placed);
    EXPECT_EQ(windows.opened[1].state, 2);
    EXPECT_FALSE(windows.opened[2].placed);
    EXPECT_EQ(windows.opened[2].state, 1);
    // One edge that is not a number is enough to skip the placing; the state is still set.
    EXPECT_FALSE(windows.opened[3].placed);
    EXPECT_EQ(windows.opened[3].state, 0);

    // A window that cannot be placed keeps the state it was made with; the rest still open.
    windows.opened.clear();
    // The first window is normal, so its placing is tried, fails, and its state is not set and
    // stays -1. The second is maximised, needs no placing and gets its 2.
    windows.placeSucceeds = false;
    EXPECT_TRUE(Run(Template({At('N', 0), At('N', 0, 0.1f, 0.2f, 0.1f, 0.2f, 2)})));
    ASSERT_EQ(windows.opened.size(), 2u);
    EXPECT_EQ(windows.opened[0].state, -1);
    EXPECT_EQ(windows.opened[1].state, 2);
}

TEST_F(ZelkTemplateRunner, EachModeOpensItsRunSetAndTheStatusWindowsNeedTheLink)
{
    // Live: 'N', 'S', 'V', 'P'; calibration: 'M', 'L', 'a'.
    const std::vector<tf::Record> records = {At('N', 0), At('M', 0), At('S', 0), At('V', 0),
                                             At('L', 0), At('P', 0), At('a', 3)};
    // Without the link 'S' and 'V' drop out: the live set N, S, V, P leaves "NP". The calibration
    // set has neither of them, so the link makes no difference to it.
    const struct
    {
        const char* how;
        bool online;
        std::string opened;
    } cases[] = {
        {"all", false, "NMLPa"}, {"all", true, "NMSVLPa"},      {"live", false, "NP"},
        {"live", true, "NSVP"},  {"calibration", false, "MLa"}, {"calibration", true, "MLa"},
    };
    for (const auto& c : cases) {
        windows.opened.clear();
        // Stands for being connected; nothing else in the run is changed between the two cases.
        windows.statusOpen = c.online;
        EXPECT_TRUE(Run(Template(records), c.how));
        EXPECT_EQ(windows.Kinds(), c.opened) << c.how << (c.online ? " online" : " offline");
    }
}

TEST_F(ZelkTemplateRunner, ItemsOutsideTheDefinitionOpenNothing)
{
    // One record per case: kind, index, whether a window opens.
    const struct
    {
        // The edges of each range are tried: 2 is the last table and map, 1 the last log and
        // region. For 'O' the negative indices -1 and -2 have a meaning and open, -3 does not. 'A'
        // is not a kind that opens anything.
        char kind;
        int index;
        bool opens;
    } cases[] = {
        {'T', 0, true},   {'T', 2, true},  {'T', 3, false},  {'T', -1, false}, {'C', 3, false},
        {'M', 2, true},   {'M', 3, false}, {'G', -1, false}, {'I', 3, false},  {'X', 1, true},
        {'X', 2, false},  {'Y', 1, true},  {'Y', -1, false}, {'Z', 0, false},  {'Z', 1, true},
        {'O', -2, true},  {'O', -1, true}, {'O', 1, true},   {'O', 2, false},  {'O', 7, false},
        {'O', -3, false}, {'A', 0, false},
    };
    for (const auto& c : cases) {
        windows.opened.clear();
        // A record that is dropped is no failure: the run still returns true and the rest of the
        // template goes on.
        EXPECT_TRUE(Run(Template({At(c.kind, c.index)})));
        EXPECT_EQ(windows.opened.size(), c.opens ? 1u : 0u) << c.kind << " " << c.index;
    }

    // A definition without options or parameters opens no option, scalar or parameter window.
    cal.d->SetOptionCount(0);
    // Emptying both counts changes the answer for 'O' with -1, 'L' and 'P', which need something
    // to list. The notes window needs nothing from the definition.
    cal.d->SetParamCount(0);
    windows.opened.clear();
    EXPECT_TRUE(Run(Template({At('O', -1), At('L', 0), At('P', 0), At('N', 0)})));
    EXPECT_EQ(windows.Kinds(), "N");
}

TEST_F(ZelkTemplateRunner, UndefinedAxesStopGraphsAndMapsWithTheirMessages)
{
    // The undefined items come first, so the three good ones at the end also show that a refusal
    // does not stop the run.
    EXPECT_TRUE(Run(Template({At('C', 1), At('T', 1), At('M', 1), At('G', 1), At('I', 1),
                              At('C', 0), At('T', 0), At('M', 0)})));
    // Table 1 opens as a table and is refused as a graph, and map 1 is refused in its three views.
    // What is left is T for table 1, then C, T and M for index 0.
    EXPECT_EQ(windows.Kinds(), "TCTM") << "the table view opens in any case";
    EXPECT_EQ(windows.opened[0].index, 1);
    const auto shown = boxes.Boxes();
    // The boxes are read by position below, so the number is made sure of first. Each undefined
    // record gives one box: C, T, M, G, I.
    ASSERT_EQ(shown.size(), 5u);
    EXPECT_EQ(shown[0].text, "This table has option parameters undefined");
    EXPECT_EQ(shown[0].caption, "Unable to draw View");
    EXPECT_EQ(shown[0].icon, MsgIcon::Error);
    // This is the table view, which opens all the same and only warns, unlike the graph before it,
    // whose box is an error.
    EXPECT_EQ(shown[1].text, "Table axis uses unspecified options");
    EXPECT_EQ(shown[1].caption, "Table not fully defined");
    EXPECT_EQ(shown[1].icon, MsgIcon::Warning);
    // The map view, its graph and its slice share one message.
    for (std::size_t i = 2; i < 5; ++i) {
        EXPECT_EQ(shown[i].text, "This map has option parameters undefined");
        EXPECT_EQ(shown[i].caption, "Unable to draw View");
        EXPECT_EQ(shown[i].icon, MsgIcon::None);
    }
}

TEST_F(ZelkTemplateRunner, RowsGoToTheLastParameterWindowOrScalarList)
{
    // Rows have no link to a window in the file; they belong to the last window of their type
    // opened so far. Each type keeps its own: the final 'R' goes to the scalar list although a
    // parameter window was opened after it.
    EXPECT_TRUE(Run(Template({
        Row('E', 0), // before any parameter window: dropped
        At('P', 0),
        Row('E', 2),
        Row('E', 3), // 3 is past the parameters
        Row('E', -1),
        At('L', 0),
        Row('R', 1),
        At('P', 0),
        Row('E', 1),
        Row('R', 3),
    })));
    ASSERT_EQ(windows.Kinds(), "PLP");
    // Of the rows 2, 3 and -1 only 2 is left, as the parameters are 0 to 2.
    EXPECT_EQ(windows.opened[0].rows, std::vector<int>{2});
    EXPECT_EQ(windows.opened[1].rows, (std::vector<int>{1, 3}));
    // Parameter 1 came after the second 'P' and so went to that window and not to the first.
    EXPECT_EQ(windows.opened[2].rows, std::vector<int>{1});
}

TEST_F(ZelkTemplateRunner, AnOptionGroupKeyMustExistBelowTheUserMenus)
{
    const std::string menus = "Software\\QYR\\QyrPro\\Menus3\\ECU TEST\\Idle";
    {
        // The key is made in a block of its own, so this store object is gone before the run looks
        // for the key.
        qyr::os::Registry store(qyr::os::Registry::DefaultPath());
        store.OpenKey("\\" + menus, true);
    }
    // Lies outside the user menus and does not exist. The path is also used below to show that
    // looking it up did not make it.
    const std::string outside = "Software\\QYR\\QyrPro\\Reopen\\Made";
    const std::string missing = "Software\\QYR\\QyrPro\\Menus3\\ECU TEST\\Missing";
    // Six paths: the key without and with a leading backslash, one outside the menus, one missing
    // below them, and the menus key itself followed by one or two backslashes, which names no
    // group. Only the first two open.
    EXPECT_TRUE(Run(Template({KeyEntry(menus), KeyEntry("\\" + menus), KeyEntry(outside),
                              KeyEntry(missing), KeyEntry("Software\\QYR\\QyrPro\\Menus3\\"),
                              KeyEntry("Software\\QYR\\QyrPro\\Menus3\\\\")})));
    ASSERT_EQ(windows.opened.size(), 2u);
    EXPECT_EQ(windows.opened[0].text, menus);
    // The path reaches the window as written in the file, with its leading backslash.
    EXPECT_EQ(windows.opened[1].text, "\\" + menus);
    qyr::os::Registry store(qyr::os::Registry::DefaultPath());
    // A template may come from elsewhere, so running one must leave the store as it was, for keys
    // outside the menus and below them alike.
    EXPECT_FALSE(store.KeyExists("\\" + outside)) << "a template creates no key";
    EXPECT_FALSE(store.KeyExists("\\" + missing));
}

TEST(TemplateCommands, DefaultTemplateNamesAreTheIdentityUnpadded)
{
    using namespace std::string_literals;
    // The texts with the s suffix keep their zero bytes, which a plain literal would end at. The
    // name stops at the first zero or after 13 characters, so "ECU" with three zeros gives ECU.ZTP
    // and the text EXTRA is cut off. A name that would be empty, or that holds a slash or
    // backslash, gives no path.
    const struct
    {
        std::string identity;
        std::string path;
    } cases[] = {
        {"QYRT0001V2.13", "/t/QYRT0001V2.13.ZTP"},
        {"QYRT0001V2.13\0\0"s, "/t/QYRT0001V2.13.ZTP"},
        {"ECU\0\0\0"s, "/t/ECU.ZTP"},
        {"QYRT0001V2.13EXTRA", "/t/QYRT0001V2.13.ZTP"},
        {""s, ""},
        {"\0QYRT"s, ""},
        {"QYR/0001V2.13", ""},
        {"QYR\\0001V2.1", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DefaultTemplatePath("/t/", c.identity), c.path) << c.identity;
}

TEST(TemplateCommands, SavedTemplatesLoseEveryExtensionAndGainTheEcus)
{
    // The file name is cut at its first dot and the ECU's endings are added: "a.b.ztp" becomes "a"
    // and then "a.QYRT0001.V2.13.ztp". Dots in the folder stay, as "/t.d/" shows. A name made this
    // way comes out the same again, so saving twice does not pile up endings.
    const struct
    {
        std::string chosen;
        std::string saved;
    } cases[] = {
        {"/t/a.b.ztp", "/t/a.QYRT0001.V2.13.ztp"},
        {"/t/a", "/t/a.QYRT0001.V2.13.ztp"},
        {"/t.d/x.ztp", "/t.d/x.QYRT0001.V2.13.ztp"},
        {"/t/a.QYRT0001.V2.13.ztp", "/t/a.QYRT0001.V2.13.ztp"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TemplateSaveName(c.chosen, "QYRT0001", "V2.13"), c.saved) << c.chosen;
}

// The main window with a recording stand-in for its windows and a templates folder of the
// test's own.
class TMainFormTemplates : public MainFormFixture
{
protected:
    void SetUp() override
    {
        MainFormFixture::SetUp();
        auto own = std::make_unique<RecordingWindows>();
        windows = own.get();
        form->SetTemplateWindows(std::move(own));
        templates = folder / "templates";
        fs::create_directories(templates);
        // Default templates are looked for and saved in this folder, so the tests can check its
        // content directly.
        ASSERT_TRUE(General().SetFolder(FolderKind::Templates, templates.string()));
    }
    void TearDown() override
    {
        // The hooks refer to locals of the finished test body, so the hook goes before the base
        // class closes the form.
        qyr::ui::SetFileDialogHook(nullptr);
        MainFormFixture::TearDown();
    }

    void SetIdentity(const std::string& identity)
    {
        // Zeroed first because a test sets a shorter identity after a longer one: "ECU" over
        // "QYRT0001V2.13" would otherwise read "ECUT0001V2.13".
        form->State().EcuIdentity.fill(0);
        std::memcpy(form->State().EcuIdentity.data(), identity.data(), identity.size());
    }

    // A window of the kind at edges 0.25, 0.75, 0.1, 0.6 in the given state.
    static TemplateType Entry(char kind, uint8_t state = 0)
    {
        TemplateType e;
        e.kind = kind;
        // Kind 'a' is given index 3 and the other kinds 0. The edges are those At() gives by
        // default.
        e.index = kind == 'a' ? 3 : 0;
        e.left = 0.25;
        e.right = 0.75;
        e.top = 0.1;
        e.bottom = 0.6;
        e.windowState = state;
        return e;
    }

    // Owned by the form, see SetUp.
    RecordingWindows* windows = nullptr;
    fs::path templates;
};

TEST_F(TMainFormTemplates, TheDefaultTemplateIsFoundUnderTheNameItWasSavedUnder)
{
    // Tries a full identity and a short one, since the short one is followed by zeros in its field
    // and these must not get into the file name, neither on saving nor on loading.
    for (const std::string identity : {"QYRT0001V2.13", "ECU"}) {
        SetIdentity(identity);
        windows->entries = {Entry('N', 0)};
        form->SaveDefaultTemplate();
        EXPECT_TRUE(fs::exists(templates / (identity + ".ZTP"))) << identity;
        EXPECT_EQ(form->DefaultTemplateFile(), (templates / (identity + ".ZTP")).string());

        windows->opened.clear();
        form->LoadDefaultTemplate();
        ASSERT_EQ(windows->Kinds(), "N") << identity;
        // The edges have been through the file and come back to the same pixels: 0.25 of 1000 and
        // 0.6 of 800.
        EXPECT_EQ(windows->opened[0].bounds.left, 250);
        EXPECT_EQ(windows->opened[0].bounds.bottom, 480);
    }
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormTemplates, TheBackgroundLoadChoosesWhatTheDefaultTemplateOpens)
{
    SetIdentity("QYRT0001V2.13");
    // One window of the live set and one of the calibration set, so the letters opened tell which
    // way the template was run.
    windows->entries = {Entry('N'), Entry('a')};
    form->SaveDefaultTemplate();
    // While the load is running only the live part opens. Once it has finished the calibration
    // part follows and closes nothing, so the windows from the first half stay. Without a
    // background load the whole template runs at once.
    const struct
    {
        BackgroundLoad load;
        std::string opened;
        bool closes;
    } cases[] = {
        {BackgroundLoad::None, "Na", true},
        {BackgroundLoad::Running, "N", true},
        {BackgroundLoad::Finished, "a", false},
    };
    for (const auto& c : cases) {
        windows->opened.clear();
        windows->closed.clear();
        windows->load = c.load;
        form->LoadDefaultTemplate();
        EXPECT_EQ(windows->Kinds(), c.opened) << int(c.load);
        EXPECT_EQ(!windows->closed.empty(), c.closes) << int(c.load);
    }
}

TEST_F(TMainFormTemplates, NoIdentityOrNoFileMeansNoDefaultTemplateAndNoBox)
{
    // With no identity there is no file name, so the save must write nothing and the load must do
    // nothing.
    SetIdentity("");
    windows->entries = {Entry('N')};
    form->SaveDefaultTemplate();
    form->LoadDefaultTemplate();
    // Now there is a name but no file under it, which is quite usual for an ECU and so gives no
    // message.
    SetIdentity("QYRT0001V2.13");
    form->LoadDefaultTemplate();
    // Shows that the save without an identity left no file behind, under whatever name.
    EXPECT_TRUE(fs::is_empty(templates));
    EXPECT_TRUE(windows->opened.empty());
    EXPECT_TRUE(windows->closed.empty());
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormTemplates, ADefaultTemplateThatCannotBeWrittenSaysSo)
{
    SetIdentity("QYRT0001V2.13");
    // A folder with something in it takes the place of the file, so the path cannot be opened for
    // writing, whatever the user's rights.
    fs::create_directories(templates / "QYRT0001V2.13.ZTP" / "in the way");
    form->SaveDefaultTemplate();
    // The structured-file library reports its own error first.
    const auto shown = boxes.Boxes();
    // The last box is read next, so there must be at least one.
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.back().text, "Cannot open default template file for writing.");
    EXPECT_EQ(shown.back().icon, MsgIcon::Warning);
}

TEST_F(TMainFormTemplates, SaveWritesTheChosenNameMadeTheEcusAndOffersAButton)
{
    SetIdentity("QYRT0001V2.13");
    windows->entries = {Entry('N', 2)};
    const fs::path chosenFolder = folder / "chosen";
    fs::create_directories(chosenFolder);
    for (bool addButton : {false, true}) {
        // Plays the user: sets the box for a button as the pass wants it and chooses a name with
        // an extension too many, "a.b.ztp".
        qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog& shown) {
            if (auto* box = shown.findChild<QCheckBox*>("AddTemplateButtonBox"))
                box->setChecked(addButton);
            return std::optional<QString>(
                QString::fromStdString((chosenFolder / "a.b.ztp").string()));
        });
        std::vector<std::string> modal;
        qyr::ui::SetModalHook([&](QDialog& dialog) {
            modal.push_back(dialog.objectName().toStdString());
            // The set-up dialog must be given the name the file was really saved under, not the
            // one chosen in the file dialog.
            if (auto* buttons = qobject_cast<TConfigTempBtns*>(&dialog)) {
                EXPECT_EQ(buttons->TemplateFile(),
                          (chosenFolder / "a.QYRT0001.V2.13.ztp").string());
            }
            return int(qyr::ui::mrCancel);
        });
        form->Templates().SaveTemplateClick();
        const fs::path saved = chosenFolder / "a.QYRT0001.V2.13.ztp";
        ASSERT_TRUE(fs::exists(saved)) << addButton;
        // The save is the same in both passes; only the ticked box brings up the set-up dialog.
        EXPECT_EQ(modal, addButton ? std::vector<std::string>{"ConfigTempBtns"}
                                   : std::vector<std::string>{})
            << addButton;
        // Removed so that the second pass cannot be satisfied by the first pass's file.
        fs::remove(saved);
    }
    // Saving somewhere else also makes that folder the templates folder, stored with a slash at
    // its end.
    EXPECT_EQ(General().GetFolder(FolderKind::Templates), chosenFolder.string() + "/");
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(TMainFormTemplates, RunOpensTheChosenTemplateOrSaysItCannot)
{
    SetIdentity("QYRT0001V2.13");
    windows->entries = {Entry('N')};
    const std::string saved = (templates / "mine.QYRT0001.V2.13.ztp").string();
    // The template is written directly and not by the Save command, so this test depends only on
    // Run.
    ZelkTemplate writer(qyr::model::CurrentCalibration());
    ASSERT_TRUE(writer.SaveTemplate(saved, windows->entries));
    // Captured by reference, so assigning another path below changes what the dialog answers.
    std::string chosen = saved;
    qyr::ui::SetFileDialogHook([&](qyr::ui::FileDialog&, QFileDialog&) {
        return std::optional<QString>(QString::fromStdString(chosen));
    });
    form->Templates().RunTemplateClick();
    EXPECT_EQ(windows->Kinds(), "N");
    EXPECT_FALSE(windows->closed.empty());
    EXPECT_TRUE(boxes.Boxes().empty());

    windows->opened.clear();
    windows->closed.clear();
    chosen = (templates / "missing.ztp").string();
    form->Templates().RunTemplateClick();
    // The failure comes before the closing step, so the user keeps the windows that were open and
    // only gets the message.
    EXPECT_TRUE(windows->closed.empty()) << "no window is closed";
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Error opening template"});
}

} // namespace

namespace {

// The program's own windows: the notes window is placed in the work area, saved and closed.
class ShellTemplateWindows : public MainFormFixture
{
};

TEST_F(ShellTemplateWindows, TheNotesWindowIsPlacedSavedAndClosed)
{
    TemplateWindows& windows = form->TemplateRunWindows();
    const int width = windows.ClientWidth();
    const int height = windows.ClientHeight();
    // The edges are multiplied by these sizes and the tolerances below divide by them, so a work
    // area without size would prove nothing.
    ASSERT_GT(width, 0);
    ASSERT_GT(height, 0);
    const std::string path = (folder / "notes.ztp").string();
    ASSERT_TRUE(
        tf::Write(path, tf::File(tf::Header("v1.00"), {At('N', 0, 0.25f, 0.75f, 0.1f, 0.6f)})));
    // No definition is given: the notes window belongs to no table, map or log, so a template of
    // it runs without one.
    ZelkTemplate run(nullptr, qyr::model::CurrentCalibration());
    run.SetWindows(&windows);
    ASSERT_TRUE(run.RunTemplate(path));
    ASSERT_NE(NotesForm(), nullptr);
    // In the work area a form sits inside a frame, and it is the frame that has position and
    // state.
    auto* frame = qobject_cast<QMdiSubWindow*>(NotesForm()->parentWidget());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized), 0);
    const QRect placed = frame->geometry();
    // Edges are fractions of the work area rounded to the nearest pixel. QRect gives the last
    // pixel inside for right() and bottom(), hence the + 1 where an edge is compared.
    EXPECT_EQ(placed.left(), int(std::lround(0.25 * width)));
    EXPECT_EQ(placed.right() + 1, int(std::lround(0.75 * width)));
    EXPECT_EQ(placed.top(), int(std::lround(0.1 * height)));
    EXPECT_EQ(placed.bottom() + 1, int(std::lround(0.6 * height)));

    const auto entries = windows.OpenEntries(nullptr);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].kind, 'N');
    EXPECT_EQ(entries[0].windowState, 0);
    // Going to pixels and back can shift an edge by the rounding, so one pixel's share of the work
    // area is allowed.
    EXPECT_NEAR(entries[0].left, 0.25, 1.0 / width);
    EXPECT_NEAR(entries[0].bottom, 0.6, 1.0 / height);

    // A template without the notes window closes it.
    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {})));
    // The file now has no records at all. Its v1.00 header is what makes the run close the notes
    // window; a v1.02 file closes only parameter windows and dashboards first.
    ZelkTemplate empty(nullptr, qyr::model::CurrentCalibration());
    empty.SetWindows(&windows);
    ASSERT_TRUE(empty.RunTemplate(path));
    EXPECT_EQ(NotesForm(), nullptr);
    EXPECT_TRUE(windows.OpenEntries(nullptr).empty());
}

// A selected-options list saved in a template comes back from it locked, with the same
// options in the same order.
TEST_F(ShellTemplateWindows, ASelectedOptionsListComesBackFromItsTemplate)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    auto* definition = qyr::model::CurrentIni();
    // Made with new and given to the work area, whose frame then owns it; the test must not delete
    // it.
    auto* list = new qyr::setup::TScalarForm(form.get(), qyr::model::CalibrationOf(definition),
                                             qyr::services::SetupContextOf(qyr::services::Hosts()));
    form->MdiArea()->addSubWindow(list)->show();
    // The three names are put in an order of the test's choosing, so that the comparison at the
    // end shows the order is kept.
    for (const char* name : {"Rev Limit", "Cylinders", "Trigger Teeth"}) {
        // Each choice is made in the last row of the grid, so a name lands below the one before.
        list->ScalarGridSelectCell(list->GridRowCount() - 1, 0);
        const int index = list->ScalarCombo->findText(name);
        // findText gives -1 for a name that is not offered, which must not be passed on as a
        // choice.
        ASSERT_GE(index, 0) << name;
        list->ScalarComboChange(index);
    }
    ASSERT_EQ(list->RowCount(), 3);
    const std::string path = (folder / "three.ztp").string();
    ZelkTemplate saved(qyr::model::CurrentCalibration());
    ASSERT_TRUE(
        saved.SaveTemplate(path, form->TemplateRunWindows().OpenEntries(saved.Definition())));
    // The list must be gone before the run, or the window found afterwards could be the old one.
    list->close();
    ASSERT_TRUE(qyr::model::ScalarForms().empty());

    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&form->TemplateRunWindows());
    ASSERT_TRUE(run.RunTemplate(path));
    ASSERT_EQ(qyr::model::ScalarForms().size(), 1u);
    // The model keeps its open windows under a general type, so the cast both checks the kind and
    // gives access to the cells.
    auto* back = dynamic_cast<qyr::setup::TScalarForm*>(qyr::model::ScalarForms()[0]);
    ASSERT_NE(back, nullptr);
    EXPECT_TRUE(back->Locked());
    std::vector<std::string> names;
    // Reads column 0, the option's name, row by row.
    for (int r = 0; r < back->RowCount(); ++r)
        names.push_back(back->CellText(r, 0).toStdString());
    EXPECT_EQ(names, std::vector<std::string>({"Rev Limit", "Cylinders", "Trigger Teeth"}));
}

// A parameter window saved in a template comes back with its rows, limits, rates and displays.
TEST_F(ShellTemplateWindows, AParameterWindowComesBackFromItsTemplate)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    auto* window =
        new qyr::setup::TParamForm(form.get(), definition, qyr::model::CurrentCalibration(),
                                   qyr::services::SetupContextOf(qyr::services::Hosts()));
    form->MdiArea()->addSubWindow(window)->show();
    // The arguments go parameter, high limit, display, rate, low limit. This row is parameter 3
    // from -20 to 120 as a bar with rate 5, and its negative limit has to survive the file.
    ASSERT_TRUE(window->AddRow(3, 120, qyr::setup::ParamDisplay::Bar, 5, -20));
    // Parameter 0 comes second, so rows sorted by parameter on the way would be noticed.
    ASSERT_TRUE(window->AddRow(0, 7000, qyr::setup::ParamDisplay::Scope, 1, 500));
    const std::string path = (folder / "params.ztp").string();
    ZelkTemplate saved(qyr::model::CurrentCalibration());
    ASSERT_TRUE(
        saved.SaveTemplate(path, form->TemplateRunWindows().OpenEntries(saved.Definition())));
    window->close();
    // With the first window out of the model's list, the one found after the run can only come
    // from the template.
    ASSERT_TRUE(qyr::model::ParamForms().empty());

    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&form->TemplateRunWindows());
    ASSERT_TRUE(run.RunTemplate(path));
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* back = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->RowCount(), 2);
    // GetRow fills these in the order parameter, display, rate, high, low. The checks below line
    // them up as parameter, low, high, rate, display.
    int parameter = -1, display = 0, rate = 0, high = 0, low = 0;
    ASSERT_TRUE(back->GetRow(0, parameter, display, rate, high, low));
    EXPECT_EQ(std::vector<int>({parameter, low, high, rate, display}),
              std::vector<int>({3, -20, 120, 5, qyr::setup::ParamDisplay::Bar}));
    ASSERT_TRUE(back->GetRow(1, parameter, display, rate, high, low));
    EXPECT_EQ(std::vector<int>({parameter, low, high, rate, display}),
              std::vector<int>({0, 500, 7000, 1, qyr::setup::ParamDisplay::Scope}));
}

// A parameter window maximised when the link ends comes back maximised when it is made again,
// and restored it takes the size it opened at: the title bar's buttons within its frame, its rows
// in view, and each row's units whole in their column.
TEST_F(ShellTemplateWindows, AMaximisedParameterWindowRestoresToTheSizeItOpenedAt)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    // The window is shown and its events are handled first, so that the sizes taken below come
    // from a finished layout.
    form->show();
    QCoreApplication::processEvents();
    const auto* definition = qyr::model::CurrentIni();
    ASSERT_TRUE(definition && definition->ParamCount() > 3);
    auto* window =
        new qyr::setup::TParamForm(form.get(), definition, qyr::model::CurrentCalibration(),
                                   qyr::services::SetupContextOf(qyr::services::Hosts()));
    QMdiSubWindow* opened = ShowInWorkArea(window);
    ASSERT_NE(opened, nullptr);
    // Four rows, parameters 0 to 3, which is why the definition must have more than three.
    for (int parameter = 0; parameter < 4; ++parameter)
        ASSERT_TRUE(window->AddRow(parameter, 0, qyr::setup::ParamDisplay::Value, 3, 0));
    // Noted before maximising, since this is the size that Restore has to bring back.
    const QSize openedSize = opened->size();
    opened->showMaximized();
    const std::string path = (folder / "maximised.ztp").string();
    ZelkTemplate saved(qyr::model::CurrentCalibration());
    // Saved while maximised, so the template holds the maximised state and not just a set of
    // edges.
    ASSERT_TRUE(
        saved.SaveTemplate(path, form->TemplateRunWindows().OpenEntries(saved.Definition())));
    // The link's end closes the windows; connecting again runs the template.
    window->close();
    QCoreApplication::processEvents();
    // The old window has left the list, so the size checked later cannot be one it remembered.
    ASSERT_TRUE(qyr::model::ParamForms().empty());
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&form->TemplateRunWindows());
    ASSERT_TRUE(run.RunTemplate(path));
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* back = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    ASSERT_NE(back, nullptr);
    auto* frame = qobject_cast<QMdiSubWindow*>(back->parentWidget());
    ASSERT_NE(frame, nullptr);
    // The state is a set of flags and may hold others besides, so only the maximised one is
    // tested.
    EXPECT_TRUE(frame->windowState() & Qt::WindowMaximized);
    ASSERT_EQ(back->RowCount(), 4);

    // The user's Restore.
    frame->showNormal();
    QCoreApplication::processEvents();
    // A window that is maximised as soon as it is made has had no normal size on the screen. It
    // must still have been given the one it would have opened at.
    EXPECT_EQ(frame->size(), openedSize);
    EXPECT_GE(frame->width(), frame->minimumSizeHint().width());
    EXPECT_GE(back->width(), back->minimumWidth());
    // Cells are measured in the viewport, the part of the grid that shows them, so being inside
    // its rectangle means being in view.
    const QWidget* cells = back->ParamGrid->viewport();
    for (int row = 0; row < back->RowCount(); ++row) {
        // Column 0 is the name and column 2 the units.
        for (const int column : {0, 2}) {
            const QRect cell = back->CellRect(row, column);
            // The text height follows the cell: a cell 23 pixels high gives (23 + 1) * 7 / 8 = 21,
            // in whole numbers. The width must be measured in this same font to mean anything.
            const QFont font = qyr::setup::drawing::ArialAt((cell.height() + 1) * 7 / 8);
            const QString text = back->CellText(row, column);
            SCOPED_TRACE(text.toStdString());
            // The units are drawn 2 pixels in and want as many after them; a long name is
            // fitted to its cell.
            if (column == 2) {
                // The 4 is 2 pixels before the text and 2 after it.
                EXPECT_LE(QFontMetrics(font).horizontalAdvance(text) + 4, cell.width());
            }
            EXPECT_TRUE(cells->rect().contains(cell))
                << cell.x() << "," << cell.y() << " " << cell.width() << "x" << cell.height();
            // The cell's corner is carried over to the frame's coordinates, so a column reaching
            // past the frame is caught even when the grid itself is wide enough for it.
            EXPECT_LE(back->mapTo(frame, cell.bottomRight()).x(), frame->width());
        }
    }
}

// A parameter window of a template opens in the work area with the template's rows; a row
// the window refuses (no such parameter) is left out.
TEST_F(ShellTemplateWindows, AParameterWindowOpensWithTheTemplatesRows)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    // Row 3 below is a valid parameter only if there are at least four.
    ASSERT_TRUE(definition && definition->ParamCount() > 3);

    tf::Record rpm = Row('E', 0);
    // Low limit, high limit, update rate, display kind.
    const int32_t limits[4] = {500, 7000, 2, 1};
    // Fills the record's limits in file order. The second row leaves them as the record was made,
    // and so only its parameter is checked at the end.
    std::copy(std::begin(limits), std::end(limits), std::begin(rpm.limits));
    const tf::Record coolant = Row('E', 3);
    const std::string path = (folder / "parameters.ztp").string();
    // The two rows follow their 'P' record; before it they would have no window to go to.
    ASSERT_TRUE(tf::Write(
        path, tf::File(tf::Header("v1.00"), {At('P', 0, 0.0f, 0.5f, 0.0f, 0.5f), rpm, coolant})));
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&form->TemplateRunWindows());
    ASSERT_TRUE(run.RunTemplate(path));

    // The size is checked before the first element is used.
    ASSERT_EQ(qyr::model::ParamForms().size(), 1u);
    auto* window = dynamic_cast<qyr::setup::TParamForm*>(qyr::model::ParamForms()[0]);
    ASSERT_NE(window, nullptr);
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(window->parentWidget()), nullptr);
    ASSERT_EQ(window->RowCount(), 2);
    int parameter = -1, display = 0, rate = 0, high = 0, low = 0;
    ASSERT_TRUE(window->GetRow(0, parameter, display, rate, high, low));
    // The same four numbers as in the record, with the parameter in front, so none of them was
    // swapped between file and window.
    EXPECT_EQ(std::vector<int>({parameter, low, high, rate, display}),
              std::vector<int>({0, 500, 7000, 2, 1}));
    ASSERT_TRUE(window->GetRow(1, parameter, display, rate, high, low));
    EXPECT_EQ(parameter, 3);
}

// Map and table editors made by a template open minimised in the work area, then take their
// places and states; they are what a saved template lists, and a template without them closes
// them.
TEST_F(ShellTemplateWindows, EditorsOpenInTheWorkAreaAndAreListedAndClosed)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    ASSERT_TRUE(definition && definition->MapCount() > 0 && definition->TableCount() > 0);

    TemplateWindows& windows = form->TemplateRunWindows();
    const int width = windows.ClientWidth();
    const int height = windows.ClientHeight();
    // Three different places: the map at the upper left, the table at the upper right and the
    // slice at the lower left, which is also minimised.
    const tf::Record map = At('M', 0, 0.0f, 0.5f, 0.0f, 0.5f);
    tf::Record table = At('T', 0, 0.5f, 1.0f, 0.0f, 0.5f);
    // View 1 of a table is the one with narrow columns. It is checked on the window and again in
    // the list of open entries.
    table.view = 1;
    const tf::Record slice = At('I', 0, 0.0f, 0.5f, 0.5f, 1.0f, 1);
    const std::string path = (folder / "editors.ztp").string();
    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {map, table, slice})));
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&windows);
    ASSERT_TRUE(run.RunTemplate(path));

    // The model keeps these windows by item number, so [0] is the window of map 0, and it is null
    // when that is not open.
    auto* mapForm = dynamic_cast<qyr::editors::TMapForm*>(qyr::model::MapForm()[0]);
    ASSERT_NE(mapForm, nullptr);
    auto* mapFrame = qobject_cast<QMdiSubWindow*>(mapForm->parentWidget());
    ASSERT_NE(mapFrame, nullptr) << "the map view is in the work area";
    // The frame was made minimised, so this shows that the state from the template was applied
    // afterwards.
    EXPECT_FALSE(mapFrame->isMinimized());
    EXPECT_EQ(mapFrame->geometry().left(), 0);
    // The last pixel plus one is the edge, here half the work area rounded to the nearest pixel.
    EXPECT_EQ(mapFrame->geometry().right() + 1, int(std::lround(0.5 * width)));
    EXPECT_EQ(mapFrame->geometry().bottom() + 1, int(std::lround(0.5 * height)));
    auto* tableForm = dynamic_cast<qyr::editors::TTableForm*>(qyr::model::TableForm()[0]);
    ASSERT_NE(tableForm, nullptr);
    EXPECT_TRUE(tableForm->GetNarrowColumns());
    // The slice is looked at only as a widget, to reach its frame.
    auto* sliceWidget = dynamic_cast<QWidget*>(qyr::model::MapSliceForm()[0]);
    ASSERT_NE(sliceWidget, nullptr);
    auto* sliceFrame = qobject_cast<QMdiSubWindow*>(sliceWidget->parentWidget());
    ASSERT_NE(sliceFrame, nullptr);
    EXPECT_TRUE(sliceFrame->isMinimized());

    std::string kinds;
    for (const TemplateType& e : windows.OpenEntries(definition)) {
        kinds += e.kind;
        EXPECT_EQ(e.index, 0) << e.kind;
        if (e.kind == 'T') {
            EXPECT_EQ(e.viewOption, 1);
        }
        if (e.kind == 'I') {
            EXPECT_EQ(e.windowState, 1);
        }
    }
    // The list goes by kind, tables before maps, and not by the file, where the map came first.
    EXPECT_EQ(kinds, "TMI");

    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {})));
    ZelkTemplate empty(definition, qyr::model::CurrentCalibration());
    empty.SetWindows(&windows);
    ASSERT_TRUE(empty.RunTemplate(path));
    // A closed window may wait for a deferred delete event before it goes. No event loop runs
    // here, so those events are sent by hand before the places in the model are read.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qyr::model::MapForm()[0], nullptr);
    EXPECT_EQ(qyr::model::TableForm()[0], nullptr);
    EXPECT_EQ(qyr::model::MapSliceForm()[0], nullptr);
    EXPECT_TRUE(windows.OpenEntries(definition).empty());
}

// A log map window made by a template ('X') opens in the work area, is listed as 'X' and is
// closed by a template without it; a log index the definition lacks opens nothing.
TEST_F(ShellTemplateWindows, LogMapOpensInTheWorkAreaAndIsListedAndClosed)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    ASSERT_TRUE(definition && definition->LogCount() > 0);

    TemplateWindows& windows = form->TemplateRunWindows();
    const std::string path = (folder / "log.ztp").string();
    // The second record names log 40, which must be passed over without stopping the run or adding
    // a window.
    ASSERT_TRUE(tf::Write(
        path, tf::File(tf::Header("v1.00"), {At('X', 0, 0.0f, 0.5f, 0.0f, 0.5f), At('X', 40)})));
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&windows);
    ASSERT_TRUE(run.RunTemplate(path));
    // Kind 'X' is the map view of a log; the title checked below tells it from the other view of
    // the same log.
    auto* log = dynamic_cast<qyr::logging::TLogForm*>(qyr::model::LogForms()[0]);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->windowTitle(), "Lambda Log log map");
    auto* frame = qobject_cast<QMdiSubWindow*>(log->parentWidget());
    ASSERT_NE(frame, nullptr) << "the log map is in the work area";
    EXPECT_FALSE(frame->isMinimized());
    EXPECT_EQ(frame->geometry().left(), 0);
    std::string kinds;
    for (const TemplateType& e : windows.OpenEntries(definition))
        kinds += e.kind;
    // One letter only: log 40 has left nothing in the list.
    EXPECT_EQ(kinds, "X");

    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {})));
    ZelkTemplate empty(definition, qyr::model::CurrentCalibration());
    empty.SetWindows(&windows);
    ASSERT_TRUE(empty.RunTemplate(path));
    // Sends the deferred deletes, so that the place of log 0 is empty when it is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qyr::model::LogForms()[0], nullptr);
    // Neither the unknown log nor the empty template gave a message.
    EXPECT_TRUE(boxes.Boxes().empty());
}

// A map graph window made by a template opens in the work area, is listed as 'G' and is
// closed by a template without it.
TEST_F(ShellTemplateWindows, MapGraphOpensInTheWorkAreaAndIsListedAndClosed)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    ASSERT_TRUE(definition && definition->MapCount() > 0);

    TemplateWindows& windows = form->TemplateRunWindows();
    const std::string path = (folder / "graph.ztp").string();
    // Takes the upper left quarter in normal state, so the graph also goes through the placing.
    const tf::Record graphRecord = At('G', 0, 0.0f, 0.5f, 0.0f, 0.5f);
    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {graphRecord})));
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&windows);
    ASSERT_TRUE(run.RunTemplate(path));

    // The graph of a map has its own place in the model beside the map view, again by map number.
    auto* graph = dynamic_cast<qyr::editors::TMapGraphForm*>(qyr::model::MapGraphForm()[0]);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(graph->parentWidget()), nullptr);
    std::string kinds;
    for (const TemplateType& e : windows.OpenEntries(definition))
        kinds += e.kind;
    // Listed as the graph alone: opening it has not brought up the map view.
    EXPECT_EQ(kinds, "G");

    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {})));
    ZelkTemplate empty(definition, qyr::model::CurrentCalibration());
    empty.SetWindows(&windows);
    ASSERT_TRUE(empty.RunTemplate(path));
    // The closed graph leaves its place only once its deferred delete has been carried out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qyr::model::MapGraphForm()[0], nullptr);
}

// A table graph window opens from a template ('C'), from the View menu's graph entry and from
// the editors' request, always in the work area and at most once a table; its S key brings
// the table view beside it.
TEST_F(ShellTemplateWindows, TableGraphOpensInTheWorkAreaFromTemplateAndViewMenu)
{
    qyr::samples::DemoPaths demo;
    ASSERT_TRUE(qyr::samples::WriteDemoFiles((folder / "demo").string(),
                                             (folder / "registry.db").string(), demo));
    ASSERT_TRUE(form->File().OpenCalibration(demo.calibration));
    const auto* definition = qyr::model::CurrentIni();
    ASSERT_TRUE(definition && definition->TableCount() > 0);

    TemplateWindows& windows = form->TemplateRunWindows();
    const std::string path = (folder / "graph.ztp").string();
    const tf::Record graphRecord = At('C', 0, 0.0f, 0.5f, 0.0f, 0.5f);
    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {graphRecord})));
    ZelkTemplate run(definition, qyr::model::CurrentCalibration());
    run.SetWindows(&windows);
    ASSERT_TRUE(run.RunTemplate(path));
    // The pointer is used again further down, but for another window: this one is closed by the
    // empty template.
    auto* graph = dynamic_cast<qyr::editors::TTableGraphForm*>(qyr::model::TableGraphForm()[0]);
    ASSERT_NE(graph, nullptr);
    ASSERT_NE(qobject_cast<QMdiSubWindow*>(graph->parentWidget()), nullptr);
    std::string kinds;
    for (const TemplateType& e : windows.OpenEntries(definition))
        kinds += e.kind;
    EXPECT_EQ(kinds, "C");

    ASSERT_TRUE(tf::Write(path, tf::File(tf::Header("v1.00"), {})));
    ZelkTemplate empty(definition, qyr::model::CurrentCalibration());
    empty.SetWindows(&windows);
    ASSERT_TRUE(empty.RunTemplate(path));
    // The old graph must really be gone here, as the request below is meant to make a new one and
    // not to find this one still in its place.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(qyr::model::TableGraphForm()[0], nullptr);

    // The editors' request goes through the View menu's rule: open once, then restore.
    qyr::editors::EditorHost* host = qyr::services::Hosts().editorHost;
    ASSERT_NE(host, nullptr);
    host->ShowTableGraph(0);
    // Read anew from the model, because the earlier pointer belongs to the window that was
    // deleted.
    graph = dynamic_cast<qyr::editors::TTableGraphForm*>(qyr::model::TableGraphForm()[0]);
    ASSERT_NE(graph, nullptr);
    auto* frame = qobject_cast<QMdiSubWindow*>(graph->parentWidget());
    ASSERT_NE(frame, nullptr);
    // Minimised so that the second request has something visible to do.
    frame->showMinimized();
    host->ShowTableGraph(0);
    // The same pointer means the window was restored and not replaced, so a table has at most one
    // graph.
    EXPECT_EQ(qyr::model::TableGraphForm()[0], graph);
    EXPECT_FALSE(frame->isMinimized());

    // S: the table view, in the work area too.
    graph->FormKeyDown('S', false, false);
    // Read after the key because the table view of table 0 did not exist before; the empty
    // template had left no window open.
    auto* table = dynamic_cast<qyr::editors::TTableForm*>(qyr::model::TableForm()[0]);
    ASSERT_NE(table, nullptr);
    EXPECT_NE(qobject_cast<QMdiSubWindow*>(table->parentWidget()), nullptr);
}

} // namespace
