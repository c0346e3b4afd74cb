/*
 * Runs the qyrreg tool as a child process and checks what a script would see: the exit status, the
 * output and the error text. Each test gets a folder of its own with a store path in it; some fill
 * that store through Registry first, or open it afterwards to see what the tool left. The tests
 * expect status 0 when the work is done, 1 when the key or value is absent, and 2 when the
 * arguments, the data or the store are refused.
 */
#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::string_literals;
using qyr::os::RegistryKind;
using qyr::os::RegistryValue;
using Store = qyr::os::Registry;

namespace {

// The user a test run as root runs the tool as where it needs one that mode bits stop.
constexpr uid_t kPlainUser = 4711;

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// A status of -1 means that the tool did not run or was ended by a signal.
struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

// Holds one test's folder and store path. SetUp does not make the store file; the test or the tool
// does.
class QyrReg : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep runs side by side out of each other's folders.
        dir_ = fs::temp_directory_path() /
               ("qyrreg-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        store_ = (dir_ / "store.db").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Runs the tool on the test's store.
    Result Run(std::vector<std::string> args)
    {
        // The option goes before the command. The default store is another file, so a tool that
        // ignored --store would show up by a wrong result.
        args.insert(args.begin(), {"--store", store_});
        return RunWith(args, (dir_ / "default.db").string());
    }

    // Runs the tool with the arguments as they stand (no shell between) and QYR_REGISTRY set,
    // so a run without --store never reaches the user's own store. With asUser it runs as a
    // user whom mode bits stop: a plain user where the test runs as root.
    Result RunWith(const std::vector<std::string>& args, const std::string& defaultStore,
                   bool asUser = false)
    {
        // An inherited QYR_REGISTRY is dropped first: with two entries of one name the tool might
        // take the wrong one. The 13 characters compared include the =, so a longer name that
        // starts alike is kept.
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e) {
            if (std::strncmp(*e, "QYR_REGISTRY=", 13) != 0)
                env.emplace_back(*e);
        }
        env.push_back("QYR_REGISTRY=" + defaultStore);
        std::vector<char*> envp, argv{const_cast<char*>(QYRREG_PROGRAM)};
        // envp and argv point into the strings of env and copies, so these must not change before
        // execve. Both arrays end with a null pointer, as execve requires.
        for (auto& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> copies = args;
        for (auto& a : copies)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        const fs::path out = dir_ / "stdout", err = dir_ / "stderr";
        Result result;
        // Without root, the user running the test is already one whom mode bits stop.
        const bool becomes = asUser && geteuid() == 0;
        const std::string program = becomes ? UserProgram() : std::string(QYRREG_PROGRAM);
        if (program.empty())
            return result;
        argv[0] = const_cast<char*>(program.c_str());
        const pid_t pid = fork();
        EXPECT_GE(pid, 0) << std::strerror(errno);
        if (pid < 0)
            return result;
        if (pid == 0) {
            // Opened before the change of user, so the plain user needs no right to write in the
            // test's folder. Each run overwrites the output of the one before.
            const int outFd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            const int errFd = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // The child leaves by _exit, so it neither flushes output buffered by the parent a
            // second time nor runs its exit handlers. 126 stands for a failed preparation, 127 for
            // a failed start.
            if (outFd < 0 || errFd < 0 || dup2(outFd, 1) < 0 || dup2(errFd, 2) < 0)
                _exit(126);
            // The user id goes last: once root is given up, the process may no longer change its
            // groups.
            if (becomes &&
                (setgroups(0, nullptr) != 0 || setgid(kPlainUser) != 0 || setuid(kPlainUser) != 0))
                _exit(126);
            execve(program.c_str(), argv.data(), envp.data());
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_NE(result.status, 127)
            << program << " could not be started" << (becomes ? " by the plain user" : "");
        result.out = ReadFile(out);
        result.err = ReadFile(err);
        return result;
    }

    // The tool where the plain user can run it. The build tree may lie where only root gets in
    // (a clone below /root or in a folder made by mktemp -d), and the user cannot even reach
    // the tool there; a copy in the test's folder, which the user can reach, is the same tool
    // (it needs no library of the build tree's). Empty, after a failure, when it cannot be made.
    std::string UserProgram()
    {
        const fs::path folder = dir_ / "tool";
        const fs::path copy = folder / "qyrreg";
        if (fs::exists(copy))
            return copy.string();
        std::error_code error;
        fs::create_directories(folder, error);
        fs::copy_file(QYRREG_PROGRAM, copy, error);
        // Mode 0755, for the folders as well as the tool: without the execute bits on dir_ and
        // folder the user could not get to the copy.
        const auto reachable = fs::perms::owner_all | fs::perms::group_read |
                               fs::perms::group_exec | fs::perms::others_read |
                               fs::perms::others_exec;
        for (const fs::path& p : {dir_, folder, copy}) {
            // Skipped after a failure, as a later call that succeeds would clear error.
            if (!error)
                fs::permissions(p, reachable, fs::perm_options::replace, error);
        }
        EXPECT_FALSE(error) << copy << ": " << error.message();
        return error ? std::string() : copy.string();
    }

    fs::path dir_;
    // The store Run uses; a test may point it at another file to switch stores.
    std::string store_;
};

} // namespace

// Each case goes in through set and comes out through get. The kind is then read from the store
// itself, because get prints the data alone and text and expand look alike there.
TEST_F(QyrReg, SetThenGetGivesTheDataOfEveryKind)
{
    const std::string key = "\\Software\\QYR\\QyrPro\\Kinds";
    // data is what set is given, got what get prints. They differ where a value can be written in
    // several ways: 0x2C comes back as 44, 4294967295 has all 32 bits set and comes back as -1,
    // and hex digits come back in lower case.
    const struct
    {
        const char* kind;
        std::string data;
        RegistryKind stored;
        std::string got;
    } cases[] = {
        {"text", "COM1", RegistryKind::Text, "COM1"},
        {"text", "", RegistryKind::Text, ""},
        {"text", "a \"b\" \\c\x14\xe9", RegistryKind::Text, "a \"b\" \\c\x14\xe9"},
        {"expand", "%HOME%\\x", RegistryKind::ExpandText, "%HOME%\\x"},
        {"int", "38400", RegistryKind::Integer, "38400"},
        {"int", "0x2C", RegistryKind::Integer, "44"},
        {"int", "-2147483648", RegistryKind::Integer, "-2147483648"},
        {"int", "4294967295", RegistryKind::Integer, "-1"},
        {"int", "0xffffffff", RegistryKind::Integer, "-1"},
        {"bin", "2C0000ff", RegistryKind::Binary, "2c0000ff"},
        {"bin", "", RegistryKind::Binary, ""},
    };
    int i = 0;
    for (const auto& c : cases) {
        // A name per case, so V0 still holds COM1 for the check after the loop.
        const std::string name = "V" + std::to_string(i++);
        Result set = Run({"set", key, name, c.kind, c.data});
        ASSERT_EQ(set.status, 0) << c.kind << " " << c.data << ": " << set.err;
        Result get = Run({"get", key, name});
        EXPECT_EQ(get.status, 0) << c.kind << " " << c.data;
        EXPECT_EQ(get.out, c.got + "\n") << c.kind << " " << c.data;
        // Lives until the end of this round, so it is closed when the tool next opens the file.
        Store store(store_);
        EXPECT_EQ(store.ReadValue(key, name)->kind, c.stored) << c.kind << " " << c.data;
    }

    // Without --store the tool takes $QYR_REGISTRY.
    Result get = RunWith({"get", key, "V0"}, store_);
    EXPECT_EQ(get.status, 0);
    EXPECT_EQ(get.out, "COM1\n");

    EXPECT_EQ(Run({"get", key, "NoSuchValue"}).status, 1);
    EXPECT_EQ(Run({"get", "\\No\\Such\\Key", "V0"}).status, 1);
}

// The large numbers lie one step beyond the ends of the range, as 4294967295 and -2147483648 still
// fit. The other cases have a stray character, no digits, half a byte or a kind that does not
// exist.
TEST_F(QyrReg, SetRefusesDataThatDoesNotFitItsKind)
{
    const struct
    {
        const char* kind;
        const char* data;
    } cases[] = {
        {"int", "4294967296"}, {"int", "-2147483649"}, {"int", "0x100000000"},
        {"int", "12a"},        {"int", "0x"},          {"int", ""},
        {"bin", "abc"},        {"bin", "zz"},          {"dword", "1"},
    };
    for (const auto& c : cases) {
        Result set = Run({"set", "\\K", "V", c.kind, c.data});
        EXPECT_EQ(set.status, 2) << c.kind << " " << c.data;
        // rfind with position 0 can match just at the start, so this tests for a prefix; the tests
        // below use it the same way.
        EXPECT_EQ(set.err.rfind("qyrreg: ", 0), 0u) << set.err;
    }
    // Data is to be refused before anything is written, so not even the key may exist.
    Store store(store_);
    EXPECT_FALSE(store.KeyExists("\\K"));
}

// The steps share one store and their order matters: whether a delete finds something depends on
// those before it.
TEST_F(QyrReg, DeletesValuesAndKeysAndReportsAbsentOnes)
{
    {
        // The block closes the store before the tool opens it. Writing a value also makes the keys
        // on its path, so \A\B\C needs no call of its own.
        Store store(store_);
        store.WriteValue("\\A\\B", "x", RegistryValue::Integer(1));
        store.WriteValue("\\A\\B", "y", RegistryValue::Integer(2));
        store.WriteValue("\\A\\B\\C\\D", "z", RegistryValue::Integer(3));
        store.WriteValue("\\A\\E", "w", RegistryValue::Integer(4));
    }
    const struct
    {
        std::vector<std::string> args;
        int status;
    } steps[] = {
        {{"delete", "\\A\\B", "X"}, 0},     // a value, named in another case
        {{"delete", "\\A\\B", "x"}, 1},     // gone already
        {{"delete", "\\a\\b"}, 0},          // a key with sub keys
        {{"delete", "\\A\\B"}, 1},          // gone already
        {{"delete", "\\A\\B\\C\\D"}, 1},    // went with its parent
        {{"delete", "\\No\\Such", "v"}, 1}, // a value of an absent key
        {{"delete", "\\"}, 2},              // the root stays
    };
    for (const auto& s : steps) {
        Result r = Run(s.args);
        EXPECT_EQ(r.status, s.status) << s.args[1] << " " << r.err;
    }
    // \A stays though it holds no value itself, and \A\E keeps w, as it was not below the deleted
    // key.
    Result dump = Run({"dump"});
    EXPECT_EQ(dump.status, 0);
    EXPECT_EQ(dump.out, "[\\]\n[\\A]\n[\\A\\E]\n\"w\"=int:4\n");
}

// Import must bring back exactly what dump wrote, so the store is filled with what is hard to put
// in text: a value at the root, a key without values, empty data and bytes that need escapes. The
// first dump is compared with a text written by hand, since two dumps alone could agree on the
// same mistake.
TEST_F(QyrReg, DumpImportedIntoAnEmptyStoreGivesTheSameDump)
{
    const std::string connect = "\\Software\\QYR\\QyrPro\\Connect";
    {
        Store store(store_);
        store.WriteValue("\\", "RootValue", RegistryValue::Integer(-1));
        store.OpenKey("\\Empty", true);
        store.WriteValue(connect, "Baud", RegistryValue::Integer(38400));
        store.WriteValue(connect, "Port", RegistryValue::Text("COM1"));
        const uint8_t pos[] = {0x2c, 0, 0, 0};
        store.WriteValue(connect, "LastPos", RegistryValue::Binary(pos, sizeof pos));
        store.WriteValue(connect, "Nothing", RegistryValue::Binary(nullptr, 0));
        store.WriteValue(connect, "P", RegistryValue::ExpandText("%HOME%\\x"));
        // A value name may hold a backslash, which a key line refuses in a key name. The NUL at
        // the end of the text must survive as data and not be taken for a terminator.
        store.WriteValue(connect, "a\"b\\c\x14",
                         RegistryValue::Text("one\ntwo\r\t\"q\" \\ \xe9\x7f"s + '\0'));
        // Key names a reader could take for an escape or a quote, and one outside ASCII.
        store.OpenKey(connect + "\\x41", true);
        store.OpenKey(connect + "\\\"quoted", true);
        store.WriteValue(connect + "\\Caf\xe9 ]", "", RegistryValue::Text("default"));
    }
    // Values come in another order than they were written: LastPos before Port, for example. x41
    // stays bare, as an escape means something just inside quotes; the two quoted names need it
    // for a leading quote and a byte outside ASCII.
    const std::string expected =
        "[\\]\n"
        "\"RootValue\"=int:-1\n"
        "[\\Empty]\n"
        "[\\Software]\n"
        "[\\Software\\QYR]\n"
        "[\\Software\\QYR\\QyrPro]\n"
        "[\\Software\\QYR\\QyrPro\\Connect]\n"
        "\"a\\x22b\\\\c\\x14\"=text:\"one\\ntwo\\r\\t\\x22q\\x22 \\\\ \\xe9\\x7f\\x00\"\n"
        "\"Baud\"=int:38400\n"
        "\"LastPos\"=bin:2c000000\n"
        "\"Nothing\"=bin:\n"
        "\"P\"=expand:\"%HOME%\\\\x\"\n"
        "\"Port\"=text:\"COM1\"\n"
        "[\\Software\\QYR\\QyrPro\\Connect\\\"\\x22quoted\"]\n"
        "[\\Software\\QYR\\QyrPro\\Connect\\\"Caf\\xe9 ]\"]\n"
        "\"\"=text:\"default\"\n"
        "[\\Software\\QYR\\QyrPro\\Connect\\x41]\n";
    Result dump = Run({"dump"});
    ASSERT_EQ(dump.status, 0) << dump.err;
    EXPECT_EQ(dump.out, expected);

    const fs::path text = dir_ / "dump.txt";
    WriteFile(text, dump.out);
    const std::string first = store_;
    store_ = (dir_ / "copy.db").string();
    Result import = Run({"import", text.string()});
    ASSERT_EQ(import.status, 0) << import.err;
    Result again = Run({"dump"});
    EXPECT_EQ(again.out, dump.out);
    {
        // Reads the bytes directly, so the text form has no part in this check.
        Store copy(store_);
        EXPECT_EQ(copy.ReadValue(connect, "a\"b\\c\x14"),
                  RegistryValue::Text("one\ntwo\r\t\"q\" \\ \xe9\x7f"s + '\0'));
    }

    // A sub key alone, named in another case: its tree with the names as stored.
    store_ = first;
    Result sub = Run({"dump", "\\software\\qyr\\QYRPRO\\connect\\X41"});
    EXPECT_EQ(sub.status, 0);
    EXPECT_EQ(sub.out, "[\\Software\\QYR\\QyrPro\\Connect\\x41]\n");
    EXPECT_EQ(Run({"dump", "\\Software\\Nothing"}).status, 1);
}

TEST_F(QyrReg, ImportDeletesTheKeysAndValuesItsLinesName)
{
    {
        Store store(store_);
        store.WriteValue("\\S\\Connect", "Baud", RegistryValue::Integer(9600));
        store.WriteValue("\\S\\Connect", "Port", RegistryValue::Text("COM1"));
        store.WriteValue("\\S\\Old\\Deep", "v", RegistryValue::Integer(1));
    }
    const fs::path text = dir_ / "changes.txt";
    // Two lines end in CR LF. Unless the CR is taken off, the rest of the Baud line would be "-"
    // and a CR, which is not the mark for a deletion.
    WriteFile(text, "[\\S\\Connect]\r\n"
                    "\"Baud\"=-\r\n"
                    "\"Port\"=text:\"COM2\"\n"
                    "\n"
                    "-[\\S\\Old]\n"
                    "[\\S\\New]\n"
                    "\"N\"=int:0x10\n");
    Result import = Run({"import", text.string()});
    ASSERT_EQ(import.status, 0) << import.err;
    // Old went together with Deep below it, New was made by its key line, and 0x10 is printed as
    // 16. The dump begins at \S, so it has no line for the root.
    EXPECT_EQ(Run({"dump", "\\S"}).out, "[\\S]\n"
                                        "[\\S\\Connect]\n"
                                        "\"Port\"=text:\"COM2\"\n"
                                        "[\\S\\New]\n"
                                        "\"N\"=int:16\n");
}

// An import is all or nothing: the good lines ahead of the bad one must leave no trace in the
// store.
TEST_F(QyrReg, BadImportLineIsReportedAndTheStoreIsLeftAsItWas)
{
    {
        Store store(store_);
        store.WriteValue("\\Software\\QYR", "Kept", RegistryValue::Integer(1));
    }
    const std::string before = ReadFile(store_);
    // Two lines, so the bad one is the third. The last case gets there by a blank line and a
    // deletion, which also shows that blank lines are counted and that a deleted key takes no
    // values.
    const std::string good = "[\\Software\\QYR]\n\"Good\"=int:1\n";
    const struct
    {
        std::string lines;
        const char* reason;
    } cases[] = {
        {good + "\"v\"=text:\"a\\qb\"", "bad escape"},
        {good + "\"v\"=text:\"a\\x4\"", "bad escape"},
        {good + "\"v\"=dword:1", "unknown kind 'dword'"},
        {good + "\"v\"=int:4294967296", "does not fit 32 bits"},
        {good + "\"v\"=int:-2147483649", "does not fit 32 bits"},
        {good + "\"v\"=bin:abc", "odd number of hex digits"},
        {good + "\"v\"=bin:0g", "not hex digits"},
        {good + "\"v\"=text:\"open", "no closing quote"},
        {good + "\"v\"=text:COM1", "in quotes"},
        {good + "\"v\"", "followed by ="},
        {good + "\"a\\x00\"=int:1", "NUL"},
        {good + "[\\Software", "end with ]"},
        {good + "[\\A\\\"\"\\B]", "may not be empty"},
        {good + "-[\\]", "root cannot be deleted"},
        {good + "Baud=int:1", "not a key line or a value line"},
        {"\n-[\\Old]\n\"v\"=int:1", "needs a key line"},
    };
    const fs::path text = dir_ / "bad.txt";
    for (const auto& c : cases) {
        // A good line follows the bad one, so an import that went on after the error would show up
        // by the key \Later.
        WriteFile(text, c.lines + "\n[\\Later]\n");
        Result import = Run({"import", text.string()});
        EXPECT_EQ(import.status, 2) << c.lines;
        EXPECT_EQ(import.err.rfind("qyrreg: " + text.string() + ":3: ", 0), 0u) << import.err;
        EXPECT_NE(import.err.find(c.reason), std::string::npos) << import.err;
        EXPECT_EQ(ReadFile(store_), before) << c.lines;
    }
    EXPECT_EQ(Run({"dump"}).out, "[\\]\n[\\Software]\n[\\Software\\QYR]\n\"Kept\"=int:1\n");
}

// A store the user owns and may read but not write (a backup, a snapshot, an old home mounted
// read-only): what only reads reads it, with every check of who could have changed it, and
// leaves nothing beside it; what writes still refuses.
TEST_F(QyrReg, GetAndDumpReadAStoreTheUserCannotWrite)
{
    // Root passes mode bits, so under root the tool runs as the plain user, and the files must
    // belong to that user.
    const bool root = geteuid() == 0;
    const fs::path folder = dir_ / "user";
    const fs::path store = folder / "registry.db";
    const fs::path copy = dir_ / "in-use";
    // spoil brings the store into the state that what describes, after the tool has filled it in
    // the normal way.
    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::string refusal; // "" when read
    } cases[] = {
        {"a store of mode 0400", [&] { fs::permissions(store, fs::perms::owner_read); }, ""},
        {"a store in a folder of mode 0500",
         [&] { fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec); }, ""},
        {"a snapshot of a store in use, with its log",
         [&] {
             // The value is in the log alone while the store is open.
             fs::create_directories(copy);
             Store open((copy / "registry.db").string());
             open.WriteValue("\\A", "v", RegistryValue::Integer(7));
             ASSERT_GT(fs::file_size(copy / "registry.db-wal"), 0u);
             // The files are copied while open still lives, since closing it could fold the log
             // into the store.
             for (const char* side : {"", "-wal", "-shm"}) {
                 const fs::path to = store.string() + side;
                 fs::copy_file(copy.string() + "/registry.db" + side, to,
                               fs::copy_options::overwrite_existing);
                 if (root) {
                     ASSERT_EQ(chown(to.c_str(), kPlainUser, kPlainUser), 0);
                 }
                 fs::permissions(to, fs::perms::owner_read);
             }
             // Comes last: without root, no file could be added once the folder is read-only.
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
         },
         ""},
        {"a store of mode 0400 whose writer ended without folding its log back",
         [&] {
             // The file holds 5, the log 7: read without the log, the store would say 5.
             const pid_t writer = fork();
             ASSERT_GE(writer, 0);
             if (writer == 0) {
                 // The store's user, who ends without closing it (a crash, a kill).
                 if (root && (setgroups(0, nullptr) != 0 || setgid(kPlainUser) != 0 ||
                              setuid(kPlainUser) != 0))
                     _exit(126);
                 try {
                     Store open(store.string());
                     // Sync brings the 5 into the file; the 7 stays in the log, because _exit runs
                     // no destructor that would close the store.
                     open.WriteValue("\\A", "v", RegistryValue::Integer(5));
                     open.Sync();
                     open.WriteValue("\\A", "v", RegistryValue::Integer(7));
                     _exit(0);
                 } catch (...) {
                     // An exception must not get out of here, or the child would go on in its own
                     // copy of the test run.
                     _exit(1);
                 }
             }
             int status = -1;
             ASSERT_EQ(waitpid(writer, &status, 0), writer);
             ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
             ASSERT_GT(fs::file_size(store.string() + "-wal"), 0u);
             fs::permissions(store, fs::perms::owner_read);
         },
         ""},
        {"a store its group may write",
         [&] {
             // 0400, 0040 and 0020 add up to 0460, the mode in the message. This is the one case
             // where reading is refused too.
             fs::permissions(store, fs::perms::owner_read | fs::perms::group_read |
                                        fs::perms::group_write);
         },
         "is refused: others than its owner may write it (mode 0460)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder per case, so no log or mode is left from the one before.
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
        if (root) {
            ASSERT_EQ(chown(folder.c_str(), kPlainUser, kPlainUser), 0);
        }
        const std::string defaultStore = (dir_ / "default.db").string();
        const auto run = [&](std::vector<std::string> args) {
            args.insert(args.begin(), {"--store", store.string()});
            return RunWith(args, defaultStore, true);
        };
        // Written by the tool as the same user who reads it later, so that user owns the store.
        ASSERT_EQ(run({"set", "\\A", "v", "int", "7"}).status, 0);
        ASSERT_EQ(run({"set", "\\A\\B", "w", "text", "x"}).status, 0);
        c.spoil();
        // Taken after spoil and before the reads, so anything that get, dump or set leaves behind
        // shows up. The names are sorted, as a directory is listed in no fixed order.
        std::vector<std::string> before;
        for (const auto& entry : fs::directory_iterator(folder))
            before.push_back(entry.path().filename().string());
        std::sort(before.begin(), before.end());
        const std::string bytes = ReadFile(store);

        const Result get = run({"get", "\\A", "v"});
        const Result dump = run({"dump"});
        if (c.refusal.empty()) {
            EXPECT_EQ(get.status, 0) << get.err;
            EXPECT_EQ(get.out, "7\n");
            EXPECT_EQ(dump.status, 0) << dump.err;
            EXPECT_NE(dump.out.find("[\\A]\n\"v\"=int:7\n"), std::string::npos) << dump.out;
        } else {
            for (const Result& r : {get, dump}) {
                EXPECT_EQ(r.status, 2);
                EXPECT_EQ(r.err.rfind("qyrreg: The settings store " + store.string() + " ", 0), 0u)
                    << r.err;
                EXPECT_NE(r.err.find(c.refusal), std::string::npos) << r.err;
            }
        }
        // Writing must fail in each case, the readable ones included. The 8 differs from the 7 in
        // place, so a write that got through would change the data.
        const Result set = run({"set", "\\A", "v", "int", "8"});
        EXPECT_EQ(set.status, 2);
        EXPECT_EQ(set.err.rfind("qyrreg: The settings store " + store.string(), 0), 0u) << set.err;
        // Nothing was made beside it, nor changed.
        std::vector<std::string> after;
        for (const auto& entry : fs::directory_iterator(folder))
            after.push_back(entry.path().filename().string());
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(ReadFile(store), bytes);
        // Without write permission on the folder, a user other than root could not empty it,
        // neither for the next case nor in TearDown.
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::replace);
    }
}

