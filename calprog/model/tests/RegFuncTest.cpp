/*
 * Exercises typed reads and writes of registry values under a base key, against real stores in a
 * temporary folder. The fixture names a store in QYR_REGISTRY for each test, and a second
 * connection from Direct() prepares values or looks at what was left behind. Order matters: the
 * variable is set before a RegFunc is made, and connections are closed before the folder is
 * removed. The later tests deal with the connection that RegFuncs share: when it is reused,
 * replaced or dropped, and when its writes reach the main file.
 */
#include "calprog/model/RegFunc.h"
#include "common/core/SharedStore.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace qyr::model;

namespace fs = std::filesystem;
using qyr::os::RegistryKind;
using qyr::os::RegistryValue;
using Store = qyr::os::Registry;

namespace {

const std::string kBase = BaseKey;
// Built from kBase, which must stay defined above: globals of one source file are initialised in
// the order of their definitions.
const std::string kConnect = kBase + "\\Connect";

// Every test runs on a store of its own, named by QYR_REGISTRY.
class RegFunc : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The process id and the test's name keep test processes that run side by side out of each
        // other's folders.
        dir_ = fs::temp_directory_path() /
               ("regfunc-" + std::to_string(getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A process id can come round again, so a folder left by an earlier run is cleared before
        // the new one is made.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // The text is copied because the setenv in UseStore may invalidate the pointer that getenv
        // returned. A variable that was not set leaves oldRegistry_ empty, which is not the same
        // as an empty text.
        if (const char* old = std::getenv("QYR_REGISTRY"))
            oldRegistry_ = old;
        UseStore(dir_ / "registry.db");
    }
    void TearDown() override
    {
        // A variable that did not exist before the test is removed again, not set to an empty
        // text. The direct connection is then closed before the folder goes, since
        // RemoveTestFolder reports files that are still open.
        oldRegistry_ ? setenv("QYR_REGISTRY", oldRegistry_->c_str(), 1) : unsetenv("QYR_REGISTRY");
        store_.reset();
        qyr::tests::RemoveTestFolder(dir_);
    }

    // Counts for RegFuncs made afterwards. A connection that Direct() has already opened stays on
    // the former path, so call this before the first Direct() when both must see the same store.
    void UseStore(const fs::path& path)
    {
        // Either a file or a name such as "memory:...", which passes through fs::path unchanged.
        path_ = path.string();
        setenv("QYR_REGISTRY", path_.c_str(), 1);
    }

    // The store itself, to set up values of any kind and to look behind RegFunc.
    Store& Direct()
    {
        // Opened at the first call, on the path set by then, and kept until TearDown. Tests that
        // delete or rename the store depend on this late opening.
        if (!store_)
            store_ = std::make_unique<Store>(path_);
        return *store_;
    }

    fs::path dir_;
    std::string path_;
    // Empty when QYR_REGISTRY was not set before the test.
    std::optional<std::string> oldRegistry_;
    std::unique_ptr<Store> store_;
};

// Writes a key's whole tree as one text, so that two states can be compared with a single
// EXPECT_EQ. Values come first as name=kind:text, then each sub key in brackets followed by its
// own dump; a text value Port under Connect gives "[Connect]" and "Port=1:COM2". Bracketed lines
// hold the bare name and not the path, so trees under different keys can be compared too.
std::string Dump(Store& store, const std::string& path)
{
    std::string out;
    for (const auto& name : store.ValueNames(path)) {
        auto value = store.ReadValue(path, name);
        // The kind's number is part of the line, so the same text stored as another kind counts as
        // a difference.
        out += name + "=" + std::to_string(int(value->kind)) + ":" + value->AsText() + "\n";
    }
    for (const auto& sub : store.SubKeyNames(path))
        out += "[" + sub + "]\n" + Dump(store, path + "\\" + sub);
    return out;
}

TEST_F(RegFunc, ReadsBackWhatItWroteInTheRegistrysEncodings)
{
    // The fixture has the same name and hides the class inside its tests, hence the full name here
    // and below.
    qyr::model::RegFunc reg(BaseKey);
    int baud = 38400;
    std::string port = "COM3";
    bool autoBaud = true;
    double scale = 1.5;
    uint8_t placement[RegLayout::LastPosSize];
    // Counts up from 1, so a shifted or missing byte shows against the zeroed read buffer.
    for (size_t i = 0; i < sizeof placement; ++i)
        placement[i] = uint8_t(i + 1);
    EXPECT_TRUE(reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud));
    EXPECT_TRUE(reg.ReadWriteString(RegLayout::Connect, RegLayout::Port, true, &port));
    EXPECT_TRUE(reg.ReadWriteBool(RegLayout::Connect, RegLayout::AutoBaudRate, true, &autoBaud));
    EXPECT_TRUE(reg.ReadWriteFloat("Scalars", "Scale", true, &scale));
    EXPECT_TRUE(reg.ReadWriteBinary(RegLayout::Defaults, RegLayout::LastPos, true, placement,
                                    sizeof placement));

