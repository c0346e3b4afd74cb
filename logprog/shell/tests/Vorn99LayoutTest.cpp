// The main window's layout as data: the action table, the menu tree, the tool bar places and
// the texts of the start, splash and about box, without a window.
#include "logprog/shell/Vorn99Layout.h"

#include "logprog/model/RegFunc.h"
#include "logprog/model/tests/LogTestStore.h"

#include <gtest/gtest.h>

#include <clocale>
#include <set>

using namespace qyr::logshell;

// Menu entries that carry an action are tallied by that action's name, so the later count shows
// whether each action is reachable from exactly one place.
TEST(Vorn99Layout, EveryActionHasOneMenuEntryAndEveryNameIsUnique)
{
    // Actions and menu entries without an action share this one set, so a name used once in each
    // table also fails.
    std::set<std::string> names;
    std::multiset<std::string> shown;
    for (const auto& action : Vorn99Actions())
        EXPECT_TRUE(names.insert(action.name).second) << action.name;
    for (const auto& entry : Vorn99Menus()) {
        // Separators are all called "-" and would collide with each other, so they stay out of the
        // uniqueness check, as do entries that carry an action.
        if (std::string_view(entry.name) != "-" && !*entry.action) {
            EXPECT_TRUE(names.insert(entry.name).second) << entry.name;
        }
        if (*entry.action) {
            EXPECT_NE(FindAction(entry.action), nullptr) << entry.action;
            shown.insert(entry.action);
        }
    }
    // A count of 0 means an action missing from the menus, and 2 means it is listed twice.
    for (const auto& action : Vorn99Actions())
        EXPECT_EQ(shown.count(action.name), 1u) << action.name;
    for (const auto& name : HiddenAtStart())
        EXPECT_TRUE(FindAction(name) || FindMenu(name)) << name;
}

TEST(Vorn99Layout, ActionsKeepTheirCaptionsShortcutsAndFirstStates)
{
    const struct
    {
        const char* name;
        const char* caption;
        const char* shortcut;
        bool enabled;
        bool checked;
    } cases[] = {
        {"Open", "&Open...", "F3", true, false},
        {"Read", "&Read...", "Shift+F3", true, false},
        // Nothing to save, nor a file's setup to edit, before a graph shows a file.
        {"FileSave", "&Save", "Ctrl+F2", false, false},
        {"FileSaveAs", "Save &As...", "", false, false},
        {"SetupEdit", "Edit...", "", false, false},
        {"FileExport", "Ex&port as Text...", "", false, false},
        {"SExtract", "Extract...", "Ctrl+E", true, false},
        {"ZoomIn", "Zoom &In", "", false, false},
        {"PvT", "&Time", "Ctrl+T", false, true},
        {"PAR", "&Real", "Ctrl+R", false, true},
        {"PtS", "&Standard Plot", "Ctrl+S", false, true},
        {"LapPlot", "&Lap Plot...", "Ctrl+L", true, false},
        {"InsMarker", "&Insert Marker", "Ctrl+C", false, false},
        {"SegmentAnalysis", "&Segment Analysis...", "F8", false, false},
        {"AlarmEdit", "&Edit...", "F10", false, false},
        {"MathsOpen", "&Open Library...", "Shift+F9", false, false},
        {"Recalculate", "&Recalculate", "Ctrl+F9", false, false},
        {"ConfigOptions", "&Options", "", true, false},
        {"WindowClose1", "C&lose", "Ctrl+F4", true, false},
    };
    for (const auto& c : cases) {
        const ActionDef* action = FindAction(c.name);
        // ASSERT leaves the test here, because the lines below dereference the pointer.
        ASSERT_NE(action, nullptr) << c.name;
        EXPECT_STREQ(action->caption, c.caption) << c.name;
        EXPECT_STREQ(action->shortcut, c.shortcut) << c.name;
        EXPECT_EQ(action->enabled, c.enabled) << c.name;
        EXPECT_EQ(action->checked, c.checked) << c.name;
    }
    // The zoom items show their own captions.
    EXPECT_STREQ(FindMenu("ZoomIn1")->caption, "&In");
    EXPECT_STREQ(FindMenu("ZoomOut1")->caption, "&Out");
}

