// Key mode: the keys and settings without a window, the set-up window's rows, and the key-mode
// window against the simulated ECU through the link window, with live values posted by hand
// (or read from the simulator through the data server) and keys pressed by hand.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/CommsForm.h"
#include "calprog/link/DataServer.h"
#include "calprog/link/KeyEventWnd.h"
#include "calprog/link/KeyMode.h"
#include "calprog/link/KeySelWnd.h"
#include "calprog/link/LinkWindows.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/link/VirtualPot.h"

#include "calprog/model/IniMap.h"
#include "calprog/model/RegFunc.h"
#include "common/components/ControlGrid.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessagePump.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuSimRunner.h"

#include "calprog/model/ProgramServices.h"
#include "calprog/model/Views.h"
#include "calprog/model/tests/IniFixture.h"

#include <QComboBox>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace qyr::link;
using namespace qyr::link::testing;
using fixture::Byte;
using qyr::ecusim::SimRequest;
using qyr::model::CurrentIni;
using qyr::model::CurrentIniMap;
using qyr::model::Stdcom;
using qyr::os::RegistryValue;

namespace {

// The type and version inside this path are the ones MakeCalibration sets. The windows work out
// the same path from the current definition, so changing one side alone leaves Store writing rows
// that no window finds.
constexpr char kKeyEvents[] = "\\Software\\QYR\\QyrPro\\ECU\\KEYTEST\\V1\\KeyEvents";

// ECU addresses of the fixture definition.
constexpr int kTrim = 0x020;    // parameter 0, byte
// Parameters lie below 0x100, in front of the image region, so they exist in the ECU only. Both
// and ImageByte subtract 0x100 from the address and must not be given one of these, as the
// unsigned index would wrap.
constexpr int kRpm = 0x021;     // parameter 1: x axis of the table and the map
constexpr int kLoad = 0x022;    // parameter 2: y axis of the map
// From here on the addresses lie in the image region, where the byte at address 0x110 is region
// byte 0x10. The items below are therefore built from the low byte of the address and region 1.
constexpr int kOptions = 0x110; // options 0..3, bytes
constexpr int kTable = 0x120;   // table 0, 4 byte cells
constexpr int kMap = 0x140;     // map 0, 4 x 4 byte cells

// The address is split into a high and a low byte, so 0x021 becomes 0x00 and 0x21. Only the load
// axis asks for a signed value, which gives the map an axis that can go below zero.
std::unique_ptr<Param<Stdcom>> Parameter(const std::string& name, int address,
                                         bool isSigned = false)
{
    ParamConst<Stdcom> p;
    p.Com = fixture::Item(name, Stdcom(uint8_t(address >> 8), uint8_t(address & 0xFF), 0, 1, 0, 1));
    p.Com.Signed = isSigned ? 1 : 0;
    return std::make_unique<Param<Stdcom>>(p);
}

// Type "KEYTEST", version "V1": four parameters, four byte options, a table on the rpm axis
// and a map on rpm and (signed) load, both axes in steps of 10 from 0; a read-only option last.
void MakeCalibration()
{
    using namespace qyr::model;
    // The definition has to exist before CurrentIni can be filled, and the image is created at the
    // very end, when the region of 256 bytes and all the items are in place.
    CreateCurrentDefinition();
    Ini<Stdcom>* d = CurrentIni();
    d->SetEcuType("KEYTEST");
    d->SetEcuVersion("V1");
    d->SetRegionCount(1);
    d->SetRegion(0, fixture::MakeRegion(1, 0, 256));
    d->SetParamCount(4);
    d->SetParam(0, Parameter("Trim", kTrim));
    d->SetParam(1, Parameter("Rpm", kRpm));
    d->SetParam(2, Parameter("Load", kLoad, true));
    // The small first letter is deliberate test data: a sort that respects letter case would put
    // "boost" behind "Trim", while the expected list has it in front of "Load".
    d->SetParam(3, Parameter("boost", 0x023));
    d->SetOptionCount(5);
    const char* names[] = {"Opt0", "Opt1", "Opt2", "Opt3"};
    for (int i = 0; i < 4; ++i)
        d->SetOption(i, fixture::MakeOption(names[i], Byte(1, (kOptions & 0xFF) + i)));
    // This option is in the definition but must not be offered for a key. That leaves ten choices:
    // four options, four parameters, one table and one map.
    ComConst<Stdcom> locked = fixture::Item("Locked", Byte(1, 0x30));
    locked.ReadOnly = 1;
    d->SetOption(4, std::make_unique<Option<Stdcom>>(locked));
    TableConst<Stdcom> t;
    t.Com = fixture::Item("Fuel", Byte(1, kTable & 0xFF));
    t.Count = 4;
    t.AxisStart = 0;
    t.AxisStep = 10;
    // Axis indexes are parameter numbers, so 1 is "Rpm". Start 0, step 10 and four cells give the
    // breakpoints 0, 10, 20 and 30, on which the site tests rely.
    t.AxisIndex = 1;
    d->SetTableCount(1);
    d->SetTable(0, std::make_unique<Table<Stdcom>>(t));
    MapConst<Stdcom> m;
    m.Com = fixture::Item("Ignition", Byte(1, kMap & 0xFF));
    m.XCount = 4;
    m.XAxisStep = 10;
    m.XAxisIndex = 1;
    m.YCount = 4;
    m.YAxisStep = 10;
    m.YAxisIndex = 2;
    d->SetMapCount(1);
    d->SetMap(0, std::make_unique<Map<Stdcom>>(m));
    CreateCurrentImage();
}

// Writes the selections as the settings hold them, one sub key each.
void StoreRows(qyr::os::Registry& registry, const std::vector<KeySelection>& rows)
{
    // The whole key is removed first, so that a shorter list does not leave rows of an earlier one
    // behind. The sub keys are then numbered from key1 in the order of the rows.
    registry.DeleteKey(kKeyEvents);
    int n = 0;
    for (const KeySelection& row : rows) {
        const std::string key = std::string(kKeyEvents) + "\\key" + std::to_string(++n);
        registry.WriteValue(key, "Key", RegistryValue::Integer(row.key));
        registry.WriteValue(key, "Type", RegistryValue::Integer(row.type));
        registry.WriteValue(key, "Index", RegistryValue::Integer(row.index));
        registry.WriteValue(key, "Change", RegistryValue::Integer(row.change));
        registry.WriteValue(key, "State", RegistryValue::Integer(row.state));
    }
}

// The main window: key mode and calibration changes recorded.
class KeyModeMainWindow : public FakeMainWindow
{
public:
    // Each call is kept in order, so a test can tell a start followed by an end, {true, false},
    // from a repeated or missing notice.
    void SetKeyMode(bool on) override { keyMode.push_back(on); }
    void CalibrationChanged() override { ++changes; }
    std::vector<bool> keyMode;
    int changes = 0;
};

// Subscriptions recorded instead of made, so the test posts the live values itself.
class RecordingReaders : public KeyModeReaders
{
public:
    // The fields are recorded as parameter, key, rate class, which is not the order of the
    // arguments. Expected lists in the tests have to follow the recorded order.
    bool AddReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int parameter, int rateClass,
                   int key) override
    {
        added.push_back({parameter, key, rateClass});
        return true;
    }
    // Recorded in the same layout as AddReader, so that a test can compare the removed
    // subscriptions directly with the ones added.
    bool RemoveReader(const Ini<Stdcom>*, qyr::os::WindowHandle, int parameter, int rateClass,
                      int key) override
    {
        removed.push_back({parameter, key, rateClass});
        return true;
    }
    std::vector<std::array<int, 3>> added;
    std::vector<std::array<int, 3>> removed;
};

