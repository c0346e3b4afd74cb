// The Tufo uploader and its FTP client against the loopback stand-in of the logger.
#include "logprog/shell/TTufoFTP.h"

#include "common/components/tests/Screenshot.h"
#include "logprog/shell/tests/support/TufoFtpServer.h"

#include "logprog/model/DataAccess.h"
#include "logprog/model/RegFunc.h"
#include "logprog/model/VelmoraImport.h"
#include "platform/os/MessageRecorder.h"
#include "platform/os/OwnerOnlyFile.h"
#include "platform/os/WholeFile.h"
#include "platform/ui/Dialogs.h"
#include "testsupport/TestFolder.h"
#include "tools/samples/TufoSamples.h"

#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace qyr::logshell {
namespace {

namespace fs = std::filesystem;
using logmodel::TufoClient;
using logmodel::TufoLogin;
using logtest::TufoFtpServer;
using os::MsgAnswer;

constexpr char User[] = "tester";
// An unusual text, so that a hit when the store or the server's journal is searched means the
// password itself and no chance match.
constexpr char Password[] = "s3cret-Pw";

// An existing file is replaced. The stream is a temporary that closes at the end of the statement,
// so the bytes can be read back as soon as this returns.
void WriteBytes(const fs::path& file, const std::vector<uint8_t>& bytes)
{
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> Bytes(const fs::path& file)
{
    return os::ReadWholeFile(file.string()).bytes;
}

// A port nobody listens on: bound for a moment, then let go.
int FreePort()
{
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still 0, which lets the system pick a free one; getsockname then
    // tells which it was.
    bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t size = sizeof address;
    getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
    close(fd);
    return ntohs(address.sin_port);
}

// Shared by the client tests and the window tests, which use it under two alias names to form
// separate suites. It sets up a folder and a settings store, but no server: a test that needs one
// calls StartServer, and one that wants an unreachable logger leaves it out.
class TufoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = fs::path(::testing::TempDir()) /
                 ("tufoftp_" + std::to_string(getpid()) + "_" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder);
        fs::create_directories(folder / "program");
        // Set before anything reads a setting. The password file is placed in the same folder, as
        // the login test checks, so the user's own login is left alone.
        setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
        ASSERT_TRUE(logmodel::LoadVelmora());
    }
    void TearDown() override
    {
        ui::SetFileDialogHook({});
        // The server works in a folder below this one, so it is ended before the folder is
        // removed. The file dialog hook goes first because it may hold references to locals of the
        // finished test.
        server.reset();
        logmodel::FreeVelmora();
        unsetenv("QYR_REGISTRY");
        qyr::tests::RemoveTestFolder(folder);
    }

    // With the default of -1 transfers run to their end; a count of bytes makes the server stop
    // sending after that many. A port of 0 means it could not start, and its error text is shown.
    void StartServer(long stallAfter = -1)
    {
        server = std::make_unique<TufoFtpServer>(folder, User, Password, stallAfter);
        ASSERT_NE(server->Port(), 0) << server->Error();
    }
    TufoLogin Login() const
    {
        TufoLogin login;
        login.host = "127.0.0.1";
        // The port is read at the moment of the call, so a login meant for the server has to be
        // made after StartServer. Without a server it points to a port where a connection is
        // refused.
        login.port = server ? server->Port() : FreePort();
        login.user = User;
        login.password = Password;
        return login;
    }
    std::string TufoSetup(const char* name = "setup.stu")
    {
        const std::string file = (folder / name).string();
        EXPECT_TRUE(samples::WriteVelmoraTree(
            samples::TufoSetupTree(5, {{"Speed", 0}, {"Revs", 1}, {"Temp", 2}}), file));
        return file;
    }
    // Runs the window modally, as the main window does; the job starts from its timer.
    int Run(TTufoFTP& window)
    {
        window.SetLogin(Login());
        // Ten milliseconds instead of the window's own delay, so the job starts almost at once
        // after the window opens.
        window.ConnectTimer()->setInterval(10);
        return ui::ExecModal(window);
    }
    bool NoPasswordIn(const std::vector<std::string>& texts)
    {
        // Looks for the password anywhere inside a line, so it is also found as the argument of a
        // command.
        for (const std::string& text : texts)
            if (text.find(Password) != std::string::npos)
                return false;
        return true;
    }

