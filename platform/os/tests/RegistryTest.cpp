#include "platform/os/Registry.h"
#include "platform/os/RegistryTreeFile.h"

#include <gtest/gtest.h>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::string_literals;
using qyr::os::RegistryError;
using qyr::os::RegistryKind;
using qyr::os::RegistryTree;
using qyr::os::RegistryValue;
using Store = qyr::os::Registry;

extern char** environ;

namespace {

std::string ReadFile(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteFile(const fs::path& p, const std::string& bytes)
{
    std::ofstream(p, std::ios::binary) << bytes;
}

// The whole tree below a key as text, in listing order, to compare trees in one assertion.
std::string Dump(Store& store, const std::string& path, const std::string& indent = "")
{
    std::string out;
    for (const auto& name : store.ValueNames(path)) {
        auto value = store.ReadValue(path, name);
        out +=
            indent + name + " = " + std::to_string(int(value->kind)) + ":" + value->AsText() + "\n";
    }
    for (const auto& sub : store.SubKeyNames(path))
        out += indent + "[" + sub + "]\n" + Dump(store, path + "\\" + sub, indent + "  ");
    return out;
}

// Sets or clears an environment variable for one scope.
class EnvVar
{
public:
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (const char* old = std::getenv(name))
            old_ = old;
        value ? setenv(name, value, 1) : unsetenv(name);
    }
    ~EnvVar() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() /
               ("registry-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        path_ = (dir_ / "registry.db").string();
    }
    void TearDown() override { fs::remove_all(dir_); }

    // A few keys and values of every kind below \Software\Zelk\Vorn99\Settings.
    static void Fill(Store& store)
    {
        const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
        store.WriteValue(settings, "Logger", RegistryValue::Integer(3));
        store.WriteValue(settings, "LastRFN", RegistryValue::Text("run_001.stf"));
        store.WriteValue(settings, "Path", RegistryValue::ExpandText("%HOME%\\Data"));
        std::vector<uint8_t> lines(120);
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i] = uint8_t(i * 7);
        store.WriteValue(settings + "\\Colours", "Lines",
                         RegistryValue::Binary(lines.data(), lines.size()));
        store.WriteValue(settings + "\\Colours", "Paper", RegistryValue::Integer(0xFFFFFF));
        store.WriteValue(settings + "\\Templates\\T0", "Icon", RegistryValue::Integer(2));
        store.WriteValue(settings + "\\Templates\\T0", "FileName", RegistryValue::Text("a.dgt"));
        store.OpenKey(settings + "\\Empty", true);
    }

    fs::path dir_;
    std::string path_;
};

} // namespace

TEST_F(Registry, MakesKeysWithTheirParentsOnlyWhenAsked)
{
    Store store(path_);
    EXPECT_FALSE(store.OpenKey("\\Software\\QYR\\QyrPro", false));
    EXPECT_FALSE(store.KeyExists("\\Software"));

    EXPECT_TRUE(store.OpenKey("\\Software\\QYR\\QyrPro\\Defaults", true));
    // Every spelling of one path names one key.
    for (const char* path : {"\\Software\\QYR\\QyrPro\\Defaults", "Software\\QYR\\QyrPro\\Defaults",
                             "\\software\\qyr\\QYRPRO\\defaults\\", "\\Software\\\\QYR\\QyrPro"})
        EXPECT_TRUE(store.KeyExists(path)) << path;
    EXPECT_TRUE(store.KeyExists("\\"));
    EXPECT_FALSE(store.KeyExists("\\Software\\QYR\\QyrPro\\Connect"));

    // Opening with other case makes only the missing key and keeps the names there.
    EXPECT_TRUE(store.OpenKey("\\SOFTWARE\\qyr\\QyrPro\\Connect", true));
    EXPECT_EQ(store.SubKeyNames(""), std::vector<std::string>{"Software"});
    EXPECT_EQ(store.SubKeyNames("\\Software"), std::vector<std::string>{"QYR"});
    EXPECT_EQ(store.SubKeyNames("\\Software\\QYR\\QyrPro"),
              (std::vector<std::string>{"Connect", "Defaults"}));
}

TEST_F(Registry, OpenKeyAndReadAnswersAsOpenKeyThenReadValue)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    const struct
    {
        std::string path, name;
        bool create;
        bool keyThere;
        std::optional<RegistryValue> value;
    } cases[] = {
        {settings, "Logger", false, true, RegistryValue::Integer(3)},
        {settings, "LOGGER", true, true, RegistryValue::Integer(3)},
        {settings, "Absent", true, true, std::nullopt},
        {settings + "\\Empty", "Logger", false, true, std::nullopt},
        {settings + "\\New", "Logger", false, false, std::nullopt},
        {settings + "\\Made\\Below", "Logger", true, true, std::nullopt},
    };
    for (const auto& c : cases) {
        std::optional<RegistryValue> value = RegistryValue::Integer(99);
        EXPECT_EQ(store.OpenKeyAndRead(c.path, c.name, c.create, value), c.keyThere) << c.path;
        EXPECT_EQ(value, c.value) << c.path << " " << c.name;
        // The key is there afterwards exactly when OpenKey would have left it there.
        EXPECT_EQ(store.KeyExists(c.path), c.keyThere) << c.path;
    }
    EXPECT_FALSE(store.KeyExists(settings + "\\New"));

    // A name the store refuses makes nothing.
    std::optional<RegistryValue> value;
    EXPECT_THROW(store.OpenKeyAndRead("\\K", std::string("a\0b", 3), true, value), RegistryError);
    EXPECT_THROW(store.OpenKeyAndRead(std::string("\\K\\a\0b", 6), "v", true, value),
                 RegistryError);
    EXPECT_FALSE(store.KeyExists("\\K"));
}

TEST_F(Registry, ReadSessionSeesOneStateUntilItsOwnChange)
{
    Store store(path_);
    Fill(store);
    // The other program, on a connection of its own.
    Store other(path_);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    const std::string colours = settings + "\\Colours";
    const auto logger = [&] { return store.ReadValue(settings, "Logger")->AsInteger(); };
    {
        Store::ReadSession session(store);
        EXPECT_EQ(logger(), 3);
        other.WriteValue(settings, "Logger", RegistryValue::Integer(4));
        other.DeleteKey(colours);
        // One state throughout, whatever the spelling of the path.
        EXPECT_EQ(logger(), 3);
        EXPECT_EQ(store.ReadValue("software\\ZELK\\vorn99\\SETTINGS\\colours", "paper"),
                  RegistryValue::Integer(0xFFFFFF));
        std::optional<RegistryValue> value;
        EXPECT_TRUE(store.OpenKeyAndRead(colours, "Paper", false, value));
        EXPECT_EQ(value, RegistryValue::Integer(0xFFFFFF));
        EXPECT_FALSE(store.KeyExists(settings + "\\New"));

        // A change of its own ends it: the reads after it see the store as it is then.
        store.WriteValue(settings, "LastRFN", RegistryValue::Text("run_002.stf"));
        EXPECT_EQ(logger(), 4);
        EXPECT_FALSE(store.KeyExists(colours));
        EXPECT_FALSE(store.OpenKeyAndRead(colours, "Paper", false, value));
        EXPECT_EQ(store.ReadValue(settings, "LastRFN"), RegistryValue::Text("run_002.stf"));
        EXPECT_TRUE(store.OpenKeyAndRead(settings + "\\New", "v", true, value));
        EXPECT_TRUE(store.KeyExists(settings + "\\New"));
        EXPECT_TRUE(store.DeleteKey(settings + "\\Templates"));
        EXPECT_FALSE(store.KeyExists(settings + "\\Templates\\T0"));
        EXPECT_EQ(store.ReadValue(settings + "\\Templates\\T0", "Icon"), std::nullopt);

        other.WriteValue(settings, "Logger", RegistryValue::Integer(5));
        EXPECT_EQ(logger(), 4);
        // Writing the log back ends it too (no checkpoint runs inside a read).
        EXPECT_NO_THROW(store.Sync());
        EXPECT_EQ(logger(), 5);
    }
    // Without a session every read sees the store as it is.
    other.WriteValue(settings, "Logger", RegistryValue::Integer(6));
    EXPECT_EQ(logger(), 6);
}

TEST_F(Registry, ValuesOfEveryKindReadBackAsWritten)
{
    const uint8_t placement[44] = {44, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    const struct
    {
        const char* name;
        RegistryValue value;
    } cases[] = {
        {"Port", RegistryValue::Text("COM1")},
        {"Empty", RegistryValue::Text("")},
        {"Ansi", RegistryValue::Text("Caf\xE9 \x80")},
        {"Expand", RegistryValue::ExpandText("%USERPROFILE%\\Cals")},
        {"Baud", RegistryValue::Integer(38400)},
        {"Minus", RegistryValue::Integer(-2)},
        {"LastPos", RegistryValue::Binary(placement, sizeof placement)},
        {"NoBytes", RegistryValue::Binary(nullptr, 0)},
        {"", RegistryValue::Text("the key's default value")},
    };
    {
        Store store(path_);
        for (const auto& c : cases)
            store.WriteValue("\\Software\\QYR\\QyrPro\\Connect", c.name, c.value);
        // A second store object on the same file sees each change at once.
        Store other(path_);
        for (const auto& c : cases)
            EXPECT_EQ(other.ReadValue("\\Software\\QYR\\QyrPro\\Connect", c.name), c.value)
                << c.name;
    }
    Store reopened(path_);
    for (const auto& c : cases)
        EXPECT_EQ(reopened.ReadValue("\\Software\\QYR\\QyrPro\\Connect", c.name), c.value)
            << c.name;
    EXPECT_EQ(reopened.ReadValue("\\Software\\QYR\\QyrPro\\Connect", "Baud")->AsInteger(), 38400);
    EXPECT_EQ(reopened.ReadValue("\\Software\\QYR\\QyrPro\\Connect", "Minus")->AsInteger(), -2);

    // Absent values and keys read as nothing and make nothing.
    EXPECT_FALSE(reopened.ReadValue("\\Software\\QYR\\QyrPro\\Connect", "UseUSB"));
    EXPECT_FALSE(reopened.ReadValue("\\Software\\QYR\\QyrPro\\Startup", "RunWizard"));
    EXPECT_FALSE(reopened.KeyExists("\\Software\\QYR\\QyrPro\\Startup"));
    EXPECT_TRUE(reopened.ValueNames("\\Software\\QYR\\QyrPro\\Startup").empty());
}

TEST_F(Registry, NamesCompareWithoutCaseAndKeepTheCaseTheyWereMadeWith)
{
    Store store(path_);
    store.WriteValue("\\Software\\QYR\\QyrPro\\Connect", "Baud", RegistryValue::Integer(9600));
    store.WriteValue("\\software\\qyr\\qyrpro\\CONNECT", "BAUD", RegistryValue::Text("19200"));

    EXPECT_EQ(store.ValueNames("\\Software\\QYR\\QyrPro\\Connect"),
              std::vector<std::string>{"Baud"});
    EXPECT_EQ(store.ReadValue("\\Software\\QYR\\QyrPro\\Connect", "bAuD"),
              RegistryValue::Text("19200"));
    EXPECT_EQ(store.SubKeyNames("\\Software\\QYR\\QyrPro"), std::vector<std::string>{"Connect"});

    // Only ASCII letters fold: other bytes are compared as they are.
    store.WriteValue("\\K", "\xC9t\xE9", RegistryValue::Integer(1));
    store.WriteValue("\\K", "\xE9t\xE9", RegistryValue::Integer(2));
    EXPECT_EQ(store.ValueNames("\\K").size(), 2u);
}

TEST_F(Registry, ListsSubKeysAndValuesInCaseInsensitiveOrder)
{
    Store store(path_);
    const std::vector<std::string> made = {"beta", "Alpha", "gamma", "ALPHA2", "Delta", "b"};
    for (const auto& name : made) {
        store.OpenKey("\\Order\\" + name, true);
        store.WriteValue("\\Order", name, RegistryValue::Integer(0));
    }
    const std::vector<std::string> sorted = {"Alpha", "ALPHA2", "b", "beta", "Delta", "gamma"};
    EXPECT_EQ(store.SubKeyNames("\\Order"), sorted);
    EXPECT_EQ(store.ValueNames("\\Order"), sorted);
}

TEST_F(Registry, DeletesValuesAndWholeTrees)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    store.WriteValue("\\Software\\Zelk\\Vorn99\\Dir", "Data", RegistryValue::Text("/data"));

    EXPECT_TRUE(store.DeleteValue(settings, "logger"));
    EXPECT_FALSE(store.DeleteValue(settings, "Logger"));
    EXPECT_FALSE(store.DeleteValue("\\No\\Such\\Key", "Logger"));
    EXPECT_FALSE(store.KeyExists("\\No"));
    EXPECT_FALSE(store.ReadValue(settings, "Logger"));
    EXPECT_TRUE(store.ReadValue(settings, "LastRFN"));

    EXPECT_TRUE(store.DeleteKey(settings));
    EXPECT_FALSE(store.KeyExists(settings));
    EXPECT_FALSE(store.KeyExists(settings + "\\Templates\\T0"));
    EXPECT_FALSE(store.DeleteKey(settings));
    // The sibling and the parent keep everything.
    EXPECT_EQ(store.SubKeyNames("\\Software\\Zelk\\Vorn99"), std::vector<std::string>{"Dir"});
    EXPECT_EQ(store.ReadValue("\\Software\\Zelk\\Vorn99\\Dir", "Data"),
              RegistryValue::Text("/data"));

    // Keys made again afterwards start empty: nothing of the deleted tree is left over.
    for (const char* key : {"\\A", "\\B", "\\C", "\\D", "\\E", "\\F", "\\G", "\\H"})
        ASSERT_TRUE(store.OpenKey(key, true));
    for (const char* key : {"\\A", "\\B", "\\C", "\\D", "\\E", "\\F", "\\G", "\\H"}) {
        EXPECT_TRUE(store.ValueNames(key).empty()) << key;
        EXPECT_TRUE(store.SubKeyNames(key).empty()) << key;
    }
    EXPECT_THROW(store.DeleteKey("\\"), RegistryError);
}