// Each test gets its own registry file, a fresh calibration and a recording main window. The
// simulator and the link window exist only after Connect, so the helpers that use comms need that
// call first. Rows must be stored before OpenKeyMode, because the key-mode window reads them when
// it opens.
class KeyModeFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The variable is set before any window is made, so that the windows open the registry
        // file in the test folder, the same one Store writes to.
        registryEnv = std::make_unique<ScopedEnv>("QYR_REGISTRY", RegistryPath());
        qyr::os::Registry registry(RegistryPath());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        main.online = true;
        MakeCalibration();
    }
    void TearDown() override
    {
        // The windows were built on the current calibration, so they go before it is released:
        // first a key-mode window the test left open, then windows waiting for their deferred
        // deletion, then the status window together with its link window.
        if (TKeyEventForm* form = KeyEventForm())
            delete form;
        // Qt does not carry out deleteLater while no event loop is running, so the deferred
        // deletions have to be sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        status.reset();
        qyr::model::ReleaseCurrentCalibration();
    }

    std::string RegistryPath() const { return (folder.path / "registry.db").string(); }
    void Store(const std::vector<KeySelection>& rows)
    {
        qyr::os::Registry registry(RegistryPath());
        StoreRows(registry, rows);
    }

    // Connects to the simulator paced as a real line; the link window comes with it.
    void Connect()
    {
        // The settings name the port "COM1"; the link in the ports folder leads that name to the
        // simulator's own port. The link and the QYR_PORTS variable must be in place before the
        // status window is made, since that window brings up the connection.
        sim.SetPacing(true);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        comms = status->LinkWindow();
        ASSERT_NE(comms, nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        // Connecting causes requests of its own. They are dropped here so that EcuWrites counts
        // only what the test itself brings about.
        sim.Ecu().ClearRequests();
    }
    // Returns at once when nothing is queued. A test that expects no command therefore checks the
    // count of outstanding commands, or the writes the ECU saw, as well.
    bool DrainUntilIdle()
    {
        return DrainUntil([&] { return comms->OutstandingCommands() == 0; });
    }
    // Sets an image byte and the ECU's copy of it.
    void Both(int address, uint8_t value)
    {
        // Region byte 0 stands for address 0x100, so 0x113 is byte 0x13. Image and ECU have to
        // start out equal, or a later comparison of the two would fail for reasons that have
        // nothing to do with the key.
        CurrentIniMap()->RegionData(0)[std::size_t(address - 0x100)] = value;
        sim.Ecu().Poke(uint16_t(address), value);
    }
    uint8_t ImageByte(int address)
    {
        return CurrentIniMap()->RegionData(0)[std::size_t(address - 0x100)];
    }
    // Counts writes since the last ClearRequests; reads of live values are left out, so the count
    // stays meaningful while the data server is polling.
    int EcuWrites()
    {
        int writes = 0;
        for (const auto& r : sim.Ecu().Requests())
            writes += r.kind == SimRequest::Write;
        return writes;
    }
    // Subscriptions are recorded in readers; with a server they go to it instead.
    TKeyEventForm* OpenKeyMode(DataServer* server = nullptr)
    {
        // The window is not owned by the caller: it deletes itself after closing, and TearDown
        // deletes it if it is still registered as KeyEventForm. Tests that follow its end hold it
        // through a QPointer.
        auto* form = new TKeyEventForm(
            nullptr, qyr::model::CurrentCalibration(),
            {.host = &main, .server = server, .keyModeReaders = server ? nullptr : &readers});
        form->show();
        return form;
    }
    // Posts a live value as the data server would. The key is the entry's index for its x axis or
    // parameter, and the index plus KeyEventYKey for the y axis of a map. Draining delivers the
    // message before the next step.
    void Live(TKeyEventForm* form, int key, int32_t value)
    {
        qyr::os::PostMessage(form->Handle(), WM_LIVEVALUE, uintptr_t(key), intptr_t(value));
        qyr::ui::DrainPostedMessages();
    }
    static void Press(QWidget* form, Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(form, key, modifiers);
    }

    // Members are destroyed in reverse order, so the folder, declared first, outlasts everything
    // that keeps files in it.
    TestFolder folder{"qyr-keymode"};
    KeyModeMainWindow main;
    // Made before the windows, which may still hold it when the test ends.
    RecordingReaders readers;
    // Declared before the status window, so that the simulated line is still there when the window
    // that talks over it is destroyed.
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<TStatusWnd> status;
    // Not owned: the link window belongs to the status window and goes with it. Null until Connect
    // has run.
    TCommsForm* comms = nullptr;
    qyr::os::MessageRecorder boxes;
};

