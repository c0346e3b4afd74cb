// Every entry that writes a typed number, driven as the user drives it, offline and connected to
// the simulated ECU: the value written is the value typed, or nothing is written (nothing reaches
// the ECU) and one box says why. A point where the item takes whole numbers, a comma where the
// comma is not the decimal point, a value between two of the item's steps, values beyond each
// limit, the limits as the cells show them and legal values, each entry in turn on one window,
// so a refused entry that left text behind would spoil the next.
#include "calprog/link/ConfigPotForm.h"
#include "calprog/link/PotBox.h"
#include "calprog/link/tests/ConnectionTestSupport.h"
#include "calprog/services/WindowContexts.h"

#include "calprog/setup/TIgnSetup.h"
#include "calprog/setup/TOPCfgWnd.h"
#include "calprog/setup/TOptionForm.h"
#include "calprog/setup/TParamForm.h"
#include "calprog/setup/TScalarForm.h"
#include "calprog/setup/TTelemetryForm.h"

#include "calprog/editors/TFuelModForm.h"
#include "calprog/editors/TMapForm.h"
#include "calprog/editors/TSelForm.h"
#include "calprog/editors/TTableForm.h"
#include "calprog/editors/tests/EditorFixture.h"
#include "calprog/editors/tests/ServicesContext.h"
#include "calprog/link/DashFile.h"
#include "calprog/link/DashInfoWnd.h"
#include "calprog/link/DispList.h"
#include "calprog/link/KeySelWnd.h"
#include "calprog/link/StatusWnd.h"
#include "calprog/logging/LoggingHost.h"
#include "calprog/logging/TAutoMapForm.h"
#include "calprog/logging/TLogForm.h"
#include "calprog/logging/TQyrIntLog.h"
#include "calprog/model/IniMap.h"
#include "calprog/model/ProgramServices.h"
#include "calprog/model/ViewRefresh.h"
#include "calprog/model/tests/IniFixture.h"
#include "calprog/model/tests/WritesFixture.h"
#include "calprog/services/ProgramHosts.h"
#include "calprog/services/tests/TestServices.h"
#include "calprog/shell/CustomGenericOPWnd.h"
#include "common/components/DrawGrid.h"
#include "common/components/VEdit.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/testsupport/KeyBurst.h"
#include "tools/ecusim/EcuSimRunner.h"

#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QToolButton>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::SimRequest;
using qyr::os::RegistryValue;

namespace {

// The items, all in one region at 0x0800 of the ECU.
enum OptionIndex
{
    IdleSpeedOption,  // a word in rpm, whole numbers
    CylindersOption,  // a byte, whole numbers
    PulseOption,      // a byte of 0.1 ms steps, shown with decimals
    LogLoadOption,    // the internal log's first condition, as Pulse
    LogSwitchOption,  // the internal log's switch input, a signed byte
    IgnSwitchOption,  // the ignition set-up's fixed test switch
    IgnFixedOption,   // the ignition set-up's fixed timing, a byte, whole numbers
    TeleCountOption,  // the first telemetry stream's parameter count
    TeleHeaderOption, // the first telemetry stream's header, a byte shown in hex
    TeleDataOption,   // its first parameter's code
    TeleRateOption,   // the first CAN channel's rate, a byte in ms
    TeleWordsOption,  // its first message's four words, then its identifier's two bytes
    TeleMsgRateOption = TeleWordsOption + 6, // the message's own rate, a byte in ms
    OutputFirstOption // Configure Outputs: low-side output 1's options (OutputOptions)
};
// Low-side output 1: its activation, function and switch bits, and its coolant and load
// conditions, each in a byte of its own from 0x0860 on; the coolant row takes typing.
const struct
{
    const char* name;
    uint32_t mask;
} OutputOptions[] = {{"LS1 Alt", 0x01},    {"LS1 Func Status", 0x01}, {"LS1 AltSwt", 0x01},
                     {"LS1 Cool", 0},      {"LS1 Cool Hi", 0x01},     {"LS1 Load", 0},
                     {"LS1 Load Hi", 0x01}};
constexpr int OutputCoolOption = OutputFirstOption + 3;
enum TableIndex
{
    RpmSites, // a word in rpm, the pulse map's X axis
    DutySites // a byte of 100/256 % steps shown whole (its top of 99.61 shows as 100)
};
constexpr int PulseMap = 0;      // bytes of 0.1 ms steps, 4 x 4
constexpr int TableAxisKind = 2; // a map axis whose sites a table holds
// Signed cells typed with their minus (AddSignedGrids): a table of signed bytes, whole numbers,
// at 0x0880, and a map of them at 0x0890, 4 x 4, its X axis that table, its Y axis Duty Sites.
constexpr int SignedSites = 2;
constexpr int SignedMap = 1;

// What an item takes, and the cases typed into every entry that writes such an item.
enum class EntryKind
{
    Rpm,
    Count,
    Tenths,
    Percent,
    SignedByte,
    HexByte
};

// How the user ends an entry: Return, Tab or Down to the next field or row, a click elsewhere
// in the window, or the window's close.
enum class Leave
{
    Return,
    Tab,
    Down,
    Click,
    Close,
    Away // the focus to a control outside the grid
};
const char* LeaveName(Leave leave)
{
    switch (leave) {
    case Leave::Return:
        return "Return";
    case Leave::Tab:
        return "Tab";
    case Leave::Down:
        return "Down";
    case Leave::Click:
        return "a click";
    case Leave::Close:
        return "the close";
    case Leave::Away:
        return "the focus elsewhere";
    }
    return "";
}

struct EntryCase
{
    const char* typed;
    int raw;         // written; -1: refused, nothing written
    const char* why; // what the box says (any of the '|'-separated words); nullptr: no box
};

// A point, a comma, a value between steps, beyond each limit, the limits as shown and legal
// values, in an order where a legal value follows each refusal.
std::vector<EntryCase> CasesOf(EntryKind kind)
{
    switch (kind) {
    case EntryKind::Rpm:
        return {{"1450", 1450, nullptr},   {"950.7", -1, "whole number"},
                {"950", 950, nullptr},     {"950,7", -1, "comma|whole number"},
                {"1450", 1450, nullptr},   {"65536", -1, "out of range"},
                {"65535", 65535, nullptr}, {"-1", -1, "out of range"},
                {"0", 0, nullptr},         {"3000.5", -1, "whole number"},
                {"3000", 3000, nullptr}};
    case EntryKind::Count:
        return {{"6.5", -1, "whole number"},       {"6", 6, nullptr},
                {"4.7", -1, "whole number"},       {"4", 4, nullptr},
                {"999", -1, "out of range"},       {"255", 255, nullptr},
                {"-1", -1, "out of range"},        {"0", 0, nullptr},
                {"6,5", -1, "comma|whole number"}, {"8", 8, nullptr}};
    case EntryKind::Tenths:
        return {{"12.5", 125, nullptr},       {"12,5", -1, "comma"},
                {"7.5", 75, nullptr},         {"12.53", -1, "not a value"},
                {"12.3", 123, nullptr},       {"70000", -1, "out of range"},
                {"25.6", -1, "out of range"}, {"25.5", 255, nullptr},
                {"-0.1", -1, "out of range"}, {"0", 0, nullptr},
                {"1.5", 15, nullptr}};
    case EntryKind::Percent:
        return {{"50", 128, nullptr},  {"99.6", -1, "whole number"},
                {"100", 255, nullptr}, {"101", -1, "out of range"},
                {"25", 64, nullptr},   {"-1", -1, "out of range"},
                {"0", 0, nullptr},     {"12,5", -1, "comma|whole number"},
                {"75", 192, nullptr}};
    case EntryKind::SignedByte:
        return {
            {"-5", 0xFB, nullptr},        {"128", -1, "out of range"}, {"127", 127, nullptr},
            {"-129", -1, "out of range"}, {"-128", 0x80, nullptr},     {"2.5", -1, "whole number"},
            {"12", 12, nullptr},          {"300", -1, "out of range"}, {"0", 0, nullptr}};
    case EntryKind::HexByte:
        return {
            {"0x7E", 0x7E, nullptr},     {"0x1FF", -1, "range|byte"}, {"0xFF", 0xFF, nullptr},
            {"0x100", -1, "range|byte"}, {"0x0", 0, nullptr},         {"0x12.5", -1, "point|hex"},
            {"-1", -1, "negative"},      {"0xG1", -1, "digits only"}, {"0xA5", 0xA5, nullptr}};
    }
    return {};
}

// A box the user types the whole text into also takes texts that are no number at all: an
// emptied box, a second point, a lone sign or point. None is written, least of all as the box's
// minimum.
std::vector<EntryCase> UnreadableCases(EntryKind kind)
{
    // Said as "Invalid value" by the windows that read a text themselves, and naming the text
    // and the number required where a box's rules read it.
    const char* noNumber = "invalid|no number|empty";
    std::vector<EntryCase> cases = {{"", -1, noNumber}, {"-", -1, noNumber}};
    if (kind == EntryKind::Tenths)
        cases.insert(cases.end(), {{"1.2.3", -1, noNumber}, {".", -1, noNumber}});
    if (kind == EntryKind::HexByte)
        cases = {{"", -1, noNumber}, {"0x", -1, noNumber}};
    // A legal value last, so the next entry starts from a value the user typed.
    cases.push_back(CasesOf(kind).back());
    return cases;
}

// The window becomes the active one, as a click on it makes it: its grids and boxes then take
// the focus with their focus events.
void Activate(QWidget& window)
{
    window.activateWindow();
    QApplication::setActiveWindow(&window);
    QApplication::processEvents();
}

// A text typed on a grid of cells, then Return, key by key: a minus the digits follow is the
// value's sign, never a step of the cells.
void TypeOnGrid(QWidget& window, const std::string& typed)
{
    qyr::ui::test::TypeBurst(window, QString::fromStdString(typed) + "\r");
}

// The whole text typed into a box that was selected, key by key: emptied by Backspace, then
// each character, as the box takes or refuses it. Where the minus key steps the value
// (minusSteps), the digits come first and the minus key after them puts the sign in front.
void TypeWholeText(QLineEdit& edit, const std::string& typed, bool minusSteps = false)
{
    edit.setFocus();
    edit.selectAll();
    QTest::keyClick(&edit, Qt::Key_Backspace);
    const bool negative = minusSteps && !typed.empty() && typed[0] == '-';
    const std::string keys = typed.substr(negative ? 1 : 0);
    QTest::keyClicks(&edit, QString::fromStdString(keys));
    if (negative)
        QTest::keyClick(&edit, Qt::Key_Minus, Qt::NoModifier);
}

// The box left as the user leaves it: Return, Tab, a click on another control of the window
// (other), or the window's close.
void LeaveBox(QWidget& window, QLineEdit& edit, Leave leave, QWidget* other)
{
    switch (leave) {
    case Leave::Return:
        QTest::keyClick(&edit, Qt::Key_Return);
        break;
    case Leave::Tab:
    case Leave::Down:
        QTest::keyClick(&edit, Qt::Key_Tab);
        break;
    case Leave::Click:
    case Leave::Away:
        // The focus a click gives, without the click's own work on that control.
        if (other)
            other->setFocus(Qt::MouseFocusReason);
        break;
    case Leave::Close:
        window.close();
        break;
    }
    QApplication::processEvents();
}

bool SaysAnyOf(std::string text, const std::string& words)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    std::size_t from = 0;
    while (from <= words.size()) {
        const std::size_t bar = std::min(words.find('|', from), words.size());
        if (text.find(words.substr(from, bar - from)) != std::string::npos)
            return true;
        from = bar + 1;
    }
    return false;
}

