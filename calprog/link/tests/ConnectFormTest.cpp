// The connection dialog against the simulated ECU: identification, the definition lookup and
// load, the read test of region 0 and the password unlock.

#include "ConnectionTestSupport.h"

#include "link/BkgndForm.h"
#include "link/ConnectForm.h"
#include "link/ConnectSteps.h"
#include "link/PasswordForm.h"
#include "link/StatusWnd.h"

#include "ZinWriter.h"
#include "ecusim/EcuSimRunner.h"
#include "model/Ini.h"
#include "model/RegFunc.h"
#include "os/MessageRecorder.h"
#include "samples/DemoFiles.h"
#include "seriallink/EraseCode.h"
#include "ui/Dialogs.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <csignal>
#include <fcntl.h>
#include <fstream>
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

    std::string ecuIdentText, calIdentity;
    std::vector<int> passwordStates;
    bool checkAllFiles = false;
    std::array<uint8_t, 6> password = PasswordBytes("");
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
        status = std::make_unique<TStatusWnd>(nullptr, library);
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
    const std::string binary =
        WriteBinaryDefinition(folder.path / "test.zin", 1, /*comOk=*/true, /*logSlots=*/4);
    const std::string structured = (folder.path / "demo.zin").string();
    ASSERT_TRUE(qyr::samples::WriteDemoDefinition(structured));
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
        TConnectForm form(nullptr, ConnectOperation::Connect);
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
        TConnectForm form(nullptr, ConnectOperation::Connect);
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
    const std::string good = WriteBinaryDefinition(folder.path / "good.zin", 1, false, 0);
    const std::string garbage = (folder.path / "garbage.zin").string();
    std::ofstream(garbage) << "not a definition of any kind";
    fs::create_directories(folder.path / "folder.zin");

    // Refused before anything is looked up: the store stays without an "ECU" key.
    const std::string refused[] = {
        "ABCTEST1V1.00", "QYR\\EST1V1.00", "QYR/EST1V1.00", std::string("QYR\0EST1V1.00", 13),
        "QYRTEST1V1.0\xC1",
    };
    for (const auto& ident : refused) {
        SCOPED_TRACE(ident);
        sim.Ecu().SetIdentity(Identity(ident));
        TConnectForm form(nullptr, ConnectOperation::Connect);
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
        {"unreadable file", [&] { Install(kType, kVersion, (folder.path / "folder.zin").string()); },
         "Cannot open ZIN file: \n " + (folder.path / "folder.zin").string() + " Error: 21",
         "Cancel", 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.install();
        sim.Ecu().ClearRequests();
        qyr::model::CreateCurrentDefinition(); // a definition left from before is freed on failure
        TConnectForm form(nullptr, ConnectOperation::Connect);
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
        {ConnectOperation::Connect, "Communications library failure - Auto-connect multiple failure",
         -1},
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
        TConnectForm form(nullptr, c.operation);
        Run(form, [&] { return Shown(form, c.text); });
        ASSERT_TRUE(DrainUntil([&] { return Shown(form, c.text); }));
        EXPECT_EQ(finished, c.result);
        EXPECT_EQ(CountSent(sim.Ecu().Requests(), {0xDF, 0x05}), 130u);
        EXPECT_EQ(CountSent(sim.Ecu().Requests(), {0xDF, 0x06}), 0u);
    }
    sim.Ecu().ClearFaults();
}

TEST_F(ConnectFormTest, IdentifyOnlyHandsAllTwentyOneBytesToTheMainWindow)
{
    StartSimulator();
    Connect();
    TConnectForm form(nullptr, ConnectOperation::IdentifyOnly);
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
        {"empty stored password", PasswordBytes(""), PasswordBytes(""), NoDialog,
         {PasswordBytes("")}, 1, -1, false},
        {"typed after a wrong one", ecuPassword, wrong, TypeAb, {wrong, ecuPassword}, 1, -1,
         false},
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

        TConnectForm form(nullptr, ConnectOperation::Connect);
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
        EXPECT_EQ(Writes(log), expected);
        const auto firstWrite = std::find_if(log.begin(), log.end(), [](const LoggedRequest& r) {
            return r.kind == SimRequest::Write;
        });
        EXPECT_EQ(CountSent({log.begin(), firstWrite}, kRegionRead), 129u);
        const auto lastWrite = std::find_if(log.rbegin(), log.rend(), [](const LoggedRequest& r) {
                                   return r.kind == SimRequest::Write;
                               }).base();
        EXPECT_EQ(CountSent({lastWrite, log.end()}, kRegionRead), c.testReads);
        EXPECT_EQ(dialogs.size(), c.typed == NoDialog ? 0u : 1u);
        EXPECT_EQ(boxes.Texts(), c.typed == CancelThenNo || c.typed == CancelThenYes
                                     ? std::vector<std::string>{"Do you wish to erase the ECU "
                                                                "calibration to allow access?"}
                                     : std::vector<std::string>{});
        if (!boxes.Boxes().empty())
            EXPECT_EQ(boxes.Boxes()[0].caption, "Erase");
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
    TConnectForm form(nullptr, ConnectOperation::Connect);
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
    Child ecusim({ECUSIM_PATH, "--com", "COM1", "--ports", ports.string(), "--definition",
                  (demo / qyr::samples::DemoDefinitionName).string(), "--calibration",
                  (demo / qyr::samples::DemoCalibrationName).string(), "--no-pace", "--log",
                  log.string(), "--memory-out", memory.string()});
    ASSERT_GT(ecusim.pid, 0);
    const std::string serving = ecusim.FirstLine();
    EXPECT_NE(serving.find("serving on /dev/"), std::string::npos) << serving;
    EXPECT_NE(serving.find(" as COM1"), std::string::npos) << serving;
    portsEnv = std::make_unique<ScopedEnv>("QYR_PORTS", ports.string());

    Connect();
    {
        TConnectForm form(nullptr, ConnectOperation::Connect);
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
        lastIdentByte = lastIdentByte || line.find("\tread\tDF 14\tDF 14 00 00") != std::string::npos;
    }
    EXPECT_TRUE(lastIdentByte);
    std::ifstream image(memory, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(image)), {});
    ASSERT_EQ(bytes.size(), 8192u);
    EXPECT_EQ(bytes.substr(0x1F00, 13),
              std::string(qyr::samples::DemoEcuType) + qyr::samples::DemoEcuVersion);
}
