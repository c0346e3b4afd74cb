// Standard folders and log-file names, each test on a program folder, a data folder and a
// settings store of its own.
#include "calprog/shell/General.h"

#include "calprog/files/tests/TestFolder.h"
#include "calprog/model/RegFunc.h"
#include "testsupport/TestFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using qyr::shell::DateBaseName;
using qyr::shell::SeriesSuffix;
namespace fs = std::filesystem;
namespace Layout = qyr::model::RegLayout;
using namespace std::chrono_literals;

namespace {

// Each test runs against a fresh folder tree with its own program folder and settings store, named
// through environment variables. The helpers below reach that store through a RegFunc of their
// own, so stored values are checked apart from the object under test. The fixture has the same
// name as the class it tests, which is why the tests write qyr::shell::General in full.
class General : public ::testing::Test
{
protected:
    void SetUp() override
    {
        root = FreshTestFolder("qyrgeneral");
        fs::create_directories(root / "program");
        program = (root / "program").string();
        store = (root / "registry.db").string();
        // RegFunc is made without a path, so this variable is what leads both the helpers and the
        // tested code to the test's own store.
        setenv("QYR_REGISTRY", store.c_str(), 1);
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("QYR_REGISTRY");
        unsetenv("XDG_DATA_HOME");
        // One test takes away the owner's write bit, and entries of a folder without it cannot be
        // deleted by an ordinary user. The bit goes back before the tree is removed, and here so
        // that a failed test is covered too.
        fs::permissions(root / "program", fs::perms::owner_all, fs::perm_options::add);
        qyr::tests::RemoveTestFolder(root);
    }

    // Gives nullopt when the read reports failure, so an absent value can be told from one stored
    // as an empty string. The third argument of ReadWriteString chooses the direction: false reads
    // into value, true writes from it.
    std::optional<std::string> Stored(const char* key, const char* name)
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        std::string value;
        if (!registry.ReadWriteString(key, name, false, &value))
            return std::nullopt;
        return value;
    }
    // The text is taken by value because ReadWriteString wants a pointer to a string that can be
    // changed, in either direction.
    void Store(const char* key, const char* name, std::string value)
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.ReadWriteString(key, name, true, &value);
    }
    void StoreType(int type)
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.ReadWriteInteger(Layout::Logging, Layout::LNType, true, &type);
    }
    void Forget(const char* key, const char* name)
    {
        qyr::model::RegFunc registry(qyr::model::BaseKey);
        registry.DeleteValue(key, name);
    }

    fs::path root;
    std::string program;
    std::string store;
};

// A fixed date keeps the expected names constant: 11 December 2024 gives the base name "111224",
// day, month and two-digit year.
constexpr std::chrono::year_month_day Dec11 = 2024y / 12 / 11;

} // namespace

TEST_F(General, EachKindGetsItsDefaultSubFolderStoredAndMade)
{
    struct Case
    {
        int kind;
        const char* valueName;
        const char* subFolder;
    };
    // The number is the kind passed to GetFolder. The value name under which the folder is stored
    // differs from the folder's name, so both are spelled out.
    const Case cases[] = {
        {0, "Template", "Templates"},   {1, "Dash", "Dashboards"},  {2, "Fin", "FIN Files"},
        {3, "Zin", "ZIN Files"},        {4, "Cal", "Calibrations"}, {5, "Log", "Log Files"},
        {6, "Export", "Import-Export"},
    };
    qyr::shell::General general(program);
    for (const Case& c : cases) {
        const std::string expected = program + "/" + c.subFolder + "/";
        // The store is empty at first, so this call has to choose the default, store it and make
        // the folder. Kind 4 gives program + "/Calibrations/" and stores the same text under
        // "Cal". The two checks below depend on this call having run.
        EXPECT_EQ(general.GetFolder(c.kind), expected) << c.kind;
        EXPECT_EQ(Stored(Layout::Dir, c.valueName), expected) << c.kind;
        EXPECT_TRUE(fs::is_directory(expected)) << c.kind;
    }
    // Kinds without a folder of their own are the program folder, and nothing is stored.
    for (int kind : {-1, 7, 9})
        EXPECT_EQ(general.GetFolder(kind), program + "/") << kind;
    // A kind without a folder of its own has no value to write to, so SetFolder refuses it.
    EXPECT_FALSE(general.SetFolder(9, "/a/b"));
}

