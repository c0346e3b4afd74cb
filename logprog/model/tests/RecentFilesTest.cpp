// The recent-file lists and the template button lists: their order, their captions and what
// the store keeps of them.
#include "logprog/model/RecentFiles.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"

#include <gtest/gtest.h>

namespace qyr::logmodel {
namespace {

std::vector<std::string> Stored(const char* section, const char* prefix)
{
    std::vector<std::string> files;
    for (int k = 1; k <= 6; ++k) {
        std::string file;
        if (RegString(ProgramName, section, prefix + std::to_string(k), file, false))
            files.push_back(file);
    }
    return files;
}

TEST(RecentFiles, AddToMru_NewestFirstFiveAtMostOneEntryPerFileWhateverItsCase)
{
    const struct
    {
        std::vector<std::string> before;
        std::string added;
        std::vector<std::string> after;
    } cases[] = {
        {{}, "/d/a.stf", {"/d/a.stf"}},
        // A sixth file drops the oldest.
        {{"/d/e", "/d/d", "/d/c", "/d/b", "/d/a"},
         "/d/f",
         {"/d/f", "/d/e", "/d/d", "/d/c", "/d/b"}},
        // A listed file moves to the top, the others keep their order.
        {{"/d/e", "/d/d", "/d/c", "/d/b", "/d/a"},
         "/d/c",
         {"/d/c", "/d/e", "/d/d", "/d/b", "/d/a"}},
        // The same path in other letters is the same entry.
        {{"/d/Run.stf", "/d/b"}, "/D/RUN.STF", {"/d/Run.stf", "/d/b"}},
        {{"/d/a", "/d/Run.stf"}, "/d/run.stf", {"/d/Run.stf", "/d/a"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> list = c.before;
        AddToMru(list, c.added);
        EXPECT_EQ(list, c.after) << c.added;
    }
}

TEST(RecentFiles, StoreMruAndCaptions)
{
    test::LogTestStore store;
    StoreMru({"/d/newest.stf", "/d/older.stf"}, "MRUList\\Data", "DRO");
    EXPECT_EQ(Stored("MRUList\\Data", "DRO"),
              (std::vector<std::string>{"/d/newest.stf", "/d/older.stf"}));
    EXPECT_EQ(MruCaption(0, "/d/newest.stf"), "&0 /d/newest.stf");
    EXPECT_EQ(MruCaption(4, "/d/x"), "&4 /d/x");

    EXPECT_EQ(TemplateTitle("/t/Qualifying Laps.dgt"), "Qualifying Laps");
    EXPECT_EQ(TemplateMenuCaption(0, "/t/a.dgt"), "&0 a");
    EXPECT_EQ(TemplateMenuCaption(9, "/t/j.dgt"), "&9 j");
    // The eleventh entry has no accelerator number.
    EXPECT_EQ(TemplateMenuCaption(10, "/t/k.dgt"), "k");
}

TEST(RecentFiles, StoreTemplateButtons_LeavesNoSectionOfALongerListBehind)
{
    test::LogTestStore store;
    const std::string section = "Settings\\Templates";
    auto buttons = [](int n) {
        std::vector<TemplateButton> list;
        for (int i = 0; i < n; ++i)
            list.push_back({i, "/t/" + std::to_string(i) + ".dgt"});
        return list;
    };
    auto storedCount = [&section] {
        int n = 0;
        while (RegValueExists(ProgramName, section + "\\T" + std::to_string(n), "Icon"))
            ++n;
        return n;
    };
    StoreTemplateButtons(buttons(5), section);
    EXPECT_EQ(storedCount(), 5);
    // Two of five removed: T0 to T2 hold the three left, T3 and T4 are gone.
    std::vector<TemplateButton> three = buttons(5);
    three.erase(three.begin() + 1);
    three.erase(three.begin() + 2);
    StoreTemplateButtons(three, section);
    EXPECT_EQ(storedCount(), 3);
    EXPECT_FALSE(RegValueExists(ProgramName, section + "\\T3", "FileName"));
    EXPECT_FALSE(RegValueExists(ProgramName, section + "\\T4", "FileName"));
    std::string file;
    ASSERT_TRUE(RegString(ProgramName, section + "\\T1", "FileName", file, false));
    EXPECT_EQ(file, "/t/2.dgt");
    int32_t icon = -1;
    ASSERT_TRUE(RegInteger(ProgramName, section + "\\T2", "Icon", icon, false));
    EXPECT_EQ(icon, 4);
    // All removed: no T<n> is left.
    StoreTemplateButtons({}, section);
    EXPECT_EQ(storedCount(), 0);
    EXPECT_FALSE(RegValueExists(ProgramName, section + "\\T0", "FileName"));
}

} // namespace
} // namespace qyr::logmodel
