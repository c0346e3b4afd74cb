#include "platform/os/Registry.h"
#include "platform/os/RegistryTreeFile.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <grp.h>
#include <iterator>
#include <optional>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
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

// With private groups a user's umask is 002, so folders and files the user makes are group
// writable; that group is the user's alone.
TEST_F(Registry, TakesAStoreItsOwnersPrivateGroupMayWrite)
{
    const group* own = getgrgid(getegid());
    bool privateGroup = own && !(own->gr_mem && own->gr_mem[0]);
    setpwent();
    while (const passwd* user = getpwent())
        privateGroup = privateGroup && !(user->pw_gid == getegid() && user->pw_uid != geteuid());
    endpwent();
    if (!privateGroup)
        GTEST_SKIP() << "the user's group is not the user's alone";
    const mode_t before = umask(002);
    const fs::path store = dir_ / "config" / "qyr" / "registry.db";
    fs::create_directories(store.parent_path());
    MadeStore(store);
    SetMode(store, 0660);
    SetMode(dir_ / "config", 0775);
    umask(before);
    EXPECT_EQ(Store::Refusal(store.string()), "");
    Store again(store.string());
    EXPECT_EQ(again.ReadValue("\\Software", "Approved"), RegistryValue::Integer(1));
}

TEST_F(Registry, TakesItsPathFromTheEnvironment)
{
    EnvVar home("HOME", "/home/user");
    const struct
    {
        const char* registry;
        const char* xdg;
        const char* path;
    } cases[] = {
        {"/tmp/own.db", "/xdg", "/tmp/own.db"},
        {nullptr, "/xdg", "/xdg/qyr/registry.db"},
        {"", "/xdg", "/xdg/qyr/registry.db"},
        {nullptr, nullptr, "/home/user/.config/qyr/registry.db"},
        {nullptr, "relative", "/home/user/.config/qyr/registry.db"},
    };
    for (const auto& c : cases) {
        EnvVar registry("QYR_REGISTRY", c.registry);
        EnvVar xdg("XDG_CONFIG_HOME", c.xdg);
        EXPECT_EQ(Store::DefaultPath(), c.path);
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

TEST_F(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    // Both writers also race to make the store file and the key.
    constexpr int kCount = 500;
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, go[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, go[1]);

    pid_t pids[2];
    for (int i = 0; i < 2; ++i) {
        std::string prefix = i == 0 ? "First" : "Second";
        std::string count = std::to_string(kCount);
        char* argv[] = {const_cast<char*>(QYR_REGISTRY_WRITER),
                        path_.data(),
                        const_cast<char*>("\\Software\\Race"),
                        prefix.data(),
                        count.data(),
                        nullptr};
        ASSERT_EQ(posix_spawn(&pids[i], QYR_REGISTRY_WRITER, &actions, nullptr, argv, environ), 0);
    }
    posix_spawn_file_actions_destroy(&actions);
    close(go[0]);
    close(go[1]); // both start now

    for (pid_t pid : pids) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    }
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