    fs::path folder;
    std::unique_ptr<TufoFtpServer> server;
};

using TufoClientFtp = TufoFixture;

TEST_F(TufoClientFtp, TransfersDeletesAndSendsCommands)
{
    StartServer();
    TufoClient client(Login());
    std::vector<int64_t> moved;
    client.SetProgress([&](int64_t done, int64_t) { moved.push_back(done); });
    ASSERT_TRUE(client.Connect()) << client.Error();
    std::vector<uint8_t> payload(300000);
    // The conversion keeps the low 8 bits: i = 8 gives 255, and i = 9 gives 286, stored as 30.
    // Neighbouring bytes differ, so a shifted or missing stretch shows up unless it is a multiple
    // of 256 bytes long.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 31 + 7);
    WriteBytes(folder / "local.bin", payload);
    ASSERT_TRUE(client.Upload((folder / "local.bin").string(), "Remote.bin")) << client.Error();
    EXPECT_EQ(Bytes(server->Root() / "Remote.bin"), payload);
    // Progress reports the bytes moved so far, not the size of each step, so the last report
    // equals the whole size.
    EXPECT_EQ(moved.back(), int64_t(payload.size()));
    ASSERT_TRUE(client.Download("Remote.bin", (folder / "back.bin").string()));
    EXPECT_EQ(Bytes(folder / "back.bin"), payload);
    EXPECT_TRUE(client.Command("TIME12:00:00")) << client.Error();
    EXPECT_TRUE(client.Delete("Remote.bin"));
    EXPECT_FALSE(fs::exists(server->Root() / "Remote.bin"));
    // A failed download (the client asks for the size first) leaves the earlier local file as
    // it was.
    EXPECT_FALSE(client.Download("Remote.bin", (folder / "back.bin").string()));
    EXPECT_EQ(client.Error(), "Remote file not found");
    EXPECT_EQ(Bytes(folder / "back.bin"), payload);
    EXPECT_FALSE(client.Delete("Remote.bin"));
    EXPECT_FALSE(client.Error().empty());
    client.Disconnect();
    // The second DELE is listed although it failed, but there is no second RETR: that download
    // ended at the question for the size and never asked for the data.
    EXPECT_EQ(server->Commands(),
              (std::vector<std::string>{"STOR Remote.bin", "RETR Remote.bin", "TIME12:00:00",
                                        "DELE Remote.bin", "DELE Remote.bin"}));
    // Active transfers: the client offers its own port.
    bool active = false;
    // rfind with position 0 can match only at the start of the line, so it serves as a "starts
    // with" test. PORT and EPRT are the FTP commands by which a client names the port the server
    // should connect to.
    for (const std::string& line : server->Journal())
        active = active || line.rfind("EPRT", 0) == 0 || line.rfind("PORT", 0) == 0;
    EXPECT_TRUE(active);
}

TEST_F(TufoClientFtp, WrongLoginFailsWithoutTellingThePassword)
{
    StartServer();
    TufoLogin login = Login();
    login.password = "not-it";
    TufoClient client(login);
    EXPECT_FALSE(client.Connect());
    EXPECT_FALSE(client.Error().empty());
    EXPECT_EQ(client.Error().find("not-it"), std::string::npos);
    // The login is taken while the server still runs, so it holds the port that was really in use.
    // Once the server is stopped, the connection itself fails, not the password.
    TufoClient nobody(Login());
    server->Stop();
    EXPECT_FALSE(nobody.Connect());
}

