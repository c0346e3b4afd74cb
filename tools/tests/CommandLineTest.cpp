// The command-line tools as a user meets them: each run as a process over ordinary mistakes,
// checking the exit code, the message and that nothing was written or changed. Every run gets
// a fresh HOME, XDG_CONFIG_HOME and settings store, so nothing can reach the user's own.
#include "platform/os/DynamicLibrary.h"
#include "platform/os/SerialPort.h"

#include <QImage>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <set>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// FNV-1a over a file's bytes: enough to see any change.
uint64_t Checksum(const std::string& bytes)
{
    uint64_t h = 14695981039346656037ULL;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ULL;
    return h;
}

// Every entry under root: its kind and, for a file, its checksum; for a link, its target.
std::map<std::string, std::string> Snapshot(const fs::path& root)
{
    std::map<std::string, std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string name = fs::relative(e.path(), root).string();
        if (e.is_symlink())
            entries[name] = "link " + fs::read_symlink(e.path()).string();
        else if (e.is_directory())
            entries[name] = "folder";
        else
            entries[name] = "file " + std::to_string(Checksum(ReadAll(e.path())));
    }
    return entries;
}

struct Outcome
{
    int status = -1; // exit code; -1 when killed at the ceiling
    std::string out, err;
};

class CommandLineTools : public ::testing::Test
{
protected:
    void SetUp() override
    {
        base_ = fs::path(::testing::TempDir()) /
                ("tools_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(base_);
        for (const char* folder : {"root/work", "root/home", "root/config", "root/store", "out"})
            fs::create_directories(base_ / folder);
        work_ = (base_ / "root/work").string();
        env_ = {"HOME=" + (base_ / "root/home").string(),
                "XDG_CONFIG_HOME=" + (base_ / "root/config").string(),
                "QYR_REGISTRY=" + (base_ / "root/store/registry.db").string(), "PATH=/usr/bin:/bin",
                "LC_ALL=C"};
    }
    void TearDown() override
    {
        // A failed check may leave a server running; it must not outlive the test.
        for (pid_t pid : serving_) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        fs::remove_all(base_);
    }

    // "%name" stands for work/name in arguments and expected messages.
    std::string Expand(const std::string& text) const
    {
        std::string out;
        for (char c : text) {
            if (c == '%')
                out += work_ + "/";
            else
                out += c;
        }
        return out;
    }

    pid_t Spawn(const std::string& tool, const std::vector<std::string>& args, int outFd, int errFd)
    {
        std::vector<std::string> argv = {qyr::os::ProgramFolder() + "/" + tool};
        for (const auto& a : args)
            argv.push_back(Expand(a));
        std::vector<char*> cargv, cenv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        for (auto& e : env_)
            cenv.push_back(e.data());
        cenv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
        // Run inside the watched folder, so a file written by a relative name is seen too.
        posix_spawn_file_actions_addchdir_np(&actions, work_.c_str());
        pid_t pid = -1;
        const int rc = posix_spawn(&pid, cargv[0], &actions, nullptr, cargv.data(), cenv.data());
        posix_spawn_file_actions_destroy(&actions);
        return rc == 0 ? pid : -1;
    }

    // Waits for the process to end, at most for the ceiling; a process still running then is
    // killed and reported as -1.
    int Wait(pid_t pid, std::chrono::seconds ceiling = std::chrono::seconds(30))
    {
        std::erase(serving_, pid);
        const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        pollfd p{fd, POLLIN, 0};
        const bool ended =
            poll(&p, 1, static_cast<int>(std::chrono::milliseconds(ceiling).count())) == 1;
        close(fd);
        if (!ended)
            kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    Outcome Run(const std::string& tool, const std::vector<std::string>& args)
    {
        const fs::path out = base_ / "out/stdout", err = base_ / "out/stderr";
        const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const pid_t pid = Spawn(tool, args, outFd, errFd);
        close(outFd);
        close(errFd);
        Outcome o;
        if (pid > 0)
            o.status = Wait(pid);
        o.out = ReadAll(out);
        o.err = ReadAll(err);
        return o;
    }

    // Runs the tool for a fixture file and expects success.
    void Make(const std::string& tool, const std::vector<std::string>& args)
    {
        const Outcome o = Run(tool, args);
        ASSERT_EQ(o.status, 0) << tool << ": " << o.err;
    }

    // Starts ecusim and returns once it says it serves (the link is made before that), with
    // what it said; -1 when it ends or stays silent instead.
    pid_t StartEcuSim(const std::vector<std::string>& args, std::string& said)
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return -1;
        const int errFd = open((base_ / "out/ecusim.err").c_str(),
                               O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        const pid_t pid = Spawn("ecusim", args, fds[1], errFd);
        close(fds[1]);
        close(errFd);
        said.clear();
        pollfd p{fds[0], POLLIN, 0};
        char buffer[256];
        while (pid > 0 && said.find('\n') == std::string::npos && poll(&p, 1, 30000) == 1) {
            const ssize_t n = read(fds[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            said.append(buffer, static_cast<size_t>(n));
        }
        close(fds[0]);
        if (pid > 0 && said.find("serving") == std::string::npos) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            said += ReadAll(base_ / "out/ecusim.err");
            return -1;
        }
        serving_.push_back(pid);
        return pid;
    }

    fs::path base_;
    std::vector<pid_t> serving_;
    std::string work_;
    std::vector<std::string> env_;
};

TEST_F(CommandLineTools, RefuseMistakesAndWriteNothing)
{
    // Fixtures: a structured file whose item 146 has two children, the same cut short, a
    // packed file and a cut copy, an empty file, a plain file, a folder, images of 10 and 8193
    // bytes.
    fs::create_directories(work_ + "/sub");
    WriteAll(work_ + "/plain.txt", "some text\n");
    WriteAll(work_ + "/empty.stf", "");
    WriteAll(work_ + "/small.bin", std::string(10, 'x'));
    WriteAll(work_ + "/big.bin", std::string(8193, 'x'));
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += "line " + std::to_string(i % 13) + "\n";
    WriteAll(work_ + "/text.txt", text);
    Make("vlmtool", {"new", "insert", "146", "2", "item", "146", "0", "value", "1002", "first",
                     "root", "save", "%tree.stf", "compress", "%text.txt", "%text.lz"});
    const std::string tree = ReadAll(work_ + "/tree.stf");
    WriteAll(work_ + "/cut.stf", tree.substr(0, tree.size() - 3));
    const std::string packed = ReadAll(work_ + "/text.lz");
    WriteAll(work_ + "/cut.lz", packed.substr(0, packed.size() / 2));
    // Bytes that do not compress are stored as they are, so any cut still decodes.
    std::string noise;
    for (uint32_t x = 1; noise.size() < 300;)
        noise += static_cast<char>((x = x * 1103515245 + 12345) >> 16);
    WriteAll(work_ + "/noise.bin", noise);
    Make("vlmtool", {"compress", "%noise.bin", "%noise.lz"});
    WriteAll(work_ + "/cutstored.lz", ReadAll(work_ + "/noise.lz").substr(0, 200));
    Make("qyrsamples", {"%demo", "%demo/registry.db"});
    WriteAll(work_ + "/cycle.txt",
             "# warm-up, then out of the map\n0 900 35 2 20\n5 9000 80 50 90\n");

    const struct
    {
        const char* tool;
        std::vector<std::string> args;
        int status;
        bool onStdout; // the message goes to standard output (help), else to standard error
        const char* message;
    } cases[] = {
        // A folder where a file belongs: the system's reason, for every file argument.
        {"vlmtool", {"compress", "%sub", "%out.lz"}, 1, false, "cannot read %sub: Is a directory"},
        {"vlmtool", {"decompress", "%sub", "%out"}, 1, false, "cannot read %sub: Is a directory"},
        {"vlmtool", {"new", "data", "%sub"}, 1, false, "cannot read %sub: Is a directory"},
        {"vlmtool", {"open", "%sub", "dump"}, 1, false, "cannot read %sub: Is a directory"},
        {"vlmtool", {"new", "save", "%sub"}, 1, false, "cannot write %sub: Is a directory"},
        {"ecusim", {"--image", "%sub"}, 1, false, "cannot read %sub: Is a directory"},
        {"ecusim", {"--ecu", "%sub"}, 1, false, "cannot read %sub: Is a directory"},
        // The image is the simulator's own form; definitions are for qyrsamples to read.
        {"ecusim", {"--ecu", "%plain.txt"}, 1, false, "%plain.txt line 1: not an ECU image"},
        {"ecusim",
         {"--definition", "%demo/M4Sport.zin"},
         2,
         false,
         "--definition is read by qyrsamples now: give --ecu"},
        // Help goes to standard output and writes nothing, least of all a store.
        {"qyrsamples", {"--help"}, 0, true, "usage: qyrsamples FOLDER STORE"},
        {"qyrsamples", {"-h"}, 0, true, "--user-store installs it in your own store instead: "},
        {"qyrsamples", {"help"}, 0, true, "root/store/registry.db"},
        {"qyrsamples", {"%demo"}, 2, false, "or give --user-store for your own"},
        {"qyrsamples", {"--bogus", "%demo", "%store.db"}, 2, false, "unknown option --bogus"},
        {"qyrsamples",
         {"%plain.txt", "%store.db"},
         1,
         false,
         "cannot use %plain.txt: Not a directory"},
        {"qyrsamples", {"%demo", "%sub"}, 1, false, "cannot use %sub as the settings store"},
        // An index past the end is refused before the library picks the last child.
        {"vlmtool",
         {"open", "%tree.stf", "delete-item", "146", "9", "save", "%out.stf"},
         1,
         false,
         "item 146 has 2 children; index 9 is out of range"},
        {"vlmtool",
         {"open", "%tree.stf", "delete-item", "7", "0", "save", "%out.stf"},
         1,
         false,
         "item 7 has 0 children; index 0 is out of range"},
        // Values that do not fit their identifier.
        {"vlmtool",
         {"new", "value", "1015", "99999999999", "save", "%out.stf"},
         1,
         false,
         "value out of range for identifier 1015 (2 bytes, 0..65535)"},
        {"vlmtool",
         {"new", "value", "1015", "-1", "save", "%out.stf"},
         1,
         false,
         "value out of range for identifier 1015 (2 bytes, 0..65535)"},
        {"vlmtool",
         {"new", "value", "1018", "0x100000000", "save", "%out.stf"},
         1,
         false,
         "value out of range for identifier 1018 (4 bytes, 0..4294967295)"},
        {"vlmtool",
         {"new", "value", "1015", "12abc", "save", "%out.stf"},
         1,
         false,
         "not a number: 12abc"},
        {"vlmtool",
         {"new", "value", "1015", "hex:010203", "save", "%out.stf"},
         1,
         false,
         "too many bytes for identifier 1015 (2 bytes)"},
        {"vlmtool",
         {"new", "value", "999", "1", "save", "%out.stf"},
         1,
         false,
         "999 is not a value identifier"},
        {"vlmtool",
         {"new", "insert", "5", "0", "save", "%out.stf"},
         1,
         false,
         "count 0 is out of range (1..65535)"},
        {"vlmtool",
         {"new", "item", "five", "save", "%out.stf"},
         1,
         false,
         "type is not a number: five"},
        // The whole line is checked before anything runs.
        {"vlmtool",
         {"compress", "%plain.txt", "%out.lz", "extra"},
         2,
         false,
         "unknown command extra"},
        {"vlmtool",
         {"compress", "%plain.txt", "%out.lz", "open", "%missing.stf"},
         1,
         false,
         "cannot read %missing.stf: No such file or directory"},
        {"vlmtool",
         {"new", "save", "%out.stf", "save", "%nowhere/out.stf"},
         1,
         false,
         "cannot write %nowhere/out.stf: No such file or directory"},
        {"vlmtool",
         {"new", "save", "%out.stf", "save", "%plain.txt/out.stf"},
         1,
         false,
         "cannot write %plain.txt/out.stf: Not a directory"},
        {"vlmtool", {"new", "save"}, 2, false, "save: missing argument"},
        // A cut or foreign packed file is refused, and nothing is written.
        {"vlmtool",
         {"decompress", "%cut.lz", "%out.txt"},
         1,
         false,
         "%cut.lz is cut short or damaged"},
        {"vlmtool",
         {"decompress", "%cutstored.lz", "%out.bin"},
         1,
         false,
         "%cutstored.lz is cut short or damaged: the block's stored size (300 bytes) does not "
         "match the 191 bytes it decodes to"},
        {"vlmtool",
         {"decompress", "%plain.txt", "%out.txt"},
         1,
         false,
         "%plain.txt was not written by vlmtool compress"},
        // Each failure on one line naming the file and what is wrong with it.
        {"vlmtool",
         {"open", "%empty.stf"},
         1,
         false,
         "vlmtool: open: %empty.stf is empty, not a structured file\n"},
        {"vlmtool", {"open", "%cut.stf"}, 1, false, "vlmtool: open: %cut.stf is cut short"},
        {"vlmtool",
         {"open", "%plain.txt"},
         1,
         false,
         "vlmtool: open: %plain.txt is not a file the library reads"},
        {"vlmtool",
         {"open", "%nowhere/a.stf"},
         1,
         false,
         "vlmtool: open: cannot read %nowhere/a.stf: No such file or directory\n"},
        {"vlmtool", {"--help"}, 0, true, "usage: vlmtool COMMAND"},
        // ecusim: a port map it cannot use ends it; the memory bounds hold.
        {"ecusim",
         {"--ports", "%plain.txt"},
         1,
         false,
         "cannot use %plain.txt as the port-map folder: Not a directory"},
        {"ecusim",
         {"--ports", "%nowhere/ports"},
         1,
         false,
         "cannot use %nowhere/ports as the port-map folder: No such file or directory"},
        {"ecusim", {"--help"}, 0, true, "--little-endian"},
        {"ecusim", {"--help"}, 0, true, "--no-pace"},
        {"ecusim", {"--help"}, 0, true, "Ctrl-C"},
        {"ecusim", {"--bogus"}, 2, false, "ecusim: unknown option --bogus"},
        {"ecusim", {"--at"}, 2, false, "--at needs a value"},
        {"ecusim", {"--at", "ten"}, 2, false, "--at: not a number: ten"},
        {"ecusim",
         {"--image", "%small.bin", "--at", "8192"},
         2,
         false,
         "--at 8192 is outside the memory (0..8191)"},
        {"ecusim", {"--image", "%big.bin"}, 1, false, "does not fit"},
        {"ecusim",
         {"--image", "%small.bin", "--at", "8183"},
         1,
         false,
         "10 bytes from 8183 pass the end of the 8192-byte memory"},
        {"ecusim", {"--com", "../COM1"}, 2, false, "the port name must be COM and a number"},
        {"ecusim", {"--log-table", "8190", "4"}, 2, false, "does not fit the memory"},
        // The engine needs an image for its addresses, and a cycle it can drive.
        {"ecusim", {"--engine"}, 2, false, "ecusim: --engine needs --ecu"},
        {"ecusim", {"--engine-cycle", "%cycle.txt"}, 2, false, "--engine needs --ecu"},
        {"ecusim",
         {"--engine", "--engine-speed", "200"},
         2,
         false,
         "--engine-speed 200 is outside 0.1..100"},
        {"ecusim", {"--engine", "--engine-speed", "0.05"}, 2, false, "outside 0.1..100"},
        {"ecusim", {"--engine-speed", "fast"}, 2, false, "--engine-speed: not a number: fast"},
        {"ecusim", {"--help"}, 0, true, "--engine-cycle FILE"},
        {"ecusim",
         {"--ecu", "%demo/M4Sport.ecu", "--engine-cycle", "%cycle.txt"},
         1,
         false,
         "ecusim: %cycle.txt line 3: engine speed 9000 is outside the map's 500..8000"},
        // qyrlogdata: the line is checked first; a file that is no data file is named.
        {"qyrlogdata", {"--help"}, 0, true, "usage: qyrlogdata FILE COMMAND"},
        {"qyrlogdata", {"%tree.stf"}, 2, false, "name a command"},
        {"qyrlogdata", {"%tree.stf", "lap"}, 2, false, "unknown command lap"},
        {"qyrlogdata", {"%tree.stf", "laps", "1"}, 2, false, "unknown argument 1"},
        {"qyrlogdata",
         {"%tree.stf", "value", "RPM"},
         2,
         false,
         "value needs a channel name and at least one time in ms"},
        {"qyrlogdata", {"%tree.stf", "value", "RPM", "1s"}, 2, false, "not a time in ms: 1s"},
        {"qyrlogdata", {"%tree.stf", "alarms"}, 2, false, "alarms needs one alarm file"},
        {"qyrlogdata",
         {"%tree.stf", "laps"},
         1,
         false,
         "qyrlogdata: %tree.stf: This file does not contain any data.\n"},
        {"qyrlogdata",
         {"%plain.txt", "channels"},
         1,
         false,
         "qyrlogdata: %plain.txt: Error code 1: Error accessing file"},
        {"qyrlogdata",
         {"%missing.stf", "channels"},
         1,
         false,
         "qyrlogdata: %missing.stf: Error code 9"},
    };
    for (const auto& c : cases) {
        std::string line = c.tool;
        for (const auto& a : c.args)
            line += " " + a;
        SCOPED_TRACE(line);
        const auto before = Snapshot(base_ / "root");
        const Outcome o = Run(c.tool, c.args);
        EXPECT_EQ(o.status, c.status) << o.err;
        const std::string& stream = c.onStdout ? o.out : o.err;
        EXPECT_NE(stream.find(Expand(c.message)), std::string::npos) << stream;
        if (c.status != 0) {
            // One line, and the usage is not reprinted.
            EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
            EXPECT_EQ(o.err.find("usage:"), std::string::npos) << o.err;
        } else {
            EXPECT_EQ(o.err, "");
        }
        EXPECT_EQ(Snapshot(base_ / "root"), before);
    }
}

// The PC log that qyrsamples writes beside the demo files is a log of the demo ECU in the
// calibration program's layout, as vlmtool shows it.
TEST_F(CommandLineTools, QyrSamplesWritesAPcLogOfTheDemo)
{
    const Outcome made = Run("qyrsamples", {"%demo", "%demo.db"});
    ASSERT_EQ(made.status, 0) << made.err;
    const std::string log = work_ + "/demo/M4Sport PC log.stf";
    EXPECT_NE(made.out.find(log + "\n"), std::string::npos) << made.out;

    const Outcome dump = Run("vlmtool", {"open", log, "dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    for (const char* text :
         {"type 3[0]", "1002 = \"Engine Speed_SRC\"", "1002 = \"Engine Speed\"",
          "1002 = \"Lambda_FT\"", "1002 = \"Closed Loop_BM\"", "1002 = \"Fuel Trim_SC\"",
          "type 137[3]", "1018 = 179980", "PC log of ECU type 'QYR15M4S' version 'V2.10'"}) {
        EXPECT_NE(dump.out.find(text), std::string::npos) << text;
    }
}

TEST_F(CommandLineTools, EcuSimRefusesAPortInUseAndCleansUpOnStop)
{
    const std::string ports = work_ + "/ports";
    std::string said;
    const pid_t first = StartEcuSim({"--com", "COM3", "--ports", ports}, said);
    ASSERT_GT(first, 0) << said;
    ASSERT_NE(said.find("as COM3"), std::string::npos) << said;
    EXPECT_NE(said.find("Ctrl-C stops it"), std::string::npos) << said;
    ASSERT_TRUE(fs::is_symlink(ports + "/COM3"));
    const std::string target = fs::read_symlink(ports + "/COM3").string();

    const auto before = Snapshot(base_ / "root");
    const Outcome second = Run("ecusim", {"--com", "COM3", "--ports", ports});
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "ecusim: COM3 is in use by process " + std::to_string(first) + "\n");
    EXPECT_EQ(Snapshot(base_ / "root"), before);
    EXPECT_EQ(fs::read_symlink(ports + "/COM3").string(), target);

    // Another port of the same folder is free.
    const pid_t other = StartEcuSim({"--com", "COM4", "--ports", ports}, said);
    ASSERT_GT(other, 0) << said;
    EXPECT_TRUE(fs::is_symlink(ports + "/COM4"));

    kill(first, SIGTERM);
    EXPECT_EQ(Wait(first), 0);
    kill(other, SIGTERM);
    EXPECT_EQ(Wait(other), 0);
    // Nothing left behind: no link, no lock.
    EXPECT_TRUE(fs::is_empty(ports)) << Snapshot(ports).size();
}

// Killed with -9, ecusim leaves its link and lock record behind. The link counts for nothing
// to a client or the port list (the terminal number may go to a stranger), and the next
// ecusim on that port replaces it with its own.
TEST_F(CommandLineTools, EcuSimKilledLeavesALinkThatCountsForNothingUntilTheNextReplacesIt)
{
    const std::string ports = work_ + "/ports", devices = work_ + "/devices";
    fs::create_directories(devices);
    std::string said;
    const pid_t killed = StartEcuSim({"--com", "COM5", "--ports", ports}, said);
    ASSERT_GT(killed, 0) << said;
    const std::string link = ports + "/COM5";
    const std::vector<std::pair<std::string, std::string>> mapped = {{"COM5", link}};
    EXPECT_EQ(qyr::os::ResolvePortName("COM5", ports, devices), link);
    EXPECT_EQ(qyr::os::ListSerialPorts(ports, devices), mapped);

    kill(killed, SIGKILL);
    EXPECT_EQ(Wait(killed), -1);
    ASSERT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::exists(ports + "/.COM5.lock"));
    EXPECT_EQ(qyr::os::ResolvePortName("COM5", ports, devices), "");
    EXPECT_TRUE(qyr::os::ListSerialPorts(ports, devices).empty());

    const pid_t next = StartEcuSim({"--com", "COM5", "--ports", ports}, said);
    ASSERT_GT(next, 0) << said;
    // "ecusim: serving on <terminal> as COM5 (...)": the link names the new terminal.
    const std::string terminal = said.substr(19, said.find(" as COM5") - 19);
    EXPECT_EQ(fs::read_symlink(link).string(), terminal) << said;
    EXPECT_EQ(qyr::os::ResolvePortName("COM5", ports, devices), link);
    EXPECT_EQ(qyr::os::ListSerialPorts(ports, devices), mapped);
    kill(next, SIGTERM);
    EXPECT_EQ(Wait(next), 0);
    EXPECT_TRUE(fs::is_empty(ports)) << Snapshot(ports).size();
}

TEST_F(CommandLineTools, QyrSamplesWritesOnlyWhereNamed)
{
    const auto home = Snapshot(base_ / "root/home");
    Make("qyrsamples", {"%demo", "%demo.db"});
    EXPECT_TRUE(fs::exists(work_ + "/demo/M4Sport.zin"));
    EXPECT_TRUE(fs::exists(work_ + "/demo/M4Sport.V2.10.cal"));
    EXPECT_TRUE(fs::exists(work_ + "/demo.db"));
    EXPECT_FALSE(fs::exists(base_ / "root/store/registry.db"));
    EXPECT_TRUE(fs::is_empty(base_ / "root/config"));
    EXPECT_EQ(Snapshot(base_ / "root/home"), home);

    // Asked for explicitly, the user's store is the one written.
    Make("qyrsamples", {"%demo2", "--user-store"});
    EXPECT_TRUE(fs::exists(base_ / "root/store/registry.db"));
}

TEST_F(CommandLineTools, QyrLogDataReadsTheDemoRunWithoutChangingIt)
{
    Make("qyrsamples", {"%demo", "%demo.db"});
    const std::string run = work_ + "/demo/DemoRun.stf";
    const std::string before = ReadAll(run);

    const Outcome channels = Run("qyrlogdata", {run, "channels"});
    ASSERT_EQ(channels.status, 0) << channels.err;
    for (const char* name : {"Engine Speed", "Throttle", "Lateral G", "Water Temp", "Gear",
                             "Manifold Pressure", "Boost", "Distance"})
        EXPECT_NE(channels.out.find(name), std::string::npos) << name;

    const Outcome laps = Run("qyrlogdata", {run, "laps"});
    ASSERT_EQ(laps.status, 0) << laps.err;
    EXPECT_NE(laps.out.find("beacon 42\nlaps 4\n"), std::string::npos) << laps.out;
    EXPECT_NE(laps.out.find("lap 2  0:50.500  from 1:26.000 to 2:16.500  * fastest"),
              std::string::npos)
        << laps.out;
    EXPECT_EQ(std::count(laps.out.begin(), laps.out.end(), '*'), 1) << laps.out;

    const Outcome distance = Run("qyrlogdata", {run, "distance"});
    ASSERT_EQ(distance.status, 0) << distance.err;
    EXPECT_NE(distance.out.find("distance Distance  4800 samples  never decreasing"),
              std::string::npos)
        << distance.out;

    const Outcome value = Run("qyrlogdata", {run, "value", "Gear", "0", "120000"});
    ASSERT_EQ(value.status, 0) << value.err;
    EXPECT_NE(value.out.find("Gear at 120000 ms: "), std::string::npos) << value.out;
    const Outcome missing = Run("qyrlogdata", {run, "value", "Oil", "0"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("no channel named Oil"), std::string::npos) << missing.err;

    // The repair of the distance channel stays in memory.
    EXPECT_EQ(ReadAll(run), before);
}

TEST_F(CommandLineTools, QyrLogDataRendersTheGraphOfARun)
{
    Make("qyrsamples", {"%demo", "%demo.db"});
    const std::string run = work_ + "/demo/DemoRun.stf";
    const Outcome png = Run("qyrlogdata", {run, "render", "%graph.png", "--size", "640x360",
                                           "Engine Speed,DemoRun2.stf:Engine Speed", "Throttle"});
    ASSERT_EQ(png.status, 0) << png.err;
    EXPECT_EQ(png.err, "");
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(work_ + "/graph.png")));
    EXPECT_EQ(image.size(), QSize(640, 360));
    // The own trace red, the overlay blue, the second plot's green.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 32; x < image.width(); ++x)
            colours.insert(image.pixel(x, y) & 0xFFFFFF);
    }
    for (QRgb c : {0xFF0000u, 0x0000FFu, 0x008000u})
        EXPECT_TRUE(colours.count(c)) << std::hex << c;