using TKeyEventFormTest = KeyModeFixture;
using TKeySelFormTest = KeyModeFixture;
using FreeLinkWindowsTest = KeyModeFixture;

} // namespace

// All names and codes are joined into one string, so that finding a run of neighbours checks their
// order as well as their codes. The 26 letters, ten digits, space and four arrows make up the 41;
// the digits run from 1 to 9 with 0 last.
TEST(KeyMode, OffersTheFortyOneKeysInOrder)
{
    const auto& keys = KeyModeKeys();
    std::string names;
    for (const KeyModeKey& key : keys)
        names += std::string(key.name) + "=" + std::to_string(key.code) + " ";
    EXPECT_EQ(names.substr(0, 10), "A=65 B=66 ");
    EXPECT_NE(names.find("Z=90 1=49 "), std::string::npos);
    EXPECT_NE(names.find("9=57 0=48 Space=32 Left=37 Right=39 Up=38 Down=40 "), std::string::npos);
    EXPECT_EQ(KeyModeKeyName(48), "0");
    EXPECT_EQ(KeyModeKeyName(112), "") << "F1 is not offered";
}

// A result of 0 means the key is not offered, which is not the digit 0 with its code 48. Shifted
// digits arrive from Qt as their symbols, so "!" has to lead back to 1 and ")" to 0. On the keypad
// the arrows count, but the digits do not.
TEST(KeyMode, MapsQtKeysToTheOfferedCodesOnly)
{
    const struct
    {
        int qtKey;
        bool keypad;
        int code;
    } cases[] = {
        {Qt::Key_A, false, 'A'},    {Qt::Key_Z, false, 'Z'},      {Qt::Key_0, false, '0'},
        {Qt::Key_7, true, 0},       {Qt::Key_Exclam, false, '1'}, {Qt::Key_ParenRight, false, '0'},
        {Qt::Key_Space, false, 32}, {Qt::Key_Left, false, 37},    {Qt::Key_Right, false, 39},
        {Qt::Key_Up, true, 38},     {Qt::Key_Down, false, 40},    {Qt::Key_F5, false, 0},
        {Qt::Key_Escape, false, 0}, {Qt::Key_Plus, false, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyModeCode(c.qtKey, c.keypad), c.code) << std::hex << c.qtKey << " " << c.keypad;
    // One modifier counts 1 and the other 2, so both together give 3. These are the same numbers
    // the State value of a row holds, where 1 is Shift and 2 is Ctrl.
    EXPECT_EQ(KeyShiftState(true, true), 3);
    EXPECT_EQ(KeyShiftState(true, false), 1);
    EXPECT_EQ(KeyShiftState(false, true), 2);
    EXPECT_EQ(KeyShiftState(false, false), 0);
}

// The type is cut to eight characters and the version to five, so "LONGTYPE99" becomes "LONGTYPE"
// and "V1.00abc" becomes "V1.00"; zero bytes that pad a type are dropped. An empty part, or one
// with a slash, backslash, colon or control character, gives an empty key, which means there are
// no settings to read.
TEST(KeyMode, SettingsKeyOnlyForASafeIdentity)
{
    const struct
    {
        std::string type;
        std::string version;
        const char* key;
    } cases[] = {
        {"QYR15M4S", "V1.00", "ECU\\QYR15M4S\\V1.00\\KeyEvents"},
        {"LONGTYPE99", "V1.00abc", "ECU\\LONGTYPE\\V1.00\\KeyEvents"},
        {std::string("AB\0\0\0\0\0\0", 8), "V2", "ECU\\AB\\V2\\KeyEvents"},
        {"A\\B", "V1", ""},
        {"AB", "..", "ECU\\AB\\..\\KeyEvents"},
        {"A/B", "V1", ""},
        {"AB", "V:1", ""},
        {"AB\x01", "V1", ""},
        {"", "V1", ""},
        {"AB", "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(KeyEventsKey(c.type, c.version), c.key) << c.type << " " << c.version;
}

TEST(KeyMode, ModifyTextsAndKinds)
{
    // This test runs without the fixture, so it clears whatever calibration is current, makes its
    // own and releases it at the end.
    qyr::model::ReleaseCurrentCalibration();
    MakeCalibration();
    const Ini<Stdcom>& d = *CurrentIni();
    std::vector<std::string> texts;
    for (const ModifyLine& line : ModifyLines(d))
        texts.push_back(line.text + "|" + std::to_string(line.type) + "|" +
                        std::to_string(line.index));
    // Each line reads text, kind, index. The index is the item's number in the definition, not its
    // place in the sorted list: "boost" comes first among the parameters but keeps index 3.
    EXPECT_EQ(texts,
              (std::vector<std::string>{"Map: Ignition|3|0", "Option: Opt0|1|0", "Option: Opt1|1|1",
                                        "Option: Opt2|1|2", "Option: Opt3|1|3", "Param: boost|0|3",
                                        "Param: Load|0|2", "Param: Rpm|0|1", "Param: Trim|0|0",
                                        "Table: Fuel|2|0"}))
        << "sorted with letter case ignored, read-only items left out";
    EXPECT_EQ(ModifyText(d, kKeyTable, 0), "Table: Fuel");
    // An index past the end, here the second of one table, and a kind that does not exist both
    // give an empty text instead of failing.
    EXPECT_EQ(ModifyText(d, kKeyTable, 1), "");
    EXPECT_EQ(ModifyText(d, 7, 0), "");
    // The kind comes from the prefix alone; the item need not exist. An empty text gives 3, the
    // same as a map, so a caller has to deal with an empty choice before asking.
    for (const auto& [text, type] : std::vector<std::pair<std::string, int>>{
             {"Param: x", 0}, {"Option: x", 1}, {"Table: x", 2}, {"Map: x", 3}, {"", 3}})
        EXPECT_EQ(ModifyTypeOf(text), type) << text;
    qyr::model::ReleaseCurrentCalibration();
}

TEST_F(TKeySelFormTest, ShowsNoSelectionsUntilARowIsInserted)
{
    TKeySelForm form(nullptr, qyr::model::CurrentCalibration(), &main);
    form.show();
    EXPECT_TRUE(form.NoneLabel->isVisible());
    EXPECT_EQ(form.NoneLabel->text(), "No key selections made");
    EXPECT_FALSE(form.KeyGrid->isVisible());
    EXPECT_FALSE(form.Header->isVisible());
    EXPECT_EQ(form.KeyBox->count(), 41);
    // Ten because the read-only option is left out of the eleven items in the definition.
    EXPECT_EQ(form.ModifyBox->count(), 10);

    form.DeleteButtonClick(); // nothing to delete
    form.InsertButton->click();
    EXPECT_FALSE(form.NoneLabel->isVisible());
    EXPECT_TRUE(form.KeyGrid->isVisible());
    EXPECT_TRUE(form.Header->isVisible());
    ASSERT_EQ(form.Rows().size(), 1u);
    // The fields are key, kind, index, change and state. A new row starts on key A with no item,
    // so it is not stored until the user picks one.
    EXPECT_EQ(form.Rows()[0], (KeySelection{65, kKeyNoItem, 0, 0, 0}));
    EXPECT_EQ(form.KeyGrid->Col(), 0);
    EXPECT_EQ(form.KeyGrid->ActiveControl(), form.KeyBox);
    EXPECT_EQ(form.KeyBox->currentText(), "A");
    // CellText and SelectCell take the column first, then the row. The columns are key, shift
    // state, item and change.
    EXPECT_EQ(form.CellText(1, 0), "None");
    EXPECT_EQ(form.CellText(2, 0), "");
    EXPECT_EQ(form.CellText(3, 0), "0");
    // A digit typed on the Change cell goes to its editor and into the row.
    form.SelectCell(3, 0);
    EXPECT_EQ(form.KeyGrid->ActiveControl(), form.ChangeEdit);
    form.ChangeEdit->clear();
    // The key goes to the grid, not to the editor, because the point is that the grid passes it on
    // to the active editor.
    QTest::keyClick(form.KeyGrid, Qt::Key_7);
    EXPECT_EQ(form.ChangeEdit->text(), "7");
    EXPECT_EQ(form.Rows()[0].change, 7);
    // The picture goes to the working directory for a person to look at; no check depends on it.
    form.grab().save(QDir(QDir::currentPath()).filePath("KeySelForm.png"));

    form.DeleteButton->click();
    EXPECT_TRUE(form.Rows().empty());
    EXPECT_TRUE(form.NoneLabel->isVisible());
    EXPECT_FALSE(form.KeyGrid->isVisible());
    EXPECT_FALSE(form.KeyBox->isVisible());
}

// Three rows go in and two come out: the middle one has no item and is dropped, and the row after
// it moves up to key2. The stored values are then read back in three ways: straight from the
// registry, by a new set-up window and by the key-mode window.
TEST_F(TKeySelFormTest, OkSavesTheRowsWithAnItemWithoutGapsAndKeyModeReadsThemBack)
{
    {
        TKeySelForm form(nullptr, qyr::model::CurrentCalibration(), &main);
        form.show();
        for (int i = 0; i < 3; ++i)
            form.InsertButtonClick();
        // Row 0: Shift+B steps table "Fuel" by -3.
        form.SelectCell(0, 0);
        form.KeyBox->setCurrentIndex(form.KeyBox->findText("B"));
        // The change handlers are called by hand after each editor is set, so the test does not
        // depend on which signal of the control the form listens to. The cell has to be selected
        // first, because an editor works on the current row.
        form.KeyBoxChange();
        form.SelectCell(1, 0);
        EXPECT_EQ(form.KeyGrid->ActiveControl(), form.StateBox);
        form.StateBox->setCurrentIndex(1);
        form.StateBoxChange();
        form.SelectCell(2, 0);
        form.ModifyBox->setCurrentIndex(form.ModifyBox->findText("Table: Fuel"));
        form.ModifyBoxChange();
        form.SelectCell(3, 0);
        form.ChangeEdit->setText("-3");
        form.ChangeEditChange();
        // Row 1 keeps no item. Row 2: Ctrl+Shift+Down on option 3, +250 (no limits).
        form.SelectCell(2, 2);
        // Here the item is chosen before the key, the other way round from row 0: the columns can
        // be filled in any order.
        form.ModifyBox->setCurrentIndex(form.ModifyBox->findText("Option: Opt3"));
        form.ModifyBoxChange();
        form.SelectCell(0, 2);
        form.KeyBox->setCurrentIndex(form.KeyBox->findText("Down"));
        form.KeyBoxChange();
        form.SelectCell(1, 2);
        // The position in the state box is the stored state itself, so entry 3 is Shift and Ctrl
        // together.
        form.StateBox->setCurrentIndex(3);
        form.StateBoxChange();
        form.SelectCell(3, 2);
        form.ChangeEdit->setText("250");
        form.ChangeEditChange();
        EXPECT_EQ(form.CellText(0, 0) + "|" + form.CellText(1, 0) + "|" + form.CellText(2, 0) +
                      "|" + form.CellText(3, 0),
                  "B|Shift|Table: Fuel|-3");
        // The Modify editor shows the row's item when its cell becomes current.
        form.SelectCell(2, 0);
        EXPECT_EQ(form.ModifyBox->currentText(), "Table: Fuel");
        form.OkButton->click();
        EXPECT_EQ(form.result(), qyr::ui::mrOk);
    }

    qyr::os::Registry registry(RegistryPath());
    // The names run without a gap although the second stored row was the third in the window.
    EXPECT_EQ(registry.SubKeyNames(kKeyEvents), (std::vector<std::string>{"key1", "key2"}));
    const auto value = [&](const char* sub, const char* name) {
        return registry.ReadValue(std::string(kKeyEvents) + "\\" + sub, name)->AsInteger();
    };
    EXPECT_EQ(value("key1", "Key"), 'B');
    EXPECT_EQ(value("key1", "Type"), kKeyTable);
    EXPECT_EQ(value("key1", "Change"), -3);
    EXPECT_EQ(value("key1", "State"), 1);
    EXPECT_EQ(value("key2", "Key"), 40);
    EXPECT_EQ(value("key2", "Type"), kKeyOption);
    EXPECT_EQ(value("key2", "Index"), 3);
    EXPECT_EQ(value("key2", "Change"), 250);
    EXPECT_EQ(value("key2", "State"), 3);

    // A second window built from the same settings must show what the first one stored, with the
    // first row's key cell current.
    TKeySelForm again(nullptr, qyr::model::CurrentCalibration(), &main);
    again.show();
    EXPECT_EQ(again.Rows(),
              (std::vector<KeySelection>{{'B', kKeyTable, 0, -3, 1}, {40, kKeyOption, 3, 250, 3}}));
    EXPECT_EQ(again.KeyGrid->ActiveControl(), again.KeyBox);
    EXPECT_EQ(again.KeyBox->currentText(), "B");

    TKeyEventForm* keys = OpenKeyMode();
    ASSERT_EQ(keys->Entries().size(), 2u);
    EXPECT_EQ(keys->Entries()[0].selection, (KeySelection{'B', kKeyTable, 0, -3, 1}));
    EXPECT_EQ(keys->Entries()[1].selection, (KeySelection{40, kKeyOption, 3, 250, 3}));
}

// A change that is no whole number of 32 bits ("12.5" or "1,5" pasted, beyond the bits) is not
// stored as the row's earlier change behind the user's back: OK says why and stays open.
TEST_F(TKeySelFormTest, OkRefusesAChangeThatIsNoWholeNumberAndSaysWhy)
{
    TKeySelForm form(nullptr, qyr::model::CurrentCalibration(), &main);
    form.show();
    form.InsertButtonClick();
    form.SelectCell(2, 0);
    // The row needs an item, otherwise OK would leave it out and the accepted change at the end
    // could not be found under key1.
    form.ModifyBox->setCurrentIndex(form.ModifyBox->findText("Table: Fuel"));
    form.ModifyBoxChange();
    form.SelectCell(3, 0);
    const struct
    {
        const char* typed;
        const char* box;
    } refused[] = {
        {"12.5", "Whole numbers from -2147483648 to 2147483647 only: 12.5 cannot be stored. "
                 "Nothing was stored."},
        {"1,5", "A comma is not a decimal point here: type a point (.) before the decimals."},
        {"99999999999", "Whole numbers from -2147483648 to 2147483647 only: 99999999999 cannot be "
                        "stored. Nothing was stored."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so that the single message counted below belongs to this text.
        // One box, not one for the edit and another for OK, is what the user should see.
        boxes.Clear();
        form.ChangeEdit->setText(c.typed); // as a paste puts it
        form.ChangeEditChange();
        form.OkButton->click();
        ASSERT_EQ(boxes.Texts().size(), 1u);
        EXPECT_EQ(boxes.Texts()[0], c.box);
        EXPECT_NE(form.result(), qyr::ui::mrOk);
        // After a refusal the editor and the row are both back at the last good change, here the 0
        // of a new row, so the refused text is not left standing.
        EXPECT_EQ(form.ChangeEdit->text(), "0");
        EXPECT_EQ(form.Rows()[0].change, 0);
    }
    qyr::os::Registry registry(RegistryPath());
    EXPECT_TRUE(registry.SubKeyNames(kKeyEvents).empty());
    // The same window is still usable after three refusals, and a valid negative change then goes
    // through.
    form.ChangeEdit->setText("-12");
    form.ChangeEditChange();
    form.OkButton->click();
    EXPECT_EQ(form.result(), qyr::ui::mrOk);
    EXPECT_EQ(registry.ReadValue(std::string(kKeyEvents) + "\\key1", "Change")->AsInteger(), -12);
}

// Deleting a row changes only the window's own list. The registry is written by OK, so key1 is
// still there after Cancel.
TEST_F(TKeySelFormTest, CancelStoresNothing)
{
    Store({{'A', kKeyOption, 0, 1, 0}});
    TKeySelForm form(nullptr, qyr::model::CurrentCalibration(), &main);
    form.show();
    form.DeleteButtonClick();
    form.CancelButton->click();
    EXPECT_EQ(form.result(), qyr::ui::mrCancel);
    qyr::os::Registry registry(RegistryPath());
    EXPECT_EQ(registry.SubKeyNames(kKeyEvents), std::vector<std::string>{"key1"});
}

TEST_F(TKeyEventFormTest, SubscribesEachEntryAndSkipsRowsNamingNoItem)
{
    // Of seven rows four become entries: A, B, C and D, numbered 0 to 3. The others name a
    // parameter that does not exist, an unknown kind and a negative map index.
    Store({{'A', kKeyParameter, 0, 1, 0},
           {'E', kKeyParameter, 9, 1, 0}, // no parameter 9
           {'B', kKeyTable, 0, 1, 0},
           {'F', 7, 0, 1, 0}, // no such kind
           {'C', kKeyMap, 0, 1, 0},
           {'D', kKeyOption, 0, 1, 0},
           {'G', kKeyMap, -1, 1, 0}});
    TKeyEventForm* form = OpenKeyMode();
    EXPECT_EQ(KeyEventForm(), form);
    EXPECT_EQ(main.keyMode, std::vector<bool>{true});
    ASSERT_EQ(form->Entries().size(), 4u);
    // Subscription keys are entry numbers after the skipping, so B gets 1 although it is the third
    // row. The parameter entry reads itself, the table reads its axis parameter 1, the map reads
    // parameters 1 and 2 under two keys, and the option needs no live value.
    const std::vector<std::array<int, 3>> subscriptions = {
        {0, 0, 0}, {1, 1, 0}, {1, 2, 0}, {2, 2 + KeyEventYKey, 0}};
    EXPECT_EQ(readers.added, subscriptions);

    // Live values reach their entries; the newest of a burst wins.
    qyr::os::PostMessage(form->Handle(), WM_LIVEVALUE, 2, 10);
    qyr::os::PostMessage(form->Handle(), WM_LIVEVALUE, 2, 20);
    qyr::os::PostMessage(form->Handle(), WM_LIVEVALUE, 2 + KeyEventYKey, 30);
    qyr::os::PostMessage(form->Handle(), WM_LIVEVALUE, 9, 1); // no entry 9
    qyr::ui::DrainPostedMessages();
    EXPECT_EQ(form->Entries()[2].liveX, 20);
    EXPECT_EQ(form->Entries()[2].liveY, 30);
    // hasX tells whether a value has arrived at all. It has to be separate from the value, since
    // any number, 0 and -1 included, can be a real reading.
    EXPECT_FALSE(form->Entries()[0].hasX);

    // Loading again ends the old subscriptions first.
    readers.added.clear();
    form->LoadKeyEvents();
    EXPECT_EQ(readers.removed, subscriptions);
    EXPECT_EQ(readers.added, subscriptions);
    EXPECT_FALSE(form->Entries()[2].hasX) << "the values of the old entries are gone";

    readers.removed.clear();
    // Closing ends the subscriptions, clears the registered window and tells the main window
    // straight away, without waiting for the object to be deleted.
    form->close();
    EXPECT_EQ(readers.removed, subscriptions);
    EXPECT_EQ(KeyEventForm(), nullptr);
    EXPECT_EQ(main.keyMode, (std::vector<bool>{true, false}));
}

TEST_F(TKeyEventFormTest, NoEntriesForAnUnsafeIdentity)
{
    Store({{'A', kKeyOption, 0, 1, 0}});
    // The slash makes the settings key empty, so no rows are read. The window still opens, just
    // without entries.
    ASSERT_TRUE(CurrentIni()->SetEcuType("KEY/TEST"));
    TKeyEventForm* form = OpenKeyMode();
    EXPECT_TRUE(form->Entries().empty());
}

// One key has four selections, one for each shift state, and only the exact match may step. Alt is
// ignored: Alt alone counts as no modifier and Alt with Shift as Shift. After the six presses
// options 0 and 1 stand at 12 and options 2 and 3 at 11.
TEST_F(TKeyEventFormTest, ShiftStatesMatchExactlyAndTwoSelectionsOnOneKeyBothApply)
{
    Connect();
    for (int i = 0; i < 4; ++i)
        Both(kOptions + i, 10);
    Store({{'A', kKeyOption, 0, 1, 0},
           {'A', kKeyOption, 1, 1, 1},
           {'A', kKeyOption, 2, 1, 2},
           {'A', kKeyOption, 3, 1, 3},
           {'S', kKeyOption, 0, 5, 0},
           {'S', kKeyOption, 1, -5, 0}});
    TKeyEventForm* form = OpenKeyMode();
    ASSERT_EQ(form->Entries().size(), 6u);

    const struct
    {
        Qt::KeyboardModifiers modifiers;
        int option;
    } cases[] = {
        {Qt::NoModifier, 0},      {Qt::ShiftModifier, 1},
        {Qt::ControlModifier, 2}, {Qt::ShiftModifier | Qt::ControlModifier, 3},
        {Qt::AltModifier, 0},     {Qt::AltModifier | Qt::ShiftModifier, 1},
    };
    int expected[4] = {10, 10, 10, 10};
    for (const auto& c : cases) {
        const int before = main.changes;
        Press(form, Qt::Key_A, c.modifiers);
        ASSERT_TRUE(DrainUntilIdle());
        ++expected[c.option];
        // All four options are compared each time, in the ECU and in the image, so a selection for
        // another shift state that also fired would show up.
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(sim.Ecu().Peek(uint16_t(kOptions + i)), expected[i])
                << "option " << i << " after modifiers " << int(c.modifiers);
            EXPECT_EQ(ImageByte(kOptions + i), expected[i]) << "option " << i;
        }
        EXPECT_EQ(main.changes, before + 1);
    }

    // Both selections on S have the same state, so a single press takes option 0 from 12 to 17 and
    // option 1 from 12 to 7.
    Press(form, Qt::Key_S);
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_EQ(sim.Ecu().Peek(kOptions), expected[0] + 5);
    EXPECT_EQ(sim.Ecu().Peek(kOptions + 1), expected[1] - 5);
    EXPECT_EQ(KeyEventForm(), form);

    sim.Ecu().ClearRequests();
    Press(form, Qt::Key_Q);
    Press(form, Qt::Key_F1);
    EXPECT_EQ(comms->OutstandingCommands(), 0) << "keys without a selection do nothing";
}

// 3 minus 5 would be -2; the byte stops at 0 instead of wrapping round to 254, and image and ECU
// agree on it.
TEST_F(TKeyEventFormTest, AnOptionStepSaturatesAtItsRange)
{
    Connect();
    Both(kOptions + 1, 3);
    Store({{'O', kKeyOption, 1, -5, 0}});
    TKeyEventForm* form = OpenKeyMode();
    Press(form, Qt::Key_O);
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_EQ(sim.Ecu().Peek(kOptions + 1), 0);
    EXPECT_EQ(ImageByte(kOptions + 1), 0);
}

TEST_F(TKeyEventFormTest, ParameterKeySendsTheSteppedLiveValueOnlyOnceOneArrived)
{
    // The server is local to the test and is gone before TearDown runs. That is why the window is
    // closed by hand at the end, while its subscriptions can still be taken back from the server.
    qyr::link::DataServer server(&main, {});
    Connect();
    sim.Ecu().Poke(kTrim, 50);
    Store({{'P', kKeyParameter, 0, 5, 0}});
    TKeyEventForm* form = OpenKeyMode(&server);
    EXPECT_EQ(form->Subscriptions(), (std::vector<std::pair<int, int>>{{0, 0}}));

    // Values are on their way but not taken yet.
    Press(form, Qt::Key_P);
    EXPECT_EQ(comms->OutstandingCommands(), 0);
    EXPECT_EQ(EcuWrites(), 0);

    // Once the first reading of 50 has reached the entry, the key has a value to step from and
    // sends 50 + 5 = 55.
    ASSERT_TRUE(DrainUntil([&] { return form->Entries()[0].hasX; }));
    EXPECT_EQ(form->Entries()[0].liveX, 50);
    const int changes = main.changes;
    Press(form, Qt::Key_P);
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_EQ(sim.Ecu().Peek(kTrim), 55);
    EXPECT_EQ(main.changes, changes) << "a live parameter is no change of the calibration";
    // The entry picks up the new value from the next readings, so a further press would step on
    // from 55.
    ASSERT_TRUE(DrainUntil([&] { return form->Entries()[0].liveX == 55; }));

    form->close();
    EXPECT_EQ(KeyEventForm(), nullptr);
}

// The cell is found from live axis values, so a key does nothing until each axis it needs has
// reported. The map's row is stored first and is entry 0, the table's is entry 1, which fixes the
// keys used with Live.
TEST_F(TKeyEventFormTest, TableAndMapKeysChangeTheCellAtTheLiveSiteOnlyOnceEveryAxisArrived)
{
    Connect();
    // Every map cell starts with a different value, 100 to 115, so a step that lands in the wrong
    // cell can be seen.
    std::vector<uint8_t> cells(16);
    for (int i = 0; i < 16; ++i) {
        cells[std::size_t(i)] = uint8_t(100 + i);
        Both(kMap + i, cells[std::size_t(i)]);
    }
    for (int i = 0; i < 4; ++i)
        Both(kTable + i, uint8_t(40 + i));
    Store({{'M', kKeyMap, 0, 4, 0}, {'T', kKeyTable, 0, -2, 0}});
    TKeyEventForm* form = OpenKeyMode();

    Press(form, Qt::Key_T);
    Press(form, Qt::Key_M);
    Live(form, 0, 21); // x of the map only
    Press(form, Qt::Key_M);
    EXPECT_EQ(comms->OutstandingCommands(), 0);
    EXPECT_EQ(main.changes, 0);
    ASSERT_TRUE(DrainUntilIdle());
    EXPECT_EQ(EcuWrites(), 0) << "no site before both axis values arrived";

    // -1 is a value like any other: it positions at the first breakpoint.
    const auto& map = *CurrentIni()->GetMap(0);
    int before = 0;
    // The starting value is read through ReadMapCell instead of being worked out from the address,
    // so the test does not depend on how x and y are laid out in memory.
    ASSERT_TRUE(CurrentIniMap()->ReadMapCell(map, 2, 0, before));
    Live(form, KeyEventYKey, -1);
    Press(form, Qt::Key_M);
    ASSERT_TRUE(DrainUntilIdle());
    int raw = 0;
    ASSERT_TRUE(CurrentIniMap()->ReadMapCell(map, 2, 0, raw));
    EXPECT_EQ(raw, before + 4) << "x 21 is breakpoint 2, y -1 breakpoint 0";
    int changed = 0;
    // Image and ECU are compared over the whole map, and the count of changed cells makes sure
    // that only the one at the live site moved.
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(sim.Ecu().Peek(uint16_t(kMap + i)), ImageByte(kMap + i)) << i;
        changed += ImageByte(kMap + i) != cells[std::size_t(i)];
    }
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(main.changes, 1);

    Live(form, 1, 38); // the table's axis: breakpoint 4 is past the end, so the last
    Press(form, Qt::Key_T);
    ASSERT_TRUE(DrainUntilIdle());
    // 38 is nearest to breakpoint 4 in steps of 10, which is held to the last cell, 3. That cell
    // goes from 43 to 41, and its neighbour keeps its 42.
    EXPECT_EQ(sim.Ecu().Peek(kTable + 3), 41);
    EXPECT_EQ(ImageByte(kTable + 3), 41);
    EXPECT_EQ(sim.Ecu().Peek(kTable + 2), 42);
}

// Connect is left out on purpose, so there is no link window to send through. The image must stay
// at 10 as well: a step made in the image alone would leave it different from the ECU.
TEST_F(TKeyEventFormTest, NothingIsWrittenWithoutTheLinkWindow)
{
    Both(kOptions, 10);
    Store({{'A', kKeyOption, 0, 1, 0}});
    TKeyEventForm* form = OpenKeyMode();
    Press(form, Qt::Key_A);
    EXPECT_EQ(ImageByte(kOptions), 10);
    EXPECT_EQ(main.changes, 0);
}

TEST_F(TKeyEventFormTest, EscAndAClickEndKeyMode)
{
    for (const bool byClick : {false, true}) {
        main.keyMode.clear();
        // A QPointer is needed because the window deletes itself later. It turns null at that
        // moment, which the end of the loop waits for.
        QPointer<TKeyEventForm> form = OpenKeyMode();
        EXPECT_EQ(form->geometry(), QRect(0, 0, 0, 0)) << "shown without a size";
        if (byClick)
            QTest::mouseClick(form, Qt::LeftButton);
        else
            Press(form, Qt::Key_Escape);
        EXPECT_EQ(KeyEventForm(), nullptr);
        EXPECT_EQ(main.keyMode, (std::vector<bool>{true, false}));
        // KeyEventForm is already null here while the object still waits for its deferred
        // deletion, so these events are sent until it is really gone.
        ASSERT_TRUE(DrainUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return form.isNull();
        }));
    }
}

