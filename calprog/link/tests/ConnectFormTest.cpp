// The connection dialog against the simulated ECU: identification, the definition lookup and
// load, the read test of region 0 and the password unlock.

#include "calprog/link/tests/ConnectionTestSupport.h"

#include "calprog/link/BkgndForm.h"
#include "calprog/link/ConnectForm.h"
#include "calprog/link/ConnectSteps.h"
#include "calprog/link/PasswordForm.h"
#include "calprog/link/StatusWnd.h"

#include "calprog/logging/InternalLogDump.h"
#include "calprog/logging/ProcessLog.h"
#include "calprog/model/CalibrationFile.h"
#include "calprog/model/Ini.h"
#include "calprog/model/IniFile.h"
#include "calprog/model/RegFunc.h"
#include "platform/os/MemoryBlock.h"
#include "platform/os/MessageRecorder.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UserInputHold.h"
#include "seriallink/EraseCode.h"
#include "seriallink/SerialLink.h"
#include "tools/ecusim/EcuImage.h"
#include "tools/ecusim/EcuSimRunner.h"
#include "tools/samples/DemoFiles.h"
#include "tools/samples/InternalLogDumpSample.h"
#include "tools/samples/LogFileReader.h"
#include "tools/samples/ZinWriter.h"

#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <csignal>
#include <deque>
#include <fcntl.h>
#include <fstream>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>

extern char** environ;

using namespace qyr::link;
using namespace qyr::link::testing;
using qyr::ecusim::AddressFilter;
using qyr::ecusim::Fault;
using qyr::ecusim::LoggedRequest;
using qyr::ecusim::SimRequest;
using qyr::os::RegistryValue;

namespace {

constexpr char kType[] = "QYRTEST1";
constexpr char kVersion[] = "V1.00";
constexpr char kFound[] = "Found ECU type 'QYRTEST1' version 'V1.00'";
constexpr char kEcuKey[] = "\\Software\\QYR\\QyrPro\\ECU";
// Region 0 of the fixture definition, and where its password lives.
constexpr uint16_t kRegionStart = 0x0000;
constexpr uint16_t kRegionSize = 64;
constexpr uint16_t kPasswordPage = 3;

// What the dialog sets and reads of the main window.
class ConnectMainWindow : public FakeMainWindow
{
public:
    void SetEcuIdentText(const std::string& text) override { ecuIdentText = text; }
    void SetCalIdentity(const std::string& identity) override { calIdentity = identity; }
    void SetPasswordState(int state) override { passwordStates.push_back(state); }
    bool CheckAllFilesEnabled() const override { return checkAllFiles; }
    std::array<uint8_t, 6> DefaultPassword() const override { return password; }
    bool ChooseCalibrationToSend(const std::string& identity, std::string& file) override
    {
        chooserIdentity = identity;
        file = chosenFile;
        return !chosenFile.empty();
    }
    void SetCalibrationFile(const std::string& file) override { calibrationFile = file; }