TEST_F(TufoClientFtp, LoginFromSettingsAndOwnerOnlyFile)
{
    // Nothing has been stored yet, so this shows the values used without settings; 21 is the
    // standard FTP control port.
    const TufoLogin defaults = logmodel::LoadTufoLogin();
    EXPECT_EQ(defaults.user, "ZelkSoftware");
    EXPECT_EQ(defaults.port, 21);
    TufoLogin login = Login();
    ASSERT_TRUE(logmodel::SaveTufoLogin(login));
    const TufoLogin loaded = logmodel::LoadTufoLogin();
    // Comparing all four fields at once shows that the password, kept in its own file, is joined
    // again with the parts from the settings.
    EXPECT_EQ(std::tuple(loaded.host, loaded.port, loaded.user, loaded.password),
              std::tuple(login.host, login.port, login.user, login.password));
    const std::string path = logmodel::TufoPasswordPath();
    EXPECT_EQ(path, (folder / "tufo-password").string());
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: reading and writing for the
    // owner, nothing for group and others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing of the password in the store, whichever way it is read.
    const auto store = Bytes(folder / "registry.db");
    // The raw bytes of the store are searched rather than its entries, so the password would be
    // found under any key.
    const std::string text(store.begin(), store.end());
    EXPECT_EQ(text.find(Password), std::string::npos);
    // A file others may read is not used: the default answers.
    chmod(path.c_str(), 0640);
    EXPECT_EQ(logmodel::LoadTufoLogin().password, "Kq7vRmz");
}

using TTufoFTPJobs = TufoFixture;

TEST_F(TTufoFTPJobs, ProgramSendsBothSetupsAndDeletesTheLog)
{
    StartServer();
    const std::string setup = TufoSetup();
    // The first turn deletes a log that is there; the second finds none. Both must succeed without
    // a message, so a failed delete does not fail this job.
    for (bool logPresent : {true, false}) {
        if (logPresent)
            WriteBytes(server->Root() / "TufoLog.stf", {1, 2, 3});
        TTufoFTP window((folder / "program").string());
        ASSERT_TRUE(window.PrepareProgram(setup));
        // A new recorder for each turn, so a message from the first cannot be counted in the
        // second.
        os::MessageRecorder boxes;
        EXPECT_EQ(Run(window), QDialog::Accepted) << logPresent;
        EXPECT_TRUE(boxes.Texts().empty()) << logPresent;
        // Two files go out: a Tufo.stu that the window writes into the program folder, and the
        // chosen setup, sent byte for byte under the name Velmora.stu.
        EXPECT_EQ(Bytes(server->Root() / "Tufo.stu"), Bytes(folder / "program" / "Tufo.stu"));
        EXPECT_EQ(Bytes(server->Root() / "Velmora.stu"), Bytes(setup));
        EXPECT_FALSE(fs::exists(server->Root() / "TufoLog.stf"));
        EXPECT_EQ(window.Whappenin()->text(), QStringLiteral("Deleting log file"));
    }
    const std::vector<std::string> once = {"STOR Tufo.stu", "STOR Velmora.stu", "DELE TufoLog.stf"};
    std::vector<std::string> twice = once;
    twice.insert(twice.end(), once.begin(), once.end());
    // The server keeps its list across both turns. The second run sends the same three commands,
    // the delete included, although there is no log to remove.
    EXPECT_EQ(server->Commands(), twice);
    EXPECT_EQ(
        Bytes(folder / "program" / "Tufo.stu"),
        (std::vector<uint8_t>{5, 0, 3, 0, 3, 16, 0, 0, 0, 0, 32, 0, 0, 0, 0, 64, 0, 0, 0, 0}));
}

TEST_F(TTufoFTPJobs, PrepareProgramRefusesASetupWithoutLoggerItem)
{
    TTufoFTP window((folder / "program").string());
    EXPECT_FALSE(window.PrepareProgram((folder / "absent.stu").string()));
}

TEST_F(TTufoFTPJobs, TimeJobSendsTheClock)
{
    StartServer();
    TTufoFTP window((folder / "program").string());
    window.PrepareTimeSet();
    std::tm local{};
    // tm counts years from 1900 and months from 0, so month 11 is December and the date is sent as
    // 14/12/2026. With tm_isdst at -1, mktime works out daylight saving itself, which makes the
    // local time come out as given in any time zone.
    local.tm_year = 2026 - 1900, local.tm_mon = 11, local.tm_mday = 14;
    local.tm_hour = 9, local.tm_min = 5, local.tm_sec = 7, local.tm_isdst = -1;
    const auto when = std::chrono::system_clock::from_time_t(mktime(&local));
    // The clock always returns the same moment, so the time sent does not depend on how long
    // connecting takes. Hours, minutes and seconds are padded to two digits: 9:5:7 goes out as
    // 09:05:07.
    window.SetClock([when] { return when; });
    os::MessageRecorder boxes;
    EXPECT_EQ(Run(window), QDialog::Accepted);
    EXPECT_EQ(window.Animation(), QStringLiteral("find computer"));
    EXPECT_EQ(server->Commands(),
              (std::vector<std::string>{"TIME09:05:07", "DATE14/12/2026", "DELE TufoLog.stf"}));
    EXPECT_TRUE(boxes.Texts().empty());
}