const char kOptionGroupKey[] = "Software\\Qyr\\Menus3\\ECU TEST\\Tuning";

class TypedEntries : public ::testing::Test
{
protected:
    // Fresh services first, so that every stand-in below enters itself in them.
    qyr::services::TestServices services;

    void SetUp() override
    {
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        qyr::os::Registry registry((folder.path / "registry.db").string());
        registry.WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        registry.WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        // A user menu's option group of the options typed into (View > the group).
        registry.WriteValue(kOptionGroupKey, "OPTION_0000", RegistryValue::Text("Idle Speed"));
        registry.WriteValue(kOptionGroupKey, "OPTION_0001", RegistryValue::Text("Cylinders"));
        registry.WriteValue(kOptionGroupKey, "OPTION_0002", RegistryValue::Text("Pulse"));

        cal = std::make_unique<writes::Calibration>();
        Ini<Stdcom>& d = *cal->d;
        d.SetRegion(0, fixture::MakeRegion(0x08, 0, 256));
        auto item = [](const std::string& name, const Stdcom& at, float scale, bool decimals,
                       const std::string& units) {
            ComConst<Stdcom> c = fixture::Item(name, at);
            c.Scale = scale;
            c.Decimals = decimals ? 1 : 0;
            c.Units = units;
            return c;
        };
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Idle Speed", fixture::Word(0x08, 0x10), 1.0f, false, "rpm")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Cylinders", fixture::Byte(0x08, 0x12), 1.0f, false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Pulse", fixture::Byte(0x08, 0x13), 0.1f, true, "ms")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Log Load", fixture::Byte(0x08, 0x14), 0.1f, true, "ms")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Log Switch Input", fixture::Byte(0x08, 0x15), 1.0f, false, "")));
        // The ignition set-up's fixed test and the first telemetry stream, for their dialogs.
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Ignition Fixed", fixture::Byte(0x08, 0x17), 1.0f, false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Ign Fixed", fixture::Byte(0x08, 0x18), 1.0f, false, "deg")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Tele1 Count", fixture::Byte(0x08, 0x19), 1.0f, false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Tele1 Header", fixture::Byte(0x08, 0x1A), 1.0f, false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("Tele1 Data01", fixture::Word(0x08, 0x1C), 1.0f, false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("CTele1 Rate", fixture::Byte(0x08, 0x1E), 1.0f, false, "ms")));
        // The first CAN channel's first message: four words, its identifier in two bytes (the
        // low bits in the top of the second) and its own rate.
        for (int k = 0; k < 4; ++k)
            cal->AddOption(std::make_unique<Option<Stdcom>>(
                item("CTele1 M01W" + std::to_string(k + 1), fixture::Word(0x08, 0x70 + 2 * k), 1.0f,
                     false, "")));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("CTele1 ID01 b10-03", fixture::Byte(0x08, 0x78), 1.0f, false, "")));
        ComConst<Stdcom> idLow =
            item("CTele1 ID01 b02-00", fixture::Byte(0x08, 0x79), 1.0f, false, "");
        idLow.BitField = true;
        idLow.Mask = 0xE0;
        cal->AddOption(std::make_unique<Option<Stdcom>>(idLow));
        cal->AddOption(std::make_unique<Option<Stdcom>>(
            item("CTele1 Rate01", fixture::Byte(0x08, 0x7A), 1.0f, false, "ms")));
        for (int n = 0; n < int(std::size(OutputOptions)); ++n) {
            ComConst<Stdcom> c =
                item(OutputOptions[n].name, fixture::Byte(0x08, 0x60 + n), 1.0f, false, "");
            c.BitField = OutputOptions[n].mask != 0;
            c.Mask = OutputOptions[n].mask;
            cal->AddOption(std::make_unique<Option<Stdcom>>(c));
        }
        TableConst<Stdcom> rpm;
        rpm.Com = item("RPM Sites", fixture::Word(0x08, 0x20), 1.0f, false, "rpm");
        rpm.Count = 4;
        cal->AddTable(std::make_unique<Table<Stdcom>>(rpm));
        TableConst<Stdcom> duty;
        duty.Com = item("Duty Sites", fixture::Byte(0x08, 0x30), 100.0f / 256.0f, false, "%");
        duty.Count = 4;
        cal->AddTable(std::make_unique<Table<Stdcom>>(duty));
        MapConst<Stdcom> pulse;
        pulse.Com = item("Pulse Map", fixture::Byte(0x08, 0x40), 0.1f, true, "ms");
        pulse.XCount = 4;
        pulse.YCount = 4;
        pulse.XAxisKind = TableAxisKind;
        pulse.XAxisIndex = RpmSites;
        pulse.YAxisKind = TableAxisKind;
        pulse.YAxisIndex = DutySites;
        cal->AddMap(std::make_unique<Map<Stdcom>>(pulse));
        cal->AddParam("Lambda");
        cal->AddLog(PulseMap).SetValueParam(0);
        AddSignedGrids();
        for (auto* c : {static_cast<ComType<Stdcom>*>(d.GetOption(IdleSpeedOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(CylindersOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(PulseOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(LogLoadOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(LogSwitchOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(IgnFixedOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(TeleHeaderOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(TeleRateOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(TeleMsgRateOption)),
                        static_cast<ComType<Stdcom>*>(d.GetOption(OutputCoolOption)),
                        static_cast<ComType<Stdcom>*>(d.GetTable(RpmSites)),
                        static_cast<ComType<Stdcom>*>(d.GetTable(DutySites)),
                        static_cast<ComType<Stdcom>*>(d.GetMap(PulseMap))}) {
            c->SetMin(c->MinValue());
            c->SetMax(c->MaxValue());
        }
        // Every byte 1 to start with, so that each written value shows.
        std::fill(Image().RegionData(0).begin(), Image().RegionData(0).end(), uint8_t(1));
        // The CAN message's words name no parameter, as the telemetry window writes them.
        std::fill_n(Image().RegionData(0).begin() + 0x70, 8, uint8_t(0));
        Image().GetUndo().EndStep();
        // A box is a window of its own: while it is up it has the focus, and the box the user
        // typed into is left, as on the screen (a window that takes the entry again on that
        // leave would say it twice).
        previousBoxHandler =
            qyr::os::SetMessageHandler([this](const qyr::os::MessageBoxRequest& box) {
                if (QThread::currentThread() != qApp->thread())
                    return previousBoxHandler(box);
                const QPointer<QWidget> active = QApplication::activeWindow();
                boxStandIn.show();
                QApplication::setActiveWindow(&boxStandIn);
                const qyr::os::MsgAnswer answer = previousBoxHandler(box);
                boxStandIn.hide();
                if (active)
                    QApplication::setActiveWindow(active);
                return answer;
            });
        // A form run modally or a file dialog is recorded and cancelled: no entry runs one.
        previousModal = qyr::ui::SetModalHook([this](QDialog& form) {
            formsRun.push_back(form.windowTitle().toStdString());
            return int(QDialog::Rejected);
        });
        previousFileDialog = qyr::ui::SetFileDialogHook(
            [this](qyr::ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
                formsRun.push_back(dialog.ShownTitle().toStdString());
                return std::nullopt;
            });
    }
    void TearDown() override
    {
        for (auto& window : windows)
            delete window.data();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        qyr::ui::SetModalHook(std::move(previousModal));
        qyr::os::SetMessageHandler(std::move(previousBoxHandler));
        qyr::ui::SetFileDialogHook(std::move(previousFileDialog));
        status.reset();
        cal.reset();
    }

    IniMap<Stdcom>& Image() { return cal->Image(); }

    // The signed table and the map whose X axis it is (SignedSites, SignedMap).
    void AddSignedGrids()
    {
        ComConst<Stdcom> sites = fixture::Item("Trim Sites", fixture::Byte(0x08, 0x80));
        sites.Signed = 1;
        sites.Units = "deg";
        TableConst<Stdcom> table;
        table.Com = sites;
        table.Count = 4;
        ASSERT_EQ(cal->d->TableCount(), SignedSites);
        cal->AddTable(std::make_unique<Table<Stdcom>>(table));
        MapConst<Stdcom> map;
        map.Com = fixture::Item("Ign Trim", fixture::Byte(0x08, 0x90));
        map.Com.Signed = 1;
        map.Com.Units = "deg";
        map.XCount = 4;
        map.YCount = 4;
        map.XAxisKind = TableAxisKind;
        map.XAxisIndex = SignedSites;
        map.YAxisKind = TableAxisKind;
        map.YAxisIndex = DutySites;
        ASSERT_EQ(cal->d->MapCount(), SignedMap);
        cal->AddMap(std::make_unique<Map<Stdcom>>(map));
        for (auto* c : {static_cast<ComType<Stdcom>*>(cal->d->GetTable(SignedSites)),
                        static_cast<ComType<Stdcom>*>(cal->d->GetMap(SignedMap))}) {
            c->SetMin(c->MinValue());
            c->SetMax(c->MaxValue());
        }
    }
    int SignedMapRaw(int x, int y)
    {
        int raw = -1;
        Image().ReadMapCell(*cal->d->GetMap(SignedMap), unsigned(x), unsigned(y), raw, nullptr);
        return raw & 0xFF;
    }

    // The link window connected to the simulated ECU, which holds the image's bytes.
    void Connect()
    {
        main.online = true;
        sim.SetPacing(true);
        for (int n = 0; n < 256; ++n)
            sim.Ecu().Poke(uint16_t(0x0800 + n), Image().RegionData(0)[std::size_t(n)]);
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        status = std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main);
        ASSERT_NE(status->LinkWindow(), nullptr);
        ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        sim.Ecu().ClearRequests();
        // The main window's wait for the link window's queue when an edit closes, as the
        // windows reach it: through the editors' host and through the link host.
        host.onWait = [this] { main.WaitForCommandQueue(); };
        services->linkHost = &main;
    }
    bool Connected() const { return status != nullptr; }
    bool EcuHoldsTheImage()
    {
        for (int n = 0; n < 256; ++n)
            if (sim.Ecu().Peek(uint16_t(0x0800 + n)) != Image().RegionData(0)[std::size_t(n)])
                return false;
        return true;
    }
    std::size_t WritesSent()
    {
        const auto log = sim.Ecu().Requests();
        return std::size_t(std::count_if(
            log.begin(), log.end(), [](const auto& r) { return r.kind == SimRequest::Write; }));
    }
    // The bytes the write requests logged by the ECU left at each address, read from the frames
    // as the ECU reads them (13-bit address; a word frame high byte first).
    std::map<int, int> BytesWritten()
    {
        std::map<int, int> bytes;
        for (const auto& r : sim.Ecu().Requests()) {
            if (r.kind != SimRequest::Write || r.bytes.size() != 4)
                continue;
            const int address = ((r.bytes[0] & 0x1F) << 8) | r.bytes[1];
            if (r.bytes[0] & 0x20) {
                bytes[address] = r.bytes[2];
                bytes[address + 1] = r.bytes[3];
            } else {
                bytes[address] = r.bytes[3];
            }
        }
        return bytes;
    }
    // Connected: what the ECU was sent for an accepted entry is the raw value typed, in the
    // item's own bytes and nowhere else.
    void ExpectTheEcuWasSent(int itemAddress, bool word, int raw, int before)
    {
        const std::map<int, int> bytes = BytesWritten();
        if (itemAddress < 0) {
            // An item the ECU does not hold: nothing is sent.
            EXPECT_TRUE(bytes.empty()) << bytes.size() << " bytes were sent";
            return;
        }
        for (const auto& [address, byte] : bytes)
            EXPECT_TRUE(address == itemAddress || (word && address == itemAddress + 1))
                << "a write of " << byte << " to 0x" << std::hex << address;
        // An unchanged value need not be sent again.
        if (raw == before && bytes.empty())
            return;
        const auto at = [&](int address) {
            const auto found = bytes.find(address);
            return found == bytes.end() ? -1 : found->second;
        };
        const int high = word ? at(itemAddress) : 0;
        const int low = at(word ? itemAddress + 1 : itemAddress);
        const int sent = high < 0 || low < 0 ? -1 : high * 256 + low;
        EXPECT_EQ(sent, raw) << "the value the ECU was sent";
    }

    int OptionRaw(int option)
    {
        int raw = -1;
        Image().ReadOption(*cal->d->GetOption(option), raw);
        return raw;
    }
    int TableRaw(int table, int cell)
    {
        int raw = -1;
        Image().ReadTableCell(*cal->d->GetTable(table), unsigned(cell), raw);
        return raw;
    }
    int MapRaw(int x, int y)
    {
        int raw = -1;
        Image().ReadMapCell(*cal->d->GetMap(PulseMap), unsigned(x), unsigned(y), raw, nullptr);
        return raw;
    }

    template <typename W> W& Keep(W* window)
    {
        windows.emplace_back(window);
        window->resize(600, 500);
        window->show();
        QApplication::processEvents();
        return *window;
    }

    // One entry: the item kind it writes, how the user types a text into it, and what it wrote.
    struct Entry
    {
        const char* name;
        EntryKind kind;
        std::function<void(const std::string& typed, Leave leave)> type;
        std::function<int()> written;
        // Whether the entry's editor holds no refused text (the next entry starts afresh).
        std::function<bool()> clean;
        // Where the item written lies in the ECU, and whether it is a word (high byte first).
        int address;
        bool word;
        // The ways the entry can be left, and whether the user types its whole text (then texts
        // that are no number are tried too); a grid's editor opens with a digit.
        std::vector<Leave> leaves = {Leave::Return};
        bool wholeText = false;
        // The widgets of its window that this entry drives.
        std::vector<QWidget*> drives = {};
    };

    // A signed map's cell and X axis and a signed table's cell, typed with the minus key first as
    // a user types a negative value: the value typed is written, or nothing and a reason, never a
    // step of the cell and then the digits' value.
    void AppendSignedGridEntries(std::vector<Entry>& entries)
    {
        using qyr::editors::TMapForm;
        using qyr::editors::TTableForm;
        auto& map = Keep(new TMapForm(SignedMap, nullptr, qyr::model::CurrentCalibration(),
                                      editfixture::ServicesContext()));
        const QPointer<TMapForm> mapForm(&map);
        entries.push_back({"signed map cell", EntryKind::SignedByte,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->MapGrid->FocusCell(2, 0);
                               mapForm->MapGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return SignedMapRaw(2, 3); },
                           [mapForm] { return !mapForm->Editing() && !mapForm->MinusHeld(); },
                           0x089B, false});
        entries.back().drives = {mapForm->MapGrid, mapForm->VEditBox};
        entries.push_back({"signed map X axis", EntryKind::SignedByte,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->XGrid->FocusCell(1, 0);
                               mapForm->XGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return TableRaw(SignedSites, 1) & 0xFF; },
                           [mapForm] { return !mapForm->Editing() && !mapForm->MinusHeld(); },
                           0x0881, false});
        entries.back().drives = {mapForm->XGrid};
        // Its Y axis is Duty Sites, whose sites take no sign.
        entries.push_back({"signed map Y axis", EntryKind::Percent,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->YGrid->FocusCell(0, 3);
                               mapForm->YGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return TableRaw(DutySites, 0); },
                           [mapForm] { return !mapForm->Editing() && !mapForm->MinusHeld(); },
                           0x0830, false});
        entries.back().drives = {mapForm->YGrid};
        auto& table = Keep(new TTableForm(SignedSites, nullptr, qyr::model::CurrentCalibration(),
                                          editfixture::ServicesContext()));
        const QPointer<TTableForm> tableForm(&table);
        entries.push_back({"signed table cell", EntryKind::SignedByte,
                           [tableForm](const std::string& typed, Leave) {
                               Activate(*tableForm);
                               tableForm->TableGrid->FocusCell(3, 0);
                               tableForm->TableGrid->setFocus();
                               TypeOnGrid(*tableForm, typed);
                           },
                           [this] { return TableRaw(SignedSites, 3) & 0xFF; },
                           [tableForm] { return !tableForm->Editing() && !tableForm->MinusHeld(); },
                           0x0883, false});
        entries.back().drives = {tableForm->TableGrid, tableForm->VEditBox};
    }

    std::vector<Entry> Entries()
    {
        using qyr::editors::TMapForm;
        using qyr::editors::TTableForm;
        using qyr::setup::TOptionForm;
        std::vector<Entry> entries;

        // The map table: a cell, the X axis's table, the Set value box (key M).
        auto& map = Keep(new TMapForm(PulseMap, nullptr, qyr::model::CurrentCalibration(),
                                      editfixture::ServicesContext()));
        const QPointer<TMapForm> mapForm(&map);
        entries.push_back({"map cell", EntryKind::Tenths,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->MapGrid->FocusCell(0, 0);
                               mapForm->MapGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return MapRaw(0, 3); },
                           [mapForm] { return !mapForm->Editing(); }, 0x0843, false});
        entries.back().drives = {mapForm->MapGrid, mapForm->VEditBox};
        entries.push_back({"map X axis", EntryKind::Rpm,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->XGrid->FocusCell(0, 0);
                               mapForm->XGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return TableRaw(RpmSites, 0); },
                           [mapForm] { return !mapForm->Editing(); }, 0x0820, true});
        entries.back().drives = {mapForm->XGrid};
        // The Y axis's top row is its last site.
        entries.push_back({"map Y axis", EntryKind::Percent,
                           [mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->YGrid->FocusCell(0, 0);
                               mapForm->YGrid->setFocus();
                               TypeOnGrid(*mapForm, typed);
                           },
                           [this] { return TableRaw(DutySites, 3); },
                           [mapForm] { return !mapForm->Editing(); }, 0x0833, false});
        entries.back().drives = {mapForm->YGrid};
        entries.push_back({"map Set value", EntryKind::Tenths,
                           [this, mapForm](const std::string& typed, Leave) {
                               Activate(*mapForm);
                               mapForm->MapGrid->FocusCell(1, 0);
                               mapForm->MapGrid->setFocus();
                               prompts.Answer(typed);
                               mapForm->Setvalue1->trigger();
                           },
                           [this] { return MapRaw(1, 3); }, [] { return true; }, 0x0847, false});

        // The table window: a cell and its Set value box.
        auto& table = Keep(new TTableForm(DutySites, nullptr, qyr::model::CurrentCalibration(),
                                          editfixture::ServicesContext()));
        const QPointer<TTableForm> tableForm(&table);
        entries.push_back({"table cell", EntryKind::Percent,
                           [tableForm](const std::string& typed, Leave) {
                               Activate(*tableForm);
                               tableForm->TableGrid->FocusCell(1, 0);
                               tableForm->TableGrid->setFocus();
                               TypeOnGrid(*tableForm, typed);
                           },
                           [this] { return TableRaw(DutySites, 1); },
                           [tableForm] { return !tableForm->Editing(); }, 0x0831, false});
        entries.back().drives = {tableForm->TableGrid, tableForm->VEditBox};
        entries.push_back({"table Set value", EntryKind::Percent,
                           [this, tableForm](const std::string& typed, Leave) {
                               Activate(*tableForm);
                               tableForm->SetSelection(2, 2);
                               prompts.Answer(typed);
                               tableForm->Setvalue1Click();
                           },
                           [this] { return TableRaw(DutySites, 2); }, [] { return true; }, 0x0832,
                           false});

        // View > Main > Options: each option's value typed into its editor and Return.
        auto& options =
            Keep(new TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                 qyr::services::SetupContextOf(qyr::services::Hosts()), -1));
        // A click on the first row: its value waits selected in the editor.
        options.SelectRow(IdleSpeedOption);
        options.VEditBox->setFocus();
        options.VEditBox->selectAll();
        // Closed, the window goes; it is opened again as the menu opens it.
        auto optionHolder = std::make_shared<QPointer<TOptionForm>>(&options);
        auto optionFormOf = [this, optionHolder]() -> TOptionForm* {
            if (!*optionHolder)
                *optionHolder = &Keep(
                    new TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()), -1));
            return optionHolder->data();
        };
        for (const auto& [name, option, kind, address, word] :
             {std::tuple{"Options: Idle Speed", IdleSpeedOption, EntryKind::Rpm, 0x0810, true},
              std::tuple{"Options: Cylinders", CylindersOption, EntryKind::Count, 0x0812, false},
              std::tuple{"Options: Pulse", PulseOption, EntryKind::Tenths, 0x0813, false}}) {
            entries.push_back(
                {name,
                 kind,
                 [optionFormOf, option = option](const std::string& typed, Leave leave) {
                     TOptionForm* optionForm = optionFormOf();
                     Activate(*optionForm);
                     if (optionForm->RowOption(optionForm->CurrentRow()) != option) {
                         // A click on the row: its value waits selected in the editor.
                         optionForm->SelectRow(option);
                         optionForm->VEditBox->selectAll();
                     }
                     optionForm->VEditBox->setFocus();
                     // Clean after the last entry (checked below), the value is selected again.
                     optionForm->VEditBox->selectAll();
                     // The minus key steps the value down: a negative value is pasted, and so
                     // is an emptied box.
                     if (typed.empty() || typed[0] == '-')
                         optionForm->VEditBox->setText(QString::fromStdString(typed));
                     else
                         qyr::ui::test::TypeBurst(*optionForm, QString::fromStdString(typed));
                     QWidget* editor = optionForm->VEditBox;
                     switch (leave) {
                     case Leave::Return:
                         qyr::ui::test::TypeBurst(*optionForm, "\r");
                         break;
                     case Leave::Tab:
                         QTest::keyClick(editor, Qt::Key_Tab);
                         break;
                     case Leave::Down:
                         QTest::keyClick(editor, Qt::Key_Down);
                         break;
                     case Leave::Click: {
                         // On the next row's value: the editor lies over this row's.
                         const QPoint below =
                             editor->geometry().center() + QPoint(0, editor->height() + 2);
                         QTest::mouseClick(optionForm->OptionGrid->viewport(), Qt::LeftButton, {},
                                           below);
                         break;
                     }
                     case Leave::Close:
                         optionForm->close();
                         break;
                     case Leave::Away:
                         break;
                     }
                 },
                 [this, option = option] { return OptionRaw(option); },
                 [this, optionFormOf, option = option] {
                     TOptionForm* optionForm = optionFormOf();
                     // The editor shows the option's value, selected, so the
                     // next key replaces it.
                     const QString shown = optionForm->VEditBox->text();
                     if (optionForm->RowOption(optionForm->CurrentRow()) != option)
                         return true; // left for the next row, which shows its own value
                     return !optionForm->isVisible() ||
                            (shown.toStdString() ==
                                 cal->d->GetOption(option)->ValueText(OptionRaw(option)) &&
                             optionForm->VEditBox->selectedText() == shown);
                 },
                 address,
                 word,
                 {Leave::Return, Leave::Tab, Leave::Down, Leave::Click, Leave::Close},
                 true,
                 {options.VEditBox}});
        }

        // The log map window: its X axis, the map's axis table.
        const qyr::logging::LoggingContext logging =
            qyr::services::LoggingContextOf(qyr::services::Hosts());
        auto& log =
            Keep(new qyr::logging::TLogForm(0, nullptr, qyr::model::CurrentCalibration(), logging));
        const QPointer<qyr::logging::TLogForm> logForm(&log);
        entries.push_back({"log map X axis", EntryKind::Rpm,
                           [logForm](const std::string& typed, Leave) {
                               Activate(*logForm);
                               logForm->XGrid->setFocus();
                               logForm->XGrid->FocusCell(0, 0);
                               TypeOnGrid(*logForm, typed);
                           },
                           [this] { return TableRaw(RpmSites, 0); },
                           [logForm] { return !logForm->Editing(); }, 0x0820, true});
        entries.back().drives = {logForm->XGrid, logForm->VEditBox};
        entries.push_back({"log map Y axis", EntryKind::Percent,
                           [logForm](const std::string& typed, Leave) {
                               Activate(*logForm);
                               logForm->YGrid->setFocus();
                               logForm->YGrid->FocusCell(0, 0);
                               TypeOnGrid(*logForm, typed);
                           },
                           [this] { return TableRaw(DutySites, 3); },
                           [logForm] { return !logForm->Editing(); }, 0x0833, false});
        entries.back().drives = {logForm->YGrid};
        // The log's own cells (the log's value, Lambda here, in whole numbers), its top row the
        // map's last: kept in the calibration, never sent to the ECU.
        entries.push_back({"log map cell", EntryKind::Count,
                           [logForm](const std::string& typed, Leave) {
                               Activate(*logForm);
                               logForm->MapGrid->setFocus();
                               logForm->MapGrid->FocusCell(2, 0);
                               TypeOnGrid(*logForm, typed);
                           },
                           [this] {
                               float value = -1, weight = 0;
                               Image().GetLogCell(0, 2, 3, value, weight);
                               return int(std::lround(value));
                           },
                           [logForm] { return !logForm->Editing(); }, -1, false});
        entries.back().drives = {logForm->MapGrid};

        // The internal log's set-up: a threshold typed into its box and Return.
        auto& intLog =
            Keep(new qyr::logging::TQyrIntLog(nullptr, qyr::model::CurrentCalibration(), logging));
        const QPointer<qyr::logging::TQyrIntLog> intLogForm(&intLog);
        // Typed into the box itself; Return ends the entry and nothing more, Tab goes to the next
        // box, a click on another, and the window's close ends it too.
        auto typeInto = [intLogForm](qyr::components::TVEdit* edit, const std::string& typed,
                                     Leave leave) {
            if (!intLogForm->isVisible())
                intLogForm->show();
            Activate(*intLogForm);
            edit->setFocus();
            edit->selectAll();
            QTest::keyClick(edit, Qt::Key_Backspace);
            QTest::keyClicks(edit, QString::fromStdString(typed));
            switch (leave) {
            case Leave::Return:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case Leave::Tab:
            case Leave::Down:
                QTest::keyClick(edit, Qt::Key_Tab);
                break;
            case Leave::Click:
                // A click on the list of logged parameters gives it the focus.
                QTest::mouseClick(intLogForm->LogListGrid->viewport(), Qt::LeftButton);
                intLogForm->LogListGrid->setFocus(Qt::MouseFocusReason);
                break;
            case Leave::Close:
                intLogForm->close();
                break;
            case Leave::Away:
                break;
            }
        };
        entries.push_back(
            {"internal log threshold",
             EntryKind::Tenths,
             [intLogForm, typeInto](const std::string& typed, Leave leave) {
                 typeInto(intLogForm->ConditionEdits[0], typed, leave);
             },
             [this] { return OptionRaw(LogLoadOption); },
             [this, intLogForm] {
                 // The box shows the option's value (as its own number format writes it),
                 // not the text refused.
                 bool number = false;
                 const double shown = intLogForm->ConditionEdits[0]->text().toDouble(&number);
                 const std::string value =
                     cal->d->GetOption(LogLoadOption)->ValueText(OptionRaw(LogLoadOption));
                 return number && std::abs(shown - std::stod(value)) < 1e-6;
             },
             0x0814,
             false,
             {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
             true,
             {intLogForm->ConditionEdits[0]}});
        entries.push_back({"internal log switch input",
                           EntryKind::SignedByte,
                           [intLogForm, typeInto](const std::string& typed, Leave leave) {
                               typeInto(intLogForm->LogSwitchVEdit, typed, leave);
                           },
                           [this] { return OptionRaw(LogSwitchOption); },
                           [this, intLogForm] {
                               // The box shows the signed byte held.
                               return intLogForm->LogSwitchVEdit->text() ==
                                      QString::number(int(int8_t(OptionRaw(LogSwitchOption))));
                           },
                           0x0815,
                           false,
                           {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
                           true,
                           {intLogForm->LogSwitchVEdit}});

        // ECU Setup > Ignition: the fixed test's timing, taken when the box is left.
        auto& ign =
            Keep(new qyr::setup::TIgnSetup(nullptr, qyr::model::CurrentCalibration(),
                                           qyr::services::SetupContextOf(qyr::services::Hosts())));
        const QPointer<qyr::setup::TIgnSetup> ignForm(&ign);
        entries.push_back(
            {"ignition fixed timing",
             EntryKind::Count,
             [ignForm](const std::string& typed, Leave leave) {
                 Activate(*ignForm);
                 TypeWholeText(*ignForm->FixedEdit, typed);
                 LeaveBox(*ignForm, *ignForm->FixedEdit, leave, ignForm->OKButton);
             },
             [this] { return OptionRaw(IgnFixedOption); },
             [this, ignForm] { return ShowsValueOf(*ignForm->FixedEdit, IgnFixedOption); },
             0x0818,
             false,
             {Leave::Return, Leave::Tab, Leave::Click},
             true,
             {ignForm->FixedEdit}});

        // View > Telemetry: the first stream's header, taken by OK (Return in the box).
        auto telemetryHolder = std::make_shared<QPointer<qyr::setup::TTelemetryForm>>();
        auto telemetryOf = [this, telemetryHolder]() -> qyr::setup::TTelemetryForm* {
            if (!*telemetryHolder || !(*telemetryHolder)->isVisible()) {
                auto* form = new qyr::setup::TTelemetryForm(
                    nullptr, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
                form->FormShow();
                *telemetryHolder = &Keep(form);
            }
            return telemetryHolder->data();
        };
        qyr::setup::TTelemetryForm* telemetry = telemetryOf();
        entries.push_back({"telemetry header",
                           EntryKind::HexByte,
                           [telemetryOf](const std::string& typed, Leave) {
                               qyr::setup::TTelemetryForm* form = telemetryOf();
                               Activate(*form);
                               TypeWholeText(*form->SerHeaderEdit, typed);
                               QTest::keyClick(form->SerHeaderEdit, Qt::Key_Return);
                           },
                           [this] { return OptionRaw(TeleHeaderOption); },
                           [this, telemetryHolder] {
                               // Taken, the dialog closes; refused, its box shows the header it
                               // keeps.
                               const QPointer<qyr::setup::TTelemetryForm>& form = *telemetryHolder;
                               if (!form || !form->isVisible())
                                   return true;
                               bool number = false;
                               const int shown = form->SerHeaderEdit->text().toInt(&number, 16);
                               return number && shown == OptionRaw(TeleHeaderOption);
                           },
                           0x081A,
                           false,
                           {Leave::Return},
                           true,
                           {telemetry->SerHeaderEdit}});
        entries.push_back({"telemetry CAN rate",
                           EntryKind::Count,
                           [telemetryOf](const std::string& typed, Leave) {
                               qyr::setup::TTelemetryForm* form = telemetryOf();
                               Activate(*form);
                               form->PageControl->setCurrentWidget(form->CANTabSheet);
                               TypeWholeText(*form->GenCanRate, typed);
                               QTest::keyClick(form->GenCanRate, Qt::Key_Return);
                           },
                           [this] { return OptionRaw(TeleRateOption); },
                           [this, telemetryHolder] {
                               const QPointer<qyr::setup::TTelemetryForm>& form = *telemetryHolder;
                               return !form || !form->isVisible() ||
                                      ShowsValueOf(*form->GenCanRate, TeleRateOption);
                           },
                           0x081E,
                           false,
                           {Leave::Return},
                           true,
                           {telemetry->GenCanRate}});
        entries.push_back({"telemetry CAN message rate",
                           EntryKind::Count,
                           [telemetryOf](const std::string& typed, Leave) {
                               qyr::setup::TTelemetryForm* form = telemetryOf();
                               Activate(*form);
                               form->PageControl->setCurrentWidget(form->CANTabSheet);
                               TypeWholeText(*form->CANRateEdit, typed);
                               QTest::keyClick(form->CANRateEdit, Qt::Key_Return);
                           },
                           [this] { return OptionRaw(TeleMsgRateOption); },
                           [this, telemetryHolder] {
                               const QPointer<qyr::setup::TTelemetryForm>& form = *telemetryHolder;
                               return !form || !form->isVisible() ||
                                      ShowsValueOf(*form->CANRateEdit, TeleMsgRateOption);
                           },
                           0x087A,
                           false,
                           {Leave::Return},
                           true,
                           {telemetry->CANRateEdit}});

        // A user menu's option group: each option's box, left as the Options window's editor is.
        auto groupHolder = std::make_shared<QPointer<qyr::shell::TCustGenOPWnd>>();
        auto groupOf = [this, groupHolder]() -> qyr::shell::TCustGenOPWnd* {
            if (!*groupHolder) {
                const int slot =
                    qyr::shell::TCustGenOPWnd::Open(nullptr, qyr::model::CurrentCalibration(),
                                                    qyr::services::Hosts(), kOptionGroupKey);
                EXPECT_GE(slot, 0);
                auto* window =
                    dynamic_cast<qyr::shell::TCustGenOPWnd*>(qyr::model::CustGenOPWnd()[slot]);
                *groupHolder = window;
                if (window)
                    Keep(window);
            }
            return groupHolder->data();
        };
        qyr::shell::TCustGenOPWnd* group = groupOf();
        std::vector<QWidget*> groupEdits;
        for (int row = 0; group && row < 3; ++row)
            groupEdits.push_back(group->Edit(row));
        for (const auto& [name, row, option, kind, address, word] :
             {std::tuple{"option group: Idle Speed", 0, IdleSpeedOption, EntryKind::Rpm, 0x0810,
                         true},
              std::tuple{"option group: Cylinders", 1, CylindersOption, EntryKind::Count, 0x0812,
                         false},
              std::tuple{"option group: Pulse", 2, PulseOption, EntryKind::Tenths, 0x0813,
                         false}}) {
            entries.push_back({name,
                               kind,
                               [groupOf, row = row](const std::string& typed, Leave leave) {
                                   qyr::shell::TCustGenOPWnd* window = groupOf();
                                   Activate(*window);
                                   qyr::components::TVEdit* edit = window->Edit(row);
                                   TypeWholeText(*edit, typed, true);
                                   LeaveBox(*window, *edit, leave, window->Edit((row + 1) % 3));
                               },
                               [this, option = option] { return OptionRaw(option); },
                               [this, groupHolder, row = row, option = option] {
                                   const QPointer<qyr::shell::TCustGenOPWnd>& window = *groupHolder;
                                   return !window || ShowsValueOf(*window->Edit(row), option);
                               },
                               address,
                               word,
                               {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
                               true,
                               groupEdits});
        }

        // ECU Setup > Configure Outputs: a condition's value typed on its cell of the grid.
        auto outputsHolder = std::make_shared<QPointer<qyr::setup::TOPCfgWnd>>();
        auto outputsOf = [this, outputsHolder]() -> qyr::setup::TOPCfgWnd* {
            if (!*outputsHolder) {
                auto* window = new qyr::setup::TOPCfgWnd(
                    nullptr, qyr::model::CurrentCalibration(),
                    qyr::services::SetupContextOf(qyr::services::Hosts()));
                window->setAttribute(Qt::WA_DeleteOnClose);
                window->SetEcuType("M4SPORT");
                *outputsHolder = &Keep(window);
                const int output = window->OPCombo->findText(QStringLiteral("LS1 "));
                EXPECT_GE(output, 0);
                window->OPCombo->setCurrentIndex(output);
                emit window->OPCombo->activated(output);
            }
            return outputsHolder->data();
        };
        qyr::setup::TOPCfgWnd* outputs = outputsOf();
        entries.push_back({"output configuration coolant",
                           EntryKind::Count,
                           [outputsOf](const std::string& typed, Leave leave) {
                               qyr::setup::TOPCfgWnd* window = outputsOf();
                               Activate(*window);
                               window->SelectBACell(2, 1);
                               TypeWholeText(*window->VEdit, typed);
                               LeaveBox(*window, *window->VEdit, leave, window->OPCombo);
                           },
                           [this] { return OptionRaw(OutputCoolOption); },
                           [this, outputsHolder] {
                               const QPointer<qyr::setup::TOPCfgWnd>& window = *outputsHolder;
                               return !window || !window->VEdit->isVisible() ||
                                      ShowsValueOf(*window->VEdit, OutputCoolOption);
                           },
                           0x0863,
                           false,
                           {Leave::Return, Leave::Tab, Leave::Click, Leave::Close},
                           true,
                           {outputs->VEdit}});
        // The same cell, its editor opened by the first digit typed on the grid.
        entries.push_back({"output configuration coolant on the grid", EntryKind::Count,
                           [outputsOf](const std::string& typed, Leave) {
                               qyr::setup::TOPCfgWnd* window = outputsOf();
                               Activate(*window);
                               window->SelectBACell(2, 1);
                               window->BAGrid->setFocus();
                               TypeOnGrid(*window, typed);
                           },
                           [this] { return OptionRaw(OutputCoolOption); },
                           [this, outputsHolder] {
                               const QPointer<qyr::setup::TOPCfgWnd>& window = *outputsHolder;
                               return !window || !window->VEdit->isVisible() ||
                                      ShowsValueOf(*window->VEdit, OutputCoolOption);
                           },
                           0x0863, false});
        entries.back().drives = {outputs->BAGrid};

        AppendSignedGridEntries(entries);

        // The dialogs whose boxes write no typed number of the calibration: walked for their
        // boxes all the same, so a box that starts to write must join the table.
        qyr::link::TDisplay* dial =
            new qyr::link::TDisplay(qyr::link::DefaultDashElement(qyr::link::BarTacho));
        dials.emplace_back(dial);
        Keep(new qyr::logging::TAutoMapForm(0, qyr::model::CurrentCalibration()));
        Keep(new qyr::editors::TFuelModForm(qyr::model::CurrentCalibration(), *cal->d, &host));
        Keep(new qyr::editors::TSelForm(nullptr));
        Keep(new TKeySelForm(nullptr, qyr::model::CurrentCalibration(), &main));
        Keep(new TDashInfoForm(dial, nullptr, cal->d));
        return entries;
    }

    // Whether the box shows the option's value (as the box's own format writes it), not a text
    // it refused.
    bool ShowsValueOf(const QLineEdit& edit, int option)
    {
        bool number = false;
        const double shown = edit.text().toDouble(&number);
        const std::string value = cal->d->GetOption(option)->ValueText(OptionRaw(option));
        return number && std::abs(shown - std::stod(value)) < 1e-6;
    }

    // Every case typed into every entry: what the image holds, the box, and connected, what
    // the ECU received.
    void RunTheTable(std::vector<Entry> entries = {})
    {
        if (entries.empty())
            entries = Entries();
        for (const Entry& entry : entries) {
            std::vector<EntryCase> cases = CasesOf(entry.kind);
            if (entry.wholeText) {
                const std::vector<EntryCase> unreadable = UnreadableCases(entry.kind);
                cases.insert(cases.end(), unreadable.begin(), unreadable.end());
            }
            for (const Leave leave : entry.leaves)
                for (const EntryCase& c : cases) {
                    SCOPED_TRACE(std::string(entry.name) + ": \"" + c.typed + "\" left by " +
                                 LeaveName(leave));
                    boxes.Clear();
                    formsRun.clear();
                    const int before = entry.written();
                    if (Connected())
                        sim.Ecu().ClearRequests();
                    entry.type(c.typed, leave);
                    QApplication::processEvents();
                    if (c.raw >= 0) {
                        if (Connected()) {
                            // The edit's close waited for the link's queue (the host's wait): the
                            // sends were answered by the time the entry returned.
                            EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
                            EXPECT_TRUE(EcuHoldsTheImage());
                            ExpectTheEcuWasSent(entry.address, entry.word, c.raw, before);
                        }
                        EXPECT_EQ(entry.written(), c.raw);
                        EXPECT_TRUE(boxes.Boxes().empty())
                            << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
                    } else {
                        EXPECT_EQ(entry.written(), before);
                        // One box, never two for one entry; the table goes on after a failure.
                        EXPECT_EQ(boxes.Boxes().size(), 1u);
                        if (!boxes.Boxes().empty()) {
                            EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, c.why))
                                << boxes.Boxes()[0].text;
                        }
                        if (Connected()) {
                            // Refused before anything was queued: nothing is on its way either.
                            EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
                            EXPECT_EQ(WritesSent(), 0u);
                            EXPECT_TRUE(EcuHoldsTheImage());
                        }
                    }
                    EXPECT_TRUE(entry.clean()) << "the refused text stayed in the editor";
                    EXPECT_TRUE(formsRun.empty()) << "a form ran: " << formsRun.front();
                }
        }
    }

    TestFolder folder{"qyr-typedentries"};
    std::unique_ptr<ScopedEnv> registryEnv;
    std::unique_ptr<ScopedEnv> portsEnv;
    std::unique_ptr<writes::Calibration> cal;
    editfixture::CountingHost host;
    editfixture::ScriptedPrompts prompts;
    qyr::os::MessageRecorder boxes;
    qyr::os::MessageHandler previousBoxHandler;
    QWidget boxStandIn;
    FakeMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<TStatusWnd> status;
    std::vector<QPointer<QWidget>> windows;
    std::vector<std::unique_ptr<qyr::link::TDisplay>> dials;
    qyr::ui::ModalHook previousModal;
    qyr::ui::FileDialogHook previousFileDialog;
    std::vector<std::string> formsRun;
};

} // namespace