    std::string ecuIdentText, calIdentity;
    std::vector<int> passwordStates;
    bool checkAllFiles = false;
    std::array<uint8_t, 6> password = PasswordBytes("");
    std::string chooserIdentity, chosenFile, calibrationFile;
};

std::vector<uint8_t> Identity(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// A binary definition of QYRTEST1 V1.00: one region of 64 bytes at 0, password bytes on page 3.
std::string WriteBinaryDefinition(const fs::path& path, uint8_t bigEndian, bool comOk,
                                  uint16_t logSlots)
{
    ZinDefinition d;
    d.ecuType = kType;
    d.ecuVersion = kVersion;
    d.bigEndian = bigEndian;
    d.logSlotCount = logSlots;
    d.log = {2, 0x00, 0, 1, 1};
    ZinRegion region;
    region.size = kRegionSize;
    region.name = "Main";
    region.start = {0, kRegionStart, 0, 1, 1};
    region.checksum = {0, kRegionSize - 1, 0, 1, 1};
    d.regions.push_back(region);
    ZinParam rpm;
    rpm.item.name = "RPM";
    rpm.item.address = {1, 0x20, 1, 1, 1};
    d.params.push_back(rpm);
    if (comOk) {
        ZinParam ok;
        ok.item.name = "COMOK";
        ok.item.address = {1, 0x10, 0, 1, 1};
        d.params.push_back(ok);
    }
    d.password = 1;
    for (uint16_t i = 0; i < 6; ++i)
        d.passwordAddress[i] = {kPasswordPage, i, 0, 1, 0};
    std::ofstream(path, std::ios::binary) << WriteZin(d, 313);
    return path.string();
}

size_t CountSent(const std::vector<LoggedRequest>& log, std::vector<uint8_t> bytes)
{
    return size_t(std::count_if(log.begin(), log.end(),
                                [&](const LoggedRequest& r) { return r.bytes == bytes; }));
}

std::vector<std::vector<uint8_t>> Writes(const std::vector<LoggedRequest>& log)
{
    std::vector<std::vector<uint8_t>> writes;
    for (const auto& r : log)
        if (r.kind == SimRequest::Write)
            writes.push_back(r.bytes);
    return writes;
}

// The writes without the repeats of a write whose reply came too late (a loaded machine), which
// the link sends again unchanged.
std::vector<std::vector<uint8_t>> WritesOnce(const std::vector<LoggedRequest>& log)
{
    auto writes = Writes(log);
    writes.erase(std::unique(writes.begin(), writes.end()), writes.end());
    return writes;
}

// The six one-byte writes of a password to page 3.
std::vector<std::vector<uint8_t>> PasswordWrites(const std::array<uint8_t, 6>& bytes)
{
    std::vector<std::vector<uint8_t>> writes;
    for (uint8_t i = 0; i < 6; ++i)
        writes.push_back({uint8_t(0x80 | kPasswordPage), i, 0, bytes[i]});
    return writes;
}

const std::vector<uint8_t> kRegionRead = {0xC0, 0x00};

// A program started with an argument vector, its standard output on a pipe.
struct Child
{
    pid_t pid = -1;
    int out = -1;

    explicit Child(const std::vector<std::string>& arguments)
    {
        int pipe[2];
        if (::pipe2(pipe, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        std::vector<char*> argv;
        for (const auto& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        out = pipe[0];
    }
    ~Child()
    {
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (out >= 0)
            ::close(out);
    }
    // The first line of its output, waiting at most 30 s for it.
    std::string FirstLine()
    {
        std::string text;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (text.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
            pollfd p{out, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0)
                continue;
            char buffer[256];
            const ssize_t n = ::read(out, buffer, sizeof buffer);
            if (n <= 0)
                break;
            text.append(buffer, size_t(n));
        }
        return text.substr(0, text.find('\n'));
    }
    // Its exit status after a signal (or none); -1 when it did not end normally.
    int Stop(int signal)
    {
        if (signal)
            ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

class ConnectFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        registryEnv =
            std::make_unique<ScopedEnv>("QYR_REGISTRY", (folder.path / "registry.db").string());
        Store().WriteValue(kConnectKey, "Port", RegistryValue::Text("COM1"));
        Store().WriteValue(kConnectKey, "Baud", RegistryValue::Integer(38400));
        qyr::model::ReleaseCurrentCalibration();
    }
    void TearDown() override
    {
        delete BkgndForm();
        qyr::model::ReleaseCurrentCalibration();
    }

    qyr::os::Registry& Store()
    {
        if (!store)
            store = std::make_unique<qyr::os::Registry>((folder.path / "registry.db").string());
        return *store;
    }

    void Install(const std::string& type, const std::string& version, const std::string& file)
    {
        Store().WriteValue(std::string(kEcuKey) + "\\" + type + "\\" + version, "FileName",
                           RegistryValue::Text(file));
    }

    // The simulator as COM1, identifying as QYRTEST1 V1.00 with the fixture's region.
    void StartSimulator()
    {
        ASSERT_TRUE(sim.Start()) << sim.Error();
        fs::create_directories(folder.path / "ports");
        fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
        portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
        sim.Ecu().SetIdentity(Identity(std::string(kType) + kVersion + "EXTRA"));
        sim.Ecu().AddRegion({kRegionStart, kRegionSize, kRegionSize - 1});
    }

    // The status window online to the simulator.
    void Connect(const std::string& library = {})
    {
        status =
            std::make_unique<TStatusWnd>(nullptr, qyr::model::CurrentCalibration(), &main, library);
        ASSERT_NE(status->LinkWindow(), nullptr);
        if (library.empty()) {
            ASSERT_TRUE(DrainUntil([&] { return status->Online(); }));
        }
    }

    // Shortens the link's reply time-out so that a silent ECU fails its reads quickly; long
    // enough that an answer on a busy machine still comes in time.
    void ShortTimeOut()
    {
        linkLibrary = std::make_unique<qyr::os::DynamicLibrary>(kSerialLinkLibrary);
        ASSERT_TRUE(linkLibrary->IsLoaded()) << linkLibrary->Error();
        linkLibrary->Function<int32_t (*)(int32_t)>("SetTimeOut")(100);
    }

    // A reply time-out no answer of the simulator outlasts, however loaded the machine: a late
    // answer would otherwise fail its write, and the form would send it again.
    void PatientLink()
    {
        linkLibrary = std::make_unique<qyr::os::DynamicLibrary>(kSerialLinkLibrary);
        ASSERT_TRUE(linkLibrary->IsLoaded()) << linkLibrary->Error();
        linkLibrary->Function<int32_t (*)(int32_t)>("SetTimeOut")(10000);
    }

    // Runs the dialog from FormShow until done() holds or the dialog ends.
    void Run(TConnectForm& form, const std::function<bool()>& done)
    {
        QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
        form.FormShow();
        ASSERT_TRUE(DrainUntil([&] { return finished >= 0 || done(); }, std::chrono::seconds(60)))
            << ::testing::PrintToString(form.ShownTexts());
    }

    static bool Shown(const TConnectForm& form, const std::string& text)
    {
        return !form.ShownTexts().empty() && form.ShownTexts().back() == text;
    }

    std::vector<std::string> StatusLines() const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < status->StatusBox->count(); ++i)
            lines.push_back(status->StatusBox->item(i)->text().toStdString());
        return lines;
    }

    void Screenshot(QWidget& widget, const char* name)
    {
        EXPECT_TRUE(widget.grab().save(QDir::current().filePath(QString("%1.png").arg(name))));
    }

    TestFolder folder{"qyr-connectform"};
    ConnectMainWindow main;
    qyr::ecusim::EcuSimRunner sim;
    std::unique_ptr<ScopedEnv> registryEnv, portsEnv;
    std::unique_ptr<qyr::os::Registry> store;
    std::unique_ptr<TStatusWnd> status;
    std::unique_ptr<qyr::os::DynamicLibrary> linkLibrary;
    int finished = -1;
};

} // namespace

// The caption says what the user waits for: the firmware wizard's clear of the calibration
// data is no connection.
TEST(ConnectSteps, CaptionSaysWhatTheOperationDoes)
{
    const struct
    {
        int operation;
        const char* caption;
    } cases[] = {
        {ConnectOperation::Connect, "Connecting..."},
        {ConnectOperation::SendCalibration, "Connecting..."},
        {ConnectOperation::IdentifyOnly, "Connecting..."},
        {ConnectOperation::DownloadLog, "Downloading log data..."},
        {ConnectOperation::ClearCalibration, "Clearing calibration data..."},
        {ConnectOperation::IdentifyAndClear, "Clearing calibration data..."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConnectCaption(c.operation), c.caption) << c.operation;
}

TEST(ConnectSteps, JudgesIdentitiesFromTheWire)
{
    const struct
    {
        std::string ident;
        bool maker, usable;
        const char* found;
    } cases[] = {
        {"QYRTEST1V1.00", true, true, kFound},
        {"ABCTEST1V1.00", false, true, "Found ECU type 'ABCTEST1' version 'V1.00'"},
        {"QYR\\EST1V1.00", true, false, "Found ECU type 'QYR\\EST1' version 'V1.00'"},
        {"QYR/EST1V1.00", true, false, "Found ECU type 'QYR/EST1' version 'V1.00'"},
        {"QYR:EST1V1.00", true, false, "Found ECU type 'QYR:EST1' version 'V1.00'"},
        {std::string("QYR\0EST1V1.00", 13), true, false, "Found ECU type 'QYR' version 'V1.00'"},
        {"QYRTEST1V1.0\x7F", true, false, "Found ECU type 'QYRTEST1' version 'V1.0\x7F'"},
        {"QYRTEST1V1.0\xB0", true, false, "Found ECU type 'QYRTEST1' version 'V1.0\xB0'"},
        {"QYR TESTV1.0 ", true, true, "Found ECU type 'QYR TEST' version 'V1.0 '"},
    };
    for (const auto& c : cases) {
        const auto bytes = Identity(c.ident);
        EXPECT_EQ(HasMakerPrefix(bytes), c.maker) << c.ident;
        EXPECT_EQ(UsableIdentity(bytes), c.usable) << c.ident;
        EXPECT_EQ(FoundEcuLine(bytes), c.found) << c.ident;
    }
    // Padded with 0x14, never spaces; only six characters count.
    EXPECT_EQ(PasswordBytes("ab"), (std::array<uint8_t, 6>{0x61, 0x62, 0x14, 0x14, 0x14, 0x14}));
    EXPECT_EQ(PasswordBytes(""), (std::array<uint8_t, 6>{0x14, 0x14, 0x14, 0x14, 0x14, 0x14}));
    EXPECT_EQ(PasswordBytes("abcdefgh"), (std::array<uint8_t, 6>{'a', 'b', 'c', 'd', 'e', 'f'}));
}

TEST_F(ConnectFormTest, IdentifiesLoadsTheDefinitionAndGoesOnByCheckAllFiles)
{
    StartSimulator();
    Connect();
    // Requests are counted: a loaded machine's late answer must not be sent again.
    PatientLink();
    const std::string binary =
        WriteBinaryDefinition(folder.path / "test.zin", 1, /*comOk=*/true, /*logSlots=*/4);
    const std::string structured = (folder.path / "demo.zin").string();
    ASSERT_TRUE(qyr::samples::WriteStructuredDemoDefinition(structured));
    const struct
    {
        const char* name;
        std::string file;
        bool checkAll;
        int step;
        uint16_t params; // tells which reader filled the definition
    } cases[] = {
        {"binary", binary, false, 4, 2},
        {"structured", structured, true, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qyr::model::ReleaseCurrentCalibration();
        Install(kType, kVersion, c.file);
        main.checkAllFiles = c.checkAll;
        finished = -1;
        main.calIdentity.clear();
        sim.Ecu().ClearRequests();
        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        EXPECT_EQ(ConnectForm(), &form);
        EXPECT_EQ(form.windowTitle(), "Connecting...");
        Run(form, [&] { return form.LastStep() == c.step; });
        EXPECT_EQ(form.LastStep(), c.step);
        // Without a work map the first way ends at once, reading the ECU in the background.
        EXPECT_EQ(finished, c.step == 4 ? QDialog::Accepted : -1);
        delete BkgndForm();
        const auto& shown = form.ShownTexts();
        EXPECT_NE(std::find(shown.begin(), shown.end(), kFound), shown.end());
        EXPECT_EQ(form.ShownTexts().front(), "Querying ECU...");
        const auto lines = StatusLines();
        EXPECT_NE(std::find(lines.begin(), lines.end(), kFound), lines.end());
        EXPECT_EQ(main.ecuIdentText, "QYRTEST1V1.00");
        EXPECT_EQ(main.calIdentity, "QYRTEST1V1.00");
        EXPECT_EQ(std::string(form.IdentBytes.begin(), form.IdentBytes.begin() + 13),
                  "QYRTEST1V1.00");
        ASSERT_NE(qyr::model::CurrentIni(), nullptr);
        if (c.params)
            EXPECT_EQ(qyr::model::CurrentIni()->ParamCount(), c.params);
        else
            EXPECT_STREQ(qyr::model::CurrentIni()->EcuType(), qyr::samples::DemoEcuType);
        // One read of each identification byte, then the read test of region 0.
        const auto log = sim.Ecu().Requests();
        for (uint8_t n = 1; n < 21; ++n)
            EXPECT_EQ(CountSent(log, {0xDF, n}), 1u) << int(n);
        if (c.params) {
            EXPECT_EQ(CountSent(log, kRegionRead), 1u);
        }
        if (c.checkAll)
            Screenshot(form, "TConnectForm");
    }
}

TEST_F(ConnectFormTest, HandsTheDefinitionsByteOrderComOkAndLogCodeToTheLink)
{
    FakeLink fake;
    const struct
    {
        const char* name;
        uint8_t bigEndian;
        bool comOk;
        uint16_t logSlots;
        bool usb;
        int comOkCalls, setLogCalls;
        const char* label; // the last text shown
    } cases[] = {
        {"little-endian with COMOK and log", 0, true, 4, false, 1, 1, nullptr},
        {"big-endian, nothing more", 1, false, 0, false, 0, 0, nullptr},
        {"refused log code", 1, false, 20, false, 0, 1, "Bad log code for ZIN file"},
        {"USB takes no log code", 0, true, 4, true, 1, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake.SetInitResult(0);
        main.usb = c.usb;
        const int before0 = fake.Calls("SetBigEndian(0)"), before1 = fake.Calls("SetBigEndian(1)");
        const int comOkBefore = fake.Calls("AddComOk"), setLogBefore = fake.Calls("SetLog");
        Connect(FAKE_LINK_PATH);
        const int opened0 = fake.Calls("SetBigEndian(0)") - before0;
        const int opened1 = fake.Calls("SetBigEndian(1)") - before1;
        const std::string file =
            WriteBinaryDefinition(folder.path / "order.zin", c.bigEndian, c.comOk, c.logSlots);
        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        EXPECT_EQ(form.LoadDefinition(file), 3);
        ASSERT_NE(qyr::model::CurrentIni(), nullptr);
        EXPECT_EQ(fake.Calls("SetBigEndian(0)") - before0 - opened0, c.bigEndian ? 0 : 1);
        EXPECT_EQ(fake.Calls("SetBigEndian(1)") - before1 - opened1, c.bigEndian ? 1 : 0);
        EXPECT_EQ(fake.Calls("AddComOk") - comOkBefore, c.comOkCalls);
        EXPECT_EQ(fake.Calls("SetLog") - setLogBefore, c.setLogCalls);
        if (c.label) {
            ASSERT_FALSE(form.ShownTexts().empty());
            EXPECT_EQ(form.ShownTexts().back(), c.label);
        } else {
            EXPECT_TRUE(form.ShownTexts().empty());
        }
        status.reset();
    }
}

TEST_F(ConnectFormTest, RefusesOrRetestsIdentitiesItCannotUse)
{
    StartSimulator();
    Connect();
    // Requests are counted: a loaded machine's late answer must not be sent again.
    PatientLink();
    const std::string good = WriteBinaryDefinition(folder.path / "good.zin", 1, false, 0);
    const std::string garbage = (folder.path / "garbage.zin").string();
    std::ofstream(garbage) << "not a definition of any kind";
    fs::create_directories(folder.path / "folder.zin");

    // Refused before anything is looked up: the store stays without an "ECU" key.
    const std::string refused[] = {
        "ABCTEST1V1.00",    "QYR\\EST1V1.00", "QYR/EST1V1.00", std::string("QYR\0EST1V1.00", 13),
        "QYRTEST1V1.0\xC1",
    };
    for (const auto& ident : refused) {
        SCOPED_TRACE(ident);
        sim.Ecu().SetIdentity(Identity(ident));
        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        Run(form, [&] { return Shown(form, "Not a valid QYR ECU"); });
        EXPECT_EQ(StatusLines().back(), "Not a valid QYR ECU");
        EXPECT_EQ(form.CancelButton->text(), "Cancel");
        EXPECT_FALSE(Store().KeyExists(kEcuKey));
    }

    sim.Ecu().SetIdentity(Identity("QYRTEST1V1.00"));
    const struct
    {
        const char* name;
        std::function<void()> install;
        std::string text;
        const char* caption;
        size_t identifications;
        bool definitionFreed;
    } cases[] = {
        {"type without the version", [&] { Install(kType, "V9.99", good); },
         "No file for ECU version", "OK", 6, false},
        {"empty file name", [&] { Install(kType, kVersion, ""); },
         "No installation for ECU type 'QYRTEST1' version 'V1.00'", "OK", 6, false},
        {"missing file", [&] { Install(kType, kVersion, (folder.path / "none.zin").string()); },
         "File not found for ECU", "OK", 1, false},
        {"garbage file", [&] { Install(kType, kVersion, garbage); }, "Bad ECU definition file",
         "Cancel", 1, true},
        {"unreadable file",
         [&] { Install(kType, kVersion, (folder.path / "folder.zin").string()); },
         "Cannot open ZIN file: \n " + (folder.path / "folder.zin").string() + " Error: 21",
         "Cancel", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.install();
        sim.Ecu().ClearRequests();
        qyr::model::CreateCurrentDefinition(); // a definition left from before is freed on failure
        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        Run(form, [&] { return Shown(form, c.text); });
        EXPECT_EQ(form.CancelButton->text(), c.caption);
        EXPECT_EQ(CountSent(sim.Ecu().Requests(), {0xDF, 20}), c.identifications);
        const auto& shown = form.ShownTexts();
        EXPECT_EQ(size_t(std::count(shown.begin(), shown.end(), "Retesting ECU...")),
                  c.identifications - 1);
        EXPECT_EQ(qyr::model::CurrentIni() == nullptr, c.definitionFreed);
        Store().DeleteKey(kEcuKey);
    }
}

TEST_F(ConnectFormTest, GivesUpOnASilentIdentificationByte)
{
    StartSimulator();
    Connect();
    const struct
    {
        int operation;
        const char* text;
        int result; // -1: the dialog stays open on the text
    } cases[] = {
        {ConnectOperation::Connect,
         "Communications library failure - Auto-connect multiple failure", -1},
        {ConnectOperation::IdentifyOnly,
         "Communications library failure - Auto-connect multiple failure", qyr::ui::mrCancel},
        {ConnectOperation::IdentifyAndClear,
         "Communications library failure - Auto-connect multiple failure", qyr::ui::mrCancel},
        {ConnectOperation::SendCalibration,
         "Communications library failure - Start upload multiple failure in CommandFailure", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.operation);
        sim.Ecu().ClearFaults();
        sim.Ecu().InjectFault(Fault::ErrorReply, 0, SimRequest::Read, AddressFilter{0x1F05, 1});
        sim.Ecu().ClearRequests();
        finished = -1;
        TConnectForm form(nullptr, c.operation, qyr::model::CurrentCalibration(), &main);
        Run(form, [&] { return Shown(form, c.text); });
        ASSERT_TRUE(DrainUntil([&] { return Shown(form, c.text); }));
        EXPECT_EQ(finished, c.result);
        // The last resends may still be on the line when the window gives up.
        EXPECT_TRUE(sim.Ecu().WaitFor(
            [&](const std::vector<LoggedRequest>& sent) {
                return CountSent(sent, {0xDF, 0x05}) >= 130u;
            },
            std::chrono::seconds(30)));
        EXPECT_EQ(CountSent(sim.Ecu().Requests(), {0xDF, 0x05}), 130u);
        EXPECT_EQ(CountSent(sim.Ecu().Requests(), {0xDF, 0x06}), 0u);
    }
    sim.Ecu().ClearFaults();
}

TEST_F(ConnectFormTest, IdentifyOnlyHandsAllTwentyOneBytesToTheMainWindow)
{
    StartSimulator();
    Connect();
    TConnectForm form(nullptr, ConnectOperation::IdentifyOnly, qyr::model::CurrentCalibration(),
                      &main);
    Run(form, [] { return false; });
    EXPECT_EQ(finished, qyr::ui::mrOk);
    EXPECT_EQ(main.ecuIdentText, "QYRTEST1V1.00EXTRA");
    EXPECT_TRUE(Store().KeyExists(kConnectKey)); // the look-up never ran: no "ECU" key
    EXPECT_FALSE(Store().KeyExists(kEcuKey));
}

TEST_F(ConnectFormTest, UnlocksALockedEcuWithTheStoredOrTypedPasswordOrByErasing)
{
    StartSimulator();
    ShortTimeOut();
    Connect();
    Install(kType, kVersion, WriteBinaryDefinition(folder.path / "test.zin", 1, false, 0));
    const auto ecuPassword = PasswordBytes("ab");
    const auto wrong = PasswordBytes("zz");
    const auto erase = kEraseCode;
    enum Typed
    {
        NoDialog,
        TypeAb,
        CancelThenNo,
        CancelThenYes,
    };
    const struct
    {
        const char* name;
        std::array<uint8_t, 6> lock;   // the ECU's password
        std::array<uint8_t, 6> stored; // the main window's
        Typed typed;
        std::vector<std::array<uint8_t, 6>> written; // each unlock's six bytes
        size_t testReads;                            // after the last write
        int result;
        bool erased;
    } cases[] = {
        {"stored password", ecuPassword, ecuPassword, NoDialog, {ecuPassword}, 1, -1, false},
        {"empty stored password",
         PasswordBytes(""),
         PasswordBytes(""),
         NoDialog,
         {PasswordBytes("")},
         1,
         -1,
         false},
        {"typed after a wrong one", ecuPassword, wrong, TypeAb, {wrong, ecuPassword}, 1, -1, false},
        {"not erased", ecuPassword, wrong, CancelThenNo, {wrong}, 21, qyr::ui::mrCancel, false},
        {"erased", ecuPassword, wrong, CancelThenYes, {wrong, erase}, 1, -1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        qyr::model::ReleaseCurrentCalibration();
        sim.Ecu().PokeBytes(kRegionStart, std::vector<uint8_t>(kRegionSize - 1, 0x5A));
        sim.Ecu().SetPassword({0x300, 0x301, 0x302, 0x303, 0x304, 0x305}, c.lock, kRegionStart,
                              kRegionSize);
        sim.Ecu().ClearRequests();
        main.password = c.stored;
        main.passwordStates.clear();
        finished = -1;
        std::vector<std::string> dialogs;
        auto previous = qyr::ui::SetModalHook([&](QDialog& dialog) {
            dialogs.push_back(dialog.windowTitle().toStdString());
            auto* password = qobject_cast<TPasswordForm*>(&dialog);
            if (!password)
                return int(qyr::ui::mrCancel);
            EXPECT_TRUE(password->PwdEdit->text().isEmpty()); // never pre-filled
            if (c.typed != TypeAb)
                return int(qyr::ui::mrCancel);
            password->PwdEdit->setText("ab");
            return int(qyr::ui::mrOk);
        });
        qyr::os::MessageRecorder boxes;
        boxes.Answer(c.typed == CancelThenYes ? qyr::os::MsgAnswer::Yes : qyr::os::MsgAnswer::No);

        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        // What the dialog hands to the link. A read that times out is purged from the line, and
        // on a loaded machine one may go before the simulator took it: the ECU's log can lack
        // it, the dialog's count of tries cannot.
        std::vector<std::vector<uint8_t>> sent;
        form.SetCommandSink([&](qyr::os::WindowHandle window, const uint8_t* frame, int32_t key) {
            sent.emplace_back(frame, frame + 4);
            return status->AddCommandParameter(window, frame, key);
        });
        Run(form, [&] { return form.LastStep() == 4; });
        qyr::ui::SetModalHook(std::move(previous));

        // Unlocked, the connection goes on to read the ECU in the background and ends.
        EXPECT_EQ(finished, c.result == -1 ? QDialog::Accepted : c.result);
        EXPECT_EQ(form.LastStep() == 4, c.result == -1);
        delete BkgndForm();
        const auto log = sim.Ecu().Requests();
        std::vector<std::vector<uint8_t>> expected;
        for (const auto& bytes : c.written)
            for (const auto& write : PasswordWrites(bytes))
                expected.push_back(write);
        EXPECT_EQ(WritesOnce(log), expected);
        // The read test tried 129 times before the first password write, and c.testReads
        // times after the last; the ECU took no more of them than were sent.
        const auto isWrite = [](const std::vector<uint8_t>& frame) {
            return (frame[0] & 0xC0) == 0x80;
        };
        const auto isRegionRead = [](const std::vector<uint8_t>& frame) {
            return std::equal(kRegionRead.begin(), kRegionRead.end(), frame.begin());
        };
        const auto firstWrite = std::find_if(sent.begin(), sent.end(), isWrite);
        const auto lastWrite = std::find_if(sent.rbegin(), sent.rend(), isWrite).base();
        EXPECT_EQ(std::count_if(sent.begin(), firstWrite, isRegionRead), 129);
        EXPECT_EQ(size_t(std::count_if(lastWrite, sent.end(), isRegionRead)), c.testReads);
        const size_t taken = CountSent(log, kRegionRead);
        EXPECT_GT(taken, 0u);
        EXPECT_LE(taken, size_t(std::count_if(sent.begin(), sent.end(), isRegionRead)));
        EXPECT_EQ(dialogs.size(), c.typed == NoDialog ? 0u : 1u);
        EXPECT_EQ(boxes.Texts(), c.typed == CancelThenNo || c.typed == CancelThenYes
                                     ? std::vector<std::string>{"Do you wish to erase the ECU "
                                                                "calibration to allow access?"}
                                     : std::vector<std::string>{});
        if (!boxes.Boxes().empty()) {
            EXPECT_EQ(boxes.Boxes()[0].caption, "Erase");
        }
        EXPECT_EQ(main.passwordStates, std::vector<int>(c.written.size(), 2));
        EXPECT_EQ(sim.Ecu().Locked(), c.result != -1);
        EXPECT_EQ(sim.Ecu().Peek(kRegionStart + 1), c.erased ? 0xFF : 0x5A);
        // Neither password reaches a label or the status list.
        for (const auto& text : form.ShownTexts())
            EXPECT_EQ(text.find("ab\x14"), std::string::npos) << text;
        for (const auto& line : StatusLines())
            EXPECT_EQ(line.find("ab"), std::string::npos) << line;
    }
}

TEST_F(ConnectFormTest, GivesUpWhenThePasswordWritesFail)
{
    StartSimulator();
    ShortTimeOut();
    Connect();
    Install(kType, kVersion, WriteBinaryDefinition(folder.path / "test.zin", 1, false, 0));
    sim.Ecu().SetPassword({0x300, 0x301, 0x302, 0x303, 0x304, 0x305}, PasswordBytes("ab"),
                          kRegionStart, kRegionSize);
    sim.Ecu().InjectFault(Fault::ErrorReply, 0, SimRequest::Write, AddressFilter{0x300, 6});
    TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(), &main);
    Run(form, [&] { return Shown(form, "Failure unlocking security"); });
    EXPECT_EQ(Writes(sim.Ecu().Requests()).size(), 129u);
    EXPECT_EQ(finished, -1);
    sim.Ecu().ClearFaults();
}

TEST_F(ConnectFormTest, TheDemoIdentifiesThroughThePrograms)
{
    // As a new user runs them: the demo files installed in the store, the simulator serving the
    // demo as COM1 of the port map, both found through QYR_REGISTRY and QYR_PORTS.
    const fs::path demo = folder.path / "demo", ports = folder.path / "ports";
    const std::string store = (folder.path / "registry.db").string();
    {
        Child samples({QYRSAMPLES_PATH, demo.string(), store});
        ASSERT_GT(samples.pid, 0);
        ASSERT_EQ(samples.Stop(0), 0);
    }
    const fs::path log = folder.path / "requests.log", memory = folder.path / "memory.bin";
    Child ecusim({ECUSIM_PATH, "--com", "COM1", "--ports", ports.string(), "--ecu",
                  (demo / qyr::samples::DemoEcuImageName).string(), "--no-pace", "--log",
                  log.string(), "--memory-out", memory.string()});
    ASSERT_GT(ecusim.pid, 0);
    const std::string serving = ecusim.FirstLine();
    EXPECT_NE(serving.find("serving on /dev/"), std::string::npos) << serving;
    EXPECT_NE(serving.find(" as COM1"), std::string::npos) << serving;
    portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", ports.string());

    Connect();
    {
        TConnectForm form(nullptr, ConnectOperation::Connect, qyr::model::CurrentCalibration(),
                          &main);
        Run(form, [&] { return form.LastStep() == 4; });
        const std::string found = std::string("Found ECU type '") + qyr::samples::DemoEcuType +
                                  "' version '" + qyr::samples::DemoEcuVersion + "'";
        const auto& shown = form.ShownTexts();
        EXPECT_NE(std::find(shown.begin(), shown.end(), found), shown.end())
            << ::testing::PrintToString(shown);
        EXPECT_EQ(form.LastStep(), 4);
        ASSERT_NE(qyr::model::CurrentIni(), nullptr);
        EXPECT_STREQ(qyr::model::CurrentIni()->EcuType(), qyr::samples::DemoEcuType);
        EXPECT_STREQ(qyr::model::CurrentIni()->EcuVersion(), qyr::samples::DemoEcuVersion);
    }
    status.reset();
    EXPECT_EQ(ecusim.Stop(SIGTERM), 0);

    // One log line per request: time, kind, bytes sent, bytes answered.
    std::ifstream lines(log);
    std::string line;
    bool lastIdentByte = false;
    while (std::getline(lines, line)) {
        EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3) << line;
        lastIdentByte =
            lastIdentByte || line.find("\tread\tDF 14\tDF 14 00 00") != std::string::npos;
    }
    EXPECT_TRUE(lastIdentByte);
    std::ifstream image(memory, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(image)), {});
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.substr(0x1F00, 13),
              std::string(qyr::samples::DemoEcuType) + qyr::samples::DemoEcuVersion);
}

// ---------------------------------------------------------------------------------------------
// Sending and clearing calibrations, the engine check and the internal-log download.

namespace {

// Where the send fixture keeps things in the simulator: region 0 at 0x000 (64 bytes, its last
// the simulator's checksum), region 1 at the odd address 0x401 (33 bytes), STAT1 at 0x200, the
// user scalar's two sources at 0x220 and 0x221.
constexpr uint16_t kRegion1Start = 0x401;
constexpr uint16_t kRegion1Size = 33;
constexpr uint16_t kStat1 = 0x200;
constexpr uint16_t kAutoEeByte = 10;
constexpr uint16_t kSourceA = 0x220;
constexpr uint16_t kSourceB = 0x221;
const std::vector<uint8_t> kStat1Read = {0xC2, 0x00};

struct SendLayout
{
    std::string type = kType;
    std::string version = kVersion;
    uint8_t bigEndian = 1;
    uint8_t wordTransfer = 0;
    bool password = false;
    bool autoEe = true;
    bool logRate = true;
    uint16_t region0Size = kRegionSize;
};

// Options keep their indexes whatever the layout: a missing one is there under another name.
std::string WriteSendDefinition(const fs::path& path, const SendLayout& l)
{
    ZinDefinition d;
    d.ecuType = l.type;
    d.ecuVersion = l.version;
    d.bigEndian = l.bigEndian;
    d.wordTransfer = l.wordTransfer;
    d.stat1 = {2, 0x00, 0, 1, 1};
    ZinRegion r0;
    r0.size = l.region0Size;
    r0.name = "Main";
    r0.start = {0, 0, 0, 1, 1};
    r0.checksum = {0, uint16_t(l.region0Size - 1), 0, 1, 1};
    ZinRegion r1;
    r1.size = kRegion1Size;
    r1.name = "Second";
    r1.start = {4, 0x01, 0, 1, 1};
    r1.checksum = {4, 0x21, 0, 1, 1};
    d.regions = {r0, r1};
    ZinItem autoEe;
    autoEe.name = l.autoEe ? "Auto EE" : "Auto EX";
    autoEe.address = {0, kAutoEeByte, 0, 1, 1};
    autoEe.bitField = 1;
    autoEe.mask = 0x04;
    ZinItem logRate;
    logRate.name = l.logRate ? "Log Rate" : "Log Rat";
    logRate.address = {0, 12, 0, 1, 1};
    ZinItem sourceA;
    sourceA.name = "Source A";
    sourceA.address = {2, 0x20, 0, 1, 1};
    ZinItem sourceB;
    sourceB.name = "Source B";
    sourceB.address = {2, 0x21, 0, 1, 1};
    d.options = {autoEe, logRate, sourceA, sourceB};
    ZinUser fixed;
    fixed.name = "Fixed";
    ZinUser variable;
    variable.name = "Variable";
    variable.multSource = 2;
    variable.offsetSource = 3;
    d.users = {fixed, variable};
    d.password = l.password ? 1 : 0;
    for (uint16_t i = 0; i < 6; ++i)
        d.passwordAddress[i] = {kPasswordPage, i, 0, 1, 0};
    std::ofstream(path, std::ios::binary) << WriteZin(d, 313);
    return path.string();
}

struct CalibrationBytes
{
    std::string file;
    std::vector<uint8_t> region0, region1;
};

// A legacy calibration of the definition for identity, its regions filled with a pattern
// (each ending with the checksum the simulator keeps there; the Auto EE byte 0x0F).
CalibrationBytes WriteSendCalibration(const std::string& definitionFile, const fs::path& path,
                                      const std::string& identity, uint8_t seed)
{
    std::ifstream in(definitionFile, std::ios::binary);
    const std::vector<uint8_t> zin((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
    qyr::model::Ini<qyr::model::Stdcom> definition(nullptr, nullptr, 0, 0, 0, 0);
    EXPECT_TRUE(qyr::model::ReadIniFile(definition, zin.data(), zin.size()));
    qyr::model::IniMap<qyr::model::Stdcom> image(&definition);
    CalibrationBytes result;
    for (int r = 0; r < definition.RegionCount(); ++r) {
        std::vector<uint8_t> data(definition.GetRegion(r)->Size());
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = uint8_t(seed + 7 * i + 31 * r);
        if (r == 0)
            data[kAutoEeByte] = 0x0F;
        uint8_t sum = 0;
        for (size_t i = 0; i + 1 < data.size(); ++i)
            sum = uint8_t(sum + data[i]);
        data.back() = sum;
        (r == 0 ? result.region0 : result.region1) = data;
        image.SetRegionData(uint16_t(r), data.data(), 0, uint16_t(data.size()));
    }
    std::array<uint8_t, 256> header{};
    std::copy(identity.begin(), identity.end(), header.begin());
    const auto bytes = qyr::samples::LegacyCalibrationBytes(image, header);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    result.file = path.string();
    return result;
}

std::vector<uint8_t> SimBytes(qyr::ecusim::EcuSimRunner& sim, uint16_t start, size_t count)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(sim.Ecu().Peek(uint16_t(start + i)));
    return bytes;
}

uint16_t FrameAddress(const std::vector<uint8_t>& frame)
{
    return uint16_t((frame[0] & 0x1F) * 256 + frame[1]);
}

std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The writes handed to the link, in order, and how many were in the library at each hand-over:
// the replies come back in queue order, so the progress (bytes answered) tells which.
struct WriteRecorder
{
    std::vector<int> widths;
    std::vector<uint16_t> addresses;
    int mostInFlight = 0;
    int progressAtRegion1 = -1;

    void Install(TConnectForm& form, TStatusWnd* status)
    {
        form.SetCommandSink(
            [this, &form, status](qyr::os::WindowHandle window, const uint8_t* frame, int32_t key) {
                if (form.Operation() == ConnectOperation::SendCurrent)
                    Record(form.ProgressBar->value(), frame);
                return status ? status->AddCommandParameter(window, frame, key) : COMS_OK;
            });
    }

    void Record(int progress, const uint8_t* frame)
    {
        int inFlight = 0;
        int before = 0;
        for (int width : widths) {
            if (before >= progress)
                ++inFlight;
            before += width;
        }
        mostInFlight = std::max(mostInFlight, inFlight);
        const uint16_t address = uint16_t((frame[0] & 0x1F) * 256 + frame[1]);
        if (address >= kRegion1Start && progressAtRegion1 < 0)
            progressAtRegion1 = progress;
        widths.push_back((frame[0] & 0x20) ? 2 : 1);
        addresses.push_back(address);
    }
};

// Posts the dump's progress to a download form as the link does.
auto DumpProgressPoster(TConnectForm& form)
{
    return [&form](int32_t code, qyr::os::LParam detail) {
        qyr::os::PostMessage(form.Handle(), WM_DUMPPROGRESS, qyr::os::WParam(code), detail);
    };
}

class ConnectFormSend : public ConnectFormTest
{
protected:
    void SetUp() override
    {
        ConnectFormTest::SetUp();
        StartSimulator();
        sim.Ecu().AddRegion({kRegion1Start, kRegion1Size, kRegion1Start + kRegion1Size - 1});
    }

    // The simulator's regions and STAT1 cleared.
    void ClearEcu()
    {
        sim.Ecu().PokeBytes(kRegionStart, std::vector<uint8_t>(kRegionSize, 0));
        sim.Ecu().PokeBytes(kRegion1Start, std::vector<uint8_t>(kRegion1Size, 0));
        sim.Ecu().Poke(kStat1, 0);
        sim.Ecu().ClearRequests();
        qyr::model::ReleaseCurrentCalibration();
        finished = -1;
    }

    std::string InstallSend(const SendLayout& layout)
    {
        const std::string file =
            WriteSendDefinition(folder.path / (layout.type + layout.version + ".zin"), layout);
        Install(layout.type, layout.version, file);
        return file;
    }
};

} // namespace

TEST_F(ConnectFormSend, SendsEveryRegionInOrderInBothByteOrdersByteOrWordWise)
{
    Connect();
    PatientLink();
    const struct
    {
        const char* name;
        uint8_t bigEndian;
        uint8_t wordTransfer;
        size_t writes; // the Auto EE write not counted
    } cases[] = {
        {"big-endian, byte-wise", 1, 0, 64 + 33},
        {"big-endian, word-wise", 1, 1, 32 + 1 + 16},
        {"little-endian, byte-wise", 0, 0, 64 + 33},
        {"little-endian, word-wise", 0, 1, 32 + 1 + 16},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEcu();
        sim.Ecu().SetBigEndian(c.bigEndian != 0);
        SendLayout layout;
        layout.bigEndian = c.bigEndian;
        layout.wordTransfer = c.wordTransfer;
        const std::string definition = InstallSend(layout);
        const CalibrationBytes calibration =
            WriteSendCalibration(definition, folder.path / "send.zdf", "QYRTEST1V1.00", 3);

        TConnectForm form(nullptr, ConnectOperation::SendCalibration,
                          qyr::model::CurrentCalibration(), &main, calibration.file);
        WriteRecorder writes;
        writes.Install(form, status.get());
        Run(form, [] { return false; });

        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_EQ(SimBytes(sim, kRegionStart, kRegionSize), calibration.region0);
        EXPECT_EQ(SimBytes(sim, kRegion1Start, kRegion1Size), calibration.region1);
        EXPECT_EQ(writes.addresses.size(), c.writes);
        EXPECT_LE(writes.mostInFlight, 1) << "never more than two writes in the library";
        EXPECT_EQ(writes.progressAtRegion1, kRegionSize) << "region 0 answered first";
        EXPECT_EQ(form.ProgressBar->value(), kRegionSize + kRegion1Size);
        EXPECT_EQ(form.ProgressBar->maximum(), kRegionSize + kRegion1Size);
        EXPECT_EQ(main.calibrationFile, calibration.file);

        // The engine check, then Auto EE cleared with the other bits of its byte kept, then
        // the regions in order.
        const auto log = sim.Ecu().Requests();
        const auto stat1 = std::find_if(
            log.begin(), log.end(), [](const LoggedRequest& r) { return r.bytes == kStat1Read; });
        ASSERT_NE(stat1, log.end());
        const auto all = Writes(log);
        ASSERT_FALSE(all.empty());
        EXPECT_EQ(all.front(), (std::vector<uint8_t>{0x80, kAutoEeByte, 0, 0x0B}));
        const auto firstWrite = std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) {
            return r.kind == SimRequest::Write;
        });
        EXPECT_LT(stat1 - log.begin(), firstWrite - log.begin());
        bool region1Seen = false;
        for (size_t i = 1; i < all.size(); ++i) {
            const uint16_t address = FrameAddress(all[i]);
            region1Seen = region1Seen || address >= kRegion1Start;
            EXPECT_FALSE(region1Seen && address < kRegion1Start) << i;
            EXPECT_EQ((all[i][0] & 0x20) != 0, c.wordTransfer && address % 2 == 0 &&
                                                   address != kRegionSize - 1 + kRegionStart &&
                                                   address != kRegion1Start + kRegion1Size - 1)
                << i;
        }
    }
}

TEST_F(ConnectFormSend, RefusesWhileTheHardwareOperatesOrForAnotherEcu)
{
    Connect();
    const std::string own = InstallSend({});
    SendLayout otherVersion;
    otherVersion.version = "V1.01";
    SendLayout otherType;
    otherType.type = "QYRTEST2";
    const std::string notForUs = "Calibration file is not for ECU type 'QYRTEST1' version 'V1.00'";
    const struct
    {
        const char* name;
        std::string definition;
        std::string identity;
        uint8_t stat1;
        std::string text;
    } cases[] = {
        {"hardware operating", own, "QYRTEST1V1.00", 0x20,
         "Cannot upload calibration with controlled hardware operating"},
        {"another version", InstallSend(otherVersion), "QYRTEST1V1.01", 0, notForUs},
        {"another type", InstallSend(otherType), "QYRTEST2V1.00", 0, notForUs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEcu();
        sim.Ecu().Poke(kStat1, c.stat1);
        sim.Ecu().ClearRequests();
        const CalibrationBytes calibration =
            WriteSendCalibration(c.definition, folder.path / "other.zdf", c.identity, 9);
        TConnectForm form(nullptr, ConnectOperation::SendCalibration,
                          qyr::model::CurrentCalibration(), &main, calibration.file);
        Run(form, [&] { return Shown(form, c.text); });
        EXPECT_EQ(finished, -1);
        EXPECT_EQ(form.CancelButton->text(), "OK");
        EXPECT_TRUE(Writes(sim.Ecu().Requests()).empty());
        if (c.stat1 == 0) {
            EXPECT_EQ(qyr::model::CurrentIni(), nullptr);
            EXPECT_EQ(CountSent(sim.Ecu().Requests(), kStat1Read), 0u);
        }
    }
}

TEST_F(ConnectFormSend, AskedForTheFileWhenNoneIsGivenAndEndsWhenTheChoiceIsCancelled)
{
    Connect();
    const std::string definition = InstallSend({});
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "chosen.zdf", "QYRTEST1V1.00", 5);
    for (const bool choose : {false, true}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        ClearEcu();
        main.chosenFile = choose ? calibration.file : std::string();
        TConnectForm form(nullptr, ConnectOperation::SendCalibration,
                          qyr::model::CurrentCalibration(), &main);
        Run(form, [] { return false; });
        EXPECT_EQ(main.chooserIdentity, "QYRTEST1V1.00");
        EXPECT_EQ(finished, choose ? qyr::ui::mrOk : qyr::ui::mrCancel);
        EXPECT_EQ(Writes(sim.Ecu().Requests()).empty(), !choose);
    }
}

TEST_F(ConnectFormSend, APasswordLockedEcuIsTestedAndUnlockedBeforeTheEngineCheck)
{
    ShortTimeOut();
    Connect();
    SendLayout layout;
    layout.password = true;
    const std::string definition = InstallSend(layout);
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "locked.zdf", "QYRTEST1V1.00", 1);
    const auto password = PasswordBytes("ab");
    for (const bool locked : {false, true}) {
        SCOPED_TRACE(locked ? "locked" : "open");
        ClearEcu();
        main.password = password;
        if (locked)
            sim.Ecu().SetPassword({0x300, 0x301, 0x302, 0x303, 0x304, 0x305}, password,
                                  kRegionStart, kRegionSize);
        sim.Ecu().ClearRequests();
        TConnectForm form(nullptr, ConnectOperation::SendCalibration,
                          qyr::model::CurrentCalibration(), &main, calibration.file);
        Run(form, [] { return false; });
        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_EQ(SimBytes(sim, kRegion1Start, kRegion1Size), calibration.region1);

        const auto log = sim.Ecu().Requests();
        const auto at = [&](const std::vector<uint8_t>& bytes) {
            return std::find_if(log.begin(), log.end(),
                                [&](const LoggedRequest& r) { return r.bytes == bytes; }) -
                   log.begin();
        };
        const auto stat1 = at(kStat1Read);
        EXPECT_LT(at(kRegionRead), stat1);
        const auto passwordWrites = PasswordWrites(password);
        if (locked) {
            EXPECT_LT(at(passwordWrites.back()), stat1);
        } else {
            EXPECT_EQ(at(passwordWrites.front()), std::ptrdiff_t(log.size()));
        }
    }
}

TEST_F(ConnectFormSend, ClearsEveryRegionAndClearsAfterIdentifying)
{
    Connect();
    const std::string definition = InstallSend({});
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "clear.zdf", "QYRTEST1V1.00", 7);
    for (const int operation :
         {ConnectOperation::ClearCalibration, ConnectOperation::IdentifyAndClear}) {
        SCOPED_TRACE(operation);
        ClearEcu();
        sim.Ecu().PokeBytes(kRegionStart, calibration.region0);
        sim.Ecu().PokeBytes(kRegion1Start, calibration.region1);
        sim.Ecu().ClearRequests();
        ASSERT_TRUE(
            qyr::model::LoadCalibrationFile(calibration.file, qyr::model::CalLoadFlags::Current));
        TConnectForm form(nullptr, operation, qyr::model::CurrentCalibration(), &main);
        Run(form, [] { return false; });
        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_EQ(form.ShownTexts().back(), "Clearing calibration data from ECU...");
        EXPECT_EQ(SimBytes(sim, kRegionStart, kRegionSize), std::vector<uint8_t>(kRegionSize, 0));
        EXPECT_EQ(SimBytes(sim, kRegion1Start, kRegion1Size),
                  std::vector<uint8_t>(kRegion1Size, 0));
        const auto log = sim.Ecu().Requests();
        EXPECT_EQ(Writes(log).size(), size_t(kRegionSize + kRegion1Size));
        const size_t identReads = CountSent(log, {0xDF, 20});
        EXPECT_EQ(identReads, operation == ConnectOperation::IdentifyAndClear ? 1u : 0u);
        if (identReads) {
            EXPECT_EQ(log.front().bytes, (std::vector<uint8_t>{0xDF, 0}));
        }
    }
}

