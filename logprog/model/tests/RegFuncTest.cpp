/*
 * Checks the functions that move single values between a variable and the settings store, in
 * sections below the program's key. One function serves both directions: its last argument is true
 * to write the variable and false to read into it. The tests compare the results with what
 * LogRegistry, the connection underneath, holds at the full path. Each test creates a LogTestStore
 * before its first access. The last two tests deal with how long that connection lives and when
 * its file is closed.
 */
#include "logprog/model/RegFunc.h"

#include "logprog/model/tests/LogTestStore.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace qyr::logmodel {
namespace {

using os::RegistryError;
using os::RegistryValue;

// Writes one value of each kind, checks two of them at their full paths, then reads all four back
// into fresh variables.
TEST(RegFunc, WritesAndReadsEachKindBelowTheProgramKey)
{
    test::LogTestStore store;
    int32_t number = -5;
    std::string text = "C:/data";
    bool flag = true;
    uint8_t block[4] = {1, 2, 3, 4};
    EXPECT_TRUE(RegInteger(ProgramName, "Settings", "Logger", number, true));
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Data", text, true));
    EXPECT_TRUE(RegBool(ProgramName, "Settings\\Config", "NOR", flag, true));
    EXPECT_TRUE(RegBinary(ProgramName, "Settings\\Colours", "Lines", sizeof block, block, true));

    auto& registry = LogRegistry();
    EXPECT_EQ(registry.ReadValue("\\Software\\Zelk\\Vorn99\\Settings", "Logger"),
              RegistryValue::Integer(-5));
    // A bool is stored as the integer 1; it has no kind of its own.
    EXPECT_EQ(registry.ReadValue("\\Software\\Zelk\\Vorn99\\Settings\\Config", "NOR"),
              RegistryValue::Integer(1));

    int32_t readNumber = 0;
    std::string readText;
    bool readFlag = false;
    // Filled with nines so that bytes the read does not touch can be told from bytes it copies.
    uint8_t readBlock[6] = {9, 9, 9, 9, 9, 9};
    // Section names compare without regard to case.
    EXPECT_TRUE(RegInteger(ProgramName, "SETTINGS", "logger", readNumber, false));
    EXPECT_TRUE(RegString(ProgramName, "Dir", "Data", readText, false));
    EXPECT_TRUE(RegBool(ProgramName, "Settings\\Config", "NOR", readFlag, false));
    // Asks for six bytes where four are stored. That succeeds and leaves the last two as they
    // were, giving 1, 2, 3, 4, 9, 9.
    EXPECT_TRUE(
        RegBinary(ProgramName, "Settings\\Colours", "Lines", sizeof readBlock, readBlock, false));
    EXPECT_EQ(readNumber, -5);
    EXPECT_EQ(readText, "C:/data");
    EXPECT_TRUE(readFlag);
    // A shorter stored block fills the start of the caller's block only.
    const uint8_t expected[6] = {1, 2, 3, 4, 9, 9};
    EXPECT_EQ(0, std::memcmp(readBlock, expected, sizeof expected));
}

// A caller sets its variable to the default first and may ignore the result, because a read that
// finds nothing returns false and leaves the variable alone.
TEST(RegFunc, AbsentValueLeavesTheVariableAndMakesTheKey)
{
    test::LogTestStore store;
    int32_t number = 42;
    std::string text = "keep";
    bool flag = true;
    EXPECT_FALSE(RegInteger(ProgramName, "Card", "Active", number, false));
    EXPECT_FALSE(RegString(ProgramName, "Card", "Mapping", text, false));
    EXPECT_FALSE(RegBool(ProgramName, "Maths", "OnOpen", flag, false));
    EXPECT_EQ(number, 42);
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(flag);
    // Nothing was written to either section, so the reads themselves made these keys.
    EXPECT_TRUE(LogRegistry().KeyExists("\\Software\\Zelk\\Vorn99\\Card"));
    EXPECT_TRUE(LogRegistry().KeyExists("\\Software\\Zelk\\Vorn99\\Maths"));
}

// Writes integers straight into the store, since RegBool was seen to write 1 for true and could
// not produce values such as -1 or 255.
TEST(RegFunc, AnyNonZeroNumberReadsAsTrue)
{
    test::LogTestStore store;
    for (int32_t stored : {1, 2, -1, 255}) {
        LogRegistry().WriteValue(SectionPath(ProgramName, "Settings"), "FNS",
                                 RegistryValue::Integer(stored));
        // Starts as false on each pass, so that a read which changed nothing could not pass as
        // true. The check for 0 below starts from true for the same reason.
        bool flag = false;
        EXPECT_TRUE(RegBool(ProgramName, "Settings", "FNS", flag, false));
        EXPECT_TRUE(flag) << stored;
    }
    LogRegistry().WriteValue(SectionPath(ProgramName, "Settings"), "FNS",
                             RegistryValue::Integer(0));
    bool flag = true;
    EXPECT_TRUE(RegBool(ProgramName, "Settings", "FNS", flag, false));
    EXPECT_FALSE(flag);
}

// A value that exists but does not fit is an exception, unlike an absent one, which is a plain
// false. Callers reading a store that others may have written need to expect both.
TEST(RegFunc, WrongKindOrOverlongBlockRaisesTheRegistryError)
{
    test::LogTestStore store;
    const std::string path = SectionPath(ProgramName, "Settings");
    // The text "3" looks like a number, but the stored kind decides: it is not converted for
    // RegInteger or RegBool.
    LogRegistry().WriteValue(path, "Logger", RegistryValue::Text("3"));
    LogRegistry().WriteValue(path, "LastRFN", RegistryValue::Integer(7));
    const uint8_t long_[8] = {};
    LogRegistry().WriteValue(path, "Lines", RegistryValue::Binary(long_, sizeof long_));

    int32_t number = 1;
    std::string text = "x";
    bool flag = false;
    uint8_t block[4] = {};
    EXPECT_THROW(RegInteger(ProgramName, "Settings", "Logger", number, false), RegistryError);
    EXPECT_THROW(RegBool(ProgramName, "Settings", "Logger", flag, false), RegistryError);
    EXPECT_THROW(RegString(ProgramName, "Settings", "LastRFN", text, false), RegistryError);
    // Eight bytes are stored and the caller's block has room for four. The read throws and does
    // not copy the part that would fit.
    EXPECT_THROW(RegBinary(ProgramName, "Settings", "Lines", sizeof block, block, false),
                 RegistryError);
    // The text is short enough for the block, so it is the kind that is refused here, not the
    // length.
    EXPECT_THROW(RegBinary(ProgramName, "Settings", "Logger", sizeof block, block, false),
                 RegistryError);
    // The variables keep their values when a read throws, as they do when the value is absent.
    EXPECT_EQ(number, 1);
    EXPECT_EQ(text, "x");
    // Repeats a read already shown to throw, this time to check that the message names the value.
    try {
        RegInteger(ProgramName, "Settings", "Logger", number, false);
    } catch (const RegistryError& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Logger'");
    }
}

// Values are written two levels below the section that is deleted, so the deletion has to take the
// subkeys with it. The parent, Settings, must remain.
TEST(RegFunc, DeleteKeyTakesTheWholeSection)
{
    test::LogTestStore store;
    std::string file = "a.tpl";
    int32_t icon = 1;
    RegString(ProgramName, "Settings\\Templates\\T0", "FileName", file, true);
    RegInteger(ProgramName, "Settings\\Templates\\T1", "Icon", icon, true);
    RegDeleteKey(ProgramName, "Settings\\Templates");
    EXPECT_FALSE(LogRegistry().KeyExists(SectionPath(ProgramName, "Settings\\Templates")));
    EXPECT_TRUE(LogRegistry().KeyExists(SectionPath(ProgramName, "Settings")));
}

// The store stays the one connection while its path stays the same, however many calls end.
TEST(RegFunc, TheStoreIsOpenedOnceForItsPath)
{
    test::LogTestStore store;
    // Held across the calls below, so that its address can be compared afterwards. A connection
    // opened again for each call would not keep this reference usable.
    os::Registry& first = LogRegistry();
    int32_t number = 3;
    EXPECT_TRUE(RegInteger(ProgramName, "Settings", "Logger", number, true));
    EXPECT_TRUE(RegInteger(ProgramName, "Settings", "Logger", number, false));
    EXPECT_EQ(&LogRegistry(), &first);
    EXPECT_EQ(first.ReadValue(SectionPath(ProgramName, "Settings"), "Logger"),
              RegistryValue::Integer(3));
}

// The connection the reads keep open between calls is the core's shared one, so the tear-down
// that removes a store's folder closes it (a file still open keeps its folder on a FUSE mount).
TEST(RegFunc, TheKeptConnectionClosesBeforeTheStoresFolderIsRemoved)
{
    test::LogTestStore memory;
    const std::string stored = "\\Software\\Zelk\\" + std::string(ProgramName) + "\\Settings";
    {
        // The folder lives in this inner block, and the variable is pointed at a file inside it.
        // The next access notices the changed path and opens the new store.
        qyr::tests::TestFolder folder("logregfunc");
        ::setenv("QYR_REGISTRY", (folder.Path() / "registry.db").c_str(), 1);
        int32_t number = 7;
        EXPECT_TRUE(RegInteger(ProgramName, "Settings", "Logger", number, true));
        EXPECT_EQ(LogRegistry().ReadValue(stored, "Logger"), RegistryValue::Integer(7));
        // The write has returned, yet its file is still open: the connection is kept between
        // calls.
        EXPECT_FALSE(qyr::tests::OpenFilesUnder(folder.Path()).empty());
        // Called here explicitly, ahead of the end of the block, so that the open files can be
        // counted right after the removal.
        qyr::tests::RemoveTestFolder(folder.Path());
        EXPECT_EQ(qyr::tests::OpenFilesUnder(folder.Path()), std::vector<std::string>{});
    }
    // Kept open still between calls: a store in memory keeps what was written.
    ::setenv("QYR_REGISTRY", memory.Path().c_str(), 1);
    // A different number from the 7 written to the folder's store, so a value left from there
    // could not pass for this one.
    int32_t number = 8;
    EXPECT_TRUE(RegInteger(ProgramName, "Settings", "Logger", number, true));
    EXPECT_EQ(LogRegistry().ReadValue(stored, "Logger"), RegistryValue::Integer(8));
}

} // namespace
} // namespace qyr::logmodel