// Reading and writing commands alike must refuse a file in another format and not start a new
// store over it.
TEST_F(QyrReg, FileThatIsNotAStoreIsReportedAndLeftAsItIs)
{
    const std::string notes = "These are my notes, not a settings store.\n";
    WriteFile(store_, notes);
    const fs::path text = dir_ / "import.txt";
    // A correct import text, so the refusal can come from the store alone.
    WriteFile(text, "[\\A]\n\"v\"=int:1\n");
    const std::vector<std::vector<std::string>> commands = {
        {"dump"},
        {"get", "\\A", "v"},
        {"set", "\\A", "v", "int", "1"},
        {"import", text.string()},
    };
    for (const auto& args : commands) {
        Result r = Run(args);
        EXPECT_EQ(r.status, 2) << args[0];
        EXPECT_EQ(r.err.rfind("qyrreg: Settings store " + store_, 0), 0u) << r.err;
        EXPECT_NE(r.err.find("left as it is"), std::string::npos) << r.err;
        EXPECT_EQ(ReadFile(store_), notes) << args[0];
    }
}

// Covers an unknown command, too few or too many arguments, and --store without a path or with an
// empty one. A mistake sends the usage to the error output with status 2; --help sends it to the
// normal output with status 0.
TEST_F(QyrReg, WrongArgumentsPrintTheUsage)
{
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"--store"},
        {"--store", "", "dump"},
        {"frob"},
        {"dump", "\\A", "\\B"},
        {"get", "\\A"},
        {"set", "\\A", "v", "int"},
        {"delete"},
        {"delete", "\\A", "v", "w"},
        {"import"},
    };
    for (const auto& args : cases) {
        // RunWith and not Run, which would put --store in front. store_ is the default here, so
        // the check after the loop would notice a tool that made its store before judging the
        // arguments.
        Result r = RunWith(args, store_);
        EXPECT_EQ(r.status, 2) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(r.err.rfind("usage: qyrreg", 0), 0u) << r.err;
    }
    // Nothing was opened, so no store was made.
    EXPECT_FALSE(fs::exists(store_));

    Result help = RunWith({"--help"}, store_);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: qyrreg", 0), 0u);
}