TEST_F(ConnectFormSend, ResendsAFailedCommand129TimesAndThenGivesUpWithItsText)
{
    Connect();
    PatientLink();
    const std::string definition = InstallSend({});
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "resend.zdf", "QYRTEST1V1.00", 4);
    // The last byte of the last region: the other write in flight is answered before it, so
    // nothing else resets the count while it fails.
    const uint16_t last = kRegion1Start + kRegion1Size - 1;
    const std::vector<uint8_t> lastWrite = {0x84, uint8_t(last & 0xFF), 0,
                                            calibration.region1.back()};
    const std::string stat1GivesUp =
        "Communications library failure - Check engine stopped multiple failure in "
        "CommandFailure";
    const struct
    {
        const char* name;
        int operation;
        bool fromFile; // the calibration is the dialog's file, else loaded as the current one
        SimRequest kind;
        AddressFilter where;
        std::vector<uint8_t> frame; // the failing request as sent
        std::string givesUp;
        int resultOnGivingUp; // -1: the dialog stays open on the text
    } cases[] = {
        {"engine check of a send",
         ConnectOperation::SendCalibration,
         true,
         SimRequest::Read,
         {kStat1, 1},
         kStat1Read,
         stat1GivesUp,
         -1},
        {"engine check alone",
         ConnectOperation::CheckStat1,
         false,
         SimRequest::Read,
         {kStat1, 1},
         kStat1Read,
         stat1GivesUp,
         qyr::ui::mrCancel},
        {"Auto EE",
         ConnectOperation::SendCalibration,
         true,
         SimRequest::Write,
         {kAutoEeByte, 1},
         {0x80, kAutoEeByte, 0, 0x0B},
         "Communications library failure - Multiple failure clearing Auto EE",
         -1},
        {"a write of the send",
         ConnectOperation::SendCurrent,
         false,
         SimRequest::Write,
         {last, 1},
         lastWrite,
         "Upload failure (multiple error failure)",
         -1},
        {"a write of the clear",
         ConnectOperation::ClearCalibration,
         false,
         SimRequest::Write,
         {last, 1},
         {0x84, uint8_t(last & 0xFF), 0, 0},
         "Clear calibration failure (multiple command failure)",
         -1},
    };
    for (const auto& c : cases) {
        // 129 failures: the 129th resend gets through. Every further one: the 130th failure
        // gives up.
        for (const int failures : {129, 0}) {
            SCOPED_TRACE(std::string(c.name) + (failures ? ", recovers" : ", gives up"));
            ClearEcu();
            sim.Ecu().ClearFaults();
            if (!c.fromFile) {
                ASSERT_TRUE(qyr::model::LoadCalibrationFile(calibration.file,
                                                            qyr::model::CalLoadFlags::Current));
            }
            sim.Ecu().InjectFault(Fault::ErrorReply, failures, c.kind, c.where);
            TConnectForm form(nullptr, c.operation, qyr::model::CurrentCalibration(), &main,
                              c.fromFile ? calibration.file : "");
            Run(form, [&] { return Shown(form, c.givesUp); });
            // A resend after a late answer can still be on the line when the window gives
            // up: the ECU has heard every request once it has logged the 130th.
            EXPECT_TRUE(sim.Ecu().WaitFor(
                [&](const std::vector<LoggedRequest>& sent) {
                    return CountSent(sent, c.frame) >= 130u;
                },
                std::chrono::seconds(30)));
            const auto log = sim.Ecu().Requests();
            EXPECT_EQ(CountSent(log, c.frame), 130u);
            if (failures) {
                EXPECT_EQ(finished, qyr::ui::mrOk) << ::testing::PrintToString(form.ShownTexts());
                EXPECT_FALSE(Shown(form, c.givesUp));
                continue;
            }
            EXPECT_TRUE(Shown(form, c.givesUp));
            EXPECT_EQ(finished, c.resultOnGivingUp);
            if (c.kind == SimRequest::Read) {
                EXPECT_TRUE(Writes(log).empty()) << "nothing sent without the engine check";
            } else if (c.frame[1] == kAutoEeByte) {
                EXPECT_EQ(Writes(log).size(), 130u) << "no region written";
                EXPECT_EQ(qyr::model::CurrentIni(), nullptr) << "the calibration is let go";
            } else {
                EXPECT_EQ(Writes(log).back(), c.frame) << "nothing queued after giving up";
                EXPECT_NE(form.ProgressBar->value(), form.ProgressBar->maximum());
            }
        }
    }
    sim.Ecu().ClearFaults();

    // A write that gets through resets the count: two writes failing 100 times each still
    // make a whole send.
    ClearEcu();
    ASSERT_TRUE(
        qyr::model::LoadCalibrationFile(calibration.file, qyr::model::CalLoadFlags::Current));
    sim.Ecu().InjectFault(Fault::ErrorReply, 100, SimRequest::Write,
                          AddressFilter{kRegionStart, 1});
    sim.Ecu().InjectFault(Fault::ErrorReply, 100, SimRequest::Write, AddressFilter{last, 1});
    TConnectForm form(nullptr, ConnectOperation::SendCurrent, qyr::model::CurrentCalibration(),
                      &main);
    Run(form, [] { return false; });
    EXPECT_EQ(finished, qyr::ui::mrOk) << ::testing::PrintToString(form.ShownTexts());
    EXPECT_EQ(SimBytes(sim, kRegionStart, kRegionSize), calibration.region0);
    EXPECT_EQ(SimBytes(sim, kRegion1Start, kRegion1Size), calibration.region1);
    sim.Ecu().ClearFaults();
}