TEST_F(Registry, WriteBatchMakesItsChangesInOrder)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    using Action = qyr::os::RegistryChange::Action;
    store.WriteBatch({
        {Action::DeleteKey, settings + "\\Colours", "", {}},
        {Action::WriteValue, settings + "\\Colours", "Paper", RegistryValue::Integer(7)},
        {Action::DeleteValue, settings, "logger", {}},
        {Action::WriteValue, settings, "LASTRFN", RegistryValue::Text("run_002.stf")},
        {Action::MakeKey, "\\New\\Empty", "", {}},
        // Absent keys and values are no failure.
        {Action::DeleteKey, "\\No\\Such\\Key", "", {}},
        {Action::DeleteValue, "\\No\\Such\\Key", "x", {}},
        {Action::DeleteValue, settings, "NoSuchValue", {}},
    });
    EXPECT_EQ(store.ValueNames(settings + "\\Colours"), std::vector<std::string>{"Paper"});
    EXPECT_EQ(store.ReadValue(settings + "\\Colours", "Paper"), RegistryValue::Integer(7));
    EXPECT_FALSE(store.ReadValue(settings, "Logger"));
    // The value already there keeps the case of its name.
    EXPECT_EQ(store.ValueNames(settings), (std::vector<std::string>{"LastRFN", "Path"}));
    EXPECT_EQ(store.ReadValue(settings, "LastRFN"), RegistryValue::Text("run_002.stf"));
    EXPECT_TRUE(store.KeyExists("\\New\\Empty"));
    EXPECT_FALSE(store.KeyExists("\\No"));
}

TEST_F(Registry, WriteBatchThatFailsHalfWayChangesNothing)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    const std::string before = Dump(store, "\\");
    using Action = qyr::os::RegistryChange::Action;
    const std::string deep = [] {
        std::string path;
        for (int i = 0; i <= Store::MaxDepth; ++i)
            path += "\\k";
        return path;
    }();
    const struct
    {
        const char* what;
        qyr::os::RegistryChange bad;
    } cases[] = {
        {"root deleted", {Action::DeleteKey, "\\", "", {}}},
        {"NUL in a value name", {Action::WriteValue, settings, "a\0b"s, RegistryValue::Integer(1)}},
        {"NUL in a key name", {Action::MakeKey, "\\A\0B"s, "", {}}},
        {"too deep", {Action::MakeKey, deep, "", {}}},
        {"integer of 3 bytes",
         {Action::WriteValue, settings, "x", {RegistryKind::Integer, {1, 2, 3}}}},
        {"unknown kind", {Action::WriteValue, settings, "x", {RegistryKind(9), {}}}},
    };
    for (const auto& c : cases) {
        const std::vector<qyr::os::RegistryChange> batch = {
            {Action::DeleteKey, settings + "\\Templates", "", {}},
            {Action::WriteValue, settings, "Logger", RegistryValue::Integer(99)},
            {Action::MakeKey, "\\Made\\First", "", {}},
            c.bad,
            {Action::WriteValue, "\\Made\\Later", "v", RegistryValue::Text("x")},
        };
        EXPECT_THROW(store.WriteBatch(batch), RegistryError) << c.what;
        EXPECT_EQ(Dump(store, "\\"), before) << c.what;
    }
    // The store takes the next change as usual.
    store.WriteValue(settings, "Logger", RegistryValue::Integer(4));
    EXPECT_EQ(store.ReadValue(settings, "Logger"), RegistryValue::Integer(4));
}

TEST_F(Registry, CopiesATreeIntoAnotherPathAndKeepsTheSource)
{
    Store store(path_);
    Fill(store);
    const std::string source = "\\Software\\Zelk\\Vorn99\\Settings";
    const std::string target = "\\Software\\Zelk\\Copy";
    store.WriteValue(target, "Logger", RegistryValue::Integer(99)); // replaced by the copy
    store.WriteValue(target, "Own", RegistryValue::Text("kept"));   // left alone
    const std::string before = Dump(store, source);

    ASSERT_TRUE(store.CopyTree(source, target));
    EXPECT_EQ(Dump(store, source), before);
    EXPECT_EQ(Dump(store, target), before.substr(0, before.find("Path")) + "Own = 1:kept\n" +
                                       before.substr(before.find("Path")));

    // A filter leaves out the kinds it refuses; a missing source copies nothing.
    ASSERT_TRUE(store.CopyTree(source, "\\Filtered",
                               [](RegistryKind kind) { return kind != RegistryKind::ExpandText; }));
    EXPECT_EQ(store.ValueNames("\\Filtered"), (std::vector<std::string>{"LastRFN", "Logger"}));
    EXPECT_EQ(store.ValueNames("\\Filtered\\Colours"),
              (std::vector<std::string>{"Lines", "Paper"}));
    EXPECT_FALSE(store.CopyTree("\\Missing", "\\Nowhere"));
    EXPECT_FALSE(store.KeyExists("\\Nowhere"));
}

TEST_F(Registry, CopyIntoItsOwnSubKeyCopiesTheTreeOnce)
{
    Store store(path_);
    store.WriteValue("\\A", "v", RegistryValue::Integer(1));
    store.WriteValue("\\A\\B", "w", RegistryValue::Integer(2));
    ASSERT_TRUE(store.CopyTree("\\A", "\\A\\B"));
    EXPECT_EQ(Dump(store, "\\A"), "v = 4:\x01\x00\x00\x00\n"
                                  "[B]\n"
                                  "  v = 4:\x01\x00\x00\x00\n"
                                  "  w = 4:\x02\x00\x00\x00\n"
                                  "  [B]\n"
                                  "    w = 4:\x02\x00\x00\x00\n"s);
}

TEST_F(Registry, SavesASubtreeAndRestoresItOverLaterChanges)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    const std::string saved = Dump(store, settings);
    const fs::path file = dir_ / "settings.reg";
    WriteFile(file, "an older file of that name");
    store.SaveTree(settings, file.string());

    // Later changes of every sort, and a value beside the key that the restore must keep.
    store.WriteValue(settings, "Logger", RegistryValue::Integer(21));
    store.WriteValue(settings, "New", RegistryValue::Text("x"));
    store.DeleteValue(settings + "\\Colours", "Paper");
    store.DeleteKey(settings + "\\Templates");
    store.OpenKey(settings + "\\Graph\\Deep", true);
    store.WriteValue("\\Software\\Zelk\\Vorn99\\Dir", "Data", RegistryValue::Text("/data"));

    store.RestoreTree(settings, file.string());
    EXPECT_EQ(Dump(store, settings), saved);
    EXPECT_EQ(store.ReadValue("\\Software\\Zelk\\Vorn99\\Dir", "Data"),
              RegistryValue::Text("/data"));

    // The file restores under any key, into another store too, and saves back byte for byte.
    Store other((dir_ / "other.db").string());
    other.RestoreTree("\\Elsewhere", file.string());
    EXPECT_EQ(Dump(other, "\\Elsewhere"), saved);
    other.SaveTree("\\Elsewhere", (dir_ / "again.reg").string());
    const std::string bytes = ReadFile(file);
    std::string again = ReadFile(dir_ / "again.reg");
    // Only the saved key's own name differs.
    EXPECT_EQ(again.replace(12, 13, "\x08\x00\x00\x00Settings"s), bytes);

    EXPECT_THROW(store.SaveTree("\\No\\Such\\Key", (dir_ / "none.reg").string()), RegistryError);
    EXPECT_FALSE(fs::exists(dir_ / "none.reg"));
}