TEST_F(TypedEntries, OfflineEveryEntryWritesTheValueTypedOrNothingAndSaysWhy)
{
    RunTheTable();
}

// After Edit > Undo the Options window's editor shows the undone value, so Return there writes
// nothing new: not the value the undo took away.
TEST_F(TypedEntries, OptionsWindowReturnAfterAnUndoDoesNotWriteTheUndoneValueAgain)
{
    auto& form = Keep(
        new qyr::setup::TOptionForm(nullptr, qyr::model::CurrentCalibration(),
                                    qyr::services::SetupContextOf(qyr::services::Hosts()), -1));
    form.activateWindow();
    QApplication::setActiveWindow(&form);
    QApplication::processEvents();
    ASSERT_TRUE(form.isActiveWindow());
    form.SelectRow(IdleSpeedOption);
    form.VEditBox->setFocus();
    qyr::ui::test::TypeBurst(form, "1450\r");
    QApplication::processEvents();
    ASSERT_EQ(OptionRaw(IdleSpeedOption), 1450);
    // The undo as the Edit menu replays it: the bytes back, then the option's views told.
    ASSERT_TRUE(Image().WriteOption(*cal->d->GetOption(IdleSpeedOption), 257, -1));
    qyr::model::OptionChanged(IdleSpeedOption);
    EXPECT_EQ(form.VEditBox->text(), "257");
    QTest::keyClick(form.VEditBox, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(OptionRaw(IdleSpeedOption), 257);
    EXPECT_TRUE(boxes.Boxes().empty());
}

// The widgets of the table's windows that take a typed number: boxes of their own (not the
// line of a spin or combo box), spin boxes and grids. Each must be driven by an entry of the
// table, or be named below with the reason it writes no typed number to the calibration.
std::vector<QWidget*> TypingWidgets(QWidget& window)
{
    std::vector<QWidget*> found;
    auto shown = [&window](QWidget* w) { return w->isVisibleTo(&window) && w->isEnabled(); };
    for (QLineEdit* edit : window.findChildren<QLineEdit*>())
        if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) &&
            !qobject_cast<QComboBox*>(edit->parentWidget()) && !edit->isReadOnly() &&
            // An in-place editor is hidden until a key opens it.
            (shown(edit) || (qobject_cast<qyr::components::TVEdit*>(edit) && edit->isEnabled())))
            found.push_back(edit);
    for (QAbstractSpinBox* spin : window.findChildren<QAbstractSpinBox*>())
        if (shown(spin))
            found.push_back(spin);
    for (auto* grid : window.findChildren<qyr::components::TDrawGrid*>())
        if (shown(grid))
            found.push_back(grid);
    return found;
}