TEST_F(General, StoredFoldersAreMadeWithTheirParentsOrGiveTheProgramFolder)
{
    qyr::shell::General general(program);
    // A path without a closing separator gets one when stored, "/a/b" becoming "/a/b/", while
    // "/a/c/" below does not get a second. Just the stored text is checked, so neither folder has
    // to exist.
    EXPECT_TRUE(general.SetFolder(0, "/a/b"));
    EXPECT_EQ(Stored(Layout::Dir, "Template"), "/a/b/");
    EXPECT_TRUE(general.SetFolder(1, "/a/c/"));
    EXPECT_EQ(Stored(Layout::Dir, "Dash"), "/a/c/");

    // A folder several levels down is made whole; a value stored by hand without the
    // separator still comes back with one.
    const std::string deep = (root / "cals" / "2024" / "road").string();
    Store(Layout::Dir, "Cal", deep);
    EXPECT_EQ(general.GetFolder(4), deep + "/");
    EXPECT_TRUE(fs::is_directory(deep));

    // Below a file nothing can be made.
    std::ofstream(root / "afile") << "x";
    // A path that runs through a regular file cannot be made by any user, root included, so this
    // failure does not depend on who runs the test. GetFolder then answers with the program
    // folder.
    Store(Layout::Dir, "Cal", (root / "afile" / "Calibrations/").string());
    EXPECT_EQ(general.GetFolder(4), program + "/");
    // An empty stored folder is no folder either.
    Store(Layout::Dir, "Log", "");
    EXPECT_EQ(general.GetFolder(5), program + "/");
}

TEST_F(General, DefaultFoldersGoToTheDataFolderWhenTheProgramFolderCannotBeWritten)
{
    // A program folder that is not there is as unwritable as a read-only one, also for root.
    std::ofstream(root / "afile") << "x";
    // The parent of this path is a regular file, so the program folder can neither be found nor
    // made.
    const std::string missing = (root / "afile" / "program").string();
    {
        qyr::shell::General general(missing);
        const std::string expected = (root / "data" / "qyr" / "QyrPro" / "Calibrations/").string();
        EXPECT_EQ(general.GetFolder(4), expected);
        EXPECT_TRUE(fs::is_directory(expected));
        // The replacement folder is stored like an ordinary default, so later calls find it in the
        // store.
        EXPECT_EQ(Stored(Layout::Dir, "Cal"), expected);
        // Other kinds are still the program folder itself.
        EXPECT_EQ(general.GetFolder(9), missing + "/");
    }
    // Without XDG_DATA_HOME the data folder is in the home folder.
    Forget(Layout::Dir, "Cal");
    // The value stored by the block above had to be forgotten first; GetFolder would otherwise
    // return it and not work out a default from the changed environment.
    unsetenv("XDG_DATA_HOME");
    const char* oldHome = std::getenv("HOME");
    // The text is copied because a later setenv may make the pointer from getenv invalid.
    const std::string home = oldHome ? oldHome : "";
    setenv("HOME", (root / "home").c_str(), 1);
    {
        qyr::shell::General general(missing);
        EXPECT_EQ(general.GetFolder(4),
                  (root / "home" / ".local/share/qyr/QyrPro/Calibrations/").string());
    }
    // HOME belongs to the whole process and TearDown does not touch it, so the value read above
    // goes back here.
    setenv("HOME", home.c_str(), 1);

    // The permission bits count for users they apply to.
    if (geteuid() != 0) {
        Forget(Layout::Dir, "Cal");
        setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
        fs::permissions(program, fs::perms::owner_write, fs::perm_options::remove);
        qyr::shell::General general(program);
        EXPECT_EQ(general.GetFolder(4),
                  (root / "data" / "qyr" / "QyrPro" / "Calibrations/").string());
    }
}

TEST_F(General, DateNamesCountWithinTheDay)
{
    struct Case
    {
        std::optional<std::string> last;
        const char* proposed;
    };
    // The count goes on when the last name carries the same date and a number: "111224_099" gives
    // 99 + 1, hence "111224_100". Another day, a suffix that is no number, a missing suffix, an
    // empty value and an absent one start again at 000.
    const Case cases[] = {
        {std::nullopt, "111224_000"}, {"111224_000", "111224_001"}, {"111224_099", "111224_100"},
        {"111224_100", "111224_101"}, {"101224_004", "111224_000"}, {"111224_abc", "111224_000"},
        {"111224", "111224_000"},     {"", "111224_000"},
    };
    // Type 1 names logs by date, type 2 by the custom name.
    StoreType(1);
    for (const Case& c : cases) {
        // An absent value and an empty one are separate cases, so nullopt deletes the value
        // instead of storing "".
        if (c.last)
            Store(Layout::Logging, Layout::LastAFN, *c.last);
        else
            Forget(Layout::Logging, Layout::LastAFN);
        // A new object for each case keeps LogNameProposal from carrying over the proposal of the
        // case before.
        qyr::shell::General general(program);
        EXPECT_EQ(general.ProposeLogFileName(Dec11), c.proposed) << c.last.value_or("absent");
        EXPECT_EQ(general.LogNameProposal, c.proposed);
        // Proposing a name already stores it as the last one, so asking twice moves the count on
        // by two.
        EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), c.proposed);
    }
    EXPECT_EQ(DateBaseName(2009y / 1 / 2), "020109");
}