// The firmware wizard's send of the calibration back after the new firmware must run to its end:
// while it writes, every way to close the dialog (Escape, its close box or a quit, Cancel) is
// refused with the reason, once for each attempt, and the writes go on to the dialog's OK. Its
// look-alikes close as before: an ordinary clear while it writes, a connection and an ordinary
// send while they identify, and the wizard's send once it has given up.
TEST_F(ConnectFormSend, TheFirmwareWizardsSendRefusesItsCloseWhileItWrites)
{
    const std::string definition = InstallSend({});
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "busy.zdf", "QYRTEST1V1.00", 5);
    const std::string busy =
        "The ECU has its new firmware and is being given its calibration back: stopped now, it "
        "would be left without one. The window closes, and the program can be quit, once the "
        "calibration is back.";
    enum Closer
    {
        Escape,
        CloseBox,
        Cancel,
    };
    const struct
    {
        const char* name;
        int operation;
        bool linkTakes; // false: the link refuses the first command, and the dialog gives up
        bool refused;
    } cases[] = {
        {"the wizard's send", ConnectOperation::SendCurrent, true, true},
        {"the wizard's send, given up", ConnectOperation::SendCurrent, false, false},
        {"an ordinary clear", ConnectOperation::ClearCalibration, true, false},
        {"a connection", ConnectOperation::Connect, true, false},
        {"an ordinary send", ConnectOperation::SendCalibration, true, false},
    };
    for (const auto& c : cases) {
        for (const Closer closer : {Escape, CloseBox, Cancel}) {
            SCOPED_TRACE(std::string(c.name) + ", closed by " +
                         (closer == Escape     ? "Escape"
                          : closer == CloseBox ? "its close"
                                               : "Cancel"));
            qyr::model::ReleaseCurrentCalibration();
            ASSERT_TRUE(qyr::model::LoadCalibrationFile(calibration.file,
                                                        qyr::model::CalLoadFlags::Current));
            finished = -1;
            TConnectForm form(nullptr, c.operation, qyr::model::CurrentCalibration(), &main,
                              c.operation == ConnectOperation::SendCalibration ? calibration.file
                                                                               : "");
            QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
            std::deque<int32_t> queued;
            form.SetCommandSink([&](qyr::os::WindowHandle, const uint8_t*, int32_t key) {
                if (!c.linkTakes)
                    return int32_t(COMS_COMMANDS_FULL);
                queued.push_back(key);
                return int32_t(COMS_OK);
            });
            form.FormShow();
            form.show();
            qyr::os::MessageRecorder boxes;
            const auto close = [&] {
                switch (closer) {
                case Escape:
                    form.reject();
                    break;
                case CloseBox:
                    form.close();
                    break;
                case Cancel:
                    form.CancelButtonClick();
                    break;
                }
            };
            close();
            if (!c.refused) {
                EXPECT_EQ(finished, qyr::ui::mrCancel);
                EXPECT_FALSE(form.isVisible());
                EXPECT_TRUE(boxes.Texts().empty());
                continue;
            }
            close();
            EXPECT_EQ(finished, -1);
            EXPECT_TRUE(form.isVisible());
            EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{busy, busy}));
            // The writes go on to the end, each answered as the link would.
            size_t answered = 0;
            while (!queued.empty() && finished < 0) {
                qyr::os::WindowMessage reply;
                reply.message = WM_COMMANDDONE;
                reply.wParam = qyr::os::WParam(queued.front());
                queued.pop_front();
                form.OnCommandDone(reply);
                ++answered;
            }
            EXPECT_EQ(finished, qyr::ui::mrOk);
            EXPECT_EQ(answered, size_t(kRegionSize + kRegion1Size));
            EXPECT_FALSE(form.WritingForFirmware());
            EXPECT_EQ(boxes.Texts().size(), 2u);
        }
    }
}