TEST_F(TTufoFTPJobs, ReadJobDownloadsAndConverts)
{
    StartServer();
    // The read job fetches the setup before the log, so both have to be on the server.
    fs::copy_file(TufoSetup(), server->Root() / "Velmora.stu");
    WriteBytes(server->Root() / "TufoLog.stf",
               samples::TufoRawLog({}, 3, 5, 4, [](int i, int64_t n) { return uint16_t(i + n); },
                                   {{2, 1}}));
    const std::string target = (folder / "read.stf").string();
    std::vector<QString> asked;
    // The return type is stated because the body returns a plain QString, while the hook has to
    // give an optional in which empty means cancelled.
    ui::SetFileDialogHook([&](ui::FileDialog& dialog, QFileDialog&) -> std::optional<QString> {
        asked.push_back(dialog.ShownTitle() + u'|' + dialog.Filter() + u'|' + dialog.FileName());
        return QString::fromStdString(target);
    });
    TTufoFTP window((folder / "program").string());
    window.PrepareRead((folder / "data").string(), false);
    os::MessageRecorder boxes;
    // Queued before the window runs, because the question appears during the job. The Yes is what
    // lets the DELE follow the two downloads.
    boxes.Answer(MsgAnswer::Yes);
    EXPECT_EQ(Run(window), QDialog::Accepted);
    EXPECT_EQ(asked,
              std::vector<QString>{QStringLiteral(
                  "Select destination for file read from logger|Data Files (*.stf)|*.stf|")});
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Delete log file and reset logger?"});
    EXPECT_EQ(server->Commands(), (std::vector<std::string>{"RETR Velmora.stu", "RETR TufoLog.stf",
                                                            "DELE TufoLog.stf"}));
    // The downloaded log and setup are kept in the program folder as well, next to the converted
    // file the user chose.
    EXPECT_TRUE(fs::exists(folder / "program" / "TufoLog.bin"));
    EXPECT_TRUE(fs::exists(folder / "program" / "TufoRawSetup.raw"));
    logmodel::SessionHandle s = logmodel::DefaultSession;
    // Opens the converted file and reads values from it, so the test covers the conversion and not
    // just the arrival of the bytes.
    ASSERT_TRUE(logmodel::vlm::OpenSession(target, s));
    ASSERT_TRUE(logmodel::vlm::OpenItem(21, 0, s));
    int32_t runTime = 0;
    logmodel::vlm::GetI32(1018, runTime, s);
    EXPECT_EQ(runTime, 4000);
    EXPECT_EQ(logmodel::vlm::GetItemCount(137, s), 1);
    logmodel::vlm::CloseSession(s);

    // Cancelling the destination ends the job before anything is read.
    ui::SetFileDialogHook([](ui::FileDialog&, QFileDialog&) { return std::optional<QString>(); });
    TTufoFTP again((folder / "program").string());
    again.PrepareRead((folder / "data").string(), false);
    EXPECT_EQ(Run(again), QDialog::Rejected);
    // Still the three commands of the first job: the second one was rejected before it sent any.
    EXPECT_EQ(server->Commands().size(), 3u);
}

TEST_F(TTufoFTPJobs, NoLoggerOffersRetry)
{
    TTufoFTP window((folder / "program").string());
    window.PrepareTimeSet();
    os::MessageRecorder boxes;
    // Answers are used in order. Yes leads to a second attempt, which fails as well and asks
    // again; No then ends the job, so the same question is expected twice.
    boxes.Answer(MsgAnswer::Yes);
    boxes.Answer(MsgAnswer::No);
    EXPECT_EQ(Run(window), QDialog::Rejected);
    const std::string retry =
        "Could not connect to client. Check network cable is plugged in to PC and Tufo. Retry?";
    EXPECT_EQ(boxes.Texts(), (std::vector<std::string>{retry, retry}));
    EXPECT_EQ(boxes.Boxes()[0].buttons, os::MsgButtons::YesNo);
}

