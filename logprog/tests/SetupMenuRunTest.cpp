// The Setup, logger and card commands in the running QyrLog, offscreen on the demo files: hidden
// entries reached by their keys and by trigger, a temporary card map, and the Tufo logger
// programmed over FTP against the loopback stand-in.
#include "logprog/shell/tests/support/TufoFtpServer.h"
#include "logprog/tests/QyrLogRunFixture.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/TufoLog.h"
#include "tools/samples/TufoSamples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using qyr::tests::Process;
using qyr::tests::ReadFile;

namespace {

// Test and program share one settings store. The tests put values into it before the run and read
// from it afterwards what the program has kept.
class SetupMenuRun : public qyr::tests::QyrLogRunFixture
{
protected:
    void SetUp() override
    {
        // The base comes first, because the path below is built from its folder. RunWith hands the
        // program the same registry.db.
        QyrLogRunFixture::SetUp();
        // The test writes the program's store before the run (its login, its current setup).
        setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
    }
    void TearDown() override
    {
        // The variable belongs to the whole test process, so it is taken away again before a later
        // test could use this store.
        unsetenv("QYR_REGISTRY");
        QyrLogRunFixture::TearDown();
    }
    // RunScript with further environment entries.
    std::optional<int> RunWith(const std::string& script, const std::vector<std::string>& extra)
    {
        // The unnamed stream is destroyed at the end of the statement, so the script is written
        // out and closed before the program starts.
        std::ofstream(folder / "script") << script;
        std::vector<std::string> environment = {"QT_QPA_PLATFORM=offscreen",
                                                "QYR_REGISTRY=" + (folder / "registry.db").string(),
                                                "QYR_PROGRAM_DIR=" + (folder / "program").string(),
                                                "QYR_UI_SCRIPT=" + (folder / "script").string(),
                                                "QYR_UI_LOG=" + (folder / "log").string(),
                                                "XDG_RUNTIME_DIR=" + sockets.String()};
        environment.insert(environment.end(), extra.begin(), extra.end());
        Process program({(folder / "program" / "QyrLog").string()}, environment);
        // An empty result means the program didn't start, and a number is its exit code. Callers
        // compare with 0, which fails for both an empty result and any other code.
        if (!program.Started())
            return std::nullopt;
        return program.Wait();
    }
    std::string Log() const { return ReadFile(folder / "log"); }
};

TEST_F(SetupMenuRun, OpenSetupEnablesTheMathsCommands)
{
    WriteDemo();
    const std::string setup = (folder / "demo" / qyr::samples::DemoSetupName).string();
    // The first dump is taken before a logger is chosen or a setup opened, the second after the
    // editor was left with Cancel. Opening alone has to enable the command, without a save.
    ASSERT_EQ(RunScript("dump " + (folder / "before").string() +
                        "\n"
                        "trigger LoggerZoki\n"
                        "trigger SOpen\n"
                        "file " +
                        setup +
                        "\n"
                        "form TSetupEditor Cancel\n"
                        "dump " +
                        (folder / "dump").string() +
                        "\n"
                        "quit\n"),
              0);
    EXPECT_TRUE(Lines("error", "log").empty()) << Log();
    const auto before = ReadFile(folder / "before");
    EXPECT_NE(before.find("MathsCreate1|&Create...||enabled=0"), std::string::npos) << before;
    const auto after = DumpLines("MathsCreate1|");
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].find("enabled=1"), std::string::npos) << after[0];
    std::string stored;
    // With false as the last argument the value is read into stored, and with true, as in the
    // tests below, it is written. The file opened last must be the first entry of the list.
    qyr::logmodel::RegString(qyr::logmodel::ProgramName, "MRUList\\Setup", "SRO1", stored, false);
    EXPECT_EQ(stored, setup);
}