// Every widget found on the windows is driven by the table: a box, a grid or a spin box that
// writes and that no entry drives fails here, by name. Then the whole table runs, connected,
// through the simulated ECU's request log.
TEST_F(TypedEntries, ConnectedEveryEntryWritesTheValueTypedOrNothingAndSaysWhy)
{
    Connect();
    // Widgets that take typing but write no number of the calibration, and why.
    const std::map<std::string, std::string> noWrite = {
        {"CNEdit", "the log file's name, kept in the settings"},
        {"LogListGrid", "chooses logged parameters from a list"},
        {"SearchBox", "finds an option by name"},
        // Auto Mapping: how a log is turned into cells, kept in the settings; the cells it
        // writes come from the log, not from these boxes.
        {"WeightEdit", "auto mapping's weight, kept in the settings"},
        {"AccEdit", "auto mapping's accuracy, kept in the settings"},
        {"MEdit", "auto mapping's slope, kept in the settings"},
        {"CEdit", "auto mapping's offset, kept in the settings"},
        {"AbsEdit", "auto mapping's largest change up, kept in the settings"},
        {"AbsEditNeg", "auto mapping's largest change down, kept in the settings"},
        {"PerEdit", "auto mapping's largest change up in percent, kept in the settings"},
        {"PerEditNeg", "auto mapping's largest change down in percent, kept in the settings"},
        {"Edit1",
         "the selection operations' prompt: it hands back the text as typed to the operation "
         "that asked (the map's and table's Set value entries answer it through its stand-in)"},
        {"ChangeEdit", "the step a key of the key mode changes its item by, kept in the settings"},
        // The Dial Editor's fields describe the dial, kept in the dash file.
        {"FontSize", "a dial's font size"},
        {"Title", "a dial's title"},
        {"BlockMax", "a dial's scale"},
        {"BlockMin", "a dial's scale"},
        {"BlockSize", "a dial's scale"},
        {"TickSize", "a dial's scale"},
        {"UpperLimit", "a dial's warning limit"},
        {"LowerLimit", "a dial's warning limit"},
        {"SerParamGrid", "chooses the stream's parameters from a list"},
    };
    // Boxes that write and are driven by a test of their own, and why not here.
    const std::map<std::string, std::string> walkedElsewhere = {
        {"CANIDEdit", "a message's identifier, split over two options: "
                      "TTelemetryForm.ReturnInABoxWritesTheValueTypedOrStaysOpenWithOneBox"},
        {"CANRxIDEdit", "a receive identifier; this definition has no receive message"},
        {"CANRxMaskEdit", "a receive mask; this definition has no receive message"},
        {"SerCountSpin", "the stream's count, a spin box of 1..the stream's slots: "
                         "TTelemetryForm.LoweredCountClearsTheSlotsBeyondIt"},
        // Injector Changes: the ratio of the ratings typed scales every fuel item.
        {"ThroughputEdit",
         "the old injectors' flow: "
         "TypedEntries.ConnectedInjectorChangesScalesByTheRatingTypedOrWritesNothing"},
        {"PressureEdit", "the old injectors' pressure: the same"},
        {"NewThroughputEdit", "the new injectors' flow: the same"},
        {"NewPressureEdit", "the new injectors' pressure: the same"},
    };
    const std::vector<Entry> entries = Entries();
    int walked = 0;
    for (const QPointer<QWidget>& window : windows) {
        ASSERT_TRUE(window);
        for (QWidget* widget : TypingWidgets(*window)) {
            ++walked;
            const std::string name = widget->objectName().toStdString();
            const bool driven = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                return std::find(e.drives.begin(), e.drives.end(), widget) != e.drives.end();
            });
            EXPECT_TRUE(driven || noWrite.count(name) || walkedElsewhere.count(name))
                << window->windowTitle().toStdString() << ": " << widget->metaObject()->className()
                << " \"" << name << "\" takes typing and no entry of the table drives it";
        }
    }
    EXPECT_GT(walked, 0);
    RunTheTable(entries);
}