TEST_F(Registry, SaveTree_WritesEveryKeyAndValueInNameOrder)
{
    Store store(path_);
    // Written out of order, in mixed case, with keys of one name below different parents
    // and at different depths.
    store.WriteValue("\\Top\\b", "z", RegistryValue::Integer(1));
    store.WriteValue("\\Top\\b", "A", RegistryValue::Text("a"));
    store.WriteValue("\\Top\\C\\b", "m", RegistryValue::Integer(2));
    store.WriteValue("\\Top\\a\\x\\y", "v", RegistryValue::Binary("\x01\x02", 2));
    store.OpenKey("\\Top\\a\\B", true);
    store.OpenKey("\\Top\\C\\A", true);
    store.WriteValue("\\Top", "Y", RegistryValue::ExpandText("%HOME%"));
    store.WriteValue("\\Top", "x", RegistryValue::Integer(3));
    store.WriteValue("\\Outside", "v", RegistryValue::Integer(4));

    const fs::path file = dir_ / "order.reg";
    store.SaveTree("\\Top", file.string());
    const std::string bytes = ReadFile(file);
    RegistryTree saved;
    std::string error;
    ASSERT_TRUE(qyr::os::DecodeRegistryTree(reinterpret_cast<const uint8_t*>(bytes.data()),
                                            bytes.size(), saved, error))
        << error;
    const RegistryTree expected{
        "Top",
        {{"x", RegistryValue::Integer(3)}, {"Y", RegistryValue::ExpandText("%HOME%")}},
        {{"a",
          {},
          {{"B", {}, {}}, {"x", {}, {{"y", {{"v", RegistryValue::Binary("\x01\x02", 2)}}, {}}}}}},
         {"b", {{"A", RegistryValue::Text("a")}, {"z", RegistryValue::Integer(1)}}, {}},
         {"C", {}, {{"A", {}, {}}, {"b", {{"m", RegistryValue::Integer(2)}}, {}}}}}};
    EXPECT_EQ(saved, expected);
    // The bytes are the encoding of that tree, nothing else.
    EXPECT_EQ(qyr::os::EncodeRegistryTree(expected),
              std::vector<uint8_t>(bytes.begin(), bytes.end()));

    // A copy reads the same tree.
    ASSERT_TRUE(store.CopyTree("\\Top", "\\Copy"));
    EXPECT_EQ(Dump(store, "\\Copy"), Dump(store, "\\Top"));
}

// Hangs a chain of keys "k" below a key, written with SQLite directly as a crafted store
// would hold it (the store refuses to make keys that deep itself); returns the key's id.
int64_t ChainBelow(const std::string& store, int64_t parent, int depth, const char* name = "k")
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO keys(parent, name) VALUES(?1, ?2)", -1, &insert, nullptr);
    int64_t id = parent;
    for (int i = 0; i < depth; ++i) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_text(insert, 2, name, -1, SQLITE_STATIC);
        EXPECT_EQ(sqlite3_step(insert), SQLITE_DONE);
        sqlite3_reset(insert);
        id = sqlite3_last_insert_rowid(db);
    }
    sqlite3_finalize(insert);
    EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    return id;
}

int64_t KeyId(const std::string& store, const std::string& name)
{
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(store.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM keys WHERE parent = 1 AND name = ?1", -1, &query,
                       nullptr);
    sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_STATIC);
    int64_t id = sqlite3_step(query) == SQLITE_ROW ? sqlite3_column_int64(query, 0) : -1;
    sqlite3_finalize(query);
    sqlite3_close(db);
    return id;
}

TEST_F(Registry, SaveTree_RefusesAChainDeeperThanRestoreReads)
{
    {
        Store store(path_);
        store.OpenKey("\\Deep", true);
        store.OpenKey("\\Fits", true);
        store.OpenKey("\\Over", true);
        store.WriteValue("\\Keep", "Value", RegistryValue::Integer(7));
    }
    ChainBelow(path_, KeyId(path_, "Deep"), 60000);
    // Below a key of the root: the deepest that restores at its place, and one more.
    ChainBelow(path_, KeyId(path_, "Fits"), Store::MaxDepth - 1);
    ChainBelow(path_, KeyId(path_, "Over"), Store::MaxDepth);
    Store store(path_);

    for (const char* key : {"\\Deep", "\\Over"}) {
        const fs::path file = dir_ / "deep.reg";
        try {
            store.SaveTree(key, file.string());
            ADD_FAILURE() << key << " was saved";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("nest deeper than 512"), std::string::npos)
                << e.what();
        }
        EXPECT_FALSE(fs::exists(file)) << key;
        EXPECT_THROW(store.CopyTree(key, "\\Copy"), RegistryError) << key;
        EXPECT_FALSE(store.KeyExists("\\Copy")) << key;
    }

    // What is saved restores: 511 keys below \Fits, as many below \Copy.
    const fs::path file = dir_ / "fits.reg";
    store.SaveTree("\\Fits", file.string());
    store.RestoreTree("\\Copy", file.string());
    std::string path = "\\Copy";
    for (int i = 0; i < Store::MaxDepth - 1; ++i)
        path += "\\k";
    EXPECT_TRUE(store.KeyExists(path));
    EXPECT_TRUE(store.SubKeyNames(path).empty());

    EXPECT_TRUE(store.DeleteKey("\\Deep"));
    EXPECT_EQ(store.SubKeyNames("\\"), (std::vector<std::string>{"Copy", "Fits", "Keep", "Over"}));
    EXPECT_EQ(store.ReadValue("\\Keep", "Value"), RegistryValue::Integer(7));
}

TEST_F(Registry, SaveTree_NeverWritesWhatRestoreRefuses)
{
    {
        Store store(path_);
        store.OpenKey("\\Loop\\Inner", true);
        store.OpenKey("\\Name", true);
    }
    // What the store never makes: the root hung below one of its own keys (a loop), a key
    // name holding "\".
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &db), SQLITE_OK);
    const std::string loop = std::to_string(KeyId(path_, "Loop"));
    const std::string name = std::to_string(KeyId(path_, "Name"));
    const std::string crafted =
        "UPDATE keys SET parent = (SELECT id FROM keys WHERE parent = " + loop +
        ") WHERE id = 1;"
        "INSERT INTO keys(parent, name) VALUES(" +
        name + ", 'a\\b');";
    ASSERT_EQ(sqlite3_exec(db, crafted.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    Store store(path_);
    const struct
    {
        const char* key;
        const char* reason;
    } cases[] = {
        {"\\Loop", "nest deeper than 512"},
        {"\\Loop\\Inner", "nest deeper than 512"},
        {"\\Name", "holds \"\\\""},
    };
    for (const auto& c : cases) {
        const fs::path file = dir_ / "crafted.reg";
        try {
            store.SaveTree(c.key, file.string());
            ADD_FAILURE() << c.key << " was saved";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        EXPECT_FALSE(fs::exists(file)) << c.key;
    }
    EXPECT_THROW(store.CopyTree("\\Loop", "\\Copy"), RegistryError);
    EXPECT_TRUE(store.DeleteKey("\\Name"));
}

TEST_F(Registry, SaysSoWhenItSetsUpAStoreFileThatWasEmpty)
{
    const std::string message =
        "settings store " + path_ + " was empty; starting with default settings\n";
    WriteFile(path_, "");
    testing::internal::CaptureStderr();
    {
        Store store(path_);
        store.WriteValue("\\Key", "Value", RegistryValue::Integer(1));
    }
    {
        Store again(path_);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), message);

    // A store it makes itself is new, not lost.
    fs::remove(path_);
    testing::internal::CaptureStderr();
    {
        Store fresh(path_);
    }
    {
        Store again(path_);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST_F(Registry, RestoreFromABadFileChangesNothing)
{
    Store store(path_);
    Fill(store);
    const std::string settings = "\\Software\\Zelk\\Vorn99\\Settings";
    const std::string before = Dump(store, settings);
    store.SaveTree(settings, (dir_ / "good.reg").string());
    const std::string good = ReadFile(dir_ / "good.reg");

    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"text", "Windows Registry Editor Version 5.00\r\n"},
        {"cut short", good.substr(0, good.size() - 3)},
        {"trailing byte", good + "x"},
    };
    for (const auto& c : cases) {
        WriteFile(dir_ / "bad.reg", c.bytes);
        try {
            store.RestoreTree(settings, (dir_ / "bad.reg").string());
            ADD_FAILURE() << c.what << " was restored";
        } catch (const RegistryError& e) {
            EXPECT_NE(std::string(e.what()).find("bad.reg"), std::string::npos) << e.what();
        }
        EXPECT_EQ(Dump(store, settings), before) << c.what;
    }
    EXPECT_THROW(store.RestoreTree(settings, (dir_ / "missing.reg").string()), RegistryError);
    EXPECT_EQ(Dump(store, settings), before);
}

TEST_F(Registry, RefusesAFileThatIsNotAStoreAndLeavesItAsItIs)
{
    // A real store cut to half its size.
    const fs::path truncated = dir_ / "truncated.db";
    {
        Store store(truncated.string());
        for (int i = 0; i < 2000; ++i)
            store.WriteValue("\\Software\\K" + std::to_string(i % 50), "Value" + std::to_string(i),
                             RegistryValue::Text(std::string(100, char('a' + i % 26))));
    }
    fs::resize_file(truncated, fs::file_size(truncated) / 2);

    // Another program's database.
    const fs::path foreign = dir_ / "foreign.db";
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(foreign.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t(x); INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }

    const fs::path garbage = dir_ / "garbage.db";
    std::string noise;
    for (int i = 0; i < 8192; ++i)
        noise += char(i * 31 + 7);
    WriteFile(garbage, noise);

    for (const auto& file : {truncated, foreign, garbage}) {
        const std::string bytes = ReadFile(file);
        try {
            Store store(file.string());
            store.WriteValue("\\Software", "x", RegistryValue::Integer(1));
            ADD_FAILURE() << file << " opened as a store";
        } catch (const RegistryError& e) {
            std::string message = e.what();
            EXPECT_NE(message.find(file.string()), std::string::npos) << message;
            EXPECT_NE(message.find("left as it is"), std::string::npos) << message;
        }
        EXPECT_EQ(ReadFile(file), bytes) << file;
    }
}

TEST_F(Registry, MakesAPrivateStoreInAMissingFolder)
{
    const fs::path path = dir_ / "config" / "qyr" / "registry.db";
    Store store(path.string());
    store.WriteValue("\\Software\\QYR\\QyrPro\\Defaults", "Password", RegistryValue::Text("abc"));
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
}

namespace {

// A store that another user could have changed: how it is made in a folder of its own, and
// the reason its refusal gives.
struct RefusedCase
{
    const char* what;
    std::function<fs::path(const fs::path&)> spoil; // returns the store's path
    std::string reason;
};

fs::path MadeStore(const fs::path& store)
{
    Store(store.string()).WriteValue("\\Software", "Approved", RegistryValue::Integer(1));
    return store;
}

void SetMode(const fs::path& path, unsigned bits)
{
    fs::permissions(path, static_cast<fs::perms>(bits), fs::perm_options::replace);
}

// Case i is made in dir/case<i>.
void ExpectRefused(const fs::path& dir, const std::vector<RefusedCase>& cases)
{
    for (size_t i = 0; i < cases.size(); ++i) {
        const RefusedCase& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path folder = dir / ("case" + std::to_string(i));
        fs::create_directories(folder);
        const fs::path store = c.spoil(folder);
        const std::string bytes = ReadFile(store);
        const bool hadFolder = fs::exists(store.parent_path());
        const std::string message = Store::Refusal(store.string());
        EXPECT_EQ(message.rfind("The settings store " + store.string() + " is refused: ", 0), 0u)
            << message;
        EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        try {
            Store refused(store.string());
            refused.WriteValue("\\Software", "Approved", RegistryValue::Integer(2));
            ADD_FAILURE() << "opened";
        } catch (const RegistryError& e) {
            EXPECT_EQ(e.what(), message);
        }
        // Neither read nor written: no folder or file made, nothing changed, no side file left.
        EXPECT_EQ(fs::exists(store.parent_path()), hadFolder);
        EXPECT_EQ(fs::exists(store), !bytes.empty());
        EXPECT_EQ(ReadFile(store), bytes);
        const fs::path real = fs::exists(store) ? fs::canonical(store) : store;
        EXPECT_FALSE(fs::exists(real.string() + "-shm"));
    }
}

} // namespace

TEST_F(Registry, RefusesAStoreOthersMayWrite)
{
    const std::vector<RefusedCase> cases = {
        {"a store others may write",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             SetMode(store, 0606);
             return store;
         },
         "others than its owner may write it (mode 0606)"},
        {"a store in a folder others may write",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             SetMode(d, 0777);
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "case1").string() +
             " (mode 0777)"},
        {"a store in a sticky folder others may write",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             SetMode(d, 01777);
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "case2").string() +
             " (mode 1777)"},
        {"a store yet to be made in a folder others may write",
         [](const fs::path& d) {
             SetMode(d, 0777);
             return d / "registry.db";
         },
         "its folder " + (dir_ / "case3").string()},
        {"a store whose folders would be made in a folder others may write",
         [](const fs::path& d) {
             SetMode(d, 0777);
             return d / "config" / "qyr" / "registry.db";
         },
         "others than its owner may write its folder " + (dir_ / "case4").string() +
             " (mode 0777)"},
        {"a store below a folder others may write",
         [](const fs::path& d) {
             fs::create_directories(d / "inner");
             auto store = MadeStore(d / "inner" / "registry.db");
             SetMode(d, 0777);
             return store;
         },
         "its folder " + (dir_ / "case5").string() + " (mode 0777)"},
        {"a log beside the store that others may write",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             WriteFile(store.string() + "-wal", "planted");
             SetMode(store.string() + "-wal", 0666);
             return store;
         },
         "others than its owner may write " + (dir_ / "case6" / "registry.db-wal").string()},
        {"a link to a store in a folder others may write",
         [](const fs::path& d) {
             fs::create_directories(d / "open");
             auto store = MadeStore(d / "open" / "registry.db");
             SetMode(d / "open", 0777);
             fs::create_symlink(store, d / "registry.db");
             return d / "registry.db";
         },
         "its folder " + (dir_ / "case7" / "open").string()},
    };
    ExpectRefused(dir_, cases);
}