    const Outcome pdf = Run("qyrlogdata", {run, "render", "%graph.pdf", "--distance", "--zoom",
                                           "35000", "86000", "Lateral G,Yaw Rate"});
    ASSERT_EQ(pdf.status, 0) << pdf.err;
    const std::string pdfBytes = ReadAll(work_ + "/graph.pdf");
    EXPECT_EQ(pdfBytes.substr(0, 5), "%PDF-");
    // The lap markers' bitmaps are in it, stored exactly (not as JPEG).
    EXPECT_NE(pdfBytes.find("/Subtype /Image"), std::string::npos);
    EXPECT_EQ(pdfBytes.find("/DCTDecode"), std::string::npos);

    const struct
    {
        std::vector<std::string> args;
        int status;
        const char* says;
    } refused[] = {
        {{run, "render", "%x.png", "Oil"}, 2, "no channel named Oil"},
        {{run, "render", "%x.png", "Throttle", "--zoom", "0", "250000"}, 2, "the zoom range"},
        {{run, "render", "%x.png", "Throttle", "--zoom", "5000", "5000"}, 2, "the zoom range"},
        {{run, "render", "%x.png", "Throttle", "--size", "0x300"}, 2, "picture size"},
        {{run, "render", "%x.png", "Throttle", "--size", "10001x300"}, 2, "picture size"},
        {{run, "render"}, 2, "render needs an output file"},
        {{run, "render", "%x.png"}, 2, "at least one plot"},
        {{run, "render", "%x.gif", "Throttle"}, 2, ".png or .pdf"},
        {{"%missing.stf", "render", "%x.png", "Throttle"}, 1, "%missing.stf: Error code 9"},
        {{run, "render", "%x.png", "nothere.stf:Throttle"}, 1, "nothere.stf: Error code 9"},
    };
    for (const auto& r : refused) {
        const Outcome o = Run("qyrlogdata", r.args);
        EXPECT_EQ(o.status, r.status) << r.says;
        EXPECT_NE(o.err.find(Expand(r.says)), std::string::npos) << o.err;
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_FALSE(fs::exists(work_ + "/x.png")) << r.says;
        EXPECT_FALSE(fs::exists(work_ + "/x.gif")) << r.says;
    }
}

} // namespace