// Connected, the map's operations through what the ECU was sent: Change by half a step is
// refused with nothing sent and the prompt stays for the amount retyped, whole steps send each
// cell's own sum; Percent rounds every half step the same way and says so once; Set value
// refused is retyped in its prompt, and only the value taken is sent.
TEST_F(TypedEntries, ConnectedMapOperationsSendWholeStepsOrNothing)
{
    // Grid row 0 is the map's top row (y 3): 2.00 and 2.10 ms.
    Image().RegionData(0)[0x43] = 20;
    Image().RegionData(0)[0x47] = 21;
    Connect();
    auto& map = Keep(new qyr::editors::TMapForm(PulseMap, nullptr, qyr::model::CurrentCalibration(),
                                                editfixture::ServicesContext()));
    Activate(map);
    map.MapGrid->FocusCell(0, 0);
    map.MapGrid->setFocus();
    QTest::keyClick(map.MapGrid, Qt::Key_Right, Qt::ShiftModifier);
    const struct
    {
        const char* name;
        QAction* action;
        std::vector<const char*> answers;
        std::map<int, int> sent; // address: byte
        const char* box;         // words of the one box, or nullptr
    } steps[] = {
        {"Change by half a step, cancelled", map.Change1, {"0.05"}, {}, "whole number of"},
        {"Change by half a step, then a step",
         map.Change1,
         {"0.05", "0.1"},
         {{0x0843, 21}, {0x0847, 22}},
         "nearest amount is 0.10"},
        {"Change by whole steps", map.Change1, {"-0.3"}, {{0x0843, 18}, {0x0847, 19}}, nullptr},
        {"Percent with a half step",
         map.Percentchange1,
         {"150"},
         {{0x0843, 27}, {0x0847, 29}},
         "1 of the 2 cells"},
        {"Set value between steps, then a value",
         map.Setvalue1,
         {"12.53", "12.5"},
         {{0x0843, 125}, {0x0847, 125}},
         "nearest is 12.50"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        boxes.Clear();
        sim.Ecu().ClearRequests();
        for (const char* answer : step.answers)
            prompts.Answer(answer);
        step.action->trigger();
        QApplication::processEvents();
        EXPECT_TRUE(prompts.answers.empty());
        EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
        EXPECT_EQ(BytesWritten(), step.sent);
        EXPECT_TRUE(EcuHoldsTheImage());
        if (step.box) {
            ASSERT_EQ(boxes.Boxes().size(), 1u);
            EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, step.box)) << boxes.Boxes()[0].text;
        } else {
            EXPECT_TRUE(boxes.Boxes().empty());
        }
    }
    EXPECT_TRUE(formsRun.empty());
}