TEST_F(Registry, RefusesAStoreOrFolderOfAnotherUser)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root can give a file to another user";
    const uid_t other = 65534;
    const std::vector<RefusedCase> cases = {
        {"a store of another user",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_EQ(chown(store.c_str(), other, other), 0);
             return store;
         },
         "it belongs to user 65534, not to user 0"},
        {"a store in a folder of another user",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_EQ(chown(d.c_str(), other, other), 0);
             return store;
         },
         "its folder " + (dir_ / "case1").string() + " belongs to user 65534"},
        {"a journal beside the store of another user",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             WriteFile(store.string() + "-journal", "planted");
             EXPECT_EQ(chown((store.string() + "-journal").c_str(), other, other), 0);
             return store;
         },
         "its side file " + (dir_ / "case2" / "registry.db-journal").string() +
             " belongs to user 65534"},
        // The group of the user nobody logs in with: not the store owner's alone.
        {"a store a group shared with another user may write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_EQ(chown(store.c_str(), geteuid(), other), 0);
             SetMode(store, 0660);
             return store;
         },
         "others than its owner may write it (mode 0660)"},
        {"a store in a folder a group shared with another user may write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_EQ(chown(d.c_str(), geteuid(), other), 0);
             SetMode(d, 0770);
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "case4").string() +
             " (mode 0770)"},
    };
    ExpectRefused(dir_, cases);
}

TEST_F(Registry, TakesAStoreOnlyTheUserCanChange)
{
    // Below a sticky folder such as /tmp nobody moves the user's folder away.
    const fs::path sticky = dir_ / "sticky";
    fs::create_directories(sticky);
    fs::permissions(sticky, static_cast<fs::perms>(01777), fs::perm_options::replace);
    const fs::path store = sticky / "mine" / "registry.db";
    {
        Store made(store.string());
        made.WriteValue("\\Software", "Kept", RegistryValue::Integer(7));
    }
    EXPECT_EQ(Store::Refusal(store.string()), "");
    EXPECT_EQ(Store::Refusal("memory:any"), "");
    Store again(store.string());
    EXPECT_EQ(again.ReadValue("\\Software", "Kept"), RegistryValue::Integer(7));
}

// With private groups a user's umask is 002, so folders the user makes are group writable;
// that group is the user's alone. The store and its folder the program makes private whatever
// the umask.
TEST_F(Registry, TakesAStoreItsOwnersPrivateGroupMayWrite)
{
    const passwd* me = getpwuid(geteuid());
    const group* own = getgrgid(getegid());
    bool privateGroup = me && me->pw_gid == getegid() && own && !(own->gr_mem && own->gr_mem[0]);
    setpwent();
    while (const passwd* user = getpwent())
        privateGroup = privateGroup && !(user->pw_gid == getegid() && user->pw_uid != geteuid());
    endpwent();
    if (!privateGroup)
        GTEST_SKIP() << "the user's group is not the user's alone";
    const mode_t before = umask(002);
    const fs::path store = dir_ / "config" / "qyr" / "registry.db";
    fs::create_directories(dir_ / "config");
    MadeStore(store);
    umask(before);
    SetMode(dir_ / "config", 0775);
    EXPECT_EQ(fs::status(store).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(Store::Refusal(store.string()), "");
    Store again(store.string());
    EXPECT_EQ(again.ReadValue("\\Software", "Approved"), RegistryValue::Integer(1));
}

TEST_F(Registry, TakesItsPathFromTheEnvironment)
{
    // A HOME that is not a path from the root counts as unset: the account's home is used.
    const passwd* account = getpwuid(getuid());
    ASSERT_TRUE(account && account->pw_dir);
    const std::string accountStore = account->pw_dir + "/.config/qyr/registry.db"s;
    const struct
    {
        const char* registry;
        const char* xdg;
        const char* home;
        std::string path;
    } cases[] = {
        {"/tmp/own.db", "/xdg", "/home/user", "/tmp/own.db"},
        {nullptr, "/xdg", "/home/user", "/xdg/qyr/registry.db"},
        {"", "/xdg", "/home/user", "/xdg/qyr/registry.db"},
        {nullptr, nullptr, "/home/user", "/home/user/.config/qyr/registry.db"},
        {nullptr, "relative", "/home/user", "/home/user/.config/qyr/registry.db"},
        {nullptr, nullptr, "home/user", accountStore},
        {nullptr, nullptr, ".", accountStore},
        {nullptr, nullptr, "", accountStore},
        {nullptr, nullptr, nullptr, accountStore},
    };
    for (const auto& c : cases) {
        EnvVar registry("QYR_REGISTRY", c.registry);
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EnvVar home("HOME", c.home);
        EXPECT_EQ(Store::DefaultPath(), c.path) << (c.home ? c.home : "no HOME");
    }
}

TEST_F(Registry, RefusesNamesItCannotKeep)
{
    Store store(path_);
    EXPECT_THROW(store.WriteValue("\\K", std::string("a\0b", 3), RegistryValue::Integer(1)),
                 RegistryError);
    EXPECT_THROW(store.OpenKey(std::string("\\K\\a\0b", 6), true), RegistryError);
    std::string deep;
    for (int i = 0; i <= Store::MaxDepth; ++i)
        deep += "\\k";
    EXPECT_THROW(store.OpenKey(deep, true), RegistryError);
    EXPECT_FALSE(store.KeyExists("\\K"));
}

namespace {

// Runs the writer helper twice at once on store, each writing count values below key, named
// after the writer; gives their exit statuses (-1 for one that did not exit).
std::vector<int> WriteAtOnce(const std::string& store, const char* key, int count)
{
    int go[2];
    if (pipe(go) != 0)
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, go[1]);

    std::vector<pid_t> pids;
    for (const char* prefix : {"First", "Second"}) {
        const std::string number = std::to_string(count);
        char* argv[] = {const_cast<char*>(QYR_REGISTRY_WRITER),
                        const_cast<char*>(store.c_str()),
                        const_cast<char*>(key),
                        const_cast<char*>(prefix),
                        const_cast<char*>(number.c_str()),
                        nullptr};
        pid_t pid = 0;
        if (posix_spawn(&pid, QYR_REGISTRY_WRITER, &actions, nullptr, argv, environ) == 0)
            pids.push_back(pid);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    close(go[1]); // both start now

    std::vector<int> statuses;
    for (pid_t pid : pids) {
        int status = 0;
        const bool exited = waitpid(pid, &status, 0) == pid && WIFEXITED(status);
        statuses.push_back(exited ? WEXITSTATUS(status) : -1);
    }
    return statuses;
}

} // namespace

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    // Both writers also race to make the store file and the key.
    constexpr int kCount = 500;
    EXPECT_EQ(WriteAtOnce(path_, "\\Software\\Race", kCount), std::vector<int>({0, 0}));
    Store store(path_);
    EXPECT_EQ(store.ValueNames("\\Software\\Race").size(), 2u * kCount);
    for (const char* prefix : {"First", "Second"}) {
        for (int i = 0; i < kCount; ++i) {
            auto value = store.ReadValue("\\Software\\Race", prefix + std::to_string(i));
            ASSERT_TRUE(value) << prefix << i;
            EXPECT_EQ(value->AsInteger(), i);
        }
    }
}

// A one-time step claimed by programs at once: each name is told to exactly one of them, and a
// name claimed already is told to none and keeps its value.
TEST_F(Registry, WriteNewValueIsToldToExactlyOneOfManyProgramsAtOnce)
{
    const std::string key = "\\Software\\Claims";
    {
        Store store(path_);
        store.WriteValue(key, "Taken", RegistryValue::Integer(7));
        EXPECT_FALSE(store.WriteNewValue(key, "taken", RegistryValue::Integer(1)));
        EXPECT_EQ(store.ReadValue(key, "Taken"), RegistryValue::Integer(7));
        EXPECT_TRUE(store.WriteNewValue(key + "\\New", "Once", RegistryValue::Integer(1)));
        EXPECT_FALSE(store.WriteNewValue(key + "\\New", "Once", RegistryValue::Integer(2)));
        EXPECT_EQ(store.ReadValue(key + "\\New", "Once"), RegistryValue::Integer(1));
    }
    constexpr int kPrograms = 4;
    constexpr int kNames = 150;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    std::fflush(nullptr);
    std::vector<pid_t> pids;
    for (int p = 0; p < kPrograms; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(go[1]);
            char c;
            while (read(go[0], &c, 1) > 0) {
            }
            try {
                Store store(path_);
                // Each program records the names it was told it claimed.
                for (int i = 0; i < kNames; ++i)
                    if (store.WriteNewValue(key, "Claim" + std::to_string(i),
                                            RegistryValue::Integer(p)))
                        store.WriteValue(key + "\\Won", std::to_string(i) + "." + std::to_string(p),
                                         RegistryValue::Integer(1));
            } catch (const std::exception&) {
                _exit(1);
            }
            _exit(0);
        }
        pids.push_back(pid);
    }
    close(go[0]);
    close(go[1]); // all start now
    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    Store store(path_);
    const std::vector<std::string> won = store.ValueNames(key + "\\Won");
    for (int i = 0; i < kNames; ++i) {
        const auto claim = store.ReadValue(key, "Claim" + std::to_string(i));
        ASSERT_TRUE(claim) << i;
        const std::string prefix = std::to_string(i) + ".";
        const auto told = std::count_if(won.begin(), won.end(), [&](const std::string& name) {
            return name.rfind(prefix, 0) == 0;
        });
        EXPECT_EQ(told, 1) << "claim " << i;
        // The value stored is the one of the program told so.
        EXPECT_TRUE(store.ReadValue(key + "\\Won", prefix + std::to_string(claim->AsInteger())))
            << i;
    }
}