    // These start with values other than the written ones, so a read that reports success without
    // assigning is caught.
    int baudRead = 0;
    std::string portRead;
    bool autoBaudRead = false;
    double scaleRead = 0;
    uint8_t placementRead[RegLayout::LastPosSize] = {};
    // Read back under literal names, which also pins down what the RegLayout constants spell:
    // renaming one would lose the settings already stored.
    EXPECT_TRUE(reg.ReadWriteInteger("Connect", "Baud", false, &baudRead));
    EXPECT_TRUE(reg.ReadWriteString("Connect", "Port", false, &portRead));
    EXPECT_TRUE(reg.ReadWriteBool("Connect", "AutoBaudRate", false, &autoBaudRead));
    EXPECT_TRUE(reg.ReadWriteFloat("Scalars", "Scale", false, &scaleRead));
    EXPECT_TRUE(
        reg.ReadWriteBinary("Defaults", "LastPos", false, placementRead, sizeof placementRead));
    EXPECT_EQ(baudRead, 38400);
    EXPECT_EQ(portRead, "COM3");
    EXPECT_TRUE(autoBaudRead);
    EXPECT_EQ(scaleRead, 1.5);
    EXPECT_EQ(std::memcmp(placement, placementRead, sizeof placement), 0);

    // What the store holds: the former program's encodings, under "\Software\QYR\QyrPro".
    Store& store = Direct();
    EXPECT_EQ(store.ReadValue("\\Software\\QYR\\QyrPro\\Connect", "Baud"),
              RegistryValue::Integer(38400));
    EXPECT_EQ(store.ReadValue(kConnect, "Port"), RegistryValue::Text("COM3"));
    EXPECT_EQ(store.ReadValue(kConnect, "AutoBaudRate"), RegistryValue::Integer(1));
    // 1.5 as a 64-bit floating-point number is 0x3FF8000000000000; stored lowest byte first, that
    // is six zero bytes, then F8 and 3F.
    const uint8_t onePointFive[8] = {0, 0, 0, 0, 0, 0, 0xF8, 0x3F};
    EXPECT_EQ(store.ReadValue(kBase + "\\Scalars", "Scale"),
              RegistryValue::Binary(onePointFive, 8));
    autoBaud = false;
    reg.ReadWriteBool("Connect", "AutoBaudRate", true, &autoBaud);
    EXPECT_EQ(store.ReadValue(kConnect, "AutoBaudRate"), RegistryValue::Integer(0));

    // An empty sub key names the base key; a RegFunc can be bound below BaseKey.
    bool converted = true;
    reg.ReadWriteBool("", RegLayout::ConvertedCals, true, &converted);
    // Tests only that the value is there; the encoding of a Boolean was compared above.
    EXPECT_TRUE(store.ReadValue(kBase, "ConvertedCals"));
    qyr::model::RegFunc reopen(kBase + "\\" + RegLayout::Reopen);
    std::string file = "/cals/a.cal";
    reopen.ReadWriteString("", "Reopen1", true, &file);
    EXPECT_EQ(store.ReadValue(kBase + "\\Reopen", "Reopen1"), RegistryValue::Text(file));
}