TEST_F(ConnectFormSend, HandsTwoWritesToTheSerialLinkAnd256ToTheUsbLinkAtTheStart)
{
    SendLayout layout;
    layout.region0Size = 600;
    const std::string definition = InstallSend(layout);
    const CalibrationBytes calibration =
        WriteSendCalibration(definition, folder.path / "usb.zdf", "QYRTEST1V1.00", 2);
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB" : "serial");
        qyr::model::ReleaseCurrentCalibration();
        ASSERT_TRUE(
            qyr::model::LoadCalibrationFile(calibration.file, qyr::model::CalLoadFlags::Current));
        main.usb = usb;
        TConnectForm form(nullptr, ConnectOperation::SendCurrent, qyr::model::CurrentCalibration(),
                          &main);
        int handed = 0;
        form.SetCommandSink([&](qyr::os::WindowHandle, const uint8_t*, int32_t) {
            ++handed;
            return int32_t(COMS_OK);
        });
        form.FormShow();
        EXPECT_EQ(handed, usb ? 256 : 2);
    }
    main.usb = false;
}

TEST_F(ConnectFormSend, DownloadsTheLogWithTheUserScalarSources)
{
    Connect();
    InstallSend({});
    sim.Ecu().Poke(kSourceA, 7);
    sim.Ecu().Poke(kSourceB, 9);
    std::vector<uint8_t> logData(5 * 256);
    for (size_t i = 0; i < logData.size(); ++i)
        logData[i] = uint8_t(i * 13 + 1);
    sim.Ecu().SetDumpData(0x43, logData);
    sim.Ecu().ClearRequests();
    const fs::path file = folder.path / "QyrRawLog.bin";
    fs::remove(file);
    // What the file held as the ECU heard the exit, which clears its log.
    std::mutex heldMutex;
    std::vector<std::vector<uint8_t>> heldAtExit;
    sim.Ecu().SetRequestObserver([&](const LoggedRequest& r) {
        if (r.kind == SimRequest::DumpStep && r.bytes[0] == 'X') {
            std::vector<uint8_t> held = fs::exists(file) ? ReadFile(file) : std::vector<uint8_t>{};
            std::lock_guard lock(heldMutex);
            heldAtExit.push_back(std::move(held));
        }
    });
    std::vector<int32_t> sources;
    {
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        // The caption says what the minutes of a download are spent on.
        EXPECT_EQ(form.windowTitle(), "Downloading log data...");
        Run(form, [] { return false; });
        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_TRUE(form.SaveLogPanel->isVisibleTo(&form));
    }
    sim.Ecu().SetRequestObserver(nullptr);
    EXPECT_EQ(ReadFile(file), logData);
    EXPECT_EQ(sources, (std::vector<int32_t>{0, 0, 7, 9}));
    const auto log = sim.Ecu().Requests();
    // The download ends with the abort, which leaves the ECU's log; the exit that clears it comes
    // in a dump of its own right after the size, once the file holds the whole log.
    std::string steps;
    for (const LoggedRequest& r : log)
        if (r.kind == SimRequest::DumpSelector)
            steps += "S";
        else if (r.kind == SimRequest::DumpStep && r.bytes[0] != 'f') // the link's checks
            steps += char(r.bytes[0]);
    EXPECT_EQ(steps, "SGGGGGZSX");
    {
        std::lock_guard lock(heldMutex);
        ASSERT_EQ(heldAtExit.size(), 1u);
        EXPECT_EQ(heldAtExit[0], logData);
    }
    // Both sources were read before the dump began.
    const auto at = [&](auto match) {
        return std::find_if(log.begin(), log.end(), match) - log.begin();
    };
    const auto dump = at([](const LoggedRequest& r) { return r.kind == SimRequest::DumpSelector; });
    EXPECT_LT(at([](const LoggedRequest& r) {
                  return r.kind == SimRequest::Read && FrameAddress(r.bytes) == kSourceA;
              }),
              dump);
    EXPECT_LT(at([](const LoggedRequest& r) {
                  return r.kind == SimRequest::Read && FrameAddress(r.bytes) == kSourceB;
              }),
              dump);
}