// Return in any box of a dialog where the user types commits that box and presses no button
// but the dialog's own commit (its OK, which checks and takes every box): never one that opens
// a file dialog, sends, loads or resets. Each press is recorded and its click held back, so no
// button's work runs. Every box this calibration shows is walked; Return reaching the dialog
// itself, as from any box, stands for the boxes that need definitions of their own (the key
// selection's cell editor, the telemetry's CAN page). The compare window's conversion dialog is
// left out: it needs a second calibration, and its one box's default is Assign, which takes that
// box.
TEST_F(TypedEntries, ReturnInABoxOfADialogPressesNoButtonButTheDialogsCommit)
{
    // The internal log's rate and switch input, so that their boxes show.
    cal->AddOption(
        std::make_unique<Option<Stdcom>>(fixture::Item("Log Rate", fixture::Byte(0x08, 0x16))));
    using qyr::services::Hosts;
    const qyr::model::CalibrationRef current = qyr::model::CurrentCalibration();
    qyr::link::TDisplay dial(qyr::link::DefaultDashElement(qyr::link::BarTacho));
    const struct
    {
        const char* name;
        std::function<QDialog*()> make;
        std::vector<std::string> commit; // the buttons Return may press
        bool boxesShown;                 // whether this calibration shows any of its boxes
    } dialogs[] = {
        {"Logging Setup",
         [&] {
             return new qyr::logging::TQyrIntLog(nullptr, current,
                                                 qyr::services::LoggingContextOf(Hosts()));
         },
         {},
         true},
        {"Auto Mapping",
         [&] { return new qyr::logging::TAutoMapForm(0, current); },
         {"OkButton"},
         true},
        {"Injector Changes",
         [&] { return new qyr::editors::TFuelModForm(current, *cal->d, &host); },
         {"Button2"},
         true},
        {"Selection editor",
         [] { return new qyr::editors::TSelForm(nullptr); },
         {"OkButton"},
         true},
        {"Key selection", [&] { return new TKeySelForm(nullptr, current, &main); }, {}, false},
        {"Dial Editor", [&] { return new TDashInfoForm(&dial, nullptr, cal->d); }, {"OkBtn"}, true},
        {"Telemetry",
         [&] {
             return new qyr::setup::TTelemetryForm(nullptr, current,
                                                   qyr::services::SetupContextOf(Hosts()));
         },
         {"OKButton"},
         true},
        {"Output configuration",
         [&] {
             return new qyr::setup::TOPCfgWnd(nullptr, current,
                                              qyr::services::SetupContextOf(Hosts()));
         },
         {},
         true},
        {"Ignition setup",
         [&] {
             return new qyr::setup::TIgnSetup(nullptr, current,
                                              qyr::services::SetupContextOf(Hosts()));
         },
         {},
         true},
    };
    for (const auto& d : dialogs) {
        SCOPED_TRACE(d.name);
        QDialog* dialog = d.make();
        windows.emplace_back(dialog);
        dialog->show();
        Activate(*dialog);
        std::vector<std::string> pressed;
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>();
        for (QPushButton* button : buttons)
            QObject::connect(button, &QPushButton::pressed, button, [&pressed, button] {
                pressed.push_back(button->objectName().isEmpty()
                                      ? button->text().toStdString()
                                      : button->objectName().toStdString());
                button->blockSignals(true);
            });
        // Every box that takes typing: line edits of their own and spin boxes.
        std::vector<QWidget*> typed;
        for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
            if (!qobject_cast<QAbstractSpinBox*>(edit->parentWidget()) &&
                !qobject_cast<QComboBox*>(edit->parentWidget()) && !edit->isReadOnly())
                typed.push_back(edit);
        for (QAbstractSpinBox* spin : dialog->findChildren<QAbstractSpinBox*>())
            typed.push_back(spin);
        int walked = 0;
        for (QWidget* box : typed) {
            if (!dialog->isVisible())
                break;
            if (!box->isVisible() || !box->isEnabled())
                continue;
            ++walked;
            const std::size_t before = pressed.size();
            formsRun.clear();
            box->setFocus();
            QApplication::processEvents();
            QTest::keyClick(box, Qt::Key_Return);
            QApplication::processEvents();
            for (QPushButton* button : dialog->findChildren<QPushButton*>())
                button->blockSignals(false);
            for (std::size_t n = before; n < pressed.size(); ++n)
                EXPECT_TRUE(std::find(d.commit.begin(), d.commit.end(), pressed[n]) !=
                            d.commit.end())
                    << "Return in " << box->objectName().toStdString() << " pressed " << pressed[n];
            EXPECT_TRUE(formsRun.empty())
                << "Return in " << box->objectName().toStdString() << " ran " << formsRun.front();
        }
        EXPECT_EQ(walked > 0, d.boxesShown);
        // Return with the focus on no button, as from any box: the commit takes it, where the
        // dialog has one, and nothing else.
        pressed.clear();
        if (QWidget* focus = QApplication::focusWidget())
            focus->clearFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(pressed, d.commit);
        delete dialog;
    }
}