TEST_F(RegFunc, AnAbsentValueKeepsTheVariableAndTheReadMakesTheKey)
{
    qyr::model::RegFunc reg(BaseKey);
    // Each variable holds a preset before its read and must keep it when the value is absent.
    // Callers can therefore set a default first and need not look at the false result.
    int baud = RegLayout::DefaultBaud;
    std::string port = RegLayout::DefaultPort;
    bool warn = true;
    double scale = 2.5;
    uint8_t placement[4] = {9, 9, 9, 9};
    EXPECT_FALSE(reg.ReadWriteInteger("Connect", "Baud", false, &baud));
    EXPECT_FALSE(reg.ReadWriteString("Connect", "Port", false, &port));
    EXPECT_FALSE(reg.ReadWriteBool("Defaults", "ShowWarning", false, &warn));
    EXPECT_FALSE(reg.ReadWriteFloat("Scalars", "Scale", false, &scale));
    EXPECT_FALSE(reg.ReadWriteBinary("Defaults", "LastPos", false, placement, 4));
    // The literals also fix what DefaultBaud and DefaultPort stand for.
    EXPECT_EQ(baud, 38400);
    EXPECT_EQ(port, "COM1");
    EXPECT_TRUE(warn);
    EXPECT_EQ(scale, 2.5);
    EXPECT_EQ(placement[0], 9);

    // The reads left their keys behind, and no value.
    for (const char* key : {"\\Connect", "\\Defaults", "\\Scalars"}) {
        EXPECT_TRUE(Direct().KeyExists(kBase + key)) << key;
        EXPECT_TRUE(Direct().ValueNames(kBase + key).empty()) << key;
    }
}

TEST_F(RegFunc, AValueOfAnotherKindOrSizeKeepsTheVariable)
{
    Store& store = Direct();
    // Stored below in four lengths: 4 and 7 bytes do not make up an 8-byte float, 10 is shorter
    // than LastPosSize, and 50 is longer.
    const uint8_t bytes[50] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    store.WriteValue(kConnect, "Baud", RegistryValue::Text("38400"));
    store.WriteValue(kConnect, "Four", RegistryValue::Binary(bytes, 4));
    store.WriteValue(kConnect, "Seven", RegistryValue::Binary(bytes, 7));
    store.WriteValue(kConnect, "Ten", RegistryValue::Binary(bytes, 10));
    store.WriteValue(kConnect, "Fifty", RegistryValue::Binary(bytes, 50));
    store.WriteValue(kConnect, "Number", RegistryValue::Integer(7));
    store.WriteValue(kConnect, "Two", RegistryValue::Integer(2));
    store.WriteValue(kConnect, "Path", RegistryValue::ExpandText("%HOME%\\cals"));
    qyr::model::RegFunc reg(BaseKey);

    const struct
    {
        const char* name;
        // Whether each typed read is expected to accept the stored value. "Number" is 7: it reads
        // as an integer and as true, but not as a text or a float.
        bool asInteger, asString, asBool, asFloat;
    } cases[] = {
        // The text "38400" is no number, even one that reads like it.
        {"Baud", false, true, false, false},   {"Four", false, false, false, false},
        {"Seven", false, false, false, false}, {"Number", true, false, true, false},
        {"Path", false, true, false, false},
    };
    for (const auto& c : cases) {
        // Preset anew for each case, with values that none of the stored entries would give, so a
        // refused read that still writes is noticed.
        int number = -5;
        std::string text = "preset";
        bool flag = false;
        double real = -5;
        EXPECT_EQ(reg.ReadWriteInteger("Connect", c.name, false, &number), c.asInteger) << c.name;
        EXPECT_EQ(reg.ReadWriteString("Connect", c.name, false, &text), c.asString) << c.name;
        EXPECT_EQ(reg.ReadWriteBool("Connect", c.name, false, &flag), c.asBool) << c.name;
        EXPECT_EQ(reg.ReadWriteFloat("Connect", c.name, false, &real), c.asFloat) << c.name;
        // Only a refused read must leave its variable alone; an accepted one has replaced the
        // preset.
        if (!c.asInteger) {
            EXPECT_EQ(number, -5) << c.name;
        }
        if (!c.asString) {
            EXPECT_EQ(text, "preset") << c.name;
        }
        if (!c.asBool) {
            EXPECT_FALSE(flag) << c.name;
        }
        if (!c.asFloat) {
            EXPECT_EQ(real, -5) << c.name;
        }
    }

    // A Boolean stored as 2 reads as true.
    bool flag = false;
    EXPECT_TRUE(reg.ReadWriteBool("Connect", "Two", false, &flag));
    EXPECT_TRUE(flag);
    // An expandable text reads as it stands.
    std::string path;
    reg.ReadWriteString("Connect", "Path", false, &path);
    EXPECT_EQ(path, "%HOME%\\cals");

    // Binary blocks: a shorter one fills its own length, a longer one is not read at all.
    uint8_t buffer[RegLayout::LastPosSize];
    // The filler marks bytes that no read has touched: after the ten-byte block, buffer[10] must
    // still hold it.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_TRUE(reg.ReadWriteBinary("Connect", "Ten", false, buffer, sizeof buffer));
    EXPECT_EQ(std::memcmp(buffer, bytes, 10), 0);
    EXPECT_EQ(buffer[10], 0xEE);
    // Filled again because the read before replaced the first ten bytes; otherwise the check of
    // buffer[0] below would fail.
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_FALSE(reg.ReadWriteBinary("Connect", "Fifty", false, buffer, sizeof buffer));
    EXPECT_FALSE(reg.ReadWriteBinary("Connect", "Number", false, buffer, sizeof buffer));
    EXPECT_EQ(buffer[0], 0xEE);
}