TEST_F(ConnectFormSend, ALogDownloadRefusedOrEmptyLeavesTheOldFile)
{
    Connect();
    const fs::path file = folder.path / "QyrRawLog.bin";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    SendLayout noLog;
    noLog.logRate = false;
    const struct
    {
        const char* name;
        SendLayout layout;
        uint8_t stat1;
        size_t logBytes;
        std::string text;
    } cases[] = {
        {"no internal log", noLog, 0, 5 * 256,
         "The connected ECU does not support internal logging."},
        {"hardware operating",
         {},
         0x20,
         5 * 256,
         "Cannot download logged data with controlled hardware operating"},
        {"one block", {}, 0, 256, "Nothing to download"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEcu();
        InstallSend(c.layout);
        sim.Ecu().Poke(kStat1, c.stat1);
        sim.Ecu().SetDumpData(0x43, std::vector<uint8_t>(c.logBytes, 0x11));
        WriteFile(file, old);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        Run(form, [&] { return Shown(form, c.text); });
        EXPECT_EQ(finished, -1);
        EXPECT_EQ(form.CancelButton->text(), "OK");
        EXPECT_EQ(ReadFile(file), old);
        EXPECT_EQ(form.SaveLogPanel->isVisibleTo(&form), c.layout.logRate);
    }
}

// Cancel during the dump returns only once the ECU has echoed the abort: the link may let go at
// once after it. Cancel never clears the ECU's log, whatever the "Clear ECU" box says; Stop and
// save asks to clear it where the box asks and nothing read is in doubt, and the link clears it
// only once the whole log is read, else it aborts.
TEST_F(ConnectFormSend, CancelOrStopDuringTheDumpEndsItAsTheClearEcuBoxSays)
{
    sim.SetPacing(true);
    Connect();
    InstallSend({});
    std::vector<uint8_t> logData(20 * 256);
    for (size_t i = 0; i < logData.size(); ++i)
        logData[i] = uint8_t(i * 5 + 3);
    sim.Ecu().SetDumpData(0x43, logData);
    const fs::path file = folder.path / "QyrRawLog.bin";
    const struct
    {
        const char* name;
        bool save;
        bool clearEcu;
        uint8_t ending;
        bool lostGo = false; // the dump's second 'G' lost on the line before the stop
    } cases[] = {
        {"cancel, clear ECU", false, true, 'Z'},
        {"cancel, keep", false, false, 'Z'},
        {"stop and save", true, false, 'Z'},
        // Stopped short of the log's end: clearing would lose the blocks not read.
        {"stop and save, clear ECU", true, true, 'Z'},
    };
    // The end request, echoed.
    const auto answered = [](const std::vector<LoggedRequest>& log, uint8_t ending) {
        return std::any_of(log.begin(), log.end(), [&](const LoggedRequest& r) {
            return r.kind == SimRequest::DumpStep && r.bytes[0] == ending &&
                   r.reply == std::vector<uint8_t>{ending};
        });
    };
    const auto ended = [&](uint8_t ending) { return answered(sim.Ecu().Requests(), ending); };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ClearEcu();
        sim.Ecu().ClearFaults();
        if (c.lostGo)
            sim.Ecu().InjectFault(Fault::LostRequest, 1, SimRequest::DumpStep, {0, 0, 1, 'G'});
        fs::remove(file);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        Run(form, [&] { return form.BlocksReceived >= (c.lostGo ? 3 : 2); });
        form.ClearECUBox->setChecked(c.clearEcu);
        if (c.save) {
            form.SaveButtonClick();
            EXPECT_EQ(finished, -1) << "open until the dump ends";
            EXPECT_FALSE(form.SaveButton->isEnabled()) << "asked once";
            ASSERT_TRUE(DrainUntil([&] { return finished >= 0; }));
            EXPECT_EQ(finished, qyr::ui::mrOk);
            const auto saved = ReadFile(file);
            EXPECT_GE(saved.size(), size_t(form.BlocksReceived) * 256);
            EXPECT_LT(saved.size(), logData.size());
            EXPECT_TRUE(std::equal(saved.begin(), saved.end(), logData.begin()));
            ASSERT_TRUE(sim.Ecu().WaitFor(
                [&](const std::vector<LoggedRequest>& log) { return answered(log, c.ending); },
                std::chrono::seconds(30)));
        } else {
            form.CancelButtonClick();
            EXPECT_EQ(finished, qyr::ui::mrCancel);
            // Already answered as Cancel returns.
            EXPECT_TRUE(ended(c.ending));
        }
        const auto steps = [&] {
            std::string text;
            for (const LoggedRequest& r : sim.Ecu().Requests())
                if (r.kind == SimRequest::DumpStep || r.kind == SimRequest::DumpSelector)
                    text += std::string(1, char(r.bytes[0])) + (r.reply.empty() ? "- " : " ");
            return text;
        };
        EXPECT_FALSE(ended(c.ending == 'Z' ? 'X' : 'Z')) << steps();
        const auto log = sim.Ecu().Requests();
        EXPECT_LT(std::count_if(log.begin(), log.end(),
                                [](const LoggedRequest& r) {
                                    return r.kind == SimRequest::DumpStep && r.bytes[0] == 'G';
                                }),
                  20);
        if (!c.save) {
            EXPECT_FALSE(fs::exists(file));
        }
    }
    sim.Ecu().ClearFaults();
}

// Every close while the dump runs (Cancel, Escape or the close box, the program's quit) waits for
// the dump's end with the buttons off and user input held: a close asked meanwhile is ignored,
// and the end's data is dropped. A link that never reports ends the wait at its bound.
TEST_F(ConnectFormSend, ACloseDuringTheDumpWaitsForItsEndAndKeepsNothing)
{
    Connect();
    InstallSend({});
    const fs::path file = folder.path / "QyrRawLog.bin";
    for (const bool reports : {true, false}) {
        SCOPED_TRACE(reports ? "the end reported" : "no end ever reported");
        fs::remove(file);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
        finished = -1;
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        form.SetDumpEndWait(reports ? TConnectForm::DumpEndWait : std::chrono::milliseconds(50));
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, 5);
        for (int block = 1; block <= 3; ++block)
            post(DP_BLOCK_RECEIVED, block);
        bool sawWait = false;
        QTimer::singleShot(0, &form, [&] {
            sawWait = form.EndingDump() && !form.CancelButton->isEnabled() &&
                      !form.SaveButton->isEnabled() && qyr::ui::UserInputHold::Active();
            form.reject();
            form.done(qyr::ui::mrOk);
            EXPECT_EQ(finished, -1) << "a close asked during the wait is ignored";
            if (reports) {
                void* block = qyr::os::MemBlockAlloc(3 * 256);
                std::fill_n(static_cast<uint8_t*>(block), 3 * 256, uint8_t(0x42));
                post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
            }
        });
        form.CancelButtonClick();
        EXPECT_TRUE(sawWait);
        EXPECT_EQ(finished, qyr::ui::mrCancel);
        EXPECT_FALSE(form.DumpRunning);
        EXPECT_FALSE(form.EndingDump());
        EXPECT_FALSE(fs::exists(file)) << "Cancel keeps nothing";
    }
}

// Stop and save keeps what the link hands back at the dump's end: after the link selected the log
// again to read it once more, the pass it hands back is longer than the blocks the pass under way
// counted (none, as the stop came with the selection). Nothing is said to be missing. Stopped
// before anything past the header was read, the dialog ends as a cancel (the download then says
// that nothing was downloaded) rather than wait for its OK.
TEST_F(ConnectFormSend, StopAndSaveKeepsWhatTheLinkHandsBack)
{
    InstallSend({});
    const fs::path file = folder.path / "QyrRawLog.bin";
    const struct
    {
        int second;    // blocks the pass under way counted
        size_t handed; // blocks the link hands back
    } cases[] = {{0, 6}, {2, 6}, {0, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE("blocks of the pass under way: " + std::to_string(c.second) +
                     ", handed back: " + std::to_string(c.handed));
        fs::remove(file);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
        finished = -1;
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, 6);
        for (int block = 1; block <= 6; ++block)
            post(DP_BLOCK_RECEIVED, block);
        post(DP_BLOCK_COUNT, 6);
        for (int block = 1; block <= c.second; ++block)
            post(DP_BLOCK_RECEIVED, block);
        qyr::ui::DrainPostedMessages();
        form.SaveButtonClick();
        void* block = qyr::os::MemBlockAlloc(c.handed * 256);
        std::fill_n(static_cast<uint8_t*>(block), c.handed * 256, uint8_t(0x42));
        post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
        qyr::ui::DrainPostedMessages();
        if (c.handed > 1) {
            EXPECT_EQ(finished, qyr::ui::mrOk) << ::testing::PrintToString(form.ShownTexts());
            EXPECT_EQ(ReadFile(file), std::vector<uint8_t>(c.handed * 256, 0x42));
        } else {
            EXPECT_EQ(finished, qyr::ui::mrCancel) << ::testing::PrintToString(form.ShownTexts());
            EXPECT_FALSE(fs::exists(file));
        }
    }
}