// The image's bytes, as a save writes them.
std::vector<uint8_t> ImageBytes(IniMap<Stdcom>& image)
{
    const auto bytes = image.RegionData(0);
    return {bytes.begin(), bytes.end()};
}

// Injector Changes, connected: the new injectors' pressure typed and the box left by Return
// (OK), Tab or a click on another box, then OK. A pressure taken scales every Fuel cell by the
// ratio of the pressures typed, and the ECU is sent those cells and nothing else; one refused
// sends nothing, changes no byte of the image (which a save writes), leaves the dialog open with
// the box holding what was typed, and says why naming it: "3,5" is never taken as 3.
TEST_F(TypedEntries, ConnectedInjectorChangesScalesByTheRatingTypedOrWritesNothing)
{
    MapConst<Stdcom> fuel;
    fuel.Com = fixture::Item("Fuel", fixture::Byte(0x08, 0x80));
    fuel.Com.Scale = 0.1f;
    fuel.Com.Decimals = 1;
    fuel.XCount = 4;
    fuel.YCount = 4;
    fuel.XAxisKind = TableAxisKind;
    fuel.XAxisIndex = RpmSites;
    fuel.YAxisKind = TableAxisKind;
    fuel.YAxisIndex = DutySites;
    cal->AddMap(std::make_unique<Map<Stdcom>>(fuel));
    constexpr int kFuelAt = 0x80, kCells = 16, kStart = 36; // every cell 3.6 ms
    std::fill_n(Image().RegionData(0).begin() + kFuelAt, kCells, uint8_t(kStart));
    Image().GetUndo().EndStep();
    Connect();

    // The old injectors at 4 (lb/ft2, both lists alike), the same flow before and after: the
    // cells are divided by the square root of the pressures' ratio.
    const struct
    {
        const char* typed;
        int cells;       // every Fuel cell after OK; -1: refused
        const char* why; // words of the refusal
    } cases[] = {
        {"3,5", -1, "\"3,5\" cannot be taken|comma"},
        {"16", 18, nullptr},
        {"", -1, "empty"},
        {"9", 24, nullptr},
        {"0", -1, "\"0\" is no new injectors' pressure|above 0"},
        {"-4", -1, "\"-4\" is no new injectors' pressure|above 0"},
        {"1.2.3", -1, "\"1.2.3\" is no number"},
        {"0x10", -1, "\"0x10\" cannot be taken|hexadecimal"},
        {"2.25", 48, nullptr},
        {"12,5", -1, "\"12,5\" cannot be taken|comma"},
        {"4", kStart, nullptr},
    };
    for (const Leave leave : {Leave::Return, Leave::Tab, Leave::Click})
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string("\"") + c.typed + "\" left by " + LeaveName(leave));
            // Every case from cells of 3.6, in the image and the ECU alike.
            for (int n = 0; n < kCells; ++n) {
                Image().RegionData(0)[std::size_t(kFuelAt + n)] = uint8_t(kStart);
                sim.Ecu().Poke(uint16_t(0x0800 + kFuelAt + n), uint8_t(kStart));
            }
            const std::vector<uint8_t> before = ImageBytes(Image());
            auto* form =
                new qyr::editors::TFuelModForm(qyr::model::CurrentCalibration(), *cal->d, &host);
            const QPointer<qyr::editors::TFuelModForm> dialog(form);
            Keep(form);
            Activate(*form);
            for (auto [edit, rating] :
                 {std::pair{form->ThroughputEdit, "100"}, std::pair{form->PressureEdit, "4"},
                  std::pair{form->NewThroughputEdit, "100"}}) {
                TypeWholeText(*edit, rating);
                QTest::keyClick(edit, Qt::Key_Tab);
            }
            boxes.Clear();
            sim.Ecu().ClearRequests();
            TypeWholeText(*form->NewPressureEdit, c.typed);
            LeaveBox(*form, *form->NewPressureEdit, leave, form->ThroughputEdit);
            if (leave != Leave::Return && dialog)
                form->Button2->click();
            QApplication::processEvents();
            EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
            EXPECT_TRUE(EcuHoldsTheImage());
            if (c.cells < 0) {
                EXPECT_EQ(WritesSent(), 0u);
                EXPECT_TRUE(ImageBytes(Image()) == before) << "the image changed";
                ASSERT_TRUE(dialog) << "the dialog stays open on the refusal";
                EXPECT_TRUE(form->isVisible());
                ASSERT_EQ(boxes.Boxes().size(), 1u);
                EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, c.why)) << boxes.Boxes()[0].text;
                // The box as the user left it, selected for the retyping.
                EXPECT_EQ(form->NewPressureEdit->text().toStdString(), c.typed);
                EXPECT_EQ(form->NewPressureEdit->selectedText(), form->NewPressureEdit->text());
                delete form;
                continue;
            }
            EXPECT_TRUE(!dialog || !form->isVisible()) << "taken, the dialog closes";
            for (const auto& text : boxes.Texts())
                EXPECT_EQ(text.find("Nothing was written"), std::string::npos) << text;
            for (int n = 0; n < kCells; ++n)
                EXPECT_EQ(Image().RegionData(0)[std::size_t(kFuelAt + n)], c.cells) << "cell " << n;
            // Sent: the Fuel cells that changed, and nothing else.
            for (const auto& [address, byte] : BytesWritten()) {
                EXPECT_TRUE(address >= 0x0800 + kFuelAt && address < 0x0800 + kFuelAt + kCells)
                    << "a write of " << byte << " to 0x" << std::hex << address;
                EXPECT_EQ(byte, c.cells);
            }
            if (c.cells != kStart) {
                EXPECT_EQ(BytesWritten().size(), std::size_t(kCells));
            }
            if (dialog)
                delete form;
        }
}

// Connected, every box and grid the walk finds that no entry drives, on the walked windows,
// typed into as the entries are: a comma, a point, a hexadecimal number, a negative number, an
// emptied box and a plain number, each left by Return, Tab and a click. None sends anything to
// the ECU, none changes a byte of the image (which a save writes): these are the widgets that
// write no typed number of the calibration. The boxes that write and are driven by tests of
// their own are left out.
TEST_F(TypedEntries, ConnectedWidgetsThatNoEntryDrivesWriteNothingWhateverIsTyped)
{
    Connect();
    const std::vector<std::string> drivenElsewhere = {
        "CANIDEdit",      "CANRxIDEdit",  "CANRxMaskEdit",     "SerCountSpin",
        "ThroughputEdit", "PressureEdit", "NewThroughputEdit", "NewPressureEdit"};
    const std::vector<Entry> entries = Entries();
    const std::vector<QPointer<QWidget>> walkedWindows(windows.begin(), windows.end());
    std::vector<std::pair<QPointer<QWidget>, QPointer<QWidget>>> undriven; // window, widget
    for (const QPointer<QWidget>& window : walkedWindows)
        for (QWidget* widget : TypingWidgets(*window)) {
            const bool driven = std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                return std::find(e.drives.begin(), e.drives.end(), widget) != e.drives.end();
            });
            const std::string name = widget->objectName().toStdString();
            if (!driven && std::find(drivenElsewhere.begin(), drivenElsewhere.end(), name) ==
                               drivenElsewhere.end())
                undriven.emplace_back(window, widget);
        }
    ASSERT_GE(undriven.size(), 20u) << "the walk found fewer widgets than it lists";
    const std::vector<uint8_t> image = ImageBytes(Image());
    int typedInto = 0;
    for (const auto& [window, widget] : undriven) {
        for (const Leave leave : {Leave::Return, Leave::Tab, Leave::Click})
            for (const char* typed : {"3,5", "12.5", "0x10", "-7", "", "1450"}) {
                if (!window || !widget)
                    break;
                SCOPED_TRACE(window->windowTitle().toStdString() + ": " +
                             widget->objectName().toStdString() + " \"" + typed + "\" left by " +
                             LeaveName(leave));
                if (!window->isVisible())
                    window->show();
                Activate(*window);
                sim.Ecu().ClearRequests();
                if (auto* edit = qobject_cast<QLineEdit*>(widget.data())) {
                    TypeWholeText(*edit, typed);
                    LeaveBox(*window, *edit, leave, nullptr);
                    if (leave == Leave::Click && window && widget)
                        widget->clearFocus();
                } else {
                    // A grid or a spin box: the text typed on it, then the key that leaves it.
                    widget->setFocus();
                    QTest::keyClicks(widget, typed);
                    if (widget)
                        QTest::keyClick(widget,
                                        leave == Leave::Return ? Qt::Key_Return : Qt::Key_Tab);
                }
                QApplication::processEvents();
                ++typedInto;
                EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
                EXPECT_EQ(WritesSent(), 0u);
                EXPECT_TRUE(ImageBytes(Image()) == image) << "the image changed";
                EXPECT_TRUE(formsRun.empty()) << "a form ran: " << formsRun.front();
                formsRun.clear();
            }
    }
    EXPECT_GT(typedInto, 0);
}