TEST_F(General, CustomNamesCountOnFromTheLastName)
{
    struct Case
    {
        std::optional<std::string> last;
        const char* proposed;
    };
    // The number goes on even when the name before it differs: "Track_041" is followed by
    // "Run_042". After "Run_1000" comes "Run_001", as if just the last three digits, 000, were
    // counted on.
    const Case cases[] = {
        {"Run_009", "Run_010"}, {"Run_1000", "Run_001"}, {std::nullopt, "Run_000"},
        {"", "Run_000"},        {"Run_x1", "Run_000"},   {"Track_041", "Run_042"},
    };
    StoreType(2);
    Store(Layout::Logging, Layout::CustomFName, "Run");
    for (const Case& c : cases) {
        if (c.last)
            Store(Layout::Logging, Layout::LastAFN, *c.last);
        else
            Forget(Layout::Logging, Layout::LastAFN);
        qyr::shell::General general(program);
        EXPECT_EQ(general.ProposeLogFileName(Dec11), c.proposed) << c.last.value_or("absent");
        EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), c.proposed);
    }
    // The suffix is filled up to three digits but not cut, so 1000 keeps its four.
    EXPECT_EQ(SeriesSuffix(1000), "_1000");
}

TEST_F(General, NoProposalWithoutACustomNameOrANamingMode)
{
    // One object serves the whole test although the settings change under it: ProposeLogFileName
    // has to read them anew at each call.
    qyr::shell::General general(program);
    Store(Layout::Logging, Layout::LastAFN, "Run_005");
    StoreType(2);
    // The answer is a message in place of a name. It must not be stored, or the count of the
    // earlier series would be lost; the check on LastAFN below holds that.
    EXPECT_EQ(general.ProposeLogFileName(Dec11), "No Custom Name Specified");
    Store(Layout::Logging, Layout::CustomFName, "");
    EXPECT_EQ(general.ProposeLogFileName(Dec11), "No Custom Name Specified");
    EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), "Run_005");

    for (int type : {0, 3}) {
        StoreType(type);
        EXPECT_EQ(general.ProposeLogFileName(Dec11), "") << type;
        // The member is emptied along with the result, so no proposal from an earlier mode is left
        // in it.
        EXPECT_EQ(general.LogNameProposal, "");
    }
    // Without a stored type the result is the same as for a type that names nothing.
    Forget(Layout::Logging, Layout::LNType);
    EXPECT_EQ(general.ProposeLogFileName(Dec11), "");
    EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), "Run_005");
}

TEST_F(General, ANewNameInCustomModeStartsANewSeries)
{
    qyr::shell::General general(program);
    StoreType(2);
    Store(Layout::Logging, Layout::CustomFName, "Run");
    Store(Layout::Logging, Layout::LastAFN, "Run_003");

    // The chosen file's name without its extension equals the custom name, so the path is returned
    // unchanged and the count stays at 003.
    EXPECT_EQ(general.ResolveLogFileName("/logs/Run.stf"), "/logs/Run.stf");
    EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), "Run_003");

    // "Track" differs from the custom name "Run", so it becomes the custom name, "_000" goes in
    // before the extension, and "Track_000" is stored as the last name. That is why the next
    // proposal below is "Track_001".
    EXPECT_EQ(general.ResolveLogFileName("/logs/Track.stf"), "/logs/Track_000.stf");
    EXPECT_EQ(Stored(Layout::Logging, Layout::CustomFName), "Track");
    EXPECT_EQ(Stored(Layout::Logging, Layout::LastAFN), "Track_000");
    EXPECT_EQ(general.ProposeLogFileName(Dec11), "Track_001");

    // A name without a folder stays without one.
    EXPECT_EQ(general.ResolveLogFileName("Lap.stf"), "Lap_000.stf");
}

TEST_F(General, OtherModesKeepTheChosenPath)
{
    qyr::shell::General general(program);
    Store(Layout::Logging, Layout::CustomFName, "Run");
    // In date mode a name that differs from the custom name is no reason to start a series.
    StoreType(1);
    Store(Layout::Logging, Layout::LastAFN, "Run_003");
    EXPECT_EQ(general.ResolveLogFileName("/logs/Track.stf"), "/logs/Track.stf");

    // Custom mode, but no name handed out yet.
    StoreType(2);
    Forget(Layout::Logging, Layout::LastAFN);
    EXPECT_EQ(general.ResolveLogFileName("/logs/Track.stf"), "/logs/Track.stf");
    // Too short to hold an extension.
    Store(Layout::Logging, Layout::LastAFN, "Run_003");
    // Three characters are fewer than the four of ".stf", so there is no base name to compare and
    // the text comes back as it was.
    EXPECT_EQ(general.ResolveLogFileName("abc"), "abc");
    // The custom name still being "Run" shows that none of the calls above started a series.
    EXPECT_EQ(Stored(Layout::Logging, Layout::CustomFName), "Run");
}