// Which end the dialog asks the link for, and when the ECU's log is cleared: every end of the
// dump is the abort, which leaves the ECU's log as it is, whatever the "Clear ECU" box says. The
// log is cleared (a dump that sends its exit right after the size) only once its file is written,
// and after Stop and save only where the box asks, the log was read whole and nothing read was in
// doubt at the stop (a single selection, no retry or request given up, no block named), so that
// the download the user is then asked to repeat finds the log. Through a link library that counts
// the calls and never ends a dump of its own.
TEST_F(ConnectFormTest, ClearsTheEcusLogOnlyOnceItsFileIsWrittenForASettledStopWithClearEcu)
{
    FakeLink fake;
    fake.SetInitResult(0);
    Connect(FAKE_LINK_PATH);
    const fs::path file = folder.path / "QyrRawLog.bin";
    const struct
    {
        const char* name;
        bool stop; // Stop and save, else Cancel
        bool clearEcu;
        std::vector<std::pair<int32_t, qyr::os::LParam>> before; // progress before the press
        bool clear;
        size_t handed = 6; // blocks of 6 the dump hands over at its end
    } cases[] = {
        {"stop, clear ECU", true, true, {}, true},
        {"stop, clear ECU, short of the log", true, true, {}, false, 2},
        {"stop, keep", true, false, {}, false},
        {"cancel, clear ECU", false, true, {}, false},
        {"stop, clear ECU, a retry", true, true, {{DP_BLOCK_RETRY, 0}}, false},
        {"stop, clear ECU, a request given up", true, true, {{DP_ERROR, DE_BLOCK_FAILED}}, false},
        {"stop, clear ECU, read again", true, true, {{DP_BLOCK_COUNT, 6}}, false},
        {"stop, clear ECU, a block named", true, true, {{DP_BLOCK_UNCERTAIN, 2}}, false},
        {"stop, clear ECU, a copy left out", true, true, {{DP_COPY_LEFT_OUT, 2}}, false},
    };
    BoxesOnUiThread boxes; // the question a named block asks, not answered Yes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        int finished = -1;
        QObject::connect(&form, &QDialog::finished, [&](int result) { finished = result; });
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        form.SetDumpEndWait(std::chrono::milliseconds(20));
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, 6);
        post(DP_BLOCK_RECEIVED, 1);
        post(DP_BLOCK_RECEIVED, 2);
        for (const auto& [code, detail] : c.before)
            post(code, detail);
        qyr::ui::DrainPostedMessages();
        form.ClearECUBox->setChecked(c.clearEcu);
        const int exits = fake.Calls("ExitDump"), aborts = fake.Calls("AbortDump");
        const int clears = fake.Calls("Dump 1 1");
        if (c.stop)
            form.SaveButtonClick();
        else
            form.CancelButtonClick();
        EXPECT_EQ(fake.Calls("ExitDump") - exits, 0);
        EXPECT_EQ(fake.Calls("AbortDump") - aborts, 1);
        if (!c.stop) {
            EXPECT_EQ(finished, qyr::ui::mrCancel);
            EXPECT_EQ(fake.Calls("Dump 1 1") - clears, 0);
            continue;
        }
        EXPECT_EQ(fake.Calls("Dump 1 1") - clears, 0) << "cleared before the file was written";
        void* block = qyr::os::MemBlockAlloc(c.handed * 256);
        std::fill_n(static_cast<uint8_t*>(block), c.handed * 256, uint8_t(0x42));
        post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
        qyr::ui::DrainPostedMessages();
        // A block named by the link asks the user first; answered No, the file is kept as read.
        EXPECT_EQ(ReadFile(file), std::vector<uint8_t>(c.handed * 256, 0x42));
        EXPECT_EQ(fake.Calls("Dump 1 1") - clears, c.clear ? 1 : 0);
        if (c.clear) {
            // The clear's own end closes the dialog: the download succeeded.
            EXPECT_EQ(finished, -1);
            post(DP_BLOCK_COUNT, 6);
            post(DP_DONE, 0);
            qyr::ui::DrainPostedMessages();
        }
        EXPECT_EQ(finished, qyr::ui::mrOk);
    }
}

// A download that read the whole log ends with the abort, writes its file and only then clears
// the ECU's log; an end of the dialog while the clear runs (Cancel, Escape or the close box, the
// program's quit) stops only the clear, waiting for its end, and the download succeeded: the file
// holds the log. A download that read less than the log, or named a block, clears nothing.
TEST_F(ConnectFormTest, ClearsTheEcusLogOnlyOnceTheFileHoldsTheWholeLog)
{
    FakeLink fake;
    fake.SetInitResult(0);
    Connect(FAKE_LINK_PATH);
    const fs::path file = folder.path / "QyrRawLog.bin";
    const struct
    {
        const char* name;
        size_t handed;         // blocks of 6 the link hands over
        int32_t named;         // a block named, 0 for none
        bool closeDuringClear; // a close while the clear runs
        bool clear;
    } cases[] = {
        {"the whole log", 6, 0, false, true},
        {"the whole log, closed during the clear", 6, 0, true, true},
        {"ended by erased blocks", 4, 0, false, true},
        {"short of the log", 5, 0, false, false},
        {"a block named", 6, 3, false, false},
    };
    BoxesOnUiThread boxes; // the question a named block asks, answered as Escape would (No)
    // What the file held as each clear began.
    static fs::path watched;
    static std::vector<std::vector<uint8_t>> heldAtClear;
    watched = file;
    fake.OnDump([](int32_t option1, int32_t) {
        if (option1)
            heldAtClear.push_back(fs::exists(watched) ? ReadFile(watched) : std::vector<uint8_t>{});
    });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(file);
        heldAtClear.clear();
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        int finished = -1;
        QObject::connect(&form, &QDialog::finished, [&](int result) { finished = result; });
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, 6);
        for (int b = 1; b <= int(c.handed); ++b)
            post(DP_BLOCK_RECEIVED, b);
        if (c.named)
            post(DP_BLOCK_UNCERTAIN, c.named);
        std::vector<uint8_t> log(c.handed * 256, 0x42);
        if (c.handed == 4)
            std::fill(log.begin() + 2 * 256, log.end(), uint8_t(0xFF));
        void* block = qyr::os::MemBlockAlloc(log.size());
        std::copy(log.begin(), log.end(), static_cast<uint8_t*>(block));
        const int clears = fake.Calls("Dump 1 1"), aborts = fake.Calls("AbortDump");
        post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
        qyr::ui::DrainPostedMessages();
        EXPECT_EQ(ReadFile(file), log);
        EXPECT_EQ(fake.Calls("Dump 1 1") - clears, c.clear ? 1 : 0);
        EXPECT_EQ(heldAtClear, c.clear ? std::vector<std::vector<uint8_t>>{log}
                                       : std::vector<std::vector<uint8_t>>{})
            << "the file holds the log before the clear begins";
        if (!c.clear) {
            EXPECT_EQ(finished, qyr::ui::mrOk);
            continue;
        }
        EXPECT_EQ(finished, -1) << "the clear's end closes the dialog";
        EXPECT_TRUE(form.DumpRunning);
        if (c.closeDuringClear) {
            QTimer::singleShot(0, &form, [&] { post(DP_DONE, 0); });
            form.reject();
            EXPECT_EQ(fake.Calls("AbortDump") - aborts, 1);
        } else {
            post(DP_BLOCK_COUNT, 6);
            post(DP_DONE, 0);
            qyr::ui::DrainPostedMessages();
        }
        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_FALSE(form.DumpRunning);
        EXPECT_EQ(ReadFile(file), log);
    }
    fake.OnDump(nullptr);
}

TEST_F(ConnectFormSend, ADumpThatLostABlockWritesNoFile)
{
    InstallSend({});
    const fs::path file = folder.path / "QyrRawLog.bin";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "block not stored" : "whole dump");
        WriteFile(file, old);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
        finished = -1;
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, 5);
        for (int block = 1; block <= 3; ++block)
            post(DP_BLOCK_RECEIVED, block);
        if (lost)
            post(DP_ERROR, DE_BLOCK_NOT_STORED);
        void* block = qyr::os::MemBlockAlloc(3 * 256);
        std::fill_n(static_cast<uint8_t*>(block), 3 * 256, uint8_t(0x42));
        post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
        qyr::ui::DrainPostedMessages();
        if (lost) {
            EXPECT_EQ(form.ShownTexts().back(), "Log download failed");
            EXPECT_EQ(finished, -1);
            EXPECT_EQ(ReadFile(file), old);
        } else {
            EXPECT_EQ(finished, qyr::ui::mrOk);
            EXPECT_EQ(ReadFile(file), std::vector<uint8_t>(3 * 256, 0x42));
        }
    }
}