// Two first starts at once (a desktop restoring two windows): the store the one makes is empty
// until it is set up, and the other must wait for it rather than take it for a store that lost
// its settings. Of two starts at once on a store that did lose them, one sets it up and says so.
TEST_F(Registry, TwoFirstStartsAtOnceWaitForTheStoreBeingSetUp)
{
    // Many pairs: the two meet only where one looks while the other sets up.
    constexpr int kPairs = 12;
    for (const bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "a store that lost its settings" : "no store yet");
        for (int pair = 0; pair < kPairs; ++pair) {
            const fs::path store =
                dir_ / (std::to_string(lost) + "-" + std::to_string(pair)) / "qyr" / "registry.db";
            if (lost) {
                fs::create_directories(store.parent_path());
                SetMode(store.parent_path(), 0700);
                WriteFile(store, "");
                SetMode(store, 0600);
            }
            testing::internal::CaptureStderr();
            const std::vector<int> statuses = WriteAtOnce(store.string(), "\\Software", 1);
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_EQ(statuses.size(), 2u);
            // 3: the writer found the store empty.
            const auto empty = std::count(statuses.begin(), statuses.end(), 3);
            EXPECT_EQ(empty + std::count(statuses.begin(), statuses.end(), 0), 2)
                << pair << ": " << statuses[0] << " " << statuses[1] << "\n"
                << said;
            EXPECT_EQ(empty, lost ? 1 : 0) << "pair " << pair;
            Store made(store.string());
            EXPECT_EQ(made.ValueNames("\\Software").size(), 2u);
        }
    }
}

// ---------------------------------------------------------------------------------------
// The store's checks where the system's users, groups, ACLs, namespaces and mounts matter. Each
// runs in a child process, which may change what the test process must keep.

namespace {

// The user a test run as root becomes where it needs one that mode bits stop.
constexpr uid_t kPlainUser = 4711;
constexpr gid_t kPlainGroup = 4711;

// Runs body in a child process and gives back the text it returned. A child that cannot set
// up what it needs returns "skip: <why>".
std::string InChild(const std::function<std::string()>& body)
{
    int out[2];
    if (pipe(out) != 0)
        return "skip: no pipe";
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid < 0)
        return "skip: no child process";
    if (pid == 0) {
        close(out[0]);
        std::string text;
        try {
            text = body();
        } catch (const std::exception& e) {
            text = "the child threw: "s + e.what();
        }
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(out[1], text.data() + done, text.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(out[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, size_t(n));
    }
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "the child failed, status " + std::to_string(status);
    return text;
}

bool IsSkip(const std::string& result)
{
    return result.rfind("skip: ", 0) == 0;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    lines.push_back(text.substr(start));
    return lines;
}

bool WriteProcFile(const char* path, const std::string& text)
{
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool written = write(fd, text.data(), text.size()) == ssize_t(text.size());
    close(fd);
    return written;
}

// Enters a new user namespace (and the namespaces of flags) in which the caller's user and
// group are inner and innerGroup, as a rootless container maps them: every other user, root
// too, shows there as the overflow user. "" or "skip: <why>".
std::string EnterUserNamespace(uid_t inner, gid_t innerGroup, int flags = 0)
{
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | flags) != 0)
        return "skip: no user namespace ("s + std::strerror(errno) + ")";
    if (!WriteProcFile("/proc/self/setgroups", "deny") ||
        !WriteProcFile("/proc/self/uid_map",
                       std::to_string(inner) + " " + std::to_string(uid) + " 1") ||
        !WriteProcFile("/proc/self/gid_map",
                       std::to_string(innerGroup) + " " + std::to_string(gid) + " 1"))
        return "skip: the user namespace's maps cannot be written ("s + std::strerror(errno) + ")";
    return {};
}

// Leaves root for another user. "" or "skip: <why>".
std::string BecomeUser(uid_t uid, gid_t gid)
{
    if (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)
        return "skip: cannot become user "s + std::to_string(uid);
    // The change of user closed the process's own /proc files to it; a user namespace's maps
    // are written there.
    prctl(PR_SET_DUMPABLE, 1);
    return {};
}

// Enters a private mount namespace: as root at once, else inside a user namespace of the same
// user and group. "" or "skip: <why>".
std::string EnterMountNamespace()
{
    if (geteuid() != 0)
        return EnterUserNamespace(geteuid(), getegid(), CLONE_NEWNS);
    if (unshare(CLONE_NEWNS) != 0)
        return "skip: no mount namespace ("s + std::strerror(errno) + ")";
    return {};
}

// Runs body in a child whose user and group lists are passwd and group, bound over the
// system's in a private mount namespace, with HOME at home.
std::string WithAccounts(const fs::path& dir, const std::string& passwd, const std::string& group,
                         const fs::path& home, const std::function<std::string()>& body)
{
    const fs::path passwdFile = dir / "passwd";
    const fs::path groupFile = dir / "group";
    WriteFile(passwdFile, passwd);
    WriteFile(groupFile, group);
    return InChild([&]() -> std::string {
        if (std::string why = EnterMountNamespace(); !why.empty())
            return why;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(passwdFile.c_str(), "/etc/passwd", nullptr, MS_BIND, nullptr) != 0 ||
            mount(groupFile.c_str(), "/etc/group", nullptr, MS_BIND, nullptr) != 0)
            return "skip: the user and group lists cannot be replaced ("s + std::strerror(errno) +
                   ")";
        setenv("HOME", home.c_str(), 1);
        return body();
    });
}

std::string AccountLine(const char* name, uid_t uid, gid_t gid)
{
    return std::string(name) + ":x:" + std::to_string(uid) + ":" + std::to_string(gid) +
           "::/nonexistent:/bin/false\n";
}

// What the store at path says in this process: its refusal, which opening it must throw as it
// is, or "" when it opens and takes a value.
std::string RefusalAndOpen(const fs::path& store)
{
    const std::string refusal = Store::Refusal(store.string());
    try {
        Store opened(store.string());
        opened.WriteValue("\\Software", "Opened", RegistryValue::Integer(1));
        return refusal.empty() ? "" : "opened, though refused: " + refusal;
    } catch (const RegistryError& e) {
        return refusal == e.what() ? refusal
                                   : "refused with " + refusal + ", opening said " + e.what();
    }
}

// A POSIX access ACL as the kernel keeps it in system.posix_acl_access.
struct AclEntry
{
    uint16_t tag;
    uint16_t perm;
    uint32_t id;
};
constexpr uint16_t kAclUser = 0x02;
constexpr uint16_t kAclGroup = 0x08;

// Gives path an ACL: the owner all it needs, its group read (or groupPerm), the named entries
// (kept in tag and id order) through mask, others nothing. False where the file system has no
// ACLs.
bool SetAcl(const fs::path& path, std::vector<AclEntry> named, uint16_t mask, int groupPerm = -1)
{
    const bool folder = fs::is_directory(path);
    std::sort(named.begin(), named.end(), [](const AclEntry& a, const AclEntry& b) {
        return a.tag != b.tag ? a.tag < b.tag : a.id < b.id;
    });
    constexpr uint32_t kNoId = 0xFFFFFFFF;
    std::vector<AclEntry> entries = {{0x01, uint16_t(folder ? 7 : 6), kNoId}};
    for (const AclEntry& e : named)
        if (e.tag == kAclUser)
            entries.push_back(e);
    entries.push_back({0x04, uint16_t(groupPerm >= 0 ? groupPerm : folder ? 5 : 4), kNoId});
    for (const AclEntry& e : named)
        if (e.tag == kAclGroup)
            entries.push_back(e);
    entries.push_back({0x10, mask, kNoId});
    entries.push_back({0x20, 0, kNoId});
    std::string bytes;
    auto put = [&bytes](uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes += char(value >> (8 * i) & 0xFF);
    };
    put(2, 4);
    for (const AclEntry& e : entries) {
        put(e.tag, 2);
        put(e.perm, 2);
        put(e.id, 4);
    }
    return setxattr(path.c_str(), "system.posix_acl_access", bytes.data(), bytes.size(), 0) == 0;
}

} // namespace

// In a rootless container (toolbox, distrobox, podman: a user namespace of the user's) the
// folders above the home belong to an owner the container does not know, shown as 65534. The
// store in the home is the user's; one outside it is still checked up to the root.
TEST_F(Registry, TakesTheUsersStoreInARootlessContainer)
{
    // Root becomes a plain user first, so that root's own folders show as unknown.
    const bool root = geteuid() == 0;
    const uid_t user = root ? kPlainUser : geteuid();
    const gid_t group = root ? kPlainGroup : getegid();
    const struct
    {
        const char* what;
        bool asRoot; // as `unshare -U -r` maps the user; else with the user's own id
    } maps[] = {{"the user mapped to root", true}, {"the user keeping its id", false}};
    for (size_t i = 0; i < std::size(maps); ++i) {
        SCOPED_TRACE(maps[i].what);
        // The overflow user keeping its id would own what it cannot know.
        if (!maps[i].asRoot && user == 65534)
            continue;
        const fs::path home = dir_ / ("home" + std::to_string(i)) / "user";
        const fs::path outside = dir_ / ("outside" + std::to_string(i));
        fs::create_directories(home);
        fs::create_directories(outside);
        if (root) {
            ASSERT_EQ(chown(home.c_str(), user, group), 0);
            ASSERT_EQ(chown(outside.c_str(), user, group), 0);
        }
        const std::string result = InChild([&]() -> std::string {
            if (root) {
                if (std::string why = BecomeUser(user, group); !why.empty())
                    return why;
            }
            if (std::string why =
                    EnterUserNamespace(maps[i].asRoot ? 0 : user, maps[i].asRoot ? 0 : group);
                !why.empty())
                return why;
            setenv("HOME", home.c_str(), 1);
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("QYR_REGISTRY");
            // The default store, first with its folders still to be made.
            const std::string store = Store::DefaultPath();
            std::string text = Store::Refusal(store) + "|";
            try {
                Store(store).WriteValue("\\Software", "Kept", RegistryValue::Integer(7));
                text += Store::Refusal(store) + "|";
                text += Store(store).ReadValue("\\Software", "Kept") == RegistryValue::Integer(7)
                            ? "kept|"
                            : "lost|";
            } catch (const RegistryError& e) {
                text += e.what() + "|"s;
            }
            return text + Store::Refusal((outside / "registry.db").string());
        });
        if (IsSkip(result))
            GTEST_SKIP() << result;
        const std::string outsideRefusal =
            "The settings store " + (outside / "registry.db").string() + " is refused: ";
        EXPECT_EQ(result.rfind("||kept|" + outsideRefusal, 0), 0u) << result;
        // The overflow id the container shows names nobody.
        EXPECT_NE(result.find(" belongs to a user outside the container"), std::string::npos)
            << result;
        EXPECT_EQ(result.find("65534"), std::string::npos) << result;
    }
}