TEST_F(RegFunc, AStoreThatCannotBeOpenedFailsWritesLoudlyAndReadsQuietly)
{
    const fs::path damaged = dir_ / "damaged.db";
    // 4096 letters are no database, so opening must fail. The temporary stream closes at the end
    // of the statement, which puts the content on disk before a RegFunc looks at it.
    std::ofstream(damaged, std::ios::binary) << std::string(4096, 'Z');
    UseStore(damaged);

    qyr::model::RegFunc reg(BaseKey);
    // The constructor does not throw on a store it cannot open; a null Registry() is how the state
    // shows.
    EXPECT_EQ(reg.Registry(), nullptr);
    int baud = 9600;
    std::string port = "COM2";
    EXPECT_FALSE(reg.ReadWriteInteger("Connect", "Baud", false, &baud));
    EXPECT_FALSE(reg.ReadWriteString("Connect", "Port", false, &port));
    EXPECT_EQ(baud, 9600);
    EXPECT_EQ(port, "COM2");
    // Questions about keys answer false here, just as the reads do, without an exception.
    EXPECT_FALSE(reg.KeyExists(kBase));
    EXPECT_FALSE(reg.OpenBaseKey());

    // Caught by hand because the message matters too: it must name both the value and the store's
    // file, so that a user can tell what was not saved and where.
    try {
        reg.ReadWriteInteger("Connect", "Baud", true, &baud);
        ADD_FAILURE() << "a refused write reported success";
    } catch (const ERegistryException& e) {
        std::string message = e.what();
        EXPECT_NE(message.find("Baud"), std::string::npos) << message;
        EXPECT_NE(message.find(damaged.string()), std::string::npos) << message;
    }
    EXPECT_THROW(reg.ReadWriteString("Connect", "Port", true, &port), ERegistryException);
    EXPECT_THROW(reg.DeleteValue("Connect", "Port"), ERegistryException);
    EXPECT_THROW(reg.DeleteKey("Connect"), ERegistryException);
    EXPECT_THROW(reg.CopyTree(LegacyBaseKey, BaseKey), ERegistryException);
    // The refused calls must leave the damaged file as it was, byte for byte, not replace it with
    // a fresh store.
    std::ifstream in(damaged, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), std::string(4096, 'Z'));
}