// Keys are matched with their ampersands, as in "Active On O&pen". A known prefix with an unknown
// number ("Logger 99") or with no number ("Logger x") gives an empty item name.
TEST(Vorn99Layout, SettingsTicksNameTheirItems)
{
    const struct
    {
        const char* key;
        const char* item;
    } cases[] = {
        {"Logger 3", "LoggerZoki"},
        {"Logger 21", "LoggerTufo"},
        {"Logger 99", ""},
        {"COM 8", "COM8"},
        {"Real-time Port 2", "RTCOM2"},
        {"Baud Rate 115200", "Baud115200"},
        {"Active On O&pen", "AlarmOnOpen1"},
        {"Use ATA Flash", "UseFlash1"},
        {"&Notes On Read", "NotesOnRead1"},
        {"Calculate On Read", "CalcOnRead1"},
        {"Show Absolute t/D", "AbsTD1"},
        {"Logger x", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TickedItem(c.key), c.item) << c.key;
}

TEST(Vorn99Layout, ToolbarPlacesDefaultAndRoundTrip)
{
    qyr::logmodel::test::LogTestStore store;
    // Expected left edges in table order, for bars with no stored place. The last two bars share
    // 410.
    const int lefts[] = {0, 100, 200, 370, 410, 410};
    const auto& bars = Vorn99Toolbars();
    // The loop indexes lefts by bar, so a table of another size must stop the test before that.
    ASSERT_EQ(bars.size(), 6u);
    for (size_t i = 0; i < bars.size(); ++i)
        EXPECT_EQ(ReadToolbarPlace(bars[i]), (ToolbarPlace{TopBar, lefts[i], 0, true}))
            << bars[i].name;

    // Each of the four values differs from this bar's default of top bar, 0, 0 and visible, so a
    // field lost in writing or reading shows up.
    WriteToolbarPlace(bars[0], {LeftBar, 3, 40, false});
    EXPECT_EQ(ReadToolbarPlace(bars[0]), (ToolbarPlace{LeftBar, 3, 40, false}));
    int32_t stored = 0;
    // The path is spelled in another case than in the write further down, so the lookup has to
    // ignore case. The last argument false reads into stored, while true writes the value.
    EXPECT_TRUE(qyr::logmodel::RegInteger("Vorn99", "settings\\toolbars\\FILETOOLS", "Location",
                                          stored, false));
    EXPECT_EQ(stored, LeftBar);

    // A code no dock bar has is the top bar.
    int32_t bad = 9;
    qyr::logmodel::RegInteger("Vorn99", "Settings\\ToolBars\\SetupTools", "Location", bad, true);
    EXPECT_EQ(ReadToolbarPlace(bars[1]).location, TopBar);
}

TEST(Vorn99Layout, ResetDefaultsAndFittedSizes)
{
    const auto& bars = Vorn99Toolbars();
    // The 57 moves only the last bar here: 57 + 415 puts it at 472, while bar 4 stays at 410 and
    // bar 2 at 200. Passing false hides bars 4 and 5 but leaves bar 2 visible.
    EXPECT_EQ(ResetPlace(bars[5], 57, true), (ToolbarPlace{TopBar, 57 + 415, 0, true}));
    EXPECT_EQ(ResetPlace(bars[5], 57, false).visible, false);
    EXPECT_EQ(ResetPlace(bars[4], 57, false), (ToolbarPlace{TopBar, 410, 0, false}));
    EXPECT_EQ(ResetPlace(bars[2], 57, false), (ToolbarPlace{TopBar, 200, 0, true}));

    // A docked bar is fixed only across its dock: height 22 at top and bottom, width 30 at the
    // sides. A floating bar gets neither.
    EXPECT_EQ(FittedToolbarSize(TopBar).height, 22);
    EXPECT_EQ(FittedToolbarSize(BottomBar).height, 22);
    EXPECT_FALSE(FittedToolbarSize(TopBar).width);
    EXPECT_EQ(FittedToolbarSize(LeftBar).width, 30);
    EXPECT_EQ(FittedToolbarSize(RightBar).width, 30);
    EXPECT_FALSE(FittedToolbarSize(Floating).width || FittedToolbarSize(Floating).height);
}

TEST(Vorn99Layout, VersionWarningNamesTheLibraryWhateverTheLocale)
{
    // The point stays the separator in a comma locale.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // The pointer from setlocale may be overwritten by the next setlocale call, so the name is
    // copied before the locale changes.
    std::string saved = previous ? previous : "C";
    // With a decimal comma, the C library's own conversions would stop at the point and read
    // "1.27" as 1.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    const std::string start = "This version of Vorn99 requires version 1.28 of VELMORA.DLL. The "
                              "currently installed DLL is version ";
    const std::string end = " . Contact ZELK for the latest dll. Vorn99 will run with this DLL, "
                            "but certain features may not work correctly.";
    // Versions are compared in rounded hundredths: 1.279 becomes 128 and passes, 1.274 becomes 127
    // and warns, shown as 1.27. Text that is no number, such as "abc", "1,30" or an empty string,
    // also warns and is quoted unchanged.
    const struct
    {
        const char* version;
        std::string warning;
    } cases[] = {
        {"1.27", start + "1.27" + end},
        {"1.28", ""},
        {"1.279", ""}, // rounds to 128
        {"1.274", start + "1.27" + end},
        {"2.00", ""},
        {"abc", start + "abc" + end},
        {"", start + end},
        {"1,30", start + "1,30" + end},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VersionWarning(c.version), c.warning) << c.version;
    // Comparing doubles exactly works because 1.75 has an exact binary form.
    EXPECT_EQ(VersionNumber("1.75"), 1.75);
    EXPECT_EQ(FixedTwo(1.75), "1.75");
    // The locale belongs to the whole process, so later tests would inherit it. The checks above
    // are EXPECT, not ASSERT, so a failed one still reaches this line.
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(Vorn99Layout, SplashAndAboutTexts)
{
    // The marker matches "beta" in any case and keeps the spelling given; other text gives an
    // empty marker. The about text then still ends in its space.
    EXPECT_EQ(BetaMarker("beta"), "beta");
    EXPECT_EQ(BetaMarker("BeTa"), "BeTa");
    EXPECT_EQ(BetaMarker("Release"), "");
    EXPECT_EQ(SplashVersionText("5.1", "beta"), "Qyr Log Version 5.1 beta");
    EXPECT_EQ(AboutVersionText("5.1", "Release"), "Version 5.1 ");
    // Release and build are the third and fourth parts of the dotted version. The label follows as
    // given, so "Release" appears here although BetaMarker drops it.
    EXPECT_EQ(ReleaseInfoText("3.10.1.856", "beta"), "Release: 1, Build: 856   beta");
    EXPECT_EQ(ReleaseInfoText("3.10.1.856", "Release"), "Release: 1, Build: 856   Release");
    // With only two parts the text ends after the prefix, and the label is left out too.
    EXPECT_EQ(ReleaseInfoText("3.10", "beta"), "Release: ");
    EXPECT_EQ(VelmoraVersionText(1.75), "VELMORA version 1.75");
    EXPECT_EQ(MinimumVelmoraText(), "Minimum VELMORA version required: 1.28");
    EXPECT_EQ(SetupPanelText("/data/setups/Car.stu"), "Setup - Car.stu");
    // Without a setup path the "Setup - " prefix goes as well.
    EXPECT_EQ(SetupPanelText(""), "");
}

TEST(Vorn99Layout, WindowStatesAndOpenFilters)
{
    EXPECT_EQ(ShowFromState(0), WindowShow::Minimised);
    EXPECT_EQ(ShowFromState(1), WindowShow::Normal);
    EXPECT_EQ(ShowFromState(2), WindowShow::Maximised);
    // A state outside 0 to 2 opens maximised.
    EXPECT_EQ(ShowFromState(7), WindowShow::Maximised);
    for (auto show : {WindowShow::Minimised, WindowShow::Normal, WindowShow::Maximised})
        EXPECT_EQ(ShowFromState(StateFromShow(show)), show);
    const auto& filters = OpenDialogFilters();
    // The checks below index up to 12, so a shorter list must stop the test here.
    ASSERT_EQ(filters.size(), 13u);
    EXPECT_EQ(filters[8].first, "Executables (*.exe; *.bat)");
    EXPECT_EQ(filters[8].second, "*.exe;*.bat");
    EXPECT_EQ(filters[11].first, "Registry Hives (*.reg)");
    EXPECT_EQ(filters[12].second, "*.*");
}