// Under `unshare -U -r` (how a rootless container runs a program) the user's group shows as
// group 0, which the user list calls root's, listing no one: a group the user shares with others
// outside would pass for the user's private one. A store that group may write, by its mode or an
// ACL, is refused whatever the list says; the store the program makes is taken.
TEST_F(Registry, RefusesAStoreItsGroupMayWriteInAUserNamespace)
{
    const bool root = geteuid() == 0;
    const uid_t user = root ? kPlainUser : geteuid();
    const gid_t group = root ? kPlainGroup : getegid();
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    if (root) {
        ASSERT_EQ(chown(home.c_str(), user, group), 0);
    }
    const struct
    {
        const char* what;
        std::function<void(const fs::path&)> spoil; // given the store, made as the program does
        std::string reason;                         // "" when taken
    } cases[] = {
        {"the store the program made", [](const fs::path&) {}, ""},
        {"a store of mode 0660", [](const fs::path& store) { SetMode(store, 0660); },
         "others than its owner may write it (mode 0660); only its owner may write it: chmod g-w "},
        {"a store an ACL lets the user's group write",
         [&](const fs::path& store) {
             EXPECT_TRUE(SetAcl(store, {{kAclGroup, 6, group}}, 6));
         },
         "others than its owner may write it (its ACL lets group 0 (group " +
             std::to_string(group) +
             " outside the container) write); only its owner may write it: chmod g-w "},
        {"a store an ACL lets a user outside the container write",
         [&](const fs::path& store) {
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, user + 1}}, 6));
         },
         "others than its owner may write it (its ACL lets a user outside the container write)"},
    };
    std::vector<fs::path> stores;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path store = home / ("case" + std::to_string(i)) / "registry.db";
        // Made as the user, as the program makes it.
        const std::string made = InChild([&]() -> std::string {
            if (root) {
                if (std::string why = BecomeUser(user, group); !why.empty())
                    return why;
            }
            MadeStore(store);
            return {};
        });
        if (IsSkip(made))
            GTEST_SKIP() << made;
        ASSERT_EQ(made, "");
        stores.push_back(store);
    }
    WriteFile(dir_ / "probe", "");
    const bool acls = SetAcl(dir_ / "probe", {{kAclUser, 4, user + 1}}, 4);
    const auto usesAcl = [&](size_t i) {
        return std::string(cases[i].what).find("ACL") != std::string::npos;
    };
    // ACLs are set out here: inside the namespace other users' ids cannot be named.
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (acls || !usesAcl(i))
            cases[i].spoil(stores[i]);
    }
    const std::string result = InChild([&]() -> std::string {
        if (root) {
            if (std::string why = BecomeUser(user, group); !why.empty())
                return why;
        }
        if (std::string why = EnterUserNamespace(0, 0); !why.empty())
            return why;
        setenv("HOME", home.c_str(), 1);
        std::string text;
        for (const fs::path& store : stores)
            text += RefusalAndOpen(store) + "\n";
        return text;
    });
    if (IsSkip(result))
        GTEST_SKIP() << result;
    const auto lines = Lines(result);
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << result;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (usesAcl(i) && !acls)
            continue;
        if (cases[i].reason.empty()) {
            EXPECT_EQ(lines[i], "");
        } else {
            EXPECT_EQ(
                lines[i].rfind("The settings store " + stores[i].string() + " is refused: ", 0), 0u)
                << lines[i];
            EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
        }
    }
}

// The walk over the folders ends at the home folder, but looks at it first: a home others may
// write is no place for the store, whatever lies below it.
TEST_F(Registry, RefusesAStoreInAHomeOthersMayWrite)
{
    const fs::path home = dir_ / "home";
    const fs::path store = home / ".config" / "qyr" / "registry.db";
    EnvVar homeVar("HOME", home.c_str());
    const struct
    {
        unsigned mode;
        std::string reason; // "" when taken
    } cases[] = {
        {0755, ""},
        {0700, ""},
        {0777, "others than its owner may write its folder " + home.string() + " (mode 0777)"},
        {0757, "others than its owner may write its folder " + home.string() + " (mode 0757)"},
    };
    for (const auto& c : cases) {
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", c.mode);
        SCOPED_TRACE(mode);
        fs::remove_all(home);
        fs::create_directories(home);
        MadeStore(store);
        SetMode(home, c.mode);
        const std::string result = RefusalAndOpen(store);
        if (c.reason.empty()) {
            EXPECT_EQ(result, "");
        } else {
            EXPECT_EQ(result.rfind("The settings store " + store.string() + " is refused: ", 0), 0u)
                << result;
            EXPECT_NE(result.find(c.reason), std::string::npos) << result;
        }
    }
}

namespace {

// Makes every chmod a refusal names ("chmod g-w <path>" or "chmod go-w <path>", each ended by
// "; " or ". "); returns how many.
int MakeTheMends(const std::string& refusal)
{
    int made = 0;
    for (size_t at = refusal.find("chmod "); at != std::string::npos;
         at = refusal.find("chmod ", at)) {
        at += 6;
        const size_t space = refusal.find(' ', at);
        const std::string bits = refusal.substr(at, space - at);
        const size_t end = std::min(refusal.find("; ", space), refusal.find(". ", space));
        const std::string path = refusal.substr(space + 1, end - space - 1);
        const auto take = bits == "go-w" ? fs::perms::group_write | fs::perms::others_write
                                         : fs::perms::group_write;
        std::error_code error;
        fs::permissions(path, take, fs::perm_options::remove, error);
        if (!error)
            ++made;
        at = end;
    }
    return made;
}

} // namespace

// An old set-up made under a umask of 002, or a store below folders of the home that others
// may write: the first refusal names every change the user has to make (not the folder's now
// and the store's at the next start), and once they are made the store is taken. Folders above
// the home are the system's and name none.
TEST_F(Registry, NamesEveryMendInTheFirstRefusal)
{
    const fs::path home = dir_ / "home";
    const fs::path config = home / ".config";
    const fs::path folder = config / "qyr";
    const fs::path store = folder / "registry.db";
    const std::string wal = store.string() + "-wal";
    EnvVar homeVar("HOME", home.c_str());
    const struct
    {
        const char* what;
        std::function<void()> spoil;
        std::vector<std::string> mends; // the chmods the refusal names
    } cases[] = {
        {"an old set-up made under a umask of 002",
         [&] {
             WriteFile(wal, "");
             SetMode(folder, 0775);
             SetMode(store, 0664);
             SetMode(wal, 0664);
         },
         {"chmod g-w " + folder.string(), "chmod g-w " + store.string(), "chmod g-w " + wal}},
        {"a folder of the home others may write",
         [&] { SetMode(config, 0777); },
         {"chmod go-w " + config.string()}},
        {"a home others may write, the store's folder its group",
         [&] {
             SetMode(home, 0777);
             SetMode(folder, 0770);
         },
         {"chmod g-w " + folder.string(), "chmod go-w " + home.string()}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(home);
        fs::create_directories(home);
        SetMode(home, 0755);
        MadeStore(store);
        c.spoil();
        const std::string refusal = RefusalAndOpen(store);
        EXPECT_EQ(refusal.rfind("The settings store " + store.string() + " is refused: ", 0), 0u)
            << refusal;
        for (const std::string& mend : c.mends)
            EXPECT_NE(refusal.find(mend), std::string::npos) << mend << "\n" << refusal;
        EXPECT_EQ(MakeTheMends(refusal), int(c.mends.size())) << refusal;
        EXPECT_EQ(RefusalAndOpen(store), "");
    }
    // Outside the home the folders above the store's are the system's: no chmod is asked of
    // the user there.
    const fs::path shared = dir_ / "shared";
    MadeStore(shared / "qyr" / "registry.db");
    SetMode(shared, 0777);
    const std::string outside = RefusalAndOpen(shared / "qyr" / "registry.db");
    EXPECT_NE(outside.find("others than its owner may write its folder " + shared.string() +
                           " (mode 0777)"),
              std::string::npos)
        << outside;
    EXPECT_EQ(outside.find("chmod"), std::string::npos) << outside;
}

// Root with another user's home (sudo -E keeps the caller's) meets that user's store: the
// refusal says whose store it is and why root met it, and asks the user to leave its owner as
// it is, never that it be given to root.
TEST_F(Registry, SaysWhoseStoreRootMetWithAnotherUsersHome)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "only root meets another user's store";
    const fs::path home = dir_ / "home";
    fs::create_directories(home);
    ASSERT_EQ(chown(home.c_str(), kPlainUser, kPlainGroup), 0);
    const fs::path store = home / ".config" / "qyr" / "registry.db";
    const std::string made = InChild([&]() -> std::string {
        if (std::string why = BecomeUser(kPlainUser, kPlainGroup); !why.empty())
            return why;
        setenv("HOME", home.c_str(), 1);
        MadeStore(store);
        return {};
    });
    if (IsSkip(made))
        GTEST_SKIP() << made;
    ASSERT_EQ(made, "");
    EnvVar homeVar("HOME", home.c_str());
    const std::string user = "user " + std::to_string(kPlainUser);
    const struct
    {
        const char* sudoUser;
        std::string says;
    } cases[] = {
        {"qyrplain", ": sudo -E keeps the caller's home (HOME=" + home.string() +
                         "), and with it qyrplain's store. "},
        {nullptr, " with another user's home (HOME=" + home.string() + "). "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sudoUser ? c.sudoUser : "no sudo");
        EnvVar sudoVar("SUDO_USER", c.sudoUser);
        const std::string refusal = RefusalAndOpen(store);
        EXPECT_NE(refusal.find("it is the store of " + user + ", and the program runs as root" +
                               c.says + "Leave its owner as it is and start the program as " +
                               user +
                               ", without sudo, or set QYR_REGISTRY to a store of root's "
                               "own"),
                  std::string::npos)
            << refusal;
        EXPECT_EQ(refusal.find("must belong"), std::string::npos) << refusal;
    }
}

// A user list that cannot be read to its end cannot tell that no one else logs in with the
// owner's group: a folder above the store's that the group may write is refused, saying that it
// cannot be checked. The same list read whole lets it through.
TEST_F(Registry, SaysItCannotCheckGroupWriteWithAUserListItCannotReadWhole)
{
    const uid_t owner = geteuid();
    const gid_t group = getegid();
    const std::string ownerLine = AccountLine("qyrowner", owner, group);
    const std::string otherLine = AccountLine("qyrother", owner + 1, group + 1);
    // Longer than the longest entry the walk over the users reads.
    const std::string longLine = "qyrlong:x:" + std::to_string(owner + 2) + ":" +
                                 std::to_string(group + 1) + ":" + std::string(3 << 20, 'x') +
                                 ":/nonexistent:/bin/false\n";
    const std::string groups = "qyrgroup:x:" + std::to_string(group) +
                               ":\nqyrother:x:" + std::to_string(group + 1) + ":\n";
    const struct
    {
        const char* what;
        std::string passwd;
        bool checked;
    } cases[] = {
        {"a list read whole", ownerLine + otherLine, true},
        {"a list with an entry too long to read", ownerLine + longLine + otherLine, false},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path dir = dir_ / ("case" + std::to_string(i));
        const fs::path above = dir / "above";
        const fs::path store = above / "qyr" / "registry.db";
        fs::create_directories(above);
        MadeStore(store);
        SetMode(above, 0775);
        const std::string result =
            WithAccounts(dir, c.passwd, groups, dir_, [&] { return RefusalAndOpen(store); });
        if (IsSkip(result))
            GTEST_SKIP() << result;
        if (c.checked) {
            EXPECT_EQ(result, "");
            continue;
        }
        EXPECT_EQ(result,
                  "The settings store " + store.string() +
                      " is refused: whether others than its owner may write its folder " +
                      above.string() + " (mode 0775) through its group " + std::to_string(group) +
                      " cannot be checked: the list of users cannot be read to its end. Whether "
                      "another user could change what it holds cannot be known, so it was "
                      "neither read nor written; set QYR_REGISTRY to a store in folders where it "
                      "can be checked");
    }
}