TEST_F(RegFunc, KeyExistsTakesPathsFromTheRootOrFromTheKeyOpenedLast)
{
    // The true makes the key together with the missing keys above it.
    Direct().OpenKey(kBase + "\\ECU\\M800\\V1.04", true);
    {
        // The base key exists: relative paths start there.
        qyr::model::RegFunc reg(BaseKey);
        EXPECT_TRUE(reg.KeyExists("ECU\\M800"));
        EXPECT_TRUE(reg.KeyExists("\\Software\\QYR\\QyrPro\\ECU"));
        // A leading backslash starts at the root, where there is no ECU; it exists only below the
        // base key.
        EXPECT_FALSE(reg.KeyExists("\\ECU"));
        int baud = 0;
        // Serves only to open ECU\M800. Even a read that finds no value moves the starting point
        // of relative paths, so V1.04 is found next, and ECU, which lies higher up, no longer is.
        reg.ReadWriteInteger("ECU\\M800", "Baud", false, &baud);
        EXPECT_TRUE(reg.KeyExists("V1.04"));
        EXPECT_FALSE(reg.KeyExists("ECU"));
    }
    {
        // The base key is absent and is not made: relative paths start at the root.
        qyr::model::RegFunc reg("\\Software\\QYR\\Other");
        EXPECT_TRUE(reg.KeyExists("Software\\QYR\\QyrPro"));
        // Neither making the RegFunc nor asking KeyExists may create the base key.
        EXPECT_FALSE(Direct().KeyExists("\\Software\\QYR\\Other"));
        // Makes the key and moves there, so "Software" is then looked for below Other and not at
        // the root.
        EXPECT_TRUE(reg.OpenBaseKey());
        EXPECT_TRUE(Direct().KeyExists("\\Software\\QYR\\Other"));
        EXPECT_FALSE(reg.KeyExists("Software"));
    }
}

TEST_F(RegFunc, DeletesValuesAndKeysAndLeavesEverythingElse)
{
    Store& store = Direct();
    store.WriteValue(kConnect, "Port", RegistryValue::Text("COM1"));
    store.WriteValue(kConnect, "Baud", RegistryValue::Integer(9600));
    store.WriteValue(kBase + "\\ECU\\M800\\V1.04", "FileName", RegistryValue::Text("m800.zin"));
    store.WriteValue(kBase + "\\ECU\\M800\\V1.04\\Dash", "Main", RegistryValue::Text("a.dsh"));
    store.WriteValue(kBase + "\\ECU\\M900\\V2.00", "FileName", RegistryValue::Text("m900.zin"));
    qyr::model::RegFunc reg(BaseKey);

    // Written as "Port" and deleted as "port": names match without regard to case.
    reg.DeleteValue("Connect", "port");
    EXPECT_EQ(store.ValueNames(kConnect), std::vector<std::string>{"Baud"});
    // Takes V1.04 and Dash below it along, while the neighbouring M900 stays.
    reg.DeleteKey("ECU\\M800");
    EXPECT_EQ(store.SubKeyNames(kBase + "\\ECU"), std::vector<std::string>{"M900"});

    // Deleting what is not there changes nothing.
    const std::string before = Dump(store, "\\");
    reg.DeleteValue("Connect", "Port");
    reg.DeleteKey("ECU\\M800");
    reg.DeleteKey("Nothing\\Here");
    EXPECT_EQ(Dump(store, "\\"), before);
}