// The windows have to be gone when the call returns, without any event being processed; a deferred
// deletion would come only after the services had been released.
TEST_F(FreeLinkWindowsTest, FreesEveryWindowThatHoldsTheServicesWhileTheyStillExist)
{
    Connect();
    Store({{'O', kKeyOption, 1, 1, 0}});
    QPointer<TKeyEventForm> keys = OpenKeyMode();
    QPointer<TVirtualPotForm> trims =
        new TVirtualPotForm(qyr::model::CurrentCalibration(), {.host = &main}, nullptr);
    // Ownership is given up because FreeLinkWindows deletes the status window itself; a pointer
    // still held by the fixture would delete it a second time in TearDown.
    QPointer<TStatusWnd> statusWindow = status.release();
    QPointer<TCommsForm> link = comms;
    // Drops the notice from opening, so that the single false expected below can only come from
    // the end of key mode.
    main.keyMode.clear();

    FreeLinkWindows();
    EXPECT_TRUE(keys.isNull());
    EXPECT_TRUE(trims.isNull());
    EXPECT_TRUE(statusWindow.isNull());
    EXPECT_TRUE(link.isNull()) << "the link window goes with the status window";
    EXPECT_EQ(qyr::model::CommsForm(), nullptr);
    // Told while the main window's services still exist.
    EXPECT_EQ(main.keyMode, std::vector<bool>{false});
    EXPECT_EQ(readers.removed.size(), readers.added.size());
    // Nothing left: a second call frees nothing.
    FreeLinkWindows();
}