// Makes getxattr and lgetxattr fail with error in this process, as a file system that will not
// answer for its ACLs does. "" or "skip: <why>".
std::string FailAclReads(int error)
{
#if defined(__x86_64__)
    constexpr uint32_t arch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr uint32_t arch = AUDIT_ARCH_AARCH64;
#else
    constexpr uint32_t arch = 0;
    if (arch == 0)
        return "skip: no system call filter for this machine";
#endif
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, arch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_getxattr, 1, 0),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_lgetxattr, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (uint32_t(error) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(filter)), filter};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0)
        return "skip: no system call filter ("s + std::strerror(errno) + ")";
    return {};
}

// A file system that answers EPERM or EIO when asked for an ACL says nothing about who may
// write: the store is refused as one that cannot be checked, naming QYR_REGISTRY, not as one
// others may write. One without ACLs at all is checked by its mode bits.
TEST_F(Registry, SaysItCannotCheckAStoreWhoseAclCannotBeRead)
{
    const fs::path store = MadeStore(dir_ / "config" / "qyr" / "registry.db");
    const std::string folder = (dir_ / "config" / "qyr").string();
    for (const int error : {EPERM, EIO, ENOTSUP}) {
        SCOPED_TRACE(std::strerror(error));
        const std::string result = InChild([&]() -> std::string {
            if (std::string why = FailAclReads(error); !why.empty())
                return why;
            setenv("HOME", dir_.c_str(), 1);
            return RefusalAndOpen(store);
        });
        if (IsSkip(result))
            GTEST_SKIP() << result;
        if (error == ENOTSUP) {
            EXPECT_EQ(result, "");
            continue;
        }
        EXPECT_EQ(result, "The settings store " + store.string() +
                              " is refused: whether others than its owner may write its folder " +
                              folder + " cannot be checked: its ACL cannot be read (" +
                              std::strerror(error) +
                              "). Whether another user could change what it holds cannot be "
                              "known, so it was neither read nor written; set QYR_REGISTRY to a "
                              "store in folders where it can be checked");
    }
}

// Group write is the owner's alone only through the owner's private group: the owner's own
// group, listing no one else, that no one else logs in with. The user list says so only for a
// folder above the store's: the store, its side files and its own folder the programs make
// private, and a group that may write them is refused whatever the list says (a container's
// own /etc lists no one else, whoever shares the group outside it).
TEST_F(Registry, TakesGroupWriteOnlyFromTheOwnersPrivateGroup)
{
    const uid_t owner = geteuid();
    const gid_t group = getegid();
    const std::string ownerOwn = AccountLine("qyrowner", owner, group);
    const std::string ownerElse = AccountLine("qyrowner", owner, group + 1);
    const std::string otherOwn = AccountLine("qyrother", owner + 1, group + 1);
    const std::string otherShares = AccountLine("qyrother", owner + 1, group);
    const struct
    {
        const char* what;
        std::string passwd;
        const char* members;
        bool refused; // for the folder above the store's
    } cases[] = {
        {"the owner's private group", ownerOwn + otherOwn, "", false},
        {"the owner's group listing the owner alone", ownerOwn + otherOwn, "qyrowner", false},
        {"a group listing the owner alone that another user logs in with", ownerOwn + otherShares,
         "qyrowner", true},
        {"a group listing the owner first, then another user", ownerOwn + otherOwn,
         "qyrowner,qyrother", true},
        {"a group listing another user, then the owner", ownerOwn + otherOwn, "qyrother,qyrowner",
         true},
        {"a group listing no one that another user logs in with", ownerOwn + otherShares, "", true},
        {"a group listing the owner alone that is not the owner's own", ownerElse + otherOwn,
         "qyrowner", true},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(c.what);
        // The group may write a folder above the store's, the store's folder, the store itself
        // or its log.
        const fs::path dir = dir_ / ("case" + std::to_string(i));
        const fs::path above = dir / "above";
        const fs::path folder = dir / "folder";
        const fs::path file = dir / "file";
        const fs::path log = dir / "log";
        for (const fs::path& d : {above / "qyr", folder, file, log})
            fs::create_directories(d);
        MadeStore(above / "qyr" / "registry.db");
        MadeStore(folder / "registry.db");
        MadeStore(file / "registry.db");
        MadeStore(log / "registry.db");
        WriteFile(log / "registry.db-wal", "");
        SetMode(above, 0775);
        SetMode(folder, 0770);
        SetMode(file / "registry.db", 0660);
        SetMode(log / "registry.db-wal", 0660);
        const std::string groups = "qyrgroup:x:" + std::to_string(group) + ":" + c.members +
                                   "\nqyrother:x:" + std::to_string(group + 1) + ":\n";
        const std::string result = WithAccounts(dir, c.passwd, groups, dir_, [&] {
            return RefusalAndOpen(above / "qyr" / "registry.db") + "\n" +
                   RefusalAndOpen(folder / "registry.db") + "\n" +
                   RefusalAndOpen(file / "registry.db") + "\n" +
                   RefusalAndOpen(log / "registry.db");
        });
        if (IsSkip(result))
            GTEST_SKIP() << result;
        const auto lines = Lines(result);
        ASSERT_EQ(lines.size(), 4u) << result;
        if (c.refused) {
            EXPECT_NE(lines[0].find("others than its owner may write its folder " + above.string() +
                                    " (mode 0775)"),
                      std::string::npos)
                << lines[0];
        } else {
            EXPECT_EQ(lines[0], "");
        }
        const std::string wal = (log / "registry.db-wal").string();
        EXPECT_NE(lines[1].find("others than its owner may write its folder " + folder.string() +
                                " (mode 0770); only its owner may write it: chmod g-w " +
                                folder.string() + ". "),
                  std::string::npos)
            << lines[1];
        EXPECT_NE(lines[2].find("others than its owner may write it (mode 0660); only its owner "
                                "may write it: chmod g-w " +
                                (file / "registry.db").string() + ". "),
                  std::string::npos)
            << lines[2];
        EXPECT_NE(lines[3].find("others than its owner may write " + wal +
                                " (mode 0660); only its owner may write it: chmod g-w " + wal +
                                ". "),
                  std::string::npos)
            << lines[3];
    }
}

// The mode's group bits show only an ACL's mask: a named user or group may write through it.
TEST_F(Registry, RefusesAStoreAnAclLetsAnotherUserWrite)
{
    const uid_t owner = geteuid();
    const gid_t group = getegid();
    const uint32_t other = owner + 1;
    // The store's group is the owner's private one, which its mode bits let write.
    const struct
    {
        const char* what;
        std::function<fs::path(const fs::path&)> make; // gives the store
        std::string reason;                            // "" when taken
    } cases[] = {
        {"a store an ACL lets another user write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, other}}, 6));
             return store;
         },
         "others than its owner may write it (its ACL lets user "},
        {"a side file an ACL lets another user write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             WriteFile(store.string() + "-wal", "");
             SetMode(store.string() + "-wal", 0600);
             EXPECT_TRUE(SetAcl(store.string() + "-wal", {{kAclUser, 2, other}}, 6));
             return store;
         },
         "others than its owner may write " + (dir_ / "acl1" / "registry.db-wal").string() +
             " (its ACL lets user "},
        {"a folder an ACL lets another user write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 7, other}}, 7));
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "acl2").string() +
             " (its ACL lets user "},
        {"a folder above the store's that an ACL lets another user write",
         [&](const fs::path& d) {
             fs::create_directories(d / "inner");
             auto store = MadeStore(d / "inner" / "registry.db");
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 3, other}}, 7));
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "acl3").string() +
             " (its ACL lets user "},
        {"a store an ACL lets a group of others write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclGroup, 6, group + 1}}, 6));
             return store;
         },
         "others than its owner may write it (its ACL lets group "},
        {"an ACL that lets another user read",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 4, other}}, 6));
             return store;
         },
         ""},
        {"an ACL whose mask takes away the write it grants",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, other}, {kAclGroup, 6, group + 1}}, 4));
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 7, other}}, 5));
             return store;
         },
         ""},
        {"an ACL that lets the owner write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, owner}}, 6));
             return store;
         },
         ""},
        {"an ACL that lets the owner's private group write the store",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, owner}, {kAclGroup, 6, group}}, 6));
             return store;
         },
         "others than its owner may write it (its ACL lets group " + std::to_string(group) +
             " write); only its owner may write it: chmod g-w "},
        {"an ACL whose entry for the store's own group lets it write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(store, {{kAclUser, 6, owner}}, 6, 6));
             return store;
         },
         "others than its owner may write it (its ACL lets its group " + std::to_string(group) +
             " write); only its owner may write it: chmod g-w "},
        {"an ACL whose entry for the folder's own group lets it write",
         [&](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 7, owner}}, 7, 7));
             return store;
         },
         "others than its owner may write its folder " + (dir_ / "acl10").string() +
             " (its ACL lets its group " + std::to_string(group) +
             " write); only its owner may write it: chmod g-w " + (dir_ / "acl10").string()},
        {"an ACL that lets the owner's private group write a folder above the store's",
         [&](const fs::path& d) {
             fs::create_directories(d / "inner");
             auto store = MadeStore(d / "inner" / "registry.db");
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 7, owner}, {kAclGroup, 7, group}}, 7, 7));
             return store;
         },
         ""},
        {"a sticky folder above the store's that an ACL lets others write, as /tmp",
         [&](const fs::path& d) {
             fs::create_directories(d / "inner");
             auto store = MadeStore(d / "inner" / "registry.db");
             SetMode(d, 01755);
             EXPECT_TRUE(SetAcl(d, {{kAclUser, 7, other}}, 7));
             return store;
         },
         ""},
    };
    WriteFile(dir_ / "probe", "");
    if (!SetAcl(dir_ / "probe", {{kAclUser, 4, other}}, 4))
        GTEST_SKIP() << "the file system keeps no ACLs (" << std::strerror(errno) << ")";
    // ACLs are set out here: inside a user namespace other users' ids cannot be named.
    std::vector<fs::path> stores;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const fs::path d = dir_ / ("acl" + std::to_string(i));
        fs::create_directories(d);
        stores.push_back(cases[i].make(d));
    }
    const std::string passwd =
        AccountLine("qyrowner", owner, group) + AccountLine("qyrother", other, group + 1);
    const std::string groups = "qyrgroup:x:" + std::to_string(group) +
                               ":\nqyrother:x:" + std::to_string(group + 1) + ":\n";
    const std::string result = WithAccounts(dir_, passwd, groups, dir_, [&] {
        std::string text;
        for (const fs::path& store : stores)
            text += RefusalAndOpen(store) + "\n";
        return text;
    });
    if (IsSkip(result))
        GTEST_SKIP() << result;
    const auto lines = Lines(result);
    ASSERT_EQ(lines.size(), std::size(cases) + 1) << result;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        if (cases[i].reason.empty()) {
            EXPECT_EQ(lines[i], "");
        } else {
            EXPECT_EQ(
                lines[i].rfind("The settings store " + stores[i].string() + " is refused: ", 0), 0u)
                << lines[i];
            EXPECT_NE(lines[i].find(cases[i].reason), std::string::npos) << lines[i];
        }
    }
}