TEST_F(RegFunc, CopyTreeTakesOverTheLegacyTreeWithoutItsExpandableTexts)
{
    Store& store = Direct();
    const std::string legacy = LegacyBaseKey;
    EXPECT_EQ(legacy, "\\Software\\ZELK\\Zelkcom");
    const uint8_t lastPos[44] = {44};
    store.WriteValue(legacy + "\\Connect", "Port", RegistryValue::Text("COM2"));
    store.WriteValue(legacy + "\\Connect", "Baud", RegistryValue::Integer(19200));
    store.WriteValue(legacy + "\\Defaults", "LastPos", RegistryValue::Binary(lastPos, 44));
    // The one value that must not arrive: the expected dump has no Home under Defaults.
    store.WriteValue(legacy + "\\Defaults", "Home", RegistryValue::ExpandText("%HOME%"));
    store.WriteValue(legacy + "\\ECU\\M800\\V1.04", "FileName", RegistryValue::Text("a.zin"));
    // A key without values has to be copied too; it appears in the expected dump as a bare
    // "[Empty]".
    store.OpenKey(legacy + "\\Empty", true);
    // Compared after the copy to show that the source is only read.
    const std::string legacyBefore = Dump(store, legacy);

    qyr::model::RegFunc reg(BaseKey);
    // Making a RegFunc has not created the base key, so CopyTree starts here without a target.
    EXPECT_FALSE(reg.KeyExists(BaseKey));
    reg.CopyTree(legacy, BaseKey);

    EXPECT_EQ(Dump(store, legacy), legacyBefore);
    // Values precede sub keys, as Dump writes them. The integer and the binary block take their
    // text from AsText(), so this test does not depend on how those kinds are printed.
    EXPECT_EQ(Dump(store, kBase), "[Connect]\n"
                                  "Baud=4:" +
                                      RegistryValue::Integer(19200).AsText() +
                                      "\n"
                                      "Port=1:COM2\n"
                                      "[Defaults]\n"
                                      "LastPos=3:" +
                                      RegistryValue::Binary(lastPos, 44).AsText() +
                                      "\n"
                                      "[ECU]\n"
                                      "[M800]\n"
                                      "[V1.04]\n"
                                      "FileName=1:a.zin\n"
                                      "[Empty]\n");

    // A missing source is made empty and copies nothing.
    reg.CopyTree("\\Software\\ZELK\\Missing", "\\Software\\QYR\\Fresh");
    EXPECT_TRUE(store.KeyExists("\\Software\\ZELK\\Missing"));
    EXPECT_TRUE(store.KeyExists("\\Software\\QYR\\Fresh"));
    EXPECT_TRUE(store.SubKeyNames("\\Software\\QYR\\Fresh").empty());
}

// The main file alone, as a crash of the system would leave it: a copy without the log.
std::optional<RegistryValue> ReadFromMainFileOnly(const fs::path& store, const fs::path& copy,
                                                  const std::string& key, const std::string& name)
{
    // The log belongs to the store's own file name, so under the copy's name only what has reached
    // the main file can be read. Overwriting lets a test take several such copies to the same
    // path.
    fs::copy_file(store, copy, fs::copy_options::overwrite_existing);
    // Closed when the function returns, before a later call replaces the copy.
    Store alone(copy.string());
    return alone.ReadValue(key, name);
}

TEST_F(RegFunc, TheUiThreadsRegFuncsShareOneConnectionAndOtherThreadsOpenTheirOwn)
{
    qyr::os::Registry* first = nullptr;
    {
        qyr::model::RegFunc reg(BaseKey);
        // Kept past the end of this block only to compare addresses with later RegFuncs.
        first = reg.Registry();
        ASSERT_NE(first, nullptr);
        qyr::model::RegFunc inner(BaseKey);
        EXPECT_EQ(inner.Registry(), first);
    }
    {
        // Both earlier RegFuncs have ended, yet the connection is still the same one: for a store
        // in a file it outlives its users.
        qyr::model::RegFunc later(BaseKey);
        EXPECT_EQ(later.Registry(), first);
        EXPECT_EQ(qyr::model::RegFunc::SharedStore().get(), first);
    }
    qyr::os::Registry* worker = nullptr;
    // Joined at once, so worker and the written value are ready before the checks below, and the
    // two threads never touch them together.
    std::thread([&] {
        qyr::model::RegFunc reg(BaseKey);
        worker = reg.Registry();
        int baud = 9600;
        reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
    }).join();
    EXPECT_NE(worker, first);
    int baud = 0;
    qyr::model::RegFunc reg(BaseKey);
    // The shared connection sees what the other thread wrote through its own.
    EXPECT_TRUE(reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &baud));
    EXPECT_EQ(baud, 9600);
}