TEST_F(TTufoFTPJobs, StalledTransferFailsAfterTheLimit)
{
    // The server stops after 4096 bytes, while the setup it is to send has 100000, so the transfer
    // can never finish.
    StartServer(4096);
    WriteBytes(server->Root() / "Velmora.stu", std::vector<uint8_t>(100000, 1));
    ui::SetFileDialogHook([&](ui::FileDialog&, QFileDialog&) {
        return std::optional<QString>(QString::fromStdString((folder / "read.stf").string()));
    });
    // Stands for a copy from an earlier read, with content that cannot be mistaken for the ones
    // the server sends.
    WriteBytes(folder / "program" / "TufoRawSetup.raw", {7, 7, 7});
    TTufoFTP window((folder / "program").string());
    window.PrepareRead(folder.string(), false);
    // A limit no real wait reaches, on a stall clock that runs as the real one does until the bar
    // shows every byte the logger sends, then leaps past it: the stall is called there, however
    // slowly the machine moved the bytes before, and only the stall clock can call it.
    window.SetStallLimit(std::chrono::hours(1));
    // Set by the progress handler and read by the stall clock, which both hold it by reference, so
    // it has to outlive the window's run.
    std::atomic<bool> allSent{false};
    window.SetStallClock([&] {
        // The leap of two hours is longer than the limit of one, so the first look at the clock
        // after the last byte already finds the limit passed.
        return std::chrono::steady_clock::now() +
               (allSent ? std::chrono::hours(2) : std::chrono::hours(0));
    });
    QObject::connect(window.ProgressBar(), &QProgressBar::valueChanged, &window,
                     [&](int value) { allSent = allSent || value == 4096; });
    os::MessageRecorder boxes;
    EXPECT_EQ(Run(window), QDialog::Rejected);
    EXPECT_TRUE(allSent);
    EXPECT_EQ(window.ProgressBar()->value(), 4096);
    EXPECT_EQ(boxes.Texts(),
              std::vector<std::string>{"Error downloading file: The logger stopped answering"});
    // The half-read copy never replaced the earlier one.
    EXPECT_EQ(Bytes(folder / "program" / "TufoRawSetup.raw"), (std::vector<uint8_t>{7, 7, 7}));
    EXPECT_FALSE(window.isVisible());
}

TEST_F(TTufoFTPJobs, FirmwareUploadShownMidTransfer)
{
    StartServer();
    // Six mebibytes, 6291456 bytes, give the bar many values between empty and full, and the
    // screenshot needs one of those.
    std::vector<uint8_t> firmware(6 * 1024 * 1024, 0x5A);
    WriteBytes(folder / "program" / "Tufo.exe", firmware);
    TTufoFTP window((folder / "program").string());
    window.PrepareFirmware();
    bool shot = false;
    QObject::connect(window.ProgressBar(), &QProgressBar::valueChanged, &window, [&](int value) {
        // Takes a single picture, at the first value strictly between 0 and the maximum, so
        // neither the start nor the finished bar is shown.
        if (!shot && value > 0 && value < window.ProgressBar()->maximum()) {
            shot = true;
            EXPECT_EQ(window.Whappenin()->text(), QStringLiteral("Sending Tufo firmware"));
            WriteScreenshot(window, QStringLiteral("TufoUploaderSending"));
        }
    });
    os::MessageRecorder boxes;
    EXPECT_EQ(Run(window), QDialog::Accepted);
    EXPECT_TRUE(boxes.Texts().empty());
    EXPECT_EQ(fs::file_size(server->Root() / "Tufo.exe"), firmware.size());
    // The bar counts bytes rather than per cent, so its maximum is the size of the file, which
    // fits an int here.
    EXPECT_EQ(window.ProgressBar()->maximum(), int(firmware.size()));
    EXPECT_EQ(server->Commands(), std::vector<std::string>{"STOR Tufo.exe"});
    // The journal covers the login as well as the upload, so this also checks the line in which
    // the client gives its password.
    EXPECT_TRUE(NoPasswordIn(server->Journal()));
}

} // namespace
} // namespace qyr::logshell