// Logging Setup, connected: a threshold left by Tab is sent once, not again when OK closes the
// window; an entry refused (a comma in the switch input, "6,5" over a held 6) is said once with
// the text typed, and OK then finds the box holding the value held and says nothing more.
TEST_F(TypedEntries, ConnectedLoggingSetupSendsAnEntryOnceAndSaysARefusalOnce)
{
    Image().RegionData(0)[0x15] = 6;
    Connect();
    const auto writesTo = [this](int address) {
        int count = 0;
        for (const auto& r : sim.Ecu().Requests())
            if (r.kind == SimRequest::Write && r.bytes.size() == 4 &&
                (((r.bytes[0] & 0x1F) << 8) | r.bytes[1]) == address)
                ++count;
        return count;
    };
    const struct
    {
        const char* name;
        bool switchInput;
        const char* typed;
        int sent; // the writes the entry and OK send, -1: refused
    } cases[] = {
        {"a threshold", false, "12.5", 1},
        {"a refused threshold", false, "12,5", -1},
        {"the switch input", true, "-5", 1},
        {"a refused switch input over the value held", true, "-5,5", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto* form =
            new qyr::logging::TQyrIntLog(nullptr, qyr::model::CurrentCalibration(),
                                         qyr::services::LoggingContextOf(qyr::services::Hosts()));
        const QPointer<qyr::logging::TQyrIntLog> window(form);
        Keep(form);
        Activate(*form);
        qyr::components::TVEdit* edit =
            c.switchInput ? form->LogSwitchVEdit : form->ConditionEdits[0];
        const int address = c.switchInput ? 0x0815 : 0x0814;
        const std::vector<uint8_t> before = ImageBytes(Image());
        boxes.Clear();
        sim.Ecu().ClearRequests();
        TypeWholeText(*edit, c.typed);
        QTest::keyClick(edit, Qt::Key_Tab);
        QApplication::processEvents();
        ASSERT_TRUE(window);
        form->OKBtn->click();
        QApplication::processEvents();
        EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
        EXPECT_TRUE(EcuHoldsTheImage());
        if (c.sent >= 0) {
            EXPECT_EQ(writesTo(address), c.sent);
            EXPECT_TRUE(boxes.Boxes().empty());
        } else {
            EXPECT_EQ(writesTo(address), 0);
            EXPECT_TRUE(Image().RegionData(0)[std::size_t(address - 0x0800)] ==
                        before[std::size_t(address - 0x0800)]);
            ASSERT_EQ(boxes.Boxes().size(), 1u) << "said once, not again on OK";
            EXPECT_NE(boxes.Boxes()[0].text.find(std::string("\"") + c.typed + "\""),
                      std::string::npos)
                << boxes.Boxes()[0].text;
        }
        if (window)
            delete form;
    }
}

// View > Scalars, the list of options the user picked, connected: each option's value typed
// into its row and left by Return, Down or Tab to the next row, a click on another row, the
// focus taken to a control outside the grid, or the window's close. Its window is walked as the
// others: every box it shows is driven here.
TEST_F(TypedEntries, ConnectedScalarListWritesTheValueTypedOrNothingAndSaysWhy)
{
    Connect();
    const auto rows = {
        std::tuple{"scalars: Idle Speed", 0, IdleSpeedOption, EntryKind::Rpm, 0x0810, true},
        std::tuple{"scalars: Cylinders", 1, CylindersOption, EntryKind::Count, 0x0812, false},
        std::tuple{"scalars: Pulse", 2, PulseOption, EntryKind::Tenths, 0x0813, false}};
    // The list closes itself away: the next entry opens it again.
    auto holder = std::make_shared<QPointer<qyr::setup::TScalarForm>>();
    auto listOf = [this, holder, rows]() -> qyr::setup::TScalarForm* {
        if (!*holder) {
            auto& list = Keep(
                new qyr::setup::TScalarForm(nullptr, qyr::model::CurrentCalibration(),
                                            qyr::services::SetupContextOf(qyr::services::Hosts())));
            for (const auto& [name, row, option, kind, address, word] : rows)
                EXPECT_TRUE(list.AddRow(option)) << name;
            *holder = &list;
        }
        return holder->data();
    };
    qyr::setup::TScalarForm& list = *listOf();
    std::vector<Entry> entries;
    for (const auto& [name, row, option, kind, address, word] : rows) {
        entries.push_back(
            {name,
             kind,
             [listOf, row = row](const std::string& typed, Leave leave) {
                 const QPointer<qyr::setup::TScalarForm> form(listOf());
                 Activate(*form);
                 form->ScalarGridSelectCell(row, 1);
                 QLineEdit* edit = form->ScalarEdit;
                 edit->setFocus();
                 edit->selectAll();
                 // The value shown, selected, replaced key by key, the minus first as a user
                 // types a negative value: the sign, never a step of the value and then the
                 // digits. An empty entry is the value erased; a lone minus is typed into
                 // the box erased (on the value it is a step, as on a map's cells).
                 if (typed.empty() || typed == "-")
                     QTest::keyClick(edit, Qt::Key_Backspace);
                 QTest::keyClicks(edit, QString::fromStdString(typed));
                 switch (leave) {
                 case Leave::Return:
                     QTest::keyClick(edit, Qt::Key_Return);
                     break;
                 case Leave::Tab:
                     QTest::keyClick(edit, Qt::Key_Tab);
                     break;
                 case Leave::Down:
                     QTest::keyClick(edit, row < 2 ? Qt::Key_Down : Qt::Key_Up);
                     break;
                 case Leave::Click:
                     form->ScalarGridSelectCell((row + 1) % 3, 1);
                     break;
                 case Leave::Away:
                     // The focus a click on the header gives, outside the grid's cells.
                     form->HeaderControl1->setFocus(Qt::MouseFocusReason);
                     break;
                 case Leave::Close:
                     form->close();
                     break;
                 }
                 QApplication::processEvents();
             },
             [this, option = option] { return OptionRaw(option); },
             [this, holder, option = option] {
                 // The editor shows a value held: the row's, or the next row's once left.
                 const QPointer<qyr::setup::TScalarForm> form = *holder;
                 if (!form)
                     return true;
                 const int shownOption = form->RowOption(form->CurrentRow());
                 return shownOption < 0 || form->CurrentColumn() != 1 ||
                        form->ScalarEdit->text().toStdString() ==
                            cal->d->GetOption(shownOption)->ValueText(OptionRaw(shownOption));
             },
             address,
             word,
             {Leave::Return, Leave::Down, Leave::Tab, Leave::Click, Leave::Away, Leave::Close},
             true,
             {list.ScalarEdit}});
    }
    for (QWidget* widget : TypingWidgets(list))
        EXPECT_TRUE(widget == list.ScalarEdit || widget == list.ScalarGrid)
            << widget->metaObject()->className() << " \"" << widget->objectName().toStdString()
            << "\" takes typing and no entry drives it";
    RunTheTable(entries);
}

// View > Parameters, connected: a value typed for a writable live parameter goes to the running
// ECU as typed, or nothing goes and a box says why, whichever way the value is left (Return,
// Tab, a click on another row, the focus taken outside the grid, the close). The minus key comes
// first, as a user types a negative value: it is the value's sign, never a step of the engine's
// value and then the digits.
TEST_F(TypedEntries, ConnectedParameterWindowSendsTheValueTypedOrNothingAndSaysWhy)
{
    Connect();
    auto holder = std::make_shared<QPointer<qyr::setup::TParamForm>>();
    auto formOf = [this, holder]() -> qyr::setup::TParamForm* {
        if (!*holder) {
            auto& form = Keep(
                new qyr::setup::TParamForm(nullptr, cal->d, qyr::model::CurrentCalibration(),
                                           qyr::services::SetupContextOf(qyr::services::Hosts())));
            EXPECT_TRUE(form.AddRow(0, 0, qyr::setup::ParamDisplay::Value, 3, 0));
            *holder = &form;
        }
        return holder->data();
    };
    // The parameter's value as the ECU was last sent it: one byte in the last write frame.
    const auto lastSent = [this]() -> std::optional<int> {
        std::optional<int> value;
        for (const auto& r : sim.Ecu().Requests())
            if (r.kind == SimRequest::Write && r.bytes.size() == 4)
                value = r.bytes[3];
        return value;
    };
    std::vector<EntryCase> cases = CasesOf(EntryKind::Count);
    // A minus alone steps the value here, as on a map's cells: no entry, so not among the texts.
    for (const EntryCase& c : UnreadableCases(EntryKind::Count))
        if (std::string(c.typed) != "-")
            cases.push_back(c);
    for (const Leave leave : {Leave::Return, Leave::Tab, Leave::Click, Leave::Away, Leave::Close})
        for (const EntryCase& c : cases) {
            SCOPED_TRACE(std::string("parameter Lambda: \"") + c.typed + "\" left by " +
                         LeaveName(leave));
            const QPointer<qyr::setup::TParamForm> form(formOf());
            Activate(*form);
            form->SelectCell(0, 1);
            ASSERT_EQ(form->CurrentColumn(), 1);
            boxes.Clear();
            sim.Ecu().ClearRequests();
            QLineEdit* edit = form->ValueEdit;
            edit->setFocus();
            // Key by key, the minus first; an empty entry is the box emptied.
            if (*c.typed == '\0') {
                QTest::keyClick(edit, Qt::Key_1);
                QTest::keyClick(edit, Qt::Key_Backspace);
            }
            QTest::keyClicks(edit, QString::fromLatin1(c.typed));
            switch (leave) {
            case Leave::Return:
            case Leave::Down:
                QTest::keyClick(edit, Qt::Key_Return);
                break;
            case Leave::Tab:
                QTest::keyClick(edit, Qt::Key_Tab);
                break;
            case Leave::Click:
                form->SelectCell(1, 0);
                break;
            case Leave::Away:
                form->Header->setFocus(Qt::MouseFocusReason);
                break;
            case Leave::Close:
                form->close();
                break;
            }
            QApplication::processEvents();
            // The wait for the link's queue, as an edit's close waits for it.
            main.WaitForCommandQueue();
            EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
            EXPECT_FALSE(form && form->MinusHeld());
            if (c.raw >= 0) {
                EXPECT_EQ(WritesSent(), 1u);
                EXPECT_EQ(lastSent(), std::optional<int>(c.raw));
                EXPECT_TRUE(boxes.Boxes().empty())
                    << (boxes.Boxes().empty() ? "" : boxes.Boxes()[0].text);
            } else {
                EXPECT_EQ(WritesSent(), 0u) << "sent " << lastSent().value_or(-1);
                EXPECT_EQ(boxes.Boxes().size(), 1u);
                if (!boxes.Boxes().empty()) {
                    EXPECT_TRUE(SaysAnyOf(boxes.Boxes()[0].text, c.why)) << boxes.Boxes()[0].text;
                }
            }
        }
}

// The pot box set-up, connected: it takes no typed number (a knob's parameter is chosen from a
// list, the rest are check boxes). The hostile texts typed on each knob's list, left by Return,
// Tab or the close, send nothing to the ECU and change no byte of the calibration.
TEST_F(TypedEntries, ConnectedPotBoxSetUpTakesNoTypedNumberAndWritesNothing)
{
    Connect();
    const std::vector<uint8_t> image = ImageBytes(Image());
    for (const Leave leave : {Leave::Return, Leave::Tab, Leave::Close})
        for (const char* typed : {"3,5", "12.5", "0x10", "-7", "", "1450"}) {
            SCOPED_TRACE(std::string("\"") + typed + "\" left by " + LeaveName(leave));
            auto* form = new qyr::link::TConfigPotForm(nullptr, qyr::model::CurrentCalibration());
            const QPointer<qyr::link::TConfigPotForm> window(form);
            form->show();
            Activate(*form);
            EXPECT_TRUE(TypingWidgets(*form).empty()) << "a box that takes typing: walk it";
            sim.Ecu().ClearRequests();
            boxes.Clear();
            for (int knob = 0; knob < qyr::link::kPotBoxKnobs && window; ++knob) {
                QWidget* list = form->Knob(knob)->List;
                list->setFocus();
                QTest::keyClicks(list, typed);
                if (window)
                    QTest::keyClick(list, leave == Leave::Tab ? Qt::Key_Tab : Qt::Key_Return);
            }
            if (window)
                form->close();
            QApplication::processEvents();
            EXPECT_EQ(qyr::model::CommsForm()->OutstandingCommands(), 0);
            EXPECT_EQ(WritesSent(), 0u);
            EXPECT_TRUE(ImageBytes(Image()) == image) << "the image changed";
            EXPECT_TRUE(boxes.Boxes().empty());
            delete window.data();
        }
}