TEST_F(RegFunc, AReplacedOrRenamedStoreIsOpenedAnew)
{
    int baud = 1200;
    {
        qyr::model::RegFunc reg(BaseKey);
        reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
    }
    // The file deleted (with its log) and made anew at the same path: the old one is gone.
    fs::remove(path_);
    // The side files of the database's write-ahead log. Left behind, they would belong to a file
    // that no longer exists. Removing one that is not there does no harm.
    fs::remove(path_ + "-wal");
    fs::remove(path_ + "-shm");
    {
        qyr::model::RegFunc reg(BaseKey);
        int read = 0;
        // A connection still holding the deleted file would find 1200 here; false shows that the
        // new file at the same path is in use.
        EXPECT_FALSE(reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &read));
        baud = 2400;
        reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
    }
    // The first Direct() of this test, so it opens the new file. Called before the deletion, it
    // would have stayed on the old one.
    EXPECT_EQ(Direct().ReadValue(kConnect, RegLayout::Baud), RegistryValue::Integer(2400));

    // Another store named: that one is used.
    UseStore(dir_ / "other.db");
    qyr::model::RegFunc reg(BaseKey);
    int read = 0;
    // Baud is 2400 in the former store; other.db is new and has none.
    EXPECT_FALSE(reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &read));
}

TEST_F(RegFunc, AStoreInMemoryEndsWithItsLastRegFuncAsBefore)
{
    // The process id keeps the name apart from that of another test process.
    const std::string name = "memory:regfunc-shared-" + std::to_string(getpid());
    UseStore(name);
    {
        qyr::model::RegFunc reg(BaseKey);
        int baud = 4800;
        reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
        qyr::model::RegFunc inner(BaseKey);
        int read = 0;
        // While the outer RegFunc lives, a second one reaches the same store in memory and finds
        // 4800.
        EXPECT_TRUE(inner.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &read));
        EXPECT_EQ(read, 4800);
    }
    qyr::model::RegFunc reg(BaseKey);
    int read = 0;
    // With no RegFunc left the store has vanished. Keeping its connection open, as is done for
    // files, would bring back 4800 here.
    EXPECT_FALSE(reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, false, &read));
}

// A crash of the system loses no more than with a connection per RegFunc: what a RegFunc wrote
// is in the main file once the last RegFunc ends, and in a batch once the batch ends.
TEST_F(RegFunc, ChangesReachTheMainFileWhenTheLastRegFuncOrTheBatchEnds)
{
    const fs::path copy = dir_ / "copy.db";
    {
        // Stays alive around the inner RegFunc, so the end of the inner one is not yet the end of
        // the last.
        qyr::model::RegFunc outer(BaseKey);
        {
            qyr::model::RegFunc reg(BaseKey);
            int baud = 19200;
            reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
        }
        // Committed and seen by every other connection at once.
        EXPECT_EQ(Direct().ReadValue(kConnect, RegLayout::Baud), RegistryValue::Integer(19200));
    }
    EXPECT_EQ(ReadFromMainFileOnly(path_, copy, kConnect, RegLayout::Baud),
              RegistryValue::Integer(19200));

    {
        // Each of the two RegFuncs is the last one when it ends, but inside the batch that is not
        // enough: other connections already read 600 while the main file still says 19200. Only
        // the end of the batch brings 600 there.
        RegFuncBatch batch;
        for (int baud : {300, 600}) {
            qyr::model::RegFunc reg(BaseKey);
            reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
        }
        EXPECT_EQ(Direct().ReadValue(kConnect, RegLayout::Baud), RegistryValue::Integer(600));
        EXPECT_EQ(ReadFromMainFileOnly(path_, copy, kConnect, RegLayout::Baud),
                  RegistryValue::Integer(19200));
    }
    EXPECT_EQ(ReadFromMainFileOnly(path_, copy, kConnect, RegLayout::Baud),
              RegistryValue::Integer(600));
}