// A log dump in which the link placed a block on a guess, or whose records stop being in step
// (a download out of step that the link did not see): before the file is kept the user is told
// which blocks and where in the log, and asked whether to download again, with what No keeps.
// Yes keeps nothing of this dump and dumps the log again; No keeps it. A dump without a doubt
// asks nothing.
TEST_F(ConnectFormSend, ALogDumpWithAnUncertainBlockAsksBeforeTheFileIsKept)
{
    Connect();
    InstallSend({});
    const fs::path file = folder.path / "QyrRawLog.bin";
    const std::vector<uint8_t> old = {'o', 'l', 'd'};
    // The dump as it came (400 log blocks of 328 ms), and the ECU's log a second dump reads.
    qyr::samples::DumpDescription description;
    description.codes.assign(7, 0xC001);
    description.codes.resize(15, 0xC002);
    description.blocks = 400;
    const auto first = qyr::samples::InternalLogDumpBytes(description);
    const size_t blocks = first.size() / 256;
    const std::vector<uint8_t> dumped(first.begin(), first.begin() + long(blocks * 256));
    // Out of step from block 31 on (block 30 read twice, the last lost), which the link did not
    // see: the log's records stop being in step 0:36 into the log, of 2:10.
    auto shifted = dumped;
    shifted.insert(shifted.begin() + 30 * 256, dumped.begin() + 29 * 256,
                   dumped.begin() + 30 * 256);
    shifted.resize(dumped.size());
    std::vector<uint8_t> again(5 * 256);
    for (size_t i = 0; i < again.size(); ++i)
        again[i] = uint8_t(i * 7 + 2);
    sim.Ecu().SetDumpData(0x43, again);
    const struct
    {
        const char* name;
        bool uncertain;
        qyr::os::MsgAnswer answer;
        std::vector<uint8_t> kept;
        bool leftOut = false; // the link left a copy out there, rather than keeping it
        const std::vector<uint8_t>* came = nullptr; // what the dump brought: dumped if none
        int32_t at = 100; // the block named: the 101st, at bytes 25600, 2:05 into the log
    } cases[] = {
        {"no doubt", false, qyr::os::MsgAnswer::No, dumped},
        {"kept", true, qyr::os::MsgAnswer::No, dumped},
        {"downloaded again", true, qyr::os::MsgAnswer::Yes, again},
        {"a copy left out, kept", true, qyr::os::MsgAnswer::No, dumped, true},
        {"out of step unseen, kept", false, qyr::os::MsgAnswer::No, shifted, false, &shifted},
        {"out of step unseen, downloaded again", false, qyr::os::MsgAnswer::Yes, again, false,
         &shifted},
        {"out of step and named, kept", true, qyr::os::MsgAnswer::No, shifted, false, &shifted},
        // Named at the first block alone: the link could not tell where any block goes.
        {"every block in doubt, kept", true, qyr::os::MsgAnswer::No, dumped, false, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(file, old);
        qyr::os::MessageRecorder boxes;
        boxes.Answer(c.answer);
        std::vector<int32_t> sources;
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        QObject::connect(&form, &QDialog::finished, [this](int result) { finished = result; });
        finished = -1;
        form.PendingOperation = ConnectOperation::DownloadLog;
        form.DumpRunning = true;
        const auto post = DumpProgressPoster(form);
        post(DP_BLOCK_COUNT, qyr::os::LParam(blocks));
        for (size_t block = 1; block <= blocks; ++block) {
            post(DP_BLOCK_RECEIVED, qyr::os::LParam(block));
            if (c.uncertain && block == size_t(std::max(c.at, 1)))
                post(c.leftOut ? DP_COPY_LEFT_OUT : DP_BLOCK_UNCERTAIN, c.at);
        }
        const std::vector<uint8_t>& came = c.came ? *c.came : dumped;
        void* block = qyr::os::MemBlockAlloc(came.size());
        std::copy(came.begin(), came.end(), static_cast<uint8_t*>(block));
        post(DP_DONE, reinterpret_cast<qyr::os::LParam>(block));
        qyr::ui::DrainPostedMessages();
        if (c.came) {
            // Asked before the file is kept, in the download's own blocks, with where the log
            // ends against where it should, and what No keeps.
            ASSERT_EQ(boxes.Texts().size(), 1u);
            const std::string text = boxes.Texts()[0];
            EXPECT_NE(text.find("of the download's " + std::to_string(blocks) + " ("),
                      std::string::npos)
                << text;
            EXPECT_NE(text.find("the log ends at 0:3"), std::string::npos) << text;
            EXPECT_NE(text.find("where it should run to 2:1"), std::string::npos) << text;
            EXPECT_NE(text.find("(No keeps this download as it is: a log cut at 0:3"),
                      std::string::npos)
                << text;
            EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
        } else if (!c.uncertain) {
            EXPECT_TRUE(boxes.Texts().empty());
        } else if (c.at == 0) {
            ASSERT_EQ(boxes.Texts().size(), 1u);
            const std::string text = boxes.Texts()[0];
            EXPECT_EQ(text.rfind("The download as a whole may be out of place", 0), 0u) << text;
            EXPECT_EQ(text.find("header"), std::string::npos) << text;
            EXPECT_NE(text.find("(No keeps this download as it is: a log of 2:1"),
                      std::string::npos)
                << text;
            EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
        } else {
            ASSERT_EQ(boxes.Texts().size(), 1u);
            EXPECT_EQ(boxes.Texts()[0].rfind("Block 101 (about 2:05 into the log) of the "
                                             "download may be out of place",
                                             0),
                      0u)
                << boxes.Texts()[0];
            // Said as what was done there.
            EXPECT_EQ(boxes.Texts()[0].find("was left out as a repeat") != std::string::npos,
                      c.leftOut)
                << boxes.Texts()[0];
            EXPECT_EQ(boxes.Texts()[0].find("the block kept there") != std::string::npos,
                      !c.leftOut)
                << boxes.Texts()[0];
            // What No keeps: the records read in step, so a log of its whole length.
            EXPECT_NE(boxes.Texts()[0].find("(No keeps this download as it is: a log of 2:1"),
                      std::string::npos)
                << boxes.Texts()[0];
            EXPECT_EQ(boxes.Boxes()[0].buttons, qyr::os::MsgButtons::YesNo);
        }
        if (c.answer == qyr::os::MsgAnswer::Yes) {
            EXPECT_EQ(finished, -1) << "downloading again";
            EXPECT_EQ(ReadFile(file), old) << "nothing kept of the doubtful dump";
            ASSERT_TRUE(DrainUntil([&] { return finished >= 0; }, std::chrono::seconds(60)));
            EXPECT_EQ(boxes.Texts().size(), 1u) << "the second dump had no doubt";
        }
        if (finished < 0) {
            // Read whole with nothing in doubt: the ECU's log is cleared once the file holds
            // it, and the clear's end closes the dialog.
            EXPECT_EQ(ReadFile(file), c.kept) << "written before the clear";
            ASSERT_TRUE(DrainUntil([&] { return finished >= 0; }, std::chrono::seconds(60)));
        }
        EXPECT_EQ(finished, qyr::ui::mrOk);
        EXPECT_EQ(ReadFile(file), c.kept);
    }
}

// ---------------------------------------------------------------------------------------------
// The simulated ECU's own log, downloaded as the program downloads it.

TEST_F(ConnectFormTest, DownloadsTheLogTheDemoEngineRecorded)
{
    // The demo installed and held by the simulator, its engine run for two minutes with the
    // log the demo calibration sets up (engine speed first, coolant the first slow channel).
    const fs::path demo = folder.path / "demo";
    fs::create_directories(demo);
    const std::string definitionFile = (demo / qyr::samples::DemoDefinitionName).string();
    const std::string calibrationFile = (demo / qyr::samples::DemoCalibrationName).string();
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(definitionFile));
    ASSERT_TRUE(qyr::samples::WriteDemoCalibration(definitionFile, calibrationFile));
    Install(qyr::samples::DemoEcuType, qyr::samples::DemoEcuVersion, definitionFile);
    // The simulator holds the demo's own image of it, as ecusim serves it.
    const auto image = qyr::samples::DemoEcuImage(definitionFile, calibrationFile);
    ASSERT_TRUE(image);
    qyr::ecusim::LoadEcuImage(sim.Ecu(), *image);
    std::vector<std::string> missing;
    qyr::ecusim::EngineLayout layout = qyr::ecusim::EngineLayoutOfImage(*image, missing);
    qyr::ecusim::EngineModel engine(
        sim.Ecu(), layout,
        qyr::ecusim::BuiltInCycleFor(qyr::ecusim::FuelSitesOf(sim.Ecu(), layout)), 5);
    auto logLayout = qyr::ecusim::InternalLogLayoutOfImage(*image);
    ASSERT_TRUE(logLayout);
    qyr::ecusim::InternalLogRecorder log(sim.Ecu(), *logLayout);
    qyr::ecusim::AttachInternalLog(engine, log, sim.Ecu());
    // The engine speed while the log records (it records while the engine runs), by the time
    // the log has recorded for.
    std::vector<std::pair<int64_t, double>> recordedRpm;
    int64_t recording = 0;
    engine.SetStepObserver([&](int64_t ms, const qyr::ecusim::EngineState& state) {
        const bool running = state.rpm >= qyr::ecusim::kInternalLogRunningRpm;
        log.Advance(ms, running);
        if (running) {
            recording += ms;
            recordedRpm.emplace_back(recording, state.rpm);
        }
    });
    engine.Advance(120000);
    // The ECU takes a noise byte for 'f' once, after the request for block 100, and sends that
    // block twice: the log is downloaded whole all the same, and nothing is asked. (An ECU that
    // took the noise for 'G' instead, with block 102 holding block 101's bytes, would have sent
    // the same up to the end, where the log's block count tells the two apart.)
    sim.Ecu().InjectFault(Fault::NoiseResend, 1, SimRequest::DumpStep, {0, 0, 100});
    qyr::os::MessageRecorder boxes;
    boxes.Answer(qyr::os::MsgAnswer::No);

    ASSERT_TRUE(sim.Start()) << sim.Error();
    fs::create_directories(folder.path / "ports");
    fs::create_symlink(sim.PortPath(), folder.path / "ports" / "COM1");
    portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", (folder.path / "ports").string());
    Connect();
    const fs::path file = folder.path / "QyrRawLog.bin";
    std::vector<int32_t> sources;
    {
        TConnectForm form(ConnectOperation::DownloadLog, nullptr, qyr::model::CurrentCalibration(),
                          &main, &sources, file.string());
        Run(form, [] { return false; });
        EXPECT_EQ(finished, qyr::ui::mrOk) << ::testing::PrintToString(form.ShownTexts());
    }
    EXPECT_TRUE(boxes.Texts().empty()) << ::testing::PrintToString(boxes.Texts());
    {
        const std::vector<uint8_t> ecuLog = sim.Ecu().InternalLogBytes();
        const std::vector<uint8_t> kept = ReadFile(file);
        ASSERT_GE(kept.size(), ecuLog.size());
        EXPECT_TRUE(std::equal(ecuLog.begin(), ecuLog.end(), kept.begin()))
            << "the log downloaded exactly";
    }
    const std::vector<LoggedRequest> requests = sim.Ecu().Requests();
    EXPECT_TRUE(std::any_of(requests.begin(), requests.end(), [](const LoggedRequest& r) {
        return r.reply.size() == 2 * 257;
    })) << "the ECU sent a block twice";
    status.reset();
    sim.Stop();
    sim.Ecu().SetInternalLog({}); // the log is this test's

    const auto read = qyr::logging::InternalLogDump::ReadFile(file.string());
    ASSERT_TRUE(read) << qyr::logging::DumpErrorText(read.error);
    const qyr::logging::InternalLogDump& dump = *read.dump;
    EXPECT_EQ(dump.version, 2);
    EXPECT_EQ(dump.channelCount, 15);
    EXPECT_NEAR(dump.dataBlocks, 120000 / 328, 1);
    std::vector<int> rpm;
    for (size_t i = 0; i + 1 < dump.channels[0].output.size(); i += 2)
        rpm.push_back(dump.channels[0].output[i] * 256 + dump.channels[0].output[i + 1]);
    ASSERT_GT(rpm.size(), 5000u);
    // Idle while warming up, then up and down over the fuel map's sites.
    EXPECT_NEAR(rpm[1000], qyr::ecusim::kIdleRpm, 30);
    int rises = 0, falls = 0;
    for (size_t i = 3050; i < rpm.size(); i += 50) {
        rises += rpm[i] > rpm[i - 50] + 200;
        falls += rpm[i] < rpm[i - 50] - 200;
    }
    EXPECT_GT(rises, 3);
    EXPECT_GT(falls, 3);
    const auto& coolant = dump.channels[7].output;
    EXPECT_TRUE(std::is_sorted(coolant.begin(), coolant.end()));
    EXPECT_LT(coolant.front(), coolant.back());

    // Converted with the definition the download made current and the sources it read: the
    // engine speed in the log file follows the engine's own at every 20 ms of the first
    // segment, within the 41 ms the log records at.
    const fs::path converted = folder.path / "internal.stf";
    qyr::logging::TProcessLogForm process(file.string(), qyr::model::CurrentIni(), sources,
                                          converted.string(), [] { return std::string("run"); });
    ASSERT_TRUE(process.Convert()) << process.Error();
    const auto logFile = qyr::samples::ReadLogFile(converted.string());
    ASSERT_TRUE(logFile.ok) << logFile.error;
    EXPECT_EQ(logFile.sources.size(), 15u);
    ASSERT_FALSE(logFile.stamps.empty());
    EXPECT_EQ(logFile.stamps[0].time, 0u);
    const auto* speed = logFile.Channel("Engine Speed");
    ASSERT_NE(speed, nullptr);
    ASSERT_GT(speed->values.size(), 5000u);
    const int64_t firstSegmentEnd =
        logFile.stamps.size() > 1 ? int64_t(logFile.stamps[1].time) : int64_t(logFile.runTime);
    int compared = 0;
    for (size_t i = 0; i < speed->values.size() && int64_t(i) * 20 < firstSegmentEnd; i += 7) {
        const int64_t at = int64_t(i) * 20;
        double nearest = 1e9;
        for (const auto& [time, rpm] : recordedRpm)
            if (time >= at - 3 * 41 && time <= at + 2 * 41)
                nearest = std::min(nearest, std::abs(rpm - speed->values[i]));
        ASSERT_LT(nearest, 60.0) << "at " << at << " ms: " << speed->values[i];
        ++compared;
    }
    EXPECT_GT(compared, 500);
    EXPECT_TRUE(logFile.notes.ends_with("\r\nrun"));
}