TEST_F(SetupMenuRun, EraseCardAnsweredNoLeavesTheCard)
{
    fs::create_directories(folder / "cards");
    fs::create_directories(folder / "card");
    // The card map is a folder with one entry for each card. "D" is a link to the folder that
    // plays the card, and QYR_CARDS names the map for this run.
    fs::create_symlink(folder / "card", folder / "cards" / "D");
    std::vector<char> image(8192);
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i * 7);
    std::ofstream(folder / "card" / "ZokiLog.stf", std::ios::binary)
        .write(image.data(), std::streamsize(image.size()));
    // The same command is given for two loggers. The first asks and is answered No. The second
    // can't erase cards and only reports that, so its box has nothing but OK.
    ASSERT_EQ(RunWith("trigger LoggerZoki\n"
                      "trigger EraseCard1\n"
                      "box No\n"
                      "trigger LoggerXune\n"
                      "trigger EraseCard1\n"
                      "box OK\n"
                      "quit\n",
                      {"QYR_CARDS=" + (folder / "cards").string()}),
              0);
    const std::string log = Log();
    EXPECT_TRUE(Lines("error", "log").empty()) << log;
    EXPECT_NE(log.find("Erasing the card in slot 0 will erase all data on it. Are you sure?"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Cannot erase the card for this logger type"), std::string::npos) << log;
    std::ifstream in(folder / "card" / "ZokiLog.stf", std::ios::binary);
    // Comparing the whole contents covers the length too: a shortened file fails as well as a
    // changed one.
    EXPECT_EQ(std::vector<char>(std::istreambuf_iterator<char>(in), {}), image);
}

TEST_F(SetupMenuRun, ProgramTheTufoOverFtp)
{
    const std::string password = "run-Secret-77";
    qyr::logtest::TufoFtpServer server(folder, "runner", password);
    // Port 0 means the server isn't listening. The login below needs the real port, so the server
    // has to be up before the login is saved.
    ASSERT_NE(server.Port(), 0) << server.Error();
    const std::string setup = (folder / "Tufo.stu").string();
    ASSERT_TRUE(qyr::samples::WriteVelmoraTree(
        qyr::samples::TufoSetupTree(6, {{"Speed", 1, 0, 0x0102}, {"Revs", 0}}), setup));
    qyr::logmodel::TufoLogin login;
    login.host = "127.0.0.1";
    login.port = server.Port();
    login.user = "runner";
    login.password = password;
    ASSERT_TRUE(qyr::logmodel::SaveTufoLogin(login));
    std::string current = setup;
    // The script opens no setup, so the program has to find the current one in the store.
    // RegString takes its value by reference, hence the separate non-const copy.
    qyr::logmodel::RegString(qyr::logmodel::ProgramName, "MRUList\\Setup", "SRO1", current, true);

    ASSERT_EQ(RunScript("trigger LoggerTufo\n"
                        "trigger SProgram\n"
                        "box Yes\n"
                        "let TTufoFTP 60000\n"
                        "quit\n"),
              0);
    const std::string log = Log();
    EXPECT_TRUE(Lines("error", "log").empty()) << log;
    // The whole list is compared, so order and number count: both setup files are stored before
    // the old log is deleted, and nothing else is sent.
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"STOR Tufo.stu", "STOR Velmora.stu", "DELE TufoLog.stf"}))
        << log;
    EXPECT_EQ(server.Commands(),
              (std::vector<std::string>{"STOR Tufo.stu", "STOR Velmora.stu", "DELE TufoLog.stf"}));
    // Velmora.stu on the server is the user's setup byte for byte, while Tufo.stu is the file of
    // that name in the program folder.
    EXPECT_EQ(ReadFile(server.Root() / "Velmora.stu"), ReadFile(setup));
    EXPECT_EQ(ReadFile(server.Root() / "Tufo.stu"), ReadFile(folder / "program" / "Tufo.stu"));
    // The password is in the owner-only file only: not in the log, not in the store.
    EXPECT_EQ(log.find(password), std::string::npos);
    const fs::path store = folder / "store.txt";
    // After -c, bash takes the further arguments as $0, $1 and $2. The paths thus never become
    // part of the command text, and spaces in them do no harm. The shell is needed only for the
    // redirection.
    Process registry({"/bin/bash", "-c", "\"$0\" --store \"$1\" dump > \"$2\"",
                      (bin / "qyrreg").string(), (folder / "registry.db").string(), store.string()},
                     {});
    ASSERT_TRUE(registry.Started());
    ASSERT_EQ(registry.Wait(), 0);
    const std::string settings = ReadFile(store);
    // Finding the user name proves that the dump does contain the login. Without that, the missing
    // password would prove nothing.
    EXPECT_NE(settings.find("runner"), std::string::npos) << settings;
    EXPECT_EQ(settings.find(password), std::string::npos) << settings;
    EXPECT_EQ(ReadFile(folder / "tufo-password"), password);
}

} // namespace

// Setup > Open started in the program's setup folder though the current setup lies in the demo
// folder, and File > Import in the program folder: each starts where the user's files are.
TEST_F(SetupMenuRun, SetupOpenAndImportStartBesideTheUsersFiles)
{
    WriteDemo();
    const std::string demo = (folder / "demo").string();
    std::string setup = (folder / "demo" / qyr::samples::DemoSetupName).string();
    std::string data = demo;
    qyr::logmodel::RegString(qyr::logmodel::ProgramName, "MRUList\\Setup", "SRO1", setup, true);
    qyr::logmodel::RegString(qyr::logmodel::ProgramName, "Dir", "Data", data, true);
    // Both dialogs are cancelled, since only the folder they start in is of interest and the log
    // records it with each dialog.
    ASSERT_EQ(RunScript("trigger SOpen\n"
                        "file cancel\n"
                        "trigger FileImport\n"
                        "file cancel\n"
                        "quit\n"),
              0);
    const auto files = Lines("file", "log");
    // The loop runs over the logged dialogs but also indexes the two cases, so the number must be
    // exactly 2 before it starts.
    ASSERT_EQ(files.size(), 2u) << Log();
    // file|title|filter|index|folder|name|answer
    const struct
    {
        const char* title;
        std::string folder;
    } cases[] = {{"Open logger setup", demo}, {"Open", demo}};
    for (size_t i = 0; i < files.size(); ++i) {
        ASSERT_GE(files[i].size(), 5u) << Log();
        EXPECT_EQ(files[i][1], cases[i].title);
        // The logged folder is normalised as text, without touching the disk, so that a "." or
        // ".." in it doesn't count as a difference.
        EXPECT_EQ(fs::path(files[i][4]).lexically_normal(), fs::path(cases[i].folder))
            << files[i][1];
    }
}