// A test's folder removed with the shared tear-down leaves no file of it open, however the test
// used its store there: the shared connection outlives its last RegFunc, and a file still open
// keeps the folder on a FUSE mount. A RegFunc still alive at the removal is named.
TEST(RegFuncTestFolder, RemovingTheFolderOfAStoreLeavesNoFileOfItOpen)
{
    const char* previous = std::getenv("QYR_REGISTRY");
    // Copied, since the setenv calls below may invalidate the pointer. Without the fixture the
    // test must restore the variable itself.
    const std::optional<std::string> before =
        previous ? std::optional<std::string>(previous) : std::nullopt;
    // The RegFunc ends with the call, so what stays open afterwards is the shared connection
    // alone.
    auto write = [](int value) {
        qyr::model::RegFunc reg(BaseKey);
        reg.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &value);
    };
    const struct
    {
        const char* name;
        // What is done with the store before its folder is removed. The last two cases change the
        // variable afterwards, so the open connection belongs to a store that QYR_REGISTRY no
        // longer names.
        std::function<void()> use;
    } cases[] = {
        {"a RegFunc that ended", [&] { write(1200); }},
        {"RegFuncs in a batch that ended",
         [&] {
             RegFuncBatch batch;
             write(2400);
             write(4800);
         }},
        {"the store named no more",
         [&] {
             write(9600);
             unsetenv("QYR_REGISTRY");
         }},
        {"a store in memory named since",
         [&] {
             write(19200);
             setenv("QYR_REGISTRY", "memory:regfunc-folder", 1);
         }},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The running number gives each case a folder of its own, so files left open by one case
        // are not counted for the next.
        const fs::path folder =
            fs::temp_directory_path() /
            ("regfunc-folder-" + std::to_string(getpid()) + "-" + std::to_string(index++));
        fs::remove_all(folder);
        fs::create_directories(folder);
        setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
        c.use();
        // Without a store on disk the checks after the removal would pass and prove nothing.
        ASSERT_TRUE(fs::exists(folder / "registry.db"));
        qyr::tests::RemoveTestFolder(folder);
        EXPECT_EQ(qyr::tests::OpenFilesUnder(folder), std::vector<std::string>{});
        EXPECT_FALSE(fs::exists(folder));
    }

    // What the tear-down cannot close, it names.
    const fs::path folder =
        fs::temp_directory_path() / ("regfunc-folder-" + std::to_string(getpid()) + "-alive");
    fs::create_directories(folder);
    setenv("QYR_REGISTRY", (folder / "registry.db").c_str(), 1);
    {
        // Lives through the removal, so its connection cannot be closed and the store's file stays
        // open.
        qyr::model::RegFunc alive(BaseKey);
        int baud = 300;
        alive.ReadWriteInteger(RegLayout::Connect, RegLayout::Baud, true, &baud);
        // Passes only if the removal reports exactly one non-fatal failure whose message contains
        // this text. The temporary folder's path is resolved first, as the message is expected to
        // give the file's path with symbolic links followed.
        EXPECT_NONFATAL_FAILURE(
            qyr::tests::RemoveTestFolder(folder),
            "files of it were still open:\n  " +
                (fs::canonical(fs::temp_directory_path()) / folder.filename() / "registry.db")
                    .string());
    }
    before ? setenv("QYR_REGISTRY", before->c_str(), 1) : unsetenv("QYR_REGISTRY");
    // The shared connection may outlast its RegFuncs, so it is closed here and not handed on to
    // whatever runs next in this thread.
    qyr::core::CloseSharedStore();
}

} // namespace