// A store on a read-only file system: the message says so and what to do, whether the store
// is there, is still to be made, or its folders are.
TEST_F(Registry, SaysWhatToChangeForAStoreOnAReadOnlyFileSystem)
{
    const fs::path mounted = dir_ / "ro";
    fs::create_directories(mounted);
    const fs::path paths[] = {mounted / "registry.db", mounted / "none.db",
                              mounted / "config" / "qyr" / "registry.db"};
    const std::string result = InChild([&]() -> std::string {
        if (std::string why = EnterMountNamespace(); !why.empty())
            return why;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mounted.c_str(), "tmpfs", 0, "mode=0700") != 0)
            return "skip: no file system of its own ("s + std::strerror(errno) + ")";
        setenv("HOME", dir_.c_str(), 1);
        MadeStore(paths[0]);
        if (mount(nullptr, mounted.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0)
            return "skip: the file system cannot be made read-only ("s + std::strerror(errno) + ")";
        std::string text;
        for (const fs::path& path : paths) {
            try {
                Store(path.string()).WriteValue("\\Software", "X", RegistryValue::Integer(1));
                text += "written\n";
            } catch (const RegistryError& e) {
                text += e.what() + "\n"s;
            }
        }
        return text;
    });
    if (IsSkip(result))
        GTEST_SKIP() << result;
    const auto lines = Lines(result);
    ASSERT_EQ(lines.size(), std::size(paths) + 1) << result;
    const std::string mend = " is on a read-only file system; mount that file system for writing, "
                             "or set QYR_REGISTRY to a store on one that can be written";
    const std::string expected[] = {
        "it" + mend,
        "its folder " + mounted.string() + mend,
        "its folder " + (mounted / "config").string() + " cannot be made: " + mounted.string() +
            mend,
    };
    for (size_t i = 0; i < std::size(paths); ++i)
        EXPECT_EQ(lines[i],
                  "The settings store " + paths[i].string() + " cannot be written: " + expected[i]);
}

// A store the user may not write, or whose folder the user may not write: the message names
// what stops it and the change that mends it, and nothing made beside the store outlives the
// mend.
TEST_F(Registry, SaysWhatToChangeForAStoreTheUserCannotWrite)
{
    // Mode bits do not stop root: root runs the cases as a plain user.
    const bool root = geteuid() == 0;
    const uid_t user = root ? kPlainUser : geteuid();
    const std::string denied = " does not let user " + std::to_string(user) +
                               " make files in it (Permission denied); let its owner make files "
                               "in it: chmod u+rwx ";
    const std::string closed = " is not open to user " + std::to_string(user) +
                               " for reading and writing (Permission denied); let its owner read "
                               "and write it: chmod u+rw ";
    struct Case
    {
        const char* what;
        std::function<fs::path(const fs::path&)> spoil;             // gives the store
        std::function<void(const fs::path&, const fs::path&)> mend; // given folder and store
        std::string reason;
    };
    const fs::path d0 = dir_ / "case0", d1 = dir_ / "case1", d2 = dir_ / "case2",
                   d3 = dir_ / "case3", d4 = dir_ / "case4";
    const Case cases[] = {
        {"a store of mode 0400",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             SetMode(store, 0400);
             return store;
         },
         [](const fs::path&, const fs::path& store) { SetMode(store, 0600); },
         "it (mode 0400)" + closed + (d0 / "registry.db").string()},
        {"a folder of mode 0500 with no store yet",
         [](const fs::path& d) {
             SetMode(d, 0500);
             return d / "registry.db";
         },
         [](const fs::path& d, const fs::path&) { SetMode(d, 0700); },
         "its folder " + d1.string() + " (mode 0500)" + denied + d1.string()},
        {"a folder of mode 0500 where the store's folders are to be made",
         [](const fs::path& d) {
             SetMode(d, 0500);
             return d / "config" / "qyr" / "registry.db";
         },
         [](const fs::path& d, const fs::path&) { SetMode(d, 0700); },
         "its folder " + (d2 / "config").string() + " cannot be made: " + d2.string() +
             " (mode 0500)" + denied + d2.string()},
        {"a store in a folder of mode 0500",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             SetMode(d, 0500);
             return store;
         },
         [](const fs::path& d, const fs::path&) { SetMode(d, 0700); },
         "its folder " + d3.string() + " (mode 0500)" + denied + d3.string()},
        {"a side file of mode 0400 left beside the store",
         [](const fs::path& d) {
             auto store = MadeStore(d / "registry.db");
             WriteFile(store.string() + "-shm", "");
             SetMode(store.string() + "-shm", 0400);
             return store;
         },
         [](const fs::path&, const fs::path& store) { SetMode(store.string() + "-shm", 0600); },
         "its side file " + (d4 / "registry.db-shm").string() + " (mode 0400)" + closed +
             (d4 / "registry.db-shm").string()},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const fs::path d = dir_ / ("case" + std::to_string(i));
        fs::create_directories(d);
        if (root) {
            ASSERT_EQ(chown(d.c_str(), kPlainUser, kPlainGroup), 0);
        }
        // The store's message, the side files the refused write made, what the mended store does.
        const std::string result = InChild([&]() -> std::string {
            if (root) {
                if (std::string why = BecomeUser(kPlainUser, kPlainGroup); !why.empty())
                    return why;
            }
            const fs::path store = c.spoil(d);
            std::vector<std::string> before;
            for (const char* side : {"-wal", "-shm", "-journal"}) {
                if (fs::exists(store.string() + side))
                    before.push_back(store.string() + side);
            }
            std::string text;
            try {
                Store(store.string()).WriteValue("\\Software", "X", RegistryValue::Integer(1));
                text += "written";
            } catch (const RegistryError& e) {
                text += e.what();
            }
            text += "\n";
            for (const char* side : {"-wal", "-shm", "-journal"}) {
                const std::string path = store.string() + side;
                if (fs::exists(path) &&
                    std::find(before.begin(), before.end(), path) == before.end())
                    text += path + " ";
            }
            text += "\n";
            c.mend(d, store);
            try {
                Store(store.string()).WriteValue("\\Software", "X", RegistryValue::Integer(2));
                text +=
                    Store(store.string()).ReadValue("\\Software", "X") == RegistryValue::Integer(2)
                        ? "mended"
                        : "not kept";
            } catch (const RegistryError& e) {
                text += e.what();
            }
            return text;
        });
        if (IsSkip(result))
            GTEST_SKIP() << result;
        const auto lines = Lines(result);
        ASSERT_EQ(lines.size(), 3u) << result;
        EXPECT_EQ(lines[0].rfind("The settings store " + d.string() + "/", 0), 0u) << lines[0];
        EXPECT_NE(lines[0].find(" cannot be written: " + c.reason), std::string::npos) << lines[0];
        EXPECT_EQ(lines[1], "");
        EXPECT_EQ(lines[2], "mended");
    }
}

// ---------------------------------------------------------------------------------------

TEST(RegistryTreeFile, RefusesEveryMalformedFile)
{
    using qyr::os::DecodeRegistryTree;
    using qyr::os::EncodeRegistryTree;
    auto withValue = [](std::string name, RegistryValue value) {
        RegistryTree tree{"Settings", {}, {}};
        tree.values.emplace_back("Good", RegistryValue::Integer(1));
        tree.values.emplace_back(std::move(name), std::move(value));
        return tree;
    };
    auto withKeys = [](std::string a, std::string b) {
        RegistryTree tree{"Settings", {}, {}};
        tree.subKeys.push_back({std::move(a), {}, {}});
        tree.subKeys.push_back({std::move(b), {}, {}});
        return tree;
    };
    RegistryValue unknown{RegistryKind(7), {1, 2}};
    RegistryValue shortInteger{RegistryKind::Integer, {1, 2, 3}};
    const struct
    {
        const char* what;
        RegistryTree tree;
    } cases[] = {
        {"unknown kind", withValue("Odd", unknown)},
        {"integer of 3 bytes", withValue("Odd", shortInteger)},
        {"two values of one name", withValue("GOOD", RegistryValue::Text("x"))},
        {"NUL in a value name", withValue(std::string("a\0b", 3), RegistryValue::Text("x"))},
        {"two keys of one name", withKeys("Colours", "colours")},
        {"empty key name", withKeys("Colours", "")},
        {"backslash in a key name", withKeys("Colours", "a\\b")},
    };
    for (const auto& c : cases) {
        auto bytes = EncodeRegistryTree(c.tree);
        RegistryTree tree;
        std::string error;
        EXPECT_FALSE(DecodeRegistryTree(bytes.data(), bytes.size(), tree, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }

    // Nesting deeper than a store can hold.
    RegistryTree deep{"k", {}, {}};
    for (int i = 0; i < Store::MaxDepth + 1; ++i)
        deep = RegistryTree{"k", {}, {std::move(deep)}};
    auto bytes = EncodeRegistryTree(deep);
    RegistryTree tree;
    std::string error;
    EXPECT_FALSE(DecodeRegistryTree(bytes.data(), bytes.size(), tree, error));

    // A count the file cannot hold is refused before anything is reserved for it.
    bytes = EncodeRegistryTree(RegistryTree{"", {}, {}});
    bytes[16] = bytes[17] = bytes[18] = bytes[19] = 0xFF;
    EXPECT_FALSE(DecodeRegistryTree(bytes.data(), bytes.size(), tree, error));
}

TEST(RegistryTreeFile, EveryCutShortFileIsRefusedAndTheWholeOneRoundTrips)
{
    RegistryTree tree{"Settings", {}, {}};
    tree.values.emplace_back("Logger", RegistryValue::Integer(3));
    tree.values.emplace_back("", RegistryValue::Text("default"));
    tree.values.emplace_back("Lines", RegistryValue::Binary("\x01\x02\x00\x04", 4));
    tree.subKeys.push_back({"Colours", {{"Paper", RegistryValue::Integer(0xFFFFFF)}}, {}});
    tree.subKeys.push_back({"Empty", {}, {{"Deeper", {}, {}}}});
    const auto bytes = qyr::os::EncodeRegistryTree(tree);

    for (size_t size = 0; size < bytes.size(); ++size) {
        RegistryTree read;
        std::string error;
        EXPECT_FALSE(qyr::os::DecodeRegistryTree(bytes.data(), size, read, error)) << size;
    }
    RegistryTree read;
    std::string error;
    ASSERT_TRUE(qyr::os::DecodeRegistryTree(bytes.data(), bytes.size(), read, error)) << error;
    EXPECT_EQ(read, tree);
    EXPECT_EQ(qyr::os::EncodeRegistryTree(read), bytes);
}
